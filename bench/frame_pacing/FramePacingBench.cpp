// Frame pacing on the real clock: 600 frames of the frame loop after its first 90, for an idle
// game (nothing but the engine's own empty frame, drawn and presented each frame) in a 640 x 480
// window as the player opens it, on Direct3D 11 and on the software path. Reports the mean and
// median period, the 99th percentile of the deviation from 16650 microseconds and the CPU the
// whole process used meanwhile (every thread: the GL driver's and the sound's too), beside two
// references run in the same process: a plain sleep (just before) of one frame period, and a
// plain program presenting a 640 x 480 window at 60 frames per second the way the back end does
// (Direct3D 11: SDL2 with OpenGL 3.3 core, a clear and a swap; the software path, whose frames
// reach the window as X images through SDL's window surface: a plain Xlib program copying a
// 640 x 480 32-bit frame into a shared-memory image and showing it, XShmPutImage and XSync),
// each frame paced by sleeping until its start. The plain program and
// the game take turns, five rounds each (every other round the game goes first); the figures
// are those of the round whose ratio is the median, beside the run's lowest and highest ratio.
// Goal: the idle game at most 2x the plain program's CPU (cpu_vs_plain). Run under xvfb-run.
// The same on Direct3D 9 (against the OpenGL plain program), and the frame loop with 1000
// pictures of a 64 x 32 image moving over the screen (every third half transparent) on each
// back end, one round without the plain program: the frames a second it keeps (goal: 58 on
// Direct3D 11 and on the software path, 55 on Direct3D 9) and the CPU it uses meanwhile.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "bench/frame_pacing/PlainXImages.h"
#include "bench/support/PlainGlWindow.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "app/PlayerPictures.h"
#include "app/PlayerServices.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureMove.h"
#include "engine/screen/PictureShow.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/FrameStats.h"
#include "engine/core/GameScene.h"
#include "platform/user32/User32.h"

namespace {

constexpr int kWarmUpFrames = 90;
constexpr int kMeasuredFrames = 600;
constexpr double kTargetUs = 16650.0;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// An idle game: no map, no events; the frame loop paces, pumps the real library's window
// messages (under Xvfb) and draws and presents the engine's frame without a map each frame.
class IdleGame : public PlayerServices {
 public:
  std::vector<std::int64_t> starts;
  double cpuAtWarmUp = 0;
  std::int64_t usAtWarmUp = 0;

  // Every poll marks a frame start; the game ends after the measured frames.
  class FrameMarks : public PlayerInput {
   public:
    explicit FrameMarks(IdleGame& game) : game_(game) {}
    void PollInput() override {
      game_.starts.push_back(game_.Clock().GetTimeMicroseconds());
      if (game_.starts.size() == kWarmUpFrames) {
        game_.cpuAtWarmUp = CpuSeconds();
        game_.usAtWarmUp = game_.starts.back();
      }
      if (game_.starts.size() >= kWarmUpFrames + kMeasuredFrames) engine::World().sceneIndex = 0;
    }

   private:
    IdleGame& game_;
  };

  IdleGame() { SetInput(&marks_); }

