// The built player on games whose writes aim at the player's own files by other spellings (a
// separator at the end, a link inside the game folder to its BasicData), make a folder where
// the error log goes, or aim at the archives the game was packed into. Every such write is
// refused with the text write's report and the file keeps its bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "engine/archive/ArchiveKeys.h"
#include "testkit/LoopbackServer.h"
#include "tests/engine/core/player/ProbeGame.h"
#include "tests/support/BuiltPlayerRun.h"
#include "tools/archive/ArchivePacker.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

const std::vector<std::string> kHeadlessRun = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                               "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null"};
constexpr int kRunCapSeconds = 240;

fs::path ScratchGame(const std::string& name) {
  const fs::path folder =
      fs::temp_directory_path() / ("hostile_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

void PutText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Settings the player reads at its start: no proxy between it and the loopback server.
void PutSettingsWithoutProxy(const fs::path& game) {
  PutText(game / "Game.ini", "[DEFAULT]\r\nStart=0\nProxy=NO\nProxyPort=\n");
}

// Every command that writes a file a game names, each a frame after a confirm key (which
// closes the refusal's report of the step before): the text write, the screen as a JPEG
// (system command 17), a copy (18) and a download waited for.
void AddEveryWrite(std::vector<EventCommand>& commands, const std::string& target,
                   const std::string& url) {
  const std::vector<std::vector<EventCommand>> steps = {
      {SetText(kScratchText, "game text"), WriteVariable(kScratchText, target)},
      {script::SystemCommand(17, target)},
      {script::SystemCommand(18, "payload.txt>>" + target)},
      {script::Download(url, target, 2, 0)},
  };
  for (const std::vector<EventCommand>& step : steps) {
    Append(commands, Wait(2));
    Append(commands, Press(0x01));
    Append(commands, step);
  }
}

// The reports of the error log that name the target on a line of their own. A download to a
// name that ends in a separator takes it for a folder and names the file it would write there
// (the URL's last name).
std::size_t ReportsNaming(const std::string& log, const std::string& target) {
  const bool folder = !target.empty() && (target.back() == '/' || target.back() == '\\');
  std::size_t count = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    count += line == target || (folder && line == target + "payload") ? 1 : 0;
  }
  return count;
}

// Runs the game to its end; the quick event ends it once the last command has run.
void RunToEnd(const fs::path& game, const std::vector<EventCommand>& commands) {
  std::vector<EventCommand> all = commands;
  Append(all, Line("done", "done.txt"));
  Append(all, Cmd(cmd::kEndGame));
  ASSERT_TRUE(WriteProbeGame(game, {Event("hostile", 0x21, 2000099, 0, all)}));
}

void ExpectNoPayload(const std::string& bytes, const std::string& what) {
  EXPECT_EQ(bytes.find("game text"), std::string::npos) << what;
  EXPECT_EQ(bytes.find("copied payload"), std::string::npos) << what;
  EXPECT_EQ(bytes.find("body of"), std::string::npos) << what;
  EXPECT_NE(bytes.rfind("\xFF\xD8", 0), 0u) << what << " is a JPEG";
}

// A separator at the end of the player's own files, and a link inside the game folder to its
// BasicData: each of the four write commands is refused for each, reported with the name on
// a line of its own, and every file keeps its bytes (Game.ini as the game copied it before
// and after the attempts: the player writes its own at the end).
TEST(ProtectedFilesRun, OtherSpellingsOfProtectedFilesAreRefused) {
  zd_test::LoopbackServer server{{"http"}};
  ASSERT_GT(server.Port(), 0);
  const std::string url = "http://localhost:" + std::to_string(server.Port()) + "/file/payload";
  const std::vector<std::string> targets = {
      "Game.ini/",
      "Log.txt/",
      "DebugLog.txt/",
      "Game.ini\\",
      "lnk/DataBase.project",
      "lnk/CDataBase.project",
      "lnk/SysDataBase.project",
      "lnk/TileSetData.dat",
  };
  std::vector<EventCommand> commands = {
      script::SystemCommand(16, "seen"),
      script::SystemCommand(18, "Game.ini>>seen/Game.ini.before")};
  for (const std::string& target : targets) AddEveryWrite(commands, target, url);
  Append(commands, script::SystemCommand(18, "Game.ini>>seen/Game.ini.after"));
  const fs::path game = ScratchGame("spellings");
  RunToEnd(game, commands);
  PutSettingsWithoutProxy(game);
  PutText(game / "payload.txt", "copied payload");
  PutText(game / "Log.txt", "the player's log\r\n");
  PutText(game / "DebugLog.txt", "the debug window's text\r\n");
  fs::create_directory_symlink("Data/BasicData", game / "lnk");
  const std::vector<std::string> kept = {"Log.txt",
                                         "DebugLog.txt",
                                         "Data/BasicData/DataBase.project",
                                         "Data/BasicData/CDataBase.project",
                                         "Data/BasicData/SysDataBase.project",
                                         "Data/BasicData/TileSetData.dat"};
  std::vector<std::string> before;
  for (const std::string& file : kept) before.push_back(ReadFileText(game / file));
  {
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kHeadlessRun);
    ASSERT_EQ(player.Wait(kRunCapSeconds), 0) << ReadFileText(game / "player_stderr.txt");
  }
  ASSERT_EQ(ReadFileText(game / "done.txt"), "done\r\n");
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_FALSE(before[i].empty()) << kept[i];
    EXPECT_TRUE(ReadFileText(game / kept[i]) == before[i]) << kept[i];
  }
  const std::string iniBefore = ReadFileText(game / "seen/Game.ini.before");
  EXPECT_NE(iniBefore.find("Proxy=NO"), std::string::npos) << iniBefore;
  EXPECT_TRUE(ReadFileText(game / "seen/Game.ini.after") == iniBefore);
  ExpectNoPayload(ReadFileText(game / "Game.ini"), "Game.ini");
  const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
  for (const std::string& target : targets)
    EXPECT_EQ(ReportsNaming(log, target), 4u) << target << "\n" << log;
  fs::remove_all(game);
}

