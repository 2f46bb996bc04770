// Commands 220, 221 and 222 over the store: the slot or file designation, the flush before a
// save or load, the refused names and the refused load inside a parallel event.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "engine/core/input/InputState.h"
#include "engine/data/VariableDatabaseSave.h"
#include "engine/event/EventContext.h"
#include "engine/event/commands/DataCommands.h"
#include "tests/engine/map/save/SaveTestSupport.h"

namespace {

// A slot argument this large is read as the ID of a string variable that holds the file name.
constexpr std::int32_t kNameVar = 3000000;

// Calls the command handlers directly, without an event running, and reads the outcome from the
// test world's files, writes and reports.
class SaveCommandsTest : public ::testing::Test {
 protected:
  SaveTestWorld world;
  EventCommand command;
  EventContext context;

  void SetUp() override {
    SetDatabaseTypeCount(GetVariableDatabase(), 1);
    engine::World().sceneIndex = 1;
    // The context keeps a pointer to the member command, so Run just has to replace the arguments.
    context.currentCommand = &command;
  }
  // The first argument is the command number. For 220 the second is the action, 0 to save, 1 to
  // load and 2 to read into the store, and the third is the slot or name variable.
  bool Run(bool (*handler)(EventContext&), std::vector<std::int32_t> args) {
    command.args = std::move(args);
    return handler(context);
  }
};

TEST_F(SaveCommandsTest, SaveToALiteralSlotNamesTheTwoDigitFile) {
  EXPECT_TRUE(Run(RunSaveLoadCommand, {220, 0, 3}));
  EXPECT_NE(world.File("Game/Save/SaveData03.sav"), nullptr);
  EXPECT_EQ(world.writes.back(), "Game/Save/SaveData03.sav");
}

TEST_F(SaveCommandsTest, AFileNameFromAStringVariableHasItsBackslashesCollapsed) {
  // The name holds a doubled backslash, then the bytes 1, 2, 1, and either comes out as a single
  // backslash. The literal is split because the f of file is a hex digit and would be taken into
  // the last escape.
  SetStringVariable(kNameVar, nullptr, "Save\\\\My\x01\x02\x01" "file.sav");
  EXPECT_TRUE(Run(RunSaveLoadCommand, {220, 0, kNameVar}));
  ASSERT_FALSE(world.writes.empty());
  EXPECT_EQ(world.writes.back(), "Game/Save\\My\\file.sav");
}

TEST_F(SaveCommandsTest, UnsafeNamesAreReportedAndNothingIsWritten) {
  for (const char* name : {"../x.sav", "./x.sav", "C:\\x.sav"}) {
    // Cleared per name, so the count of one below belongs to this name alone.
    world.reports.clear();
    SetStringVariable(kNameVar, nullptr, name);
    Run(RunSaveLoadCommand, {220, 0, kNameVar});
    ASSERT_EQ(world.reports.size(), 1u) << name;
    EXPECT_EQ(world.reports[0].message, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    EXPECT_EQ(world.reports[0].detail, name);
  }
  EXPECT_TRUE(world.files.empty());
}

TEST_F(SaveCommandsTest, LoadInAParallelEventIsRefused) {
  SetVariable(kVar, 8);
  Run(RunSaveLoadCommand, {220, 0, 1});
  // Differs from the saved 8, so the value shows whether a load took place: 9 after the refused
  // one, 8 after the one that runs.
  SetVariable(kVar, 9);
  context.parallel = 1;
  Run(RunSaveLoadCommand, {220, 1, 1});
  EXPECT_EQ(GetVariable(kVar), 9);
  ASSERT_EQ(world.reports.size(), 1u);
  EXPECT_EQ(world.reports[0].message, "【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！");
  context.parallel = 0;
  // Set after the save, so the 0 expected at the end shows that the load does not leave the lock
  // on.
  SetSystemValue(engine::save::kMovementLockValue, 1);
  Run(RunSaveLoadCommand, {220, 1, 1});
  EXPECT_EQ(GetVariable(kVar), 8);
  EXPECT_TRUE(engine::World().saveLoaded);
  EXPECT_EQ(GetRunningScreenState()->GameStateValue(engine::save::kMovementLockValue), 0);
}

TEST_F(SaveCommandsTest, VariableWritesReachTheFileBeforeTheNextSaveOrLoad) {
  Run(RunSaveLoadCommand, {220, 0, 2});
  // 222: value 41 into variable 5 of slot 2; then 221 reads it back into variable 6.
  Run(RunWriteSaveVariableCommand, {222, 41, 2, kVar});
  EXPECT_FALSE(world.store().pending.empty());
  const std::size_t writes = world.writes.size();
  Run(RunSaveLoadCommand, {220, 2, 2});  // read into the store: flushes first
  // Action 2 itself just reads, so the one additional write is the flush of the pending variable.
  // Without it the read would bring back the file from before the 41.
  EXPECT_EQ(world.writes.size(), writes + 1);
  Run(RunReadSaveVariableCommand, {221, kVar + 1, 2, kVar});
  EXPECT_EQ(GetVariable(kVar + 1), 41);
}

TEST_F(SaveCommandsTest, AReadOfAMissingSaveGivesZeroThroughAVariableId) {
  // A nonzero start shows that the missing save really writes 0 to the target instead of leaving
  // it alone.
  SetVariable(kVar, 77);
  SetVariable(kVar + 2, kVar);  // the ID inside the save, given through a variable
  // The trailing 1 makes the ID argument indirect: variable kVar + 2 holds kVar, the ID looked up
  // in slot 9, which was not saved.
  Run(RunReadSaveVariableCommand, {221, kVar, 9, kVar + 2, 1});
  EXPECT_EQ(GetVariable(kVar), 0);
  EXPECT_TRUE(world.reports.empty());
}

TEST_F(SaveCommandsTest, TheKeyConfigurationSavedWithTheGameIsInForceAfterTheLoad) {
  // The input state is global, so a copy is kept here and put back at the end of the test.
  const engine::InputState before = engine::GetInputState();
  engine::InputState& input = engine::GetInputState();
  // Everything starts switched on, so the four flags turned off below are the only zeros the saved
  // block may hold.
  std::fill(std::begin(input.keyEnabled), std::end(input.keyEnabled), 1);
  std::fill(std::begin(input.readEnabled), std::end(input.readEnabled), 1);
  std::fill(std::begin(input.playerEnabled), std::end(input.playerEnabled), 1);
  input.mouseEnabled = input.padEnabled = 1;
  input.readEnabled[3] = 0;    // A3: block byte 12
  input.playerEnabled[4] = 0;  // B4: block byte 7
  input.keyEnabled[65] = 0;    // block byte 14 + 65
  input.padEnabled = 0;        // block byte 271
  Run(RunSaveLoadCommand, {220, 0, 1});
  // The block as the screen state keeps it: 14 button flags, 256 key flags, 2 more.
  const engine::ScreenState& screen = engine::TheScreenState();
  std::vector<std::uint8_t> block(screen.displayFlags.begin(), screen.displayFlags.end());
  block.insert(block.end(), screen.keyFlags.begin(), screen.keyFlags.end());
  block.insert(block.end(), screen.twoFlags.begin(), screen.twoFlags.end());
  // 14 + 256 + 2 = 272 bytes, so index 271 is the last of them.
  ASSERT_EQ(block.size(), engine::save::kKeyConfigBytes);
  for (std::size_t i = 0; i < block.size(); ++i) {
    const bool off = i == 12 || i == 7 || i == 14 + 65 || i == 271;
    EXPECT_EQ(block[i], off ? 0 : 1) << i;
  }
  // The four flags are switched on again, so finding them off afterwards can only come from the
  // load.
  std::fill(std::begin(input.keyEnabled), std::end(input.keyEnabled), 1);
  input.readEnabled[3] = input.playerEnabled[4] = input.padEnabled = 1;
  input.playerEnabled[0] = 0;  // changed after the save: the load puts it back
  Run(RunSaveLoadCommand, {220, 1, 1});
  EXPECT_EQ(input.readEnabled[3], 0);
  EXPECT_EQ(input.playerEnabled[4], 0);
  EXPECT_EQ(input.playerEnabled[0], 1);
  EXPECT_EQ(input.keyEnabled[65], 0);
  // The neighbouring key stays on, which would fail if the key flags were restored one place off.
  EXPECT_EQ(input.keyEnabled[66], 1);
  EXPECT_EQ(input.padEnabled, 0);
  input = before;
}

}  // namespace
