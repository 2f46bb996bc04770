// Checks shared by the window tests: what the window record says and what the platform
// window really shows must both be the expected rectangle.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/user32/User32.h"

namespace zd_test {

inline void ExpectWindowShows(HWND window, const RECT& expected, const std::string& name) {
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, expected.left) << name;
  EXPECT_EQ(rect.top, expected.top) << name;
  EXPECT_EQ(rect.right, expected.right) << name;
  EXPECT_EQ(rect.bottom, expected.bottom) << name;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(ZdGetSdlWindow(window), &x, &y);
  SDL_GetWindowSize(ZdGetSdlWindow(window), &w, &h);
  EXPECT_EQ(x, expected.left) << name;
  EXPECT_EQ(y, expected.top) << name;
  EXPECT_EQ(w, expected.right - expected.left) << name;
  EXPECT_EQ(h, expected.bottom - expected.top) << name;
}

}  // namespace zd_test
