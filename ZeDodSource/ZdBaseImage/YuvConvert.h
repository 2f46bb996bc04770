// Movie frames in YUV layouts: the fixed-point tables the movie frame converters share, the
// converters of whole frames into ARGB8 base images, and the splitters that copy a frame into
// a luminance buffer and an interleaved U, V buffer for the device's YUV-to-RGB filter.
#pragma once

#include <cstdint>

namespace ZeDod {

struct BaseImage;

// Studio-range coefficients in units of 1/16384, each table indexed by a sample value; the
// users add a pixel's Y entry and its chroma entries and scale back by 14 bits through Clamp.
struct YuvToRgbTables {
  std::int32_t Y[256];         // 19070 x (v - 16)
  std::int32_t VToRed[256];    // 26148 x (v - 128)
  std::int32_t UToGreen[256];  // 6406 x (128 - v)
  std::int32_t VToGreen[256];  // 13320 x (128 - v)
  std::int32_t UToBlue[256];   // 33062 x (v - 128)
  std::uint8_t ClampStore[1280];
  // Indexed from -512 to 767: the index limited to 0..255.
  const std::uint8_t* Clamp() const { return ClampStore + 512; }
};

// Filled by the base-image module start.
const YuvToRgbTables& GetYuvTables();
void FillYuvTables();

// Whole frames (W x H, rows packed without gaps) into an ARGB8 image of at least W x H; pixels
// are written as blue, green, red, 255. Odd sizes leave the columns (and rows) of an incomplete
// unit unwritten. 0, or -1 when the image is missing or too small.
int ConvertYv12ToBaseImage(const void* source, int width, int height, BaseImage* image);
int ConvertNv12ToBaseImage(const void* source, int width, int height, BaseImage* image);
int ConvertNv11ToBaseImage(const void* source, int width, int height, BaseImage* image);
int ConvertYuy2ToBaseImage(const void* source, int width, int height, BaseImage* image);
int ConvertUyvyToBaseImage(const void* source, int width, int height, BaseImage* image);
int ConvertYvyuToBaseImage(const void* source, int width, int height, BaseImage* image);

// Whole frames into a luminance buffer (rows W bytes apart) and a chroma buffer of U, V pairs
// (rows without gaps). 0, or -1 on a null buffer.
int SplitYv12ToLumaChroma(const void* source, int width, int height, void* luma, void* chroma);
int SplitNv12ToLumaChroma(const void* source, int width, int height, void* luma, void* chroma);
int SplitNv11ToLumaChroma(const void* source, int width, int height, void* luma, void* chroma);
int SplitYuy2ToLumaChroma(const void* source, int width, int height, void* luma, void* chroma);
int SplitUyvyToLumaChroma(const void* source, int width, int height, void* luma, void* chroma);
int SplitYvyuToLumaChroma(const void* source, int width, int height, void* luma, void* chroma);

// A decoded movie frame held as a luminance plane and an interleaved U, V plane, into an
// ARGB8 image of at least the luminance size (blue, green, red, 255). When the chroma plane is
// exactly half the luminance size both ways, each chroma sample colours 2 x 2 pixels through
// the tables above; otherwise every pixel is converted in floating point with its chroma
// sample taken at (x x chroma width / luma width, y x chroma height / luma height), which holds
// for 4:2:2 and 4:4:4 frames as well. A full-range frame (fullRange 1: JPEG-style video, Y 0
// black and 255 white) is converted per pixel in integers with the graph filter's full-range
// formulas (1.402, 0.344, 0.714, 1.772 in 1/32768) instead. A frame coded with BT.709's matrix
// (bt709 1: HD video that says so) takes BT.709's chroma factors in each of these forms, its
// luma term unchanged. 0, or -1 on bad sizes.
int ConvertLumaChromaToBaseImage(const std::uint8_t* luma, int lumaPitch, int lumaWidth, int lumaHeight,
                                 const std::uint8_t* chroma, int chromaPitch, int chromaWidth, int chromaHeight,
                                 BaseImage* image, int fullRange = 0, int bt709 = 0);

}  // namespace ZeDod
