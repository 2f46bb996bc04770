/*
 * Paints simple RGBA images in memory and turns them into PNG bytes with zlib. The Flat functions
 * start from a transparent image and paint its cells with FillRect. EncodePng unpacks the pixel
 * words into scanlines, compresses them and wraps the result in chunks, which WritePngFile puts on
 * disk. An empty vector from EncodePng means failure, and WritePngFile then returns before it
 * opens the file.
 */
#include "tools/images/PngWriter.h"

#include <zlib.h>

#include <algorithm>

#include <fstream>

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length field counts the data alone, while the CRC covers type and data, so start is taken
// after the length is written.
void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  PutU32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

// Clips to the image: the loop conditions cut off the right and bottom, the inner test drops
// negative coordinates. A zero or negative size paints nothing.
void RgbaImage::FillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour) {
  for (std::int32_t j = y; j < y + h && j < height; ++j) {
    for (std::int32_t i = x; i < x + w && i < width; ++i) {
      if (i >= 0 && j >= 0) At(i, j) = colour;
    }
  }
}

std::vector<std::uint8_t> EncodePng(const RgbaImage& image) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutU32(header, static_cast<std::uint32_t>(image.width));
  PutU32(header, static_cast<std::uint32_t>(image.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  PutChunk(out, "IHDR", header);
  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(image.height) * (1 + 4 * static_cast<std::size_t>(image.width)));
  for (std::int32_t y = 0; y < image.height; ++y) {
    // Each scanline begins with its filter type, 0 for none; this is the extra 1 in the reserved
    // row size.
    raw.push_back(0);
    for (std::int32_t x = 0; x < image.width; ++x) {
      const std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                           static_cast<std::size_t>(x)];
      raw.insert(raw.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                             static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)});
    }
  }
  // size goes in as the buffer's capacity and comes back as the compressed length, so the vector
  // is cut to it before it becomes a chunk.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(size);
  if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return {};
  packed.resize(size);
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", {});
  return out;
}

bool WritePngFile(const std::string& path, const RgbaImage& image) {
  const std::vector<std::uint8_t> bytes = EncodePng(image);
  if (bytes.empty()) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

RgbaImage FlatTileset(std::int32_t tile, const std::vector<std::uint32_t>& colours) {
  // Rounds up to whole rows: 9 colours give (9 + 7) / 8 = 2. Without colours one transparent row
  // remains.
  const std::int32_t rows = static_cast<std::int32_t>((colours.size() + 7) / 8);
  RgbaImage image(8 * tile, std::max(rows, 1) * tile, 0);
  for (std::size_t c = 0; c < colours.size(); ++c) {
    const std::int32_t i = static_cast<std::int32_t>(c);
    image.FillRect((i % 8) * tile, (i / 8) * tile, tile, tile, colours[c] | 0xFF000000u);
  }
  return image;
}

RgbaImage FlatAutotile(std::int32_t tile, const std::vector<std::uint32_t>& colours) {
  RgbaImage image(tile * static_cast<std::int32_t>(colours.size()), 5 * tile, 0);
  for (std::size_t f = 0; f < colours.size(); ++f) {
    image.FillRect(static_cast<std::int32_t>(f) * tile, 0, tile, 5 * tile, colours[f] | 0xFF000000u);
  }
  return image;
}

RgbaImage FlatCharaChip(std::int32_t columns, std::int32_t cellW, std::int32_t cellH, std::uint32_t colour,
                        std::int32_t border) {
  RgbaImage image(columns * cellW, 4 * cellH, 0);
  for (std::int32_t r = 0; r < 4; ++r) {
    for (std::int32_t c = 0; c < columns; ++c) {
      // With 32 x 32 cells and a border of 4, column 1 of row 0 is painted from (36, 4), 24 x 24
      // pixels.
      image.FillRect(c * cellW + border, r * cellH + border, cellW - 2 * border, cellH - 2 * border,
                     colour | 0xFF000000u);
    }
  }
  return image;
}
