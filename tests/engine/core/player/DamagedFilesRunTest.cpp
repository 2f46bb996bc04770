// Damaged files in the real player: crafted saves that a game peeks and loads, and damaged
// basic data (Game.dat). The player never aborts or runs out of memory on them: a broken save
// is renamed ".broken", a save of an unknown layout is no save to a peek and an error end to a
// load, and a Game.dat it cannot read is reported on stderr and in Game_ErrorLog.txt.
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"
#include "tools/gamedata/GameDataWriter.h"
#include "tools/savefixture/SaveFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1",
                                            "ZD_AUDIO_SINK=null"};

fs::path Scratch(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("damaged_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

void PutFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(gamedata::WriteFileBytes(path.string(), bytes)) << path;
}

// The largest resident size any ended child of this test program reached, in bytes.

// The sample's title: the crafted saves claim to be this game's, so their sections are read.
constexpr const char* kTitle = "サンプルゲーム";
// Save slots: 2 and 5 declare a 2147483647 x 0 map, 3 and 6 a 50000 x 50000 map without tiles,
// 4 holds random bytes with layout byte 7.
constexpr std::int32_t kPresent = 9000024;  // the save-present value a peek reads

void PutCraftedSaves(const fs::path& game) {
  const auto wide = savefixture::WriteSaveImage(2, savefixture::MapSizeBody(kTitle, 2147483647, 0, false));
  const auto huge = savefixture::WriteSaveImage(2, savefixture::MapSizeBody(kTitle, 50000, 50000, true));
  PutFile(game / "Save/SaveData02.sav", wide);
  PutFile(game / "Save/SaveData05.sav", wide);
  PutFile(game / "Save/SaveData03.sav", huge);
  PutFile(game / "Save/SaveData06.sav", huge);
  PutFile(game / "Save/SaveData04.sav", savefixture::RandomSaveImage(4242, 4096, 7));
}

TEST(DamagedFilesRun, CraftedSavesArePeekedAndLoadedWithoutAbortOrExhaustion) {
  const fs::path game = Scratch("saves");
  // Every report waits for the confirm key: it is pressed before each step that reports, a
  // frame after the last press (a press in two polls running would be a held key).
  std::vector<EventCommand> c;
  auto confirmed = [&](const EventCommand& step) {
    Append(c, Wait(2));
    Append(c, Press(0x01));
    Append(c, step);
  };
  confirmed(Cmd(cmd::kSaveLoad, 0, {1, 2}));
  confirmed(Cmd(cmd::kSaveLoad, 0, {1, 3}));
  for (std::int32_t slot : {5, 6}) confirmed(Cmd(cmd::kReadSaveVariable, 0, {2000000 + slot, slot, kPresent}));
  // The unknown layout: no report, so no key.
  Append(c, Cmd(cmd::kReadSaveVariable, 0, {2000004, 4, kPresent}));
  Append(c, Line("peeked: \\v[4] \\v[5] \\v[6]", "result.txt"));
  Append(c, Cmd(cmd::kEndGame));
  ASSERT_TRUE(WriteProbeGame(game, {Event("壊れたセーブ", 0x21, 2000099, 0, c)}));
  PutCraftedSaves(game);
  std::int64_t peak = 0;
  {
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kHeadless);
    EXPECT_EQ(player.Wait(60), 0) << ReadFileText(game / "player_stderr.txt") << ReadFileText(game / "Game_ErrorLog.txt");
    peak = player.PeakResidentBytes();
  }
  EXPECT_EQ(ReadFileText(game / "result.txt"), "peeked: 0 0 0\r\n");
  // The store names the broken file in lower case.
  for (const char* slot : {"02", "03", "05", "06"}) {
    EXPECT_FALSE(fs::exists(game / ("Save/SaveData" + std::string(slot) + ".sav"))) << slot;
    EXPECT_TRUE(fs::exists(game / ("Save/savedata" + std::string(slot) + ".sav.broken"))) << slot;
  }
  // The unknown layout is a newer program's save: kept as it is.
  EXPECT_TRUE(fs::exists(game / "Save/SaveData04.sav"));
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 300LL * 1024 * 1024);
  fs::remove_all(game);
}

