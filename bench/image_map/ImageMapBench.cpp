// One frame of image-map layers at the widest range (150 x 150 cells, zoom 10 on a 640 x 480
// screen): pass 0, pass 1 for every row of the range and pass 2, over a looping 200 x 200 map
// whose every cell holds an image and a third of them a second one above, some held back to
// pass 1 or 2 by their priorities. The draws go to a map-view host that only records them, so
// the figure is the layers' own work. Reported as a share of one 60 Hz frame (16.65 ms) in the
// thread's CPU time ("frame_share_pct"; "wall_share_pct" the same in wall time); goal: under 3 %.
// The first argument is the number of passes after pass 0 (2: the whole frame); the second is
// how many pixels the view moves across every frame: 0 keeps it (a still map, whose frames
// repeat the last one's draws with their animation frames), 1 scrolls it (a frame in 16
// crosses into the next cell and walks the cells anew), 4 at a walking pace (a frame in 4),
// 16 a whole cell every frame (every frame walks anew: the dearest frame a scroll makes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/map/ImageMapLayers.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapViewHost.h"
#include "engine/map/MapWorld.h"
#include "engine/map/TilesetView.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

constexpr int kImages = 40, kMapSide = 200;
constexpr double kFrameSeconds = 16.65e-3;

// Every image is 16 x 16 in four frames; graph = image x 10 + entry.
class RecordingDrawHost : public engine::MapViewHost {
 public:
  struct Draw {
    float x1, y1, x2, y2;
    std::int32_t graph;
  };
  std::vector<Draw> draws;
  std::vector<engine::CachedGraphic> slots;

  RecordingDrawHost() {
    draws.reserve(1 << 17);
    for (int i = 0; i < kImages; ++i) {
      engine::CachedGraphic g;
      g.width = 16;
      g.height = 64;
      for (int e = 0; e <= 4; ++e) g.graphs.push_back(i * 10 + e + 1);
      slots.push_back(g);
    }
  }
  std::int32_t LoadGraphic(const std::string& name, std::int32_t, std::int32_t, std::int32_t) override {
    return std::stoi(name);
  }
  const engine::CachedGraphic* Graphic(std::int32_t slot) const override {
    return slot >= 0 && slot < kImages ? &slots[static_cast<std::size_t>(slot)] : nullptr;
  }
  bool QueryGraphSize(std::int32_t, std::int32_t& w, std::int32_t& h) const override {
    w = h = 16;
    return true;
  }
  void BlitGraph(std::int32_t x, std::int32_t y, std::int32_t graph, bool) override {
    draws.push_back({static_cast<float>(x), static_cast<float>(y), 0, 0, graph});
  }
  void BlitGraphStretchedF(float x1, float y1, float x2, float y2, std::int32_t graph, bool) override {
    draws.push_back({x1, y1, x2, y2, graph});
  }
};

// The CPU time this thread has used.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_DrawImageMapLayersWidestFrame(benchmark::State& state) {
  engine::ResetEngineGlobals();
  engine::Rules() = engine::MapRules();
  engine::Rules().tileSize = 16;
  engine::RenewMapWorld();
  engine::StartUpState().ScreenWidth = 640;
  engine::StartUpState().ScreenHeight = 480;
  engine::StartUpState().ScreenScale = 1;
  RecordingDrawHost host;
  engine::SetMapViewHost(&host);
  engine::ViewValues().imageMapMode = 1;
  engine::ImageMapLists& lists = engine::TheImageMapLists();
  lists.Clear();
  // Images 34 .. 73 are tile values 1 .. 40.
  for (int i = 0; i < kImages; ++i) lists.Set(34 + i, std::to_string(i), 0, 0, 4, 8);
  MapBuilder b(kMapSide, kMapSide);
  b.Loop(true, true);
  std::mt19937 random(5);
  for (int x = 0; x < kMapSide; ++x) {
    for (int y = 0; y < kMapSide; ++y) {
      b.Tile(0, x, y, 1 + static_cast<int>(random() % kImages));
      b.Tile(1, x, y, random() % 3 == 0 ? 1 + static_cast<int>(random() % kImages) : 100000);
      b.Tile(2, x, y, 100000);
    }
  }
  // Image i has the priority of tile index i + 1: a few wait for pass 1, a few for pass 2.
  for (int i = 0; i < 5; ++i) b.Flag(36 + i, 0x100).Flag(46 + i, 0x10);
  b.Install(engine::TheMap());
  engine::TheMap().zoom.currentPercent = 10;
  engine::TheMap().zoom.currentX = 320;
  engine::TheMap().zoom.currentY = 240;
  engine::TilesetView view;
  view.SetOrigin(16 * 50, 16 * 60);
  std::size_t drawn = 0;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ThreadSeconds();
  for (auto _ : state) {
    if (state.range(1) != 0) view.SetOrigin(view.OriginX() + static_cast<int>(state.range(1)), view.OriginY());
    host.draws.clear();
    engine::World().MapDrawRange[0] = engine::kDrawRangeUnset;
    view.DrawMapLayers(0, -1);
    const int* range = engine::World().MapDrawRange;
    const int firstRow = view.OriginY() / 16 + range[1];
    if (state.range(0) > 0) for (int r = 0; r < range[3] - range[1]; ++r) view.DrawMapLayers(1, firstRow + r);
    if (state.range(0) > 1) view.DrawMapLayers(2, -1);
    ++engine::TheMap().frameCounter;
    drawn = host.draws.size();
    benchmark::DoNotOptimize(host.draws.data());
  }
  const double cpu = ThreadSeconds() - cpuStart;
  state.counters["draws"] = static_cast<double>(drawn);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double perFrame = 100.0 / static_cast<double>(state.iterations()) / kFrameSeconds;
  state.counters["frame_share_pct"] = cpu * perFrame;
  state.counters["wall_share_pct"] = seconds * perFrame;
  engine::SetMapViewHost(nullptr);
  engine::ViewValues() = engine::MapViewValues();
  lists.Clear();
}
BENCHMARK(BM_DrawImageMapLayersWidestFrame)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({2, 4})
    ->Args({2, 16})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
