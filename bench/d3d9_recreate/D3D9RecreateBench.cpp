// A device re-creation with the same settings (mode 0, as after a lost device) on a 640 x 480
// window until the new device shows its first frame: the Direct3D 9 back end's
// Graphics_D3D9_Device_Recreate and a present against the Direct3D 11 back end's
// Graphics_D3D11_Device_Recreate and Graphics_D3D11_Present, each back end set up alone on the
// window. The first present on a new GL context pays for the window's drawable: Direct3D 9's
// creation presents its cleared back buffer, Direct3D 11's pays at its next frame, so both
// count that frame. Goal: ratio_d3d11 <= 1.5. Run under a display with OpenGL 3.3 (xvfb-run -a).
// The outside reference (ratio_gl): a plain SDL2 + OpenGL program doing the same at GL's level
// on the same driver: a new 3.3 core context on its 640 x 480 window (the device's goes with its
// last device and comes back with the next), a 640 x 480 colour target and a depth-stencil
// buffer for it, both cleared, the target shown in the window, finished. The ratios are those of
// the times summed over the iterations (one alone is at the mercy of the machine's load).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "bench/support/GpuBenchWindow.h"
#include "bench/support/PlainGlWindow.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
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
  // The set-up measures the refresh period on a thread of its own (about eleven vertical
  // blanks); a game loses its device long after that has ended, so it ends here, before the
  // timed re-creations, instead of being waited for by the first of them.
  DDraw_RefreshPeriodTicks();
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

// The plain program's rounds: the context made again each round, its targets, a clear of both
// and the first present. -1 without a window or a context.
double RecreatePlainGl() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
  SDL_Window* window = nullptr;
  SDL_GLContext context = zd_bench::OpenPlainGlWindow("plain recreate", &window);
  double seconds = -1;
  if (context != nullptr) {
    zd_bench::ShowPlainBlackFrame(window);
    seconds = Seconds([&] {
      for (int i = 0; i < kRounds; ++i) {
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(context);
        context = SDL_GL_CreateContext(window);
        if (context == nullptr) return;
        SDL_GL_SetSwapInterval(0);
        GLuint colour = 0, depth = 0, framebuffer = 0;
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kScreenW, kScreenH, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kScreenW, kScreenH);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, kScreenW, kScreenH, 0, kScreenH, kScreenW, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(window);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &depth);
        glDeleteTextures(1, &colour);
      }
      glFinish();
    });
  }
  if (context != nullptr) {
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(context);
  } else {
    seconds = -1;
  }
  if (window != nullptr) SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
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

  double nines = 0, elevens = 0, plains = 0;
  for (auto _ : state) {
    const double eleven = RecreateDirect3D11();
    const double nine = RecreateDirect3D9();
    const double plain = RecreatePlainGl();
    if (eleven < 0 || nine < 0) {
      state.SkipWithError("a device could not be set up");
      break;
    }
    state.SetIterationTime(nine / kRounds);
    nines += nine;
    elevens += eleven;
    if (plain > 0 && plains >= 0) {
      plains += plain;
    } else {
      plains = -1;  // no plain program here: no ratio_gl
    }
  }
  if (elevens > 0) state.counters["ratio_d3d11"] = nines / elevens;
  if (plains > 0) state.counters["ratio_gl"] = nines / plains;
  DestroyWindow(g_window);
}
BENCHMARK(BM_Recreate)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
