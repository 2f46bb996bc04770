// One UpdateMapManager over a 500 x 500 map with 1000 map events that each walk a repeating
// route (steps in all directions, turns, a jump), as a share of the 16.65 ms of one frame at
// 60 frames per second. "frame_share_percent" below 5 is the goal.
#include <benchmark/benchmark.h>

#include "engine/core/EngineServices.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapWorld.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

constexpr double kFrameMilliseconds = 16.65;

void SetUpMap() {
  engine::Rules() = engine::MapRules();
  engine::RenewMapWorld();
  engine::MapOutside& o = engine::Outside();
  o.reportError = [](const std::string&, const std::string&, const std::string&) {};
  o.mainContextBusy = [] { return false; };
  o.getVariable = [](std::int32_t id) { return id < 1000000 ? id : 0; };
  o.saveLoaded = [] { return false; };
  std::uint32_t seed = 7;
  o.random = [seed]() mutable {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::int32_t>((seed >> 8) % 2000000000u);
  };
  MapBuilder b(500, 500);
  for (int t = 0; t < 500; t += 7) b.Tile(0, t, (t * 13) % 500, 1);
  b.Flag(33, 0xF);
  for (int id = 0; id < 1000; ++id) {
    MapEvent e = MapBuilder::MakeEvent(id, (id * 37) % 500, (id * 53) % 500);
    e.pages[0].graphicFile = "walker.png";
    e.pages[0].moveRoute.moveType = 1;
    e.pages[0].moveRoute.moveFrequency = 0;
    e.pages[0].moveRoute.moveSpeed = 5;
    e.pages[0].moveRoute.routeFlags = 3;
    e.pages[0].moveRoute.commands = {{0, {}, ""}, {2, {}, ""}, {22, {}, ""}, {3, {}, ""},
                                     {1, {}, ""}, {16, {}, ""}, {21, {0, 0}, ""}};
    b.Event(e);
  }
  b.Install(engine::TheMap());
  engine::ThePlayer().SetCharacterPosition(250, 250, 0);
}

void BM_UpdateMapManager(benchmark::State& state) {
  SetUpMap();
  for (auto _ : state) engine::TheMap().UpdateMapManager();
  state.counters["frame_share_percent"] = benchmark::Counter(
      kFrameMilliseconds / 1000.0 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UpdateMapManager)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
