// Resampling of soft sounds through the windowed-sinc kernel, and the integer <-> float
// sample conversions.
#include <cmath>

#include "tests/ZeDodSource/ZdSound/SoftSoundTestSupport.h"
#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"

namespace ZeDod {
namespace {

using SoftSoundResample = SoundLayer;

// Despite the name, the values jump about: whole numbers from -100 to 100 in scrambled order,
// times the scale. With 0.01, i = 0 gives -1.0 and i = 1 gives (7919 % 201 - 100) x 0.01 = -0.2.
// Neighbours differ clearly, so a frame copied from the wrong place shows.
std::vector<float> RampFloats(int count, float scale) {
  std::vector<float> v;
  for (int i = 0; i < count; ++i) v.push_back(scale * static_cast<float>((i * 7919) % 201 - 100));
  return v;
}

TEST_F(SoftSoundResample, RefusalsLeaveTheTargetAsItWas) {
  Start();
  HandleValue mono = MakeFloatSoftSound(1, 8000, RampFloats(100, 0.01f));
  HandleValue empty = CreateFloatSoftSound(1, 8000, 0);
  HandleValue target = CreateFloatSoftSound(1, 8000, 100);
  // 50 frames against the target's 100, so the lengths do differ and only the rate can be the
  // reason for the refusal. The stereo sound is made the same way for the channels.
  HandleValue otherRate = CreateFloatSoftSound(1, 11025, 50);
  HandleValue stereo = CreateFloatSoftSound(2, 8000, 50);
  HandleValue player = CreateSoftSoundPlayer(1, 32, 8000, 1);
  // 5.0 lies outside the sources' range of -1 to 1, so even one written sample would show.
  FillSoftSound(target, 5.0f);
  struct Case {
    const char* why;
    HandleValue source, target;
  } cases[] = {
      {"equal lengths", mono, target},
      {"an empty source", empty, target},
      {"a rate differs", otherRate, target},
      {"channels differ", stereo, target},
      {"a player", player, target},
      {"not a handle", -1, target},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResampleSoftSound(c.source, c.target), -1) << c.why;
    EXPECT_EQ(SoftSoundSamples<float>(target), std::vector<float>(100, 5.0f)) << c.why;
  }
}

TEST_F(SoftSoundResample, DoublingCopiesEveryOddFrameAndEndsOnSilence) {
  Start();
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const int n = 300;
    std::vector<float> x = RampFloats(n * channels, 0.01f);
    HandleValue source = MakeFloatSoftSound(channels, 8000, x);
    HandleValue target = CreateFloatSoftSound(channels, 8000, 2 * n);
    ASSERT_EQ(ResampleSoftSound(source, target), 0);
    std::vector<float> y = SoftSoundSamples<float>(target);
    // Odd frame j is centred on source frame (j + 1) / 2, a whole sample: an exact copy.
    for (int j = 1; j < 2 * n - 1; j += 2) {
      // Exact equality is meant: a sinc is 1 at distance 0 and 0 at every other whole distance, so
      // only one source frame contributes. j = 1 reads source frame 1, and the last one checked, j
      // = 597, reads frame 299, the end of the source.
      for (int c = 0; c < channels; ++c) ASSERT_EQ(y[j * channels + c], x[(j + 1) / 2 * channels + c]) << j;
    }
    // The last frame's centre is one sample past the end, a whole number of samples from
    // every tap.
    for (int c = 0; c < channels; ++c) EXPECT_EQ(y[(2 * n - 1) * channels + c], 0.0f);
    // Even frames fall between samples and are interpolated.
    EXPECT_NE(y[100 * channels], x[50 * channels]);
  }
}

TEST_F(SoftSoundResample, ASlowSineFollowsItsIdealCurveAtTheKernelCentre) {
  Start();
  // 100 Hz at 8000 Hz, 800 frames stretched to 1000: output frame j is centred on source
  // position (j + 1) x 0.8.
  std::vector<float> x;
  // One period is 80 frames, so the source holds ten whole periods.
  for (int i = 0; i < 800; ++i) x.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * 100 * i / 8000.0)));
  HandleValue source = MakeFloatSoftSound(1, 8000, x);
  HandleValue target = CreateFloatSoftSound(1, 8000, 1000);
  ASSERT_EQ(ResampleSoftSound(source, target), 0);
  std::vector<float> y = SoftSoundSamples<float>(target);
  // 100 output frames are left out at each end, so the comparison stays well inside the source.
  for (int j = 100; j < 900; ++j) {
    // For j = 124 the centre is 125 x 0.8 = 100, a quarter period past the first full one, where
    // the ideal value is the peak, 0.5. The tolerance of 0.01 is 2 percent of that.
    double ideal = 0.5 * std::sin(2 * M_PI * 100 * (j + 1) * 0.8 / 8000.0);
    ASSERT_NEAR(y[j], ideal, 0.01) << j;
  }
}

TEST_F(SoftSoundResample, ThreeChannelsGiveSilence) {
  Start();
  HandleValue source = MakeFloatSoftSound(3, 8000, RampFloats(3 * 40, 0.01f));
  HandleValue target = CreateFloatSoftSound(3, 8000, 80);
  // The fill proves that the zeros are written by the call. Three channels are thus accepted with
  // 0 and overwritten, unlike the refusals above, which return -1 and leave the target alone.
  FillSoftSound(target, 5.0f);
  ASSERT_EQ(ResampleSoftSound(source, target), 0);
  EXPECT_EQ(SoftSoundSamples<float>(target), std::vector<float>(3 * 80, 0.0f));
}

