// The own mixer against faults in what it is given: resampled sounds keep their pitch from
// block to block (compared with the interpolating path written out step by step), a huge
// frequency gives the same output as single steps, volumes far above full give no
// not-a-number, the limiter passes none, and WAVE headers whose block does not match their
// frame, or whose rate is 0, are refused while their sound forms play.
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "tests/engine/core/player/SoundRecording.h"
#include "tools/sound/WaveWriter.h"

namespace ZeDod {
namespace {

constexpr int kOutRate = 48000;
// Full scale of the float output: the mixer's gain 1/32768 in single precision.
constexpr float kFloatGain = 3.0517578e-05f;

// The mono 16-bit samples of a WAVE image made by tools/sound (a 16-byte format body).
std::vector<std::int16_t> MonoSamples(const std::vector<std::uint8_t>& image) {
  std::vector<std::int16_t> s((image.size() - 44) / 2);
  std::memcpy(s.data(), image.data() + 44, s.size() * 2);
  return s;
}

// The interpolating path of a looping mono buffer as its steps read, one output frame after
// the other with one double fraction throughout: the left value of each output frame on a
// float output at full volume and centre.
std::vector<float> InterpolatedModel(const std::vector<std::int16_t>& src, double step, int frames) {
  const std::int64_t length = static_cast<std::int64_t>(src.size());
  std::int64_t pos = 0;
  double frac = 0;
  auto frameAt = [&](std::int64_t i) { return static_cast<std::int32_t>(src[static_cast<std::size_t>(i)]); };
  std::int32_t cur = frameAt(0);
  std::int32_t next = frameAt(length > 1 ? 1 : 0);
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double value = cur + (next - cur) * frac;
    out.push_back(static_cast<float>(value) * kFloatGain);
    frac += step;
    while (frac >= 1) {
      frac -= 1;
      pos += 1;
      if (pos < length) {
        cur = next;
        next = frameAt(pos + 1 < length ? pos + 1 : 0);
      } else {
        pos = 0;
        cur = next;
        next = frameAt(length > 1 ? 1 : 0);
      }
    }
  }
  return out;
}

class OwnMixerFaults : public SoundLayer {
 protected:
  void StartFloat() {
    SetManualAudioSinkFormat(MakeStereoFormat(kOutRate, 32, true));
    Start();
  }
  // Pumps `frames` frames in blocks of `block` and appends the float samples (left, right).
  void PumpFloat(int frames, int block, std::vector<float>* out) {
    for (int done = 0; done < frames; done += block) {
      Sink().Captured().clear();
      ASSERT_EQ(Sink().Pump(static_cast<std::uint32_t>(block)), static_cast<std::uint32_t>(block));
      const std::size_t at = out->size();
      out->resize(at + Sink().Captured().size() / 4);
      std::memcpy(out->data() + at, Sink().Captured().data(), Sink().Captured().size());
    }
  }
  static std::vector<float> Left(const std::vector<float>& stereo) {
    std::vector<float> left;
    for (std::size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i]);
    return left;
  }
  void TearDown() override {
    SetOwnMixRenderSource(nullptr);
    SoundLayer::TearDown();
  }
};

// Rising zero crossings, placed between samples by linear interpolation: the mean frequency
// from the first to the last.
double CrossingFrequency(const std::vector<float>& x, int rate) {
  double first = -1, last = -1;
  int count = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  if (count < 2) return 0;
  return (count - 1) / ((last - first) / rate);
}

TEST_F(OwnMixerFaults, AResampledLoopKeepsItsPitchBlockAfterBlock) {
  StartFloat();
  // One second of 1050 Hz at 44.1 kHz: exactly 1050 periods, so the loop is seamless. 480
  // output frames take 441 source frames, so every block ends with a fraction near 1.
  const std::vector<std::uint8_t> image = zdtools::MakeToneWave(44100, 1050, 1000, 0.5);
  HandleValue h = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  ASSERT_GE(h, 0);
  ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
  std::vector<float> stereo;
  PumpFloat(10 * kOutRate, 480, &stereo);
  const std::vector<float> left = Left(stereo);
  const std::vector<float> model = InterpolatedModel(MonoSamples(image), 44100.0 / kOutRate, 10 * kOutRate);
  ASSERT_EQ(left.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    ASSERT_NEAR(left[i], model[i], 1e-6) << "frame " << i;
    ASSERT_EQ(stereo[2 * i + 1], left[i]) << "frame " << i;
  }
  EXPECT_NEAR(CrossingFrequency(left, kOutRate), 1050.0, 0.01);
}

