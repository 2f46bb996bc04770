// A game writing a small text file every frame, as an event's file write does (CreateFileW with
// CREATE_ALWAYS and ZD_FILE_FLAG_WRITE_BEHIND, one WriteFile, CloseHandle: the bytes handed to
// the writer thread, which writes the temporary and renames it over the old file), in a loop
// paced at 60 frames a second by sleeping until each frame's start. Beside it the same writes
// put in place by the close itself (no flag: the rename on the frame thread, the sync behind
// it) and made durable before the close returns (FILE_FLAG_WRITE_THROUGH, as saves and Game.ini
// are written). Reports the frame thread's time of the write (median, 99th percentile,
// largest), the writes over 3.3 ms, the frames over 20 ms (the sleeps' lateness on a busy machine
// among them), those of them whose write took over 3.3 ms, and the frames a second the loop
// kept. The files go to a
// folder beside the binary (on the build's disk, not a memory file system, where a sync costs
// nothing). Goal: the plain write keeps 60 fps with no frame over 20 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileio/FileIo.h"
#include "platform/kernel32/KernelObject.h"

namespace {

constexpr int kFrames = 300;
constexpr auto kPeriod = std::chrono::microseconds(16667);

bool WriteCounter(const std::u16string& path, const std::string& text, DWORD flags) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | flags,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
  return CloseHandle(file) != 0 && ok;
}

void RunWrites(benchmark::State& state, DWORD flags) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::current_path() / ("zd-game-file-write-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::u16string path;
  for (const char c : (folder / "Counter.txt").string()) path.push_back(static_cast<char16_t>(c));
  std::string text(1000, 'x');
  for (auto _ : state) {
    std::vector<double> writeMs, frameMs;
    const auto origin = std::chrono::steady_clock::now();
    auto last = origin;
    for (int frame = 0; frame < kFrames; ++frame) {
      text.replace(0, 12, std::to_string(1000000000 + frame) + "\r\n");
      const auto start = std::chrono::steady_clock::now();
      if (!WriteCounter(path, text, flags)) {
        state.SkipWithError("the file could not be written");
        break;
      }
      const auto end = std::chrono::steady_clock::now();
      writeMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
      if (frame > 0) frameMs.push_back(std::chrono::duration<double, std::milli>(start - last).count());
      last = start;
      std::this_thread::sleep_until(origin + kPeriod * (frame + 1));
    }
    if (writeMs.empty() || frameMs.empty()) break;
    const double seconds = std::chrono::duration<double>(last - origin).count();
    // A frame over 20 ms whose write took more than 3.3 ms: late because of the write, not only
    // because the sleep woke late on a busy machine.
    int lateFromWrite = 0;
    for (std::size_t i = 0; i < frameMs.size() && i < writeMs.size(); ++i)
      lateFromWrite += frameMs[i] > 20.0 && writeMs[i] > 3.3;
    state.counters["frames_over_20ms_from_write"] = lateFromWrite;
    std::sort(writeMs.begin(), writeMs.end());
    state.counters["write_median_ms"] = writeMs[writeMs.size() / 2];
    state.counters["write_p99_ms"] = writeMs[writeMs.size() * 99 / 100];
    state.counters["write_max_ms"] = writeMs.back();
    state.counters["frames_over_20ms"] =
        static_cast<double>(std::count_if(frameMs.begin(), frameMs.end(), [](double ms) { return ms > 20.0; }));
    // A write over 3.3 ms takes a frame with 16.7 ms of other work past 20 ms.
    state.counters["writes_over_3ms"] =
        static_cast<double>(std::count_if(writeMs.begin(), writeMs.end(), [](double ms) { return ms > 3.3; }));
    state.counters["fps"] = seconds > 0 ? (kFrames - 1) / seconds : 0;
  }
  ZdFinishFileSyncs();
  fs::remove_all(folder);
}

void BM_GameFileEveryFrame(benchmark::State& state) { RunWrites(state, ZD_FILE_FLAG_WRITE_BEHIND); }
void BM_RenameAtCloseEveryFrame(benchmark::State& state) { RunWrites(state, 0); }
void BM_WriteThroughEveryFrame(benchmark::State& state) { RunWrites(state, FILE_FLAG_WRITE_THROUGH); }
BENCHMARK(BM_GameFileEveryFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenameAtCloseEveryFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteThroughEveryFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
