// The software present, checked against what the X server shows in the output window.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user32/DisplaySettings.h"
#include "platform/user32/User32.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace {

using namespace ZeDod;

// Presents a known picture and reads the window back to compare it pixel by pixel. MakeScreen
// fills a memory image with four coloured quadrants and hands it to the graphics state, and
// PresentScreenToWindow draws it into the window that OpenWindow made. Pattern and Mismatches work
// out what should be visible, also when enlarged or reduced to 5:6:5. Tests change the host
// callbacks and state fields to bring in scaling, a tool bar, a present rectangle or full screen.
// The cases are skipped when there is no display.
struct Colour {
  int r, g, b;
};
// The quadrants: top-left, top-right, bottom-left, bottom-right.
constexpr Colour kQuadrants[4] = {{0xFF, 0x80, 0x40}, {0x12, 0xE7, 0x3C}, {0x81, 0x42, 0xFF}, {0xFF, 0xFF, 0xFF}};

// Red is in the high byte, so the first quadrant gives 0xFF8040. GDI brush colours have red in the
// low byte instead, which is why red appears below both as 0x0000FF and as 0xFF0000.
std::uint32_t Rgb(const Colour& c) { return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b); }
// The colour as 5:6:5 shows it: each field widened back to 8 bits with its high bits repeated
// below it (x << 3 | x >> 2, x << 2 | x >> 4).
std::uint32_t Rgb565(const Colour& c) {
  // The second quadrant, 0x12, 0xE7, 0x3C, becomes 0x10, 0xE7, 0x39: blue keeps 0x38 and gets its
  // top three bits, 1, below.
  return Rgb({(c.r & 0xF8) | c.r >> 5, (c.g & 0xFC) | c.g >> 6, (c.b & 0xF8) | c.b >> 5});
}

// Kept outside the fixture because the host callback that returns it captures nothing.
HWND gWindow = nullptr;

class SoftwarePresent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ZdIgnoreDisplayFocus(true);
    ResetGraphicsBackendForTest();
    // The enlargements below are checked pixel for pixel: nearest-point scaling asked for.
    GetGraphicsBackendState().ScreenScalingNearest = 1;
    EnsureWinApiTable();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"SoftwarePresentTest";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    GetGraphicsBackendHost().GetOutputWindowHandle = [] { return gWindow; };
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when no window was made.
    if (gWindow) DestroyWindow(gWindow);
    gWindow = nullptr;
    // The class can go only after its window is destroyed, and it has to go because the next test
    // registers the same name.
    UnregisterClassW(u"SoftwarePresentTest", nullptr);
    ReleaseMemImg(&screen);
    ReleaseMemImg(&aux);
    ResetGraphicsBackendForTest();
  }
  void OpenWindow(int width, int height) {
    // A popup without a border has a client area of exactly width x height, so window pixels and
    // picture pixels can be compared directly.
    gWindow = CreateWindowExW(0, u"SoftwarePresentTest", u"present", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(gWindow, nullptr);
    ShowWindow(gWindow, SW_SHOW);
    // Messages queued by creating and showing the window are handled here, before a test starts to
    // paint.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // A screen of the given colour type filled with the four quadrants.
  void MakeScreen(int width, int height, int colourType) {
    ASSERT_EQ(SetupMemImg(&screen, width, height, 0, colourType, 0, 0), 0);
    ASSERT_EQ(SetupMemImg(&aux, width, height, 0, colourType, 0, 0), 0);
    for (int q = 0; q < 4; ++q) {
      // q % 2 is the column and q / 2 the row. On a 640 x 480 screen q = 1 gives 320, 0, 640, 240.
      RECT r{(q % 2) * width / 2, (q / 2) * height / 2, (q % 2 + 1) * width / 2, (q / 2 + 1) * height / 2};
      const Colour& c = kQuadrants[q];
      FillMemImgRect(&screen, &r, PackPixelColor(screen.Base->Format, c.r, c.g, c.b, 255));
    }
    GraphicsBackendState& s = GetGraphicsBackendState();
    // The state only borrows the fixture's images; the reset in TearDown drops these pointers once
    // the images are released.
    s.ScreenImage = &screen;
    s.AuxImage = &aux;
    s.ScreenWidth = width;
    s.ScreenHeight = height;
  }
  static const Colour& Pattern(int x, int y, int width, int height) {
    // The right half adds 1 and the bottom half adds 2, matching the order of kQuadrants.
    return kQuadrants[(x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0)];
  }
  // Counts the window pixels that differ from the pattern scaled by `scale`.
  static int Mismatches(const zd_test::WindowPixels& shown, int width, int height, int scale, bool reduced) {
    int wrong = 0;
    for (int y = 0; y < height * scale; ++y) {
      for (int x = 0; x < width * scale; ++x) {
        // Dividing by the scale finds the source pixel. At scale 2 window columns 0 and 1 both
        // show column 0, and column 320 shows 160, the first of the right half of a 320-wide
        // screen.
        const Colour& c = Pattern(x / scale, y / scale, width, height);
        wrong += shown.At(x, y) != (reduced ? Rgb565(c) : Rgb(c)) ? 1 : 0;
      }
    }
    return wrong;
  }
  // Zeroed from the start, since TearDown releases both even when MakeScreen has not run.
  MEMIMG screen{}, aux{};
};

TEST_F(SoftwarePresent, A32BitScreenIsShownExactly) {
  OpenWindow(640, 480);
  MakeScreen(640, 480, MemImgColorXrgb8);
  EXPECT_EQ(PresentScreenToWindow(), 0);
  zd_test::WindowPixels shown = zd_test::ReadWindowPixels(gWindow);
  // The size is checked first so that the loop below reads inside the captured picture.
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 480);
  EXPECT_EQ(Mismatches(shown, 640, 480, 1, false), 0);
  zd_test::SaveShownPng(shown);
}

