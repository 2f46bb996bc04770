// Frame pacing on the real clock: 600 frames of the frame loop after its first second of
// measuring, against a plain sleep of one frame period as the reference. Reports the mean
// period, the 99th percentile of the deviation from 16650 microseconds and the CPU time the
// loop used, as counters and as ratios to the reference.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

#include "app/PlayerServices.h"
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

// An idle game: no drawing, no events; only the frame loop's own pacing runs, pumping the
// real library's window messages (under Xvfb) when its window can open.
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
  return {mean, deviations[static_cast<std::size_t>(deviations.size() * 0.99)], cpuSeconds / wall,
          sorted[sorted.size() / 2]};
}

void Report(benchmark::State& state, const Figures& f, const Figures& reference) {
  state.counters["mean_period_us"] = f.meanUs;
  state.counters["median_period_us"] = f.medianUs;
  state.counters["sleep_median_us"] = reference.medianUs;
  state.counters["mean_error_pct"] = 100.0 * (f.meanUs - kTargetUs) / kTargetUs;
  state.counters["p99_deviation_us"] = f.p99DeviationUs;
  state.counters["cpu_share_pct"] = 100.0 * f.cpuShare;
  state.counters["p99_vs_sleep"] = reference.p99DeviationUs > 0 ? f.p99DeviationUs / reference.p99DeviationUs : 0;
  state.counters["cpu_vs_sleep"] = reference.cpuShare > 0 ? f.cpuShare / reference.cpuShare : 0;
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

void BM_FramePacing(benchmark::State& state) {
  for (auto _ : state) {
    const Figures reference = SleepReference();
    IdleGame game;
    engine::ResetEngineGlobals();
    engine::ResetFrameStats();
    engine::SetEngineServices(&game);
    // A plain virtual display has no window manager to give the window focus; the game would
    // wait for it as for a window in the background.
    ZdIgnoreDisplayFocus(true);
    const bool window = game.Library().LibraryStartUp() == 0;
    state.counters["real_window"] = window ? 1 : 0;
    engine::World().sceneIndex = 1;
    engine::World().currentMap = 0;
    {
      engine::GameScene scene;
      engine::FrameLoop(scene);
    }
    const Figures figures = Measure(game.starts, CpuSeconds() - game.cpuAtWarmUp);
    game.Library().LibraryShutDown();
    engine::SetEngineServices(nullptr);
    Report(state, figures, reference);
  }
}
BENCHMARK(BM_FramePacing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
