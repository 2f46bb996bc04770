// The built player on game folders made to misbehave: links planted among the staged
// downloads, an archive beside the game folder, and a game whose text writes aim at the
// player's own files. The game stays inside its folder and the player keeps its files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/events/CommonEvent.h"
#include "engine/event/EventCommandCodes.h"
#include "tests/engine/core/download/StagedLinkCases.h"
#include "tests/support/BuiltPlayerRun.h"
#include "testkit/LoopbackServer.h"
#include "tools/archive/ArchivePacker.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

namespace fs = std::filesystem;

using zd_test::ReadText;

constexpr std::int32_t kString0 = 3000000;

// A common event that starts at once, runs the commands and ends the game.
CommonEvent QuickEvent(std::vector<EventCommand> commands) {
  CommonEvent event;
  event.name = "quick";
  event.startByte = 0x21;  // auto start while variable 2000001 is 0
  event.conditionVariable = 2000001;
  event.commands = std::move(commands);
  event.commands.push_back(MakeCommand(cmd::kEndGame, 0));
  event.commands.push_back(MakeCommand(cmd::kEmptyLine));
  return event;
}

// Sets string variable `variable` to the text, then writes it into the file (0x600).
std::vector<EventCommand> WriteText(std::int32_t variable, const std::string& text,
                                    const std::string& file) {
  return {MakeCommand(cmd::kStringOperation, 0, {variable, 0x000, 0}, {text}),
          MakeCommand(cmd::kStringOperation, 0, {variable, 0x600, 0}, {file})};
}

std::vector<std::uint8_t> CommonEventFile(std::vector<EventCommand> commands) {
  return WriteCommonEventFileImage({QuickEvent(std::move(commands))});
}

class GameFolderBoundsRunTest : public ::testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    root = fs::temp_directory_path() / ("bounds_player_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    root = fs::canonical(root);
  }
  void TearDown() override { fs::remove_all(root); }
  // The sample game whose common events are just the one quick event.
  fs::path QuickGame(const fs::path& folder, std::vector<EventCommand> commands) {
    fs::create_directories(folder.parent_path());
    fs::copy(ZD_SAMPLE_GAME_DIR, folder, fs::copy_options::recursive);
    fs::remove_all(folder / "Save");
    const std::vector<std::uint8_t> image = CommonEventFile(std::move(commands));
    std::ofstream(folder / "Data" / "BasicData" / "CommonEvent.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    return folder;
  }
  static int RunPlayer(const fs::path& folder, const std::string& options = "") {
    return zd_test::RunBuiltPlayer(ZD_PLAYER_PROGRAM, folder, 60, options);
  }
};

// In test play (so the log exists): the start-up move of staged downloads follows no link,
// nothing outside the game changes, each link left behind is named in Log.txt, and the plain
// staged files beside the links still arrive.
TEST_F(GameFolderBoundsRunTest, StagedDownloadsNeverFollowALink) {
  int n = 0;
  for (const zd_test::StagedLinkCase& c : zd_test::StagedLinkCases()) {
    SCOPED_TRACE(c.name);
    const fs::path place = root / ("staged" + std::to_string(n++));
    const fs::path game = QuickGame(place / "game", WriteText(kString0, "ran", "ran.txt"));
    const fs::path outside = place / "outside";
    zd_test::FillOutsideFolder(outside);
    c.plant(game, outside);
    const auto outsideBefore = zd_test::FilesBelow(outside);
    ASSERT_EQ(RunPlayer(game, "Test_Of_Main"), 0) << zd_test::PlayerOutput(game);
    EXPECT_EQ(ReadText(game / "ran.txt"), "ran");
    EXPECT_EQ(zd_test::FilesBelow(outside), outsideBefore);
    const std::string log = ReadText(game / "Log.txt");
    for (const std::string& link : c.named) {
      EXPECT_TRUE(fs::is_symlink(game / link)) << link;
      EXPECT_NE(log.find((game / link).string()), std::string::npos) << link << "\n" << log;
    }
    for (const std::string& file : c.arrived) {
      EXPECT_EQ(ReadText(game / "Data" / file), "staged ok") << file;
    }
  }
}

