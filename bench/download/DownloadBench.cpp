// A 100 MB body from the loopback server through the download job (WinINet stand-in, 4096-byte
// reads, the temporary file written as bytes arrive and renamed over the final file) beside
// `curl -o /dev/null` of the same URL (its time includes starting the curl program) and, as a
// second line, the job taking the body without any file. The job's fixed pauses (500 ms after
// the headers) are left out: they wait on purpose. The goal: the job within 1.5 times curl's
// time ("x_curl"). The file line also writes the 100 MB and waits for the disk (the temporary
// file is flushed before it replaces the destination), which curl's line does not.
#include <benchmark/benchmark.h>

#include <stdlib.h>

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

constexpr std::int64_t kBodyBytes = 100 * 1024 * 1024;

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

// Seconds per fetch of the curl program, measured first; the job's lines show their ratio.
double curlSeconds = 0;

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
      state.SkipWithError("the download did not complete");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kBodyBytes);
  if (curlSeconds > 0) state.counters["x_curl"] = SecondsPerIteration(start, state) / curlSeconds;
}

void BM_DownloadJobToFile(benchmark::State& state) { RunJob(state, false); }
void BM_DownloadJobNoFile(benchmark::State& state) { RunJob(state, true); }

void BM_CurlProgram(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string command = "curl -s --noproxy '*' -o /dev/null '" + f.Url() + "'";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kBodyBytes);
  curlSeconds = SecondsPerIteration(start, state);
}

BENCHMARK(BM_CurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DownloadJobToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DownloadJobNoFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