TEST_F(OwnMixerFaults, AHugeFrequencyGivesWhatSingleStepsGive) {
  StartFloat();
  // 1000 frames that differ from each other, looping, played at 500 MHz: about 10417 source
  // frames per output frame, so each output frame lands far round the loop.
  std::vector<std::int16_t> src(1000);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
  const std::vector<std::uint8_t> image = zdtools::MakeWave(
      [] {
        zdtools::WaveSpec spec;
        spec.Channels = 1;
        return spec;
      }(),
      zdtools::Pcm16Bytes(src));
  HandleValue h = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  ASSERT_GE(h, 0);
  ASSERT_EQ(SetSoundFrequency(500000000, h), 0);
  ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
  std::vector<float> stereo;
  PumpFloat(4800, 480, &stereo);
  const double step = 44100.0 / kOutRate * (500000000.0 / 44100.0);
  const std::vector<float> model = InterpolatedModel(src, step, 4800);
  const std::vector<float> left = Left(stereo);
  ASSERT_EQ(left.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) ASSERT_NEAR(left[i], model[i], 1e-6) << "frame " << i;
}

TEST_F(OwnMixerFaults, AVolumeFarAboveFullLeavesTheOtherSoundAudible) {
  StartFloat();
  // A silent sound: at an unbounded gain its zeros become not-a-number and the whole mix with
  // them; at +100 dB they stay zero.
  const std::vector<std::uint8_t> quiet = zdtools::MakeToneWave(44100, 100, 500, 0.0);
  const std::vector<std::uint8_t> tone = zdtools::MakeToneWave(kOutRate, 440, 1000, 0.25);
  HandleValue loud = LoadSoundFromMemoryDefault(quiet.data(), static_cast<int>(quiet.size()));
  HandleValue other = LoadSoundFromMemoryDefault(tone.data(), static_cast<int>(tone.size()));
  ASSERT_GE(loud, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(PlaySoundHandle(other, 3, 1), 0);
  for (int volume : {100000, INT_MAX}) {
    SCOPED_TRACE(volume);
    ASSERT_EQ(SetSoundVolumeDb(volume, loud), 0);
    ASSERT_EQ(PlaySoundHandle(loud, 3, 1), 0);
    std::vector<float> stereo;
    PumpFloat(kOutRate, 480, &stereo);
    std::size_t notFinite = 0;
    for (float v : stereo) notFinite += std::isfinite(v) ? 0 : 1;
    EXPECT_EQ(notFinite, 0u);
    const std::vector<float> left = Left(stereo);
    const std::vector<double> wide(left.begin(), left.end());
    const double amplitude = zd_sound_test::ToneAmplitude(wide, 0, wide.size(), 440, kOutRate);
    EXPECT_GT(20 * std::log10(std::max(amplitude, 1e-12)), -60.0) << amplitude;
    ASSERT_EQ(StopSoundHandle(loud), 0);
  }
}

// Frames the render source writes into the accumulator before the limiter.
void WritePeakAndNotNumbers(void* accumulator, int frames, int isFloat, int) {
  if (!isFloat || frames < 5) return;
  float* a = static_cast<float*>(accumulator);
  const float frames5[10] = {2.0f, 2.0f, NAN, 0.5f, INFINITY, -INFINITY, 0.5f, -INFINITY, 0.5f, 0.5f};
  std::memcpy(a, frames5, sizeof frames5);
}

TEST_F(OwnMixerFaults, TheLimiterWritesSilenceForAFrameThatIsNoNumberAndKeepsItsGain) {
  StartFloat();
  ASSERT_EQ(SetOwnMixRenderSource(WritePeakAndNotNumbers), 0);
  std::vector<float> out;
  PumpFloat(5, 5, &out);
  ASSERT_EQ(out.size(), 10u);
  // Frame 0 peaks at 2: cut to the bound, gain 1/2. Frames 1 to 3 hold a value that is not
  // finite: silence. Frame 4 is on the release ramp 4 frames in: m = (1 - 0.5) x 4 / 24000
  // + 0.5 (release = output rate / 2).
  const float m = (1.0f - 0.5f) * 4.0f / 24000.0f + 0.5f;
  const float expected[10] = {1.0f, 1.0f, 0, 0, 0, 0, 0, 0, 0.5f * m, 0.5f * m};
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
  EXPECT_EQ(OwnMixLimiter.Gain, 0.5f);
  EXPECT_EQ(OwnMixLimiter.Active, 1);
  EXPECT_EQ(OwnMixLimiter.Counter, 5);
}

// The first frames of a play on the 44.1 kHz 16-bit stereo output, at full volume.
TEST_F(SoundLayer, WaveHeadersWhoseBlockIsNotTheirFrameOrWhoseRateIsZeroAreRefused) {
  Start();
  struct Case {
    const char* name;
    std::uint16_t channels, bits, align;
    std::uint32_t rate;
    int formatBody;
    bool plays;
  } cases[] = {
      {"65535 channels in a 2-byte block", 65535, 16, 2, 44100, 18, false},
      {"2 x 16 bits in a 2-byte block", 2, 16, 2, 44100, 18, false},
      {"rate 0", 2, 16, 4, 0, 18, false},
      {"2 x 16 bits in a 4-byte block", 2, 16, 4, 44100, 18, true},
      {"16-byte body, 2 channels, 6-byte block: 24 bits", 2, 16, 6, 44100, 16, true},
  };
  // Four frames whose bytes differ, as many bytes as the block align asks for.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    zdtools::WaveSpec spec;
    spec.Channels = c.channels;
    spec.Bits = c.bits;
    spec.BlockAlign = c.align;
    spec.Rate = c.rate;
    spec.AvgBytes = 44100u * c.align;  // a byte rate that is not 0, whatever the rate says
    spec.FormatBodySize = c.formatBody;
    std::vector<std::uint8_t> data(4u * c.align);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x10 + 3 * i);
    const std::vector<std::uint8_t> image = zdtools::MakeWave(spec, data);
    HandleValue h = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
    if (!c.plays) {
      EXPECT_EQ(h, -1);
      EXPECT_NE(log_.find("音声ファイルのＰＣＭへの変換に失敗しました"), std::string::npos) << log_;
      continue;
    }
    ASSERT_GE(h, 0);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    const std::vector<std::int16_t> out = Pump(6);
    // 16-bit samples as they are; 24-bit ones by their upper two bytes; then silence.
    const int width = c.align / c.channels;
    std::vector<std::int16_t> expected;
    for (std::size_t at = 0; at < data.size(); at += width) {
      expected.push_back(static_cast<std::int16_t>(data[at + width - 2] | (data[at + width - 1] << 8)));
    }
    expected.insert(expected.end(), 4, 0);
    EXPECT_EQ(out, expected);
  }
}

TEST_F(SoundLayer, AHeaderThatClaimsMoreDataThanTheFileHoldsGivesTheRealLength) {
  Start();
  // Two seconds of tone under a data size of twenty.
  zdtools::WaveSpec spec;
  spec.Channels = 1;
  spec.DataSizeField = 20 * 44100 * 2;
  const std::vector<std::uint8_t> pcm(2 * 44100 * 2, 0x01);
  const std::vector<std::uint8_t> image = zdtools::MakeWave(spec, pcm);
  const std::string path = (std::filesystem::temp_directory_path() / "zd_lying_header.wav").string();
  ASSERT_TRUE(zdtools::WriteFileBytes(path, image));
  HandleValue file = LoadSoundFileByExtension(path.c_str());
  ASSERT_GE(file, 0);
  EXPECT_EQ(GetSoundTotalTimeMs(file), 2000);
  std::remove(path.c_str());
  // From memory: loaded whole, and as a stream.
  for (int type : {0, 3}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(SetSoundCreateType(type), 0);
    HandleValue h = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetSoundTotalTimeMs(h), 2000);
  }
  SetSoundCreateType(0);
}

}  // namespace
}  // namespace ZeDod
