// The pointer as another program moves it, seen by the running player (this process, a real
// window under the X server): a warp of the X server's pointer (which reaches no input device,
// so the window system's input events say nothing of it) and an XTest motion are both in the
// game's pointer position at the next frame's poll, without a click or a motion of our own.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/PlayerServices.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/GameIni.h"
#include "engine/core/input/InputState.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/engine/core/player/ProbeGame.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/PlayerInProcess.h"

// Last: the X headers' macros (CurrentTime, None ...) would break the project's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include "tests/engine/core/player/PlayerWindowX11.h"

namespace {

namespace fs = std::filesystem;
using engine::testing::ScratchGameFolder;
using namespace probe_game;

using WarpPlayer = zd_test::PollHookPlayer;

struct PointerMove {
  const char* how;
  bool warp;  // XWarpPointer; else an XTest motion
  int x, y;   // in the window's client area
};

TEST(PointerWarpRun, APointerMovedByAnotherProgramIsSeenAtTheNextFrame) {
  Display* display = nullptr;
  OpenXTestDisplay(&display);
  if (IsSkipped() || HasFatalFailure()) return;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("ZD_AUDIO_SINK", "null", 1);
  ZdSetMessageBoxHeadless(true);
  const PointerMove moves[] = {
      {"warp", true, 100, 80},  {"warp", true, 420, 300}, {"XTest motion", false, 37, 411},
      {"warp", true, 600, 20},  {"XTest motion", false, 250, 250},
  };
  std::vector<std::string> seen;
  {
    engine::testing::CoreStateScope state;
    ScratchGameFolder folder;
    WarpPlayer player;
    zd_test::InstallPlayer(player);
    // The game only waits; the test closes its window.
    std::vector<EventCommand> main;
    Append(main, Wait(100000));
    ASSERT_TRUE(WriteProbeGame(folder.Path(), {Event("main", 0x21, 2000001, 0, main)}));
    folder.WriteFile("Game.ini", "[DEFAULT]\r\nStart=0\nWindowModeFlag=1\n");

    Window window = 0;
    std::size_t next = 0;
    int movedAt = -1;
    player.onPoll = [&](int frame) {
      if (window == 0) window = probe_game::X11WindowOf(player.LibraryWindow());
      const engine::InputState& input = engine::GetInputState();
      if (movedAt >= 0 && frame == movedAt + 1) {
        const PointerMove& m = moves[next];
        seen.push_back(std::string(m.how) + " to " + std::to_string(m.x) + "," + std::to_string(m.y) + ": " +
                       std::to_string(input.mouseX) + "," + std::to_string(input.mouseY));
        movedAt = -1;
        ++next;
      }
      // The first move once the window has been up for a while, then one every ten frames.
      if (window != 0 && movedAt < 0 && next < std::size(moves) && frame >= 30 + 10 * static_cast<int>(next)) {
        const PointerMove& m = moves[next];
        if (m.warp) {
          XWarpPointer(display, 0, window, 0, 0, 0, 0, m.x, m.y);
        } else {
          int rootX = 0, rootY = 0;
          Window child = 0;
          XTranslateCoordinates(display, window, DefaultRootWindow(display), m.x, m.y, &rootX, &rootY, &child);
          XTestFakeMotionEvent(display, -1, rootX, rootY, 0);
        }
        // The server has moved the pointer before the frame goes on.
        XSync(display, False);
        movedAt = frame;
      }
      if (next == std::size(moves) || frame > 600) player.Close();
    };
    EXPECT_EQ(engine::testing::RunStartUpAndShutdown(""), 0);
    zd_test::RemovePlayer();
  }
  XCloseDisplay(display);
  unsetenv("ZD_AUDIO_SINK");
  unsetenv("SDL_VIDEODRIVER");

  // The window is 640 x 480 at scale 1: game pixels are client pixels.
  std::vector<std::string> expected;
  for (const PointerMove& m : moves) {
    const std::string at = std::to_string(m.x) + "," + std::to_string(m.y);
    expected.push_back(std::string(m.how) + " to " + at + ": " + at);
  }
  EXPECT_EQ(seen, expected);
}

}  // namespace
