// The own mixer's interpolating path at a huge frequency against the same sound at the output
// rate: one looping 44.1 kHz mono sound, 10 seconds of 48 kHz float output in 480-frame
// blocks, once at 500 MHz (about 10417 source frames per output frame) and once at 48 kHz.
// The ratio of the two times is the figure to watch (goal: within 2x): a step moves over its
// whole frames at once, so the cost is per output frame, whatever the frequency.
// No outside reference: the figure is a property of our own mixer (its cost must not grow
// with the frequency), and no library on this machine resamples by a factor of 10000 in one
// step: SDL_AudioStream and libswresample build filters for bounded ratios and would measure
// their own set-up, not the same work. The mixer's cost against outside mixing is the
// sound_mix benchmark's figure.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/AudioSink.h"
#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"

namespace {

constexpr int kOutRate = 48000;
constexpr int kBlock = 480;
constexpr int kSourceFrames = 44100;

ZeDod::HandleValue StartSound() {
  using namespace ZeDod;
  UseUtf8CharCode();
  SetManualAudioSinkFormat(MakeStereoFormat(kOutRate, 32, true));
  SetAudioSinkSetting("manual", nullptr);
  if (InitializeSoundSystem() != 0) return -1;
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 44100, 44100 * 2, 2, 16, 0};
  HandleValue h = CreateSoundHandle(0, 0, 0);
  if (CreateSoundHandleBuffers(&f, kSourceFrames * 2, 0, 1, h, -1, 0) != 0) return -1;
  SoundRecord* r = GetSoundRecord(h, 0);
  auto* data = reinterpret_cast<std::int16_t*>(r->Buffers[0].Pcm->Data);
  for (int i = 0; i < kSourceFrames; ++i) data[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / 44100));
  return h;
}

void BM_MixTenSecondsAtFrequency(benchmark::State& state) {
  using namespace ZeDod;
  static HandleValue sound = StartSound();
  if (sound < 0) {
    state.SkipWithError("sound layer did not start");
    return;
  }
  if (SetSoundFrequency(static_cast<int>(state.range(0)), sound) != 0 || PlaySoundHandle(sound, 3, 1) != 0) {
    state.SkipWithError("the sound did not play");
    return;
  }
  std::vector<float> out(2 * kBlock);
  for (auto _ : state) {
    for (int done = 0; done < 10 * kOutRate; done += kBlock) {
      MixOwnSoundBuffers(reinterpret_cast<std::uint8_t*>(out.data()), reinterpret_cast<std::uint8_t*>(out.data() + 1),
                         8, kBlock);
    }
    benchmark::DoNotOptimize(out.data());
  }
  StopSoundHandle(sound);
}
BENCHMARK(BM_MixTenSecondsAtFrequency)->Arg(48000)->Arg(500000000)->Unit(benchmark::kMillisecond);

}  // namespace
