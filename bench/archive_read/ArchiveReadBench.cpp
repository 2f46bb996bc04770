// Member read throughput of the archive reader for stored, LZ, Huffman and LZ+Huffman
// members, beside zlib inflate of the same data and memcpy. Ratios are printed as the
// counters "vs_inflate" (inflate time / member time: above 1 is faster than inflate) and
// "x_memcpy" (member time / memcpy time of the decoded bytes).
// Goals: LZ members at least twice inflate's speed, LZ+Huffman members at least inflate's.
//
// Both sides do the same work in the same state: from the stored bytes in memory to the
// decoded bytes in the caller's buffer, which both reuse from run to run. The archive is
// mounted once, outside the timed part, and deciphered in place at its mount as the player's
// whole-file mounts are; a timed member read is its open, one read of the whole member and
// its close, as zlib's is one uncompress() into the buffer. The "kept" variants read from an
// archive kept enciphered, so their member reads decipher too.
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "ZeDodSource/ZdArchive/ArchiveInternal.h"
#include "ZeDodSource/ZdArchive/ZdArchive.h"
#include "tools/archive/ArchivePacker.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace ZeDod;

// Game-like data: runs of text and repeated structures with some noise.
Bytes GameData(std::size_t n) {
  std::mt19937 rng(1234);
  Bytes out;
  out.reserve(n);
  while (out.size() < n) {
    if (out.size() > 256 && rng() % 4 != 0) {
      const std::size_t from = out.size() - 1 - rng() % std::min<std::size_t>(out.size() - 1, 60000);
      const std::size_t len = 4 + rng() % 120;
      for (std::size_t i = 0; i < len && out.size() < n; ++i) out.push_back(out[from + i]);
    } else {
      out.push_back(static_cast<std::uint8_t>(rng() % 64 + 32));
    }
  }
  return out;
}

// One mounted archive per form and cipher mode, mounted once and kept for the process.
struct Mounted {
  Bytes image;
  MountedArchive archive;
};

struct Fixture {
  Bytes data;
  std::map<std::pair<int, int>, Mounted> archives;  // (form, kept enciphered)
  Bytes deflated;
};

Fixture& FixtureFor(std::size_t size) {
  static std::map<std::size_t, Fixture> fixtures;
  auto it = fixtures.find(size);
  if (it != fixtures.end()) return it->second;
  Fixture& f = fixtures[size];
  f.data = GameData(size);
  for (int form = 0; form < 4; ++form) {
    ArchivePacker::PackOptions o;
    o.form = form;
    o.huffmanSpanKB = 255;
    o.encipher = true;
    for (int kept : {0, 1}) {
      Mounted& m = f.archives[{form, kept}];
      m.image = ArchivePacker::PackArchive({{"m.bin", f.data}}, o);
      InitializeMountedArchive(m.archive);
      OpenArchiveFromMemoryImage(m.archive, m.image.data(), m.image.size(), 0, kept, nullptr, nullptr);
    }
  }
  uLongf bound = compressBound(static_cast<uLong>(size));
  f.deflated.resize(bound);
  compress2(f.deflated.data(), &bound, f.data.data(), static_cast<uLong>(size), 6);
  f.deflated.resize(bound);
  return f;
}

// The calling thread's processor time: on a busy machine the time it waits for a processor
// is left out, from both sides of a ratio alike.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(double from) { return CpuNow() - from; }

double InflateSeconds(Fixture& f, Bytes& out) {
  const auto t0 = CpuNow();
  uLongf n = static_cast<uLongf>(out.size());
  uncompress(out.data(), &n, f.deflated.data(), static_cast<uLong>(f.deflated.size()));
  return Seconds(t0);
}

double MemberSeconds(MountedArchive& a, Bytes& out) {
  const auto t0 = CpuNow();
  MemberStream s;
  ArchiveMemberOpen(s, a, "m.bin", 0);
  ArchiveMemberRead(s, out.data(), out.size());
  ArchiveMemberClose(s);
  return Seconds(t0);
}

void BM_MemberRead(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const int form = static_cast<int>(state.range(1));
  const int kept = static_cast<int>(state.range(2));
  Fixture& f = FixtureFor(size);
  MountedArchive& a = f.archives[{form, kept}].archive;
  Bytes out(size);
  // One untimed round each, so both start from their steady state.
  MemberSeconds(a, out);
  InflateSeconds(f, out);
  double memberSeconds = 0;
  double inflateSeconds = 0;
  double copySeconds = 0;
  for (auto _ : state) {
    memberSeconds += MemberSeconds(a, out);
    benchmark::DoNotOptimize(out.data());
    inflateSeconds += InflateSeconds(f, out);
    benchmark::DoNotOptimize(out.data());
    const auto c0 = CpuNow();
    std::memcpy(out.data(), f.data.data(), size);
    benchmark::DoNotOptimize(out.data());
    copySeconds += Seconds(c0);
  }
  if (!std::equal(out.begin(), out.end(), f.data.begin())) state.SkipWithError("the member read back wrong");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["vs_inflate"] = inflateSeconds / memberSeconds;
  state.counters["x_memcpy"] = memberSeconds / copySeconds;
}

// The first read of a large member, as a process's first read of it sees it: no decode
// buffer kept from an earlier read, so the member's buffers are fresh memory. "x_warm" is its
// time over a warm read of the same member (buffers kept), both into the same caller's buffer.
void BM_MemberFirstRead(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const int form = static_cast<int>(state.range(1));
  Fixture& f = FixtureFor(size);
  MountedArchive& a = f.archives[{form, 0}].archive;
  Bytes out(size);
  MemberSeconds(a, out);
  double firstSeconds = 0;
  double warmSeconds = 0;
  for (auto _ : state) {
    ReleaseKeptMemberBuffers();
    firstSeconds += MemberSeconds(a, out);
    benchmark::DoNotOptimize(out.data());
    warmSeconds += MemberSeconds(a, out);
    benchmark::DoNotOptimize(out.data());
  }
  if (!std::equal(out.begin(), out.end(), f.data.begin())) state.SkipWithError("the member read back wrong");
  state.counters["first_ms"] = benchmark::Counter(firstSeconds * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["x_warm"] = firstSeconds / warmSeconds;
}

void BM_Memcpy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Fixture& f = FixtureFor(size);
  Bytes out(size);
  for (auto _ : state) {
    std::memcpy(out.data(), f.data.data(), size);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_Inflate(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Fixture& f = FixtureFor(size);
  Bytes out(size);
  for (auto _ : state) InflateSeconds(f, out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

constexpr std::int64_t kSizes[] = {1 << 20, 64 << 20};

void MemberArgs(benchmark::internal::Benchmark* b) {
  for (int kept : {0, 1}) {
    for (auto size : kSizes) {
      for (int form = 0; form < 4; ++form) b->Args({size, form, kept});
    }
  }
}

}  // namespace

BENCHMARK(BM_MemberRead)->Apply(MemberArgs)->ArgNames({"bytes", "form", "kept"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemberFirstRead)
    ->Args({64 << 20, 1})
    ->Args({64 << 20, 3})
    ->ArgNames({"bytes", "form"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_Inflate)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
