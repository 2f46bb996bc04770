// A loop of light string commands: 100,000 copies of a 16-byte text from one string variable to
// another (`S1 = S0`, run by the interpreter as a counted loop), in nanoseconds per copy,
// against the same copies between two std::string in this process. Commands that move data
// count their work by the bytes they move; a light command moves less than one unit's worth and
// must cost what it cost before that count: "ns_per_copy" within 5 % of the same program built
// from the code before it (compare "ratio_to_std_assign" of the two builds, run in turn, as the
// machine's load moves both sides alike).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/datacmd_string/StringCommandBenchGame.h"
#include "engine/data/VariableStore.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

constexpr std::int32_t kCopies = 100000;
const std::string kShortText = "sixteen bytes ok";

void SetUpCopyGame() {
  const EventCommand copy = MakeCommand(122, 1, {3000001, 0x001, 3000000});
  zd_bench::SetUpStringCommandGame({script::CountedLoop(kCopies), copy, script::LoopEnd()}, true);
  SetStringVariable(3000000, nullptr, kShortText);
}

double CopyThroughCommands() {
  const double seconds = zd_bench::RunCommonEventZero();
  if (GetStringVariable(3000001) != kShortText) std::fprintf(stderr, "the copy went wrong\n");
  return seconds;
}

double CopyPlain() {
  static std::string from = kShortText, to;
  const auto start = zd_bench::ThreadCpuNow();
  for (std::int32_t i = 0; i < kCopies; ++i) {
    benchmark::DoNotOptimize(from.data());
    to = from;
    benchmark::DoNotOptimize(to.data());
  }
  return zd_bench::ThreadCpuSince(start);
}

void BM_LightStringCopies(benchmark::State& state) {
  SetUpCopyGame();
  // The plain copies run in turn with the commands (the fastest run of each counts).
  double fastest = 1e9, plain = 1e9;
  for (auto _ : state) {
    fastest = std::min(fastest, CopyThroughCommands());
    plain = std::min(plain, CopyPlain());
  }
  state.counters["ns_per_copy"] = fastest * 1e9 / kCopies;
  state.counters["ratio_to_std_assign"] = fastest / plain;
}

BENCHMARK(BM_LightStringCopies)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
