/*
 * Turns device-independent bitmaps into plain colour by two routes that share DescribeMask and
 * Scale, so a masked pixel gets the same colour on either. DecodeDibToRgb24 writes a full copy,
 * sending RLE data through DecodeRleIndices and then the colour table. DibDirectPixels copies
 * nothing: Open checks the layout and picks one of three read paths (plain 32-bit, a 16-bit
 * look-up table, or masks applied per pixel), and must have answered true before rows are read.
 * The 16-bit tables are shared by all objects and live as long as the process.
 */
#include "platform/gdi/DibDecode.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace zd_gdi {

namespace {

// Where one colour sits in a pixel: shifted right by `shift`, its value runs from 0 to `max`. A
// max of 0 marks a channel without a mask, which Scale reads as 0.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
};

Channel DescribeMask(std::uint32_t mask) {
  Channel c;
  c.mask = mask;
  // With no bit set the loop below would never find its end. A mask of 0x3E0 gives shift 5 and max
  // 31.
  if (mask == 0) return c;
  while (((mask >> c.shift) & 1u) == 0) ++c.shift;
  c.max = mask >> c.shift;
  return c;
}

// A channel brought to 8 bits. A narrower one moves to the top of the byte with its high bits
// repeated below it (5 bits: x << 3 | x >> 2, 6 bits: x << 2 | x >> 4), so its largest value
// is 255 as in every other place that widens 16-bit colours; a wider one keeps its top 8 bits.
std::uint8_t Scale(std::uint32_t value, const Channel& c) {
  if (c.max == 0) return 0;
  const std::uint32_t raw = (value & c.mask) >> c.shift;
  int width = 0;
  while (width < 32 && (c.max >> width) != 0) ++width;
  if (width > 8) return static_cast<std::uint8_t>(raw >> (width - 8));
  std::uint32_t out = raw << (8 - width);
  // Each pass doubles the bits already filled, so even a one-bit channel reaches 255: 0x80, 0xC0,
  // 0xF0, 0xFF.
  for (int filled = width; filled < 8; filled *= 2) out |= out >> filled;
  return static_cast<std::uint8_t>(out);
}

