// Conversion throughput of ConvertStringCharCode between UTF-8, UTF-16 and Shift_JIS (932),
// each beside two references on the same text: a plain loop (a straight UTF-8 / UTF-16
// decoder and encoder, Shift_JIS through two flat tables filled from glibc's CP932 before the
// timing; checked to give our bytes) doing the same work the plainest way, and glibc iconv,
// whose conversions all pass through UCS-4 one character at a time behind a generic step
// interface (the slower reference, shown for comparison). The ratios reference time / our
// time are printed at the end (above 1: faster than the reference); the plain loop's is the
// one that counts.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ZeDodSource/ZdChar/ZdChar.h"

namespace {

// Times three ways of converting one sample between UTF-8 (65001), UTF-16 (1200) and Shift_JIS
// (932): the library's converter, a hand-written loop and iconv. SampleTexts makes the text once
// in all three encodings, and TextIn picks the source for a pair. BM_PlainLoop first checks its
// bytes against the library's and stops with an error if they differ. ZD_PAIR registers the three
// under matching names, by which RatioReporter lines up their times when main prints the ratios
// after the run.
struct Texts {
  std::string utf8;
  std::string utf16;  // UTF-16 little endian
  std::string sjis;
};

// Whole lines are added until the UTF-8 form reaches 64 KiB, so no character is cut. The other two
// forms come from the library's converter and serve as input to all three contenders.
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
    // The returned count includes the terminator, two bytes in UTF-16 and one in Shift_JIS; it is
    // cut off so that the texts hold characters only.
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

// Must choose by the same codes as TextIn. Naming the byte order in UTF-16LE keeps iconv from
// writing a byte order mark.
const char* IconvName(ZeDod::CharCode code) {
  return code == 65001 ? "UTF-8" : code == 1200 ? "UTF-16LE" : "CP932";
}

void BM_ZdChar(benchmark::State& state, ZeDod::CharCode from, ZeDod::CharCode to) {
  const std::string& source = TextIn(from);
  std::string terminated = source;
  // The length is passed as -1, so the text needs a terminator, and the single zero a std::string
  // ends with is too short for UTF-16.
  terminated.append(4, '\0');
  std::vector<std::uint8_t> out(source.size() * 4 + 8);
  for (auto _ : state) {
    const int n = ZeDod::ConvertStringCharCode(terminated.data(), -1, from, out.data(),
                                               static_cast<std::uint32_t>(out.size()), to);
    benchmark::DoNotOptimize(n);
  }
  // Counts source bytes without the added zeros, as the other two benchmarks do, so the rates can
  // be compared.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

void BM_Iconv(benchmark::State& state, ZeDod::CharCode from, ZeDod::CharCode to) {
  const std::string& source = TextIn(from);
  std::vector<char> out(source.size() * 4 + 8);
  iconv_t cd = iconv_open(IconvName(to), IconvName(from));
  for (auto _ : state) {
    // Puts the descriptor back in its initial state. The pointers and counts below are also set
    // anew each step, because iconv moves them as it converts.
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

// Shift_JIS (CP932) tables filled from glibc, once: double-byte and single-byte codes to
// UTF-16 units and UTF-16 units to codes (0: none; a code above 0xFF is two bytes).
struct Cp932Tables {
  // toUnit is indexed by code, with the lead byte in the high half, and toCode by UTF-16 unit:
  // toUnit[0x82A0] is 0x3042 and toCode[0x3042] is 0x82A0.
  std::vector<std::uint16_t> toUnit = std::vector<std::uint16_t>(65536, 0);
  std::vector<std::uint16_t> toCode = std::vector<std::uint16_t>(65536, 0);
  Cp932Tables() {
    iconv_t decode = iconv_open("UTF-16LE", "CP932");
    for (int code = 0; code < 65536; ++code) {
      // Values from 0x100 to 0x80FF are no codes, as a two-byte code has a lead byte of at least
      // 0x81.
      if (code >= 0x100 && (code >> 8) < 0x81) continue;
      char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
      // A single-byte code sits in the second element: 0x41 gives {0x00, 0x41}, and reading starts
      // at the 0x41.
      char* in = code < 0x100 ? bytes + 1 : bytes;
      std::size_t inLeft = code < 0x100 ? 1 : 2;
      char out[8];
      char* o = out;
      std::size_t outLeft = sizeof out;
      iconv(decode, nullptr, nullptr, nullptr, nullptr);
      // Codes that iconv refuses, or that do not give exactly one UTF-16 unit, keep their 0.
      if (iconv(decode, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1) || o - out != 2) continue;
      std::uint16_t unit;
      std::memcpy(&unit, out, 2);
      toUnit[static_cast<std::size_t>(code)] = unit;
      // Several codes can share one unit. Codes are tried in rising order, so the lowest is the
      // one kept for encoding.
      if (toCode[unit] == 0) toCode[unit] = static_cast<std::uint16_t>(code);
    }
    iconv_close(decode);
  }
};

// Filled on the first call, which BM_PlainLoop makes in its check, ahead of the timed loop.
const Cp932Tables& Cp932() {
  static const Cp932Tables tables;
  return tables;
}

// Decodes the source into code points, then encodes them: the plain form of the same work.
std::size_t PlainConvert(const std::string& source, ZeDod::CharCode from, ZeDod::CharCode to, std::uint8_t* out,
                         std::vector<std::uint32_t>& points) {
  const Cp932Tables& t = Cp932();
  // Clearing keeps the capacity, so repeated calls with the same vector need no new memory.
  points.clear();
  const auto* s = reinterpret_cast<const std::uint8_t*>(source.data());
  const std::size_t n = source.size();
  for (std::size_t i = 0; i < n;) {
    std::uint32_t c = s[i];
    if (from == 65001) {
      if (c < 0x80) {
        i += 1;
      } else if (c < 0xE0) {
        c = (c & 0x1F) << 6 | (s[i + 1] & 0x3F);
        i += 2;
      } else if (c < 0xF0) {
        // For E3 81 8A: 3 << 12 | 1 << 6 | 0x0A = 0x304A. The bytes that follow a lead byte are
        // taken unchecked, so the source must be well-formed UTF-8.
        c = (c & 0x0F) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3F);
        i += 3;
      } else {
        c = (c & 0x07) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3F);
        i += 4;
      }
    } else if (from == 1200) {
      c = s[i] | static_cast<std::uint32_t>(s[i + 1]) << 8;
      i += 2;
      // A high surrogate joins the unit after it: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
        c = 0x10000 + ((c - 0xD800) << 10) + ((s[i] | static_cast<std::uint32_t>(s[i + 1]) << 8) - 0xDC00);
        i += 2;
      }
    } else {
      // Lead bytes are 0x81 to 0x9F and 0xE0 upwards; those between, the half-width katakana,
      // stand alone. A lead byte at the very end is looked up as a single byte.
      if (c >= 0x81 && (c < 0xA0 || c >= 0xE0) && i + 1 < n) {
        c = t.toUnit[c << 8 | s[i + 1]];
        i += 2;
      } else {
        c = t.toUnit[c];
        i += 1;
      }
    }
    points.push_back(c);
  }
  std::uint8_t* o = out;
  for (const std::uint32_t c : points) {
    // Each range takes the shortest form that holds it: 0x304A lies below 0x10000 and becomes E3
    // 81 8A.
    if (to == 65001) {
      if (c < 0x80) {
        *o++ = static_cast<std::uint8_t>(c);
      } else if (c < 0x800) {
        *o++ = static_cast<std::uint8_t>(0xC0 | c >> 6);
        *o++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        *o++ = static_cast<std::uint8_t>(0xE0 | c >> 12);
        *o++ = static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F));
        *o++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
      } else {
        *o++ = static_cast<std::uint8_t>(0xF0 | c >> 18);
        *o++ = static_cast<std::uint8_t>(0x80 | (c >> 12 & 0x3F));
        *o++ = static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F));
        *o++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
      }
    } else if (to == 1200) {
      if (c < 0x10000) {
        *o++ = static_cast<std::uint8_t>(c);
        *o++ = static_cast<std::uint8_t>(c >> 8);
      } else {
        // The low half needs no subtraction, since 0x10000 has its low ten bits clear: 0x1F600
        // gives D83D and DE00.
        const std::uint32_t high = 0xD800 + ((c - 0x10000) >> 10), low = 0xDC00 + (c & 0x3FF);
        *o++ = static_cast<std::uint8_t>(high);
        *o++ = static_cast<std::uint8_t>(high >> 8);
        *o++ = static_cast<std::uint8_t>(low);
        *o++ = static_cast<std::uint8_t>(low >> 8);
      }
    } else {
      // The table covers units below 0x10000 only. A point without a code is written as one zero
      // byte.
      const std::uint16_t code = c < 0x10000 ? t.toCode[c] : 0;
      // The lead byte goes first: 0x82A8 is written as 82 A8, while a code up to 0xFF takes one
      // byte.
      if (code > 0xFF) *o++ = static_cast<std::uint8_t>(code >> 8);
      *o++ = static_cast<std::uint8_t>(code);
    }
  }
  return static_cast<std::size_t>(o - out);
}