TEST_F(SoftwarePresent, A16BitScreenShowsThePatternIn565) {
  OpenWindow(640, 480);
  MakeScreen(640, 480, MemImgColor565);
  EXPECT_EQ(PresentScreenToWindow(), 0);
  zd_test::WindowPixels shown = zd_test::ReadWindowPixels(gWindow);
  ASSERT_FALSE(shown.pixels.empty());
  EXPECT_EQ(Mismatches(shown, 640, 480, 1, true), 0);
}

TEST_F(SoftwarePresent, WindowScaleAndLowResolutionEnlargeEachPixel) {
  OpenWindow(640, 480);
  MakeScreen(320, 240, MemImgColorXrgb8);
  GetGraphicsBackendHost().GetWindowScaleFactors = [](double* x, double* y) {
    *x = *y = 2;
    return 0;
  };
  EXPECT_EQ(PresentScreenToWindow(), 0);
  EXPECT_EQ(Mismatches(zd_test::ReadWindowPixels(gWindow), 320, 240, 2, false), 0);

  // The 320 x 240 screen shown at 640 x 480 without a window scale.
  GetGraphicsBackendHost().GetWindowScaleFactors = GraphicsBackendHost{}.GetWindowScaleFactors;
  HDC dc = GetDC(gWindow);
  RECT all{0, 0, 640, 480};
  // Blackens the window, or the picture left by the first present would satisfy the second check
  // by itself.
  FillRect(dc, &all, GetStockBrush(BLACK_BRUSH));
  ReleaseDC(gWindow, dc);
  GetGraphicsBackendState().LowResolutionFlag = 1;
  EXPECT_EQ(PresentScreenToWindow(), 0);
  EXPECT_EQ(Mismatches(zd_test::ReadWindowPixels(gWindow), 320, 240, 2, false), 0);
}

// With the library's tool bar the client height is the output height and the bar takes the
// rest, so the screen keeps its own height: 2 x 1 here, centred in the 128 x 80 client area.
TEST_F(SoftwarePresent, WithTheToolBarTheScreenKeepsItsHeight) {
  OpenWindow(128, 80);
  MakeScreen(64, 48, MemImgColorXrgb8);
  GraphicsBackendHost& host = GetGraphicsBackendHost();
  host.GetWindowScaleFactors = [](double* x, double* y) {
    *x = *y = 2;
    return 0;
  };
  // Equal to the height of the window opened above, so the client area counts as output height in
  // full.
  host.GetToolBarClientHeight = [] { return 80; };
  HDC dc = GetDC(gWindow);
  RECT all{0, 0, 128, 80};
  HBRUSH red = CreateSolidBrush(0x0000FF);
  FillRect(dc, &all, red);
  DeleteObject(red);
  ReleaseDC(gWindow, dc);
  EXPECT_EQ(PresentScreenToWindow(), 0);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(gWindow);
  ASSERT_FALSE(shown.pixels.empty());
  // The 48 rows are centred in 80, so (80 - 48) / 2 = 16 red rows lie above and below, and the
  // picture covers rows 16 to 63. Columns are doubled, which puts the middle at x = 32 * 2 = 64;
  // rows are not, which puts it at y = 16 + 24 = 40. The points lie on both sides of these edges.
  struct Case {
    int x, y;
    std::uint32_t colour;
  } cases[] = {{0, 15, 0xFF0000u},          {0, 16, Rgb(kQuadrants[0])},   {63, 39, Rgb(kQuadrants[0])},
               {64, 39, Rgb(kQuadrants[1])}, {0, 40, Rgb(kQuadrants[2])},   {127, 63, Rgb(kQuadrants[3])},
               {127, 64, 0xFF0000u}};
  for (const Case& c : cases) EXPECT_EQ(shown.At(c.x, c.y), c.colour) << c.x << "," << c.y;
}

