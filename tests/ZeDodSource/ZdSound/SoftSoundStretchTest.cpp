// Time stretch of soft sounds. At 1000 Hz the periods searched are 5 to 20 samples and the
// window 10. The test wave has one impulse per 7-sample period, at offset 3, with heights
// halving from period to period: the period search then always finds 7 (the smallest lag
// with the greatest score), and each output period shows which source periods made it.
#include <cmath>

#include "tests/ZeDodSource/ZdSound/SoftSoundTestSupport.h"
#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"

namespace ZeDod {
namespace {

using SoftSoundStretch = SoundLayer;

float Height(int period) { return std::ldexp(1.0f, -period); }

std::vector<float> ImpulsePeriods(int length) {
  std::vector<float> x(length, 0.0f);
  for (int i = 3; i < length; i += 7) x[i] = Height(i / 7);
  return x;
}

// The time stretch's cross-fade at offset 3 of a 7-sample period: weight 4 on a, 3 on b.
float FadeAt3(float a, float b) { return (4.0f * a + 3.0f * b) / 7.0f; }

// What one output period holds, as a function of its index q.
struct StretchCase {
  const char* name;
  int n, m;
  int periods;  // output periods checked (all inside the main phase)
  float (*expected)(int q);
};

TEST_F(SoftSoundStretch, StepsFollowTheLengthRatio) {
  Start();
  const StretchCase cases[] = {
      // A = 1024: T = p, K = 0: source periods 2q and 2q + 1 fade into output period q.
      {"halving", 200, 100, 8, [](int q) { return FadeAt3(Height(2 * q), Height(2 * q + 1)); }},
      // A = 768: T = 2p, K = p: periods 3i, 3i + 1 fade into one, period 3i + 2 is copied.
      {"two thirds", 210, 140, 12,
       [](int q) { return q % 2 == 0 ? FadeAt3(Height(3 * (q / 2)), Height(3 * (q / 2) + 1)) : Height(3 * (q / 2) + 2); }},
      // A = 256: T = p, K = 0: period i is written plain, then fading out into a repeat of it.
      {"doubling", 100, 200, 16,
       [](int q) { return q % 2 == 0 ? Height(q / 2) : FadeAt3(Height(q / 2 + 1), Height(q / 2)); }},
  };
  for (const StretchCase& c : cases) {
    SCOPED_TRACE(c.name);
    HandleValue source = MakeFloatSoftSound(1, 1000, ImpulsePeriods(c.n));
    HandleValue target = CreateFloatSoftSound(1, 1000, c.m);
    ASSERT_EQ(TimeStretchSoftSound(source, target), 0);
    std::vector<float> y = SoftSoundSamples<float>(target);
    for (int q = 0; q < c.periods; ++q) {
      for (int j = 0; j < 7; ++j) ASSERT_EQ(y[7 * q + j], j == 3 ? c.expected(q) : 0.0f) << q << " " << j;
    }
  }
}

// Impulses every `spacing` samples from `offset`, heights halving from one to the next.
std::vector<float> ImpulseTrain(int length, int spacing, int offset) {
  std::vector<float> x(length, 0.0f);
  for (int i = offset; i < length; i += spacing) x[i] = Height((i - offset) / spacing);
  return x;
}

TEST_F(SoftSoundStretch, At1000HzLagsFrom5To20AreSearchedOverTenProducts) {
  Start();
  // Halving 200 samples: the first step writes output 0 .. p-1 as the fade of source
  // periods [0, p) and [p, 2p); the second starts at output p with source sample 2p.
  struct Case {
    const char* name;
    int spacing, offset, index;
    float expected;
  } cases[] = {
      // Lag 4 is below the shortest: 8 is found. Output 4 fades x[4] and x[12] equally.
      {"spacing 4", 4, 0, 4, (4.0f * 0.5f + 4.0f * 0.125f) / 8.0f},
      // Lag 5 is the shortest: the second step starts at output 5 with x[10].
      {"spacing 5", 5, 0, 5, 0.25f},
      // Lag 20 is the longest: the second step starts at output 20 with x[40].
      {"spacing 20", 20, 0, 20, 0.25f},
      // Product 9 is inside the window: p = 12, output 9 fades x[9] (weight 3) and x[21] (9).
      {"impulse at window offset 9", 12, 9, 9, (3.0f * 1.0f + 9.0f * 0.5f) / 12.0f},
      // Product 10 is not: no score is positive, p = 5, and output 5 starts at x[10].
      {"impulse at window offset 10", 12, 10, 5, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandleValue source = MakeFloatSoftSound(1, 1000, ImpulseTrain(200, c.spacing, c.offset));
    HandleValue target = CreateFloatSoftSound(1, 1000, 100);
    ASSERT_EQ(TimeStretchSoftSound(source, target), 0);
    EXPECT_EQ(SoftSoundSamples<float>(target)[c.index], c.expected);
  }
}

TEST_F(SoftSoundStretch, TheRightPassStartsWithTheStepLengthTheLeftPassLeft) {
  Start();
  // 15 stereo frames to 10 (tail steps only). Left: silent, period 5, and its first step
  // computes T = 10. Right: impulses at 0 and 8, period 8; its first step cannot compute a
  // step length (U + 2p = 16 >= 15), so it advances by the left's 10 and the target is full.
  // Starting from 0 instead, its output position would never move and the pass would end
  // by silencing the whole channel.
  std::vector<float> x(30, 0.0f);
  x[1] = 1.0f;
  x[17] = 0.5f;
  HandleValue source = MakeFloatSoftSound(2, 1000, x);
  HandleValue target = CreateFloatSoftSound(2, 1000, 10);
  ASSERT_EQ(TimeStretchSoftSound(source, target), 0);
  std::vector<float> y = SoftSoundSamples<float>(target);
  EXPECT_EQ(y[1], 1.0f);
  EXPECT_EQ(y[0], 0.0f);
}

TEST_F(SoftSoundStretch, TheUnproducedEndIsSilentInEveryForm) {
  Start();
  // 30 samples (no main phase) to 300: the steps read past the end as silence and run out
  // of source long before the target is full.
  HandleValue bytes = MakeUint8SoftSound(1, 1000, std::vector<std::uint8_t>(30, 200));
  HandleValue bytesOut = CreateSoftSoundLike(bytes, 300);
  HandleValue shorts = MakeInt16SoftSound(1, 1000, std::vector<std::int16_t>(30, 9000));
  HandleValue shortsOut = CreateSoftSoundLike(shorts, 300);
  FillSoftSound<std::uint8_t>(bytesOut, 7);
  FillSoftSound<std::int16_t>(shortsOut, 7);
  ASSERT_EQ(TimeStretchSoftSound(bytes, bytesOut), 0);
  ASSERT_EQ(TimeStretchSoftSound(shorts, shortsOut), 0);
  std::vector<std::uint8_t> y8 = SoftSoundSamples<std::uint8_t>(bytesOut);
  std::vector<std::int16_t> y16 = SoftSoundSamples<std::int16_t>(shortsOut);
  EXPECT_EQ(y8[0], 200);
  EXPECT_EQ(y16[0], 9000);
  for (int i = 250; i < 300; ++i) {
    ASSERT_EQ(y8[i], 128) << i;
    ASSERT_EQ(y16[i], 0) << i;
  }
}

TEST_F(SoftSoundStretch, RefusalsAndFormsItLeavesAlone) {
  Start();
  HandleValue source = MakeFloatSoftSound(1, 1000, ImpulsePeriods(100));
  HandleValue same = CreateFloatSoftSound(1, 1000, 100);
  HandleValue otherRate = CreateFloatSoftSound(1, 2000, 50);
  HandleValue integer = CreateSoftSoundWithFormat(1, 16, 1000, 50, 0, -1, 0);
  FillSoftSound(same, 5.0f);
  EXPECT_EQ(TimeStretchSoftSound(source, same), -1);
  EXPECT_EQ(SoftSoundSamples<float>(same), std::vector<float>(100, 5.0f));
  EXPECT_EQ(TimeStretchSoftSound(source, otherRate), -1);
  EXPECT_EQ(TimeStretchSoftSound(source, integer), -1);
  EXPECT_EQ(TimeStretchSoftSound(source, -1), -1);
  // Three channels are not converted: 0, target unchanged.
  HandleValue three = MakeFloatSoftSound(3, 1000, std::vector<float>(3 * 60, 1.0f));
  HandleValue threeOut = CreateFloatSoftSound(3, 1000, 90);
  FillSoftSound(threeOut, 5.0f);
  EXPECT_EQ(TimeStretchSoftSound(three, threeOut), 0);
  EXPECT_EQ(SoftSoundSamples<float>(threeOut), std::vector<float>(3 * 90, 5.0f));
}

TEST_F(SoftSoundStretch, ARatioWithinOneFiveHundredTwelfthCopiesTheOverlap) {
  Start();
  // 1001 / 1000 x 512 truncates to 512: no step length can be computed.
  std::vector<float> x(1001);
  for (int i = 0; i < 1001; ++i) x[i] = static_cast<float>(i % 13) * 0.05f;
  HandleValue source = MakeFloatSoftSound(1, 1000, x);
  HandleValue target = CreateFloatSoftSound(1, 1000, 1000);
  ASSERT_EQ(TimeStretchSoftSound(source, target), 0);
  EXPECT_EQ(SoftSoundSamples<float>(target), std::vector<float>(x.begin(), x.begin() + 1000));
}

TEST_F(SoftSoundStretch, RatesBelow200HzStillAdvance) {
  Start();
  // At 100 Hz the shortest period would be 0 samples; both directions finish.
  // A compression by 43 has a step length of 0: only the source position moves, and the
  // target is left silent from the position the steps reached.
  struct Case {
    int n, m;
    std::int16_t first;
  } cases[] = {{80, 50, 1000}, {50, 80, 1000}, {300, 7, 0}};
  for (const Case& c : cases) {
    HandleValue source = MakeInt16SoftSound(1, 100, std::vector<std::int16_t>(c.n, 1000));
    HandleValue target = CreateSoftSoundLike(source, c.m);
    EXPECT_EQ(TimeStretchSoftSound(source, target), 0);
    EXPECT_EQ(SoftSoundSamples<std::int16_t>(target)[0], c.first) << c.n << " " << c.m;
  }
}

}  // namespace
}  // namespace ZeDod
