// The built player reporting, a hundred times, a command refused for a name that quotes an
// 8 MiB text: each report quotes only the text's first 4 KiB and its length, in the error log
// and in the debug text (which keeps a bounded history, open or not), so the player holds
// about as much after the reports as before them and the log stays small; a short report is
// logged whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"

namespace report_run {

namespace fs = std::filesystem;
using namespace probe_game;

constexpr std::size_t kEightMiB = std::size_t{8} << 20;

// The player's resident size now (VmRSS), in bytes.
std::int64_t ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::int64_t{std::atoll(line.c_str() + 6)} * 1024;
  }
  return -1;
}

// A command (221) whose save name, the text of \s[2], could leave the game folder: refused,
// with the name as the report's second line. The key is pressed before it, the next press two
// frames later.
void Refused(std::vector<EventCommand>& commands) {
  Append(commands, Press(0x01));
  Append(commands, Cmd(cmd::kReadSaveVariable, 0, {2000030, 3000002, 2000010}));
  Append(commands, Wait(2));
}

TEST(ReportRun, AHundredReportsOfAnEightMiBTextHoldLittleAndLogLittle) {
  const fs::path game = fs::temp_directory_path() / ("reportrun_" + std::to_string(::getpid()));
  fs::remove_all(game);
  fs::create_directories(game);
  std::mt19937 rng(9);
  std::string text(kEightMiB, 'a');
  for (char& c : text) c = static_cast<char>('a' + rng() % 26);
  ASSERT_TRUE(gamedata::WriteFileBytes((game / "t.txt").string(), std::vector<std::uint8_t>(text.begin(), text.end())));

  std::vector<EventCommand> commands = {Cmd(cmd::kStringOperation, 0, {3000001, 0x500, 0}, {"t.txt"}),
                                        SetText(3000002, "../short")};
  Refused(commands);
  Append(commands, SetText(3000002, "../\\s[1]"));
  // One report first, so that whatever a first report sets up is there before the count.
  Refused(commands);
  Append(commands, Wait(10));
  Append(commands, Line("before", "before.txt"));
  Append(commands, Wait(30));
  for (int i = 0; i < 100; ++i) Refused(commands);
  Append(commands, Wait(10));
  Append(commands, Line("after", "after.txt"));
  Append(commands, Wait(30));
  Append(commands, Line("end", "end.txt"));
  Append(commands, Cmd(cmd::kEndGame));
  ASSERT_TRUE(WriteProbeGame(game, {Event("reports", 0x21, 2000099, 0, commands)}));

  // The sanitizer's quarantine kept small: the size shows what the player holds.
  // ZD_RUN_PLAYER names another player program (a Release build, run by hand).
  const char* other = std::getenv("ZD_RUN_PLAYER");
  RunningPlayer player(other != nullptr ? other : ZD_PLAYER_PROGRAM, game, {},
                       {"SDL_VIDEODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null", "LANG=C.UTF-8",
                        "LC_ALL=C.UTF-8", "ASAN_OPTIONS=quarantine_size_mb=4:detect_leaks=0"});
  ASSERT_TRUE(player.WaitFor(FileHolds(game / "before.txt", "before"), 300)) << ReadFileText(game / "player_stderr.txt");
  const std::int64_t before = ResidentBytes(player.Pid());
  ASSERT_TRUE(player.WaitFor(FileHolds(game / "after.txt", "after"), 600)) << ReadFileText(game / "player_stderr.txt");
  const std::int64_t after = ResidentBytes(player.Pid());
  EXPECT_EQ(player.Wait(300), 0);
  std::printf("resident before the reports %lld, after %lld\n", static_cast<long long>(before),
              static_cast<long long>(after));
  EXPECT_GT(before, static_cast<std::int64_t>(2 * kEightMiB));
  EXPECT_LT(after, before + (std::int64_t{50} << 20));

  const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
  EXPECT_LT(log.size(), std::size_t{1} << 20);
  // 102 reports: the short one whole, each long one quoting its first 4 KiB and its length.
  const std::string quoted = "../" + text.substr(0, 4093) + "... (8388611 bytes in all)\r\r\n";
  std::size_t count = 0;
  for (std::size_t at = log.find(quoted); at != std::string::npos; at = log.find(quoted, at + 1)) ++count;
  EXPECT_EQ(count, 101u);
  EXPECT_NE(log.find("\r\r\n../short\r\r\n"), std::string::npos) << log.substr(0, 500);
  fs::remove_all(game);
}

}  // namespace report_run
