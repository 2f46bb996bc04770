// The player's sound output loop (the WASAPI output's render thread over the SDL sink, mixing
// a looping tone) against a plain SDL queue loop of the same shape: a 960-frame buffer (two
// 10 ms periods at 48 kHz) topped up after every 5 ms sleep. Each runs 5 seconds while two
// threads spin on the processors. The counter "underruns" is how often the queue had run dry
// when the next block came; the figure to watch is the ratio of the two (goal: at most 1.0).
// The render thread asks for the time-critical priority, which is the real-time class where
// RLIMIT_RTPRIO allows it (run once with `ulimit -r 1` or more to see the difference).
// Run it with a real sound device, or SDL_AUDIODRIVER=dummy (which plays at the real pace).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/audio/AudioSink.h"
#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"

namespace {

constexpr auto kRunTime = std::chrono::seconds(5);

// Two threads that keep the processors busy for as long as the object lives.
class SpinLoad {
 public:
  SpinLoad() {
    for (int i = 0; i < 2; ++i) {
      threads_.emplace_back([this] {
        std::uint64_t x = 1;
        while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1442695040888963407ull;
        benchmark::DoNotOptimize(x);
      });
    }
  }
  ~SpinLoad() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_PlayerRenderLoop(benchmark::State& state) {
  using namespace ZeDod;
  UseUtf8CharCode();
  SetAudioSinkSetting("sdl", nullptr);
  std::uint64_t underruns = 0;
  for (auto _ : state) {
    SpinLoad load;
    if (InitializeSoundSystem() != 0 || GetOwnMixOutputRate() == 0) {
      TerminateSoundSystem();
      state.SkipWithError("no SDL sound output (try SDL_AUDIODRIVER=dummy)");
      return;
    }
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 44100, 44100 * 2, 2, 16, 0};
    HandleValue h = CreateSoundHandle(0, 0, 0);
    if (CreateSoundHandleBuffers(&f, 44100 * 2, 0, 1, h, -1, 0) == 0) {
      auto* data = reinterpret_cast<std::int16_t*>(GetSoundRecord(h, 0)->Buffers[0].Pcm->Data);
      for (int i = 0; i < 44100; ++i) data[i] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 440.0 * i / 44100));
      PlaySoundHandle(h, 3, 1);
    }
    std::this_thread::sleep_for(kRunTime);
    underruns = SdlAudioUnderruns();
    TerminateSoundSystem();
  }
  state.counters["underruns"] = static_cast<double>(underruns);
}
BENCHMARK(BM_PlayerRenderLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSdlQueueLoop(benchmark::State& state) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    state.SkipWithError("SDL audio did not start");
    return;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  SDL_AudioSpec info{};
  if (SDL_GetDefaultAudioInfo(nullptr, &info, 0) == 0 && info.freq > 0) want.freq = info.freq;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 512;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    state.SkipWithError("no SDL sound output (try SDL_AUDIODRIVER=dummy)");
    return;
  }
  // As the shared-mode buffer: two 10 ms periods.
  const std::uint32_t bufferFrames = static_cast<std::uint32_t>(2 * have.freq / 100);
  std::vector<float> block(2 * bufferFrames);
  std::uint64_t underruns = 0;
  for (auto _ : state) {
    SpinLoad load;
    SDL_PauseAudioDevice(device, 0);
    std::uint64_t written = 0;
    double phase = 0;
    const auto end = std::chrono::steady_clock::now() + kRunTime;
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const std::uint32_t queued = SDL_GetQueuedAudioSize(device) / 8;
      if (queued >= bufferFrames) continue;
      if (written > 0 && queued == 0) ++underruns;
      const std::uint32_t n = bufferFrames - queued;
      for (std::uint32_t i = 0; i < n; ++i, phase += 2 * M_PI * 440.0 / have.freq) {
        block[2 * i] = block[2 * i + 1] = static_cast<float>(0.2 * std::sin(phase));
      }
      SDL_QueueAudio(device, block.data(), n * 8);
      written += n;
    }
    SDL_PauseAudioDevice(device, 1);
  }
  SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  state.counters["underruns"] = static_cast<double>(underruns);
}
BENCHMARK(BM_PlainSdlQueueLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
