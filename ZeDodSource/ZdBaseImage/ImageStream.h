// Small helpers over a StreamSource shared by the image loaders: byte reads, positions and
// little- and big-endian fields of a header held in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZeDodSource/ZdFile/ZdFile.h"

namespace ZeDod {

// Bytes actually read (items of one byte).
inline std::size_t StreamReadBytes(StreamSource* s, void* buffer, std::size_t count) {
  return count == 0 ? 0 : s->functions.Read(buffer, 1, count, s->data);
}
inline bool StreamReadExact(StreamSource* s, void* buffer, std::size_t count) {
  return StreamReadBytes(s, buffer, count) == count;
}
inline int StreamSeekTo(StreamSource* s, std::int64_t offset, int origin = 0) {
  return s->functions.Seek(s->data, offset, origin);
}
inline std::int64_t StreamPosition(StreamSource* s) { return s->functions.Tell(s->data); }
// The size of the whole stream; the position is put back where it was.
inline std::int64_t StreamTotalSize(StreamSource* s) {
  const std::int64_t here = StreamPosition(s);
  StreamSeekTo(s, 0, 2);
  const std::int64_t end = StreamPosition(s);
  StreamSeekTo(s, here, 0);
  return end;
}

inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

}  // namespace ZeDod
