// Conversion throughput of ConvertStringCharCode between UTF-8, UTF-16 and Shift_JIS (932),
// each side by side with glibc iconv on the same text; the ratio iconv time / our time is
// printed at the end (above 1: faster than iconv).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ZeDodSource/ZdChar/ZdChar.h"

namespace {

struct Texts {
  std::string utf8;
  std::string utf16;  // UTF-16 little endian
  std::string sjis;
};

const Texts& SampleTexts() {
  static const Texts texts = [] {
    Texts t;
    const std::string line =
        "\xE3\x81\x8A\xE5\xAE\xA2\xE3\x81\x95\xE3\x81\xBE\xE3\x80\x81\xE3\x82\x88\xE3\x81\x86\xE3\x81\x93\xE3\x81\x9D"
        "\xE5\x86\x92\xE9\x99\xBA\xE8\x80\x85\xE3\x82\xAE\xE3\x83\xAB\xE3\x83\x89\xE3\x81\xB8\xEF\xBC\x81 "
        "HP 120/150 MP 30/40 Lv.12 \xE3\x82\xA2\xE3\x82\xA4\xE3\x83\x86\xE3\x83\xA0\xE3\x82\x92\xE6\x89\x8B\xE3\x81\xAB"
        "\xE5\x85\xA5\xE3\x82\x8C\xE3\x81\x9F\xE3\x80\x82\n";
    while (t.utf8.size() < 64 * 1024) t.utf8 += line;
    std::vector<std::uint8_t> buffer(t.utf8.size() * 4 + 8);
    int n = ZeDod::ConvertStringCharCode(t.utf8.c_str(), -1, 65001, buffer.data(),
                                         static_cast<std::uint32_t>(buffer.size()), 1200);
    t.utf16.assign(reinterpret_cast<char*>(buffer.data()), static_cast<std::size_t>(n - 2));
    n = ZeDod::ConvertStringCharCode(t.utf8.c_str(), -1, 65001, buffer.data(),
                                     static_cast<std::uint32_t>(buffer.size()), 932);
    t.sjis.assign(reinterpret_cast<char*>(buffer.data()), static_cast<std::size_t>(n - 1));
    return t;
  }();
  return texts;
}

const std::string& TextIn(ZeDod::CharCode code) {
  const Texts& t = SampleTexts();
  return code == 65001 ? t.utf8 : code == 1200 ? t.utf16 : t.sjis;
}

const char* IconvName(ZeDod::CharCode code) {
  return code == 65001 ? "UTF-8" : code == 1200 ? "UTF-16LE" : "CP932";
}

void BM_ZdChar(benchmark::State& state, ZeDod::CharCode from, ZeDod::CharCode to) {
  const std::string& source = TextIn(from);
  std::string terminated = source;
  terminated.append(4, '\0');
  std::vector<std::uint8_t> out(source.size() * 4 + 8);
  for (auto _ : state) {
    const int n = ZeDod::ConvertStringCharCode(terminated.data(), -1, from, out.data(),
                                               static_cast<std::uint32_t>(out.size()), to);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

void BM_Iconv(benchmark::State& state, ZeDod::CharCode from, ZeDod::CharCode to) {
  const std::string& source = TextIn(from);
  std::vector<char> out(source.size() * 4 + 8);
  iconv_t cd = iconv_open(IconvName(to), IconvName(from));
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(source.data());
    std::size_t inLeft = source.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    benchmark::DoNotOptimize(iconv(cd, &in, &inLeft, &o, &outLeft));
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

#define ZD_PAIR(name, from, to)                                        \
  BENCHMARK_CAPTURE(BM_ZdChar, name, from, to)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(BM_Iconv, name, from, to)->Unit(benchmark::kMicrosecond);

ZD_PAIR(Utf8ToUtf16, 65001, 1200)
ZD_PAIR(Utf16ToUtf8, 1200, 65001)
ZD_PAIR(Utf16ToCp932, 1200, 932)
ZD_PAIR(Cp932ToUtf16, 932, 1200)
ZD_PAIR(Utf8ToCp932, 65001, 932)
ZD_PAIR(Cp932ToUtf8, 932, 65001)

// Keeps each run's time so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const auto& [name, time] : times_) {
      if (name.rfind("BM_ZdChar/", 0) != 0) continue;
      const std::string pair = name.substr(10);
      const auto reference = times_.find("BM_Iconv/" + pair);
      if (reference == times_.end() || time <= 0) continue;
      std::printf("%-16s iconv / ZdChar = %.2f\n", pair.c_str(), reference->second / time);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
