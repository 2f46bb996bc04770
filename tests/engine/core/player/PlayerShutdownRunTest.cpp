// The player ends with the game whatever a download is doing: the built player runs a game that
// starts a download from a loopback server which sends the first 4096 bytes of a body and then
// holds the connection open, and ends once those bytes have arrived. The player exits with 0
// while the server still holds the connection, the abandoned download's temporary file is
// gone and no target file was made. The time from the game's last line to the exit is printed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"
#include "testkit/LoopbackServer.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

std::vector<CommonEvent> StalledDownloadEvents(const std::string& url) {
  std::vector<EventCommand> main;
  // To a file, without waiting.
  Append(main, Cmd(cmd::kDownload, 0, {0, 0, 0}, {url, "dl/stall.bin"}));
  // Until the first bytes have arrived (system value 43: bytes received).
  Append(main, script::Loop());
  Append(main, If(9000043, 1, 1, 1));
  Append(main, script::Break(2));
  Append(main, EndIf(1));
  Append(main, Wait(1, 1));
  Append(main, script::LoopEnd());
  Append(main, Line("ending with \\sys[43] bytes", "ending.txt"));
  Append(main, Cmd(cmd::kEndGame));
  return {Event("main", 0x21, 2000001, 0, main)};
}

TEST(ShutdownRun, TheGameEndsWhileADownloadIsStalledAndItsTemporaryFileGoes) {
  zd_test::LoopbackServer server({"http"});
  ASSERT_GT(server.Port(), 0);
  const fs::path root = fs::temp_directory_path() / ("shutdown_run_" + std::to_string(::getpid()));
  const fs::path game = root / "game";
  fs::remove_all(root);
  ASSERT_TRUE(
      WriteProbeGame(game, StalledDownloadEvents("http://localhost:" + std::to_string(server.Port()) + "/stall")));
  int exitCode = -1;
  std::chrono::steady_clock::time_point endedAt{}, lastLineAt{};
  {
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {},
                         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null"});
    ASSERT_GT(player.Pid(), 0);
    ASSERT_TRUE(player.WaitFor(FileHolds(game / "ending.txt", "ending"), 120))
        << ReadFileText(game / "player_stderr.txt");
    lastLineAt = std::chrono::steady_clock::now();
    // The server holds the connection open until it is ended: the player's end cannot come
    // from the transfer's end.
    exitCode = player.Wait(60);
    endedAt = std::chrono::steady_clock::now();
  }
  EXPECT_EQ(server.ReadLine(), "STALLED");
  EXPECT_EQ(exitCode, 0) << ReadFileText(game / "player_stderr.txt");
  EXPECT_NE(ReadFileText(game / "ending.txt").find("ending with 4096 bytes"), std::string::npos)
      << ReadFileText(game / "ending.txt");
  // The temporary file is the URL's file name with "_tmp" in the game folder.
  EXPECT_FALSE(fs::exists(game / "stall_tmp"));
  EXPECT_FALSE(fs::exists(game / "dl/stall.bin"));
  std::printf("from the game's last line to the player's exit: %.0f ms\n",
              std::chrono::duration<double, std::milli>(endedAt - lastLineAt).count());
  fs::remove_all(root);
}

}  // namespace
