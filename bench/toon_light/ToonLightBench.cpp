// The CPU toon lighting of the Direct3D 9 model back end's fixed-function path: 100,000
// vertices under three directional lights, against a plain loop over the same vertices that
// sums the same N.L terms per colour channel and writes one colour a vertex (goal: ratio
// <= 1.5). Both run in the same benchmark, one after the other, every iteration; the ratio
// counter is the lighting's time over the loop's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdModelD3D9/ModelD3D9.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/ZdModel/ZdModel.h"
#include "testkit/ToonLightMesh.h"

namespace {

using namespace ZeDod;

constexpr int kVertices = 100000;
constexpr int kLights = 3;

void BM_ToonLightingAgainstPlainNDotL(benchmark::State& state) {
  // One mesh of one rigid list; the software array holds unit normals spread over a sphere.
  zd_test::ToonLightMesh toon(kVertices, 1, false);
  for (int v = 0; v < kVertices; ++v) {
    const double a = v * 0.001, b = v * 0.0007;
    const float n[3] = {static_cast<float>(std::cos(a) * std::sin(b)), static_cast<float>(std::sin(a) * std::sin(b)),
                        static_cast<float>(std::cos(b))};
    toon.SetNormal(v, n);
  }
  for (float& c : toon.material.Diffuse) c = 1.0f;

  D3D9DeviceStateRecord& d = D3D9DeviceState;
  const float directions[kLights][3] = {{0, 0, -1}, {1, 0, 0}, {0, -0.7071f, -0.7071f}};
  const float colours[kLights][3] = {{1, 0.5f, 0.25f}, {0.25f, 1, 0.5f}, {0.5f, 0.25f, 1}};
  for (int i = 0; i < kLights; ++i) {
    D3DLIGHT9 light{};
    light.Type = 3;
    light.Direction = {directions[i][0], directions[i][1], directions[i][2]};
    light.Diffuse = {colours[i][0], colours[i][1], colours[i][2], 1};
    d.Lights[i] = light;
    d.LightEnabled[i] = 1;
  }
  d.HighestEnabledLight = kLights - 1;

  const unsigned char* records = toon.software.data();
  const int stride = toon.stride;
  std::vector<std::uint32_t> plainOut(kVertices);
  double lightSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    MV1_D3D9_LightToonVertices(toon.mesh, &toon.list, 0, nullptr);
    benchmark::DoNotOptimize(toon.software.data());
    lightSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    start = std::chrono::steady_clock::now();
    for (int v = 0; v < kVertices; ++v) {
      float n[3];
      std::memcpy(n, records + static_cast<std::size_t>(v) * stride + 12, 12);
      float sum[3] = {0, 0, 0};
      for (int i = 0; i < kLights; ++i) {
        const float nl =
            std::max(0.0f, -(n[0] * directions[i][0] + n[1] * directions[i][1] + n[2] * directions[i][2]));
        for (int c = 0; c < 3; ++c) sum[c] += colours[i][c] * nl;
      }
      plainOut[v] = static_cast<std::uint32_t>(std::min(sum[0], 1.0f) * 255) << 16 |
                    static_cast<std::uint32_t>(std::min(sum[1], 1.0f) * 255) << 8 |
                    static_cast<std::uint32_t>(std::min(sum[2], 1.0f) * 255);
    }
    benchmark::DoNotOptimize(plainOut.data());
    plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  for (int i = 0; i < kLights; ++i) d.LightEnabled[i] = 0;
  d.HighestEnabledLight = -1;
  state.counters["lighting_ms"] = lightSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["plain_ms"] = plainSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = plainSeconds > 0 ? lightSeconds / plainSeconds : 0;
}
BENCHMARK(BM_ToonLightingAgainstPlainNDotL)->Unit(benchmark::kMillisecond);

}  // namespace

