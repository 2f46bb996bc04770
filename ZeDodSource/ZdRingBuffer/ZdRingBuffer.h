// A growable byte FIFO over one heap block that wraps around. Writers make room with
// GrowRingBuffer, copy their bytes in at writePosition (wrapping at capacity) and then add
// to writePosition and stored themselves.
#pragma once

#include <cstdint>

namespace ZeDod {

struct RingBuffer {
  std::uint8_t* data;
  std::int32_t readPosition;
  std::int32_t writePosition;
  std::int32_t stored;
  std::int32_t capacity;
};

int ClearRingBuffer(RingBuffer* ring);
int FreeRingBuffer(RingBuffer* ring);
// Copies the n oldest bytes (and without peek removes them); -1 when fewer are stored.
int TakeRingBufferBytes(RingBuffer* ring, void* destination, int n, int peek);
// Makes room for `need` more bytes; -1 when memory runs out (the stored bytes are lost and
// the ring is empty and usable again).
int GrowRingBuffer(RingBuffer* ring, int need);
// Appends bytes: grows the ring and copies them in, wrapping at the end. 0 or -1.
int PutRingBufferBytes(RingBuffer* ring, const void* source, int n);

}  // namespace ZeDod
