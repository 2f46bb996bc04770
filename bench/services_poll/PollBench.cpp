// The per-frame input poll and one hour of replay recording and playback, each with its ratio
// to a reference run in the same process (copying the key tables a poll touches; appending and
// reading one byte per frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/core/input/InputState.h"
#include "engine/core/replay/GameRandom.h"
#include "engine/core/replay/ReplayStream.h"

namespace {

constexpr int kHourOfFrames = 216000;

class HeldKeys : public engine::InputDevices {
 public:
  void GetAllKeyStates(std::uint8_t* keys) override {
    std::memset(keys, 0, 256);
    keys[engine::key::Left] = 1;
    keys[engine::key::Z] = (frame_++ / 7) % 2;
  }

 private:
  int frame_ = 0;
};

void Prepare(HeldKeys& devices) {
  engine::SetInputDevices(&devices);
  engine::SetGameRandomTickSource([] { return 1u; });
  engine::SetReplayReportFunction([](const std::string&) {});
  engine::ConstructInputState();
  engine::RenewReplayStream();
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The reference of one poll: the key tables copied as a poll copies them.
double KeyTableCopySeconds(int polls) {
  static std::uint8_t keys[256], previous[256], raw[256];
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < polls; ++i) {
    std::memcpy(previous, keys, 256);
    raw[engine::key::Left] ^= 1;
    std::memcpy(keys, raw, 256);
    benchmark::DoNotOptimize(previous);
    benchmark::DoNotOptimize(keys);
  }
  return Seconds(start);
}

void BM_PollInput(benchmark::State& state) {
  HeldKeys devices;
  Prepare(devices);
  int frames = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    engine::PollInput();
    benchmark::DoNotOptimize(engine::GetInputState().direction8);
    if (++frames == 216000) {  // a fresh stream every hour of frames keeps memory flat
      engine::RenewReplayStream();
      frames = 0;
    }
  }
  const double polls = Seconds(start);
  const double reference = KeyTableCopySeconds(static_cast<int>(state.iterations()));
  if (reference > 0.0) state.counters["ratio_to_table_copies"] = polls / reference;
  engine::SetInputDevices(nullptr);
}
BENCHMARK(BM_PollInput);


// The reference of a recorded hour: one byte per frame appended to a vector and read back.
double ByteVectorHourSeconds() {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < kHourOfFrames; ++i) bytes.push_back(static_cast<std::uint8_t>((i / 9) & 0x1F));
  std::uint32_t sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  benchmark::DoNotOptimize(sum);
  return Seconds(start);
}

void BM_ReplayHour(benchmark::State& state) {
  engine::SetGameRandomTickSource([] { return 1u; });
  engine::SetReplayReportFunction([](const std::string&) {});
  double reference = 0.0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    engine::ReplayStream stream;
    for (int i = 0; i < kHourOfFrames; ++i) engine::RecordReplayInput(stream, static_cast<std::uint8_t>((i / 9) & 0x1F));
    engine::RecordReplayInput(stream, 0xFF);
    std::uint32_t sum = 0;
    for (int i = 0; i < kHourOfFrames; ++i) sum += engine::PlayReplayStep(stream);
    benchmark::DoNotOptimize(sum);
  }
  const double measured = Seconds(start);
  for (std::int64_t i = 0; i < state.iterations(); ++i) reference += ByteVectorHourSeconds();
  if (reference > 0.0) state.counters["ratio_to_byte_vector"] = measured / reference;
}
BENCHMARK(BM_ReplayHour)->Unit(benchmark::kMillisecond);

}  // namespace
