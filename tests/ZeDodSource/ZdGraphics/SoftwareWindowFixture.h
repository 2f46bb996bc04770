// A real window and the graphics module started on the software path at 640 x 480 and the
// test's parameter as colour depth, for tests that read back what the X server shows.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <vector>

#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace zd_test {

// A 64 x 48 PNG (RGB) whose pixel (x, y) is (x * 4, y * 5, 255 - x * 3), made with libpng.
inline std::vector<std::uint8_t> GradientPng(std::vector<std::uint8_t>* rgb) {
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      rgb->push_back(static_cast<std::uint8_t>(x * 4));
      rgb->push_back(static_cast<std::uint8_t>(y * 5));
      rgb->push_back(static_cast<std::uint8_t>(255 - x * 3));
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 64;
  image.height = 48;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb->data(), 64 * 3, nullptr);
  std::vector<std::uint8_t> png(size);
  png_image_write_to_memory(&image, png.data(), &size, 0, rgb->data(), 64 * 3, nullptr);
  png.resize(size);
  return png;
}

class SoftwareWindowFixture : public ::testing::TestWithParam<int> {
 public:
  static HWND Window() { return window; }

 protected:
  static inline HWND window = nullptr;

  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    using namespace ZeDod;
    ZdIgnoreDisplayFocus(true);
    ResetGraphicsBackendForTest();
    ResetGraphicsModuleForTest();
    EnsureWinApiTable();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"SoftwareWindowTest";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    window = CreateWindowExW(0, u"SoftwareWindowTest", u"graphics", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    GetGraphicsBackendHost().GetOutputWindowHandle = [] { return window; };
    // Before the start the screen settings are only stored.
    GetGraphicsModuleHost().IsLibraryInitialised = [] { return 0; };
    ASSERT_EQ(SetScreenSizeAndDepth(640, 480, GetParam(), 0), 0);
    GetGraphicsModuleHost().IsLibraryInitialised = nullptr;
    ASSERT_EQ(StartGraphicsModule(), 0);
  }
  void TearDown() override {
    using namespace ZeDod;
    EndGraphicsModule();
    if (window) DestroyWindow(window);
    window = nullptr;
    UnregisterClassW(u"SoftwareWindowTest", nullptr);
    ResetGraphicsModuleForTest();
    ResetGraphicsBackendForTest();
  }
};

}  // namespace zd_test
