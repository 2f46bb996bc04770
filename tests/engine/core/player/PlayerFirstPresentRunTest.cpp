// ZD_FIRST_PRESENT_STAMP, the start benchmark's hook: the built player on the sample game writes
// the process clock and the graphics API it ended on into the named file at its first presented
// frame, and ends by itself with exit code 0.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"

namespace {

namespace fs = std::filesystem;

long long FirstPresentClockNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct FirstPresentCase {
  const char* name;
  const char* gameIniExtra;  // what Game.ini adds to a windowed start
  int api;                   // 0 software, 2 Direct3D 11
};

class FirstPresentRunTest : public ::testing::TestWithParam<FirstPresentCase> {
 protected:
  fs::path root = fs::temp_directory_path() / ("first_present_run_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(root); }
  void TearDown() override { fs::remove_all(root); }
};

TEST_P(FirstPresentRunTest, StampsTheFirstPresentAndEnds) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  const FirstPresentCase& c = GetParam();
  const fs::path game = root / c.name, stamp = root / (std::string(c.name) + ".stamp");
  std::error_code error;
  fs::copy(ZD_SAMPLE_GAME_DIR, game, fs::copy_options::recursive, error);
  ASSERT_FALSE(error) << error.message();
  std::ofstream(game / "Game.ini", std::ios::binary) << "[DEFAULT]\r\nStart=0\r\nWindowModeFlag=1\r\n"
                                                     << c.gameIniExtra;
  const long long before = FirstPresentClockNs();
  probe_game::RunningPlayer player(ZD_PLAYER_PROGRAM, game, {},
                                   {"SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null",
                                    "ZD_FIRST_PRESENT_STAMP=" + stamp.string()});
  ASSERT_GT(player.Pid(), 0);
  // Nothing closes the window: the player ends by itself.
  ASSERT_EQ(player.Wait(90), 0) << probe_game::ReadFileText(game / "player_stderr.txt");
  const long long after = FirstPresentClockNs();
  std::ifstream in(stamp);
  long long shown = -1;
  int api = -1;
  std::string rest;
  ASSERT_TRUE(in >> shown >> api) << probe_game::ReadFileText(stamp);
  EXPECT_FALSE(in >> rest);
  // The same clock as this process's: the stamp lies between the spawn and the end.
  EXPECT_GT(shown, before);
  EXPECT_LT(shown, after);
  EXPECT_EQ(api, c.api);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, FirstPresentRunTest,
                         ::testing::Values(FirstPresentCase{"direct3d11", "", 2},
                                           FirstPresentCase{"software", "SoftModeFlag=1\r\n", 0}),
                         [](const ::testing::TestParamInfo<FirstPresentCase>& info) { return info.param.name; });

}  // namespace