TEST(DamagedFilesRun, LoadingASaveOfAnUnknownLayoutIsAnErrorEnd) {
  const fs::path game = Scratch("newer");
  std::vector<EventCommand> c;
  Append(c, Wait(2));
  Append(c, Press(0x01));
  Append(c, Cmd(cmd::kSaveLoad, 0, {1, 4}));
  Append(c, Line("went on", "result.txt"));
  ASSERT_TRUE(WriteProbeGame(game, {Event("新しいセーブ", 0x21, 2000099, 0, c)}));
  PutCraftedSaves(game);
  {
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kHeadless);
    EXPECT_EQ(player.Wait(60), 1);
  }
  EXPECT_FALSE(fs::exists(game / "result.txt"));
  EXPECT_TRUE(fs::exists(game / "Save/SaveData04.sav"));
  // The report (in the system's language) names the program as too old for the save.
  EXPECT_NE(ReadFileText(game / "Game_ErrorLog.txt").find("Tarnel.exe"), std::string::npos);
  fs::remove_all(game);
}

// Game.dat empty, cut in half, with 8 bytes changed at its counts, or random: the player ends
// with exit code 1 after saying so on stderr (headless) and in Game_ErrorLog.txt.
TEST(DamagedFilesRun, EveryDamagedGameDatIsReportedAndEndsThePlayer) {
  const std::vector<std::uint8_t> good = gamedata::WriteGameDat(gamedata::DefaultGameDat());
  std::vector<std::uint8_t> changed = good;
  for (std::size_t i = 0; i < 8; ++i) changed[11 + i] = 0xFF;  // the byte count and beyond
  std::vector<std::uint8_t> random(good.size());
  std::mt19937 draw(76);
  for (std::uint8_t& b : random) b = static_cast<std::uint8_t>(draw());
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"empty", {}},
      {"half", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
      {"8 bytes changed", changed},
      {"random", random},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    const fs::path game = Scratch("gamedat");
    ASSERT_TRUE(WriteProbeGame(game, {}));
    PutFile(game / "Data/BasicData/Game.dat", bytes);
    {
      RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kHeadless);
      EXPECT_EQ(player.Wait(60), 1);
    }
    const std::string err = ReadFileText(game / "player_stderr.txt");
    const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
    EXPECT_NE(err.find("Game.dat"), std::string::npos) << err;
    EXPECT_NE(log.find("Game.dat"), std::string::npos) << log;
    fs::remove_all(game);
  }
}

// A damaged database (its trailer byte changed) is reported in a box titled from the UI table,
// in the language the game shows, like the other start-up messages, and in the error log.
TEST(DamagedFilesRun, ADamagedDatabaseIsReportedInTheGamesUiLanguage) {
  struct Case {
    const char* lang;
    const char* caption;
    const char* text;
  };
  const Case cases[] = {{"C.UTF-8", "Read Error", "Database file"},
                        {"ja_JP.UTF-8", "読み込みエラー", "データベースファイル"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    const fs::path game = Scratch("database");
    ASSERT_TRUE(WriteProbeGame(game, {}));
    std::vector<std::uint8_t> bytes;
    {
      const std::string text = ReadFileText(game / "Data/BasicData/DataBase.dat");
      bytes.assign(text.begin(), text.end());
    }
    ASSERT_FALSE(bytes.empty());
    bytes.back() = 0;
    PutFile(game / "Data/BasicData/DataBase.dat", bytes);
    std::vector<std::string> env = kHeadless;
    env.push_back(std::string("LANG=") + c.lang);
    env.push_back(std::string("LC_ALL=") + c.lang);
    {
      RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, env);
      EXPECT_EQ(player.Wait(60), 1);
    }
    const std::string err = ReadFileText(game / "player_stderr.txt");
    EXPECT_NE(err.find(c.caption), std::string::npos) << err;
    EXPECT_NE(err.find(c.text), std::string::npos) << err;
    EXPECT_NE(ReadFileText(game / "Game_ErrorLog.txt").find(c.text), std::string::npos);
    fs::remove_all(game);
  }
}

