// The sample game played by the whole player with its 640 x 480 screen scaled to about twice its
// size, once in the maximised window (F4 on a display too small for a 2x window) and once in
// full screen, on Direct3D 11, Direct3D 9 and the software path, each with Game.dat's scaling
// byte 18 at 0 (nearest-point scaling) and at 1 (smooth scaling). The window is read back:
// with nearest scaling every edge between two neighbouring tiles goes straight from one tile's
// colour to the other's; with smooth scaling it passes through colours between them; and the
// three back ends show the same. Around the picture the window shows the program's background
// colour. A minimised window waits without frames and plays on when it is restored.
//
// The game's clock is a steady one: every frame takes exactly its time to the game, so frame N
// is the same frame in every run.
#include <gtest/gtest.h>

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/PlayerServices.h"
#include "engine/core/DebugWindowState.h"
#include "engine/core/GameIni.h"
#include "engine/core/StartUp.h"
#include "engine/core/input/InputState.h"
#include "platform/kernel32/Kernel32Module.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/PlayerInProcess.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tools/eventdata/SampleEventData.h"
#include "tools/gamedata/GameDataWriter.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace screen_scaling {

namespace fs = std::filesystem;
using engine::testing::ScratchGameFolder;

enum class BackEnd { Direct3D11, Direct3D9, Software };
const char* Name(BackEnd b) {
  return b == BackEnd::Direct3D11 ? "d3d11" : b == BackEnd::Direct3D9 ? "d3d9" : "software";
}
int ApiOf(BackEnd b) { return b == BackEnd::Direct3D11 ? 2 : b == BackEnd::Direct3D9 ? 1 : 0; }

enum class Shape { Maximised, FullScreen, Minimised };
const char* Name(Shape s) {
  return s == Shape::Maximised ? "maximised" : s == Shape::FullScreen ? "fullscreen" : "minimised";
}

// The program's background colour, set as a program sets it; the engine draws the whole
// screen every frame, so it shows only where the window is not the picture.
constexpr int kBackRed = 0x30, kBackGreen = 0x18, kBackBlue = 0x60;
constexpr std::uint32_t kBackground = kBackRed << 16 | kBackGreen << 8 | kBackBlue;

constexpr int kScaleFrame = 10, kProbeFrame = 40, kCloseFrame = 42;
constexpr int kMinimiseFrame = 20;
// The minimised wait measured over this many of the window system's idle sleeps (each at
// least a millisecond; two a pass of its message loop): about five seconds.
constexpr int kMinimisedSleeps = 5000;

struct Seen {
  int api = -1;
  zd_test::WindowPixels frame;
  // The minimised run: frames polled and presented while minimised, after the restore, the
  // idle sleeps counted, and the processor time over the minimised wait and over as many
  // milliseconds of play (printed only).
  int framesWhileMinimised = -1, presentsWhileMinimised = -1, framesAfterRestore = 0, sleeps = 0;
  double minimisedCpuMs = 0, minimisedWallMs = 0, playingCpuMs = 0, playingWallMs = 0;
};

