// A device re-creation with the same settings (mode 0, as after a lost device) on a 640 x 480
// window until the new device shows its first frame: the Direct3D 9 back end's
// Graphics_D3D9_Device_Recreate and a present against the Direct3D 11 back end's
// Graphics_D3D11_Device_Recreate and Graphics_D3D11_Present, each back end set up alone on the
// window. The first present on a new GL context pays for the window's drawable: Direct3D 9's
// creation presents its cleared back buffer, Direct3D 11's pays at its next frame, so both
// count that frame. Goal: ratio_d3d11 <= 1.5. Run under a display with OpenGL 3.3 (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/gpu/Gpu.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/ZdGraphicsD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdChar/ZdChar.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;

constexpr int kScreenW = 640, kScreenH = 480, kRounds = 3;
HWND g_window = nullptr;

template <class F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double RecreateDirect3D11() {
  GetGraphicsPlatformSettings().GraphicsApi = 2;
  if (Graphics_D3D11_Device_Setup() != 0 || Graphics_D3D11_SubBackBuffer_Create() != 0 ||
      Graphics_D3D11_Device_SetDefaultStates() != 0)
    return -1;
  const double seconds = Seconds([] {
    for (int i = 0; i < kRounds; ++i) {
      Graphics_D3D11_Device_Recreate(0, kScreenW, kScreenH, 32, 0);
      Graphics_D3D11_Present();
    }
    glFinish();
  });
  Graphics_D3D11_Terminate();
  return seconds;
}

double RecreateDirect3D9() {
  GetGraphicsPlatformSettings().GraphicsApi = 1;
  if (Graphics_D3D9_Device_Setup() != 0) return -1;
  GetGraphicsBackendState().HardwareRenderingFlag = 1;
  const double seconds = Seconds([] {
    for (int i = 0; i < kRounds; ++i) {
      Graphics_D3D9_Device_Recreate(0, kScreenW, kScreenH, 32, 0);
      Graphics_D3D9_SubBackBuffer_Transfer();
    }
    glFinish();
  });
  Graphics_D3D9_Terminate();
  return seconds;
}

void BM_Recreate(benchmark::State& state) {
  UseUtf8CharCode();
  InitializeBaseImage();
  ZdIgnoreDisplayFocus(true);
  EnsureWinApiTable();
  if (!ZdHasDisplay() || !ZdGpuAvailable()) {
    state.SkipWithError("no OpenGL 3.3 core context on this display");
    return;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"D3D9RecreateBench";
  RegisterClassExW(&wc);
  g_window = CreateWindowExW(0, u"D3D9RecreateBench", u"recreate", WS_POPUP, 0, 0, kScreenW, kScreenH, nullptr,
                             nullptr, nullptr, nullptr);
  ShowWindow(g_window, SW_SHOW);
  GraphicsBackendState& s = GetGraphicsBackendState();
  s.ScreenWidth = kScreenW;
  s.ScreenHeight = kScreenH;
  s.VSyncWaitOff = 1;

  GetD3D11ApiHooks().GetWindowDesktopRect = [](RECT* rect) {
    *rect = RECT{0, 0, kScreenW, kScreenH};
    return 0;
  };
  GetD3D11ApiHooks().IsWindowedMode = [] { return 1; };
  ConnectD3D11DrawingHalf();
  GetD3D11SetupParts().GetOutputWindowHandle = [] { return g_window; };
  GetD3D11BackendHooks().IsWindowDestroyed = [] { return 0; };
  ZdGpuRegisterD3D11Modules();
  ZdGpuRegisterD3D9Module();
  GetGraphicsBackendHost().GetOutputWindowHandle = [] { return g_window; };
  // The switch's release reaches each back end's own, as the connect steps make it.
  Direct3D9Backend().Device_Release = Graphics_D3D9_Device_Release;
  Direct3D11Backend().Device_Release = Graphics_D3D11_Device_Release;

  for (auto _ : state) {
    const double eleven = RecreateDirect3D11();
    const double nine = RecreateDirect3D9();
    if (eleven < 0 || nine < 0) {
      state.SkipWithError("a device could not be set up");
      break;
    }
    state.SetIterationTime(nine / kRounds);
    state.counters["ratio_d3d11"] = nine / eleven;
  }
  DestroyWindow(g_window);
}
BENCHMARK(BM_Recreate)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
