// Start-up to the first frame, each start in a fresh process: the library started as the
// player starts it (a 640 x 480 window, 32-bit screen) on Direct3D 11 and on the software path,
// up to its first cleared and presented screen, against a plain SDL2 + OpenGL program (SDL's
// video, a 640 x 480 OpenGL window, a 3.3 core context, a clear and a swap, glFinish).
// ours_ms and plain_gl_ms run from the fork to the child's report of its shown frame, the child
// having exec'd a program: this one (with --start-once) for ours, startup_plain_gl (linking only
// SDL2 and OpenGL) for the plain one, so each pays the loading of what it links, as a player
// started from a shell does. ours_loaded_ms and plain_loaded_ms are the same starts in a child
// forked from this process without an exec, so that neither pays any library loading.
// Medians of 7 starts, the kinds taking turns; goal: ratio (Direct3D 11) at most 1.5.
// Run under xvfb-run.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "bench/support/PlainGlWindow.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "platform/user32/User32.h"
#include "testkit/LibraryWindowJoin.h"

namespace {

enum class Side { Direct3D11, Software, PlainGl };

// The child's work: true once its first frame is shown.
bool StartAndShowOneFrame(Side side) {
  if (side == Side::PlainGl) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_Window* window = nullptr;
    if (zd_bench::OpenPlainGlWindow("start", &window) == nullptr) return false;
    zd_bench::ShowPlainBlackFrame(window);
    return true;
  }
  using namespace ZeDod;
  if (!ZdHasDisplay()) return false;
  zd_test::JoinLibraryWindowed("/tmp/zd-startup-bench-" + std::to_string(::getpid()),
                               {ConnectDirect3D11Backend});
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

const char* SideName(Side side) {
  return side == Side::Software ? "software" : side == Side::PlainGl ? "plain" : "direct3d11";
}

// The child's report: one byte, 1 when its frame was shown.
void Report(int fd, bool shown) {
  const char ok = shown ? 1 : 0;
  if (::write(fd, &ok, 1) != 1) _exit(2);
}

// This program's own file, for the exec'd starts of ours.
std::string OwnProgram() {
  std::array<char, 4096> path{};
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

// One start in a child process, exec'd or only forked: seconds from the fork to its report,
// or a negative value.
double OneStart(Side side, bool exec) {
  int pipes[2];
  if (::pipe2(pipes, O_CLOEXEC) != 0) return -1;
  const std::string program = side == Side::PlainGl ? std::string(ZD_STARTUP_PLAIN_GL) : OwnProgram();
  const std::string option = std::string("--start-once=") + SideName(side);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (exec) {
      const int fd = ::dup(pipes[1]);  // without close-on-exec
      ::setenv("ZD_STARTUP_REPORT_FD", std::to_string(fd).c_str(), 1);
      if (side == Side::PlainGl) {
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      } else {
        ::execl(program.c_str(), program.c_str(), option.c_str(), static_cast<char*>(nullptr));
      }
      _exit(3);
    }
    Report(pipes[1], StartAndShowOneFrame(side));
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

double Median(std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

void RunStart(benchmark::State& state, Side side) {
  for (auto _ : state) {
    // Each round starts all four kinds, so that a change in the machine's load falls on all.
    std::vector<double> ours, plain, oursLoaded, plainLoaded;
    for (int i = 0; i < 7; ++i) {
      ours.push_back(OneStart(side, true));
      plain.push_back(OneStart(Side::PlainGl, true));
      oursLoaded.push_back(OneStart(side, false));
      plainLoaded.push_back(OneStart(Side::PlainGl, false));
    }
    const auto failed = [](const std::vector<double>& runs) {
      return std::any_of(runs.begin(), runs.end(), [](double s) { return s < 0; });
    };
    if (failed(plain) || failed(plainLoaded)) {
      state.SkipWithError("no OpenGL 3.3 display (run under xvfb-run)");
      return;
    }
    if (failed(ours) || failed(oursLoaded)) {
      state.SkipWithError("the library did not start on this back end here");
      return;
    }
    state.counters["ours_ms"] = Median(ours) * 1000;
    state.counters["plain_gl_ms"] = Median(plain) * 1000;
    state.counters["ratio"] = Median(ours) / Median(plain);
    state.counters["ours_loaded_ms"] = Median(oursLoaded) * 1000;
    state.counters["plain_loaded_ms"] = Median(plainLoaded) * 1000;
  }
}

void BM_StartDirect3D11(benchmark::State& state) { RunStart(state, Side::Direct3D11); }
void BM_StartSoftware(benchmark::State& state) { RunStart(state, Side::Software); }

BENCHMARK(BM_StartDirect3D11)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartSoftware)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// `startup_bench --start-once=direct3d11|software|plain` makes one start in this process and
// ends: the exec'd starts of the benchmark, and a way for a profiler (perf record, strace -c)
// to see one start alone. The result goes to ZD_STARTUP_REPORT_FD when that is set.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string key = "--start-once=";
    if (arg.rfind(key, 0) != 0) continue;
    const std::string name = arg.substr(key.size());
    const Side side = name == "software" ? Side::Software : name == "plain" ? Side::PlainGl : Side::Direct3D11;
    const bool shown = StartAndShowOneFrame(side);
    if (const char* fd = std::getenv("ZD_STARTUP_REPORT_FD")) {
      Report(std::atoi(fd), shown);
    } else {
      std::fprintf(stderr, "%s start: %s\n", name.c_str(), shown ? "frame shown" : "failed");
    }
    std::fflush(stderr);
    _exit(shown ? 0 : 1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
