// The test-play debug page of the status overlay drawn by the player's graphics on the
// library's software path into a real window: what the X server shows is compared with the
// colours the two translucent black boxes make of the game screen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/PlayerGraphics.h"
#include "engine/core/BlendModes.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/status/StatusOverlay.h"
#include "tests/support/EngineStateScope.h"
#include "tests/support/SoftwareScreenWindow.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

namespace {

// The engine's own host with F8 held.
class HeldF8Host : public engine::StatusOverlayHost {
 public:
  bool F8Held() override { return true; }
};

class StatusWindowTest : public ::testing::Test {
 protected:
  engine::testing::CoreStateScope core;
  engine::EngineServices services;
  PlayerGraphics graphics;

  void SetUp() override {
    zd_test::OpenSoftwareScreenWindow(u"StatusWindowTest", 640, 480, 32);
    if (IsSkipped() || HasFatalFailure()) return;
    services.SetGraphics(&graphics);
    engine::SetEngineServices(&services);
    engine::ResetStatusOverlay();
  }
  void TearDown() override {
    engine::ResetStatusOverlay();
    engine::SetEngineServices(nullptr);
    zd_test::CloseSoftwareScreenWindow(u"StatusWindowTest");
  }

  // The game screen of one flat colour, the overlay with F8 held, presented; what shows.
  zd_test::WindowPixels DrawOverFlatScreen() {
    engine::GraphicsServices& g = engine::Services().Graphics();
    g.SetBlendModeState(engine::kBlendNone, 255);
    g.DrawBoxShape(0, 0, 640, 480, g.MakeScreenColor(200, 100, 50), true);
    HeldF8Host host;
    engine::DrawStatusOverlay(host);
    g.PresentScreen();
    return zd_test::ReadWindowPixels(zd_test::SoftwareScreenWindowHandle());
  }
};

TEST_F(StatusWindowTest, DebugPageDarkensTheGameScreenInTwoBands) {
  engine::StartUpState().TestPlayFlag = 1;
  engine::World().statusOverlayMode = 0;
  const zd_test::WindowPixels shown = DrawOverFlatScreen();
  ASSERT_EQ(shown.width, 640);
  zd_test::SaveShownPng(shown);
  // Black at 180 of 255 over the whole page, then black at 120 of 255 over its lower part.
  auto darkened = [](int c, bool lower) {
    double v = c * (255.0 - 180.0) / 255.0;
    if (lower) v = v * (255.0 - 120.0) / 255.0;
    return v;
  };
  int wrong = 0;
  for (int y = 2; y < 480; y += 9) {
    for (int x = 3; x < 640; x += 7) {
      const bool lower = y >= 300;
      const std::uint32_t p = shown.At(x, y);
      const int r = static_cast<int>(p >> 16 & 0xFF), gr = static_cast<int>(p >> 8 & 0xFF),
                b = static_cast<int>(p & 0xFF);
      if (std::abs(r - darkened(200, lower)) > 3 || std::abs(gr - darkened(100, lower)) > 3 ||
          std::abs(b - darkened(50, lower)) > 3)
        ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << std::hex << shown.At(10, 10) << " " << shown.At(10, 400);
}

TEST_F(StatusWindowTest, NoDebugPageOutsideTestPlay) {
  engine::World().statusOverlayMode = 0;
  const zd_test::WindowPixels shown = DrawOverFlatScreen();
  ASSERT_EQ(shown.width, 640);
  EXPECT_EQ(shown.At(320, 100), 0xC86432u);
  EXPECT_EQ(shown.At(320, 400), 0xC86432u);
}

}  // namespace
