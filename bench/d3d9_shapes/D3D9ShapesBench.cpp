// The Direct3D 9 back end's shapes and turned graphs against the Direct3D 11 back end's on the
// same OpenGL context: 10,000 filled boxes a frame through Graphics_D3D9_FillBox against
// Graphics_D3D11_FillBox, and 1,000 turned 32 x 32 sprites through Graphics_D3D9_BlitGraphRotated
// against Graphics_D3D11_BlitGraphRotated. Each side waits for its work with glFinish. And a
// flat oval of radii 1,000,000 x 1, outlined and filled, on each back end.
// Goals: ratio_d3d11 <= 1.3 for each; the flat ovals within 50 ms a frame. Run under a display with OpenGL 3.3 (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <optional>

#include "bench/support/D3D9BenchDevices.h"
#include "bench/support/GpuBenchWindow.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ImageDraw.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShapeDraw.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphBlits.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Shapes.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;
using zd_bench::Seconds;

constexpr int kBoxes = 10000;
constexpr int kTurned = 1000;
using namespace zd_bench_d3d9;

// Times a frame of each side per iteration, after one untimed frame of each (what either makes
// on first use, and the memory the process grows into, come before the timing; the Direct3D 9
// side, timed first, would otherwise pay for both). The ratio is that of the summed times: one
// iteration alone is at the mercy of the load.
template <class Nine, class Eleven>
void TimeBothSides(benchmark::State& state, const Nine& nine, const Eleven& eleven) {
  nine();
  eleven();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double one = Seconds(nine);
    theirs += Seconds(eleven);
    ours += one;
    state.SetIterationTime(one);
  }
  state.counters["ratio_d3d11"] = ours / theirs;
}

void BM_Boxes(benchmark::State& state) {
  if (!SetUpDevices(state, u"D3D9ShapesBench")) return;
  // The boxes really go through the Direct3D 9 batch.
  Graphics_D3D9_VertexBatch_Flush(0);
  if (Graphics_D3D9_FillBox(0, 0, 8, 8, 0xFFFFFFu) != 0 || D3D9VertexBatch.PendingCount != 6) {
    state.SkipWithError("the Direct3D 9 box wrote nothing");
    return;
  }
  Graphics_D3D9_VertexBatch_Flush(0);
  const auto nineBoxes = [] {
    for (int i = 0; i < kBoxes; ++i)
      Graphics_D3D9_FillBox(SpriteX(i), SpriteY(i), SpriteX(i) + 12, SpriteY(i) + 9, static_cast<std::uint32_t>(i));
    Graphics_D3D9_VertexBatch_Flush(0);
    glFinish();
  };
  const auto elevenBoxes = [] {
    for (int i = 0; i < kBoxes; ++i)
      Graphics_D3D11_FillBox(SpriteX(i), SpriteY(i), SpriteX(i) + 12, SpriteY(i) + 9, static_cast<std::uint32_t>(i));
    Graphics_D3D11_VertexBatch_Flush(0, 0);
    glFinish();
  };
  TimeBothSides(state, nineBoxes, elevenBoxes);
}
BENCHMARK(BM_Boxes)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The oval walks' moves stay about the outline's length: a flat oval is no slower than a
// round one of its width. Direct3D 9's draw area is the screen's, as the front end gives it (the
// batch alone would clip to an area 2^20 pixels wide and send a million points).
void BM_FlatOval(benchmark::State& state) {
  if (!DevicesStillUp(state)) return;
  D3D9VertexBatchParts& parts = GetD3D9VertexBatchParts();
  const D3D9VertexBatchParts kept = parts;
  parts.DrawArea = [](int area[4]) {
    area[0] = area[1] = 0;
    area[2] = kScreenW;
    area[3] = kScreenH;
  };
  parts.DrawAreaF = nullptr;
  TimeBothSides(
      state,
      [] {
        Graphics_D3D9_DrawOval(320, 100, 1000000, 1, 0xFFFFFFu, 0);
        Graphics_D3D9_DrawOval(320, 200, 1000000, 1, 0xFFFFFFu, 1);
        Graphics_D3D9_VertexBatch_Flush(0);
        glFinish();
      },
      [] {
        Graphics_D3D11_DrawOval(320, 100, 1000000, 1, 0xFFFFFFu, 0);
        Graphics_D3D11_DrawOval(320, 200, 1000000, 1, 0xFFFFFFu, 1);
        Graphics_D3D11_VertexBatch_Flush(0, 0);
        glFinish();
      });
  parts = kept;
}
BENCHMARK(BM_FlatOval)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_TurnedSprites(benchmark::State& state) {
  if (!DevicesStillUp(state)) return;
  std::optional<PatternGraphs> graphs(std::in_place, 32, 32);
  TestGraph& nine = graphs->nine;
  TestGraph& eleven = graphs->eleven;
  TimeBothSides(
      state,
      [&] {
        for (int i = 0; i < kTurned; ++i)
          Graphics_D3D9_BlitGraphRotated(SpriteX(i) + 16, SpriteY(i) + 16, static_cast<float>(SpriteX(i) + 16),
                                         static_cast<float>(SpriteY(i) + 16), &nine.graph, nullptr, 1.0, i * 0.01);
        Graphics_D3D9_VertexBatch_Flush(0);
        glFinish();
      },
      [&] {
        for (int i = 0; i < kTurned; ++i)
          Graphics_D3D11_BlitGraphRotated(SpriteX(i) + 16, SpriteY(i) + 16, static_cast<float>(SpriteX(i) + 16),
                                          static_cast<float>(SpriteY(i) + 16), &eleven.graph, nullptr, 1.0, i * 0.01);
        Graphics_D3D11_VertexBatch_Flush(0, 0);
        glFinish();
      });
  graphs.reset();
  TearDownDevices();
}
BENCHMARK(BM_TurnedSprites)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
