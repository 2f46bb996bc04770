// Pieces the files of this module share but nobody else calls.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"

namespace ZeDod {

// Bytes of one face of a block-compressed image with its mipmap levels.
std::int64_t DxtFaceBytes(const BaseImage& image);

// Draws DIB pixels (header, colour table or masks, bits) through the platform's DIB section
// into a new 24-bit top-down image; the Japanese failure lines are logged here. 0 or -1.
int DrawDibToRgb24Image(const BITMAPINFO* info, const void* bits, int width, int height, BaseImage* image);

// A channel narrower than 8 bits brought to a byte by repeating its high bits below it (5 bits:
// x << 3 | x >> 2, 6 bits: x << 2 | x >> 4): its largest value is 255 and each value lands on the
// nearest byte, the same widening the pixel converters, the window's DIB decode and a device's
// 16-bit texture give, so a colour read here equals the pixel shown.
inline std::uint32_t WidenChannelTo8(std::uint32_t raw, int width) {
  std::uint32_t byte = raw << (8 - width);
  for (int filled = width; filled < 8; filled *= 2) byte |= byte >> filled;
  return byte & 0xFF;
}

// The library log line of an image failure.
void LogImageFailure(const char16_t* text);

}  // namespace ZeDod
