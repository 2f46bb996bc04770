// The Direct3D 9 back end's 2D path against the Direct3D 11 back end's on the same OpenGL
// context: 10,000 32 x 32 sprites a frame through Graphics_D3D9_BlitGraph (batch, one
// DrawPrimitiveUP per flush) against Graphics_D3D11_BlitGraph, and a 1024 x 1024 ARGB image
// uploaded into a default-pool graph (pooled system-memory texture and UpdateTexture) against
// Graphics_D3D11_BltBmpOrBaseImageToGraph3 of it. Each side waits for its work with glFinish.
// Goals: sprites ratio_d3d11 <= 1.3, upload ratio_d3d11 <= 1.5. Run under a display with
// OpenGL 3.3 (xvfb-run -a).
// No outside program here: the sprites' work beyond their draw is the library's (the batch, the
// graph's texture pieces), which a plain program has no counterpart of; the same number of
// quads drawn by a plain SDL2 + OpenGL program is bench/d3d9_shapes' boxes reference
// (ratio_gl).
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/support/D3D9BenchDevices.h"
#include "bench/support/GpuBenchWindow.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;
using zd_bench::Seconds;

constexpr int kSprites = 10000;
using namespace zd_bench_d3d9;

void BM_Sprites(benchmark::State& state) {
  if (!SetUpDevices(state, u"D3D9SpritesBench")) return;
  PatternGraphs graphs(32, 32);
  TestGraph& nine = graphs.nine;
  TestGraph& eleven = graphs.eleven;
  // The sprites really go through the Direct3D 9 batch.
  if (Graphics_D3D9_BlitGraph(0, 0, 0.0f, 0.0f, &nine.graph, nullptr, 1, 1) != 0 || D3D9VertexBatch.PendingCount != 6) {
    state.SkipWithError("the Direct3D 9 point blit wrote nothing");
    return;
  }
  Graphics_D3D9_VertexBatch_Flush(0);
  // And they show their texture: texel (3, 5) of the pattern, red 3 x 7, green 5 x 3, blue 200.
  D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f);
  Graphics_D3D9_BlitGraph(100, 100, 100.0f, 100.0f, &nine.graph, nullptr, 1, 1);
  Graphics_D3D9_VertexBatch_Flush(0);
  if (NineTargetPixel(103, 105) != 0xFF150FC8u) {
    state.SkipWithError("the Direct3D 9 sprite does not show its texture");
    return;
  }

  double oursTotal = 0, theirsTotal = 0;
  for (auto _ : state) {
    const double ours = Seconds([&] {
      for (int i = 0; i < kSprites; ++i)
        Graphics_D3D9_BlitGraph(SpriteX(i), SpriteY(i), static_cast<float>(SpriteX(i)), static_cast<float>(SpriteY(i)),
                                &nine.graph, nullptr, 1, 1);
      Graphics_D3D9_VertexBatch_Flush(0);
      glFinish();
    });
    const double theirs = Seconds([&] {
      for (int i = 0; i < kSprites; ++i)
        Graphics_D3D11_BlitGraph(SpriteX(i), SpriteY(i), static_cast<float>(SpriteX(i)), static_cast<float>(SpriteY(i)),
                                 &eleven.graph, nullptr, 1, 1);
      Graphics_D3D11_VertexBatch_Flush(0, 0);
      glFinish();
    });
    state.SetIterationTime(ours);
    oursTotal += ours;
    theirsTotal += theirs;
  }
  state.counters["ratio_d3d11"] = oursTotal / theirsTotal;
}
BENCHMARK(BM_Sprites)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Upload(benchmark::State& state) {
  if (!DevicesStillUp(state)) return;
  BaseImage image{};
  Pattern(&image, 1024, 1024);
  const RECT all{0, 0, 1024, 1024};
  TestGraph nine(1024, 1024), eleven(1024, 1024);
  Graphics_D3D9_GraphTexture_Create(&nine.shared, 0);
  Graphics_D3D11_GraphTexture_Create(&eleven.shared, 0);
  // One upload each before the timing: both sides then run in their steady state (the Direct3D 9
  // side with its pooled system-memory texture made, the Direct3D 11 side with its staging).
  Graphics_D3D9_BltBmpOrBaseImageToGraph3(&all, 0, 0, &nine.graph, &image, nullptr, 0, 0, 1, 0);
  Graphics_D3D11_BltBmpOrBaseImageToGraph3(&all, 0, 0, &eleven.shared, &image, nullptr, 0, 0, 0);
  glFinish();
  double oursTotal = 0, theirsTotal = 0;
  for (auto _ : state) {
    const double ours = Seconds([&] {
      Graphics_D3D9_BltBmpOrBaseImageToGraph3(&all, 0, 0, &nine.graph, &image, nullptr, 0, 0, 1, 0);
      glFinish();
    });
    const double theirs = Seconds([&] {
      Graphics_D3D11_BltBmpOrBaseImageToGraph3(&all, 0, 0, &eleven.shared, &image, nullptr, 0, 0, 0);
      glFinish();
    });
    state.SetIterationTime(ours);
    oursTotal += ours;
    theirsTotal += theirs;
  }
  state.counters["ratio_d3d11"] = oursTotal / theirsTotal;
  DisposeBaseImage(&image);
  Graphics_D3D9_GraphTexture_Release(&nine.shared);
  Graphics_D3D11_GraphTexture_Release(&eleven.shared);
  TearDownDevices();
}
BENCHMARK(BM_Upload)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
