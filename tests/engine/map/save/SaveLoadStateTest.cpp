// A load gives the running game the saved game: the steps other subsystems take come in the
// load's order, the system values without a word of their own travel in the screen section's
// tagged integer list (whose bytes match the hand-built section of the save fixture), a list
// without the tag leaves them fresh, and a fixture save's font request, key words and
// transition choice are what the running game uses afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "engine/screen/GameFonts.h"
#include "engine/screen/ScreenStateSave.h"
#include "engine/screen/SystemState.h"
#include "tests/engine/map/save/SaveTestSupport.h"
#include "tests/engine/screen/TalkFakeHost.h"
#include "tools/savefixture/SaveFixture.h"

namespace {

constexpr std::int32_t kValueBase = 9000000;
constexpr const char* kSlotFile = "game/save/savedata01.sav";

// A distinct value for each kind of the saved list.
std::vector<std::int32_t> DistinctListValues() {
  std::vector<std::int32_t> values;
  for (std::size_t i = 0; i < engine::kSavedListKinds.size(); ++i) values.push_back(1000 + 7 * static_cast<std::int32_t>(i));
  return values;
}

class SaveLoadStateTest : public ::testing::Test {
 protected:
  SaveTestWorld world;
  void SetUp() override { SetDatabaseTypeCount(GetVariableDatabase(), 1); }
  engine::save::SaveStateStore& store() { return world.store(); }
  // A fixture save in slot 1 whose screen section is the given record's, with the list.
  void WriteFixtureSave(const engine::ScreenState& screen, const std::vector<std::int32_t>& list) {
    engine::save::GameStateSnapshot snapshot;
    engine::save::CopyRunningGameInto(snapshot);
    const std::vector<std::uint8_t> body =
        savefixture::BodyWithScreenSection(snapshot, world.title, savefixture::ScreenSectionImage(screen, list));
    world.files[kSlotFile] = savefixture::WriteSaveImage(2, body);
  }
};

TEST_F(SaveLoadStateTest, TheOtherSubsystemsStepsComeInTheLoadsOrder) {
  using namespace engine::save;
  const struct {
    bool testPlay;
    std::vector<int> steps;
  } cases[] = {
      {true, {kLoadStopMusic, kLoadReleaseGraphics, kLoadFonts, kLoadCommonEvents, kLoadFrameSkip, kLoadSoundLists,
              kLoadDatabases, kLoadTransition, kLoadFontNames}},
      {false, {kLoadStopMusic, kLoadReleaseGraphics, kLoadFonts, kLoadFrameSkip, kLoadSoundLists, kLoadDatabases,
               kLoadTransition, kLoadFontNames, kLoadWindowTitle}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.testPlay);
    world.testPlay = c.testPlay;
    ASSERT_TRUE(store().SaveGame(1, "Save/SaveData"));
    world.loadSteps.clear();
    ASSERT_TRUE(store().ReadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_EQ(world.loadSteps, c.steps);
    // A peek asks nothing of the running game.
    world.loadSteps.clear();
    EXPECT_EQ(store().ReadSaveIntVariable(1, kVar, "Save/SaveData"), GetVariable(kVar));
    EXPECT_TRUE(world.loadSteps.empty());
  }
}

TEST_F(SaveLoadStateTest, EveryKindOfTheListTravelsInTheTaggedIntegerList) {
  const std::vector<std::int32_t> values = DistinctListValues();
  for (std::size_t i = 0; i < values.size(); ++i) world.screen.SetGameStateValue(engine::kSavedListKinds[i], values[i]);
  // The measured and drawn frame rates are the frame loop's counters, saved as they stand.
  engine::LoopState().MeasuredFps = values[5];
  engine::LoopState().DrawnFps = values[6];
  // The play time is the running game's clock: the snapshot takes it from there.
  EXPECT_EQ(engine::LoopState().PlaySeconds, values[2]);
  // Music numbers the section keeps as they stand (this System DB has no sound lists).
  world.screen.sound.currentBgmIndex = world.screen.sound.currentBgsIndex = -3;
  ASSERT_TRUE(store().SaveGame(1, "Save/SaveData"));

  // The section's bytes are the hand-built section with the tagged list.
  engine::save::GameStateSnapshot& snapshot = store().snapshots.begin()->second;
  const std::vector<std::uint8_t> written = savefixture::SnapshotBody(snapshot, world.title);
  const std::vector<std::uint8_t> built = savefixture::BodyWithScreenSection(
      snapshot, world.title, savefixture::ScreenSectionImage(snapshot.screen, savefixture::TaggedValueList(values)));
  ASSERT_EQ(written.size(), built.size());
  const auto differ = std::mismatch(written.begin(), written.end(), built.begin());
  EXPECT_TRUE(differ.first == written.end()) << "first different byte at " << (differ.first - written.begin());
  // A peek reads every kind from the file's snapshot.
  store().ClearSaveStateCache();
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(store().ReadSaveIntVariable(1, kValueBase + engine::kSavedListKinds[i], "Save/SaveData"), values[i])
        << engine::kSavedListKinds[i];
  }

  // Reset, then loaded: each kind reads back; the measured and drawn frame rates (31, 32) of
  // the running game are the frame loop's own counters.
  for (std::int32_t kind : engine::kSavedListKinds) world.screen.SetGameStateValue(kind, 0);
  ASSERT_TRUE(store().ReadSaveFile(1, true, false, "Save/SaveData"));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::int32_t kind = engine::kSavedListKinds[i];
    if (kind == 31 || kind == 32) continue;
    EXPECT_EQ(world.screen.GameStateValue(kind), values[i]) << kind;
  }
  EXPECT_EQ(engine::LoopState().PlaySeconds, values[2]);
  EXPECT_TRUE(world.screen.integerList.empty());
}

