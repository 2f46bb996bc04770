// The built player program in a real window (the test's X display, so the devices have GL and
// nothing falls back on the software path) on two copies of the sample game: one with
// Old_DirectX_Use=1, which plays on Direct3D 9, one as it comes, on Direct3D 11. Both play
// from start to end, and the lines the game writes along the way are the same.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/BuiltPlayerRun.h"
#include "tests/support/PollUntil.h"
#include "tools/eventdata/SampleEventData.h"

namespace {

namespace fs = std::filesystem;

// The exit status of the built player in test play (which writes the library's Log.txt) on the
// folder, in the test's display with a silent sound device; ended by a termination request
// after `maxSeconds` if it has not ended itself.
int RunShownPlayer(const fs::path& folder, int maxSeconds = 240) {
  const std::string command =
      std::string("SDL_AUDIODRIVER=dummy exec '") + ZD_PLAYER_PROGRAM + "' '" + folder.string() +
      "' Test_Of_Main > '" + zd_test::PlayerOutputPath(folder).string() + "' 2>&1";
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  int status = 0;
  const auto ended = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
  // The game ends itself after its last line; a run that stalls is asked to end.
  if (!zd_test::PollUntil(ended, std::chrono::seconds(maxSeconds), std::chrono::milliseconds(50))) {
    kill(pid, SIGTERM);
    if (!zd_test::PollUntil(ended, std::chrono::seconds(30), std::chrono::milliseconds(50))) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a run that failed left to read: its output, the game's error log and the end of the
// library's log.
std::string RunReport(const fs::path& folder) {
  const std::string log = zd_test::ReadText(folder / "Log.txt");
  return "\n--- output:\n" + zd_test::ReadText(zd_test::PlayerOutputPath(folder)) + "\n--- Game_ErrorLog.txt:\n" +
         zd_test::ReadText(folder / "Game_ErrorLog.txt") + "\n--- end of Log.txt:\n" +
         log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

class PlayerDirect3D9RunTest : public ::testing::Test {
 protected:
  fs::path root = fs::temp_directory_path() / ("player_d3d9_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(root); }
  void TearDown() override { fs::remove_all(root); }
  fs::path CopySample(const std::string& name, const std::string& gameIni) {
    const fs::path folder = root / name;
    fs::copy(ZD_SAMPLE_GAME_DIR, folder, fs::copy_options::recursive);
    fs::remove_all(folder / "Save");
    std::ofstream(folder / "Game.ini", std::ios::binary) << gameIni;
    return folder;
  }
};

TEST_F(PlayerDirect3D9RunTest, OldDirectXGamePlaysToItsEndAsOnDirect3D11) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  const fs::path nine =
      CopySample("nine", "[DEFAULT]\r\nStart=0\r\nWindowModeFlag=1\r\nOld_DirectX_Use=1\r\n");
  const fs::path eleven = CopySample("eleven", "[DEFAULT]\r\nStart=0\r\nWindowModeFlag=1\r\n");
  ASSERT_EQ(RunShownPlayer(nine), 0) << RunReport(nine);
  ASSERT_EQ(RunShownPlayer(eleven), 0) << RunReport(eleven);
  const std::string result = zd_test::ReadText(nine / kSaveCheckFile);
  EXPECT_EQ(result, zd_test::ReadText(eleven / kSaveCheckFile));
  for (const char* line : {"start: player 5,5", "saved: player 7,5 value 5", "loaded: player 7,5 value 5",
                           "inserted: 42 by name: 42", "copied: copied through the system command",
                           "download: <NoFile>"})
    EXPECT_NE(result.find(line), std::string::npos) << line << "\n" << result;
  // The game kept its setting, and each run drew on the device asked for.
  EXPECT_NE(zd_test::ReadText(nine / "Game.ini").find("Old_DirectX_Use=1"), std::string::npos);
  const std::string device9 = "IDirect3DDevice9 オブジェクトを取得します.... ";
  EXPECT_NE(zd_test::ReadText(nine / "Log.txt").find(device9), std::string::npos);
  EXPECT_EQ(zd_test::ReadText(nine / "Log.txt").find("d3d11.dll"), std::string::npos);
  EXPECT_EQ(zd_test::ReadText(eleven / "Log.txt").find(device9), std::string::npos);
  EXPECT_NE(zd_test::ReadText(eleven / "Log.txt").find("d3d11.dll"), std::string::npos);
}

}  // namespace
