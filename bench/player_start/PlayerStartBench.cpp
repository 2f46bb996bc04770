// The built player's start, exec to its first presented frame of the sample game, on each
// back end (Direct3D 11 as the sample comes, Direct3D 9 with Old_DirectX_Use=1, the software
// path with SoftModeFlag=1 in Game.ini), against a plain program's exec to its first shown
// frame of a window of the same size: for the two Direct3D back ends, which draw on OpenGL, a
// plain SDL2 + OpenGL program (player_start_plain_gl: a 640 x 480 window, a 3.3 core context, a
// clear, a swap and glFinish); for the software path, which loads no GL driver, a plain SDL2
// program with SDL's software renderer (player_start_plain_software: the window, a clear and a
// present), so that neither side pays for a driver the other does not load.
//
// Each start is a fresh process run from a fresh copy of the sample game (copied before the
// clock starts), with ZD_FIRST_PRESENT_STAMP naming a file: both programs write the process
// clock (CLOCK_MONOTONIC) there at their first present and end at once, the player with the
// graphics API it ended on (a start that fell back to another back end fails the benchmark).
// The time of a start is that stamp less the clock read just before the fork. The player runs as scripts/run.sh runs
// it under a virtual display (ZD_HEADLESS=1); SDL_AUDIODRIVER is "dummy" unless set, so that a
// machine without a sound card does not time its audio probing.
// The player and the plain program take turns, 15 starts each per back end; reported: the
// medians (player_ms, plain_ms), their ratio (goal: at most 2.0 on every back end), the
// quickest start of each, and the medians of the CPU each start used (user and system, every
// thread, up to its end: player_cpu_ms, plain_cpu_ms, cpu_ratio), which a busy machine changes
// less than the times. Run under xvfb-run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class BackEnd { Direct3D11, Direct3D9, Software };

constexpr int kStarts = 15;
// A start that has shown nothing after this long has failed (the benchmark goes on).
constexpr long long kGiveUpNs = 60'000'000'000LL;

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

const char* Name(BackEnd b) {
  return b == BackEnd::Direct3D11 ? "d3d11" : b == BackEnd::Direct3D9 ? "d3d9" : "software";
}

// A fresh copy of the sample game for one start on `b`, with the Game.ini that picks it.
bool PrepareGame(BackEnd b, const fs::path& folder) {
  std::error_code error;
  fs::remove_all(folder, error);
  fs::copy(ZD_SAMPLE_GAME_DIR, folder, fs::copy_options::recursive, error);
  if (error) return false;
  std::string ini = "[DEFAULT]\r\nStart=0\r\nWindowModeFlag=1\r\n";
  if (b == BackEnd::Direct3D9) ini += "Old_DirectX_Use=1\r\n";
  if (b == BackEnd::Software) ini += "SoftModeFlag=1\r\n";
  std::ofstream(folder / "Game.ini", std::ios::binary) << ini;
  return true;
}

// The graphics API the player's stamp names for a back end.
int ApiOf(BackEnd b) { return b == BackEnd::Direct3D11 ? 2 : b == BackEnd::Direct3D9 ? 1 : 0; }

