// The built player on the sample game writes Game.ini from the UI text table's template in the
// language of the system it runs on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/BuiltPlayerRun.h"
#include "tools/gamedata/GameDataWriter.h"

namespace {

namespace fs = std::filesystem;

// The SEandBGM line of the Game.ini that the player writes on a system of the given locale.
std::string SoundLineWrittenUnder(const char* lang, const fs::path& folder) {
  fs::remove(folder / "Game.ini");
  // The run ends once the settings file is written (at the start), however slow the machine.
  const char* const saved = std::getenv("LANG");
  const std::string kept = saved != nullptr ? saved : "";
  setenv("LANG", lang, 1);
  zd_test::RunBuiltPlayerUntil(ZD_PLAYER_PROGRAM, folder, folder / "Game.ini", "SEandBGM=");
  if (saved != nullptr) {
    setenv("LANG", kept.c_str(), 1);
  } else {
    unsetenv("LANG");
  }
  const std::string ini = zd_test::ReadText(folder / "Game.ini");
  const std::size_t at = ini.find("SEandBGM=");
  // The settings writer ends every line with CR LF.
  return at == std::string::npos ? std::string() : ini.substr(at, ini.find("\r\n", at) - at);
}

TEST(UiTextPlayerRun, GameIniFollowsTheSystemLanguage) {
  const fs::path folder = fs::temp_directory_path() / ("ui_text_player_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::copy(ZD_SAMPLE_GAME_DIR, folder, fs::copy_options::recursive);
  EXPECT_EQ(SoundLineWrittenUnder("C.UTF-8", folder), "SEandBGM=3  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON");
  EXPECT_EQ(SoundLineWrittenUnder("ja_JP.UTF-8", folder),
            "SEandBGM=3  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり");
  fs::remove_all(folder);
  fs::remove(zd_test::PlayerOutputPath(folder));
}

// A UI-language byte of Game.dat outside 0..1 would leave every UI text missing, and the
// settings file would be written from "<ERROR STRING>": the byte is taken as English.
TEST(UiTextPlayerRun, UnknownUiLanguageOfTheGameDataStillWritesTheSettings) {
  const fs::path folder = fs::temp_directory_path() / ("ui_text_player_byte_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::copy(ZD_SAMPLE_GAME_DIR, folder, fs::copy_options::recursive);
  gamedata::GameDatContents game = gamedata::DefaultGameDat();
  game.strings[0] = "サンプルゲーム";
  game.bytes[20] = 2;
  ASSERT_TRUE(gamedata::WriteFileBytes((folder / "Data/BasicData/Game.dat").string(), gamedata::WriteGameDat(game)));
  for (const char* lang : {"C.UTF-8", "ja_JP.UTF-8"}) {
    SCOPED_TRACE(lang);
    EXPECT_EQ(SoundLineWrittenUnder(lang, folder), "SEandBGM=3  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON");
    EXPECT_EQ(zd_test::ReadText(folder / "Game.ini").find("<ERROR STRING>"), std::string::npos);
  }
  fs::remove_all(folder);
  fs::remove(zd_test::PlayerOutputPath(folder));
}

}  // namespace
