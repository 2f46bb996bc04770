// A real window and the graphics module started on the software path at 640 x 480 and the
// test's parameter as colour depth (tests/support/SoftwareScreenWindow.h), for tests that read
// back what the X server shows; and the gradient PNG they draw.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include "tests/support/WindowPng.h"

#include <cstdint>
#include <vector>

#include "tests/support/SoftwareScreenWindow.h"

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
  return zd_test::EncodeRgbPng(64, 48, *rgb);
}

class SoftwareWindowFixture : public ::testing::TestWithParam<int> {
 public:
  static HWND Window() { return SoftwareScreenWindowHandle(); }

 protected:
  // The window as the tests name it; null until SetUp opened it.
  struct WindowName {
    operator HWND() const { return SoftwareScreenWindowHandle(); }
  } window;

  void SetUp() override { OpenSoftwareScreenWindow(u"SoftwareWindowTest", 640, 480, GetParam()); }
  void TearDown() override { CloseSoftwareScreenWindow(u"SoftwareWindowTest"); }
};

}  // namespace zd_test
