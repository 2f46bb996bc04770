// Transfers and placements to places outside the map, and database reads past the last
// record, in a run of the built player: a game written by the tools (the sample's data, two
// maps of the map builder, the second looping both ways) runs a table of cases from a common
// event while a parallel common event runs beside it, writes where each character stood into a
// file, and the test compares that file and the error log with the cases' expectations.
// Expected places and report texts come from the rules of placing (clamped into the map, a
// looping axis wrapped) and the system's own English report texts.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/events/CommonEvent.h"
#include "engine/event/EventCommandCodes.h"
#include "tests/support/BuiltPlayerRun.h"
#include "tests/support/PollUntil.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/gamedata/GameDataWriter.h"
#include "tools/gamedata/SampleGame.h"
#include "tools/mapbuilder/MapBuilder.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

namespace fs = std::filesystem;

using zd_test::ReadText;

constexpr std::int32_t kStage = 2000001;  // the events run while it is 0
constexpr const char* kResultFile = "result.txt";
constexpr int kWidth = 20, kHeight = 15;
// Map 0: event 3 is placed around, event 5 reads past the end when the map starts.
constexpr std::int32_t kPlacedEvent = 3, kReadingEvent = 5;
// Map 1 loops both ways: event 4 is placed around there.
constexpr std::int32_t kLoopEvent = 4;
// The User DB's first type has two records; its field 1 defaults to 100, field 0 is a text.
constexpr std::int32_t kPastTheEnd = 1000000000 + 5 * 100 + 1;  // type 0, record 5, field 1
// Places at the ends of int32 (a variable holds at most 2,000,000,000): the number cells of
// record 0 of the System DB type written after the sample's 24, as variable IDs.
constexpr std::int32_t kFarType = 24;
constexpr std::int32_t kFarRight = 1300000000 + kFarType * 1000000;  // 2^30
constexpr std::int32_t kFarLeft = kFarRight + 1;                       // -2^30
constexpr std::int32_t kMost = kFarRight + 2;                          // INT_MAX
constexpr std::int32_t kLeast = kFarRight + 3;                         // INT_MIN

// The half-tile place of a character as variable IDs: party member 0 (the player) or a map event.
std::int32_t PlaceOf(std::int32_t character, int axis) {
  return character < 0 ? 9180002 + axis : 9100000 + character * 10 + 2 + axis;
}

EventCommand Set(std::int32_t variable, std::int32_t value) {
  return script::Operation(variable, value, 0, script::kSet, script::kPlus);
}
EventCommand SetLiteral(std::int32_t variable, std::int32_t value) {
  return script::Operation(variable, value, 0, script::kSet, script::kPlus, script::kXLiteral | script::kYLiteral);
}
// The text (values expanded) appended to string 0, and string 0 written into the result file.
void Line(std::vector<EventCommand>& to, const std::string& text) {
  to.push_back(MakeCommand(cmd::kStringOperation, 0, {3000000, 0x100, 0}, {text + "\n"}));
  to.push_back(MakeCommand(cmd::kStringOperation, 0, {3000000, 0x600, 0}, {kResultFile}));
}
// The confirm key for the next input poll: it ends the wait of a report that comes before it.
void PressConfirm(std::vector<EventCommand>& to) {
  to.push_back(script::Wait(2));
  to.push_back(MakeCommand(cmd::kInputSimulation, 0, {0x01}));
}
// A read past the end: its record's report comes at once, the interpreter's after the next
// command that makes it wait, in the same frame. The first ends with the confirm key given
// before the read, the second with a click given after it (a key pressed again without a poll
// between would count as held). The read's line.
std::size_t ReadPastTheEnd(std::vector<EventCommand>& to, const EventCommand& read) {
  PressConfirm(to);
  const std::size_t line = to.size();
  to.push_back(read);
  to.push_back(MakeCommand(cmd::kInputSimulation, 0, {0x20000001}));
  to.push_back(script::Wait(2));
  return line;
}
// Command 130: target -1 the player (map -1 the current one), another number a map event.
EventCommand Transfer(std::int32_t target, std::int32_t x, std::int32_t y, std::int32_t map, bool halfTiles) {
  return MakeCommand(cmd::kTransfer, 0, {target, x, y, map, halfTiles ? 1 : 0});
}

// One report of the error log: its three texts.
struct Report {
  std::string message, detail, point;
  bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << "{" << r.message << " | " << r.detail << " | " << r.point << "}";
}

