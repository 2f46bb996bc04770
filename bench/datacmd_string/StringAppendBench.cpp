// A text of one megabyte built by repeated appends of the string command (1 KB each, run by
// the interpreter as a counted loop), in nanoseconds per append, against the same appends on
// a std::string in this process. "ratio_to_std_append" is the interpreter's time per append
// divided by the plain append's (lower is better; goal: at most 2).
//
// The common event is compiled first, as the player compiles every game's common events.
// Both start every run from the same state: the variable is emptied by assigning it an empty
// string, which keeps the capacity its earlier runs gave it, and the plain string is emptied
// the same way, so neither grows its buffer again in the timed part.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>

#include "bench/datacmd_string/StringCommandBenchGame.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/data/VariableStore.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventRun.h"
#include "engine/event/commands/DataCommands.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

constexpr std::int32_t kChunk = 1024;
constexpr std::int32_t kAppends = 1024;  // 1 MB in all

void SetUpGame() {
  const std::string chunk(kChunk, 'a');
  const EventCommand append = MakeCommand(122, 1, {3000000, 0x100, 0}, {chunk, ""});
  zd_bench::SetUpStringCommandGame({script::CountedLoop(kAppends), append, script::LoopEnd()}, true);
}

double BuildThroughCommands() {
  SetStringVariable(3000000, nullptr, std::string());
  const double seconds = zd_bench::RunCommonEventZero();
  // Measured where it lies: a copy of the megabyte would push the text out of the caches,
  // which the plain side's runs do not do between theirs.
  const std::size_t length = GetVariableStore().stringVariables[0].size();
  if (length != static_cast<std::size_t>(kChunk) * kAppends)
    std::fprintf(stderr, "the text has the wrong length: %zu\n", length);
  return seconds;
}

double BuildPlain() {
  static std::string text;
  const std::string chunk(kChunk, 'a');
  const std::string empty;
  text = empty;  // as the variable is emptied: the capacity stays
  const auto start = zd_bench::ThreadCpuNow();
  for (std::int32_t i = 0; i < kAppends; ++i) {
    text += chunk;
    benchmark::DoNotOptimize(text.data());
  }
  return zd_bench::ThreadCpuSince(start);
}

void BM_StringCommandAppends(benchmark::State& state) {
  SetUpGame();
  // The plain appends run in turn with the commands, so each side's text has been pushed out
  // of the caches by the other's as often (the fastest run of each counts).
  double fastest = 1e9, plain = 1e9;
  for (auto _ : state) {
    fastest = std::min(fastest, BuildThroughCommands());
    plain = std::min(plain, BuildPlain());
  }
  state.counters["ns_per_append"] = fastest * 1e9 / kAppends;
  state.counters["ratio_to_std_append"] = fastest / plain;
}

void BM_StdStringAppends(benchmark::State& state) {
  double fastest = 1e9;
  for (auto _ : state) fastest = std::min(fastest, BuildPlain());
  state.counters["ns_per_append"] = fastest * 1e9 / kAppends;
}

BENCHMARK(BM_StdStringAppends)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StringCommandAppends)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
