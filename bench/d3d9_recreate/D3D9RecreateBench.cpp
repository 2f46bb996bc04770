// A device re-creation with the same settings (mode 0, as after a lost device) on a 640 x 480
// window until the new device shows its first frame: the Direct3D 9 back end's
// Graphics_D3D9_Device_Recreate and a present against the Direct3D 11 back end's
// Graphics_D3D11_Device_Recreate and Graphics_D3D11_Present, each back end set up alone on the
// window. The first present on a new GL context pays for the window's drawable: Direct3D 9's
// creation presents its cleared back buffer, Direct3D 11's pays at its next frame, so both
// count that frame. Goal: ratio_d3d11 <= 1.5. Run under a display with OpenGL 3.3 (xvfb-run -a).
#include <benchmark/benchmark.h>

#include "bench/support/GpuBenchWindow.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;
using zd_bench::Seconds;

constexpr int kScreenW = 640, kScreenH = 480, kRounds = 3;
HWND g_window = nullptr;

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
  if (!zd_bench::StartGpuBench(state, u"D3D9RecreateBench")) return;
  g_window = zd_bench::OpenGpuBenchWindow(u"D3D9RecreateBench", u"recreate", 0, kScreenW, kScreenH);
  zd_bench::AimDirect3D11At(g_window, kScreenW, kScreenH);
  GetGraphicsBackendState().VSyncWaitOff = 1;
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
