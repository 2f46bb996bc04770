// The Live2D framework's string against std::string with std::hash, doing the same work: build
// 100,000 texts of 8 to 200 bytes (each hashed as it is made), then compare every text with
// the next and with an equal copy. The "ratio" counter is the framework string's time over
// the reference's in the same run (goal: at most 2); "build_ms", "compare_ms" and "clear_ms"
// split the framework's best run into its three phases.
//
// Each side keeps its array of strings from run to run (emptied, its capacity kept), so both
// start from the same state: a framework string holds its three inline buffers (about 450
// bytes), so a fresh array of 100,000 is mapped and faulted in anew by the C library on every
// run, which would measure the C library's large-block policy instead of the strings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ZeDodSource/DoDovOVovUrer2AVediza4/CsmFramework.h"

namespace {

constexpr int kTextCount = 100000;

const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> length(8, 200);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::vector<std::string> result(kTextCount);
    for (std::string& text : result) {
      text.resize(static_cast<std::size_t>(length(random)));
      for (char& c : text) c = static_cast<char>(letter(random));
    }
    return result;
  }();
  return texts;
}

// The calling thread's processor time, so a busy machine disturbs both sides alike.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The three phases of one framework run (build, compare, clear), in seconds.
struct Phases {
  double build = 0, compare = 0, clear = 0;
};

double FrameworkRun(Phases* phases = nullptr) {
  const auto& texts = Texts();
  const double start = CpuNow();
  static std::vector<ZeDod::D_csmString> strings;
  strings.reserve(texts.size());
  for (const std::string& text : texts) strings.emplace_back(text.c_str());
  const double built = CpuNow();
  long equal = 0;
  for (std::size_t i = 0; i + 1 < strings.size(); ++i) {
    equal += strings[i] == strings[i + 1];
    equal += strings[i] == ZeDod::D_csmString(strings[i]);
  }
  benchmark::DoNotOptimize(equal);
  const double compared = CpuNow();
  strings.clear();
  const double end = CpuNow();
  if (phases != nullptr) *phases = {built - start, compared - built, end - compared};
  return end - start;
}

double ReferenceRun() {
  const auto& texts = Texts();
  const double start = CpuNow();
  struct Hashed {
    std::string text;
    std::size_t hash;
  };
  static std::vector<Hashed> strings;
  strings.reserve(texts.size());
  for (const std::string& text : texts) {
    std::string copy(text.c_str());
    const std::size_t hash = std::hash<std::string>{}(copy);
    strings.push_back({std::move(copy), hash});
  }
  long equal = 0;
  for (std::size_t i = 0; i + 1 < strings.size(); ++i) {
    equal += strings[i].text == strings[i + 1].text;
    const Hashed copy = strings[i];
    equal += strings[i].text == copy.text;
  }
  benchmark::DoNotOptimize(equal);
  strings.clear();
  return CpuNow() - start;
}

void BM_CsmStringOverStdString(benchmark::State& state) {
  for (auto _ : state) {
    FrameworkRun();
    ReferenceRun();
    double framework = 1e30, reference = 1e30;
    Phases best;
    for (int i = 0; i < 5; ++i) {
      Phases phases;
      const double run = FrameworkRun(&phases);
      if (run < framework) best = phases;
      framework = std::min(framework, run);
      reference = std::min(reference, ReferenceRun());
    }
    // Where the framework's time goes, from its best run.
    state.counters["build_ms"] = best.build * 1e3;
    state.counters["compare_ms"] = best.compare * 1e3;
    state.counters["clear_ms"] = best.clear * 1e3;
    state.counters["ratio"] = framework / reference;
    state.counters["framework_ms"] = framework * 1e3;
    state.counters["reference_ms"] = reference * 1e3;
  }
}

}  // namespace

BENCHMARK(BM_CsmStringOverStdString)->Iterations(1)->Unit(benchmark::kMillisecond);