std::vector<Report> ReportsOf(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::vector<Report> reports;
  for (std::size_t i = 0; i + 3 < lines.size(); i += 4) {
    EXPECT_EQ(lines[i + 3], "--------------------") << log;
    reports.push_back({lines[i], lines[i + 1], lines[i + 2]});
  }
  EXPECT_EQ(lines.size() % 4, 0u) << log;
  return reports;
}

// The processing point of a line of common event 0 or of a map event, as the English reports
// word it.
std::string CommonPoint(std::size_t line) { return "Process mark:[CommonEv 0 Line " + std::to_string(line) + "] "; }
std::string MapEventPoint(std::int32_t event, std::size_t line) {
  return "Process mark:[MapEv " + std::to_string(event) + " Line " + std::to_string(line) + "] ";
}
// The report of a place outside the map (in the caller's unit) and the clamp's words.
Report OutsideReport(std::int32_t character, std::int64_t x, std::int64_t y, std::int32_t map, const std::string& point) {
  return {"Error: tried to move character " + std::to_string(character) + " outside the map [X" + std::to_string(x) +
              " Y" + std::to_string(y) + "](Map" + std::to_string(map) + ")",
          "Forced back into the map; this map's largest position is [" + std::to_string(kWidth - 1) + "," +
              std::to_string(kHeight - 1) + "]",
          point};
}
// A read of User DB type 0 record 5 reports the record, then the interpreter names the command.
void ExpectPastTheEndReports(std::vector<Report>& to, std::int32_t mapEvent, std::int32_t common, std::size_t line,
                             const std::string& point) {
  to.push_back({"[User DB] Error: reading type 0 data number 5, which does not exist", point, ""});
  to.push_back({"Ev" + std::to_string(mapEvent) + " Common" + std::to_string(common) + " Line" + std::to_string(line) +
                    " Tried to read a part of the DB that does not exist",
                "", ""});
}

// A case of the table: the command that moves a character, the character whose place is then
// read, the place it must have (half tiles) and whether it is reported (as given to the command).
struct PlaceCase {
  std::string name;
  EventCommand command;
  std::int32_t character;  // -1 the player
  std::int32_t x, y;       // the expected place in half tiles
  bool reported;
  std::int64_t reportedX = 0, reportedY = 0;
  std::int32_t map = 0;
};

class PlacementRun : public ::testing::Test {
 protected:
  zd_test::GameFolderCopy copy{ZD_SAMPLE_GAME_DIR, "placement_run"};
  const fs::path& game = copy.Path();

  // Map 0 (plain) with the placed event and the reading event, map 1 (looping both ways) with
  // its own placed event, and the game's common events.
  void WriteGame(const std::vector<EventCommand>& readingEvent, const std::vector<CommonEvent>& events) {
    const std::string basic = (game / "Data/BasicData/").string();
    gamedata::DatabaseContents system = gamedata::SampleSystemDatabase();
    gamedata::DatabaseTypeContents& maps = system.types[0];
    maps.records.push_back(maps.records[0]);
    maps.records.back().strings[0] = "MapData/Map001.mps";
    maps.records.back().numbers[2] = 3;  // loops horizontally and vertically
    maps.dataNames.push_back("looping");
    ASSERT_EQ(system.types.size(), static_cast<std::size_t>(kFarType));
    gamedata::DatabaseTypeContents far = gamedata::SimpleType("果て", {1000, 1001, 1002, 1003}, 1);
    far.records[0].numbers = {1 << 30, -(1 << 30), INT32_MAX, INT32_MIN};
    system.types.push_back(far);
    ASSERT_TRUE(gamedata::WriteFileBytes(basic + "SysDataBase.dat", gamedata::WriteDatabaseDat(system)));
    ASSERT_TRUE(gamedata::WriteFileBytes(basic + "SysDataBase.project", gamedata::WriteDatabaseProject(system)));
    ASSERT_TRUE(WriteBytesToFile(basic + "CommonEvent.dat", WriteCommonEventFileImage(events)));
    MapBuilder plain(kWidth, kHeight);
    plain.Event(MapBuilder::MakeEvent(kPlacedEvent, 10, 10));
    MapEvent reader = MapBuilder::MakeEvent(kReadingEvent, 15, 12);
    reader.pages[0].startType = 1;  // starts by itself
    reader.pages[0].commandList = readingEvent;
    reader.pages[0].commandList.push_back(MakeCommand(cmd::kEraseEvent, 0, {-1, 0}));
    reader.pages[0].commandList.push_back(script::End());
    reader.pages[0].commandCount = static_cast<std::int32_t>(reader.pages[0].commandList.size());
    plain.Event(reader);
    MapBuilder looping(kWidth, kHeight);
    looping.Event(MapBuilder::MakeEvent(kLoopEvent, 2, 2));
    const std::string mapFolder = (game / "Data/MapData/").string();
    ASSERT_TRUE(WriteBytesToFile(mapFolder + "Map000.mps", WriteMapFileImage(plain.map)));
    ASSERT_TRUE(WriteBytesToFile(mapFolder + "Map001.mps", WriteMapFileImage(looping.map)));
  }

