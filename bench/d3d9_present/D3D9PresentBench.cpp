// One 640 x 480 frame shown through the Direct3D 9 sub back buffer transfer and Present on the
// OpenGL core, against the Direct3D 11 back end's Graphics_D3D11_Present of the same screen on
// the same context (each waits for its frame with glFinish).
// Goal: ratio_d3d11 <= 1.2. Run under a display with OpenGL 3.3 (xvfb-run -a).
// No outside program here: a present alone, without the frame loop's pacing around it, has no
// plain counterpart that does the same (a plain program swaps its own drawable). The present's
// cost against a plain SDL2 + OpenGL program presenting the same window on the same driver is
// bench/frame_pacing's Direct3D 9 row (cpu_vs_plain).
#include <benchmark/benchmark.h>

#include "bench/support/GpuBenchWindow.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;
using zd_bench::Seconds;

constexpr int kScreenW = 640, kScreenH = 480;
HWND g_nine = nullptr;

void BM_Present(benchmark::State& state) {
  if (!zd_bench::StartGpuBench(state, u"D3D9PresentBench")) return;
  HWND eleven = zd_bench::OpenGpuBenchWindow(u"D3D9PresentBench", u"eleven", 0, kScreenW, kScreenH);
  g_nine = zd_bench::OpenGpuBenchWindow(u"D3D9PresentBench", u"nine", kScreenW, kScreenW, kScreenH);

  // Direct3D 11: the back end's device, swap chain and sub back buffer on the first window.
  zd_bench::AimDirect3D11At(eleven, kScreenW, kScreenH);
  GetGraphicsBackendState().VSyncWaitOff = 1;
  if (Graphics_D3D11_Device_Setup() != 0 || Graphics_D3D11_SubBackBuffer_Create() != 0 ||
      Graphics_D3D11_Device_SetDefaultStates() != 0) {
    state.SkipWithError("the Direct3D 11 device could not be set up");
    return;
  }

  // Direct3D 9: the layer's device on the second window and a sub back buffer surface.
  ZdGpuRegisterD3D9Module();
  GetGraphicsBackendHost().GetOutputWindowHandle = [] { return g_nine; };
  IDirect3DSurface9* sub = nullptr;
  IDirect3DSurface9* back = nullptr;
  if (LoadD3D9Dll() != 0 || D3D9_CreateObject() != 0 || D3D9_CreateDeviceObject() != 0 ||
      D3D9Dev_CreateRenderTarget(kScreenW, kScreenH, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &sub, nullptr) !=
          S_OK ||
      D3D9Dev_GetBackBuffer(&back) != S_OK) {
    state.SkipWithError("the Direct3D 9 device could not be made");
    return;
  }
  D3D9SubBackBuffer = {sub, nullptr, kScreenW, kScreenH, D3DFMT_X8R8G8B8, back, kScreenW, kScreenH, 0};
  D3D9Dev_ColorFill(sub, nullptr, 0xFF336699u);

  for (auto _ : state) {
    const double nine = Seconds([] {
      for (int frame = 0; frame < 20; ++frame) Graphics_D3D9_SubBackBuffer_Transfer();
      glFinish();
    });
    const double eleven = Seconds([] {
      for (int frame = 0; frame < 20; ++frame) Graphics_D3D11_Present();
      glFinish();
    });
    state.SetIterationTime(nine / 20);
    state.counters["ratio_d3d11"] = nine / eleven;
  }

  D3D9SubBackBuffer = {};
  back->Release();
  sub->Release();
  ResetD3D9ApiForTest();
  Graphics_D3D11_Terminate();
  DestroyWindow(g_nine);
  DestroyWindow(eleven);
}
BENCHMARK(BM_Present)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