// Put together byte by byte, so p needs no alignment. `bytes` may be at most 4.
std::uint32_t ReadLe(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

// Three pixels of 24 bits make 72 bits, rounded up to three 32-bit words: 12 bytes.
std::int64_t DibRowBytes(std::int64_t width, int bitCount) { return (width * bitCount + 31) / 32 * 4; }

void DecodeRleIndices(const std::uint8_t* data, std::size_t size, bool fourBit, std::int64_t width,
                      std::int64_t height, bool bottomUp, std::uint8_t* out, std::int64_t pitch) {
  std::int64_t x = 0, y = 0;
  std::size_t i = 0;
  // Writes one index and steps right. x and y only ever grow from 0 within a row or image, so the
  // upper bounds are the only ones to test.
  auto put = [&](std::uint8_t value) {
    if (x < width && y < height) out[(bottomUp ? height - 1 - y : y) * pitch + x] = value;
    ++x;
  };
  // Each code is a pair of bytes, so a lone last byte ends the decoding.
  while (i + 1 < size && y < height) {
    const std::uint8_t count = data[i], value = data[i + 1];
    i += 2;
    if (count > 0) {
      // Pixels beyond the right edge are dropped, not wrapped: the next row starts only at an
      // end-of-line code or a delta. In RLE4 the two nibbles alternate, high one first, so count 5
      // with value 0x12 gives 1, 2, 1, 2, 1.
      for (int k = 0; k < count && x < width; ++k) {
        put(fourBit ? static_cast<std::uint8_t>((k & 1) ? value & 0xF : value >> 4) : value);
      }
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      // A delta moves right and down by two unsigned bytes and writes nothing, which is how pixels
      // get skipped.
      if (i + 1 >= size) break;
      x += data[i];
      y += data[i + 1];
      i += 2;
    } else {
      // The run's full length is stepped over even when its pixels were clipped, or the next code
      // would be read from the middle of the literals. Five RLE4 pixels take 3 bytes and advance i
      // by 4.
      const std::size_t bytes = fourBit ? (value + 1u) / 2u : value;
      for (int k = 0; k < value && x < width; ++k) {
        const std::size_t at = i + (fourBit ? static_cast<std::size_t>(k / 2) : static_cast<std::size_t>(k));
        if (at >= size) break;
        put(fourBit ? static_cast<std::uint8_t>((k & 1) ? data[at] & 0xF : data[at] >> 4) : data[at]);
      }
      // Literal runs end on an even byte.
      i += (bytes + 1) & ~static_cast<std::size_t>(1);
    }
  }
}

bool DecodeDibToRgb24(const BITMAPINFO* info, const void* bits, std::size_t bitsSize, std::uint8_t* out,
                      std::int64_t outPitch) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const std::int64_t width = h.biWidth;
  const bool topDown = h.biHeight < 0;
  // Widened before the sign is turned, since the lowest 32-bit height has no positive 32-bit
  // counterpart.
  const std::int64_t height = topDown ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  const int bitCount = h.biBitCount;
  // info and bits must not be null here. bitsSize covers the pixel data only, so the header, masks
  // and colour table must be complete.
  if (width <= 0 || height <= 0 || h.biSize < 40) return false;
  const auto* extra = reinterpret_cast<const std::uint8_t*>(info) + h.biSize;
  const auto* source = static_cast<const std::uint8_t*>(bits);
  // Masks of BI_BITFIELDS lie right after the 40-byte header, inside the larger headers too.
  const auto* maskBytes = reinterpret_cast<const std::uint8_t*>(info) + 40;

  RGBQUAD table[256] = {};
  if (bitCount <= 8) {
    if (bitCount != 1 && bitCount != 2 && bitCount != 4 && bitCount != 8) return false;
    std::uint32_t entries = h.biClrUsed != 0 ? h.biClrUsed : 1u << bitCount;
    // A larger biClrUsed would copy past the 256 entries. Where it is smaller, indices beyond it
    // find the zeroed rest of the table and come out black.
    entries = std::min<std::uint32_t>(entries, 1u << bitCount);
    std::memcpy(table, extra, entries * sizeof(RGBQUAD));
  }
  auto rowOut = [&](std::int64_t storedRow) {
    return out + (topDown ? storedRow : height - 1 - storedRow) * outPitch;
  };

  if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
    const bool fourBit = h.biCompression == BI_RLE4;
    if (bitCount != (fourBit ? 4 : 8)) return false;
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width * height), 0);
    // Decoded in stored order, because rowOut does the turning over below; asking for bottomUp
    // here too would undo it. Pixels the data skips keep index 0 and so take the table's first
    // colour.
    DecodeRleIndices(source, bitsSize, fourBit, width, height, false, indices.data(), width);
    for (std::int64_t y = 0; y < height; ++y) {
      std::uint8_t* o = rowOut(y);
      for (std::int64_t x = 0; x < width; ++x, o += 3) {
        const RGBQUAD& q = table[indices[static_cast<std::size_t>(y * width + x)]];
        o[0] = q.rgbBlue;
        o[1] = q.rgbGreen;
        o[2] = q.rgbRed;
      }
    }
    return true;
  }
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return false;
  if (h.biCompression == BI_BITFIELDS && bitCount != 16 && bitCount != 32) return false;
  if (bitCount != 1 && bitCount != 2 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32) {
    return false;
  }
  const std::int64_t rowBytes = DibRowBytes(width, bitCount);
  // Unsigned 64-bit arithmetic holds even the largest width and height at 32 bits a pixel. After
  // this test the loops below need no bounds checks on the source.
  if (static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(height) > bitsSize) return false;

  Channel red, green, blue;
  if (h.biCompression == BI_BITFIELDS) {
    red = DescribeMask(ReadLe(maskBytes, 4));
    green = DescribeMask(ReadLe(maskBytes + 4, 4));
    blue = DescribeMask(ReadLe(maskBytes + 8, 4));
  } else if (bitCount == 16) {
    red = DescribeMask(0x7C00);
    green = DescribeMask(0x3E0);
    blue = DescribeMask(0x1F);
  } else if (bitCount == 32) {
    red = DescribeMask(0xFF0000);
    green = DescribeMask(0xFF00);
    blue = DescribeMask(0xFF);
  }
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* s = source + y * rowBytes;
    std::uint8_t* o = rowOut(y);
    for (std::int64_t x = 0; x < width; ++x, o += 3) {
      if (bitCount <= 8) {
        const std::int64_t bit = x * bitCount;
        // The leftmost pixel is in the highest bits of its byte: at 4 bits, x = 1 gives bit 4 and
        // shift 0, the low nibble.
        const int shift = 8 - bitCount - static_cast<int>(bit % 8);
        const int index = (s[bit / 8] >> shift) & ((1 << bitCount) - 1);
        o[0] = table[index].rgbBlue;
        o[1] = table[index].rgbGreen;
        o[2] = table[index].rgbRed;
      } else if (bitCount == 24) {
        std::memcpy(o, s + x * 3, 3);
      } else {
        const std::uint32_t v = ReadLe(s + x * (bitCount / 8), bitCount / 8);
        o[0] = Scale(v, blue);
        o[1] = Scale(v, green);
        o[2] = Scale(v, red);
      }
    }
  }
  return true;
}

