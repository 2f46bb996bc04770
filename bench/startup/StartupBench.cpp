// Start-up to the first frame, each start in a fresh child process (forked from this one,
// which itself never touches the display): the library started as the player starts it (a
// 640 x 480 window, 32-bit screen) on Direct3D 11 and on the software path, up to its first
// cleared and presented screen, against a plain SDL2 + OpenGL program (SDL's video, a 640 x 480
// OpenGL window, a 3.3 core context, a clear and a swap, glFinish). The time runs from the
// fork to the child's report of its shown frame; both sides are the same binary, so loading
// it costs them alike. Medians of 7 starts; goal: Direct3D 11 at most 1.5x the plain program.
// Run under xvfb-run.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "platform/user32/User32.h"

namespace {

enum class Side { Direct3D11, Software, PlainGl };

// The child's work: true once its first frame is shown.
bool StartAndShowOneFrame(Side side) {
  if (side == Side::PlainGl) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("start", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr) return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) return false;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    glFinish();
    return true;
  }
  using namespace ZeDod;
  if (!ZdHasDisplay()) return false;
  ZdSetModuleFolder("/tmp/zd-startup-bench-" + std::to_string(::getpid()));
  ZdIgnoreDisplayFocus(true);
  ResetLibraryParts();
  ConnectLibraryParts();
  ConnectDirect3D11Backend();
  ResetWindowSettings();
  StoreWindowModeFlag(1);
  if (side == Side::Software) {
    SetUseHardwareRendering(0);
    SetDirect3D11Allowed(0);
  }
  SetScreenSizeAndDepth(640, 480, 32, 0);
  if (LibraryStartUp() != 0) return false;
  if ((side == Side::Direct3D11) != (IsSoftwareRendering() == 0)) return false;
  SetDrawTarget(BackScreenHandle);
  ClearDrawTarget();
  PresentScreen();
  return true;
}

// One start in a child process: seconds from the fork to its report, or a negative value.
double OneStart(Side side) {
  int pipes[2];
  if (::pipe(pipes) != 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipes[0]);
    const char ok = StartAndShowOneFrame(side) ? 1 : 0;
    if (::write(pipes[1], &ok, 1) != 1) _exit(2);
    // What the library leaves at its end is not part of the start.
    _exit(0);
  }
  ::close(pipes[1]);
  char ok = 0;
  const bool read = child > 0 && ::read(pipes[0], &ok, 1) == 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(pipes[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return read && ok == 1 ? seconds : -1;
}

double MedianStart(Side side) {
  std::vector<double> runs;
  for (int i = 0; i < 7; ++i) {
    const double s = OneStart(side);
    if (s < 0) return -1;
    runs.push_back(s);
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

void RunStart(benchmark::State& state, Side side) {
  for (auto _ : state) {
    const double ours = MedianStart(side), plain = MedianStart(Side::PlainGl);
    if (ours < 0 || plain < 0) {
      state.SkipWithError(plain < 0 ? "no OpenGL 3.3 display (run under xvfb-run)"
                                    : "the library did not start on this back end here");
      return;
    }
    state.counters["ours_ms"] = ours * 1000;
    state.counters["plain_gl_ms"] = plain * 1000;
    state.counters["ratio"] = ours / plain;
  }
}

void BM_StartDirect3D11(benchmark::State& state) { RunStart(state, Side::Direct3D11); }
void BM_StartSoftware(benchmark::State& state) { RunStart(state, Side::Software); }

BENCHMARK(BM_StartDirect3D11)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartSoftware)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// `startup_bench --start-once=direct3d11|software|plain` makes one start in this process and
// ends, so that a profiler (perf record, strace -c) sees one start alone.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string key = "--start-once=";
    if (arg.rfind(key, 0) != 0) continue;
    const std::string name = arg.substr(key.size());
    const Side side = name == "software" ? Side::Software : name == "plain" ? Side::PlainGl : Side::Direct3D11;
    const bool shown = StartAndShowOneFrame(side);
    std::fprintf(stderr, "%s start: %s\n", name.c_str(), shown ? "frame shown" : "failed");
    std::fflush(stderr);
    _exit(shown ? 0 : 1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
