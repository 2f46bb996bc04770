// The 16-bit packed add and subtract against the channel-by-channel reading of what they do,
// for pairs of pixel words. Optimised builds without sanitizers try every one of the 2^32
// pairs (a few seconds on four threads); sanitizer and debug builds, where that would take minutes, try every
// subtrahend against a stride of minuends that shifts with it, so each value of either word
// still appears many times.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "ZeDodSource/ZdMemImgDrawFunction1/BlendRules16.h"

namespace ZeDod {
namespace {

using u32 = std::uint32_t;

// Blue saturates at 31 and carries; green adds its upper five bits, saturates to 62 plus its
// lowest bit, which is the OR of the blue carry and both lowest bits; red adds its upper four
// bits, saturates to 31, and its lowest bit ORs green's carry and both lowest bits.
inline u32 AddByFields(u32 t, u32 d) {
  const u32 sb = (t & 31) + (d & 31);
  const u32 blueCarry = sb > 31;
  const u32 tg = (t >> 5) & 63, dg = (d >> 5) & 63;
  const u32 hg = (tg >> 1) + (dg >> 1);
  const u32 greenCarry = hg > 31;
  const u32 lg = blueCarry | (tg & 1) | (dg & 1);
  const u32 g = greenCarry ? 62 + lg : 2 * hg + lg;
  const u32 tr = t >> 11, dr = d >> 11;
  const u32 hr = (tr >> 1) + (dr >> 1);
  const u32 r = hr > 15 ? 31 : 2 * hr + (greenCarry | (tr & 1) | (dr & 1));
  return r << 11 | g << 5 | (blueCarry ? 31 : sb);
}

// Blue stops at 0; green subtracts its upper five bits, stops at 0 and keeps a lowest bit of
// 0; red subtracts its upper four bits, stops at 0, and its lowest bit is 1 when green's upper
// bits did not go below zero.
inline u32 SubtractByFields(u32 t, u32 d) {
  const int b = static_cast<int>(d & 31) - static_cast<int>(t & 31);
  const int hg = static_cast<int>((d >> 6) & 31) - static_cast<int>((t >> 6) & 31);
  const int hr = static_cast<int>(d >> 12) - static_cast<int>(t >> 12);
  const u32 g = hg < 0 ? 0 : 2 * static_cast<u32>(hg);
  const u32 r = hr < 0 ? 0 : 2 * static_cast<u32>(hr) + (hg >= 0 ? 1 : 0);
  return r << 11 | g << 5 | (b < 0 ? 0 : static_cast<u32>(b));
}

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr u32 kMinuendStep = 1;
#else
constexpr u32 kMinuendStep = 127;  // prime: the shifted strides reach every minuend
#endif

// Counts the pairs (t, d) whose packed results differ from the readings, for one t.
u32 CountMismatches(u32 t) {
  u32 wrong = 0;
  for (u32 d = t % kMinuendStep; d < 0x10000; d += kMinuendStep) {
    wrong += Blend16::PackedAdd(t, d) != AddByFields(t, d);
    wrong += Blend16::PackedSubtract(t, d) != SubtractByFields(t, d);
  }
  return wrong;
}

TEST(PackedArithmetic16, EveryPairAgreesWithTheChannelReading) {
  // A few readings by hand first, so that the two sides cannot share a mistake.
  const auto rgb = [](u32 r, u32 g, u32 b) { return r << 11 | g << 5 | b; };
  EXPECT_EQ(AddByFields(rgb(1, 1, 1), rgb(1, 1, 1)), rgb(1, 1, 2));
  EXPECT_EQ(AddByFields(rgb(20, 40, 3), rgb(20, 40, 3)), rgb(31, 62, 6));
  EXPECT_EQ(AddByFields(rgb(10, 0, 20), rgb(25, 4, 20)), rgb(31, 5, 31));
  EXPECT_EQ(SubtractByFields(rgb(1, 1, 1), rgb(16, 32, 16)), rgb(17, 32, 15));
  EXPECT_EQ(SubtractByFields(0, rgb(16, 32, 16)), rgb(17, 32, 16));  // subtracting 0 changes
  EXPECT_EQ(SubtractByFields(rgb(20, 40, 20), rgb(16, 32, 16)), 0u);

  // Subtrahends split among a few threads, each keeping its own count.
  const u32 threads = kMinuendStep == 1 ? 4 : 1;
  std::vector<u32> wrong(threads, 0), firstWrong(threads, 0x10000);
  std::vector<std::thread> workers;
  for (u32 i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      for (u32 t = i; t < 0x10000; t += threads) {
        const u32 n = CountMismatches(t);
        if (n != 0 && firstWrong[i] == 0x10000) firstWrong[i] = t;
        wrong[i] += n;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  for (u32 i = 0; i < threads; ++i) EXPECT_EQ(wrong[i], 0u) << "first differing subtrahend " << firstWrong[i];
}

}  // namespace
}  // namespace ZeDod
