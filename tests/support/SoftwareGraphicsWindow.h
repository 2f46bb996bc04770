// A real 640 x 480 pop-up window with the graphics module started on the software path at a
// colour depth, for tests that read back what the X server shows (zd_test::ReadWindowPixels).
// Link platform_user32, ZdGraphics and ZdGraphicsWin.
#pragma once

#include <gtest/gtest.h>

#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace zd_test {

class SoftwareGraphicsWindow {
 public:
  // Call from SetUp() (its assertions return from there); Window() is null when it failed.
  void Open(const char16_t* className, int depth) {
    using namespace ZeDod;
    className_ = className;
    ZdIgnoreDisplayFocus(true);
    ResetGraphicsBackendForTest();
    ResetGraphicsModuleForTest();
    EnsureWinApiTable();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = className;
    ASSERT_NE(RegisterClassExW(&wc), 0);
    current_ = CreateWindowExW(0, className, u"graphics", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                                      nullptr, nullptr);
    ASSERT_NE(current_, nullptr);
    ShowWindow(current_, SW_SHOW);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    GetGraphicsBackendHost().GetOutputWindowHandle = [] { return current_; };
    // Before the start the screen settings are only stored.
    GetGraphicsModuleHost().IsLibraryInitialised = [] { return 0; };
    ASSERT_EQ(SetScreenSizeAndDepth(640, 480, depth, 0), 0);
    GetGraphicsModuleHost().IsLibraryInitialised = nullptr;
    ASSERT_EQ(StartGraphicsModule(), 0);
  }
  void Close() {
    using namespace ZeDod;
    EndGraphicsModule();
    if (current_) DestroyWindow(current_);
    current_ = nullptr;
    if (className_) UnregisterClassW(className_, nullptr);
    ResetGraphicsModuleForTest();
    ResetGraphicsBackendForTest();
  }
  static HWND Window() { return current_; }

 private:
  static inline HWND current_ = nullptr;
  const char16_t* className_ = nullptr;
};

}  // namespace zd_test