  void Run() {
    const auto done = [&] { return ReadText(game / "done.txt") == "done"; };
    zd_test::RunBuiltPlayerUntil(ZD_PLAYER_PROGRAM, game, done, 180, "", "LC_ALL= LC_MESSAGES= LANG=C.UTF-8");
    ASSERT_EQ(ReadText(game / "done.txt"), "done")
        << zd_test::PlayerOutput(game) << ReadText(game / "Game_ErrorLog.txt");
  }
};

TEST_F(PlacementRun, PlacesOutsideTheMapAreClampedOrWrappedAndReportedAtTheirCommand) {
  std::vector<Report> expected;
  // The map event that starts with the map reads past the end with 121 and 250 (a map event's
  // commands run as they stand).
  std::vector<EventCommand> reading;
  for (const EventCommand& read : {Set(2000040, kPastTheEnd), script::DatabaseCell(2, 0, 5, 1, 2000041, 0, true)}) {
    const std::size_t line = ReadPastTheEnd(reading, read);
    ExpectPastTheEndReports(expected, kReadingEvent, -1, line, MapEventPoint(kReadingEvent, line));
  }

  std::vector<EventCommand> c;
  // The same reads in a common event (compiled before it runs): 121, 250 read straight into a
  // variable, into the variable another names, by the type's name, with the record number in a
  // variable, and a text field into a string variable.
  c.push_back(SetLiteral(2000030, 2000023));
  c.push_back(SetLiteral(2000031, 5));
  const std::vector<EventCommand> reads = {
      Set(2000020, kPastTheEnd),
      script::DatabaseCell(2, 0, 5, 1, 2000021, 0, true),
      MakeCommand(cmd::kDatabase, 0, {0, 5, 1, 0x1201, 2000030}, {""}),
      script::DatabaseCell(2, 0, 5, 1, 2000022, 0, true, {"主人公"}),
      script::DatabaseCell(2, 0, 2000031, 1, 2000024, 0, true),
      script::DatabaseCell(2, 0, 5, 0, 3000001, 0, true),
  };
  for (const EventCommand& read : reads) {
    const std::size_t line = ReadPastTheEnd(c, read);
    ExpectPastTheEndReports(expected, -1, 0, line, CommonPoint(line));
  }
  Line(c, "reads: \\v[40] \\v[41] \\v[20] \\v[21] \\v[22] \\v[23] \\v[24] \\s[1]");

  // Places at the ends of int32 (database cells): a transfer doubles them into half tiles past
  // int32, and they are clamped (or wrapped) and reported all the same.
  // The places: on map 0 (20 x 15 tiles, no loop), then on map 1 (the same size, looping).
  const std::vector<PlaceCase> onPlainMap = {
      {"player x -3", Transfer(-1, -3, 4, -1, false), -1, 0, 8, true, -6, 8},
      {"player y -2", Transfer(-1, 6, -2, -1, false), -1, 12, 0, true, 12, -4},
      {"player half x -1", Transfer(-1, -1, 3, -1, true), -1, 0, 3, true, -1, 3},
      {"player x 25", Transfer(-1, 25, 3, -1, false), -1, 38, 6, true, 50, 6},
      {"event x -3", Transfer(kPlacedEvent, -3, 2, -1, false), kPlacedEvent, 0, 4, true, -3, 2},
      {"event y -1", Transfer(kPlacedEvent, 4, -1, -1, false), kPlacedEvent, 8, 0, true, 4, -1},
      {"event half y -5", Transfer(kPlacedEvent, 4, -5, -1, true), kPlacedEvent, 4, 0, true, 4, -5},
      {"event x 20 y -1", Transfer(kPlacedEvent, 20, -1, -1, false), kPlacedEvent, 38, 0, true, 20, -1},
      {"player x 2^30", Transfer(-1, kFarRight, 4, -1, false), -1, 38, 8, true, 2147483648LL, 8},
      {"player x -2^30", Transfer(-1, kFarLeft, 4, -1, false), -1, 0, 8, true, -2147483648LL, 8},
      {"player INT_MAX,INT_MIN", Transfer(-1, kMost, kLeast, -1, false), -1, 38, 0, true, 4294967294LL,
       -4294967296LL},
      {"player half INT_MIN,INT_MAX", Transfer(-1, kLeast, kMost, -1, true), -1, 0, 28, true, INT32_MIN, INT32_MAX},
      {"event 2^30,INT_MIN", Transfer(kPlacedEvent, kFarRight, kLeast, -1, false), kPlacedEvent, 38, 0, true,
       1 << 30, INT32_MIN},
  };
  const std::vector<PlaceCase> onLoopingMap = {
      {"player to map 1 at -3,-2", Transfer(-1, -3, -2, 1, false), -1, 34, 26, false},
      {"loop event half x -1", Transfer(kLoopEvent, -1, 2, -1, true), kLoopEvent, 39, 2, false},
      {"loop event -21,-15", Transfer(kLoopEvent, -21, -15, -1, false), kLoopEvent, 38, 0, false},
      {"loop player half -41,-1", Transfer(-1, -41, -1, -1, true), -1, 39, 29, false},
      {"loop player x 22", Transfer(-1, 22, 3, -1, false), -1, 38, 6, true, 44, 6, 1},
      {"loop player INT_MIN,-2^30", Transfer(-1, kLeast, kFarLeft, -1, false), -1, 24, 22, false},
      {"loop player x INT_MAX", Transfer(-1, kMost, 3, -1, false), -1, 38, 6, true, 4294967294LL, 6, 1},
      {"loop event INT_MIN,-2^30", Transfer(kLoopEvent, kLeast, kFarLeft, -1, false), kLoopEvent, 24, 22, false},
  };
  std::string places;
  for (const auto* table : {&onPlainMap, &onLoopingMap}) {
    for (const PlaceCase& p : *table) {
      PressConfirm(c);
      if (p.reported) {
        expected.push_back(OutsideReport(p.character < 0 ? -2 : p.character, p.reportedX, p.reportedY, p.map,
                                         CommonPoint(c.size())));
      }
      c.push_back(p.command);
      c.push_back(script::Wait(2));
      c.push_back(Set(2000010, PlaceOf(p.character, 0)));
      c.push_back(Set(2000011, PlaceOf(p.character, 1)));
      Line(c, p.name + ": \\v[10],\\v[11]");
      places += p.name + ": " + std::to_string(p.x) + "," + std::to_string(p.y) + "\n";
    }
  }
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {3000000, 0x000, 0}, {"done"}));
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {3000000, 0x600, 0}, {"done.txt"}));
  c.push_back(SetLiteral(kStage, 1));
  c.push_back(MakeCommand(cmd::kEndGame, 0));

  CommonEvent cases = script::MakeCommonEvent(c, -1, "cases");
  cases.startByte = 0x21;  // starts by itself while kStage is 0
  cases.conditionVariable = kStage;
  // A parallel event runs after the cases' event in every frame: the player's transfer is
  // carried out after it.
  CommonEvent beside = script::MakeCommonEvent({script::Wait(1)}, -1, "beside");
  beside.startByte = 0x22;
  beside.conditionVariable = kStage;
  WriteGame(reading, {cases, beside});
  if (HasFatalFailure()) return;
  Run();
  if (HasFatalFailure()) return;

  std::string result = ReadText(game / kResultFile);
  std::erase(result, '\r');
  EXPECT_EQ(result, "reads: 100 100 100 100 100 100 100 <<ERROR>>\n" + places);
  const std::vector<Report> reports = ReportsOf(ReadText(game / "Game_ErrorLog.txt"));
  EXPECT_EQ(reports.size(), expected.size());
  for (std::size_t i = 0; i < reports.size() && i < expected.size(); ++i) EXPECT_EQ(reports[i], expected[i]) << i;
}

}  // namespace
