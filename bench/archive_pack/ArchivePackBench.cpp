// The archive packer (LZ then Huffman, enciphered: the default form) over one member of 1, 8
// and 64 MB of game-like bytes, against zstd at level 3 compressing the same bytes in this
// process. "ratio_to_zstd3" is the packer's time over zstd's (goal: at most 10 at 64 MB);
// "growth_1_to_64" is the packer's time for 64 MB over its time for 1 MB, each packed in a
// fresh process as the packing tool packs (linear: 64; goal: at most 80); "peak_over_input"
// is the most memory the packing process held, the input included, over the input's size
// (goal: at most 4).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/archive/ArchivePacker.h"

namespace {

namespace packer = ZeDod::ArchivePacker;

constexpr std::size_t kMB = std::size_t(1) << 20;

// Blocks of 64 KB, each of one kind a game folder holds: script and message text, table
// records, raw image rows, and bytes that are already compressed (pictures, sounds).
std::vector<std::uint8_t> GameBytes(std::size_t size) {
  std::mt19937 random(20261213);
  std::vector<std::string> words;
  for (int w = 0; w < 600; ++w) {
    std::string word(3 + random() % 8, 'a');
    for (char& c : word) c = static_cast<char>('a' + random() % 26);
    words.push_back(word);
  }
  std::vector<std::uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    const std::size_t end = std::min(size, out.size() + 65536);
    const unsigned kind = random() % 8;
    if (kind < 3) {  // text
      while (out.size() < end) {
        const std::string& word = words[std::min<std::size_t>(random() % 600, random() % 600)];
        out.insert(out.end(), word.begin(), word.end());
        out.push_back(random() % 12 == 0 ? '\n' : ' ');
      }
    } else if (kind < 5) {  // records of 32 bytes, fields that change a little
      std::uint32_t fields[8] = {};
      for (std::uint32_t record = 0; out.size() < end; ++record) {
        fields[0] = record;
        fields[1 + random() % 7] += random() % 16;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(fields);
        out.insert(out.end(), bytes, bytes + sizeof fields);
      }
    } else if (kind < 7) {  // image rows: gradients with noise
      for (std::uint32_t x = 0; out.size() < end; ++x) {
        out.push_back(static_cast<std::uint8_t>((x / 4) & 0xFF));
        out.push_back(static_cast<std::uint8_t>(((x >> 10) * 7 + random() % 3) & 0xFF));
        out.push_back(static_cast<std::uint8_t>(x % 1024 < 512 ? 0x40 : 0xC0));
        out.push_back(0xFF);
      }
    } else {  // compressed media
      while (out.size() < end) out.push_back(static_cast<std::uint8_t>(random()));
    }
    out.resize(end);
  }
  return out;
}

const std::vector<std::uint8_t>& Bytes(std::size_t megabytes) {
  static std::vector<std::uint8_t> sets[65];
  if (sets[megabytes].empty()) sets[megabytes] = GameBytes(megabytes * kMB);
  return sets[megabytes];
}

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds of one packing, and the archive's size.
double PackSeconds(const std::vector<std::uint8_t>& bytes, std::size_t* archiveSize) {
  std::vector<packer::PackEntry> entries(1);
  entries[0].path = "Data/member.bin";
  entries[0].data = bytes;
  const double start = CpuNow();
  const std::vector<std::uint8_t> image = packer::PackArchive(entries, packer::PackOptions{});
  const double seconds = CpuNow() - start;
  if (archiveSize) *archiveSize = image.size();
  return seconds;
}

// zstd makes its output buffer in the timed part, as the packer makes its own: both start
// from memory they have not touched yet.
double ZstdSeconds(const std::vector<std::uint8_t>& bytes, std::size_t* compressedSize) {
  const double start = CpuNow();
  const std::size_t bound = ZSTD_compressBound(bytes.size());
  const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[bound]);
  const std::size_t written = ZSTD_compress(out.get(), bound, bytes.data(), bytes.size(), 3);
  const double seconds = CpuNow() - start;
  if (ZSTD_isError(written)) std::fprintf(stderr, "zstd: %s\n", ZSTD_getErrorName(written));
  if (compressedSize) *compressedSize = written;
  return seconds;
}

