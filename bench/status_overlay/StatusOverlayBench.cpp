// The status overlay in test play with the information title (rebuilt every fifth drawn
// frame, formatted through the library's printf engine), over 600 drawn frames, as a share
// of the 16.65 ms frame it runs in. The host keeps the caption in a string and advances a
// 16 ms clock per frame, so the figure is the overlay's own work without the window system.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/status/StatusOverlay.h"

namespace {

constexpr int kFrames = 600;
constexpr double kFrameUs = 16650.0;

class BenchOverlayHost : public engine::StatusOverlayHost {
 public:
  std::int32_t now = 1000;
  std::string caption;
  std::int32_t NowMs() override { return now; }
  void WindowScaleFactors(double& x, double& y) override { x = y = 1.0; }
  void SetWindowCaption(const std::string& text) override { caption = text; }
  std::string LookupUiText(const std::string& japanese) override { return japanese; }
  void MousePosition(int& x, int& y) override { x = 320, y = 240; }
  int GraphHandleCount() override { return 128; }
  int EventCommandCounter() override { return 1234; }
  int InternalFps() override { return 60; }
  bool ReplayPlaying() override { return false; }
  bool F8Held() override { return false; }
  bool MouseLockAvailable() override { return false; }
  bool MouseLocked() override { return false; }
  bool SoftMode() override { return false; }
};

void BM_StatusOverlayTestPlay600Frames(benchmark::State& state) {
  engine::ResetEngineGlobals();
  engine::StartUpState().TestPlayFlag = 1;
  engine::LoopState().FrameStartStamps[0] = 16600;
  engine::LoopState().DrawDurationUs = 3100;
  BenchOverlayHost host;
  engine::ResetStatusOverlay();
  engine::World().statusOverlayMode = 1;
  double totalUs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      engine::DrawStatusOverlay(host);
      host.now += 16;
    }
    benchmark::DoNotOptimize(host.caption.data());
    totalUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  const double perFrameUs = totalUs / (static_cast<double>(state.iterations()) * kFrames);
  state.counters["us_per_frame"] = perFrameUs;
  state.counters["share_of_frame_pct"] = 100.0 * perFrameUs / kFrameUs;
  engine::ResetStatusOverlay();
  engine::ResetEngineGlobals();
}
BENCHMARK(BM_StatusOverlayTestPlay600Frames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
