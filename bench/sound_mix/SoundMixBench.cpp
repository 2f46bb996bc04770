// The own mixer against two references on the same work: 32 playing 16-bit stereo buffers
// into one 16-bit stereo block of 1024 frames at full volume. The honest reference is a plain
// loop: every source sample times its volume added into a float block, then clipped to 16
// bits (goal: within 2x of it); SDL_MixAudioFormat, which clips after every source, is
// slower and is shown beside it.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/audio/AudioSink.h"
#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"

namespace {

constexpr int kBuffers = 32;
constexpr int kFrames = 1024;
constexpr int kLength = 44100;

std::vector<std::vector<std::int16_t>> Sources() {
  std::vector<std::vector<std::int16_t>> s(kBuffers, std::vector<std::int16_t>(2 * kLength));
  for (int b = 0; b < kBuffers; ++b) {
    for (int i = 0; i < 2 * kLength; ++i) s[b][i] = static_cast<std::int16_t>(((i * (b + 3)) % 2000) - 1000);
  }
  return s;
}

bool StartSound(const std::vector<std::vector<std::int16_t>>& sources) {
  using namespace ZeDod;
  UseUtf8CharCode();
  SetManualAudioSinkFormat(MakeStereoFormat(44100, 16, false));
  SetAudioSinkSetting("manual", nullptr);
  if (InitializeSoundSystem() != 0) return false;
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  for (const auto& src : sources) {
    HandleValue h = CreateSoundHandle(0, 0, 0);
    if (CreateSoundHandleBuffers(&f, kLength * 4, 0, 1, h, -1, 0) != 0) return false;
    SoundRecord* r = GetSoundRecord(h, 0);
    std::memcpy(r->Buffers[0].Pcm->Data, src.data(), kLength * 4);
    PlayPlatformSoundBuffer(&r->Buffers[0], 1);
  }
  return true;
}

void BM_OwnMixer(benchmark::State& state) {
  static auto sources = Sources();
  static bool started = StartSound(sources);
  if (!started) {
    state.SkipWithError("sound layer did not start");
    return;
  }
  std::vector<std::int16_t> out(2 * kFrames);
  for (auto _ : state) {
    ZeDod::MixOwnSoundBuffers(reinterpret_cast<std::uint8_t*>(out.data()),
                              reinterpret_cast<std::uint8_t*>(out.data() + 1), 4, kFrames);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_OwnMixer);

void BM_SdlMix(benchmark::State& state) {
  static auto sources = Sources();
  std::vector<std::int16_t> out(2 * kFrames);
  int pos = 0;
  for (auto _ : state) {
    std::memset(out.data(), 0, out.size() * 2);
    for (const auto& src : sources) {
      SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(src.data() + 2 * pos),
                         AUDIO_S16SYS, kFrames * 4, SDL_MIX_MAXVOLUME);
    }
    pos = (pos + kFrames) % (kLength - kFrames);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SdlMix);

void BM_PlainFloatMix(benchmark::State& state) {
  static auto sources = Sources();
  std::vector<float> sum(2 * kFrames);
  std::vector<std::int16_t> out(2 * kFrames);
  const float volume = 1.0f;
  int pos = 0;
  for (auto _ : state) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (const auto& src : sources) {
      const std::int16_t* in = src.data() + 2 * pos;
      for (int i = 0; i < 2 * kFrames; ++i) sum[i] += static_cast<float>(in[i]) * volume;
    }
    for (int i = 0; i < 2 * kFrames; ++i) out[i] = static_cast<std::int16_t>(std::clamp(sum[i], -32768.0f, 32767.0f));
    pos = (pos + kFrames) % (kLength - kFrames);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainFloatMix);

}  // namespace
