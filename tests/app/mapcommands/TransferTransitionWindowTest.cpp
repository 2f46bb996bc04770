// A transfer with a transition, run by the interpreter over the player's services, fades the
// captured frame out over the new one in a real window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/PlayerGraphics.h"
#include "app/PlayerMapCommandServices.h"
#include "app/PlayerScreen.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/screen/MessageWindows.h"
#include "engine/screen/SystemState.h"
#include "tests/engine/event/commands/MapCommandTestSupport.h"
#include "tests/support/SoftwareScreenWindow.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

namespace {

constexpr const char16_t* kTransferClass = u"TransferTransitionWindow";
constexpr int kTransferTile = 32;
constexpr std::uint8_t kOldR = 200, kOldG = 120, kOldB = 40;

class TransferTransitionWindow : public datacmdtest::MapCommandTest {
 protected:
  engine::EngineServices engineServices;
  PlayerGraphics graphics;
  PlayerScreenGraphics screenGraphics;
  // The player's services, noting whether the hold of transition 2 is already set when the
  // transition starts.
  class HoldWatchingServices : public PlayerMapCommandServices {
   public:
    void StartTransferTransition(bool hold) override {
      holdSeen = engine::TheSystemState().transitionHold != 0;
      PlayerMapCommandServices::StartTransferTransition(hold);
    }
    bool holdSeen = false;
  };
  HoldWatchingServices player;
  int oldTile = -1;
  bool opened = false;

  void SetUp() override {
    zd_test::OpenSoftwareScreenWindow(kTransferClass, 640, 480, 32);
    if (IsSkipped() || HasFatalFailure()) return;
    opened = true;
    engineServices.SetGraphics(&graphics);
    engine::SetEngineServices(&engineServices);
    engine::SetScreenGraphics(&screenGraphics);
    engine::StartUpState().ScreenWidth = 640;
    engine::StartUpState().ScreenHeight = 480;
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < kTransferTile * kTransferTile; ++i) rgb.insert(rgb.end(), {kOldR, kOldG, kOldB});
    const std::vector<std::uint8_t> png = zd_test::EncodeRgbPng(kTransferTile, kTransferTile, rgb);
    oldTile = screenGraphics.LoadGraphFromMemory(std::string(png.begin(), png.end()));
    ASSERT_GE(oldTile, 0);
    // The interpreter's game is set up after the library start, which resets the world.
    MapCommandTest::SetUp();
    SetMapCommandServices(&player);
    engine::RenewSystemState();
    engine::TheSystemState().CreateTransitionScreens();
    ASSERT_EQ(&GetEventSystemState(), &engine::TheSystemState());
  }
  void TearDown() override {
    if (!opened) return;
    engine::RenewSystemState();
    engine::GetTalkWindowState() = engine::TalkWindowState();
    engine::SetScreenGraphics(nullptr);
    engine::SetEngineServices(nullptr);
    zd_test::CloseSoftwareScreenWindow(kTransferClass);
    MapCommandTest::TearDown();
  }

  // The old frame: the flat tile over the whole screen (drawn, not yet presented).
  void DrawOldFrame() {
    engine::GraphicsServices& g = engine::Services().Graphics();
    g.ClearDrawTarget();
    g.SetBlendModeState(engine::kBlendNone, 255);
    for (int y = 0; y < 480; y += kTransferTile) {
      for (int x = 0; x < 640; x += kTransferTile) g.BlitGraph(x, y, oldTile, false);
    }
  }
  // A frame of the new map (black) with the transition over it, presented.
  void DrawNewFrame() {
    engine::GraphicsServices& g = engine::Services().Graphics();
    g.ClearDrawTarget();
    g.SetBlendModeState(engine::kBlendNone, 255);
    engine::TheSystemState().DrawTransition();
    g.SetBlendModeState(engine::kBlendNone, 255);
    g.PresentScreen();
  }
  // Sampled pixels that differ from the old colour at alpha a / 255 over black.
  static int WrongOverBlack(const zd_test::WindowPixels& shown, int alpha) {
    const int er = kOldR * alpha / 255, eg = kOldG * alpha / 255, eb = kOldB * alpha / 255;
    int wrong = 0;
    for (int y = 0; y < 480; y += 7) {
      for (int x = 0; x < 640; x += 5) {
        const std::uint32_t p = shown.At(x, y);
        if (std::abs(static_cast<int>(p >> 16 & 0xFF) - er) > 2 || std::abs(static_cast<int>(p >> 8 & 0xFF) - eg) > 2 ||
            std::abs(static_cast<int>(p & 0xFF) - eb) > 2) {
          ++wrong;
        }
      }
    }
    return wrong;
  }
};

EventCommand TransferWithTransition(std::int32_t transition) {
  // The player to (3, 4) of the current map; bits 4-7 of the flags select the transition.
  return MakeCommand(cmd::kTransfer, 0, {-1, 3, 4, -1, transition << 4});
}

