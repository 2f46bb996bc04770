// PNG files written chunk by chunk for the decoder tests (zlib for the image data and CRCs).
#pragma once

#include <zlib.h>

#include "tests/ZeDodSource/ZdBaseImage/ImageTestSupport.h"

namespace ZeDod::ImageTest {

struct PngChunk {
  const char* type;
  Bytes data;
};

inline Bytes Chunk(const char* type, const Bytes& data) {
  Bytes b;
  PutBe32(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), type, type + 4);
  Append(b, data);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  PutBe32(b, static_cast<std::uint32_t>(crc));
  return b;
}

inline Bytes Ihdr(std::uint32_t width, std::uint32_t height, int depth, int colorType, int interlace = 0) {
  Bytes b;
  PutBe32(b, width);
  PutBe32(b, height);
  Append(b, {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colorType), 0, 0,
             static_cast<std::uint8_t>(interlace)});
  return b;
}

inline Bytes Deflate(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  out.resize(size);
  return out;
}

// Signature, IHDR, the chunks between, one IDAT of the filtered rows, IEND.
inline Bytes MakePng(const Bytes& ihdr, const std::vector<PngChunk>& between, const Bytes& filteredRows) {
  Bytes b{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  Append(b, Chunk("IHDR", ihdr));
  for (const PngChunk& c : between) Append(b, Chunk(c.type, c.data));
  Append(b, Chunk("IDAT", Deflate(filteredRows)));
  Append(b, Chunk("IEND", {}));
  return b;
}

}  // namespace ZeDod::ImageTest
