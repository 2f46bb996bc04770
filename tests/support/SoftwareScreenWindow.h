// A real window with the graphics module started on the software path at a chosen screen
// size and depth, for tests that read back what the X server shows. Call from a fixture's
// SetUp (it skips the test without a display) and TearDown. Link platform_user32, ZdGraphics
// and ZdGraphicsWin.
#pragma once

#include <gtest/gtest.h>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "platform/user32/User32.h"

namespace zd_test {

inline HWND& SoftwareScreenWindowHandle() {
  static HWND window = nullptr;
  return window;
}

// Registers the window class, shows a popup window of the screen's size at (0, 0) and starts
// the graphics module with the screen settings stored before the start.
inline void OpenSoftwareScreenWindow(const char16_t* className, int width, int height, int colourBits) {
  using namespace ZeDod;
  if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
  ZdIgnoreDisplayFocus(true);
  ResetGraphicsBackendForTest();
  ResetGraphicsModuleForTest();
  EnsureWinApiTable();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = className;
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND& window = SoftwareScreenWindowHandle();
  window = CreateWindowExW(0, className, u"graphics", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOW);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  GetGraphicsBackendHost().GetOutputWindowHandle = [] { return SoftwareScreenWindowHandle(); };
  // Before the start the screen settings are only stored.
  GetGraphicsModuleHost().IsLibraryInitialised = [] { return 0; };
  ASSERT_EQ(SetScreenSizeAndDepth(width, height, colourBits, 0), 0);
  GetGraphicsModuleHost().IsLibraryInitialised = GraphicsModuleHost{}.IsLibraryInitialised;
  ASSERT_EQ(StartGraphicsModule(), 0);
}

inline void CloseSoftwareScreenWindow(const char16_t* className) {
  using namespace ZeDod;
  EndGraphicsModule();
  HWND& window = SoftwareScreenWindowHandle();
  if (window) DestroyWindow(window);
  window = nullptr;
  UnregisterClassW(className, nullptr);
  ResetGraphicsModuleForTest();
  ResetGraphicsBackendForTest();
}

}  // namespace zd_test