 private:
  FrameMarks marks_{*this};
};

struct Figures {
  double meanUs, p99DeviationUs, cpuShare, medianUs;
  int over20ms = 0, over30ms = 0;  // frames longer than 20 ms, than 30 ms
};

Figures Measure(const std::vector<std::int64_t>& starts, double cpuSeconds) {
  std::vector<double> periods, deviations;
  for (std::size_t i = kWarmUpFrames; i < starts.size(); ++i) {
    const double p = static_cast<double>(starts[i] - starts[i - 1]);
    periods.push_back(p);
    deviations.push_back(std::abs(p - kTargetUs));
  }
  std::sort(deviations.begin(), deviations.end());
  std::vector<double> sorted = periods;
  std::sort(sorted.begin(), sorted.end());
  const double mean = std::accumulate(periods.begin(), periods.end(), 0.0) / periods.size();
  const double wall = std::accumulate(periods.begin(), periods.end(), 0.0) / 1e6;
  Figures f{mean, deviations[static_cast<std::size_t>(deviations.size() * 0.99)], cpuSeconds / wall,
            sorted[sorted.size() / 2]};
  f.over20ms = static_cast<int>(std::count_if(periods.begin(), periods.end(), [](double p) { return p > 20000; }));
  f.over30ms = static_cast<int>(std::count_if(periods.begin(), periods.end(), [](double p) { return p > 30000; }));
  return f;
}

void Report(benchmark::State& state, const Figures& f, const Figures& reference, const Figures* plain) {
  state.counters["mean_period_us"] = f.meanUs;
  state.counters["median_period_us"] = f.medianUs;
  state.counters["sleep_median_us"] = reference.medianUs;
  state.counters["mean_error_pct"] = 100.0 * (f.meanUs - kTargetUs) / kTargetUs;
  state.counters["p99_deviation_us"] = f.p99DeviationUs;
  state.counters["cpu_share_pct"] = 100.0 * f.cpuShare;
  state.counters["p99_vs_sleep"] = reference.p99DeviationUs > 0 ? f.p99DeviationUs / reference.p99DeviationUs : 0;
  state.counters["cpu_vs_sleep"] = reference.cpuShare > 0 ? f.cpuShare / reference.cpuShare : 0;
  if (plain != nullptr) {
    state.counters["plain_cpu_pct"] = 100.0 * plain->cpuShare;
    state.counters["plain_mean_period_us"] = plain->meanUs;
    state.counters["cpu_vs_plain"] = plain->cpuShare > 0 ? f.cpuShare / plain->cpuShare : 0;
  }
}

// The reference programs' frame: `frame` runs once per period, paced by sleeping until the
// next period's start (absolute deadlines, so that a late frame does not shift the rest).
template <typename Frame>
Figures PacedFrames(Frame frame) {
  std::vector<std::int64_t> starts;
  const auto origin = std::chrono::steady_clock::now();
  double cpuStart = 0;
  for (int i = 0; i < kWarmUpFrames + kMeasuredFrames; ++i) {
    const auto now = std::chrono::steady_clock::now();
    starts.push_back(std::chrono::duration_cast<std::chrono::microseconds>(now - origin).count());
    if (i + 1 == kWarmUpFrames) cpuStart = CpuSeconds();
    frame();
    std::this_thread::sleep_until(origin + std::chrono::microseconds(static_cast<std::int64_t>(kTargetUs) * (i + 1)));
  }
  return Measure(starts, CpuSeconds() - cpuStart);
}

// A plain program showing a 640 x 480 window at 60 frames per second: SDL2 through OpenGL (a
// clear and a swap) or plain X images. False without a display.
bool PlainProgram(bool openGl, Figures* figures) {
  if (!openGl) {
    zd_bench::PlainXImages window;
    if (!window.Open()) return false;
    *figures = PacedFrames([&] { window.Frame(); });
    return true;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  bool ok = false;
  SDL_Window* window = nullptr;
  SDL_GLContext context = zd_bench::OpenPlainGlWindow("plain", &window);
  if (context != nullptr) {
    SDL_GL_SetSwapInterval(0);
    int frame = 0;
    *figures = PacedFrames([&] {
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
      }
      glClearColor(0.2f, 0.3f, (frame++ % 60) / 60.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      SDL_GL_SwapWindow(window);
    });
    ok = true;
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(context);
  }
  if (window != nullptr) SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return ok;
}

Figures SleepReference() {
  std::vector<std::int64_t> starts;
  const auto origin = std::chrono::steady_clock::now();
  double cpuStart = 0;
  for (int i = 0; i < kWarmUpFrames + kMeasuredFrames; ++i) {
    starts.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - origin)
                         .count());
    if (i + 1 == kWarmUpFrames) cpuStart = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::microseconds(16650));
  }
  return Measure(starts, CpuSeconds() - cpuStart);
}

enum class BackEnd { kDirect3D11, kDirect3D9, kSoftware };

// The pictures' image: a blank graph filled with an opaque colour, for every picture name.
class BenchPictureHost : public PlayerPictureHost {
 public:
  int image = -1;
  bool PictureFileExists(const std::string& name) override { return name == "pace.png"; }
  int LoadGraphFile(const std::string&) override { return image; }
};

// Shows `count` pictures and starts moves over the screen that outlast the run.
void ShowMovingPictures(BenchPictureHost& host, int count) {
  for (int i = 0; i < count; ++i) {
    engine::PictureShowArgs a;
    a.x = (i * 53) % 600, a.y = (i * 29) % 440;
    a.opacity = i % 3 == 0 ? 128 : 255;
    engine::ShowPictureRange(i + 1, i + 1, "pace.png", a);
  }
  for (engine::Picture& p : engine::ThePictureList().pictures)
    engine::MovePicture(p, (p.id * 71) % 600, (p.id * 37) % 440, engine::kPictureKeep, -1, -1, 1000000000, 100, 100, 0,
                        0x1000000, 0, 0);
}