double Now(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The window system's idle sleep, watched while the window is minimised: the frames and
// presents counted when the wait began, and after kMinimisedSleeps sleeps the window restored
// from inside the wait, as the user restores it.
struct MinimisedWait {
  void (*sleep)(int) = nullptr;
  HWND window = nullptr;
  const int* frames = nullptr;
  const int* presents = nullptr;
  int sleeps = 0;
  int framesAtStart = -1, presentsAtStart = -1, framesAtRestore = -1, presentsAtRestore = -1;
  bool restored = false;
  double cpuStart = 0, wallStart = 0, cpu = 0, wall = 0;
};
MinimisedWait g_wait;

void WatchedSleep(int ms) {
  if (g_wait.sleeps == 0) {
    g_wait.framesAtStart = *g_wait.frames;
    g_wait.presentsAtStart = *g_wait.presents;
    g_wait.cpuStart = Now(CLOCK_PROCESS_CPUTIME_ID);
    g_wait.wallStart = Now(CLOCK_MONOTONIC);
  }
  g_wait.sleep(ms);
  if (g_wait.restored || ++g_wait.sleeps < kMinimisedSleeps) return;
  g_wait.cpu = Now(CLOCK_PROCESS_CPUTIME_ID) - g_wait.cpuStart;
  g_wait.wall = Now(CLOCK_MONOTONIC) - g_wait.wallStart;
  g_wait.framesAtRestore = *g_wait.frames;
  g_wait.presentsAtRestore = *g_wait.presents;
  g_wait.restored = true;
  ShowWindow(g_wait.window, SW_RESTORE);
}

class ScalingPlayer : public zd_test::ScriptedPlayer {
 public:
  Seen seen;
  Shape shape = Shape::Maximised;
  int presents = 0;

  ScalingPlayer() { SetClock(&clock_); }

 protected:
  void OnFrame() override {
    if (frames == 3) ZeDod::SetScreenClearColour(kBackRed, kBackGreen, kBackBlue, 255);
    if (shape == Shape::Maximised && frames == kScaleFrame) {
      // F4: a 2x window does not fit the display, so the window is maximised.
      engine::GetInputState().functionHeld[4] = 1;
      engine::GetInputState().functionPressed[4] = 1;
    }
    if (shape == Shape::Minimised) MinimisedFrame();
    if (frames == kProbeFrame) {
      seen.frame = zd_test::ReadWindowPixels(LibraryWindow());
      seen.api = ZeDod::GetGraphicsApi();
    }
    if (frames == kCloseFrame || frames > 400) CloseWindow();
  }
  void OnPresent() override { ++presents; }

 private:
  void MinimisedFrame() {
    ZeDod::CoreParts& core = ZeDod::GetLibraryParts().Core;
    if (frames == kMinimiseFrame - 10) {
      playingCpu_ = Now(CLOCK_PROCESS_CPUTIME_ID);
      playingWall_ = Now(CLOCK_MONOTONIC);
    }
    if (frames == kMinimiseFrame) {
      seen.playingCpuMs = Now(CLOCK_PROCESS_CPUTIME_ID) - playingCpu_;
      seen.playingWallMs = Now(CLOCK_MONOTONIC) - playingWall_;
      g_wait = MinimisedWait{};
      g_wait.sleep = core.SleepMilliseconds;
      g_wait.window = LibraryWindow();
      g_wait.frames = &frames;
      g_wait.presents = &presents;
      core.SleepMilliseconds = WatchedSleep;
      ShowWindow(LibraryWindow(), SW_MINIMIZE);
      return;
    }
    if (frames > kMinimiseFrame && g_wait.restored && core.SleepMilliseconds == WatchedSleep) {
      core.SleepMilliseconds = g_wait.sleep;
      seen.framesWhileMinimised = g_wait.framesAtRestore - g_wait.framesAtStart;
      seen.presentsWhileMinimised = g_wait.presentsAtRestore - g_wait.presentsAtStart;
      seen.sleeps = g_wait.sleeps;
      seen.minimisedCpuMs = g_wait.cpu;
      seen.minimisedWallMs = g_wait.wall;
    }
    if (frames > kMinimiseFrame) ++seen.framesAfterRestore;
  }

  double playingCpu_ = 0, playingWall_ = 0;
  zd_test::SteadyClock clock_{*this};
};

// The sample played on one back end from a fresh copy whose Game.dat has scaling byte 18 and
// run-while-inactive byte 19 as given.
Seen PlayOn(BackEnd backEnd, Shape shape, int scalingByte, int runWhileInactive = 1) {
  Seen seen;
  {
    engine::testing::CoreStateScope state;
    ScratchGameFolder folder;
    ScalingPlayer player;
    player.shape = shape;
    std::error_code error;
    fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
    EXPECT_FALSE(error) << error.message();
    gamedata::GameDatContents dat = gamedata::DefaultGameDat();
    dat.strings[0] = "サンプルゲーム";
    dat.bytes[18] = static_cast<std::int8_t>(scalingByte);
    dat.bytes[19] = static_cast<std::int8_t>(runWhileInactive);
    EXPECT_TRUE(gamedata::WriteFileBytes((folder.Path() / "Data/BasicData/Game.dat").string(), gamedata::WriteGameDat(dat)));
    std::string settings = std::string("[DEFAULT]\r\nStart=0\r\nWindowModeFlag=") +
                           (shape == Shape::FullScreen ? "0" : "1") + "\r\n";
    if (backEnd == BackEnd::Direct3D9) settings += "Old_DirectX_Use=1\r\n";
    if (backEnd == BackEnd::Software) settings += "SoftModeFlag=1\r\n";
    folder.WriteFile("Game.ini", settings);
    EXPECT_EQ(zd_test::RunPlayerInProcess(player), 0) << Name(backEnd);
    seen = player.seen;
  }
  zd_test::SaveShownPngAs(seen.frame, std::string(Name(backEnd)) + "-" + Name(shape) + "-" + std::to_string(scalingByte));
  return seen;
}

int Channel(std::uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); }

