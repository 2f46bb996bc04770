/*
 * Exercises a growable byte ring by calling its functions directly and reading its fields between
 * calls. Bytes go in at the write position, with storage obtained when they would not fit, and
 * come out from the read position, which a peek leaves alone. The tests cover growth with and
 * without wrapped contents, refusal of a take larger than the contents, and recovery after an
 * allocation fails. Each ring must be cleared before its first use and is freed at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel32/Kernel32.h"
#include "ZeDodSource/ZdRingBuffer/ZdRingBuffer.h"

namespace ZeDod {
namespace {

TEST(ZdRingBuffer, GrowingAnEmptyRing) {
  RingBuffer ring;
  ClearRingBuffer(&ring);
  ASSERT_EQ(GrowRingBuffer(&ring, 10), 0);
  // Growth adds 1000 spare bytes to the request: 0 stored + 10 + 1000 = 1010.
  EXPECT_EQ(ring.capacity, 1010);
  EXPECT_EQ(GrowRingBuffer(&ring, 500), 0);  // fits: nothing changes
  EXPECT_EQ(ring.capacity, 1010);
  FreeRingBuffer(&ring);
  EXPECT_EQ(ring.data, nullptr);
}

TEST(ZdRingBuffer, GrowingAWrappedRingKeepsTheOrder) {
  RingBuffer ring;
  ClearRingBuffer(&ring);
  ASSERT_EQ(GrowRingBuffer(&ring, 0), 0);  // an empty ring needs no storage yet
  EXPECT_EQ(ring.data, nullptr);
  ASSERT_EQ(GrowRingBuffer(&ring, 1), 0);  // 1001 bytes: use the first 1000 of them
  ring.capacity = 1000;  // lay the stored bytes across the end: 50 at 950.., 50 at 0..
  for (int i = 0; i < 100; ++i) ring.data[(950 + i) % 1000] = static_cast<std::uint8_t>(i);
  ring.readPosition = 950;
  ring.writePosition = 50;
  ring.stored = 100;
  // 100 stored + 1000 more exceeds 1000, so new storage is needed. The two pieces must be joined
  // from index 0 on, or the old wrap point would fall in the middle of the larger ring.
  ASSERT_EQ(GrowRingBuffer(&ring, 1000), 0);
  EXPECT_EQ(ring.capacity, 2150);
  EXPECT_EQ(ring.readPosition, 0);
  EXPECT_EQ(ring.writePosition, 100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ring.data[i], i);
  FreeRingBuffer(&ring);
}

TEST(ZdRingBuffer, TakePeekAndRefuse) {
  RingBuffer ring;
  ClearRingBuffer(&ring);
  const std::string text = "0123456789abcdefghij";
  ASSERT_EQ(PutRingBufferBytes(&ring, text.data(), 20), 0);
  char out[32] = {};
  // With 1 as the last argument the bytes are copied but stay in the ring; with 0 they are
  // removed.
  ASSERT_EQ(TakeRingBufferBytes(&ring, out, 10, 1), 0);
  EXPECT_EQ(std::string(out, 10), "0123456789");
  EXPECT_EQ(ring.stored, 20);
  EXPECT_EQ(ring.readPosition, 0);
  std::memset(out, '#', sizeof out);
  // One byte more than the 20 stored: the take is refused whole, not cut down to what is there.
  EXPECT_EQ(TakeRingBufferBytes(&ring, out, 21, 0), -1);
  EXPECT_EQ(out[0], '#');  // nothing copied
  ASSERT_EQ(TakeRingBufferBytes(&ring, out, 15, 0), 0);
  EXPECT_EQ(ring.stored, 5);
  // Writes that wrap past the end come back out in order.
  std::string big(1000, 'z');
  ASSERT_EQ(PutRingBufferBytes(&ring, big.data(), static_cast<int>(ring.capacity - ring.writePosition + 3 - 5)), 0);
  std::string all(static_cast<std::size_t>(ring.stored), '\0');
  ASSERT_EQ(TakeRingBufferBytes(&ring, all.data(), ring.stored, 0), 0);
  // The 5 bytes left over from the first text come out ahead of the newer ones.
  EXPECT_EQ(all.substr(0, 5), "fghij");
  EXPECT_EQ(all.find_first_not_of('z', 5), std::string::npos);
  FreeRingBuffer(&ring);
}

TEST(ZdRingBuffer, FailedGrowthEmptiesTheRingAndLogs) {
  RingBuffer ring;
  ClearRingBuffer(&ring);
  ASSERT_EQ(PutRingBufferBytes(&ring, "abc", 3), 0);
  std::string log;
  ZdSetDebugOutputCapture([&](std::string_view text) { log += text; });
  // A size close to the int limit, which the allocation cannot meet. The 3 bytes already stored
  // are given up as well.
  EXPECT_EQ(GrowRingBuffer(&ring, 0x7FFFFFF0), -1);
  // The capture refers to the local `log`, so it is removed before that string goes out of scope.
  ZdSetDebugOutputCapture({});
  EXPECT_NE(log.find("リングバッファの再確保に失敗しました"), std::string::npos);
  EXPECT_EQ(ring.stored, 0);
  EXPECT_EQ(ring.data, nullptr);
  ASSERT_EQ(PutRingBufferBytes(&ring, "de", 2), 0);  // usable again
  EXPECT_EQ(ring.stored, 2);
  FreeRingBuffer(&ring);
}

}  // namespace
}  // namespace ZeDod
