// A real 640 x 480 pop-up window with the graphics module started on the software path at a
// colour depth, as an object for fixtures (tests/support/SoftwareScreenWindow.h does the work).
// Link platform_user32, ZdGraphics and ZdGraphicsWin.
#pragma once

#include "tests/support/SoftwareScreenWindow.h"

namespace zd_test {

class SoftwareGraphicsWindow {
 public:
  // Call from SetUp() (its assertions return from there); Window() is null when it failed.
  void Open(const char16_t* className, int depth) {
    className_ = className;
    OpenSoftwareScreenWindow(className, 640, 480, depth);
  }
  void Close() {
    if (className_) CloseSoftwareScreenWindow(className_);
    className_ = nullptr;
  }
  static HWND Window() { return SoftwareScreenWindowHandle(); }

 private:
  const char16_t* className_ = nullptr;
};

}  // namespace zd_test
