// The reports a game can cause, in runs of the built player under an English and a Japanese
// system: every line of the error log is a text of its own (never "<ERROR STRING>", the
// lookup's answer for a text the UI table lacks), a path under the game folder is logged
// relative to it, and a User DB read past its last record is reported with the field's default
// read as the other databases report it.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/events/CommonEvent.h"
#include "engine/event/EventCommandCodes.h"
#include "platform/process/ProcessTree.h"
#include "tests/support/BuiltPlayerRun.h"
#include "tests/support/PollUntil.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

namespace fs = std::filesystem;

using zd_test::ReadText;

constexpr std::int32_t kNumber0 = 2000000;
constexpr std::int32_t kString0 = 3000000;

std::vector<EventCommand> WriteText(const std::string& text, const std::string& file) {
  return {MakeCommand(cmd::kStringOperation, 0, {kString0, 0x000, 0}, {text}),
          MakeCommand(cmd::kStringOperation, 0, {kString0, 0x600, 0}, {file})};
}

// The lines of the error log, each without its line end (the log ends lines with CR CR LF).
std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line == text) return true;
  return false;
}

struct Language {
  const char* name;
  const char* locale;
  // Two messages as the UI language words them (first lines of their reports).
  const char* rangeWarning;
  const char* userDbPastEnd;
};

// Whether every player this process started has ended (each one that has is reaped). A player
// started again by the one a test started becomes this process's child once that one has
// ended: the suite takes the orphans of its players.
bool PlayersEnded() {
  for (;;) {
    const pid_t ended = waitpid(-1, nullptr, WNOHANG);
    if (ended > 0) continue;
    return ended == -1 && errno == ECHILD;
  }
}

// Ends the players still running (a fault: a run that never ends) and takes them all.
void EndPlayers() {
  for (const pid_t pid : ZdDescendantProcesses()) kill(pid, SIGKILL);
  while (waitpid(-1, nullptr, 0) > 0) {
  }
}

class ReportTextsRun : public ::testing::TestWithParam<Language> {
 protected:
  fs::path game;

