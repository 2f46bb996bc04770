// Exclusive full screen on a display without a window manager (the test's X server has none):
// the focus goes to another window and comes back, and the library is active again and shows
// new frames, on both devices and the software path.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>

#include "ZeDodSource/ZdGraphics/GraphRestore.h"
#include "platform/gpu/Gpu.h"
#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9WindowStart.h"

namespace exclusive_focus_test {

using namespace ZeDod;
using d3d9_window_start::Path;

class ExclusiveFocusWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    // Another client's window to give the focus to.
    other_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 64, 64, 0, 0, 0);
    XMapWindow(x_, other_);
    XSync(x_, False);
  }
  void TearDown() override {
    ZdIgnoreDisplayFocus(true);
    if (x_ != nullptr) {
      XDestroyWindow(x_, other_);
      XCloseDisplay(x_);
    }
  }

  // The X window behind the library's window.
  static Window LibraryXWindow() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window* sdl = ZdGetSdlWindow(GetLibraryWindowHandle());
    if (sdl == nullptr || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
  }
  void FocusTo(Window window) {
    XSetInputFocus(x_, window, RevertToPointerRoot, CurrentTime);
    XSync(x_, False);
  }
  // Pumps the library's messages until its activity is `active` (false when it never gets so).
  static bool ActiveBecomes(bool active) {
    return zd_test::PollUntil(
        [&] {
          LibraryProcessMessages();
          return (IsAppActive() != 0) == active;
        },
        std::chrono::seconds(20));
  }

  Display* x_ = nullptr;
  Window other_ = 0;
};

// A frame of one colour over the screen, shown.
void ShowColour(Path path, int r, int g, int b) {
  DrawBoxShape(0, 0, 640, 480, MakeScreenColor(r, g, b), 1);
  d3d9_window_start::ShowFrame(path);
}

TEST_F(ExclusiveFocusWindow, FocusLostAndGivenBackInExclusiveFullScreenShowsNewFramesAgain) {
  for (const Path path : {Path::Direct3D9, Path::Direct3D11, Path::Software}) {
    SCOPED_TRACE(d3d9_window_start::Name(path));
    d3d9_window_start::StartedLibrary started;
    zd_test::JoinLibraryWindowed(std::string("/tmp/zd-focus-") + d3d9_window_start::Name(path) + "-" +
                                     std::to_string(::getpid()),
                                 {ConnectDirect3D11Backend, ConnectDirect3D9Backend});
    ZdIgnoreDisplayFocus(false);
    if (path == Path::Direct3D9) SelectDirect3D9NoEx();
    if (path == Path::Software) {
      SetUseHardwareRendering(0);
      SetDirect3D11Allowed(0);
    }
    StoreWindowModeFlag(0);
    SetFullScreenResolutionKindValue(2);
    SetScreenSizeAndDepth(640, 480, 32, 0);
    ASSERT_EQ(LibraryStartUp(), 0);
    ASSERT_EQ(GetGraphicsApi(), d3d9_window_start::ApiOf(path));
    // As the player: graphics lost with the device are made again (none here), so a lost
    // display does not end the program.
    SetGraphRestoreCallback([] {});
    const Window library = LibraryXWindow();
    ASSERT_NE(library, 0u);

    FocusTo(library);
    ASSERT_TRUE(ActiveBecomes(true)) << "the window never became active";
    // The screen fills the display's width, scaled, below a black band: its middle is the
    // display's middle.
    ShowColour(path, 200, 40, 40);
    EXPECT_EQ(d3d9_window_start::ShownWhen(640, 512, 0xC82828u).At(640, 512), 0xC82828u);

    FocusTo(other_);
    ASSERT_TRUE(ActiveBecomes(false)) << "the focus loss never reached the library";
    FocusTo(library);
    // Inactive, every draw would wait for the activity to come back: only draw once it has.
    if (!ActiveBecomes(true)) {
      ADD_FAILURE() << "the library stayed inactive with the focus back";
      continue;
    }
    ShowColour(path, 40, 200, 40);
    const zd_test::WindowPixels shown = d3d9_window_start::ShownWhen(640, 512, 0x28C828u);
    ASSERT_GT(shown.width, 640);
    EXPECT_EQ(shown.At(640, 512), 0x28C828u);
    EXPECT_EQ(shown.At(100, 200), 0x28C828u);
  }
}

}  // namespace exclusive_focus_test