TEST_F(TransferTransitionWindow, TheCapturedFrameFadesOutOverTheNewMap) {
  DrawOldFrame();
  RunFrames({TransferWithTransition(1)});
  ASSERT_TRUE(engine::World().transfer.requested);
  engine::SystemState& system = engine::TheSystemState();
  ASSERT_EQ(system.transitionRunning, 1);
  EXPECT_FALSE(player.holdSeen);
  // The default prepared transition: a plain fade of 20 frames. Each frame the alpha of the
  // old frame is 255 x left / 20, left = the timer less one step.
  struct Step {
    int updates, alpha;
  } steps[] = {{1, 255 * 18 / 20}, {9, 255 * 9 / 20}, {8, 255 * 1 / 20}};
  for (const Step& s : steps) {
    for (int i = 0; i < s.updates; ++i) system.UpdateTransitionTimer(1);
    DrawNewFrame();
    const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(zd_test::SoftwareScreenWindowHandle());
    ASSERT_EQ(shown.width, 640);
    EXPECT_EQ(WrongOverBlack(shown, s.alpha), 0) << "after " << s.updates << " more updates, pixel "
                                                  << std::hex << shown.At(0, 0);
    if (s.updates == 9) zd_test::SaveShownPng(shown);
  }
  // Past the end: the new map alone.
  for (int i = 0; i < 3; ++i) system.UpdateTransitionTimer(1);
  DrawNewFrame();
  DrawNewFrame();
  EXPECT_EQ(system.transitionRunning, 0);
  EXPECT_EQ(WrongOverBlack(zd_test::ReadWindowPixels(zd_test::SoftwareScreenWindowHandle()), 0), 0);
}

TEST_F(TransferTransitionWindow, OnlyKindsOneAndTwoStartAndTwoHolds) {
  struct Case {
    int transition;
    bool starts, holds;
  } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}, {3, false, false}, {15, false, false}};
  for (const Case& c : cases) {
    engine::RenewSystemState();
    engine::TheSystemState().CreateTransitionScreens();
    engine::World().transfer.requested = false;
    player.holdSeen = false;
    DrawOldFrame();
    RunFrames({TransferWithTransition(c.transition)});
    EXPECT_EQ(engine::TheSystemState().transitionRunning, c.starts ? 1 : 0) << "transition " << c.transition;
    EXPECT_EQ(player.holdSeen, c.holds) << "transition " << c.transition;
  }
}

TEST_F(TransferTransitionWindow, AShownMessageOrARunningTransitionStartsNothingNew) {
  engine::SystemState& system = engine::TheSystemState();
  // The windows' showing flag (the message window's and the choice window's alike) refuses
  // the capture; a message the interpreter has handed over but no window shows yet does not.
  engine::GetTalkWindowState().messageShowing = true;
  player.StartTransferTransition(true);
  EXPECT_EQ(system.transitionRunning, 0);
  EXPECT_EQ(system.transitionCaptured, 0);
  engine::GetTalkWindowState().messageShowing = false;
  system.messageRequest = 1;
  player.StartTransferTransition(false);
  ASSERT_EQ(system.transitionRunning, 1);
  for (int i = 0; i < 5; ++i) system.UpdateTransitionTimer(1);
  const int left = system.transitionLeft;
  player.StartTransferTransition(false);  // runs already: not restarted
  EXPECT_EQ(system.transitionLeft, left);
}

}  // namespace

namespace {

TEST_F(TransferTransitionWindow, TheScreenCopyTakesTheTopLeftOfTheDrawScreen) {
  const int graph = screenGraphics.CreateBlankGraph(320, 240);
  const int wholeScreen = screenGraphics.CreateBlankGraph(640, 480);
  ASSERT_GE(graph, 0);
  DrawOldFrame();
  // The graph takes the top-left 320 x 240; shown alone it covers the top-left quarter.
  EXPECT_EQ(player.CopyDrawScreenToGraph(320, 240, graph), 0);
  // A graph of another size, or none: nothing copied.
  EXPECT_EQ(player.CopyDrawScreenToGraph(320, 240, wholeScreen), -1);
  EXPECT_EQ(player.CopyDrawScreenToGraph(320, 240, 999999), -1);
  engine::GraphicsServices& g = engine::Services().Graphics();
  g.ClearDrawTarget();
  g.SetBlendModeState(engine::kBlendNone, 255);
  g.BlitGraph(0, 0, graph, false);
  g.PresentScreen();
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(zd_test::SoftwareScreenWindowHandle());
  ASSERT_EQ(shown.width, 640);
  const std::uint32_t old = (std::uint32_t{kOldR} << 16) | (std::uint32_t{kOldG} << 8) | kOldB;
  struct Point {
    int x, y;
    std::uint32_t rgb;
  } points[] = {{0, 0, old}, {319, 239, old}, {160, 100, old}, {320, 0, 0}, {0, 240, 0}, {639, 479, 0}};
  for (const Point& p : points) {
    EXPECT_EQ(shown.At(p.x, p.y) & 0xFFFFFF, p.rgb) << p.x << ", " << p.y;
  }
}

}  // namespace