  // The system command's restart starts the new player from the old one, which then ends: the
  // new one would run on without a parent the suite could wait for, and write into the game
  // folder while the next step reads or removes it.
  static void SetUpTestSuite() { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  static void TearDownTestSuite() { prctl(PR_SET_CHILD_SUBREAPER, 0); }

  void SetUp() override {
    game = fs::temp_directory_path() / ("report_texts_" + std::string(GetParam().name) + "_" +
                                        std::to_string(::getpid()));
    fs::remove_all(game);
    fs::copy(ZD_SAMPLE_GAME_DIR, game, fs::copy_options::recursive);
    game = fs::canonical(game);
    fs::remove_all(game / "Save");
    std::ofstream(game / "payload.txt", std::ios::binary) << "payload";
  }
  void TearDown() override {
    // A run that failed may have left its player: nothing may write in the folder any more.
    if (!PlayersEnded()) EndPlayers();
    fs::remove_all(game);
    fs::remove(zd_test::PlayerOutputPath(game));
  }

  // Runs the commands as the game's one auto-start common event, then writes done.txt and
  // ends the game. The player is started on the folder's full path, or with `fromParent` from
  // the folder above it on the folder's bare name, as a user starts it from a shell; `through`
  // names the folder another way (a link to it) to start the player on instead.
  void Run(std::vector<EventCommand> commands, bool fromParent = false, const fs::path& through = {}) {
    for (const EventCommand& c : WriteText("done", "done.txt")) commands.push_back(c);
    commands.push_back(MakeCommand(cmd::kEndGame, 0));
    commands.push_back(MakeCommand(cmd::kEmptyLine));
    CommonEvent event;
    event.name = "reports";
    event.startByte = 0x21;  // auto start while variable 2000001 is 0
    event.conditionVariable = 2000001;
    event.commands = std::move(commands);
    const std::vector<std::uint8_t> image = WriteCommonEventFileImage({event});
    std::ofstream(game / "Data" / "BasicData" / "CommonEvent.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const std::string environment = std::string("LC_ALL= LC_MESSAGES= LANG=") + GetParam().locale;
    const fs::path started = fs::current_path();
    const fs::path folder = through.empty() ? game : through;
    if (fromParent) fs::current_path(folder.parent_path());
    const auto done = [&] { return ReadText(game / "done.txt") == "done"; };
    zd_test::RunBuiltPlayerUntil(ZD_PLAYER_PROGRAM, fromParent ? folder.filename() : folder, done, 180, "",
                                 environment + (fromParent ? " PWD='" + folder.parent_path().string() + "'" : ""));
    fs::current_path(started);
    // A player that started itself again has left the one this run waited for.
    zd_test::PollUntil(done, std::chrono::seconds(180), std::chrono::milliseconds(50));
    // The game ends itself after done.txt: every player it started has ended before the
    // folder is read (and later removed), or the run failed.
    const bool ended = zd_test::PollUntil(PlayersEnded, std::chrono::seconds(180), std::chrono::milliseconds(20));
    if (!ended) EndPlayers();
    EXPECT_TRUE(ended) << "a player went on after its game ended";
    ASSERT_EQ(ReadText(game / "done.txt"), "done")
        << zd_test::PlayerOutput(game) << ReadText(game / "Game_ErrorLog.txt");
  }
  std::size_t Separators() const {
    std::size_t count = 0;
    for (const std::string& line : LogLines(ReadText(game / "Game_ErrorLog.txt")))
      count += line == "--------------------" ? 1 : 0;
    return count;
  }
};

TEST_P(ReportTextsRun, EveryReportOfTheGameIsReadable) {
  const std::string folder = game.string() + "/";
  script::PictureOperands range;
  range.flags = 0x1000000;  // a range of IDs: 1 to 10001, one more than the warning allows
  range.id = 1;
  range.lastId = 10001;
  script::PictureOperands missing;
  missing.id = 1;
  missing.name = "Picture/none.png";
  std::vector<EventCommand> commands;
  for (const EventCommand& reporting : {
           script::SystemCommand(17, "nofolder/shot.jpg"),          // a screenshot that can't be written
           script::SystemCommand(18, "missing.txt>>copy.txt"),      // a copy of a missing file
           script::SystemCommand(18, folder + "absent.txt>>x.txt"),  // a path in the folder, in full
           script::SystemCommand(18, "from.txt"),                   // a copy text without ">>"
           script::SystemCommand(20, "reset"),                      // a tile-image text without "=>"
           script::SystemCommand(20, "a.png=>10001,0,0"),           // a tile slot too large
           script::SystemCommand(16, "payload.txt/sub"),            // a folder that can't be made
           script::PictureCommand(range),
           script::PictureCommand(missing),
           // User DB type 0 has two records; field 1 (HP) defaults to 100.
           script::DatabaseCell(2, 0, 5, 1, kNumber0, 0, true),
       }) {
    // The confirm key, pressed for the next input poll, ends the report's wait.
    commands.push_back(script::Wait(2));
    commands.push_back(MakeCommand(cmd::kInputSimulation, 0, {0x01}));
    commands.push_back(reporting);
  }
  // The read's second report, the interpreter's, comes with the next command that makes the
  // event wait, in the same frame: a click ends its wait (the confirm key pressed again before
  // another poll would count as held).
  commands.push_back(MakeCommand(cmd::kInputSimulation, 0, {0x20000001}));
  for (const EventCommand& c : WriteText("\\v[0]", "hp.txt")) commands.push_back(c);
  Run(commands);
  // The read past the end gives the field's default.
  EXPECT_EQ(ReadText(game / "hp.txt"), "100");
  const std::string log = ReadText(game / "Game_ErrorLog.txt");
  const std::vector<std::string> lines = LogLines(log);
  EXPECT_EQ(log.find("<ERROR STRING>"), std::string::npos) << log;
  EXPECT_EQ(log.find(game.string()), std::string::npos) << "the game folder in full:\n" << log;
  // The command's own texts, as written in every language.
  for (const char* text : {"[Copy Error] Not found \">>\"", "[MapSetting Error] Not found \"=>\""}) {
    EXPECT_TRUE(HasLine(lines, text)) << text << "\n" << log;
  }
  // Paths under the game folder, relative to it.
  EXPECT_TRUE(HasLine(lines, "absent.txt")) << log;
  EXPECT_NE(log.find("Data/Picture/none.png"), std::string::npos) << log;
  EXPECT_TRUE(HasLine(lines, GetParam().rangeWarning)) << log;
  EXPECT_TRUE(HasLine(lines, "1 - 10001")) << log;
  EXPECT_TRUE(HasLine(lines, GetParam().userDbPastEnd)) << log;
  // One report per command, each of four lines, the last the separator; the read past the end
  // also has the interpreter's report that names its command.
  EXPECT_EQ(Separators(), 11u) << log;
  EXPECT_EQ(lines.size(), 4 * Separators()) << log;
}

// The system command's restart starts a new player on the same game. Started from the folder
// above the game on the game's bare name, the new player (which begins in the game folder)
// still finds its game, and its reports still name paths relative to it.
TEST_P(ReportTextsRun, AGameStartedAgainKeepsItsFolder) {
  const std::string folder = game.string() + "/";
  std::vector<EventCommand> commands = {
      MakeCommand(cmd::kStringOperation, 0, {kString0, 0x500, 0}, {"<<GET_FILE_EXIST>>again.txt"}),
      script::StringBranch({{kString0, 0, "1"}}),
      script::Case(1),
  };
  commands.push_back(script::Wait(2, 1));
  commands.push_back(MakeCommand(cmd::kInputSimulation, 1, {0x01}));
  commands.push_back(script::SystemCommand(18, folder + "absent.txt>>x.txt", 1));
  commands.push_back(script::OtherCase(0));
  for (EventCommand c : WriteText("again", "again.txt")) {
    c.indent = 1;
    commands.push_back(c);
  }
  commands.push_back(script::SystemCommand(14, "", 1));
  commands.push_back(script::BranchEnd());
  Run(commands, true);
  const std::string log = ReadText(game / "Game_ErrorLog.txt");
  EXPECT_EQ(log.find(game.string()), std::string::npos) << "the game folder in full:\n" << log;
  EXPECT_TRUE(HasLine(LogLines(log), "absent.txt")) << log;
  EXPECT_EQ(Separators(), 1u) << log;
}

// Started through a link to the game folder, on the link's full path or from the folder above
// it on the link's bare name, the game names its files by the link or by the folder the link
// leads to: every report names them relative to the game folder.
TEST_P(ReportTextsRun, AGameStartedThroughALinkToItsFolderLogsRelativeNames) {
  const fs::path link = game.string() + "_link";
  fs::remove(link);
  fs::create_directory_symlink(game, link);
  for (const bool fromParent : {false, true}) {
    SCOPED_TRACE(fromParent ? "from the folder above the link" : "on the link's full path");
    fs::remove(game / "done.txt");
    fs::remove(game / "Game_ErrorLog.txt");
    std::vector<EventCommand> commands;
    for (const std::string& copied :
         {link.string() + "/absent.txt", game.string() + "/Absent2.txt", link.string() + "/Sub/absent3.txt"}) {
      commands.push_back(script::Wait(2));
      commands.push_back(MakeCommand(cmd::kInputSimulation, 0, {0x01}));
      commands.push_back(script::SystemCommand(18, copied + ">>x.txt"));
    }
    Run(commands, fromParent, link);
    const std::string log = ReadText(game / "Game_ErrorLog.txt");
    const std::vector<std::string> lines = LogLines(log);
    EXPECT_EQ(log.find(link.string()), std::string::npos) << "the link in full:\n" << log;
    EXPECT_EQ(log.find(game.string()), std::string::npos) << "the game folder in full:\n" << log;
    for (const char* name : {"absent.txt", "Absent2.txt", "Sub/absent3.txt"}) EXPECT_TRUE(HasLine(lines, name)) << log;
    EXPECT_EQ(Separators(), 3u) << log;
  }
  fs::remove(link);
}

// The Japanese texts are the keys of the UI text table; the English range warning is the
// system's own wording of it.
INSTANTIATE_TEST_SUITE_P(
    Languages, ReportTextsRun,
    ::testing::Values(
        Language{"English", "C.UTF-8", "PictureControl error: Picture range is exceeded 10,000.",
                 "[User DB] Error: reading type 0 data number 5, which does not exist"},
        Language{"Japanese", "ja_JP.UTF-8",
                 "[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！",
                 "【ユーザDB】エラー：タイプ 0 に存在しないデータ番号 5 を読みに行っています"}),
    [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

}  // namespace
