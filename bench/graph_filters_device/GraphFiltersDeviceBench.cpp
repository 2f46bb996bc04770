// The 16-tap Gauss of a 640 x 480 graph on the graphics devices, in one run: the whole library
// started in a window on Direct3D 11, then on Direct3D 9, each device's Gauss beside the
// software form of the same filter on the same library (the device's filter shaders switched
// off). Each call ends with one pixel read back, which waits for the device's work.
// Goal: the Direct3D 9 device Gauss at most 1.3x the Direct3D 11 one (the ratio_d3d11 counter
// of the Direct3D 9 device row). Run under a display with OpenGL 3.3 (xvfb-run -a).
// The outside reference of this work is a plain OpenGL 3.3 program drawing the same two blur
// passes (the same taps and weights) through two framebuffer objects on the same driver and
// reading the same pixel back; it is not measured here yet, so both device rows compare the
// library with itself (each device with its software form and the other device). The
// software form is measured against a plain two-pass loop in the graph_filters benchmark.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/GraphFilterConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/support/LibraryWindowJoin.h"

namespace {

using namespace ZeDod;

constexpr int kWidth = 640, kHeight = 480;
double Direct3D11DeviceSeconds = 0.0;

// The library on the asked device; false (and ended) when that device did not come up.
bool StartOn(int api) {
  zd_test::JoinLibraryWindowed(
      "/tmp/zd-filter-bench-" + std::to_string(api) + "-" + std::to_string(::getpid()),
      {ConnectDirect3D11Backend, ConnectDirect3D9Backend, ConnectGraphFilterBackEnds});
  if (api == 1) SetDirect3D11Allowed(0);
  if (LibraryStartUp() != 0) return false;
  if (GetGraphicsApi() != api) {
    LibraryShutDown();
    ResetLibraryParts();
    return false;
  }
  return true;
}

void End() {
  LibraryShutDown();
  ResetGraphFilterDeviceForTest();
  ResetLibraryParts();
}

HandleValue RandomGraph() {
  BaseImage image{};
  CreateArgb8BaseImage(kWidth, kHeight, &image);
  std::mt19937 random(5);
  for (int y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Data) + y * image.Pitch);
    for (int x = 0; x < kWidth; ++x) row[x] = random() | 0xFF000000u;
  }
  const HandleValue graph = MakeGraphFromBaseImage(&image);
  DisposeBaseImage(&image);
  return graph;
}

// One Gauss of the whole graph into itself, waited for by a one-pixel read.
double GaussSeconds(HandleValue graph) {
  const auto start = std::chrono::steady_clock::now();
  ApplyGraphFilter(graph, 1, 16, 500);
  BaseImage pixel{};
  const RECT one{0, 0, 1, 1};
  if (LockGraphForFilter(graph, &pixel, &one) == 0) DisposeBaseImage(&pixel);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunGauss(benchmark::State& state, int api, bool device) {
  if (!StartOn(api)) {
    state.SkipWithError("the device did not start here");
    return;
  }
  if (device && IsFilterShaderAvailable() != 1) {
    End();
    state.SkipWithError("no filter shaders on this device");
    return;
  }
  const GraphFilterDevice joined = GetGraphFilterDevice();
  if (!device) GetGraphFilterDevice().ShaderAvailable = [] { return 0; };
  const HandleValue graph = RandomGraph();
  GaussSeconds(graph);  // shaders and work textures made outside the timing
  double total = 0.0;
  for (auto _ : state) {
    const double seconds = GaussSeconds(graph);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const double each = total / static_cast<double>(state.iterations());
  if (device && api == 2) Direct3D11DeviceSeconds = each;
  if (device && api == 1 && Direct3D11DeviceSeconds > 0.0) state.counters["ratio_d3d11"] = each / Direct3D11DeviceSeconds;
  DeleteGraph(graph);
  GetGraphFilterDevice() = joined;
  End();
}

void BM_Gauss16_Direct3D11_Device(benchmark::State& state) { RunGauss(state, 2, true); }
void BM_Gauss16_Direct3D11_Software(benchmark::State& state) { RunGauss(state, 2, false); }
void BM_Gauss16_Direct3D9_Device(benchmark::State& state) { RunGauss(state, 1, true); }
void BM_Gauss16_Direct3D9_Software(benchmark::State& state) { RunGauss(state, 1, false); }
BENCHMARK(BM_Gauss16_Direct3D11_Device)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gauss16_Direct3D11_Software)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gauss16_Direct3D9_Device)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gauss16_Direct3D9_Software)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