// One packing and one zstd compression of the same bytes per iteration.
void BM_PackOverZstd3(benchmark::State& state) {
  const auto& bytes = Bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::size_t archive = 0, compressed = 0;
    const double pack = PackSeconds(bytes, &archive);
    const double zstd = ZstdSeconds(bytes, &compressed);
    state.SetIterationTime(pack);
    state.counters["pack_ms"] = pack * 1e3;
    state.counters["zstd3_ms"] = zstd * 1e3;
    state.counters["ratio_to_zstd3"] = pack / zstd;
    state.counters["pack_size_ratio"] =
        static_cast<double>(archive) / static_cast<double>(bytes.size());
    state.counters["zstd3_size_ratio"] =
        static_cast<double>(compressed) / static_cast<double>(bytes.size());
  }
}

std::size_t StatusKilobytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(key);
  while (std::getline(status, line)) {
    if (line.compare(0, length, key) == 0) return std::stoul(line.substr(length));
  }
  return 0;
}

struct FreshRun {
  double seconds = -1;  // processor time of the packing
  double peakOverInput = -1;
};

// One packing in a fresh child process, as the packing tool runs once per archive: the child
// makes its input, packs it and reports the packing's processor time, and the most memory it
// held (the kernel's high-water mark, reset as the child starts, less what the child held
// before it made its input) over the input's size. Every size starts from the same state: a
// process whose memory has not served a packing before.
FreshRun PackInFreshProcess(std::size_t megabytes) {
  FreshRun result;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t before = StatusKilobytes("VmRSS:");
    FreshRun run;
    {
      std::vector<packer::PackEntry> entries(1);
      entries[0].path = "Data/member.bin";
      entries[0].data = GameBytes(megabytes * kMB);
      const double start = CpuNow();
      const std::vector<std::uint8_t> image = packer::PackArchive(entries, packer::PackOptions{});
      run.seconds = CpuNow() - start;
      benchmark::DoNotOptimize(image.data());
      const std::size_t peak = StatusKilobytes("VmHWM:");
      run.peakOverInput =
          static_cast<double>(peak - before) * 1024.0 / static_cast<double>(megabytes * kMB);
    }
    const ssize_t written = write(pipeEnds[1], &run, sizeof run);
    _exit(written == sizeof run ? 0 : 1);
  }
  close(pipeEnds[1]);
  if (read(pipeEnds[0], &result, sizeof result) != sizeof result) result = FreshRun{};
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return result;
}

// The packer's time at 64 MB over its time at 1 MB, each the best of three fresh processes.
void BM_PackGrowth(benchmark::State& state) {
  for (auto _ : state) {
    double one = 1e30, sixtyFour = 1e30;
    for (int run = 0; run < 3; ++run) {
      one = std::min(one, PackInFreshProcess(1).seconds);
      sixtyFour = std::min(sixtyFour, PackInFreshProcess(64).seconds);
    }
    if (one <= 0 || sixtyFour <= 0) state.SkipWithError("a packing child failed");
    state.SetIterationTime(sixtyFour);
    state.counters["pack_1MB_ms"] = one * 1e3;
    state.counters["pack_64MB_ms"] = sixtyFour * 1e3;
    state.counters["growth_1_to_64"] = sixtyFour / one;
  }
}

void BM_PackPeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    const double ratio = PackInFreshProcess(static_cast<std::size_t>(state.range(0))).peakOverInput;
    if (ratio < 0) state.SkipWithError("the measuring child failed");
    state.counters["peak_over_input"] = ratio;
  }
}

}  // namespace

// The fresh-process cases first, while this process holds little for their children to share.
BENCHMARK(BM_PackGrowth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PackPeakMemory)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PackOverZstd3)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
