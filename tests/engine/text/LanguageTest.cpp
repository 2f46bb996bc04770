/*
 * Pins the code page of each language-table row and the UI language through start, loading game
 * data and a new game. The functions under test share the globals GameLanguageRow and UiLanguage,
 * so their call order matters: the system's choice first, then the game data's bytes, then the new
 * game.
 */
#include <gtest/gtest.h>

#include "engine/text/Language.h"
#include "engine/text/TextConvert.h"
#include "platform/nls/Nls.h"

namespace {

class LanguageTest : public ::testing::Test {
 protected:
  // These globals outlive a test, so they are put back for whichever runs next.
  void TearDown() override {
    ZdNlsSetLocaleName("");
    GameLanguageRow = 1;
    UiLanguage = 1;
  }
};

TEST_F(LanguageTest, TableRowsAndCodePages) {
  // The last three rows have no code page number in their locale name and give 0.
  const unsigned expected[LanguageTableRows] = {932, 932, 949, 950, 936, 1252, 1252, 0, 0, 0};
  for (int row = 0; row < LanguageTableRows; ++row) {
    EXPECT_EQ(CodePageFromLocaleName(LanguageTable[row].localeName), expected[row]) << row;
  }
  EXPECT_EQ(std::u16string(LanguageTable[2].englishName), u"Korean (Hangul)");
  EXPECT_EQ(std::u16string(LanguageTable[6].japaneseName), u"西欧文字");
}

TEST_F(LanguageTest, UiLanguageThroughStartAndNewGame) {
  struct Case {
    const char* locale;
    int gameByte;
    int uiByte;
    int atStart;
    int afterGameData;
    int afterNewGame;
    const char* localeName;
  };
  const Case cases[] = {
      {"ja_JP.UTF-8", 1, 0, 0, 0, 0, "jpn_jpn.932"},
      {"en_US.UTF-8", 1, 0, 1, 0, 1, "jpn_jpn.932"},
      {"ja_JP.UTF-8", 0, 0, 0, 0, 0, "jpn_jpn.932"},   // 0 selects row 1, never row 0
      {"ja_JP.UTF-8", -3, 1, 0, 1, 1, "jpn_jpn.932"},
      {"ja_JP.UTF-8", 5, 0, 0, 1, 1, "ENU_USA.1252"},  // English data forces an English UI
      {"ja_JP.UTF-8", 8, 0, 0, 1, 1, ""},              // an empty row: the ANSI code page
      {"ja_JP.UTF-8", 10, 0, 0, 0, 0, "jpn_jpn.932"},  // beyond the table: row 1
      {"ja_JP.UTF-8", 127, 1, 0, 1, 1, "jpn_jpn.932"},
      // A UI-language byte outside 0..1 is clamped to it.
      {"ja_JP.UTF-8", 1, 2, 0, 1, 1, "jpn_jpn.932"},
      {"ja_JP.UTF-8", 1, 127, 0, 1, 1, "jpn_jpn.932"},
      {"ja_JP.UTF-8", 1, -1, 0, 0, 0, "jpn_jpn.932"},
      {"en_US.UTF-8", 0, -128, 1, 0, 1, "jpn_jpn.932"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.locale << " row " << c.gameByte);
    ZdNlsSetLocaleName(c.locale);
    // Sets UiLanguage afresh, so what the previous case left there does not matter. The returned
    // text is kept for the new-game step.
    const std::string systemLanguage = ChooseUiLanguageFromSystem();
    EXPECT_EQ(UiLanguage, c.atStart);
    ApplyGameDataLanguage(c.gameByte, c.uiByte);
    EXPECT_EQ(UiLanguage, c.afterGameData);
    EXPECT_STREQ(GameLanguageLocaleName(), c.localeName);
    // An English system turns the UI back to 1 after game data chose 0; a Japanese one leaves a 1
    // in place.
    ApplyNewGameUiLanguage(systemLanguage);
    EXPECT_EQ(UiLanguage, c.afterNewGame);
  }
}

}  // namespace