TEST_F(SaveLoadStateTest, AListWithoutTheTagIsKeptAndLeavesTheKindsFresh) {
  const engine::ScreenState fresh;
  const struct {
    std::vector<std::int32_t> list;
    bool tagged;
  } cases[] = {
      {{1, 2, 3}, false},
      {{engine::kSavedValuesTag + 1, 28, 5}, false},
      {{}, false},
      // A tagged list of fewer values than kinds gives just those.
      {savefixture::TaggedValueList({11, 12}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list.size());
    WriteFixtureSave(engine::ScreenState(), c.list);
    for (std::int32_t kind : engine::kSavedListKinds) world.screen.SetGameStateValue(kind, 99);
    ASSERT_TRUE(store().ReadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_EQ(world.screen.integerList, c.tagged ? std::vector<std::int32_t>() : c.list);
    EXPECT_EQ(world.screen.GameStateValue(0), c.tagged ? 11 : fresh.GameStateValue(0));
    EXPECT_EQ(world.screen.GameStateValue(14), c.tagged ? 12 : fresh.GameStateValue(14));
    for (std::int32_t kind : {37, 73, 122, 129, 132}) {
      EXPECT_EQ(world.screen.GameStateValue(kind), fresh.GameStateValue(kind)) << kind;
    }
  }
}

TEST_F(SaveLoadStateTest, AFixtureSavesFontKeysAndTransitionAreTheRunningGames) {
  talk_test::TalkHostScope talk;
  talk.host.existingFaces = {"IPAGothic"};
  // The running game's own steps of a load, not the recording ones of the test world.
  engine::save::SaveOutside connected;
  engine::save::ConnectSaveOutside(connected);
  engine::save::SaveHooks().loadStep = connected.loadStep;
  // Row 1 of the transition images names the wipe image.
  Database& system = GetSystemDatabase();
  system.types[11].fieldCodes = {2000};
  system.SetDatabaseDataCount(11, 2);
  ASSERT_TRUE(system.WriteDatabaseString(11, 1, 0, "Picture/wipe.png"));

  engine::ScreenState saved;
  saved.fontRequests[0] = "IPAGothic";
  saved.fontRequests[2] = "NoSuchFace";
  saved.keyConfig = {{0, 0, 0}, {0, 0, 0}};  // a save made before the words were kept
  saved.applyWords = {1, 30};
  saved.applyByte = 1;
  WriteFixtureSave(saved, savefixture::TaggedValueList({}));
  world.screen.keyConfig = {{150, 151, 152}, {0x80, 0x100, 0x200}};
  ASSERT_TRUE(store().ReadSaveFile(1, true, false, "Save/SaveData"));

  // The message font's face is the requested one; a missing face falls back to the game's.
  EXPECT_EQ(engine::GetCharacterGraphicCache().fontNames[0], "IPAGothic");
  EXPECT_EQ(world.screen.fontRequestStates[0], 1);
  EXPECT_EQ(engine::GetCharacterGraphicCache().fontNames[2], "Face2");
  EXPECT_EQ(world.screen.fontRequestStates[2], -1);
  EXPECT_EQ(world.screen.fontRequests[2], "NoSuchFace");
  // Zero key words keep the defaults: keys 144-146 and pad buttons 1-3, as the input reads them.
  EXPECT_EQ(engine::LiveKeyConfig(), engine::KeyConfigWords());
  EXPECT_EQ(&engine::LiveKeyConfig(), &world.screen.keyConfig);
  // The transition: the wipe image of row 1 with the saved time and parameter.
  const engine::SystemState& transition = engine::TheSystemState();
  EXPECT_EQ(transition.transitionPath, engine::StartUpState().DataFolder + "Picture/wipe.png");
  EXPECT_EQ(transition.transitionFade, 0);
  EXPECT_EQ(transition.transitionTime, 30);
  EXPECT_EQ(transition.transitionFlag, 1);
}

TEST_F(SaveLoadStateTest, KeyWordsOutsideTheirRangesKeepTheDefaults) {
  const struct {
    engine::KeyConfigWords saved, loaded;
  } cases[] = {
      {{{150, 355, 100}, {0x10 << 19, 0x80, 0x20}}, {{150, 355, 100}, {0x10 << 19, 0x80, 0x20}}},
      {{{99, 356, 146}, {0x30, 0x08, 0x10 << 20}}, {{144, 145, 146}, {0x10, 0x20, 0x40}}},
      {{{-1, 200, 0}, {0, 0x40, -1}}, {{144, 200, 146}, {0x10, 0x40, 0x40}}},
  };
  for (const auto& c : cases) {
    engine::ScreenState saved;
    saved.keyConfig = c.saved;
    WriteFixtureSave(saved, {});
    world.screen.keyConfig = {{101, 102, 103}, {0x100, 0x200, 0x400}};
    ASSERT_TRUE(store().ReadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_EQ(world.screen.keyConfig, c.loaded) << c.saved.keyboardKeys[0];
  }
}

}  // namespace

namespace {

// A slot the variable-writing command made alone holds no Variable DB. Loaded into a game
// whose Variable DB has types, the game keeps them, the missing data is reported once and the
// game goes on with the written variable; a game left with no types at all ends.
TEST(SaveLoadVariableDbTest, ASlotOfWrittenVariablesKeepsTheGamesVariableDb) {
  for (const std::int32_t gameTypes : {2, 0}) {
    SCOPED_TRACE(gameTypes);
    SaveTestWorld world;
    auto& store = SaveTestWorld::store();
    engine::World().sceneIndex = 1;
    store.WriteSaveIntVariable(1, kVar, 42, "Save/SaveData");
    store.FlushPendingSaveWrites();
    ASSERT_NE(world.File("Game/Save/SaveData01.sav"), nullptr);
    SetDatabaseTypeCount(GetVariableDatabase(), gameTypes);
    world.reports.clear();
    const bool loaded = store.ReadSaveFile(1, true, false, "Save/SaveData");
    // The missing data is reported once; a game that cannot go on says so after it.
    ASSERT_EQ(world.reports.size(), gameTypes > 0 ? 1u : 2u);
    EXPECT_EQ(world.reports[0].message.rfind("セーブデータにDB情報が存在しません！", 0), 0u);
    if (gameTypes > 0) {
      EXPECT_TRUE(loaded);
      EXPECT_EQ(GetVariableDatabase().TypeCount(), gameTypes);
      EXPECT_EQ(GetVariable(kVar), 42);
      EXPECT_EQ(engine::World().sceneIndex, 1);
    } else {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(world.reports[1].message,
                "マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了します");
      EXPECT_EQ(engine::World().sceneIndex, -1);
    }
    engine::World().sceneIndex = 1;
  }
}

}  // namespace
