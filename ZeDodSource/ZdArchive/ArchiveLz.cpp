/*
 * Unpacks an LZ format in which literal bytes stand as they are and one escape byte, chosen per
 * stream in the header, introduces a copy from earlier output. DecodeLz checks the header's sizes,
 * then alternates between literal runs and tokens, testing every read and write against its bounds
 * before CopyMatch repeats earlier bytes. With a null output it only reports the decoded size.
 */
#include <cstring>

#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"

namespace ZeDod {

namespace {

std::uint32_t ReadU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Copies length bytes from distance back; overlapping runs repeat exactly as a forward
// byte copy would, done by doubling the copied span.
inline void CopyMatch(std::uint8_t* out, std::size_t distance, std::size_t length) {
  const std::uint8_t* from = out - distance;
  if (distance >= length) {
    std::memcpy(out, from, length);
    return;
  }
  if (distance == 1) {
    std::memset(out, *from, length);
    return;
  }
  std::size_t done = 0;
  std::size_t span = distance;
  while (done < length) {
    // With distance 3 and length 10 the pieces are 3, 6 and 1 bytes. No piece is longer than the
    // bytes between from and out + done, so source and target never overlap, as memcpy requires.
    const std::size_t n = (length - done < span) ? length - done : span;
    std::memcpy(out + done, from, n);
    done += n;
    span = done + distance;  // everything from `from` up to out + done is now a valid pattern
  }
}

}  // namespace

std::int64_t LzDecodedSize(const void* stream, std::size_t streamSize) {
  if (stream == nullptr || streamSize < kLzHeaderSize) return -1;
  const auto* p = static_cast<const std::uint8_t*>(stream);
  if (ReadU32(p + 4) < kLzHeaderSize) return -1;
  return ReadU32(p);
}

std::int64_t LzStoredSize(const void* stream, std::size_t streamSize) {
  if (stream == nullptr || streamSize < kLzHeaderSize) return -1;
  const std::uint32_t stored = ReadU32(static_cast<const std::uint8_t*>(stream) + 4);
  return stored < kLzHeaderSize ? -1 : stored;
}

std::int64_t DecodeLz(const void* stream, std::size_t streamSize, void* out, std::size_t outSize) {
  const std::int64_t decoded = LzDecodedSize(stream, streamSize);
  if (decoded < 0) return -1;
  if (out == nullptr) return decoded;
  const auto* src = static_cast<const std::uint8_t*>(stream);
  const std::uint32_t stored = ReadU32(src + 4);
  // Bytes after the stored size are ignored, but a stream shorter than it is refused.
  if (stored > streamSize || static_cast<std::uint64_t>(decoded) > outSize) return -1;

  const std::uint8_t escape = src[8];
  const std::uint8_t* in = src + kLzHeaderSize;
  const std::uint8_t* const inEnd = src + stored;
  auto* const outStart = static_cast<std::uint8_t*>(out);
  std::uint8_t* o = outStart;
  std::uint8_t* const outEnd = outStart + decoded;
  // Lets a token that reuses the last distance come first; it then repeats the preceding byte.
  std::size_t lastDistance = 1;

  while (in < inEnd) {
    // A run of literals up to the next escape byte is copied whole.
    const auto* next = static_cast<const std::uint8_t*>(std::memchr(in, escape, inEnd - in));
    const std::uint8_t* runEnd = next ? next : inEnd;
    const std::size_t run = runEnd - in;
    if (run) {
      if (run > static_cast<std::size_t>(outEnd - o)) return -1;
      std::memcpy(o, in, run);
      o += run;
      in = runEnd;
      if (in == inEnd) break;
    }
    // in points at the escape byte.
    if (inEnd - in < 2) return -1;
    const std::uint8_t x = in[1];
    in += 2;
    if (x == escape) {
      if (o == outEnd) return -1;
      *o++ = escape;
      continue;
    }
    // The escape value itself means a literal escape, so codes above it move down by one to close
    // the gap. With escape 0x10 and x = 0x2E, c is 45: the length bits give 5, bit 2 asks for an
    // extra length byte, and the low bits 1 select a two-byte distance. An extra byte of 1 makes
    // the length 5 + 32 + 4 = 41.
    const unsigned c = (x > escape) ? x - 1u : x;
    std::size_t length = c >> 3;
    if (c & 4) {
      if (in == inEnd) return -1;
      length |= std::size_t(*in++) << 5;
    }
    length += 4;
    std::size_t distance;
    switch (c & 3) {
      case 0:
        if (inEnd - in < 1) return -1;
        distance = std::size_t(in[0]) + 1;
        in += 1;
        break;
      case 1:
        if (inEnd - in < 2) return -1;
        distance = (std::size_t(in[0]) | std::size_t(in[1]) << 8) + 1;
        in += 2;
        break;
      case 2:
        if (inEnd - in < 3) return -1;
        distance = (std::size_t(in[0]) | std::size_t(in[1]) << 8 | std::size_t(in[2]) << 16) + 1;
        in += 3;
        break;
      default:
        distance = lastDistance;
        break;
    }
    lastDistance = distance;
    // A copy may not reach before the start of the output, which also refuses any copy while the
    // output is still empty.
    if (distance > static_cast<std::size_t>(o - outStart)) return -1;
    if (length > static_cast<std::size_t>(outEnd - o)) return -1;
    CopyMatch(o, distance, length);
    o += length;
  }
  // Input that ends before the declared size is filled counts as a failure, though part of the
  // output is already written.
  if (o != outEnd) return -1;
  return decoded;
}

}  // namespace ZeDod
