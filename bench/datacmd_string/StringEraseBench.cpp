// An erase of every match by the string command (operation 0x800) over texts of 256 KB and
// 1 MB with a match in every three bytes ("xab" repeated, "ab" erased), run by the
// interpreter, in nanoseconds per byte of the text, against a plain std::string loop that
// makes the same result in one pass (each byte appended, the pattern dropped whenever the
// result ends with it). "ratio_to_plain_loop" is the command's time divided by the loop's
// (lower is better; goal: at most 2); "ns_per_byte" at both sizes shows the time grows in
// proportion to the length (an erase that searched again from the start after each removal
// grew with its square: minutes for the megabyte).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/datacmd_string/StringCommandBenchGame.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventRun.h"
#include "engine/event/commands/DataCommands.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

const std::string kPattern = "ab";

std::string Text(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  while (text.size() + 3 <= bytes) text += "xab";
  return text;
}

void SetUpGame() {
  zd_bench::SetUpStringCommandGame({MakeCommand(122, 0, {3000000, 0x800, 0}, {kPattern, ""})}, false);
}

double EraseThroughCommand(const std::string& text) {
  SetStringVariable(3000000, nullptr, text);
  const double seconds = zd_bench::RunCommonEventZero();
  const std::string& left = GetVariableStore().stringVariables[0];
  if (left != std::string(text.size() / 3, 'x')) std::fprintf(stderr, "the erase left %zu bytes\n", left.size());
  return seconds;
}

double ErasePlain(const std::string& text) {
  const auto start = zd_bench::ThreadCpuNow();
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out.push_back(c);
    if (out.size() >= kPattern.size() && out.compare(out.size() - kPattern.size(), kPattern.size(), kPattern) == 0)
      out.resize(out.size() - kPattern.size());
  }
  benchmark::DoNotOptimize(out.data());
  const double seconds = zd_bench::ThreadCpuSince(start);
  if (out.size() != text.size() / 3) std::fprintf(stderr, "the plain loop left %zu bytes\n", out.size());
  return seconds;
}

void BM_StringCommandErase(benchmark::State& state) {
  SetUpGame();
  const std::string text = Text(static_cast<std::size_t>(state.range(0)));
  double fastest = 1e9, plain = 1e9;
  for (auto _ : state) {
    fastest = std::min(fastest, EraseThroughCommand(text));
    plain = std::min(plain, ErasePlain(text));
  }
  state.counters["ns_per_byte"] = fastest * 1e9 / static_cast<double>(text.size());
  state.counters["ratio_to_plain_loop"] = fastest / plain;
}

void BM_PlainLoopErase(benchmark::State& state) {
  const std::string text = Text(static_cast<std::size_t>(state.range(0)));
  double fastest = 1e9;
  for (auto _ : state) fastest = std::min(fastest, ErasePlain(text));
  state.counters["ns_per_byte"] = fastest * 1e9 / static_cast<double>(text.size());
}

BENCHMARK(BM_PlainLoopErase)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StringCommandErase)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