// A database whose check byte does not match its body: the file is renamed ".broken", the
// player ends with exit code 1, and - though no game runs yet to take a report - the error log
// says which file and why.
TEST(DamagedFilesRun, ADatabaseFailingItsCheckIsRenamedAndLogged) {
  const fs::path game = Scratch("checksum");
  ASSERT_TRUE(WriteProbeGame(game, {}));
  const std::string text = ReadFileText(game / "Data/BasicData/DataBase.dat");
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  ASSERT_GT(bytes.size(), 10u);
  // The sample's database is scrambled (seeds at bytes 0, 3 and 9), so its check byte (byte 2,
  // the sum of the restored body) counts; one more than the sum is the wrong sum.
  ASSERT_NE(bytes[0] | bytes[3] | bytes[9], 0);
  bytes[2] = static_cast<std::uint8_t>(bytes[2] + 1);
  PutFile(game / "Data/BasicData/DataBase.dat", bytes);
  std::vector<std::string> env = kHeadless;
  env.push_back("LANG=C.UTF-8");
  env.push_back("LC_ALL=C.UTF-8");
  {
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, env);
    EXPECT_EQ(player.Wait(60), 1);
  }
  EXPECT_FALSE(fs::exists(game / "Data/BasicData/DataBase.dat"));
  EXPECT_TRUE(fs::exists(game / "Data/BasicData/DataBase.dat.broken"));
  const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
  EXPECT_NE(log.find("DataBase.dat may be corrupted or missing. The file has been renamed."), std::string::npos)
      << log << ReadFileText(game / "player_stderr.txt");
  fs::remove_all(game);
}

// A picture file that is there but holds no image is reported as a file that could not be
// read - not as memory running short - in the UI language the game shows.
TEST(DamagedFilesRun, AnUndecodablePictureIsReportedAsUnreadable) {
  struct Case {
    const char* lang;
    const char* text;
    const char* notText;
  };
  const Case cases[] = {
      // The log names the file from the game folder on (the folder itself is left out).
      {"C.UTF-8", "Data/Picture/bad.png ] could not be read correctly.", "Memory"},
      {"ja_JP.UTF-8", "Data/Picture/bad.png ]が正常に読み込めませんでした。", "メモリ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    const fs::path game = Scratch("picture");
    std::vector<EventCommand> commands;
    Append(commands, Wait(2));
    Append(commands, Press(0x01));
    Append(commands, ShowPicture(1, "Picture/bad.png", false, 0, 0));
    Append(commands, Line("went on", "result.txt"));
    Append(commands, Cmd(cmd::kEndGame));
    ASSERT_TRUE(WriteProbeGame(game, {Event("壊れた画像", 0x21, 2000099, 0, commands)}));
    const std::string junk = "this file is no picture at all, only words";
    PutFile(game / "Data/Picture/bad.png", std::vector<std::uint8_t>(junk.begin(), junk.end()));
    std::vector<std::string> env = kHeadless;
    env.push_back(std::string("LANG=") + c.lang);
    env.push_back(std::string("LC_ALL=") + c.lang);
    {
      RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, env);
      EXPECT_EQ(player.Wait(60), 0) << ReadFileText(game / "player_stderr.txt");
    }
    EXPECT_EQ(ReadFileText(game / "result.txt"), "went on\r\n");
    const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
    EXPECT_NE(log.find(c.text), std::string::npos) << log;
    EXPECT_EQ(log.find(c.notText), std::string::npos) << log;
    fs::remove_all(game);
  }
}

// A damaged Game.dat says nothing trustworthy about its language: its damage report comes in
// the language of the system, whatever UI language its bytes ask for.
TEST(DamagedFilesRun, ADamagedGameDatIsReportedInTheSystemsLanguage) {
  struct Case {
    const char* lang;
    std::int8_t uiByte;  // what the damaged file asks for
    const char* text;
  };
  const Case cases[] = {
      {"C.UTF-8", 0, "The basic data Game.dat is damaged"},
      {"ja_JP.UTF-8", 1, "基本情報データ Game.dat が破損"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    const fs::path game = Scratch("gamedat_language");
    ASSERT_TRUE(WriteProbeGame(game, {}));
    gamedata::GameDatContents contents = gamedata::DefaultGameDat();
    contents.bytes[20] = c.uiByte;
    contents.formatByte = 0;  // read to its end, then found damaged
    PutFile(game / "Data/BasicData/Game.dat", gamedata::WriteGameDat(contents));
    std::vector<std::string> env = kHeadless;
    env.push_back(std::string("LANG=") + c.lang);
    env.push_back(std::string("LC_ALL=") + c.lang);
    {
      RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, env);
      EXPECT_EQ(player.Wait(60), 1);
    }
    const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
    EXPECT_NE(log.find(c.text), std::string::npos) << log << ReadFileText(game / "player_stderr.txt");
    fs::remove_all(game);
  }
}

}  // namespace
