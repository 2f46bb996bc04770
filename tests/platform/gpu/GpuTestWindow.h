// What the OpenGL device tests share: a shown borderless window of the test's own class to draw
// into (Xvfb, Mesa's llvmpipe), the window messages drained, and interfaces let go of.
#pragma once

#include <gtest/gtest.h>

#include "platform/gpu/Gpu.h"
#include "platform/user32/User32.h"

namespace gpu_test {

template <typename T>
void Release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

inline void Drain() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Why a device test cannot run on this display (null: it can).
inline const char* NoGpuHere() {
  if (!ZdHasDisplay()) return "no display (run under xvfb-run)";
  if (!ZdGpuAvailable()) return "no OpenGL 3.3 core context on this display";
  return nullptr;
}

// A shown window of its own class at (0, 0); null when it cannot be made.
inline HWND OpenTestWindow(const char16_t* windowClass, int width, int height) {
  ZdIgnoreDisplayFocus(true);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = windowClass;
  if (RegisterClassExW(&wc) == 0) return nullptr;
  HWND window = CreateWindowExW(0, windowClass, u"gpu", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr,
                                nullptr);
  if (window != nullptr) ShowWindow(window, SW_SHOW);
  Drain();
  return window;
}

inline void CloseTestWindow(HWND& window, const char16_t* windowClass) {
  if (window != nullptr) DestroyWindow(window);
  window = nullptr;
  UnregisterClassW(windowClass, nullptr);
  Drain();
}

}  // namespace gpu_test
