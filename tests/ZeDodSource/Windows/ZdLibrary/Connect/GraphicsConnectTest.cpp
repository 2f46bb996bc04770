// The library started with its graphics module: the start selects the screens, a cleared
// back screen with a string drawn by the default font shows the string in the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "testkit/LibraryWindowJoin.h"
#include "tests/support/WindowPixels.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMask/ZdMask.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"

using namespace ZeDod;

namespace {

class GraphicsConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    zd_test::JoinLibraryWindowed("/tmp/zd-graphics-connect-test-" + std::to_string(::getpid()));
  }
  void TearDown() override { ResetLibraryParts(); }
};

TEST_F(GraphicsConnect, TheDefaultFontDrawsIntoTheBackScreenAndTheWindowShowsIt) {
  ASSERT_EQ(LibraryStartUp(), 0);
  EXPECT_EQ(IsGraphicsStarted(), 1);
  EXPECT_EQ(IsSoftwareRendering(), 1);
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(FillBoxShape(0, 0, 4, 4, 0xFFFFFF), 0);  // the 16 pixels of (0, 0)-(3, 3)
  ASSERT_EQ(DrawStringDefaultFont(20, 30, "WWW", 0xFFFFFF, 0), 0);
  ASSERT_EQ(PresentScreen(), 0);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 480);
  int inText = 0, inBox = 0, outside = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (shown.At(x, y) == 0) continue;
      if (x < 4 && y < 4) {
        // White on the default 16-bit screen: its 5:6:5 fields widen back to 255.
        inBox += shown.At(x, y) == 0xFFFFFFu ? 1 : 0;
        continue;
      }
      (x >= 20 && x < 100 && y >= 30 && y < 60 ? inText : outside) += 1;
    }
  }
  EXPECT_GT(inText, 20);
  EXPECT_EQ(inBox, 16);
  EXPECT_EQ(outside, 0);
  // After the start a new size restarts the module: 0 once 800 x 600 is in effect.
  EXPECT_EQ(SetScreenSizeAndDepth(800, 600, 16, 0), 0);
  int w = 0, h = 0, bits = 0;
  GetScreenSizeAndDepth(&w, &h, &bits);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(IsGraphicsStarted(), 1);
  EXPECT_EQ(SetScreenSizeAndDepth(800, 600, 24, 0), -1);
  EXPECT_EQ(LibraryShutDown(), 0);
  EXPECT_EQ(IsGraphicsStarted(), 0);
}

// A screen-mode change ends the font module with the graphics module: the default font the
// program set (its size, thickness and character spacing) is made again with the new module.
TEST_F(GraphicsConnect, TheDefaultFontKeepsItsSettingsAndSpacingAcrossAScreenModeChange) {
  ASSERT_EQ(LibraryStartUp(), 0);
  WCHAR face[256] = {};
  int size = 0, thickness = 0, type = 0, charSet = 0, edge = 0, italic = 0;
  ASSERT_EQ(GetDefaultFontSettings(face, &size, &thickness, nullptr, &type, &charSet, &edge, &italic), 0);
  ASSERT_EQ(size, 16);
  ASSERT_EQ(ChangeDefaultFontSettings(face, 24, 3, type, charSet, edge, italic), 0);
  ASSERT_EQ(SetDefaultFontCharSpacing(5), 0);
  struct Change {
    int width, height;
  };
  for (const Change& c : {Change{800, 600}, Change{640, 480}}) {
    ASSERT_EQ(SetScreenSizeAndDepth(c.width, c.height, 16, 0), 0) << c.width;
    int after = 0, afterThickness = 0;
    ASSERT_EQ(GetDefaultFontSettings(nullptr, &after, &afterThickness, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(after, 24) << c.width;
    EXPECT_EQ(afterThickness, 3) << c.width;
    EXPECT_EQ(GetDefaultFontCharSpacing(), 5) << c.width;
  }
  EXPECT_EQ(LibraryShutDown(), 0);
}

// Loading, blank graphs and the mask screen wait while the application is in the background
// (unless it may run there): the wait pumps the window's messages until it is active again.
// With the module stopped a graph is not set up.
TEST_F(GraphicsConnect, GraphsAndTheMaskScreenWaitWhileTheApplicationIsInactive) {
  ASSERT_EQ(LibraryStartUp(), 0);
  GraphLoadHost& load = GetGraphLoadHost();
  ASSERT_NE(load.IsGraphicsModuleRunning, GraphLoadHost{}.IsGraphicsModuleRunning);
  EXPECT_EQ(load.IsGraphicsModuleRunning(), 1);
  SetRunWhileInactiveFlag(0);
  struct Case {
    const char* name;
    int (*make)();
  };
  const Case cases[] = {
      {"blank graph", [] { return CreateBlankGraph(8, 8) > 0 ? 0 : -1; }},
      {"mask screen", [] { return AllocateMaskScreen(); }},
      {"mask paint", [] { return PaintMaskScreen(1); }},
  };
  for (const Case& c : cases) {
    SetAppActiveFlag(0);
    // The activation the window system sends when the user comes back.
    ASSERT_NE(PostMessageW(GetLibraryWindowHandle(), WM_ACTIVATE, WA_ACTIVE, 0), 0);
    EXPECT_EQ(c.make(), 0) << c.name;
    EXPECT_EQ(IsAppActive(), 1) << c.name << ": made without waiting for the window to come back";
  }
  SetRunWhileInactiveFlag(1);
  EXPECT_EQ(LibraryShutDown(), 0);
  EXPECT_EQ(load.IsGraphicsModuleRunning(), 0);
}

}  // namespace