void BM_PlainLoop(benchmark::State& state, ZeDod::CharCode from, ZeDod::CharCode to) {
  const std::string& source = TextIn(from);
  std::vector<std::uint8_t> out(source.size() * 4 + 8), ours(out.size());
  std::vector<std::uint32_t> points;
  // Each code point uses up at least one source byte, so this is enough and the timed loop never
  // allocates for it.
  points.reserve(source.size());
  // The same bytes as ours (without the terminator ours writes).
  std::string terminated = source;
  terminated.append(4, '\0');
  const int ourLength = ZeDod::ConvertStringCharCode(terminated.data(), -1, from, ours.data(),
                                                     static_cast<std::uint32_t>(ours.size()), to);
  const std::size_t plainLength = PlainConvert(source, from, to, out.data(), points);
  const std::size_t terminator = to == 1200 ? 2 : 1;
  // The length is tested first so that taking off the terminator cannot wrap below zero, and the
  // bytes are compared only once the lengths agree.
  if (ourLength < static_cast<int>(terminator) || plainLength != static_cast<std::size_t>(ourLength) - terminator ||
      std::memcmp(out.data(), ours.data(), plainLength) != 0) {
    state.SkipWithError("the plain loop's bytes differ from ours");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(PlainConvert(source, from, to, out.data(), points));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

// Gives names such as BM_ZdChar/Utf8ToUtf16, whose parts PrintRatios relies on. All three use the
// same time unit, so their times can be divided directly.
#define ZD_PAIR(name, from, to)                                        \
  BENCHMARK_CAPTURE(BM_ZdChar, name, from, to)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(BM_PlainLoop, name, from, to)->Unit(benchmark::kMicrosecond); \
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
  // Stores the time per iteration under the full name, where a later run of the same name replaces
  // the earlier, then lets the base class print its table as usual.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const auto& [name, time] : times_) {
      if (name.rfind("BM_ZdChar/", 0) != 0) continue;
      // 10 is the length of "BM_ZdChar/"; what remains is the pair's name, shared with the two
      // references.
      const std::string pair = name.substr(10);
      const auto plain = times_.find("BM_PlainLoop/" + pair);
      const auto reference = times_.find("BM_Iconv/" + pair);
      // A pair lacking one of its runs, for example because of a filter on the command line, is
      // passed over, as is a time that cannot be divided by.
      if (plain == times_.end() || reference == times_.end() || time <= 0) continue;
      // With 30 us for the plain loop and 20 us for ours, it prints 1.50.
      std::printf("%-16s plain loop / ZdChar = %.2f   iconv / ZdChar = %.2f\n", pair.c_str(), plain->second / time,
                  reference->second / time);
    }
  }

 private:
  // Sorted by name, so the ratios come out in alphabetical order, not in that of registration.
  std::map<std::string, double> times_;
};

}  // namespace

// A main of its own in place of BENCHMARK_MAIN, because the reporter has to be kept after the run
// to print the ratios.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
