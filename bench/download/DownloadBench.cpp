// A 100 MB body (the job's cap, kBodyLimit: an announced length above it is refused before a
// byte is read, so the body is exactly the cap) from the loopback server through the download
// job (WinINet stand-in, 4096-byte reads) beside the curl program fetching the same URL; each
// curl time includes starting the program. Two pairs doing the same work:
// - to a file: the job writes a temporary file as bytes arrive, flushes it to the disk and
//   renames it over the final file; curl writes the file (`-o`) and the bench then flushes it
//   to the disk (fsync), as the job does.
// - without a file: the job takes the body and keeps nothing; curl writes to /dev/null.
// The job's fixed pauses (500 ms after the headers) are left out: they wait on purpose. The
// goal: each job line within 1.5 times its curl line's time ("x_curl").
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/download/DownloadJob.h"
#include "platform/kernel32/Kernel32Time.h"
#include "platform/process/Process.h"
#include "testkit/LoopbackServer.h"

namespace {

constexpr std::int64_t kBodyBytes = engine::kBodyLimit;

class BenchHost : public engine::DownloadHost {
 public:
  void ReportError(const std::string& message, const std::string&, const std::string&) override { lastError = message; }
  std::string GameFolder() override { return folder; }
  std::string Proxy() override { return "NO"; }
  std::string DataFolder() override { return folder + "Data/"; }
  std::int32_t NowMilliseconds() override { return static_cast<std::int32_t>(GetTickCount() & 0x7FFFFFFF); }
  int FixedPause(int) override { return 0; }
  std::string folder;
  std::string lastError;
};

struct Fixture {
  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zd_download_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) host.folder = pattern + "/";
    ZdSetModuleFolder(pattern);
  }
  ~Fixture() {
    ZdSetModuleFolder("");
    std::filesystem::remove_all(host.folder);
  }
  std::string Url() const {
    return "http://localhost:" + std::to_string(server.Port()) + "/big/" + std::to_string(kBodyBytes);
  }
  zd_test::LoopbackServer server{{"http"}};
  BenchHost host;
};

// Seconds per fetch of the curl program to a file and to /dev/null, measured first; the job's
// lines show their ratio to the matching one.
double curlFileSeconds = 0;
double curlNullSeconds = 0;

double SecondsPerIteration(const std::chrono::steady_clock::time_point& start, benchmark::State& state) {
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count() / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void RunJob(benchmark::State& state, bool noFile) {
  Fixture& f = Shared();
  engine::DownloadJob job(f.host);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    job.StartDownload(f.Url(), "big.bin", noFile, 0, nullptr, false, "", false);
    job.WaitForWorker(600000);
    job.PollDownload();
    job.PollDownload();
    if (job.Progress()[5] != 1 || job.Progress()[0] != kBodyBytes) {
      const std::string why = "the download did not complete (state " + std::to_string(job.Progress()[5]) +
                              ", " + std::to_string(job.Progress()[0]) + " bytes, HTTP " +
                              std::to_string(job.LastHttpStatus()) + ") " + f.host.lastError;
      state.SkipWithError(why.c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kBodyBytes);
  const double curlSeconds = noFile ? curlNullSeconds : curlFileSeconds;
  if (curlSeconds > 0) state.counters["x_curl"] = SecondsPerIteration(start, state) / curlSeconds;
}

void BM_DownloadJobToFile(benchmark::State& state) { RunJob(state, false); }
void BM_DownloadJobNoFile(benchmark::State& state) { RunJob(state, true); }

// Flushes a finished file to the disk, as the job flushes its temporary file.
bool SyncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

void RunCurl(benchmark::State& state, bool toFile) {
  Fixture& f = Shared();
  const std::string out = toFile ? f.host.folder + "curl.bin" : std::string("/dev/null");
  const std::string command = "curl -s --noproxy '*' -o '" + out + "' '" + f.Url() + "'";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0 || (toFile && !SyncFile(out))) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kBodyBytes);
  (toFile ? curlFileSeconds : curlNullSeconds) = SecondsPerIteration(start, state);
  if (toFile) std::filesystem::remove(out);
}

void BM_CurlToFile(benchmark::State& state) { RunCurl(state, true); }
void BM_CurlNoFile(benchmark::State& state) { RunCurl(state, false); }

BENCHMARK(BM_CurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlNoFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DownloadJobToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DownloadJobNoFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
