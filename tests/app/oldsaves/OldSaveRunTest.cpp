// A save made by a game before its update, loaded by the updated game: two runs of the built
// player on one game folder. The first run (the sample's Variable DB: one type of a number and
// a text field) changes a record and saves; then the Variable DB is replaced by the update's,
// which adds a number and a text field to that type and two new types. The second run reads the
// new cells before loading the save and again after it, and writes what it read into a file.
// Expected values are the update's own records before the load and, after it, what the save
// holds with the update's additions: new fields of saved records and the one record of each new
// type take the field defaults the update names (numbers) or an empty text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/events/CommonEvent.h"
#include "engine/event/EventCommandCodes.h"
#include "tests/support/BuiltPlayerRun.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/gamedata/GameDataWriter.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

namespace fs = std::filesystem;

using zd_test::ReadText;

constexpr std::int32_t kStage = 2000001;
constexpr std::int32_t kString0 = 3000000;

EventCommand SetLiteral(std::int32_t variable, std::int32_t value) {
  return script::Operation(variable, value, 0, script::kSet, script::kPlus, script::kXLiteral | script::kYLiteral);
}
EventCommand Set(std::int32_t variable, std::int32_t value) {
  return script::Operation(variable, value, 0, script::kSet, script::kPlus);
}
// A Variable DB cell read by command 250 into a variable (a string variable for a text field).
EventCommand ReadCell(std::int32_t type, std::int32_t data, std::int32_t field, std::int32_t into) {
  return script::DatabaseCell(0, type, data, field, into, 0, true);
}
// The Variable DB cell's ID for the variable operation (121).
std::int32_t CellId(std::int32_t type, std::int32_t data, std::int32_t field) {
  return 1100000000 + type * 1000000 + data * 100 + field;
}
void WriteFile(std::vector<EventCommand>& to, const std::string& text, const std::string& file, bool append) {
  to.push_back(MakeCommand(cmd::kStringOperation, 0, {kString0, append ? 0x100 : 0x000, 0}, {text}));
  to.push_back(MakeCommand(cmd::kStringOperation, 0, {kString0, 0x600, 0}, {file}));
}
CommonEvent StartingWhileStage(std::int32_t stage, std::vector<EventCommand> commands, const std::string& name) {
  CommonEvent event = script::MakeCommonEvent(std::move(commands), -1, name);
  event.startByte = 0x21;  // starts by itself while kStage equals the value
  event.conditionVariable = kStage;
  event.conditionValue = stage;
  return event;
}

// The update's Variable DB: type 0 as the sample has it (a number defaulting to 1 and a text,
// three records) plus a number field defaulting to 9 and a text field; type 1 new, a number
// defaulting to 5 and a text, two records of its own; type 2 new, a text and two numbers
// defaulting to 7 and -4, one record; type 3 new, one number defaulting to 5, one record.
gamedata::DatabaseContents UpdatedVariableDatabase() {
  gamedata::DatabaseContents db;
  gamedata::DatabaseTypeContents progress = gamedata::SimpleType("進行状況", {1000, 2000, 1001, 2001}, 3);
  progress.fieldDefaults = {1, 0, 9, 0};
  for (auto& record : progress.records) record.numbers = {1, 9};
  db.types.push_back(progress);
  gamedata::DatabaseTypeContents added = gamedata::SimpleType("追加", {1000, 2000}, 2);
  added.fieldDefaults = {5, 0};
  for (auto& record : added.records) record.numbers = {8};
  db.types.push_back(added);
  gamedata::DatabaseTypeContents second = gamedata::SimpleType("追加2", {2000, 1000, 1001}, 1);
  second.fieldDefaults = {0, 7, -4};
  second.records[0].numbers = {70, -40};
  db.types.push_back(second);
  gamedata::DatabaseTypeContents counter = gamedata::SimpleType("追加3", {1000}, 1);
  counter.fieldDefaults = {5};
  counter.records[0].numbers = {6};
  db.types.push_back(counter);
  return db;
}

class OldSaveRun : public ::testing::Test {
 protected:
  zd_test::GameFolderCopy copy{ZD_SAMPLE_GAME_DIR, "old_save_run"};
  const fs::path& game = copy.Path();

  void WriteEvents(const std::vector<CommonEvent>& events) {
    ASSERT_TRUE(WriteBytesToFile((game / "Data/BasicData/CommonEvent.dat").string(), WriteCommonEventFileImage(events)));
  }
};

