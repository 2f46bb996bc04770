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

#include "tests/support/BuiltPlayerRun.h"
#include "tests/support/LoopbackServer.h"
#include "tools/eventdata/SampleEventData.h"

namespace {

namespace fs = std::filesystem;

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

  const std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout --preserve-status 60 '" +
                              std::string(ZD_PLAYER_PROGRAM) + "' '" + game.string() + "' Test_Of_Main > /dev/null 2>&1";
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
  // Nothing was written beside the game folder.
  std::set<std::string> besideGame;
  for (const auto& entry : fs::directory_iterator(root)) besideGame.insert(entry.path().filename());
  EXPECT_EQ(besideGame, std::set<std::string>{"game"});
  fs::remove_all(root);
}

}  // namespace