// An archive beside the game folder, named for it in either letter case, does not stand in for
// the game's loose data: the loose CommonEvent.dat runs, not the archived one.
TEST_F(GameFolderBoundsRunTest, AnArchiveBesideTheGameFolderIsNotUsed) {
  int n = 0;
  for (const char* archive : {"game.moss", "GAME.moss"}) {
    SCOPED_TRACE(archive);
    const fs::path place = root / ("beside" + std::to_string(n++));
    const fs::path game = QuickGame(place / "game", WriteText(kString0, "loose", "which.txt"));
    // Packed with the archive layer's own default key, the one in use when the player first
    // looks for its data: only where the archive lies keeps it out.
    ZeDod::ArchivePacker::PackOptions options;
    std::vector<ZeDod::ArchivePacker::PackEntry> entries(3);
    entries[0].path = "Data";
    entries[0].folder = true;
    entries[1].path = "Data/BasicData";
    entries[1].folder = true;
    entries[2].path = "Data/BasicData/CommonEvent.dat";
    entries[2].data = CommonEventFile(WriteText(kString0, "archived", "which.txt"));
    const std::vector<std::uint8_t> image = ZeDod::ArchivePacker::PackArchive(entries, options);
    std::ofstream(place / archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    ASSERT_EQ(RunPlayer(game), 0) << zd_test::PlayerOutput(game);
    EXPECT_EQ(ReadText(game / "which.txt"), "loose");
  }
}

// The three commands that write a file a game names: the screen as a JPEG (system command 17),
// a copy (system command 18) and a download (waited for, so the event goes on only once it
// has ended). Each comes a frame after a confirm key, which closes the refusal's report.
std::vector<EventCommand> Screenshot(const std::string& target) { return {script::SystemCommand(17, target)}; }
std::vector<EventCommand> Copy(const std::string& source, const std::string& target) {
  return {script::SystemCommand(18, source + ">>" + target)};
}
std::vector<EventCommand> Download(const std::string& url, const std::string& target) {
  return {script::Download(url, target, 2, 0)};
}
void AddConfirmed(std::vector<EventCommand>& commands, const std::vector<EventCommand>& step) {
  commands.push_back(script::Wait(2));
  commands.push_back(MakeCommand(cmd::kInputSimulation, 0, {0x01}));
  commands.insert(commands.end(), step.begin(), step.end());
}

// Settings the player reads at its start: no proxy between it and the loopback server.
void PutSettingsWithoutProxy(const fs::path& game) {
  std::ofstream(game / "Game.ini", std::ios::binary) << "[DEFAULT]\r\nStart=0\nProxy=NO\nProxyPort=\n";
}

// A name whose bytes hold no "." but whose overlong two-byte forms spell ".." twice: a file two
// folders above the game folder once it is decoded loosely. Every write command refuses it, and
// the file there keeps its bytes.
TEST_F(GameFolderBoundsRunTest, OverlongNamesReachNothingOutside) {
  zd_test::LoopbackServer server{{"http"}};
  ASSERT_GT(server.Port(), 0);
  const std::string url = "http://localhost:" + std::to_string(server.Port()) + "/file/payload";
  const std::string overlong = "\xC0\xAE\xC0\xAE/\xC0\xAE\xC0\xAE/victim.txt";
  std::vector<EventCommand> commands;
  AddConfirmed(commands, Screenshot(overlong));
  AddConfirmed(commands, Copy("payload.txt", overlong));
  AddConfirmed(commands, Download(url, overlong));
  const std::vector<EventCommand> done = WriteText(kString0, "done", "done.txt");
  commands.insert(commands.end(), done.begin(), done.end());
  const fs::path game = QuickGame(root / "up1" / "up2" / "game", commands);
  PutSettingsWithoutProxy(game);
  std::ofstream(game / "payload.txt", std::ios::binary) << "copied payload";
  const fs::path victim = root / "up1" / "victim.txt";
  std::ofstream(victim, std::ios::binary) << "the victim's own bytes";
  ASSERT_EQ(RunPlayer(game), 0) << zd_test::PlayerOutput(game);
  EXPECT_EQ(ReadText(game / "done.txt"), "done");
  EXPECT_EQ(ReadText(victim), "the victim's own bytes");
  // Nothing of the name was made anywhere, and no payload landed anywhere.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / "up1")) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find("\xEF\xBF\xBD"), std::string::npos) << entry.path();
    EXPECT_EQ(name.find("\xC0"), std::string::npos) << entry.path();
    if (entry.is_regular_file()) {
      EXPECT_EQ(ReadText(entry.path()).find("body of payload"), std::string::npos) << entry.path();
    }
  }
}