// Strictly between a and b in every channel where they differ, equal where they agree, and
// neither of them: a colour that only a blend of the two makes.
bool Between(std::uint32_t p, std::uint32_t a, std::uint32_t b) {
  if (p == a || p == b) return false;
  for (int shift : {0, 8, 16}) {
    const int lo = std::min(Channel(a, shift), Channel(b, shift)), hi = std::max(Channel(a, shift), Channel(b, shift));
    if (Channel(p, shift) < lo || Channel(p, shift) > hi) return false;
  }
  return true;
}

// Where the picture lies in the window: the rows and columns with a pixel that is neither the
// background colour nor black (the software path leaves its letterbox black).
struct Placement {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};
Placement PictureOf(const zd_test::WindowPixels& w) {
  Placement p{w.width, w.height, 0, 0};
  for (int y = 0; y < w.height; ++y)
    for (int x = 0; x < w.width; ++x)
      if (w.At(x, y) != kBackground && w.At(x, y) != 0) {
        p.left = std::min(p.left, x);
        p.top = std::min(p.top, y);
        p.right = std::max(p.right, x + 1);
        p.bottom = std::max(p.bottom, y + 1);
      }
  return p;
}

// The edges between horizontally neighbouring tiles of different colours on the sample's first
// map (above the opening message), each walked from one tile's centre to the other's along the
// tile row's middle: how many edges were walked, and how many of them pass through a colour
// between the two tiles' colours. Edges where something else is drawn over a tile are left out.
struct Edges {
  int walked = 0, blended = 0;
  // Blend pixels seen, and those within 2 per channel of a quarter or three quarters of the way
  // from one tile's colour to the other's (what a linear filter makes at exactly 2x).
  int blendPixels = 0, quarterMixes = 0;
};

// Each channel a + (b - a) x share.
std::uint32_t MixOf(std::uint32_t a, std::uint32_t b, double share) {
  std::uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const double v = Channel(a, shift) + (Channel(b, shift) - Channel(a, shift)) * share;
    out |= static_cast<std::uint32_t>(v + 0.5) << shift;
  }
  return out;
}
bool Near(std::uint32_t p, std::uint32_t q) {
  for (int shift : {0, 8, 16})
    if (std::abs(Channel(p, shift) - Channel(q, shift)) > 2) return false;
  return true;
}
Edges TileEdges(const zd_test::WindowPixels& w, const Placement& at) {
  const MapData sample = SampleMap();
  const std::vector<std::uint32_t> colours = SampleChipColours();
  const double sx = at.Width() / 640.0, sy = at.Height() / 480.0;
  const auto X = [&](double x) { return at.left + static_cast<int>(x * sx); };
  const auto Y = [&](double y) { return at.top + static_cast<int>(y * sy); };
  Edges edges;
  for (int ty = 0; ty * 32 + 32 <= 300; ++ty)
    for (int tx = 0; tx + 1 < 20; ++tx) {
      const auto chip = [&](int x) {
        return sample.layers[0][static_cast<std::size_t>(x)][static_cast<std::size_t>(ty)];
      };
      const std::uint32_t a = colours[static_cast<std::size_t>(chip(tx))];
      const std::uint32_t b = colours[static_cast<std::size_t>(chip(tx + 1))];
      if (a == b) continue;
      const int y = Y(ty * 32 + 16);
      const int from = X(tx * 32 + 8), to = X(tx * 32 + 56);
      bool clean = w.At(from, y) == a && w.At(to, y) == b, blended = false;
      int blendPixels = 0, quarterMixes = 0;
      for (int x = from; x <= to && clean; ++x) {
        const std::uint32_t p = w.At(x, y);
        if (Between(p, a, b)) {
          blended = true;
          ++blendPixels;
          quarterMixes += Near(p, MixOf(a, b, 0.25)) || Near(p, MixOf(a, b, 0.75));
        } else if (p != a && p != b) {
          clean = false;
        }
      }
      if (!clean) continue;
      ++edges.walked;
      edges.blended += blended;
      edges.blendPixels += blendPixels;
      edges.quarterMixes += quarterMixes;
    }
  return edges;
}

class ScreenScalingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ZdSetMessageBoxHeadless(true);
  }
};

// How many window pixels outside the picture are not the given colour.
int LetterboxPixelsNot(const zd_test::WindowPixels& w, const Placement& at, std::uint32_t colour) {
  int other = 0;
  for (int y = 0; y < w.height; ++y)
    for (int x = 0; x < w.width; ++x)
      if ((x < at.left || x >= at.right || y < at.top || y >= at.bottom) && w.At(x, y) != colour) ++other;
  return other;
}