namespace {

// The masks come in the order red, green, blue and the result is 0x00RRGGBB: 0x7FFF under 0x7C00,
// 0x3E0 and 0x1F gives 0xFFFFFF.
std::uint32_t ScaleAll(std::uint32_t value, const std::uint32_t masks[3]) {
  return static_cast<std::uint32_t>(Scale(value, DescribeMask(masks[0]))) << 16 |
         static_cast<std::uint32_t>(Scale(value, DescribeMask(masks[1]))) << 8 | Scale(value, DescribeMask(masks[2]));
}

// The colour of every 16-bit value under one set of masks, made once per set.
const std::uint32_t* SixteenBitColours(const std::uint32_t masks[3]) {
  static std::mutex mutex;
  static std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> tables;
  std::lock_guard lock(mutex);
  // The returned pointer stays valid after the lock is released: entries are never removed, map
  // nodes do not move, and a filled table is not resized again. Each set of masks costs 256 KB.
  std::vector<std::uint32_t>& table = tables[{masks[0], masks[1], masks[2]}];
  if (table.empty()) {
    table.resize(65536);
    for (std::uint32_t v = 0; v < 65536; ++v) table[v] = ScaleAll(v, masks);
  }
  return table.data();
}

}  // namespace

// Keeps a pointer to `bits`, which must outlive the reads. A false answer can leave some members
// already changed, so the object is usable only after true.
bool DibDirectPixels::Open(const BITMAPINFO* info, const void* bits, std::size_t bitsSize) {
  if (info == nullptr || bits == nullptr) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const int bitCount = h.biBitCount;
  if ((bitCount != 16 && bitCount != 32) || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS)) return false;
  if (h.biSize < 40) return false;
  width_ = h.biWidth;
  topDown_ = h.biHeight < 0;
  height_ = topDown_ ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  if (width_ <= 0 || height_ <= 0) return false;
  rowBytes_ = DibRowBytes(width_, bitCount);
  if (static_cast<std::uint64_t>(rowBytes_) * static_cast<std::uint64_t>(height_) > bitsSize) return false;
  if (h.biCompression == BI_BITFIELDS) {
    // The masks follow the 40-byte header, as the 24-bit decode reads them.
    const auto* maskBytes = reinterpret_cast<const std::uint8_t*>(info) + 40;
    for (int i = 0; i < 3; ++i) masks_[i] = ReadLe(maskBytes + 4 * i, 4);
  } else if (bitCount == 16) {
    masks_[0] = 0x7C00, masks_[1] = 0x3E0, masks_[2] = 0x1F;
  } else {
    masks_[0] = 0xFF0000, masks_[1] = 0xFF00, masks_[2] = 0xFF;
  }
  bits_ = static_cast<const std::uint8_t*>(bits);
  plain_ = bitCount == 32 && masks_[0] == 0xFF0000 && masks_[1] == 0xFF00 && masks_[2] == 0xFF;
  // Set to null for 32 bits as well, since At and ReadRun choose their path by it and the object
  // may have been opened on a 16-bit DIB before.
  sixteen_ = bitCount == 16 ? SixteenBitColours(masks_) : nullptr;
  return true;
}

std::uint32_t DibDirectPixels::Scaled(std::uint32_t value) const { return ScaleAll(value, masks_); }

// x and count are not checked against the width. `extra` is ORed in, so 0xFF000000 fills the top
// byte.
void DibDirectPixels::ReadRun(const std::uint8_t* row, std::int64_t x, std::int64_t count, std::uint32_t* out,
                              std::uint32_t extra) const {
  if (plain_) {
    // The unused top byte dropped, four pixels at a time.
    const std::uint8_t* p = row + 4 * x;
    const __m128i keep = _mm_set1_epi32(0x00FFFFFF), set = _mm_set1_epi32(static_cast<int>(extra));
    std::int64_t i = 0;
    // Unaligned loads and stores, as x may start anywhere in the row. The last one to three pixels
    // go through At.
    for (; i + 4 <= count; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_and_si128(v, keep), set));
    }
    for (; i < count; ++i) out[i] = At(row, x + i) | extra;
  } else if (sixteen_ != nullptr) {
    const std::uint8_t* p = row + 2 * x;
    for (std::int64_t i = 0; i < count; ++i) out[i] = sixteen_[p[2 * i] | p[2 * i + 1] << 8] | extra;
  } else {
    for (std::int64_t i = 0; i < count; ++i) out[i] = At(row, x + i) | extra;
  }
}

}  // namespace zd_gdi
