// The pixels of a device-independent bitmap as 24-bit rows: every BI_RGB depth from 1 to 32
// bits, BI_BITFIELDS with any masks, RLE4 and RLE8, top-down or bottom-up. Reads are bounded
// by the byte count given; BI_JPEG and BI_PNG are refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/Gdi.h"

namespace zd_gdi {

// Bytes of one stored row of a DIB (rounded up to 4).
std::int64_t DibRowBytes(std::int64_t width, int bitCount);

// RLE8 or RLE4 data into one index per pixel: codes, runs, literal runs and deltas, all kept
// inside the width x height image and the `size` bytes of data. Rows are `pitch` apart; the
// first decoded row is the last of `out` when bottomUp is set. Skipped pixels keep their
// value.
void DecodeRleIndices(const std::uint8_t* data, std::size_t size, bool fourBit, std::int64_t width,
                      std::int64_t height, bool bottomUp, std::uint8_t* out, std::int64_t pitch);

// Decodes `info` (header, then masks for BI_BITFIELDS or the colour table for 8 bits or
// fewer, found at info + biSize) and `bits` (bitsSize bytes) into `out`: |height| rows top
// first of width x 3 bytes (blue, green, red), outPitch apart. Pixels that RLE data skips or
// that lie past short data are black. false for a layout it cannot read or missing data
// of an uncompressed bitmap.
bool DecodeDibToRgb24(const BITMAPINFO* info, const void* bits, std::size_t bitsSize, std::uint8_t* out,
                      std::int64_t outPitch);

// A direct-colour DIB (16 or 32 bits a pixel, plain or with bit fields, uncompressed) read in
// place as 0x00RRGGBB, each channel scaled as DecodeDibToRgb24 scales it: a window is painted
// from it in one pass, without a decoded copy. Open answers false for every other layout and
// for data shorter than the rows.
class DibDirectPixels {
 public:
  bool Open(const BITMAPINFO* info, const void* bits, std::size_t bitsSize);
  std::int64_t Width() const { return width_; }
  std::int64_t Height() const { return height_; }
  // Row y, counted from the top.
  const std::uint8_t* Row(std::int64_t y) const {
    return bits_ + (topDown_ ? y : height_ - 1 - y) * rowBytes_;
  }
  std::uint32_t At(const std::uint8_t* row, std::int64_t x) const {
    if (sixteen_ != nullptr) return sixteen_[row[2 * x] | row[2 * x + 1] << 8];
    const std::uint8_t* p = row + 4 * x;
    if (plain_) return static_cast<std::uint32_t>(p[0]) | p[1] << 8 | static_cast<std::uint32_t>(p[2]) << 16;
    return Scaled(static_cast<std::uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
  }
  // Pixels x .. x + count - 1 of a row into out, each as At gives it with `extra` bits set.
  void ReadRun(const std::uint8_t* row, std::int64_t x, std::int64_t count, std::uint32_t* out,
               std::uint32_t extra) const;

 private:
  std::uint32_t Scaled(std::uint32_t value) const;
  const std::uint8_t* bits_ = nullptr;
  std::int64_t width_ = 0, height_ = 0, rowBytes_ = 0;
  bool topDown_ = false;
  bool plain_ = false;                      // 32 bits as 0x00RRGGBB already
  const std::uint32_t* sixteen_ = nullptr;  // 16 bits: every value's colour
  std::uint32_t masks_[3] = {};             // red, green, blue
};

}  // namespace zd_gdi