// Every write command aimed at the player's own files (its settings, its error log, its log)
// or at the game's BasicData is refused with the text write's refusal, and the file keeps its
// bytes: the settings and the common events as the game copied them before and after the
// attempts, the log as the test wrote it (no log is written outside test play), the error log
// holding only the player's reports.
TEST_F(GameFolderBoundsRunTest, WriteCommandsNeverReplaceThePlayersFiles) {
  zd_test::LoopbackServer server{{"http"}};
  ASSERT_GT(server.Port(), 0);
  const std::string base = "http://localhost:" + std::to_string(server.Port()) + "/file/";
  struct Target {
    const char* path;
    const char* folder;  // the same file as a folder target and a URL's name
  };
  const Target targets[] = {
      {"Game.ini", nullptr},
      {"Game_ErrorLog.txt", nullptr},
      {"Log.txt", nullptr},
      {"Data/BasicData/CommonEvent.dat", "Data/BasicData/"},
      {"data\\basicdata\\COMMONEVENT.DAT", nullptr},
  };
  std::vector<EventCommand> commands = {script::SystemCommand(16, "seen")};
  const auto snapshot = [&](const char* when) {
    const std::vector<EventCommand> copies[] = {
        Copy("Game.ini", std::string("seen/Game.ini.") + when),
        Copy("Data/BasicData/CommonEvent.dat", std::string("seen/CommonEvent.dat.") + when)};
    for (const auto& copy : copies) commands.insert(commands.end(), copy.begin(), copy.end());
  };
  snapshot("before");
  for (const Target& t : targets) {
    AddConfirmed(commands, Screenshot(t.path));
    AddConfirmed(commands, Copy("payload.txt", t.path));
    AddConfirmed(commands, Download(base + "payload", t.path));
    if (t.folder != nullptr) {
      const std::string path = t.path;
      AddConfirmed(commands, Download(base + path.substr(path.find_last_of('/') + 1), t.folder));
    }
  }
  snapshot("after");
  const std::vector<EventCommand> done = WriteText(kString0, "done", "done.txt");
  commands.insert(commands.end(), done.begin(), done.end());
  const fs::path game = QuickGame(root / "game", commands);
  PutSettingsWithoutProxy(game);
  std::ofstream(game / "payload.txt", std::ios::binary) << "copied payload";
  std::ofstream(game / "Log.txt", std::ios::binary) << "the player's log\r\n";
  const std::string commonEvents = ReadText(game / "Data/BasicData/CommonEvent.dat");
  ASSERT_EQ(RunPlayer(game), 0) << zd_test::PlayerOutput(game);
  ASSERT_EQ(ReadText(game / "done.txt"), "done");

  EXPECT_EQ(ReadText(game / "Log.txt"), "the player's log\r\n");
  EXPECT_TRUE(ReadText(game / "Data/BasicData/CommonEvent.dat") == commonEvents);
  for (const char* file : {"Game.ini", "CommonEvent.dat"}) {
    const std::string before = ReadText(game / "seen" / (std::string(file) + ".before"));
    EXPECT_FALSE(before.empty()) << file;
    EXPECT_TRUE(ReadText(game / "seen" / (std::string(file) + ".after")) == before) << file;
  }
  EXPECT_NE(ReadText(game / "seen/Game.ini.after").find("Proxy=NO"), std::string::npos);
  const std::string errorLog = ReadText(game / "Game_ErrorLog.txt");
  for (const std::string& text : {ReadText(game / "Game.ini"), errorLog, ReadText(game / "Log.txt")}) {
    EXPECT_EQ(text.find("copied payload"), std::string::npos) << text;
    EXPECT_EQ(text.find("body of"), std::string::npos) << text;
    EXPECT_NE(text.rfind("\xFF\xD8", 0), 0u) << "a JPEG";
  }
  // Every attempt was reported with the name on a line of its own: three for each target, one
  // more for a folder target.
  for (const Target& t : targets) {
    std::size_t count = 0;
    std::istringstream lines(errorLog);
    for (std::string line; std::getline(lines, line);) {
      while (!line.empty() && line.back() == '\r') line.pop_back();
      count += line == t.path ? 1 : 0;
    }
    EXPECT_EQ(count, t.folder != nullptr ? 4u : 3u) << t.path << "\n" << errorLog;
  }
  // No temporary file of a download was left behind.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(game)) {
    EXPECT_EQ(entry.path().filename().string().find("_tmp"), std::string::npos) << entry.path();
  }
}

