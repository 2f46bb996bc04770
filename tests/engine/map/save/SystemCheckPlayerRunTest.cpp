// The built player running the sample game in test play against our loopback HTTP server
// (python3 on 127.0.0.1): the system check calls the ".common" file's event,
// copies a file, downloads the server's file, appends its lines to result.txt and ends the
// game by itself. Nothing lands outside the game folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>


#include <cstdio>
#include <cstdlib>

#include "engine/data/maps/MapData.h"
#include "tests/support/BuiltPlayerRun.h"
#include "tests/support/WindowPng.h"
#include "testkit/LoopbackServer.h"
#include "tools/eventdata/SampleEventData.h"

// After the platform types, which libjpeg's TRUE and FALSE would otherwise replace.
#include "tests/support/JpegReference.h"

namespace {

namespace fs = std::filesystem;

// Tile centres of the sample's map whose colour is its chip's, within the JPEG's error.
int SystemCheckTilesShown(const std::vector<std::uint8_t>& rgb, int width) {
  const MapData map = SampleMap();
  const std::vector<std::uint32_t> colours = SampleChipColours();
  int shown = 0;
  for (int tx = 0; tx < 20; ++tx) {
    for (int ty = 0; ty < 15; ++ty) {
      const std::uint32_t want = colours[static_cast<std::size_t>(map.layers[0][static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)])];
      const std::size_t at = (static_cast<std::size_t>(ty * 32 + 16) * static_cast<std::size_t>(width) + static_cast<std::size_t>(tx * 32 + 16)) * 3;
      bool close = true;
      for (int c = 0; c < 3; ++c) close = close && std::abs(int(rgb[at + c]) - int((want >> (16 - 8 * c)) & 0xFF)) <= 12;
      shown += close;
    }
  }
  return shown;
}

TEST(SystemCheckPlayerRunTest, TestPlayRunInsertsCopiesDownloadsAndEndsByItself) {
  const fs::path root = fs::temp_directory_path() / ("system_check_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path game = root / "game";
  fs::create_directories(root);
  fs::copy(ZD_SAMPLE_GAME_DIR, game, fs::copy_options::recursive);
  fs::remove_all(game / "Save");
  zd_test::LoopbackServer server({"http"});
  ASSERT_GT(server.Port(), 0) << "the loopback server did not start";
  // The server answers /file/NAME with "body of NAME".
  std::ofstream(game / kSampleDownloadUrlFile) << "http://127.0.0.1:" << server.Port() << "/file/sample.txt";

  // The game ends by itself once the check is done: the run is over when the player has ended,
  // however long a loaded machine takes; the time limit is only the safety cap of a run that
  // never gets there.
  const std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout --preserve-status " +
                              std::to_string(zd_test::kPollLimit.count() * 3) + " '" + std::string(ZD_PLAYER_PROGRAM) +
                              "' '" + game.string() + "' Test_Of_Main > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::string result = zd_test::ReadText(game / kSaveCheckFile);
  std::erase(result, '\r');  // the game writes its text files with CR LF
  const std::string body = "body of sample.txt";
  EXPECT_NE(result.find("inserted: 42 by name: 42\n"), std::string::npos) << result;
  EXPECT_NE(result.find(std::string("copied: ") + kSampleCopyText + "\n"), std::string::npos) << result;
  EXPECT_NE(result.find("download: " + body + "\n"), std::string::npos) << result;
  EXPECT_EQ(zd_test::ReadText(game / kSampleCheckFolder / "copy.txt"), kSampleCopyText);
  EXPECT_EQ(zd_test::ReadText(game / kSampleCheckFolder / "body.txt"), body);
  // The screenshot shows the map as the sample's chips colour it (the villager and the player,
  // each over two tiles while they walk, and the traveller cover a few tiles).
  zd_test::JpegFileFacts facts;
  const std::vector<std::uint8_t> shot = zd_test::ReadJpegWithLibjpeg((game / kSampleScreenFile).string(), &facts);
  const int width = facts.width, height = facts.height;
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 480);
  EXPECT_GE(SystemCheckTilesShown(shot, width), 20 * 15 - 5);
  if (const char* keep = std::getenv("ZD_SAVE_WINDOW_PNG")) {
    const std::vector<std::uint8_t> png = zd_test::EncodeRgbPng(width, height, shot);
    std::ofstream(keep, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  // Nothing was written beside the game folder.
  std::set<std::string> besideGame;
  for (const auto& entry : fs::directory_iterator(root)) besideGame.insert(entry.path().filename());
  EXPECT_EQ(besideGame, std::set<std::string>{"game"});
  fs::remove_all(root);
}

}  // namespace
