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

}  // namespace zd_gdi
