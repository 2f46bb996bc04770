// Timing helpers of the software shape and triangle benchmarks: the best of several runs, and
// the counters that set ours beside the reference.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace zd_bench {

template <class F>
double Best(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

inline void Report(benchmark::State& state, double ours, double reference, const std::string& referenceName) {
  state.counters["ours_ms"] = ours * 1000;
  state.counters[referenceName + "_ms"] = reference * 1000;
  state.counters["ratio"] = ours / reference;
}

}  // namespace zd_bench