// A game's text writes aimed at the player's settings and error log are refused (each refusal
// confirmed as a player would): what the game reads back right after is the player's own
// content. A refused path gets no folder.
TEST_F(GameFolderBoundsRunTest, TextWritesLeaveThePlayersOwnFiles) {
  std::vector<EventCommand> commands;
  for (const char* target : {"Game.ini", "Game_ErrorLog.txt", "Made/BasicData/x.dat"}) {
    // A frame without the key, then the key that confirms the report.
    commands.push_back(script::Wait(1));
    commands.push_back(MakeCommand(cmd::kInputSimulation, 0, {0x01}));
    const std::vector<EventCommand> write = WriteText(kString0, "game text", target);
    commands.insert(commands.end(), write.begin(), write.end());
  }
  const std::int32_t ini = kString0 + 1, errorLog = kString0 + 2;
  commands.push_back(MakeCommand(cmd::kStringOperation, 0, {ini, 0x500, 0}, {"Game.ini"}));
  commands.push_back(MakeCommand(cmd::kStringOperation, 0, {ini, 0x600, 0}, {"ini_seen.txt"}));
  commands.push_back(
      MakeCommand(cmd::kStringOperation, 0, {errorLog, 0x500, 0}, {"Game_ErrorLog.txt"}));
  commands.push_back(MakeCommand(cmd::kStringOperation, 0, {errorLog, 0x600, 0}, {"log_seen.txt"}));
  const fs::path game = QuickGame(root / "game", commands);
  ASSERT_EQ(RunPlayer(game), 0) << zd_test::PlayerOutput(game);
  const std::string iniSeen = ReadText(game / "ini_seen.txt");
  const std::string logSeen = ReadText(game / "log_seen.txt");
  // The player's settings (its own keys) and its error log (the refusals it reported).
  EXPECT_NE(iniSeen.find("[DEFAULT]"), std::string::npos) << iniSeen;
  for (const char* refused : {"Game.ini", "Game_ErrorLog.txt", "Made/BasicData/x.dat"}) {
    EXPECT_NE(logSeen.find(refused), std::string::npos) << refused << "\n" << logSeen;
  }
  for (const std::string& text :
       {iniSeen, logSeen, ReadText(game / "Game.ini"), ReadText(game / "Game_ErrorLog.txt")}) {
    EXPECT_EQ(text.find("game text"), std::string::npos) << text;
  }
  EXPECT_FALSE(fs::exists(game / "Made"));
}

}  // namespace
