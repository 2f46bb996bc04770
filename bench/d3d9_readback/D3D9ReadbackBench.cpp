// A 640 x 480 screen read back on the OpenGL core: Graphics_D3D9_LockDrawTarget of the back
// buffer by each route (a direct lock, and the copy through the back end's kept render target
// and a pooled system-memory surface) against Graphics_D3D11_LockDrawTarget of the Direct3D 11
// back end's screen on the same context, each back end as it stands (Direct3D 11 makes its
// staging copy at every lock).
// Goal: ratio_d3d11 <= 1.5 for each route. Run under a display with OpenGL 3.3 (xvfb-run -a).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "bench/support/GpuBenchWindow.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawTargetRead.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTargetRead.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"

namespace {

using namespace ZeDod;
using zd_bench::Seconds;

constexpr int kScreenW = 640, kScreenH = 480;
HWND g_nine = nullptr;

void BM_LockScreen(benchmark::State& state) {
  const int direct = static_cast<int>(state.range(0));
  if (!zd_bench::StartGpuBench(state, u"D3D9ReadbackBench")) return;
  // Direct3D 11's lock makes and frees buffers of a screen's size each time. glibc serves a
  // block of exactly the size it last gave back to the system from fresh pages again (its
  // mmap threshold only rises past sizes freed so far, and the top of the heap is trimmed),
  // so in a fresh process every such lock paid a page fault per 4 KiB: 100 times its cost
  // once the process had freed one larger block. Both sides are measured with the heap
  // serving these sizes from memory it keeps, as a process that has run a while does.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  HWND eleven = zd_bench::OpenGpuBenchWindow(u"D3D9ReadbackBench", u"eleven", 0, kScreenW, kScreenH);
  g_nine = zd_bench::OpenGpuBenchWindow(u"D3D9ReadbackBench", u"nine", kScreenW, kScreenW, kScreenH);

  zd_bench::AimDirect3D11At(eleven, kScreenW, kScreenH);
  GetGraphicsBackendState().VSyncWaitOff = 1;
  if (Graphics_D3D11_Device_Setup() != 0 || Graphics_D3D11_SubBackBuffer_Create() != 0 ||
      Graphics_D3D11_Device_SetDefaultStates() != 0) {
    state.SkipWithError("the Direct3D 11 device could not be set up");
    return;
  }

  // Direct3D 9: the layer's device on the second window, its back buffer as the screen.
  ZdGpuRegisterD3D9Module();
  GetGraphicsBackendHost().GetOutputWindowHandle = [] { return g_nine; };
  IDirect3DSurface9* back = nullptr;
  if (LoadD3D9Dll() != 0 || D3D9_CreateObject() != 0 || D3D9_CreateDeviceObject() != 0 ||
      D3D9Dev_GetBackBuffer(&back) != S_OK) {
    state.SkipWithError("the Direct3D 9 device could not be made");
    return;
  }
  D3D9Device.BackBufferSurface = back;
  D3D9Device.ScreenFormat = D3DFMT_X8R8G8B8;
  D3D9Device.UseBackBufferLock = direct;
  D3D9Dev_ColorFill(back, nullptr, 0xFF336699u);

  const RECT whole{0, 0, kScreenW, kScreenH};
  // Locks that fail are counted (a failed lock does none of the work).
  int failed = 0;
  const auto lockNine = [&](int times) {
    for (int frame = 0; frame < times; ++frame) {
      BaseImage image{};
      if (Graphics_D3D9_LockDrawTarget(whole, &image, nullptr, 0, 1, 0) == 0) {
        benchmark::DoNotOptimize(image.Data[image.Pitch * (kScreenH - 1)]);
        Graphics_D3D9_UnlockDrawTarget();
      } else {
        ++failed;
      }
    }
  };
  const auto lockEleven = [&](int times) {
    for (int frame = 0; frame < times; ++frame) {
      BaseImage image{};
      if (Graphics_D3D11_LockDrawTarget(&whole, &image, nullptr, 0, 0, 0) == 0) {
        benchmark::DoNotOptimize(image.Data[image.Pitch * (kScreenH - 1)]);
        Graphics_D3D11_UnlockDrawTarget();
      } else {
        ++failed;
      }
    }
  };
  // The first locks make each side's staging objects: not part of a lock's cost.
  lockNine(2);
  lockEleven(2);
  double nineTotal = 0, elevenTotal = 0;
  for (auto _ : state) {
    const double nine = Seconds([&] { lockNine(10); });
    const double other = Seconds([&] { lockEleven(10); });
    state.SetIterationTime(nine / 10);
    nineTotal += nine;
    elevenTotal += other;
  }
  // The ratio of the summed times (one iteration alone is at the mercy of the load).
  state.counters["ratio_d3d11"] = nineTotal / elevenTotal;
  state.counters["d3d11_ms"] = elevenTotal * 100 / static_cast<double>(state.iterations());
  state.counters["failed"] = failed;

  Graphics_D3D9_DrawTargetRead_Release();
  Graphics_D3D9_SysMemTexturePool_ReleaseAll();
  D3D9Device.BackBufferSurface = nullptr;
  back->Release();
  ResetD3D9ApiForTest();
  Graphics_D3D11_Terminate();
  DestroyWindow(g_nine);
  DestroyWindow(eleven);
}
BENCHMARK(BM_LockScreen)->Arg(1)->Arg(0)->ArgName("direct")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
