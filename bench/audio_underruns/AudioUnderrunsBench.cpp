// The player's sound output loop (the WASAPI output's render thread over the SDL sink, mixing
// a looping tone) against a plain SDL queue loop of the same shape on an SDL device opened the
// same way: a 960-frame buffer (two 10 ms periods at 48 kHz) topped up after every 5 ms sleep.
// Two threads spin on the processors throughout. How often a queue runs dry depends far more
// on what else the machine runs at that moment than on either loop, so the two take turns in
// one-second rounds (each opens its device afresh and counts from a tenth of a second after
// that; the side that goes first alternates) and the counts are summed over all rounds: both
// see the same load.
// The counters "underruns" (the player) and "plain_underruns" count how often the queue had
// run dry when the next block came (goal: the player's at most the plain loop's).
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

constexpr auto kRoundTime = std::chrono::seconds(1);
// What a start costs is not counted: each side's count begins this long after its device opens.
constexpr auto kSettleTime = std::chrono::milliseconds(100);
constexpr int kRounds = 10;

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

// One round of the player: the sound system started on the SDL sink, a looping 440 Hz tone,
// the round's time, the end. The underruns of the round, or -1 when no output opened.
long PlayerRound() {
  using namespace ZeDod;
  if (InitializeSoundSystem() != 0 || GetOwnMixOutputRate() == 0) {
    TerminateSoundSystem();
    return -1;
  }
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 44100, 44100 * 2, 2, 16, 0};
  HandleValue h = CreateSoundHandle(0, 0, 0);
  if (CreateSoundHandleBuffers(&f, 44100 * 2, 0, 1, h, -1, 0) == 0) {
    auto* data = reinterpret_cast<std::int16_t*>(GetSoundRecord(h, 0)->Buffers[0].Pcm->Data);
    for (int i = 0; i < 44100; ++i) data[i] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 440.0 * i / 44100));
    PlaySoundHandle(h, 3, 1);
  }
  std::this_thread::sleep_for(kSettleTime);
  const std::uint64_t settled = SdlAudioUnderruns();
  std::this_thread::sleep_for(kRoundTime);
  const long underruns = static_cast<long>(SdlAudioUnderruns() - settled);
  TerminateSoundSystem();
  return underruns;
}

// One round of the plain loop on a device opened as the SDL sink opens its own.
long PlainRound() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return -1;
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  SDL_AudioSpec info{};
  if (SDL_GetDefaultAudioInfo(nullptr, &info, 0) == 0 && info.freq > 0) want.freq = info.freq;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(SdlSinkDeviceSamples(want.freq));
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return -1;
  }
  // As the shared-mode buffer: two 10 ms periods.
  const std::uint32_t bufferFrames = static_cast<std::uint32_t>(2 * have.freq / 100);
  std::vector<float> block(2 * bufferFrames);
  long underruns = 0;
  SDL_PauseAudioDevice(device, 0);
  std::uint64_t written = 0;
  double phase = 0;
  const auto settled = std::chrono::steady_clock::now() + kSettleTime;
  const auto end = settled + kRoundTime;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::uint32_t queued = SDL_GetQueuedAudioSize(device) / 8;
    if (queued >= bufferFrames) continue;
    if (written > 0 && queued == 0 && std::chrono::steady_clock::now() >= settled) ++underruns;
    const std::uint32_t n = bufferFrames - queued;
    for (std::uint32_t i = 0; i < n; ++i, phase += 2 * M_PI * 440.0 / have.freq) {
      block[2 * i] = block[2 * i + 1] = static_cast<float>(0.2 * std::sin(phase));
    }
    SDL_QueueAudio(device, block.data(), n * 8);
    written += n;
  }
  SDL_PauseAudioDevice(device, 1);
  SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return underruns;
}

void BM_RenderLoopAgainstPlainQueueLoop(benchmark::State& state) {
  ZeDod::UseUtf8CharCode();
  SetAudioSinkSetting("sdl", nullptr);
  long player = 0;
  long plain = 0;
  for (auto _ : state) {
    SpinLoad load;
    for (int round = 0; round < kRounds; ++round) {
      const bool playerFirst = round % 2 == 0;
      const long first = playerFirst ? PlayerRound() : PlainRound();
      const long second = playerFirst ? PlainRound() : PlayerRound();
      if (first < 0 || second < 0) {
        state.SkipWithError("no SDL sound output (try SDL_AUDIODRIVER=dummy)");
        return;
      }
      fprintf(stderr, "round %d player %ld plain %ld\n", round, playerFirst ? first : second, playerFirst ? second : first);
      player += playerFirst ? first : second;
      plain += playerFirst ? second : first;
    }
  }
  state.counters["underruns"] = static_cast<double>(player);
  state.counters["plain_underruns"] = static_cast<double>(plain);
}
BENCHMARK(BM_RenderLoopAgainstPlainQueueLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
