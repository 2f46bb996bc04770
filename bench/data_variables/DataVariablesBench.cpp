// Reads and writes through variable IDs, in nanoseconds per access, with the ratio to the
// same accesses on a plain vector (the reference) measured in the same process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/VariableStore.h"

namespace {

// Both the number of records prepared and the number of IDs in one pass, so every index i runs
// from 0 to 999.
constexpr std::int32_t kCount = 1000;

// Fills the databases and the store once per process. Later benchmarks return at once and go on
// with the values earlier ones left, which is harmless as each access only adds 1.
void PrepareStore() {
  static bool done = false;
  if (done) return;
  done = true;
  Database& system = GetSystemDatabase();
  system.types.assign(24, InitDatabaseType());
  system.types[14].records.resize(kCount);
  Database& user = GetUserDatabase();
  user.kind = kUserDb;
  DatabaseType type;
  type.fieldCodes = {1000, 2000};
  // Each record holds one number and one string, matching the two field codes.
  type.records.assign(kCount, {{7}, {"text"}, {}});
  user.types = {type};
  user.settings = {InitDatabaseTypeSettings()};
  GetVariableStore().Init();
  GetVariableStore().Reset(10);
}

// Mean over 200 x 1000 = 200,000 calls. One access here is a whole read and write back, not one of
// the two.
template <class Access>
double NanosecondsPerAccess(Access access) {
  const int rounds = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (std::int32_t i = 0; i < kCount; ++i) access(i);
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / (rounds * kCount);
}

// Static, so its allocation and filling happen once; its values also carry over between
// benchmarks.
std::vector<std::int32_t>& Reference() {
  static std::vector<std::int32_t> values(kCount, 1);
  return values;
}

// The caller's own time is measured before this runs the vector pass, so the two never overlap. A
// reference of zero reports a ratio of 0 instead of dividing.
void ReportRatio(benchmark::State& state, double ours) {
  const double reference = NanosecondsPerAccess([](std::int32_t i) {
    benchmark::DoNotOptimize(Reference()[static_cast<std::size_t>(i)] += 1);
  });
  state.counters["ns_per_access"] = ours;
  state.counters["ratio_to_vector"] = reference > 0 ? ours / reference : 0;
}

void BM_NormalVariableReadWrite(benchmark::State& state) {
  PrepareStore();
  auto access = [](std::int32_t i) {
    // IDs 2000000 to 2000999, one after another.
    const std::int32_t id = 2000000 + i;
    SetVariable(id, GetVariable(id) + 1);
  };
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kCount; ++i) access(i);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  ReportRatio(state, NanosecondsPerAccess(access));
}
BENCHMARK(BM_NormalVariableReadWrite);

void BM_DatabaseCellReadWrite(benchmark::State& state) {
  PrepareStore();
  auto access = [](std::int32_t i) {
    // Steps of 100 per index: i = 12 gives 1000001200, and the last is 1000099900.
    const std::int32_t id = 1000000000 + i * 100;
    SetVariable(id, GetVariable(id) + 1);
  };
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kCount; ++i) access(i);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  ReportRatio(state, NanosecondsPerAccess(access));
}
BENCHMARK(BM_DatabaseCellReadWrite);

void BM_SelfVariableReadWrite(benchmark::State& state) {
  PrepareStore();
  auto access = [](std::int32_t i) {
    // The last digit varies along with the step of 10, and no ID repeats within a pass: i = 12
    // gives 1000122, i = 999 gives 1009999.
    const std::int32_t id = 1000000 + (i % 1000) * 10 + (i % 10);
    SetVariable(id, GetVariable(id) + 1);
  };
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kCount; ++i) access(i);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  ReportRatio(state, NanosecondsPerAccess(access));
}
BENCHMARK(BM_SelfVariableReadWrite);

}  // namespace
