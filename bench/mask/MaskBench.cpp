// Masked drawing on the devices: 1,000 masked 64 x 64 blits a frame through the library's
// draw entry (each one copies its rectangle into the colour buffer, draws, and draws back
// through the mask) with the whole library started on Direct3D 9 and then on Direct3D 11, and
// the same blits unmasked on each. Each frame waits for its work with glFinish. Printed:
// d3d9_vs_d3d11 (goal <= 1.5) and masked_vs_unmasked on each. Run under a display with OpenGL
// 3.3 (xvfb-run -a).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/gpu/Gpu.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/MaskScreenConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMask/ZdMask.h"
#include "testkit/LibraryWindowJoin.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;

constexpr int kBlits = 1000;

bool StartOn(bool direct3D9) {
  zd_test::JoinLibraryWindowed(
      "/tmp/zd-mask-bench-" + std::to_string(::getpid()),
      {ConnectDirect3D11Backend, ConnectDirect3D9Backend, ConnectMaskScreenBackEnds});
  if (direct3D9) SelectDirect3D9NoEx();
  if (SetScreenSizeAndDepth(640, 480, 32, 0) != 0 || LibraryStartUp() != 0) return false;
  return GetGraphicsApi() == (direct3D9 ? 1 : 2);
}

// Seconds a frame of the blits takes on average over `frames` frames.
double FrameSeconds(HandleValue graph, bool masked, int frames) {
  SetMaskScreenUse(masked ? 1 : 0);
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < kBlits; ++i) BlitGraph((i * 37) % 576, (i * 53) % 416, graph, 0);
    Graphics_Backend_VertexBatch_Flush(0);
    glFinish();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
}

struct Figures {
  double masked = 0, unmasked = 0;
};

bool Measure(bool direct3D9, int frames, Figures* out) {
  if (!StartOn(direct3D9)) return false;
  SetDrawTarget(-2);
  BaseImage image{};
  CreateXrgb8BaseImage(64, 64, &image);
  const HandleValue graph = MakeGraphFromBaseImage(&image);
  DisposeBaseImage(&image);
  AllocateMaskScreen();
  MaskScreen& mask = GetMaskScreen();
  for (int y = 0; y < mask.Height; ++y)
    for (int x = 0; x < mask.Width; ++x) mask.Buffer[y * mask.Pitch + x] = ((x / 8 + y / 8) & 1) ? 255 : 0;
  PaintMaskScreen(0);
  FrameSeconds(graph, true, 1);  // warm: shaders and textures made
  out->masked = FrameSeconds(graph, true, frames);
  out->unmasked = FrameSeconds(graph, false, frames);
  LibraryShutDown();
  ResetLibraryParts();
  ResetMaskScreenDeviceForTest();
  return true;
}

void BM_MaskedBlits(benchmark::State& state) {
  if (!ZdHasDisplay() || !ZdGpuAvailable()) {
    state.SkipWithError("no display with OpenGL 3.3 (run under xvfb-run)");
    return;
  }
  Figures nine, eleven;
  for (auto _ : state) {
    if (!Measure(true, 5, &nine) || !Measure(false, 5, &eleven)) {
      state.SkipWithError("the library did not start on both devices");
      return;
    }
    state.SetIterationTime(nine.masked);
  }
  state.counters["d3d9_masked_ms"] = nine.masked * 1000;
  state.counters["d3d11_masked_ms"] = eleven.masked * 1000;
  state.counters["d3d9_vs_d3d11"] = nine.masked / eleven.masked;
  state.counters["d3d9_masked_vs_unmasked"] = nine.masked / nine.unmasked;
  state.counters["d3d11_masked_vs_unmasked"] = eleven.masked / eleven.unmasked;
}
BENCHMARK(BM_MaskedBlits)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
