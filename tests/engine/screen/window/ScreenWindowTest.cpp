// The screen state's tone and the system state's fade drawn by the player's graphics on the
// library's software path into a real window: what the X server shows is compared with the
// pixels computed from the tile colours.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "app/PlayerGraphics.h"
#include "app/PlayerScreen.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/screen/ScreenState.h"
#include "engine/screen/SystemState.h"
#include "platform/user32/User32.h"
#include "tests/support/EngineScreenWindow.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

namespace {

struct Rgb {
  int r, g, b;
};

// Four flat tile colours, laid 2 x 2 over each 64 x 64 block of the screen.
constexpr Rgb kTileColours[4] = {{200, 100, 50}, {30, 220, 140}, {250, 250, 250}, {90, 0, 180}};
constexpr int kTile = 32;

std::string FlatTilePng(Rgb c) {
  std::vector<std::uint8_t> rgb;
  for (int i = 0; i < kTile * kTile; ++i) {
    rgb.push_back(static_cast<std::uint8_t>(c.r));
    rgb.push_back(static_cast<std::uint8_t>(c.g));
    rgb.push_back(static_cast<std::uint8_t>(c.b));
  }
  const std::vector<std::uint8_t> png = zd_test::EncodeRgbPng(kTile, kTile, rgb);
  return std::string(png.begin(), png.end());
}

int TileAt(int x, int y) { return ((y / kTile) % 2) * 2 + (x / kTile) % 2; }

class ScreenWindowTest : public zd_test::EngineScreenWindowTest {
 protected:
  ScreenWindowTest() : EngineScreenWindowTest(u"ScreenWindowTest", nullptr) {}

  std::vector<int> tiles;

  void SetUp() override {
    EngineScreenWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const Rgb& c : kTileColours) {
      tiles.push_back(screenGraphics.LoadGraphFromMemory(FlatTilePng(c)));
      ASSERT_GE(tiles.back(), 0);
    }
  }

  // One frame as the engine draws it: tone mode 0 around the map, the map of tiles, tone
  // mode 1 after it, the transition last.
  void DrawFrame(engine::ScreenState& screen, engine::SystemState* system) {
    engine::GraphicsServices& g = engine::Services().Graphics();
    screen.ApplyScreenFilters(0);
    g.ClearDrawTarget();
    g.SetBlendModeState(engine::kBlendNone, 255);
    int out[3] = {255, 255, 255};
    screen.ApplyScreenTone(0, false, out);
    for (int y = 0; y < 480; y += kTile) {
      for (int x = 0; x < 640; x += kTile) g.BlitGraph(x, y, tiles[static_cast<std::size_t>(TileAt(x, y))], false);
    }
    screen.ApplyScreenTone(1, false, nullptr);
    g.SetBlendModeState(engine::kBlendNone, 255);
    g.SetBrightnessRGB(255, 255, 255);
    if (system != nullptr) system->DrawTransition();
    g.SetBlendModeState(engine::kBlendNone, 255);
    g.PresentScreen();
  }

  // Pixels that differ from the expected colour by more than the tolerance per channel.
  static int Wrong(const zd_test::WindowPixels& shown, Rgb (*expected)(Rgb), int tolerance) {
    int wrong = 0;
    for (int y = 0; y < 480; y += 7) {
      for (int x = 0; x < 640; x += 5) {
        const Rgb e = expected(kTileColours[TileAt(x, y)]);
        const std::uint32_t p = shown.At(x, y);
        const int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF),
                  b = static_cast<int>(p & 0xFF);
        if (std::abs(r - e.r) > tolerance || std::abs(g - e.g) > tolerance || std::abs(b - e.b) > tolerance) ++wrong;
      }
    }
    return wrong;
  }
};

TEST_F(ScreenWindowTest, TilesShowPlainAndUnderATone) {
  engine::ScreenState screen;
  DrawFrame(screen, nullptr);
  zd_test::WindowPixels shown = zd_test::ReadWindowPixels(zd_test::SoftwareScreenWindowHandle());
  ASSERT_EQ(shown.width, 640);
  EXPECT_EQ(Wrong(shown, [](Rgb c) { return c; }, 0), 0);

  // Tone (-255, 0, 0): no red at all.
  screen.StartToneChange(-255, 0, 0, 0);
  screen.UpdateScreenEffects(1);
  screen.UpdateScreenEffects(1);
  DrawFrame(screen, nullptr);
  shown = zd_test::ReadWindowPixels(zd_test::SoftwareScreenWindowHandle());
  EXPECT_EQ(Wrong(shown, [](Rgb c) { return Rgb{0, c.g, c.b}; }, 1), 0);
  zd_test::SaveShownPng(shown);

  // Tone (-128, -64, 0): red at 127, green at 191 of 255.
  screen.StartToneChange(-128, -64, 0, 0);
  screen.UpdateScreenEffects(1);
  screen.UpdateScreenEffects(1);
  DrawFrame(screen, nullptr);
  shown = zd_test::ReadWindowPixels(zd_test::SoftwareScreenWindowHandle());
  EXPECT_EQ(Wrong(shown, [](Rgb c) { return Rgb{c.r * 127 / 255, c.g * 191 / 255, c.b}; }, 2), 0)
      << std::hex << shown.At(0, 0);
}

TEST_F(ScreenWindowTest, FadeShowsTheOldScreenOverTheNew) {
  engine::ScreenState screen;
  DrawFrame(screen, nullptr);  // the old screen: the plain tiles
  engine::SystemState system;
  system.CreateTransitionScreens();
  system.StartTransition();  // 20 frames, plain fade
  ASSERT_EQ(system.transitionRunning, 1);
  for (int i = 0; i < 10; ++i) system.UpdateTransitionTimer(1);  // left 9 of 20
  screen.StartToneChange(-255, -255, -255, 0);  // the new screen: black
  screen.UpdateScreenEffects(1);
  screen.UpdateScreenEffects(1);
  DrawFrame(screen, &system);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(zd_test::SoftwareScreenWindowHandle());
  // Alpha 255 x 9 / 20 = 114 of the old over black.
  EXPECT_EQ(Wrong(shown, [](Rgb c) { return Rgb{c.r * 114 / 255, c.g * 114 / 255, c.b * 114 / 255}; }, 2), 0);
}

TEST_F(ScreenWindowTest, TheClipConfinesTheCursorToTheGameScreenOfTheWindow) {
  SDL_Window* sdl = ZdGetSdlWindow(zd_test::SoftwareScreenWindowHandle());
  ASSERT_NE(sdl, nullptr);
  int windowX = 0, windowY = 0;
  SDL_GetWindowPosition(sdl, &windowX, &windowY);
  engine::GameIni().WindowModeFlag = 1;
  engine::SystemState system;
  system.mouseClipAvailable = 1;
  system.ClipMouseCursor(1);
  const SDL_Rect* area = SDL_GetWindowMouseRect(sdl);
  ASSERT_NE(area, nullptr);
  // The client area's top-left corner in screen coordinates, as the window's own origin.
  POINT origin{0, 0};
  ClientToScreen(zd_test::SoftwareScreenWindowHandle(), &origin);
  EXPECT_EQ(area->x, origin.x - windowX);
  EXPECT_EQ(area->y, origin.y - windowY);
  EXPECT_EQ(area->w, 640);
  EXPECT_EQ(area->h, 480);
  system.ClipMouseCursor(0);
  EXPECT_EQ(SDL_GetWindowMouseRect(sdl), nullptr);
}

}  // namespace
