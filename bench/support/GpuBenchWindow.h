// What a benchmark drawing through the device back ends on real windows needs: the library's
// window layer started without waiting for focus, windows of the bench's own class, and the
// Direct3D 11 back end pointed at one of them as a windowed screen of the bench's size.
// Run such benchmarks under a display with OpenGL 3.3 (xvfb-run -a).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "platform/gpu/Gpu.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/ZdGraphicsD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace zd_bench {

// Wall seconds `work` takes.
template <class F>
double Seconds(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Starts the window layer and registers `windowClass`; false, with the benchmark marked
// skipped, where the display has no OpenGL 3.3 core context.
inline bool StartGpuBench(benchmark::State& state, const char16_t* windowClass) {
  using namespace ZeDod;
  UseUtf8CharCode();
  InitializeBaseImage();
  ZdIgnoreDisplayFocus(true);
  EnsureWinApiTable();
  if (!ZdHasDisplay() || !ZdGpuAvailable()) {
    state.SkipWithError("no OpenGL 3.3 core context on this display");
    return false;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = windowClass;
  RegisterClassExW(&wc);
  return true;
}

// A shown borderless window of `windowClass` at (x, 0); benches with two windows place them
// side by side so that neither hides the other.
inline HWND OpenGpuBenchWindow(const char16_t* windowClass, const char16_t* title, int x, int width, int height) {
  HWND window =
      CreateWindowExW(0, windowClass, title, WS_POPUP, x, 0, width, height, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(window, SW_SHOW);
  return window;
}

namespace detail {
inline HWND direct3D11Window = nullptr;
inline int screenWidth = 0, screenHeight = 0;
}  // namespace detail

// The screen size and the Direct3D 11 back end's set-up aimed at `window`, windowed on a
// desktop of the screen's size; the device itself is made by the bench
// (Graphics_D3D11_Device_Setup and what it needs next).
inline void AimDirect3D11At(HWND window, int width, int height) {
  using namespace ZeDod;
  detail::direct3D11Window = window;
  detail::screenWidth = width;
  detail::screenHeight = height;
  GraphicsBackendState& s = GetGraphicsBackendState();
  s.ScreenWidth = width;
  s.ScreenHeight = height;
  GetD3D11ApiHooks().GetWindowDesktopRect = [](RECT* rect) {
    *rect = RECT{0, 0, detail::screenWidth, detail::screenHeight};
    return 0;
  };
  GetD3D11ApiHooks().IsWindowedMode = [] { return 1; };
  ConnectD3D11DrawingHalf();
  // The draw settings the preparation reads, as the front end's reset leaves them, with the
  // whole screen to draw on.
  DrawSettings& d = GetDrawSettings();
  d = DrawSettings{};
  std::fill(std::begin(d.AddressU), std::end(d.AddressU), 3);
  std::fill(std::begin(d.AddressV), std::end(d.AddressV), 3);
  d.DrawArea[2] = width;
  d.DrawArea[3] = height;
  d.Depth2D[2] = d.Depth3D[2] = 4;
  d.FillMode = 3;
  d.AlphaTestMode = -1;
  d.MaxAnisotropy = 1;
  GetGraphicsBackendHost().GetOutputWindowHandle = [] { return detail::direct3D11Window; };
  ZdGpuRegisterD3D11Modules();
}

}  // namespace zd_bench
