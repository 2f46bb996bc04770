// The built player on a game folder whose Game.ini is a folder: the settings cannot be read,
// which is no error (every setting takes its default), and cannot be written, which the
// player says in its write-error box and goes on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/engine/core/player/ProbeGame.h"
#include "tests/support/BuiltPlayerRun.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

TEST(GameIniFolderRun, StartsWithTheDefaultsAndSaysTheWriteFailed) {
  const fs::path folder = fs::temp_directory_path() / ("game_ini_folder_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  // The game reads the screen mode (0: windowed, Game.ini's default) and the frame-skip level
  // (0 by default) into its file.
  std::vector<EventCommand> main = {Set(2000010, 9000138), Set(2000011, 9000033)};
  Append(main, Line("mode \\v[2000010] skip \\v[2000011]", "probe.txt"));
  ASSERT_TRUE(WriteProbeGame(folder, {Event("main", 0x21, 2000001, 0, main)}));
  fs::create_directories(folder / "Game.ini" / "inside");
  const int code = zd_test::RunBuiltPlayerUntil(
      ZD_PLAYER_PROGRAM, folder, [&] { return fs::exists(folder / "probe.txt"); }, 180, "",
      "LANG=C.UTF-8 ZD_HEADLESS=1");
  const std::string output = zd_test::ReadText(zd_test::PlayerOutputPath(folder));
  EXPECT_EQ(code, 0) << output;
  // The first line (the event starts again each time it ends).
  std::string probe = ReadFileText(folder / "probe.txt");
  std::erase(probe, '\r');
  EXPECT_EQ(probe.substr(0, probe.find('\n')), "mode 0 skip 0") << output;
  // The box, headless on the error output as "caption: text", in the UI language of the moment
  // (the game data's until the game starts).
  const bool english = output.find("Write Error: Could not write to Game.ini.\r\nPlease check your access "
                                   "permissions.") != std::string::npos;
  const bool japanese = output.find("書き込みエラー: Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。") !=
                        std::string::npos;
  EXPECT_TRUE(english || japanese) << output;
  // The folder is still there with what it held.
  EXPECT_TRUE(fs::is_directory(folder / "Game.ini" / "inside"));
  fs::remove_all(folder);
  fs::remove(zd_test::PlayerOutputPath(folder));
}

}  // namespace