// The create-folder command aimed at the player's own files, before any of them exists: no
// folder is made there, and the error log - a file - holds each refusal.
TEST(ProtectedFilesRun, NoFolderIsMadeWhereThePlayersFilesGo) {
  const std::vector<std::string> targets = {"Game_ErrorLog.txt", "Log.txt", "DebugLog.txt",
                                            "game_errorlog.TXT/sub"};
  std::vector<EventCommand> commands;
  for (const std::string& target : targets) {
    Append(commands, Wait(2));
    Append(commands, Press(0x01));
    Append(commands, script::SystemCommand(16, target));
  }
  const fs::path game = ScratchGame("folders");
  RunToEnd(game, commands);
  {
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kHeadlessRun);
    ASSERT_EQ(player.Wait(kRunCapSeconds), 0) << ReadFileText(game / "player_stderr.txt");
  }
  ASSERT_EQ(ReadFileText(game / "done.txt"), "done\r\n");
  for (const char* file : {"Game_ErrorLog.txt", "Log.txt", "DebugLog.txt"}) {
    EXPECT_FALSE(fs::is_directory(game / file)) << file;
  }
  EXPECT_TRUE(fs::is_regular_file(game / "Game_ErrorLog.txt"));
  const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
  for (const std::string& target : targets)
    EXPECT_EQ(ReportsNaming(log, target), 1u) << target << "\n" << log;
  fs::remove_all(game);
}

// Packs the folder below Data into Data/NAME.moss with the game folder's own key and removes
// the folder: the archive is then where the player reads that folder's files from.
void PackDataFolder(const fs::path& game, const std::string& name) {
  engine::ArchiveKeyBlock block;
  ZeDod::ArchivePacker::PackOptions options;
  options.keyString = engine::BuildArchiveKeyString(10, game.string() + "/", block);
  ASSERT_TRUE(ZeDod::ArchivePacker::PackFolder(
      (game / "Data" / name).string(), (game / "Data" / (name + ".moss")).string(), options));
  fs::remove_all(game / "Data" / name);
}

// The size, and a 64-bit FNV-1a digest of the bytes, of a file read a block at a time: an
// archive of more than 128 MiB is compared without holding it twice.
std::pair<std::uintmax_t, std::uint64_t> SizeAndDigest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::uint64_t digest = 14695981039346656037ull;
  std::uintmax_t size = 0;
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize got = in.gcount();
    for (std::streamsize i = 0; i < got; ++i) {
      digest = (digest ^ static_cast<unsigned char>(block[static_cast<std::size_t>(i)])) * 1099511628211ull;
    }
    size += static_cast<std::uintmax_t>(got);
  }
  return {size, digest};
}

