// TaggedAlloc / TaggedFree against malloc / free on the same mix of sizes and the same
// order of operations. Two states are timed apart, each allocator doing exactly the same:
// - steady state: a working set of 1024 live blocks that outlives the timed runs, each
//   operation freeing one block and allocating another in its place (as the library keeps
//   its records, images and buffers);
// - churn: rounds that allocate 1024 blocks and free them all again, so every round ends
//   with the allocator empty (the last free of each round is timed too);
// - page churn: the same with rounds of 8192 blocks (about 19 MB), more than one page block
//   of the tagged heap holds, so every round empties several page blocks (where a heap that
//   gave emptied page blocks back would commit and fault them in again the next round).
// The "ratio" counters are the tagged time over malloc's (goal: at most 2 in the steady state,
// at most 1.5 in both churns); "tagged_ms" and "malloc_ms" are the two best times behind it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <sys/resource.h>
#include <random>
#include <vector>

#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace {

struct Operation {
  std::size_t size;
  std::size_t slot;
};

constexpr std::size_t kSlots = 1024;

// Sizes from records of a few dozen bytes to image rows, mostly small.
const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = [] {
    std::mt19937 random(99);
    std::vector<Operation> result;
    for (int i = 0; i < 65536; ++i) {
      const unsigned kind = random() % 100;
      std::size_t size = kind < 70 ? 16 + random() % 240 : kind < 95 ? 256 + random() % 3840 : 4096 + random() % 61440;
      result.push_back({size, random() % kSlots});
    }
    return result;
  }();
  return operations;
}

struct Allocator {
  void* (*alloc)(std::size_t size);
  void (*release)(void* block);
};

const Allocator kMalloc{[](std::size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); }};
const Allocator kTagged{[](std::size_t size) { return ZeDod::TaggedMalloc(size, __FILE__, __LINE__); },
                        [](void* p) { ZeDod::TaggedFree(p); }};

// The calling thread's processor time: on a busy machine the time it waits for a processor
// is left out, from both sides of a ratio alike.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(double from) { return CpuNow() - from; }

// Page faults of the calling thread so far: a side that refaults its pages every run shows here.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Every operation once over the working set in `slots`.
double SteadyRun(const Allocator& a, std::vector<void*>& slots) {
  const auto start = CpuNow();
  for (const Operation& op : Operations()) {
    a.release(slots[op.slot]);
    slots[op.slot] = a.alloc(op.size);
    benchmark::DoNotOptimize(slots[op.slot]);
  }
  return Seconds(start);
}

// Rounds of blocks.size() allocations over the operations, each round freed whole.
double ChurnRun(const Allocator& a, std::vector<void*>& blocks) {
  const auto& operations = Operations();
  const auto start = CpuNow();
  for (std::size_t round = 0; round < operations.size() / blocks.size(); ++round) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      blocks[i] = a.alloc(operations[round * blocks.size() + i].size);
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (void* block : blocks) a.release(block);
  }
  return Seconds(start);
}

// The best of five alternating runs each, after one untimed run each, so that both start
// from their own steady state and a busy machine disturbs the ratio less.
template <typename RunOne>
double TaggedOverMalloc(benchmark::State& state, RunOne run) {
  run(kMalloc);
  run(kTagged);
  double plain = 1e30, tagged = 1e30;
  long plainFaults = 0, taggedFaults = 0;
  for (int i = 0; i < 5; ++i) {
    const long before = MinorFaults();
    plain = std::min(plain, run(kMalloc));
    const long between = MinorFaults();
    tagged = std::min(tagged, run(kTagged));
    plainFaults += between - before;
    taggedFaults += MinorFaults() - between;
  }
  state.counters["malloc_ms"] = plain * 1e3;
  state.counters["tagged_ms"] = tagged * 1e3;
  state.counters["malloc_faults"] = static_cast<double>(plainFaults) / 5;
  state.counters["tagged_faults"] = static_cast<double>(taggedFaults) / 5;
  return tagged / plain;
}

// One operation per benchmark iteration over a working set of its own.
void PerOperation(benchmark::State& state, const Allocator& a) {
  std::vector<void*> slots(kSlots);
  for (auto& slot : slots) slot = a.alloc(64);
  std::size_t i = 0;
  for (auto _ : state) {
    const Operation& op = Operations()[i++ & 65535];
    a.release(slots[op.slot]);
    slots[op.slot] = a.alloc(op.size);
    benchmark::DoNotOptimize(slots[op.slot]);
  }
  for (void* slot : slots) a.release(slot);
}

void BM_Malloc(benchmark::State& state) { PerOperation(state, kMalloc); }
void BM_TaggedAlloc(benchmark::State& state) { PerOperation(state, kTagged); }

void BM_SteadyStateOverMalloc(benchmark::State& state) {
  for (auto _ : state) {
    // Each allocator's working set lives through all of its runs.
    std::vector<void*> plainSlots(kSlots), taggedSlots(kSlots);
    for (auto& slot : plainSlots) slot = kMalloc.alloc(64);
    for (auto& slot : taggedSlots) slot = kTagged.alloc(64);
    state.counters["ratio"] = TaggedOverMalloc(state,
        [&](const Allocator& a) { return SteadyRun(a, &a == &kMalloc ? plainSlots : taggedSlots); });
    for (void* slot : plainSlots) kMalloc.release(slot);
    for (void* slot : taggedSlots) kTagged.release(slot);
  }
}

void BM_ChurnOverMalloc(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<void*> blocks(kSlots);
    state.counters["ratio"] = TaggedOverMalloc(state, [&](const Allocator& a) { return ChurnRun(a, blocks); });
  }
}

void BM_PageChurnOverMalloc(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<void*> blocks(8 * kSlots);
    state.counters["ratio"] = TaggedOverMalloc(state, [&](const Allocator& a) { return ChurnRun(a, blocks); });
  }
}

}  // namespace

BENCHMARK(BM_Malloc);
BENCHMARK(BM_TaggedAlloc);
BENCHMARK(BM_SteadyStateOverMalloc)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChurnOverMalloc)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageChurnOverMalloc)->Iterations(1)->Unit(benchmark::kMillisecond);
