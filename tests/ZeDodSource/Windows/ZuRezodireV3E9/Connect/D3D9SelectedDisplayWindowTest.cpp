// Full screen on the display the game chose: the Direct3D 9 device opens on that display's
// adapter, the front end learns that display's top-left corner, and the pointer on it maps to
// the screen through that corner. The test's X server has one screen: the stand-in reports two
// displays in its place (its top and bottom halves side by side, apart in both directions).
#include <gtest/gtest.h>

#include <vector>

#include "platform/gpu/Gpu.h"
#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9WindowStart.h"

namespace selected_display_test {

using namespace ZeDod;
using d3d9_window_start::Path;

class SelectedDisplayWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
  void TearDown() override { ZdOverrideDisplays(nullptr, 0); }
};

// Where the device and the pointer land for a display set-up and a chosen display. No display
// here has a 640 x 480 mode, so the screen is scaled into the display's middle: on 1280 x 1024
// twice over from (0, 32), on 640 x 512 as it is from (0, 16). The pointer is placed at the
// display's corner plus `pointer`, which is the screen's (100, 50) by that scaling.
struct DisplayCase {
  const char* name;
  std::vector<RECT> displays;  // empty: the X server's own single screen
  int chosen;
  int left, top;  // the chosen display's corner, as the set-up gives it
  POINT pointer;
};

TEST_F(SelectedDisplayWindow, AFullScreenDeviceTakesTheChosenDisplaysCornerAndThePointerMapsThroughIt) {
  const std::vector<DisplayCase> cases = {
      {"one display", {}, 0, 0, 0, {200, 132}},
      {"two displays, the second chosen", {{0, 0, 640, 512}, {640, 512, 1280, 1024}}, 1, 640, 512, {100, 66}},
      {"two displays, the first chosen", {{0, 0, 640, 512}, {640, 512, 1280, 1024}}, 0, 0, 0, {100, 66}},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZdOverrideDisplays(c.displays.empty() ? nullptr : c.displays.data(), static_cast<int>(c.displays.size()));
    d3d9_window_start::StartedLibrary started;
    zd_test::JoinLibraryWindowed("/tmp/zd-display-d3d9-" + std::to_string(::getpid()),
                                 {ConnectDirect3D11Backend, ConnectDirect3D9Backend});
    SelectDirect3D9NoEx();
    StoreWindowModeFlag(0);
    SetFullScreenResolutionKindValue(2);
    SetScreenSizeAndDepth(640, 480, 32, 0);
    ASSERT_EQ(GetDisplayCount(), c.displays.empty() ? 1 : static_cast<int>(c.displays.size()));
    ASSERT_EQ(SelectDisplay(c.chosen), 0);
    ASSERT_EQ(LibraryStartUp(), 0);
    ASSERT_EQ(GetGraphicsApi(), 1);
    EXPECT_EQ(D3D9_SelectedAdapter(), c.chosen);
    EXPECT_EQ(GetGraphicsState().MonitorLeft, c.left);
    EXPECT_EQ(GetGraphicsState().MonitorTop, c.top);
    ASSERT_TRUE(SetCursorPos(c.left + c.pointer.x, c.top + c.pointer.y));
    int x = -1, y = -1;
    zd_test::PollUntil([&] { return GetCursorScreenPos(&x, &y) == 0 && x == 100 && y == 50; });
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
  }
}

}  // namespace selected_display_test