TEST_F(SoftSoundResample, IntegerWavesGoThroughFloatAndBack) {
  Start();
  std::vector<std::int16_t> x;
  // Scattered values from -15000 to 15000: i = 0 gives -15000 and i = 1 gives 4099 - 15000 =
  // -10901.
  for (int i = 0; i < 2 * 200; ++i) x.push_back(static_cast<std::int16_t>((i * 4099) % 30001 - 15000));
  HandleValue source = MakeInt16SoftSound(2, 8000, x);
  HandleValue target = CreateSoftSoundLike(source, 400);
  const int before = LiveSoftSounds();
  ASSERT_EQ(ResampleSoftSound(source, target), 0);
  EXPECT_EQ(LiveSoftSounds(), before);  // the two work sounds are gone
  std::vector<std::int16_t> y = SoftSoundSamples<std::int16_t>(target);
  // The same rule as for float sounds, (j + 1) / 2, ending at j = 397 and source frame 199. That
  // the 16-bit values return exactly shows that the way through float loses nothing here.
  for (int j = 1; j < 399; j += 2) {
    ASSERT_EQ(y[2 * j], x[2 * ((j + 1) / 2)]) << j;
    ASSERT_EQ(y[2 * j + 1], x[2 * ((j + 1) / 2) + 1]) << j;
  }
}

TEST_F(SoftSoundResample, SampleFormsConvertByTheirTables) {
  Start();
  // 8-bit is centred on 127 both ways, so a round trip keeps every value.
  HandleValue bytes = MakeUint8SoftSound(1, 8000, {127, 255, 0, 128});
  HandleValue floats = CreateSoftSoundWithFormat(1, 32, 8000, 4, 1, -1, 0);
  ASSERT_EQ(ConvertSoftSoundToFloat(bytes, floats), 0);
  // (v - 127) / 128: 255 gives 1.0, 0 gives -127 / 128 = -0.9921875 and 128 gives 1 / 128.
  EXPECT_EQ(SoftSoundSamples<float>(floats), (std::vector<float>{0.0f, 1.0f, -0.9921875f, 0.0078125f}));
  HandleValue back = CreateSoftSoundLike(bytes, 4);
  // 9 is not among the expected values, so a sample the conversion skipped would be noticed.
  FillSoftSound<std::uint8_t>(back, 9);
  ASSERT_EQ(ConvertSoftSoundFromFloat(floats, back), 0);
  EXPECT_EQ(SoftSoundSamples<std::uint8_t>(back), (std::vector<std::uint8_t>{127, 255, 0, 128}));

  HandleValue wide = MakeFloatSoftSound(2, 8000, {1.0f, -1.0f, 0.5f, -0.00001f, 2.5f, -7.0f});
  HandleValue shorts = CreateSoftSoundWithFormat(2, 16, 8000, 3, 0, -1, 0);
  ASSERT_EQ(ConvertSoftSoundFromFloat(wide, shorts), 0);
  // Scaled by 32768 and clamped: 1.0 would be 32768 and is held at 32767, 0.5 gives 16384, and
  // -0.00001 is a third of a step and becomes 0. The out-of-range 2.5 and -7 stop at the two
  // limits.
  EXPECT_EQ(SoftSoundSamples<std::int16_t>(shorts), (std::vector<std::int16_t>{32767, -32768, 16384, 0, 32767, -32768}));
  HandleValue narrow = MakeUint8SoftSound(2, 8000, {0, 0, 0, 0, 0, 0});
  ASSERT_EQ(ConvertSoftSoundFromFloat(wide, narrow), 0);
  // trunc(f x 128 + 127): 255, 0 (clamped from -1), 191, 126, then clamped.
  EXPECT_EQ(SoftSoundSamples<std::uint8_t>(narrow), (std::vector<std::uint8_t>{255, 0, 191, 126, 255, 0}));
  HandleValue toFloat = CreateSoftSoundWithFormat(2, 32, 8000, 3, 1, -1, 0);
  ASSERT_EQ(ConvertSoftSoundToFloat(shorts, toFloat), 0);
  // Dividing by 32768 brings -32768 back to exactly -1, but the clamped 32767 stays one step below
  // 1.
  EXPECT_EQ(SoftSoundSamples<float>(toFloat),
            (std::vector<float>{32767.0f / 32768.0f, -1.0f, 0.5f, 0.0f, 32767.0f / 32768.0f, -1.0f}));

  // Wrong directions and mismatches are refused; a plain copy needs the same format.
  EXPECT_EQ(ConvertSoftSoundToFloat(floats, floats), -1);
  EXPECT_EQ(ConvertSoftSoundFromFloat(bytes, back), -1);
  // The direction is right this time; what differs is the shape, 1 channel of 4 frames against 2
  // channels of 3.
  EXPECT_EQ(ConvertSoftSoundToFloat(bytes, toFloat), -1);
  EXPECT_EQ(CopySoftSoundData(bytes, floats), -1);
  EXPECT_EQ(CopySoftSoundData(bytes, back), 0);
}

}  // namespace
}  // namespace ZeDod
