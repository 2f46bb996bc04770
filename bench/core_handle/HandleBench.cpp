// Handle creation with deletion, and lookups, against a std::unordered_map keyed by an id
// as the reference; "ratio" is the handle manager's time over the reference's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <unordered_map>
#include <vector>

#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace {

// Its full size is what gets registered, so each handle's record has room for the header and the
// value.
struct Record {
  ZeDod::HandleHeader header;
  int value;
};

void Register() {
  // Every benchmark calls this first; the flag lets only the first call register the type.
  if (!ZeDod::HandleTypeTable[ZeDod::HANDLETYPE_GRAPH].UsedFlag) {
    // A running library always holds other small allocations; without one the heap would
    // hand its page block back after every deletion.
    static void* keeper = ZeDod::TaggedMalloc(64, __FILE__, __LINE__);
    benchmark::DoNotOptimize(keeper);
    ZeDod::RegisterHandleType(ZeDod::HANDLETYPE_GRAPH, sizeof(Record), 262144, nullptr, nullptr, nullptr, "Graph");
  }
}

void BM_NewAndReleaseHandle(benchmark::State& state) {
  Register();
  for (auto _ : state) {
    const ZeDod::HandleValue h = ZeDod::NewHandle(ZeDod::HANDLETYPE_GRAPH, 0, -1);
    benchmark::DoNotOptimize(h);
    ZeDod::ReleaseHandle(h, 0, 0);
  }
}

void BM_LookupHandle(benchmark::State& state) {
  Register();
  std::vector<ZeDod::HandleValue> handles;
  // 4096 is a power of two, so the mask below can replace a modulo; change both together.
  for (int i = 0; i < 4096; ++i) handles.push_back(ZeDod::NewHandle(ZeDod::HANDLETYPE_GRAPH, 0, -1));
  std::size_t i = 0;
  // The index wraps without a branch: when i reaches 4096, 4096 & 4095 is 0 and the walk restarts
  // at the first handle.
  for (auto _ : state) benchmark::DoNotOptimize(ZeDod::LookupHandleRecord(handles[i++ & 4095]));
  // The library may call this function several times while settling its iteration count, so each
  // call must drop its 4096 handles.
  ZeDod::DeleteAllHandles(ZeDod::HANDLETYPE_GRAPH, nullptr);
}

void BM_LookupOverMap(benchmark::State& state) {
  Register();
  for (auto _ : state) {
    std::vector<ZeDod::HandleValue> handles;
    std::unordered_map<int, Record*> map;
    // Sized up front, because the map keeps pointers to the elements and a reallocation would
    // leave them dangling.
    std::vector<Record> records(4096);
    for (int i = 0; i < 4096; ++i) {
      handles.push_back(ZeDod::NewHandle(ZeDod::HANDLETYPE_GRAPH, 0, -1));
      map[handles.back()] = &records[i];
    }
    // Returns the seconds for 2000 rounds, which is 2000 * 4096 = 8,192,000 lookups a side.
    auto time = [](auto&& body) {
      const auto start = std::chrono::steady_clock::now();
      for (int round = 0; round < 2000; ++round) body(round);
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double managed = time([&](int) {
      for (ZeDod::HandleValue h : handles) benchmark::DoNotOptimize(ZeDod::LookupHandleRecord(h));
    });
    const double reference = time([&](int) {
      for (ZeDod::HandleValue h : handles) benchmark::DoNotOptimize(map.find(h));
    });
    // Each iteration overwrites the counter, so the last one's ratio is reported.
    state.counters["ratio"] = managed / reference;
    ZeDod::DeleteAllHandles(ZeDod::HANDLETYPE_GRAPH, nullptr);
  }
}

}  // namespace

BENCHMARK(BM_NewAndReleaseHandle);
BENCHMARK(BM_LookupHandle);
BENCHMARK(BM_LookupOverMap)->Iterations(3)->Unit(benchmark::kMillisecond);
