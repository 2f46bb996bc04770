// The soft-sound resampler against libsamplerate's src_simple (SRC_SINC_MEDIUM_QUALITY) on
// the same work: 10 seconds of stereo float at 44.1 kHz brought to the length of 48 kHz. The
// ratio of the two times is the figure to watch (goal: within 2x).
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/AudioSink.h"
#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdSound/SoftSound.h"

namespace {

// Counts are frames, not samples: 441000 / 44100 and 480000 / 48000 both make 10 seconds, and a
// stereo buffer holds twice as many floats.
constexpr long kSourceFrames = 441000;
constexpr long kTargetFrames = 480000;

// Built on the first call and then shared, so both resamplers get identical input. Left and right
// samples alternate; the left peaks at no more than 0.5 and the right at 0.3, inside the float
// range of -1 to 1.
const std::vector<float>& Wave() {
  static std::vector<float> wave = [] {
    std::vector<float> w(2 * kSourceFrames);
    for (long i = 0; i < kSourceFrames; ++i) {
      w[2 * i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440.0 * i / 44100.0) + 0.1 * std::sin(0.001 * i));
      w[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 1234.5 * i / 44100.0));
    }
    return w;
  }();
  return wave;
}

bool StartSoundLayer() {
  using namespace ZeDod;
  UseUtf8CharCode();
  SetManualAudioSinkFormat(MakeStereoFormat(44100, 16, false));
  SetAudioSinkSetting("manual", nullptr);
  return InitializeSoundSystem() == 0;
}

void BM_ResampleSoftSound(benchmark::State& state) {
  using namespace ZeDod;
  // Static, so the layer starts once however often the benchmark function is called; a failed
  // start is remembered too.
  static bool started = StartSoundLayer();
  if (!started) {
    state.SkipWithError("sound layer did not start");
    return;
  }
  const std::vector<float>& wave = Wave();
  HandleValue source = CreateFloatSoftSound(2, 44100, kSourceFrames);
  HandleValue target = CreateFloatSoftSound(2, 44100, kTargetFrames);
  // Copies 882000 floats, which fits only while the source is created with two channels and
  // kSourceFrames frames.
  std::memcpy(GetSoftSoundRecord(source, 0)->Data, wave.data(), wave.size() * sizeof(float));
  for (auto _ : state) {
    ResampleSoftSound(source, target);
    benchmark::DoNotOptimize(GetSoftSoundRecord(target, 0)->Data);
  }
  ReleaseHandle(source, 0, 0);
  ReleaseHandle(target, 0, 0);
}
BENCHMARK(BM_ResampleSoftSound)->Unit(benchmark::kMillisecond);

void BM_SrcSimpleMedium(benchmark::State& state) {
  const std::vector<float>& wave = Wave();
  std::vector<float> out(2 * kTargetFrames);
  for (auto _ : state) {
    // Made afresh each pass because src_simple also writes its results into this struct.
    SRC_DATA data{};
    data.data_in = wave.data();
    data.data_out = out.data();
    data.input_frames = kSourceFrames;
    data.output_frames = kTargetFrames;
    // Output over input, about 1.088.
    data.src_ratio = static_cast<double>(kTargetFrames) / static_cast<double>(kSourceFrames);
    if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 2) != 0) {
      state.SkipWithError("src_simple failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SrcSimpleMedium)->Unit(benchmark::kMillisecond);

}  // namespace