// One start of `program` (with `game` as its argument when not empty): nanoseconds from the
// fork to its stamp, or -1 (its output is in `log`). `api` receives the API the stamp names
// (-1 when it names none), `cpuNs` the CPU the process used.
long long OneStart(const std::string& program, const fs::path& game, const fs::path& stamp, const fs::path& log,
                   int* api, long long* cpuNs) {
  std::error_code error;
  fs::remove(stamp, error);
  const long long start = MonotonicNs();
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::setenv("ZD_FIRST_PRESENT_STAMP", stamp.c_str(), 1);
    ::setenv("ZD_HEADLESS", "1", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (game.empty()) {
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    } else {
      ::execl(program.c_str(), program.c_str(), game.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  if (child < 0) return -1;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
    if (done == child) break;
    if (MonotonicNs() - start > kGiveUpNs) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    ::usleep(2000);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  *cpuNs = (static_cast<long long>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000LL +
           (static_cast<long long>(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000LL;
  long long shown = -1;
  *api = -1;
  std::ifstream(stamp) >> shown >> *api;
  return shown > start ? shown - start : -1;
}

// The plain program a back end's start is compared with.
const char* PlainProgram(BackEnd b) {
  return b == BackEnd::Software ? ZD_PLAYER_START_PLAIN_SOFTWARE : ZD_PLAYER_START_PLAIN_GL;
}

double MedianMs(std::vector<long long> runs) {
  std::sort(runs.begin(), runs.end());
  return static_cast<double>(runs[runs.size() / 2]) / 1e6;
}

void RunStarts(benchmark::State& state, BackEnd b) {
  const fs::path work = fs::temp_directory_path() / ("zd-player-start-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const fs::path game = work / Name(b), stamp = work / "stamp", log = work / "output.txt";
  for (auto _ : state) {
    std::vector<long long> player, plain, playerCpu, plainCpu;
    for (int i = 0; i < kStarts; ++i) {
      // Every other round the plain program goes first, so that neither side always follows
      // the other's end.
      for (int side = 0; side < 2; ++side) {
        if ((side == 0) == (i % 2 == 0)) {
          if (!PrepareGame(b, game)) {
            state.SkipWithError("no sample game (build the sample_game target)");
            return;
          }
          int api = -1;
          long long cpu = 0;
          const long long ns = OneStart(ZD_PLAYER_PROGRAM, game, stamp, log, &api, &cpu);
          if (ns >= 0 && api != ApiOf(b)) {
            state.SkipWithError("the player started on another back end");
            return;
          }
          if (ns < 0) {
            std::ifstream output(log);
            std::fprintf(stderr, "%s start failed:\n%s\n", Name(b),
                         std::string(std::istreambuf_iterator<char>(output), {}).c_str());
            state.SkipWithError("the player showed no frame on this back end (run under xvfb-run)");
            return;
          }
          player.push_back(ns);
          playerCpu.push_back(cpu);
        } else {
          int api = -1;
          long long cpu = 0;
          const long long ns = OneStart(PlainProgram(b), {}, stamp, log, &api, &cpu);
          if (ns < 0) {
            state.SkipWithError(b == BackEnd::Software ? "the plain SDL program showed no frame (run under xvfb-run)"
                                                       : "no OpenGL 3.3 display (run under xvfb-run)");
            return;
          }
          plain.push_back(ns);
          plainCpu.push_back(cpu);
        }
      }
    }
    state.counters["player_ms"] = MedianMs(player);
    state.counters["plain_ms"] = MedianMs(plain);
    state.counters["ratio"] = MedianMs(player) / MedianMs(plain);
    state.counters["player_min_ms"] = static_cast<double>(*std::min_element(player.begin(), player.end())) / 1e6;
    state.counters["plain_min_ms"] = static_cast<double>(*std::min_element(plain.begin(), plain.end())) / 1e6;
    state.counters["player_cpu_ms"] = MedianMs(playerCpu);
    state.counters["plain_cpu_ms"] = MedianMs(plainCpu);
    state.counters["cpu_ratio"] = MedianMs(playerCpu) / MedianMs(plainCpu);
  }
  std::error_code error;
  fs::remove_all(work, error);
}

void BM_PlayerStartDirect3D11(benchmark::State& state) { RunStarts(state, BackEnd::Direct3D11); }
void BM_PlayerStartDirect3D9(benchmark::State& state) { RunStarts(state, BackEnd::Direct3D9); }
void BM_PlayerStartSoftware(benchmark::State& state) { RunStarts(state, BackEnd::Software); }

BENCHMARK(BM_PlayerStartDirect3D11)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlayerStartDirect3D9)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlayerStartSoftware)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
