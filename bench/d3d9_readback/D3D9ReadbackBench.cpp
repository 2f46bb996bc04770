// A 640 x 480 screen read back on the OpenGL core: Graphics_D3D9_LockDrawTarget of the back
// buffer by each route (a direct lock, and the copy through the back end's kept render target
// and a pooled system-memory surface) against Graphics_D3D11_LockDrawTarget of the Direct3D 11
// back end's screen on the same context, each back end as it stands (Direct3D 11 makes its
// staging copy at every lock), and against the plainest readback of the same size on the same
// OpenGL driver in the same process: a plain SDL2 + OpenGL 3.3 program's glReadPixels of a
// 640 x 480 offscreen colour buffer into memory (BGRA bytes, as a lock hands them), run first
// (ratio_gl). On
// both of these sides the screen is filled with a new colour before each read (a colour fill,
// a clear), so that every lock reads a changed screen as after a frame's drawing.
// Direct3D 11's lock pays for a staging copy of its own, which makes it the slower reference.
// Goal: ratio_gl <= 1.5 for each route (ratio_d3d11 shown beside it). Run under a display with OpenGL 3.3 (xvfb-run -a).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <vector>

#include "bench/support/GpuBenchWindow.h"
#include "bench/support/PlainGlWindow.h"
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
// Seconds per readback of the plain program, measured first.
double g_plainSeconds = 0;

void BM_PlainGlReadPixels(benchmark::State& state) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  SDL_Window* window = nullptr;
  SDL_GLContext context = zd_bench::OpenPlainGlWindow("plain readback", &window);
  if (context == nullptr) {
    state.SkipWithError("no OpenGL 3.3 context");
  } else {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kScreenW) * kScreenH * 4);
    // The screen is an offscreen 640 x 480 colour buffer, as the layer's back buffer is (the
    // window's own buffer would be read through the X server).
    GLuint frame = 0, colour = 0;
    glGenFramebuffers(1, &frame);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kScreenW, kScreenH);
    glBindFramebuffer(GL_FRAMEBUFFER, frame);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) state.SkipWithError("no framebuffer");
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const auto read = [&](int times) {
      for (int i = 0; i < times; ++i) {
        // A changed screen each time, as on the Direct3D 9 side.
        glClearColor(static_cast<float>(i % 7) / 7.0f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glReadPixels(0, 0, kScreenW, kScreenH, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels[static_cast<std::size_t>(kScreenW) * 4 * (kScreenH - 1)]);
      }
    };
    read(2);
    double total = 0;
    for (auto _ : state) {
      const double took = Seconds([&] { read(10); });
      state.SetIterationTime(took / 10);
      total += took;
    }
    g_plainSeconds = total / 10 / static_cast<double>(state.iterations());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &frame);
    glDeleteRenderbuffers(1, &colour);
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(context);
  }
  if (window != nullptr) SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_PlainGlReadPixels)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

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
      // A changed screen each time, as after a frame's drawing: nothing read before is current.
      D3D9Dev_ColorFill(back, nullptr, 0xFF000000u | static_cast<std::uint32_t>(frame * 0x010203));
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
  if (g_plainSeconds > 0) {
    state.counters["ratio_gl"] = nineTotal / 10 / static_cast<double>(state.iterations()) / g_plainSeconds;
  }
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
