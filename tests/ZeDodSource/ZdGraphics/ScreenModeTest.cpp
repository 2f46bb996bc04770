// Screen parameters before the start, the full-screen display-mode choice, the scaling of the
// screen into the display and the position mapping, the draw-screen lock and the present.
#include <gtest/gtest.h>

#include <vector>

#include "tests/ZeDodSource/ZdGraphics/GraphicsModuleFixture.h"

namespace {

using namespace ZeDod;
using zd_test::GraphicsModuleTest;

// The record's Modes pointer points into the modes vector beside it, so the two are kept in one
// object that lives as long as the test program.
struct FakeDisplay {
  std::vector<DisplayModeRecord> modes;
  DisplayRecord record{};
};
// The display list callback captures nothing and hands out a pointer, so it reaches the display
// through this static object, which outlives UseDisplay.
FakeDisplay& Display() {
  static FakeDisplay display;
  return display;
}

// One display with the desktop and modes given.
void UseDisplay(int desktopW, int desktopH, std::vector<DisplayModeRecord> modes) {
  FakeDisplay& d = Display();
  // The vector is stored before its data pointer and size are taken below. Changing d.modes later
  // without refilling the record would leave Modes pointing at freed memory, so a test wanting
  // other modes calls UseDisplay again.
  d.modes = std::move(modes);
  d.record = DisplayRecord{};
  d.record.Primary = 1;
  d.record.Width = d.record.DesktopWidth = desktopW;
  d.record.Height = d.record.DesktopHeight = desktopH;
  d.record.ColourBits = 32;
  d.record.RefreshRate = 60;
  d.record.Monitor = {0, 0, desktopW, desktopH};
  d.record.ModeCount = static_cast<int>(d.modes.size());
  d.record.Modes = d.modes.data();
  GetGraphicsModuleHost().GetDisplayList = [](int* count, int* primary) {
    *count = 1;
    *primary = 0;
    return &Display().record;
  };
}

class ScreenMode : public GraphicsModuleTest {};

TEST_F(ScreenMode, SizeAndDepthBeforeTheStartOnlyStoreValues) {
  GetGraphicsModuleHost().IsLibraryInitialised = [] { return 0; };
  struct Case {
    int w, h, bits, rate, result, storedW, storedH, storedBits;
  };
  // The rows run in order and build on each other: the two refused rows expect the 800 x 600 x 16
  // that the first row stored.
  const Case cases[] = {
      {800, 600, 0, 0, 0, 800, 600, 16},   // bits 0 mean 16
      {800, 600, 24, 0, -1, 800, 600, 16},  // 24 bits refused, nothing changed
      {0, 480, 16, 0, -1, 800, 600, 16},
      {1024, 768, 32, 60, 0, 1024, 768, 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetScreenSizeAndDepth(c.w, c.h, c.bits, c.rate), c.result) << c.w << "x" << c.h << "x" << c.bits;
    int w = 0, h = 0, bits = 0;
    GetScreenSizeAndDepth(&w, &h, &bits);
    EXPECT_EQ(w, c.storedW);
    EXPECT_EQ(h, c.storedH);
    EXPECT_EQ(bits, c.storedBits);
    EXPECT_EQ(GetGraphicsBackendState().ScreenWidth, c.storedW);
  }
  EXPECT_EQ(MemImgDefaultColorType, MemImgColorXrgb8);
  // With the low-resolution flag every size is 320 x 240.
  ASSERT_EQ(SetLowResolutionMode(), 0);
  // The call accepts 1280 x 720 with result 0, but the size read back is the low-resolution one.
  EXPECT_EQ(SetScreenSizeAndDepth(1280, 720, 16, 0), 0);
  int w = 0, h = 0;
  GetScreenSizeOrDefault(&w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

TEST_F(ScreenMode, IntegerMultipleKindFallsToTheSmallestMultipleAsKindThree) {
  GetGraphicsModuleHost().IsLibraryInitialised = [] { return 0; };
  GetGraphicsModuleHost().IsWindowedMode = [] { return 0; };
  // The list has no 640 x 360 mode. 1280 x 720 is twice the screen and 1920 x 1080 three times,
  // while 800 x 600 is no whole multiple, so the factor 2 must win although the larger mode comes
  // first.
  UseDisplay(1920, 1080, {{1920, 1080, 16, 60}, {1280, 720, 16, 60}, {800, 600, 16, 60}});
  ASSERT_EQ(SetScreenSizeAndDepth(640, 360, 16, 0), 0);
  ASSERT_EQ(SetFullScreenResolutionKind(), 0);
  int w = 0, h = 0;
  ASSERT_EQ(ChooseFullScreenDisplayMode(&w, &h), 0);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_EQ(GetFullScreenResolutionKind(), 3);
  // 640 x 360 doubled fills 1280 x 720 exactly, so there are no borders and both offsets are 0.
  RECT output{};
  ComputeFullScreenScaling(&output);
  EXPECT_EQ(output.left, 0);
  EXPECT_EQ(output.top, 0);
  EXPECT_EQ(output.right, 1280);
  EXPECT_EQ(output.bottom, 720);
  // An exact mode keeps kind 2.
  UseDisplay(1920, 1080, {{640, 360, 16, 60}, {1280, 720, 16, 60}});
  // The first choice ended with kind 3, so kind 2 is requested again. This time 640 x 360 itself
  // is listed and no multiple is needed.
  GetGraphicsBackendState().RequestedResolutionKind = 2;
  ChooseFullScreenDisplayMode(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(GetFullScreenResolutionKind(), 2);
}

TEST_F(ScreenMode, DesktopKindCentresTheScreenAndMapsPositionsBothWays) {
  GetGraphicsModuleHost().IsLibraryInitialised = [] { return 0; };
  GetGraphicsModuleHost().IsWindowedMode = [] { return 0; };
  UseDisplay(1920, 1080, {{1920, 1080, 32, 60}});
  ASSERT_EQ(SetScreenSizeAndDepth(640, 480, 16, 0), 0);
  int w = 0, h = 0;
  ChooseFullScreenDisplayMode(&w, &h);
  EXPECT_EQ(GetFullScreenResolutionKind(), 0);
  RECT output{};
  ComputeFullScreenScaling(&output);
  // The height limits the scale: 1080 / 480 = 2.25, against 1920 / 640 = 3. The width becomes 640
  // x 2.25 = 1440, and the 480 columns left over are split into 240 on each side.
  EXPECT_EQ(output.left, 240);
  EXPECT_EQ(output.top, 0);
  EXPECT_EQ(output.right - output.left, 1440);
  EXPECT_EQ(output.bottom - output.top, 1080);
  struct Case {
    int dx, dy, sx, sy;
  };
  // The centre maps as (960 - 240) / 2.25 = 320 and 540 / 2.25 = 240. The last pair is the
  // exclusive lower right corner, 240 + 1440 = 1680. All pairs divide evenly, so the way back
  // gives the same numbers without rounding.
  for (const Case& c : {Case{960, 540, 320, 240}, Case{240, 0, 0, 0}, Case{1680, 1080, 640, 480}}) {
    int sx = 0, sy = 0;
    DisplayToScreenPos(c.dx, c.dy, &sx, &sy);
    EXPECT_EQ(sx, c.sx);
    EXPECT_EQ(sy, c.sy);
    int dx = 0, dy = 0;
    ScreenToDisplayPos(c.sx, c.sy, &dx, &dy);
    EXPECT_EQ(dx, c.dx);
    EXPECT_EQ(dy, c.dy);
  }
  // A window shows the screen unscaled.
  GetGraphicsModuleHost().IsWindowedMode = [] { return 1; };
  int sx = 0, sy = 0;
  DisplayToScreenPos(960, 540, &sx, &sy);
  EXPECT_EQ(sx, 960);
}

TEST_F(ScreenMode, ALockBeyondTheDrawScreenFails) {
  UseScreen(false);
  BaseImage image{};
  // In turn: one column too wide, a negative left edge, an empty rectangle with left equal to
  // right, and one row too low.
  for (RECT r : {RECT{0, 0, 641, 480}, RECT{-1, 0, 10, 10}, RECT{10, 10, 10, 20}, RECT{0, 470, 10, 481}}) {
    EXPECT_EQ(LockDrawTargetPixels(&r, &image, -1, 0, 0), -1) << r.left << "," << r.top << "," << r.right;
  }
  // A refused lock must not leave the module marked as locked, and an unlock with nothing locked
  // still returns 0.
  EXPECT_EQ(GetGraphicsState().Locked, 0);
  EXPECT_EQ(UnlockDrawTargetPixels(), 0);
}

// The device lock is told what the front end resolved: the draw screen with its slot's surface
// and mip level for -1, a graph with -1 surface and mip taken as 0, a graph's mip level as asked.
TEST_F(ScreenMode, TheDeviceLockTakesTheTargetTheFrontEndResolved) {
  UseScreen(true);
  // At 100 x 60 the graph's mip level 1 is 50 x 30, the size the last row locks in full.
  const HandleValue graph = CreateRenderTargetGraph(100, 60, 0);
  ASSERT_GT(graph, 0);
  struct Case {
    RECT rect;
    int target, surface, mip;
    double wantTarget, wantSurface, wantMip;
  } cases[] = {
      {{0, 0, 640, 480}, -1, 5, 5, BackScreenHandle, 0, 0},
      {{10, 20, 100, 60}, graph, -1, -1, static_cast<double>(graph), 0, 0},
      {{0, 0, 50, 30}, graph, 0, 1, static_cast<double>(graph), 0, 1},
  };
  for (const Case& c : cases) {
    // Clearing the log each round makes the count of 1 and the last entry belong to this lock
    // alone.
    zd_test::BackendCalls().clear();
    zd_test::BackendResults()["D3D11_LockDrawTarget"] = 0;
    BaseImage image{};
    ASSERT_EQ(LockDrawTargetPixels(&c.rect, &image, c.target, c.surface, c.mip), 0) << c.target;
    ASSERT_EQ(zd_test::CountCalls("D3D11_LockDrawTarget"), 1);
    // The arguments are copied before the unlock, which adds its own entry to the log.
    const std::vector<double> args = zd_test::BackendCalls().back().args;
    EXPECT_EQ(args, (std::vector<double>{1, 1, c.wantTarget, c.wantSurface, c.wantMip, 1})) << c.target;
    EXPECT_EQ(UnlockDrawTargetPixels(), 0);
    EXPECT_EQ(zd_test::CountCalls("D3D11_UnlockDrawTarget"), 1);
  }
  // Beyond the graph's size at the mip level: refused before the device is asked.
  zd_test::BackendCalls().clear();
  BaseImage image{};
  // The right edge 51 is one past the 50 columns of mip level 1, though well inside the 100 of
  // level 0.
  const RECT beyond{0, 0, 51, 30};
  EXPECT_EQ(LockDrawTargetPixels(&beyond, &image, graph, 0, 1), -1);
  EXPECT_EQ(zd_test::CountCalls("D3D11_LockDrawTarget"), 0);
  DeleteGraph(graph);
}

TEST_F(ScreenMode, PresentFailsWithoutALibraryOrWindow) {
  UseScreen(true);
  // With the window gone the present must return before it reaches the back end, and must not
  // leave the presenting flag set.
  GetGraphicsModuleHost().IsWindowDestroyed = [] { return 1; };
  EXPECT_EQ(PresentScreen(), -1);
  EXPECT_TRUE(zd_test::BackendCalls().empty());
  EXPECT_EQ(IsPresentingNow(), 0);
  // A freshly made host supplies the default callback, so the same screen can be presented again.
  GetGraphicsModuleHost().IsWindowDestroyed = GraphicsModuleHost{}.IsWindowDestroyed;
  EXPECT_EQ(PresentScreen(), 7);  // the recording back end's present
  EXPECT_EQ(zd_test::BackendCallNames().back(), "D3D11_Present");
}

TEST_F(ScreenMode, ScreenPixelFormats) {
  struct Case {
    int type, bits;
    std::uint32_t red, blue;
  };
  // The masks tell the layouts apart: type 1 has its blue one bit higher than type 0, leaving bit
  // 0 free, type 2 has its red one bit lower, and types 3 and 4 swap red and blue.
  for (const Case& c : {Case{0, 16, 0xF800, 0x001F}, Case{1, 16, 0xF800, 0x003E}, Case{2, 16, 0x7C00, 0x001F},
                        Case{3, 32, 0x000000FF, 0x00FF0000}, Case{4, 32, 0x00FF0000, 0x000000FF}}) {
    const PixelFormat* f = GetScreenPixelFormat(c.type);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ColorBits, c.bits);
    EXPECT_EQ(f->RedMask, c.red);
    EXPECT_EQ(f->BlueMask, c.blue);
  }
  // Types run from 0 to 4, and the first number past them gives null instead of a format.
  EXPECT_EQ(GetScreenPixelFormat(5), nullptr);
}

}  // namespace