TEST_F(SoftwarePresent, APresentRectangleOutsideTheScreenFailsAndLeavesTheWindow) {
  OpenWindow(64, 48);
  MakeScreen(64, 48, MemImgColorXrgb8);
  EXPECT_EQ(PresentScreenToWindow(), 0);
  zd_test::WindowPixels before = zd_test::ReadWindowPixels(gWindow);
  // The screen is cleared after the first present, so a present that went through by mistake would
  // change the window.
  FillMemImgRect(&screen, nullptr, 0);
  GraphicsBackendState& s = GetGraphicsBackendState();
  s.PresentRectFlag = 1;
  // Starts at x = 100 while the screen is only 64 wide, so the two do not overlap.
  s.PresentRect = {100, 0, 200, 48};
  EXPECT_EQ(PresentScreenToWindow(), -1);
  EXPECT_EQ(zd_test::ReadWindowPixels(gWindow).pixels, before.pixels);
  // Without screen surfaces nothing is presented, and that is no failure.
  s.PresentRectFlag = 0;
  // The rectangle is switched off before the image is taken away, so the missing image is the only
  // reason nothing is drawn.
  s.AuxImage = nullptr;
  EXPECT_EQ(PresentScreenToWindow(), 0);
  EXPECT_EQ(zd_test::ReadWindowPixels(gWindow).pixels, before.pixels);
}

TEST_F(SoftwarePresent, AfterAModeChangeTenPresentsPaintTheDisplayBlackFirst) {
  OpenWindow(96, 72);
  MakeScreen(64, 48, MemImgColorXrgb8);
  GraphicsBackendHost& host = GetGraphicsBackendHost();
  host.IsWindowedMode = [] { return 0; };
  host.ChooseFullScreenDisplayMode = [](int* w, int* h) {
    *w = 96;
    *h = 72;
    return 0;
  };
  // The picture gets 64 x 48 pixels in the middle of the 96 x 72 display, the screen's own size,
  // so it is not scaled and leaves a border all round.
  host.ComputeFullScreenScaling = [](RECT* r) {
    *r = {16, 12, 80, 60};
    return 0;
  };
  auto savedChange = WinApiTable.ChangeDisplaySettingsAFunc;
  WinApiTable.ChangeDisplaySettingsAFunc = [](DEVMODEA*, DWORD) { return DISP_CHANGE_SUCCESSFUL; };
  GetGraphicsBackendState().ActiveResolutionKind = 1;
  // The accepted mode change starts the countdown of ten that the loop below uses up.
  ASSERT_EQ(ApplyFullscreenDisplayMode(), 0);
  WinApiTable.ChangeDisplaySettingsAFunc = savedChange;

  HBRUSH red = CreateSolidBrush(0x0000FF);
  RECT all{0, 0, 96, 72};
  // One present more than the countdown, to see the border painting stop.
  for (int present = 1; present <= 11; ++present) {
    HDC dc = GetDC(gWindow);
    // Red is painted anew each time, so a black border can only come from the present that
    // follows.
    FillRect(dc, &all, red);
    ReleaseDC(gWindow, dc);
    EXPECT_EQ(PresentScreenToWindow(), 0);
    zd_test::WindowPixels shown = zd_test::ReadWindowPixels(gWindow);
    ASSERT_FALSE(shown.pixels.empty());
    // The border outside the picture: black for ten presents, then left alone.
    EXPECT_EQ(shown.At(2, 2), present <= 10 ? 0u : 0xFF0000u) << "present " << present;
    EXPECT_EQ(shown.At(16, 12), Rgb(kQuadrants[0])) << "present " << present;
    // The rectangle ends before 80, 60, so 79, 59 is the last pixel of the picture, as 16, 12 is
    // the first.
    EXPECT_EQ(shown.At(79, 59), Rgb(kQuadrants[3])) << "present " << present;
  }
  // The eleventh present leaves the countdown at 0 and does not take it below.
  EXPECT_EQ(GetGraphicsPlatformSettings().FullScreenRepaintCountdown, 0);
  DeleteObject(red);
}

}  // namespace