// A packed game - one archive for the whole data folder, or one per folder of it, among them
// one too large to be held in memory at the start (opened only at the first read of its
// folder) - keeps its archives whatever a write names them by: each write is refused and
// reported, and every archive keeps its bytes.
TEST(ProtectedFilesRun, TheGamesArchivesAreNeverReplaced) {
  zd_test::LoopbackServer server{{"http"}};
  ASSERT_GT(server.Port(), 0);
  const std::string url = "http://localhost:" + std::to_string(server.Port()) + "/file/payload";
  // Past the size up to which the start reads an archive whole into memory (128 MiB).
  constexpr std::uintmax_t kPastWholeReadSize = (std::uintmax_t{128} << 20) + 4096;
  struct Layout {
    const char* name;
    std::vector<std::string> archives;  // as they lie in the game folder
    std::vector<std::string> targets;   // as the game names them
    std::string large;                  // the archive grown past the whole-read size
    std::vector<std::string> absent;    // archive names that must stay free
  };
  const Layout layouts[] = {
      {"whole", {"Data.moss"}, {"Data.moss", "DATA.MOSS", "Data.moss/"}, "", {}},
      {"per folder",
       {"Data/BasicData.moss", "Data/Picture.moss"},
       {"Data/BasicData.moss", "data\\picture.MOSS", "Data/Picture.moss/"},
       "",
       {}},
      {"per folder, one opened at its first read",
       {"Data/BasicData.moss", "Data/Picture.moss"},
       {"Data/Picture.moss", "data\\PICTURE.moss", "Data/Picture.moss/"},
       "Data/Picture.moss",
       {}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    // The picture first: the archive of its folder is read before the writes.
    std::vector<EventCommand> commands = {ShowPicture(1, kPictureFile, false, 0, 0)};
    for (const std::string& target : layout.targets) AddEveryWrite(commands, target, url);
    const fs::path game = ScratchGame("archives");
    RunToEnd(game, commands);
    if (layout.archives.size() == 1) {
      zd_test::PackGameData(game);
    } else {
      PackDataFolder(game, "BasicData");
      PackDataFolder(game, "Picture");
    }
    if (!layout.large.empty()) {
      // The bytes past the packed ones are never read (a hole in the file: no disk taken).
      fs::resize_file(game / layout.large, kPastWholeReadSize);
    }
    PutSettingsWithoutProxy(game);
    PutText(game / "payload.txt", "copied payload");
    std::vector<std::pair<std::uintmax_t, std::uint64_t>> before;
    for (const std::string& archive : layout.archives) before.push_back(SizeAndDigest(game / archive));
    {
      RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kHeadlessRun);
      ASSERT_EQ(player.Wait(kRunCapSeconds), 0) << ReadFileText(game / "player_stderr.txt");
    }
    ASSERT_EQ(ReadFileText(game / "done.txt"), "done\r\n");
    for (std::size_t i = 0; i < layout.archives.size(); ++i) {
      EXPECT_GT(before[i].first, 0u) << layout.archives[i];
      EXPECT_TRUE(SizeAndDigest(game / layout.archives[i]) == before[i]) << layout.archives[i];
      if (layout.archives[i] != layout.large) {
        ExpectNoPayload(ReadFileText(game / layout.archives[i]), layout.archives[i]);
      }
    }
    for (const std::string& name : layout.absent) EXPECT_FALSE(fs::exists(game / name)) << name;
    const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
    for (const std::string& target : layout.targets) {
      EXPECT_EQ(ReportsNaming(log, target), 4u) << target << "\n" << log;
    }
    fs::remove_all(game);
  }
}

// A game may make a new archive for its next start - an update it downloads, or one it writes
// as text - beside the archives it was packed into: the write lands, and is not reported,
// while the existing archives keep their bytes. Once there, the new archive is one the player
// may read its game from: a second write to it is refused and reported.
TEST(ProtectedFilesRun, ANewArchiveMayBeWrittenOnce) {
  zd_test::LoopbackServer server{{"http"}};
  ASSERT_GT(server.Port(), 0);
  const std::string url = "http://localhost:" + std::to_string(server.Port()) + "/file/payload";
  struct Way {
    const char* what;
    EventCommand write;
    const char* bytes;  // what the new archive holds
  };
  const std::vector<Way> ways = {
      {"a download", script::Download(url, "Data/Extra.moss", 2, 0), "body of"},
      {"a text write", WriteVariable(kScratchText, "Data/Extra.moss"), "game text"},
  };
  const std::vector<std::string> archives = {"Data/BasicData.moss", "Data/Picture.moss"};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    std::vector<EventCommand> commands = {ShowPicture(1, kPictureFile, false, 0, 0),
                                          SetText(kScratchText, "game text")};
    Append(commands, way.write);
    Append(commands, Line("first", "first.txt"));
    // The second time the archive is there: refused, with a report that the key pressed
    // before it closes.
    Append(commands, Wait(2));
    Append(commands, Press(0x01));
    Append(commands, way.write);
    const fs::path game = ScratchGame("newarchive");
    RunToEnd(game, commands);
    PackDataFolder(game, "BasicData");
    PackDataFolder(game, "Picture");
    PutSettingsWithoutProxy(game);
    std::vector<std::pair<std::uintmax_t, std::uint64_t>> before;
    for (const std::string& archive : archives) before.push_back(SizeAndDigest(game / archive));
    {
      RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kHeadlessRun);
      ASSERT_EQ(player.Wait(kRunCapSeconds), 0) << ReadFileText(game / "player_stderr.txt");
    }
    // The lines gather: the game went past the first write and on to its end.
    ASSERT_EQ(ReadFileText(game / "done.txt"), "first\r\ndone\r\n");
    EXPECT_NE(ReadFileText(game / "Data/Extra.moss").find(way.bytes), std::string::npos);
    for (std::size_t i = 0; i < archives.size(); ++i) {
      EXPECT_TRUE(SizeAndDigest(game / archives[i]) == before[i]) << archives[i];
    }
    // Only the second write was reported.
    EXPECT_EQ(ReportsNaming(ReadFileText(game / "Game_ErrorLog.txt"), "Data/Extra.moss"), 1u)
        << ReadFileText(game / "Game_ErrorLog.txt");
    fs::remove_all(game);
  }
}

}  // namespace
