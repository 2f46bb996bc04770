// The one budget over the texts a game holds: string variables, the string slots of common
// events and database cells (with their records) count together; a store past it stores
// nothing, is reported once and leaves the game going; what a reset or load freed unseen is
// found before anything is refused.
#include "engine/data/TextBudget.h"

#include <string>

#include "engine/data/VariableStore.h"
#include "tests/engine/data/RunningGameFixture.h"

namespace {

constexpr const char* kTooLong =
    "エラー：文字列が長すぎるか、メモリが足りないため、処理を中止しました(文字列は16MBまで)";
// The cell of user DB type 0, data 0, field 1 (its text field), and a string slot of common
// event 1.
constexpr std::int32_t kCell = 1000000000 + 1;
constexpr std::int32_t kSelfString = 15000000 + 100 + 5;
constexpr std::int32_t kString = 3000000;

class TextBudgetTest : public RunningGameTest {
 protected:
  void SetUp() override {
    RunningGameTest::SetUp();
    Database& user = GetUserDatabase();
    DatabaseType type;
    type.fieldCodes = {1000, 2000};
    type.records = {{{11}, {"a"}, {}}};
    user.types = {type};
    user.settings = {InitDatabaseTypeSettings()};
    store.Init();
    store.Reset(3);
    // Room for 1000 bytes of texts beside what the game holds at the start.
    SetHeldTextBudget(RecountHeldTexts() + 1000);
  }
  void TearDown() override {
    SetHeldTextBudget(0);
    RunningGameTest::TearDown();
  }
  std::size_t Refusals() const {
    std::size_t n = 0;
    for (const ReportedError& r : env.reports) n += r.message == kTooLong;
    return n;
  }
};

TEST_F(TextBudgetTest, EveryKindOfTextCountsAgainstOneBudget) {
  const std::string text(400, 't');
  SetStringVariable(kString, nullptr, text);
  SetStringVariable(kSelfString, nullptr, text);
  EXPECT_EQ(Refusals(), 0u);
  // 400 + 400 held; 400 more would make 1200 of the 1000.
  SetStringVariable(kCell, nullptr, text);
  EXPECT_EQ(Refusals(), 1u);
  EXPECT_EQ(GetStringVariable(kCell), "a");
  EXPECT_EQ(env.reports.back().point, "[point]");
  // Freed, the room is there again: the same store passes.
  SetStringVariable(kString, nullptr, "");
  SetStringVariable(kCell, nullptr, text);
  EXPECT_EQ(GetStringVariable(kCell), text);
  // An append in place counts as well: 800 held, 250 more refused, 150 taken.
  EXPECT_TRUE(AppendToStringVariable(kSelfString, std::string(250, 'u')));
  EXPECT_EQ(GetStringVariable(kSelfString), text);
  EXPECT_TRUE(AppendToStringVariable(kSelfString, std::string(150, 'u')));
  EXPECT_EQ(GetStringVariable(kSelfString).size(), 550u);
  EXPECT_EQ(Refusals(), 2u);
  // A store that does not grow what is held always passes.
  SetStringVariable(kSelfString, nullptr, std::string(550, 'v'));
  EXPECT_EQ(Refusals(), 2u);
}

TEST_F(TextBudgetTest, NewRecordsCountAndARefusedCountMakesNone) {
  Database& user = GetUserDatabase();
  // Each record of one number and one text holds far more than 1000 / 100 bytes.
  EXPECT_FALSE(user.SetDatabaseDataCount(0, 101));
  EXPECT_EQ(user.GetDatabaseDataCount(0), 1);
  EXPECT_EQ(Refusals(), 1u);
  EXPECT_TRUE(user.SetDatabaseDataCount(0, 2));
  EXPECT_EQ(user.GetDatabaseDataCount(0), 2);
}

TEST_F(TextBudgetTest, WhatAResetFreedIsFoundBeforeARefusal) {
  const std::string text(900, 't');
  SetStringVariable(kString, nullptr, text);
  // The reset empties the texts without a word to the budget.
  store.Reset(3);
  SetStringVariable(kString + 1, nullptr, text);
  EXPECT_EQ(Refusals(), 0u);
  EXPECT_EQ(GetStringVariable(kString + 1), text);
}

}  // namespace
