// ProjectToScreen of 1,000,000 points under the default camera of a 640 x 480 draw target
// against a plain loop doing the same 4 x 4 double product and divide by w with the same full
// transform (goal: ratio <= 1.5). The "ratio" counter is ours over the plain loop.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/software_shapes/BestOfRuns.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace {

using namespace ZeDod;

constexpr int kPoints = 1000000;

std::vector<Vector3D> Points() {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> x(-200, 840), y(-200, 680), z(-300, 3000);
  std::vector<Vector3D> points(kPoints);
  for (Vector3D& p : points) p = {x(random), y(random), z(random)};
  return points;
}

void BM_ProjectToScreenOverPlainLoop(benchmark::State& state) {
  DrawSettings& d = GetDrawSettings();
  d.DrawTargetWidth = 640;
  d.DrawTargetHeight = 480;
  d.ScreenCentreScale = 1.0f;
  ResetCameraForDrawTarget(640, 480);
  UpdateCombinedMatrices();
  const MatrixD full = GetDraw3DState().Matrices.Full;
  const std::vector<Vector3D> points = Points();
  for (auto _ : state) {
    double oursSum = 0, plainSum = 0;
    const double ours = zd_bench::Best(5, [&] {
      for (const Vector3D& p : points) {
        const Vector3D s = ProjectToScreen(p);
        oursSum += s.x + s.y + s.z;
      }
    });
    const double plain = zd_bench::Best(5, [&] {
      for (const Vector3D& p : points) {
        double r[4];
        for (int c = 0; c < 4; ++c)
          r[c] = p.x * full.m[0][c] + p.y * full.m[1][c] + p.z * full.m[2][c] + full.m[3][c];
        plainSum += r[0] / r[3] + r[1] / r[3] + r[2] / r[3];
      }
    });
    benchmark::DoNotOptimize(oursSum);
    benchmark::DoNotOptimize(plainSum);
    zd_bench::Report(state, ours, plain, "plain_loop");
  }
}
BENCHMARK(BM_ProjectToScreenOverPlainLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