TEST_F(OldSaveRun, TypesAndFieldsAddedSinceTheSaveReadAsTheUpdateDefinesThem) {
  // The game before its update: record 1 of type 0 takes 42, then the game saves to slot 1 and
  // ends (the save is written as it ends).
  std::vector<EventCommand> before = {script::DatabaseCell(0, 0, 1, 0, 42, 0, false), SetLiteral(kStage, 1),
                                      MakeCommand(cmd::kSaveLoad, 0, {0, 1}), MakeCommand(cmd::kEndGame, 0)};
  WriteEvents({StartingWhileStage(0, before, "save")});
  if (HasFatalFailure()) return;
  zd_test::RunBuiltPlayerUntil(ZD_PLAYER_PROGRAM, game, [] { return false; }, 180);
  ASSERT_TRUE(fs::exists(game / "Save/SaveData01.sav")) << zd_test::PlayerOutput(game);
  ASSERT_FALSE(fs::exists(game / "Game_ErrorLog.txt")) << ReadText(game / "Game_ErrorLog.txt");

  // The update.
  const gamedata::DatabaseContents updated = UpdatedVariableDatabase();
  const std::string basic = (game / "Data/BasicData/").string();
  ASSERT_TRUE(gamedata::WriteFileBytes(basic + "CDataBase.dat", gamedata::WriteDatabaseDat(updated)));
  ASSERT_TRUE(gamedata::WriteFileBytes(basic + "CDataBase.project", gamedata::WriteDatabaseProject(updated)));

  // The updated game reads its own records, loads the old save and reads again: the new types'
  // records, counts and fields, the saved record and the new fields of type 0.
  std::vector<EventCommand> fresh = {ReadCell(1, 0, 0, 2000010), ReadCell(2, 0, 1, 2000011), ReadCell(0, 1, 2, 2000012),
                                     ReadCell(1, -1, 0, 2000013)};
  // (Written into a file of its own: the load gives string variable 0 the save's text.)
  WriteFile(fresh, "before: \\v[10] \\v[11] \\v[12] \\v[13]\n", "before.txt", false);
  fresh.push_back(MakeCommand(cmd::kSaveLoad, 0, {1, 1}));
  std::vector<EventCommand> loaded = {
      ReadCell(1, 0, 0, 2000020),   // the new type's number: its default
      Set(2000021, CellId(1, 0, 0)),  // the same through the variable operation
      ReadCell(1, 0, 1, 3000002),   // its text: empty
      ReadCell(1, -1, 0, 2000022),  // one record
      ReadCell(1, 0, -1, 2000023),  // two fields
      ReadCell(2, 0, 1, 2000024),   // the second new type's numbers
      ReadCell(2, 0, 2, 2000025),
      ReadCell(0, 1, 0, 2000026),   // the saved record of type 0
      ReadCell(0, 0, 2, 2000027),   // and the number field added to its type, in every record
      ReadCell(0, 1, 2, 2000028),
      ReadCell(0, 2, 2, 2000029),
      ReadCell(0, 2, 3, 3000003),   // the added text field
      script::DatabaseCell(0, 1, 0, 0, 13, 0, false),  // a write into the new type, read back
      ReadCell(1, 0, 0, 2000030),
      ReadCell(3, 0, 0, 2000031),   // a new type of one number field
      Set(2000032, CellId(3, 0, 0)),
  };
  // The confirm key before each read ends the wait of a report the read may cause (the test
  // then sees it in the log instead of waiting for the player).
  std::vector<EventCommand> confirmed;
  for (const EventCommand& read : loaded) {
    confirmed.push_back(MakeCommand(cmd::kInputSimulation, 0, {0x01}));
    confirmed.push_back(read);
  }
  loaded = confirmed;
  WriteFile(loaded,
            "after: \\v[20] \\v[21] [\\s[2]] \\v[22] \\v[23] \\v[24] \\v[25] \\v[26] \\v[27] \\v[28] \\v[29] [\\s[3]] "
            "\\v[30] \\v[31] \\v[32]\n",
            "result.txt", false);
  WriteFile(loaded, "done", "done.txt", false);
  loaded.push_back(SetLiteral(kStage, 2));
  loaded.push_back(MakeCommand(cmd::kEndGame, 0));
  // The save holds kStage = 1: the second event starts once it is loaded.
  WriteEvents({StartingWhileStage(0, fresh, "read and load"), StartingWhileStage(1, loaded, "read again")});
  if (HasFatalFailure()) return;
  zd_test::RunBuiltPlayerUntil(ZD_PLAYER_PROGRAM, game, game / "done.txt", "done", 180);
  ASSERT_EQ(ReadText(game / "done.txt"), "done") << zd_test::PlayerOutput(game) << ReadText(game / "Game_ErrorLog.txt");
  std::string result = ReadText(game / "before.txt") + ReadText(game / "result.txt");
  std::erase(result, '\r');
  EXPECT_EQ(result,
            "before: 8 70 9 2\n"
            "after: 5 5 [] 1 2 7 -4 42 9 9 9 [] 13 5 5\n")
      << zd_test::PlayerOutput(game);
  EXPECT_FALSE(fs::exists(game / "Game_ErrorLog.txt")) << ReadText(game / "Game_ErrorLog.txt");
}

}  // namespace