// The band around the picture: the program's background colour where the present paints it.
// Direct3D 11 clears its whole buffer to it; Direct3D 9 clears the full-screen back buffer to
// it, and in a maximised window paints the band only for a window that the user cannot resize
// (the engine's can be resized, so that band stays black); the software path paints only the
// picture and a black full-screen band.
std::uint32_t BandColour(BackEnd b, Shape shape) {
  if (b == BackEnd::Direct3D11) return kBackground;
  if (b == BackEnd::Direct3D9 && shape == Shape::FullScreen) return kBackground;
  return 0;
}

const BackEnd kBackEnds[] = {BackEnd::Direct3D11, BackEnd::Direct3D9, BackEnd::Software};

// The picture about twice the screen, its tile edges hard or blended as the scaling byte says
// and alike on every back end, and the band of the window around it in its colour.
TEST_F(ScreenScalingRun, ScalingByteChoosesHardOrBlendedTileEdgesOnEveryBackEnd) {
  for (Shape shape : {Shape::Maximised, Shape::FullScreen})
    for (int scalingByte : {0, 1}) {
      std::vector<Seen> seen;
      for (BackEnd b : kBackEnds) {
        SCOPED_TRACE(std::string(Name(b)) + " " + Name(shape) + " byte 18 = " + std::to_string(scalingByte));
        seen.push_back(PlayOn(b, shape, scalingByte));
        const Seen& s = seen.back();
        ASSERT_EQ(s.api, ApiOf(b)) << "ended on another graphics API";
        const Placement at = PictureOf(s.frame);
        std::printf("%s %s byte 18 = %d: window %d x %d, picture (%d, %d)-(%d, %d)\n", Name(b), Name(shape),
                    scalingByte, s.frame.width, s.frame.height, at.left, at.top, at.right, at.bottom);
        // About twice the screen: the scaled picture, not the screen 1:1.
        EXPECT_GE(at.Width(), 1270);
        EXPECT_GE(at.Height(), 950);
        const Edges edges = TileEdges(s.frame, at);
        EXPECT_GE(edges.walked, 10);
        if (scalingByte == 0) {
          EXPECT_EQ(edges.blended, 0) << "nearest scaling: no colour between two tiles' colours";
        } else {
          EXPECT_EQ(edges.blended, edges.walked) << "smooth scaling: every edge blends";
          // Full screen is exactly 2x on every back end: two blend pixels an edge, a quarter and
          // three quarters of the way across.
          if (shape == Shape::FullScreen) {
            EXPECT_EQ(edges.blendPixels, 2 * edges.walked);
            EXPECT_EQ(edges.quarterMixes, edges.blendPixels);
          }
        }
        const int band = s.frame.width * s.frame.height - at.Width() * at.Height();
        EXPECT_GT(band, 1000) << "the scaled screen leaves a band of the window";
        EXPECT_EQ(LetterboxPixelsNot(s.frame, at, BandColour(b, shape)), 0) << "the band around the picture";
        std::printf("  %d edges walked, %d blended, %d blend pixels, %d quarter mixes\n", edges.walked, edges.blended,
                    edges.blendPixels, edges.quarterMixes);
      }
    }
}

// With the game's run-while-inactive byte 19 at 0 a minimised window waits in the window
// system without frames (its processor use falls to the wait's, printed) and plays on when it
// is restored.
TEST_F(ScreenScalingRun, MinimisedWindowWaitsWithoutFramesAndPlaysOnWhenRestored) {
  for (BackEnd b : kBackEnds) {
    SCOPED_TRACE(Name(b));
    const Seen s = PlayOn(b, Shape::Minimised, 0, 0);
    ASSERT_EQ(s.api, ApiOf(b));
    std::printf("%s: playing %.0f ms processor in %.0f ms; minimised %.0f ms processor in %.0f ms (%d sleeps)\n",
                Name(b), s.playingCpuMs, s.playingWallMs, s.minimisedCpuMs, s.minimisedWallMs, s.sleeps);
    EXPECT_EQ(s.sleeps, kMinimisedSleeps) << "the minimised window waited in the window system";
    EXPECT_EQ(s.framesWhileMinimised, 0);
    EXPECT_EQ(s.presentsWhileMinimised, 0);
    EXPECT_GE(s.framesAfterRestore, kCloseFrame - kMinimiseFrame - 2) << "frames go on after the restore";
  }
}

}  // namespace screen_scaling