// One run of the game on the asked back end, as the player starts the library, with `pictures`
// moving pictures: false (with `why`) when the library did not start there.
bool RunGameOnce(BackEnd backEnd, int pictures, Figures* figures, const char** why) {
  const bool direct3D11 = backEnd == BackEnd::kDirect3D11;
  IdleGame game;
  engine::ResetEngineGlobals();
  engine::ResetFrameStats();
  engine::SetEngineServices(&game);
  // As the player starts the library: joined first (the log off, as outside test play), then a
  // 640 x 480 window of a 32-bit screen on the asked back end.
  game.Library().SetLogOutputEnabled(false);
  ZeDod::ResetWindowSettings();
  ZeDod::StoreWindowModeFlag(1);
  if (backEnd == BackEnd::kSoftware) {
    ZeDod::SetUseHardwareRendering(0);
    ZeDod::SetDirect3D11Allowed(0);
  } else if (backEnd == BackEnd::kDirect3D9) {
    ZeDod::SelectDirect3D9NoEx();
  }
  ZeDod::SetScreenSizeAndDepth(640, 480, 32, 60);
  // A plain virtual display has no window manager to give the window focus; the game would
  // wait for it as for a window in the background.
  ZdIgnoreDisplayFocus(true);
  const bool window = game.Library().LibraryStartUp() == 0;
  const bool onBackEnd = window && (ZeDod::IsSoftwareRendering() != 0) == (backEnd == BackEnd::kSoftware) &&
                         (backEnd == BackEnd::kSoftware ||
                          ZeDod::GetGraphicsPlatformSettings().GraphicsApi == (direct3D11 ? 2 : 1));
  BenchPictureHost host;
  if (onBackEnd && pictures > 0) {
    host.image = ZeDod::CreateBlankGraph(64, 32);
    ZeDod::FillGraph(host.image, 200, 120, 60, 255);
    engine::SetPictureHost(&host);
    ShowMovingPictures(host, pictures);
  }
  if (onBackEnd) {
    engine::World().sceneIndex = 1;
    engine::World().currentMap = 0;
    engine::GameScene scene;
    engine::FrameLoop(scene);
    *figures = Measure(game.starts, CpuSeconds() - game.cpuAtWarmUp);
  }
  if (pictures > 0) {
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
    engine::ThePictureStepHooks() = {};
    if (&engine::ThePictureHost() == &host) engine::SetPictureHost(nullptr);
  }
  game.Library().LibraryShutDown();
  engine::SetEngineServices(nullptr);
  if (!onBackEnd) *why = window ? "the library did not start on this back end here" : "no window (run under xvfb-run)";
  return onBackEnd;
}

// The plain program and the idle game take turns, kRounds of each, so that a slow stretch of
// the machine falls on both: the round of the median ratio is reported whole, with the lowest
// and the highest ratio of the run beside it. On a virtual machine single rounds differ by up to
// a factor of two, the plain program's share alone by as much: five rounds make the median
// steadier than three. The order changes every round, so that neither side always follows the
// other's start or end.
constexpr int kRounds = 5;

void RunIdleGame(benchmark::State& state, BackEnd backEnd) {
  const bool openGl = backEnd != BackEnd::kSoftware;
  for (auto _ : state) {
    const Figures reference = SleepReference();
    struct Round {
      Figures game{}, plain{};
      bool havePlain = false;
      double ratio = 0;
    };
    std::vector<Round> rounds(kRounds);
    for (std::size_t i = 0; i < rounds.size(); ++i) {
      Round& round = rounds[i];
      const bool gameFirst = i % 2 == 1;
      if (!gameFirst) round.havePlain = PlainProgram(openGl, &round.plain);
      const char* why = nullptr;
      if (!RunGameOnce(backEnd, 0, &round.game, &why)) {
        state.counters["real_window"] = 0;
        state.SkipWithError(why);
        return;
      }
      if (gameFirst) round.havePlain = PlainProgram(openGl, &round.plain);
      round.ratio = round.havePlain && round.plain.cpuShare > 0 ? round.game.cpuShare / round.plain.cpuShare : 0;
    }
    std::sort(rounds.begin(), rounds.end(), [](const Round& a, const Round& b) { return a.ratio < b.ratio; });
    const Round& median = rounds[kRounds / 2];
    state.counters["real_window"] = 1;
    Report(state, median.game, reference, median.havePlain ? &median.plain : nullptr);
    if (median.havePlain) {
      state.counters["cpu_vs_plain_lowest"] = rounds.front().ratio;
      state.counters["cpu_vs_plain_highest"] = rounds.back().ratio;
    }
  }
}

// 1000 moving pictures: the frames a second the loop keeps and the CPU it uses.
void RunThousandPictures(benchmark::State& state, BackEnd backEnd) {
  for (auto _ : state) {
    Figures game{};
    const char* why = nullptr;
    if (!RunGameOnce(backEnd, 1000, &game, &why)) {
      state.SkipWithError(why);
      return;
    }
    state.counters["fps"] = game.meanUs > 0 ? 1e6 / game.meanUs : 0;
    state.counters["median_period_us"] = game.medianUs;
    state.counters["cpu_share_pct"] = 100.0 * game.cpuShare;
    state.counters["frames_over_20ms"] = game.over20ms;
    state.counters["frames_over_30ms"] = game.over30ms;
  }
}

void BM_FramePacingDirect3D11(benchmark::State& state) { RunIdleGame(state, BackEnd::kDirect3D11); }
void BM_FramePacingDirect3D9(benchmark::State& state) { RunIdleGame(state, BackEnd::kDirect3D9); }
void BM_FramePacingSoftware(benchmark::State& state) { RunIdleGame(state, BackEnd::kSoftware); }
void BM_ThousandPicturesDirect3D11(benchmark::State& state) { RunThousandPictures(state, BackEnd::kDirect3D11); }
void BM_ThousandPicturesDirect3D9(benchmark::State& state) { RunThousandPictures(state, BackEnd::kDirect3D9); }
void BM_ThousandPicturesSoftware(benchmark::State& state) { RunThousandPictures(state, BackEnd::kSoftware); }
BENCHMARK(BM_FramePacingDirect3D11)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FramePacingDirect3D9)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FramePacingSoftware)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThousandPicturesDirect3D11)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThousandPicturesDirect3D9)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThousandPicturesSoftware)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
