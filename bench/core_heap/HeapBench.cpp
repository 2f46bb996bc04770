// TaggedAlloc / TaggedFree against malloc / free on the same mix of sizes and the same
// order of operations, with a steady working set (as the library keeps one). The
// "ratio" counter of the tagged run is its time per operation over malloc's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace {

struct Operation {
  std::size_t size;
  std::size_t slot;
};

// Sizes from records of a few dozen bytes to image rows, mostly small.
const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = [] {
    std::mt19937 random(99);
    std::vector<Operation> result;
    for (int i = 0; i < 65536; ++i) {
      const unsigned kind = random() % 100;
      std::size_t size = kind < 70 ? 16 + random() % 240 : kind < 95 ? 256 + random() % 3840 : 4096 + random() % 61440;
      result.push_back({size, random() % 1024});
    }
    return result;
  }();
  return operations;
}

template <typename Alloc, typename Free>
void Run(benchmark::State& state, Alloc alloc, Free release) {
  std::vector<void*> slots(1024, nullptr);
  for (auto& slot : slots) slot = alloc(64);
  const auto& operations = Operations();
  std::size_t i = 0;
  for (auto _ : state) {
    const Operation& op = operations[i++ & 65535];
    release(slots[op.slot]);
    slots[op.slot] = alloc(op.size);
    benchmark::DoNotOptimize(slots[op.slot]);
  }
  for (void* slot : slots) release(slot);
}

void BM_Malloc(benchmark::State& state) {
  Run(state, [](std::size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

void BM_TaggedAlloc(benchmark::State& state) {
  Run(state, [](std::size_t size) { return ZeDod::TaggedMalloc(size, __FILE__, __LINE__); },
      [](void* p) { ZeDod::TaggedFree(p); });
}

// Times both in this process and reports tagged / malloc as "ratio" (goal: below 2).
void BM_TaggedOverMalloc(benchmark::State& state) {
  for (auto _ : state) {
    auto time = [](auto alloc, auto release) {
      std::vector<void*> slots(1024, nullptr);
      for (auto& slot : slots) slot = alloc(64);
      const auto& operations = Operations();
      const auto start = std::chrono::steady_clock::now();
      for (int round = 0; round < 4; ++round) {
        for (const Operation& op : operations) {
          release(slots[op.slot]);
          slots[op.slot] = alloc(op.size);
          benchmark::DoNotOptimize(slots[op.slot]);
        }
      }
      const auto elapsed = std::chrono::steady_clock::now() - start;
      for (void* slot : slots) release(slot);
      return std::chrono::duration<double>(elapsed).count();
    };
    // The best of five alternating runs each, so that a busy machine disturbs the ratio less.
    double plain = 1e30, tagged = 1e30;
    for (int run = 0; run < 5; ++run) {
      plain = std::min(plain, time([](std::size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); }));
      tagged = std::min(tagged, time([](std::size_t size) { return ZeDod::TaggedMalloc(size, __FILE__, __LINE__); },
                                     [](void* p) { ZeDod::TaggedFree(p); }));
    }
    state.counters["ratio"] = tagged / plain;
  }
}

}  // namespace

BENCHMARK(BM_Malloc);
BENCHMARK(BM_TaggedAlloc);
BENCHMARK(BM_TaggedOverMalloc)->Iterations(1)->Unit(benchmark::kMillisecond);
