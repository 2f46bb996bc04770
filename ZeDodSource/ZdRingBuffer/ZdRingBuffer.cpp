/*
 * Moves bytes through a heap block as a queue. The stored count decides how much is in it, since
 * the two positions are equal both when the ring is empty and when it is full. Growing copies the
 * content in order to the start of a larger block, so a pointer into data does not outlast a call
 * that grows the ring.
 */
#include "ZeDodSource/ZdRingBuffer/ZdRingBuffer.h"

#include <cstring>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// A position equal to capacity means the start of the block. TakeRingBufferBytes can leave the
// read position there when it takes bytes exactly up to the end.
void Normalise(RingBuffer* ring) {
  if (ring->readPosition == ring->capacity) ring->readPosition = 0;
  if (ring->writePosition == ring->capacity) ring->writePosition = 0;
}

}  // namespace

// Forgets the block without freeing it; a ring that owns one needs FreeRingBuffer.
int ClearRingBuffer(RingBuffer* ring) {
  ring->data = nullptr;
  ring->readPosition = ring->writePosition = ring->stored = ring->capacity = 0;
  return 0;
}

int FreeRingBuffer(RingBuffer* ring) {
  if (ring->data != nullptr) TaggedFree(ring->data);
  return ClearRingBuffer(ring);
}

int TakeRingBufferBytes(RingBuffer* ring, void* destination, int n, int peek) {
  if (n < 0 || ring->stored < n) return -1;
  if (n == 0) return 0;
  Normalise(ring);
  auto* out = static_cast<std::uint8_t*>(destination);
  // With capacity 1000, read position 900 and n 300, 100 bytes come from the end and 200 from the
  // start, and the read position becomes 200.
  if (ring->readPosition + n > ring->capacity) {
    const int first = ring->capacity - ring->readPosition;
    std::memcpy(out, ring->data + ring->readPosition, static_cast<std::size_t>(first));
    std::memcpy(out + first, ring->data, static_cast<std::size_t>(n - first));
    if (!peek) ring->readPosition = ring->readPosition + n - ring->capacity;
  } else {
    std::memcpy(out, ring->data + ring->readPosition, static_cast<std::size_t>(n));
    if (!peek) ring->readPosition += n;
  }
  if (!peek) ring->stored -= n;
  return 0;
}

int GrowRingBuffer(RingBuffer* ring, int need) {
  if (need < 0) return -1;
  Normalise(ring);
  if (static_cast<long long>(ring->capacity) >= static_cast<long long>(need) + ring->stored) return 0;
  // With 200 bytes stored and 500 needed this gives 500 + 300 + 1000 = 1800, which leaves 1100
  // spare after the write and makes regrowth rarer. The sum is done in 64 bits because it can pass
  // the 32-bit range.
  const long long wanted = static_cast<long long>(need) + static_cast<long long>(ring->stored) * 3 / 2 + 1000;
  // A capacity past the 32-bit positions cannot be addressed: it fails like a lack of memory.
  auto* grown = wanted > 0x7FFFFFFF ? nullptr
                                    : static_cast<std::uint8_t*>(TaggedMalloc(static_cast<std::size_t>(wanted), __FILE__, __LINE__));
  if (grown == nullptr) {
    FreeRingBuffer(ring);
    WriteLogFormat(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)", static_cast<int>(wanted > 0x7FFFFFFF ? -1 : wanted));
    return -1;
  }
  if (ring->stored > 0) {
    if (ring->readPosition + ring->stored > ring->capacity) {
      const int first = ring->capacity - ring->readPosition;
      std::memcpy(grown, ring->data + ring->readPosition, static_cast<std::size_t>(first));
      std::memcpy(grown + first, ring->data, static_cast<std::size_t>(ring->stored - first));
    } else {
      std::memcpy(grown, ring->data + ring->readPosition, static_cast<std::size_t>(ring->stored));
    }
  }
  if (ring->data != nullptr) TaggedFree(ring->data);
  ring->data = grown;
  ring->capacity = static_cast<std::int32_t>(wanted);
  ring->readPosition = 0;
  ring->writePosition = ring->stored;
  return 0;
}

int PutRingBufferBytes(RingBuffer* ring, const void* source, int n) {
  if (n < 0 || GrowRingBuffer(ring, n) != 0) return -1;
  Normalise(ring);
  const auto* in = static_cast<const std::uint8_t*>(source);
  // The part up to the end of the block; the second copy takes the rest and has length 0 when all
  // of it fits.
  const int first = ring->capacity - ring->writePosition < n ? ring->capacity - ring->writePosition : n;
  std::memcpy(ring->data + ring->writePosition, in, static_cast<std::size_t>(first));
  std::memcpy(ring->data, in + first, static_cast<std::size_t>(n - first));
  ring->writePosition = (ring->writePosition + n) % ring->capacity;
  ring->stored += n;
  return 0;
}

}  // namespace ZeDod
