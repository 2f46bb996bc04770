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

// The library log line of an image failure.
void LogImageFailure(const char16_t* text);

}  // namespace ZeDod
