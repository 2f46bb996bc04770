// Base images: creation by format, release, data size, fills, pixel access, the filled
// circle, copies with conversion, mirroring, mipmap halving, alpha premultiplication and
// the module start and end with the shared alpha tables.
#include <algorithm>
#include <cstring>
#include <limits>

#include "ZeDodSource/Windows/ZdBaseImageWin/ZdBaseImageWin.h"
#include "ZeDodSource/ZdBaseImage/ImageInternal.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {

// The first index is the colour and the second the alpha. Both tables hold zeros until
// InitializeBaseImage fills them, with truncated results: colour 128 at alpha 200 multiplies to
// 25600 / 255 = 100, and dividing 100 by alpha 200 gives 127, so a round trip can lose a step.
std::uint8_t AlphaMultiplyTable[256][256];
std::uint8_t AlphaDivideTable[256][256];

namespace {

// A plain flag and not a count: a second start is refused with -1, and one end undoes the start.
int baseImageStarted = 0;

// Zeroes the image without freeing what it held, so an image that still owns pixels has to be
// disposed of first. A negative or oversized request leaves it all zero, while a failed allocation
// leaves format, width and height set with null Data and a Pitch of 0. The pixels are not cleared
// here.
int CreateWithFormat(int width, int height, const PixelFormat& format, BaseImage* image) {
  std::memset(image, 0, sizeof *image);
  if (width < 0 || height < 0) return -1;
  image->Format = format;
  image->Width = width;
  image->Height = height;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes take 15, rounded up to 16. The
  // 64-bit arithmetic keeps the product from wrapping before the limit below is tested.
  const std::int64_t pitch = (static_cast<std::int64_t>(width) * format.PixelBytes + 3) / 4 * 4;
  const std::int64_t size = pitch * height;
  // The pitch needs its own test because a height of 0 makes the size 0 however wide the row is.
  if (pitch > 0x7FFFFFFF || size > 0x7FFFFFFF) {
    std::memset(image, 0, sizeof *image);
    return -1;
  }
  image->Pitch = static_cast<std::int32_t>(pitch);
  image->Data = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(size)));
  if (image->Data == nullptr) {
    image->Pitch = 0;
    return -1;
  }
  return 0;
}

// The lowest byte comes first whatever the machine's byte order: bytes 0x34, 0x12 read as 0x1234.
// WritePixel is the exact reverse, and both need 1 to 4 bytes, as the value has 32 bits.
std::uint32_t ReadPixel(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

void WritePixel(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Writes `count` pixels of `value` from `p`: one pixel, then the written part copied onto the
// rest in doubling runs (a font's glyph cache, several MB, is filled this way at its creation).
void FillPixels(std::uint8_t* p, std::size_t count, std::uint32_t value, int bytes) {
  // The first pixel is written unconditionally below, so an empty run has to leave here.
  if (count == 0) return;
  WritePixel(p, value, bytes);
  const std::size_t total = count * static_cast<std::size_t>(bytes);
  for (std::size_t done = static_cast<std::size_t>(bytes); done < total;) {
    // A run is never longer than the part already written, so source and target do not overlap and
    // memcpy is allowed. Five 4-byte pixels are completed by copies of 4, 8 and 4 bytes.
    const std::size_t run = std::min(done, total - done);
    std::memcpy(p + done, p, run);
    done += run;
  }
}

// Checks no bounds, so callers clip or test x and y first. The offsets are widened before
// multiplying so that a large image does not overflow an int.
std::uint8_t* PixelAt(BaseImage* image, int x, int y) {
  return image->Data + static_cast<std::ptrdiff_t>(y) * image->Pitch + static_cast<std::ptrdiff_t>(x) * image->Format.PixelBytes;
}

// Decodes block-compressed data in place; 0 when the image is (now) plain.
int EnsurePlain(BaseImage* image) {
  if (image->Format.CompressedType == 0) return 0;
  // Decoding changes the image's format and data, so callers do this before they take a pixel
  // pointer or look at PixelBytes.
  return DecodeDxtBaseImage(image, 1);
}

// Shared by the white fill and the clear: clips the rectangle, then writes `value` of the
// pixel size into every pixel (zero bytes for the clear).
int FillRect(BaseImage* image, int x, int y, int width, int height, bool white) {
  // The result depends on the side missed: a rectangle wholly right of or below the image gives
  // -1, while one wholly left of or above it passes this test and returns 0 after clipping.
  if (x >= image->Width || y >= image->Height || width <= 0 || height <= 0) return -1;
  int x0 = x, y0 = y, x1 = x + width, y1 = y + height;
  // The far edges were computed from the unclipped origin, so cutting the near edge also shortens
  // the rectangle: x = -3 with width 10 covers columns 0 to 6.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, image->Width);
  y1 = std::min(y1, image->Height);
  if (x0 >= x1 || y0 >= y1 || image->Data == nullptr) return 0;
  const int bytes = image->Format.PixelBytes;
  std::uint32_t value = 0;
  // One-byte pixels get the raw byte 255 without a palette lookup. Wider ones are packed with an
  // alpha argument of 0, so white here does not mean opaque.
  if (white) value = bytes == 1 ? 255u : PackPixelColor(&image->Format, 255, 255, 255, 0);
  for (int row = y0; row < y1; ++row) {
    std::uint8_t* p = PixelAt(image, x0, row);
    if (!white) {
      std::memset(p, 0, static_cast<std::size_t>(x1 - x0) * bytes);
      continue;
    }
    FillPixels(p, static_cast<std::size_t>(x1 - x0), value, bytes);
  }
  return 0;
}

// Maps 0..255 to 0.0..1.0 without clamping, so 510 is stored as 2.0. Any ChannelBits other than 32
// is written as a half float, which is why SetBaseImagePixel admits just 16 and 32. The memcpy
// avoids assuming that the pixel is aligned for a float.
void SetFloatChannel(const PixelFormat& f, std::uint8_t* p, int channel, int value) {
  const float v = static_cast<float>(value) / 255.0f;
  if (f.ChannelBits == 32) {
    std::memcpy(p + 4 * channel, &v, 4);
  } else {
    const std::uint16_t h = FloatToHalfFloat(v);
    std::memcpy(p + 2 * channel, &h, 2);
  }
}

int GetFloatChannel(const PixelFormat& f, const std::uint8_t* p, int channel) {
  float v;
  if (f.ChannelBits == 32) {
    std::memcpy(&v, p + 4 * channel, 4);
  } else {
    std::uint16_t h;
    std::memcpy(&h, p + 2 * channel, 2);
    v = HalfFloatToFloat(h);
  }
  // A damaged file's float pixels hold anything: a product beyond an int saturates, NaN reads 0.
  const float scaled = v * 255.0f;
  // NaN is the one value that differs from itself. It has to be caught before the cast, since
  // converting NaN or an out-of-range float to int is undefined.
  if (!(scaled == scaled)) return 0;
  // The limit is 2 to the power 31 because the largest int has no exact float form.
  if (scaled >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (scaled <= -2147483648.0f) return std::numeric_limits<int>::min();
  // The cast drops the fraction, so a stored 0.5 reads as 127.
  return static_cast<int>(scaled);
}

// True just for the layout whose bytes in memory run blue, green, red, alpha.
// PremultiplyBaseImageAlpha relies on this when it takes p[3] as alpha and scales the three bytes
// before it.
bool IsExactArgb8(const PixelFormat& f) {
  return f.CompressedType == 0 && f.ChannelCount == 0 && f.ColorBits == 32 && f.PixelBytes == 4 && !f.FloatFlag &&
         f.SpareMask == 0 && f.RedMask == 0xFF0000 && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF &&
         f.AlphaMask == 0xFF000000;
}

}  // namespace

// The format must not be the one inside the same image, because the image is zeroed before the
// format is copied into it.
int CreateBaseImageOfFormat(int width, int height, const PixelFormat* format, BaseImage* image) {
  return CreateWithFormat(width, height, *format, image);
}

int CreateArgb8BaseImage(int width, int height, BaseImage* image) {
  PixelFormat f{};
  SetupArgb8Format(&f);
  return CreateWithFormat(width, height, f, image);
}

int CreateXrgb8BaseImage(int width, int height, BaseImage* image) {
  PixelFormat f{};
  SetupXrgb8Format(&f);
  return CreateWithFormat(width, height, f, image);
}

int CreateRgb24BaseImage(int width, int height, BaseImage* image) {
  PixelFormat f{};
  SetupRgb24Format(&f);
  return CreateWithFormat(width, height, f, image);
}

int CreatePalette8BaseImage(int width, int height, BaseImage* image) {
  PixelFormat f{};
  SetupPalette8CubeFormat(&f, 0);
  return CreateWithFormat(width, height, f, image);
}

int CreateFloat4BaseImage(BaseImage* image) {
  PixelFormat f{};
  SetupRgbaFloatFormat(&f);
  return CreateWithFormat(4, 4, f, image);
}

// Frees the pixels but not the structure, which stays the caller's. Zeroing it makes a repeated
// call find null Data and free nothing.
int DisposeBaseImage(BaseImage* image) {
  if (image->Data != nullptr) ZD_FREE(image->Data);
  std::memset(image, 0, sizeof *image);
  return 0;
}

int DisposeBaseImageAlias(BaseImage* image) { return DisposeBaseImage(image); }

// Plain images count whole rows, padding included. Compressed ones count 4 x 4 blocks, of 8 bytes
// for type 1 and 16 for types 2 to 7; another type gives -1.
std::int64_t GetBaseImageDataSize(const BaseImage* image) {
  const int type = image->Format.CompressedType;
  std::int64_t size;
  // Blocks cover partial rows and columns too: a 6 x 6 image holds 2 x 2 blocks.
  const std::int64_t blocks =
      (static_cast<std::int64_t>(image->Height) + 3) / 4 * ((static_cast<std::int64_t>(image->Width) + 3) / 4);
  if (type == 0) {
    size = static_cast<std::int64_t>(image->Pitch) * image->Height;
  } else if (type == 1) {
    size = blocks * 8;
  } else if (type >= 2 && type <= 7) {
    size = blocks * 16;
  } else {
    return -1;
  }
  // Counts of 0 and 1 both mean the base level alone. Otherwise each level is a quarter of the one
  // before, but at least 8 bytes: a 16 x 16 image of type 1 with 5 levels takes 128 + 32 + 8 + 8 +
  // 8 = 184.
  if (image->MipMapCount >= 2) {
    std::int64_t total = 0;
    std::int64_t level = size;
    for (int i = 0; i < image->MipMapCount; ++i) {
      if (level == 8) {
        // Every level from here on counts 8 bytes.
        total += static_cast<std::int64_t>(image->MipMapCount - i) * 8;
        break;
      }
      total += level;
      level = std::max<std::int64_t>(level / 4, 8);
    }
    size = total;
  }
  return size;
}

int PaintBaseImage(BaseImage* image, int r, int g, int b, int a) {
  const int bytes = image->Format.PixelBytes;
  // A result of 0 does not prove that anything was painted: missing data and pixels wider than 4
  // bytes also end here.
  if (image->Data == nullptr || bytes < 1 || bytes > 4) return 0;
  // For one-byte pixels r is the raw byte to store, and g, b and a are ignored.
  const std::uint32_t value = bytes == 1 ? static_cast<std::uint32_t>(r & 255) : PackPixelColor(&image->Format, r, g, b, a);
  if (image->Width <= 0 || image->Height <= 0) return 0;
  // The first row is filled, every other row copied from it.
  const std::uint8_t* first = PixelAt(image, 0, 0);
  // The row length leaves out the padding, so padding bytes keep their old values.
  const std::size_t rowBytes = static_cast<std::size_t>(image->Width) * bytes;
  FillPixels(PixelAt(image, 0, 0), static_cast<std::size_t>(image->Width), value, bytes);
  for (int y = 1; y < image->Height; ++y) std::memcpy(PixelAt(image, 0, y), first, rowBytes);
  return 0;
}

int FillBaseImageRectWhite(BaseImage* image, int x, int y, int width, int height) {
  return FillRect(image, x, y, width, height, true);
}

int ClearBaseImageRect(BaseImage* image, int x, int y, int width, int height) {
  return FillRect(image, x, y, width, height, false);
}

int SetBaseImagePixel(BaseImage* image, int x, int y, int r, int g, int b, int a) {
  // Writing to a compressed image leaves it plain afterwards. The decode comes first so that the
  // format and the pixel pointer below describe the plain data.
  if (EnsurePlain(image) != 0) return -1;
  // The unsigned comparison covers both ends at once: -1 becomes 4294967295 and fails like any x
  // beyond the width.
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->Width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(image->Height) || image->Data == nullptr) {
    return -1;
  }
  const PixelFormat& f = image->Format;
  std::uint8_t* p = PixelAt(image, x, y);
  if (f.ChannelCount != 0 && f.FloatFlag) {
    if (f.ChannelBits != 16 && f.ChannelBits != 32) return -1;
    const int values[4] = {r, g, b, a};
    // Channels are stored in the order red, green, blue, alpha; a two-channel format takes r and g
    // and drops the rest.
    for (int c = 0; c < f.ChannelCount && c < 4; ++c) SetFloatChannel(f, p, c, values[c]);
    return 0;
  }
  if (f.PixelBytes < 1 || f.PixelBytes > 4) return -1;
  WritePixel(p, PackPixelColor(&f, r, g, b, a), f.PixelBytes);
  return 0;
}

// The image is not const because reading a pixel of a compressed image decodes the whole image in
// place.
int GetBaseImagePixel(BaseImage* image, int x, int y, int* r, int* g, int* b, int* a) {
  if (EnsurePlain(image) != 0) return -1;
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->Width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(image->Height) || image->Data == nullptr) {
    return -1;
  }
  const PixelFormat& f = image->Format;
  const std::uint8_t* p = PixelAt(image, x, y);
  if (f.ChannelCount != 0 && f.FloatFlag) {
    if (f.ChannelBits != 16 && f.ChannelBits != 32) return -1;
    int* outs[4] = {r, g, b, a};
    for (int c = 0; c < f.ChannelCount && c < 4; ++c) {
      // Outputs may be null. Those beyond the format's channel count are not written, so the
      // caller's earlier values stay in them.
      if (outs[c]) *outs[c] = GetFloatChannel(f, p, c);
    }
    return 0;
  }
  if (f.PixelBytes < 1 || f.PixelBytes > 4) return -1;
  if (f.PixelBytes == 1) {
    const PaletteEntry& e = f.Palette[p[0]];
    if (r) *r = e.Red;
    if (g) *g = e.Green;
    if (b) *b = e.Blue;
    if (a) *a = e.Alpha;
    return 0;
  }
  return UnpackPixelColor(&f, ReadPixel(p, f.PixelBytes), r, g, b, a);
}

// Fills the circle with horizontal spans found by an integer midpoint walk. Parts outside the
// image are clipped, and a negative radius draws nothing.
int DrawBaseImageCircle(BaseImage* image, int centerX, int centerY, int radius) {
  const int bytes = image->Format.PixelBytes;
  if (bytes < 1 || bytes > 4 || image->Data == nullptr || image->Height <= 0) return 0;
  // One zeroed mark per image row; span uses it to write a row at most once.
  auto* done = static_cast<std::uint8_t*>(ZD_CALLOC(static_cast<std::size_t>(image->Height)));
  if (done == nullptr) return -1;
  const std::uint32_t value = PackPixelColor(&image->Format, 255, 255, 255, 0);
  auto span = [&](int row, int x0, int x1) {
    // The range tests must stay ahead of done[row], which has entries for the image's rows alone.
    if (row < 0 || row >= image->Height || done[row]) return;
    done[row] = 1;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, image->Width - 1);
    std::uint8_t* p = PixelAt(image, 0, row) + static_cast<std::ptrdiff_t>(std::max(x0, 0)) * bytes;
    for (int x = x0; x <= x1; ++x, p += bytes) WritePixel(p, value, bytes);
  };
  // d decides whether the edge moves one row inward at the next step. For radius 3 it starts at
  // -3, and the walk visits (0,3), (1,3) and (2,2) before x passes y.
  int x = 0, y = radius, d = 3 - 2 * radius;
  while (x <= y) {
    // The walk covers one eighth of the edge. Mirroring up and down and swapping x with y gives
    // the other parts, so each step offers four spans.
    span(centerY + y, centerX - x, centerX + x);
    span(centerY - y, centerX - x, centerX + x);
    span(centerY + x, centerX - y, centerX + y);
    span(centerY - x, centerX - y, centerX + y);
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      d += 4 * (x - y) + 10;
      --y;
    }
    ++x;
  }
  ZD_FREE(done);
  return 0;
}

// x and y are the position in the destination; the source is read from its top left corner. Either
// image is left plain if it was compressed. A rectangle that misses an image returns 0 and copies
// nothing.
int ConvertBaseImageRect(int width, int height, int x, int y, BaseImage* source, BaseImage* destination) {
  if (EnsurePlain(source) != 0 || EnsurePlain(destination) != 0) return -1;
  int sx = 0, sy = 0;
  // A negative position skips the source columns that would fall outside: x = -2 with width 10
  // becomes 8 columns read from source column 2 and written at column 0.
  if (x < 0) {
    sx = -x;
    width += x;
    x = 0;
  }
  if (y < 0) {
    sy = -y;
    height += y;
    y = 0;
  }
  width = std::min({width, destination->Width - x, source->Width - sx});
  height = std::min({height, destination->Height - y, source->Height - sy});
  if (width <= 0 || height <= 0 || source->Data == nullptr || destination->Data == nullptr) return 0;
  // Source coordinates, with right and bottom exclusive; the destination position goes in
  // separately as the last two arguments.
  const RECT rect{sx, sy, sx + width, sy + height};
  ConvertPixelFormatRect(destination->Data, destination->Pitch, &destination->Format, source->Data, source->Pitch,
                         &source->Format, nullptr, 0, nullptr, &rect, 0, 0, DitherNone, 0, 0, 1, x, y);
  return 0;
}

// Does no scaling: where the sizes differ, the common top left area is converted and the rest of
// the destination is left as it was.
int ConvertBaseImageFormat(BaseImage* source, BaseImage* destination) {
  return ConvertBaseImageRect(source->Width, source->Height, 0, 0, source, destination);
}

// Mirrors each row in place. An image without width or height gives -1, but a compressed one or
// one with pixels over 4 bytes returns 0 unchanged, unlike the vertical version, which refuses
// compressed data with -1.
int ReverseBaseImageHorizontally(BaseImage* image) {
  if (image->Width == 0 || image->Height == 0) return -1;
  const int bytes = image->Format.PixelBytes;
  if (bytes < 1 || bytes > 4 || image->Format.CompressedType != 0 || image->Data == nullptr) return 0;
  for (int y = 0; y < image->Height; ++y) {
    std::uint8_t* row = PixelAt(image, 0, y);
    // The ends move inward until they meet, so the middle pixel of an odd width stays where it is.
    for (int l = 0, r = image->Width - 1; l < r; ++l, --r) {
      std::uint8_t t[4];
      std::memcpy(t, row + l * bytes, bytes);
      std::memcpy(row + l * bytes, row + r * bytes, bytes);
      std::memcpy(row + r * bytes, t, bytes);
    }
  }
  return 0;
}

int ReverseBaseImageVertically(BaseImage* image) {
  if (image->Format.CompressedType != 0) return -1;
  const int bytes = image->Format.PixelBytes;
  if (bytes < 1 || bytes > 4 || image->Data == nullptr) return 0;
  const std::size_t rowBytes = static_cast<std::size_t>(image->Width) * bytes;
  // Swaps rows from the outside in without a row buffer; the middle row of an odd height is not
  // touched.
  for (int top = 0, bottom = image->Height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(PixelAt(image, 0, top), PixelAt(image, 0, top) + rowBytes, PixelAt(image, 0, bottom));
  }
  return 0;
}

// Looks at the stored bytes and not at palette colours. Images that are compressed, without data
// or not one byte per pixel give -1, which no real maximum can equal.
int GetBaseImageMaxByte(const BaseImage* image) {
  if (image->Format.CompressedType != 0 || image->Format.PixelBytes != 1 || image->Data == nullptr) return -1;
  int largest = 0;
  for (int y = 0; y < image->Height; ++y) {
    const std::uint8_t* row = image->Data + static_cast<std::ptrdiff_t>(y) * image->Pitch;
    for (int x = 0; x < image->Width; ++x) {
      // Nothing can exceed 255, so the scan stops at the first one.
      if (row[x] == 255) return 255;
      largest = std::max<int>(largest, row[x]);
    }
  }
  return largest;
}

std::uint32_t GetBaseImageFirstPixelColor(const BaseImage* image) {
  if (image->Data == nullptr) return 0;
  const PixelFormat& f = image->Format;
  const int bytes = f.PixelBytes;
  // Pixel sizes other than 2 to 4 bytes count as the value 0, so palette and wide float images do
  // not yield their real colour.
  const std::uint32_t v = bytes >= 2 && bytes <= 4 ? ReadPixel(image->Data, bytes) : 0;
  // Each channel widened to its byte as the pixel converters widen it: a narrower channel's high
  // bits repeated below it (a 5-bit 31 is 255, as the converted image's pixel reads, so the
  // colour taken from here matches it), a wider one's top 8 bits kept.
  auto top = [v](std::uint32_t mask, int shift, int width, int topBit) -> std::uint32_t {
    if (width <= 0) return 0;
    const std::uint32_t raw = (v & mask) >> shift;
    std::uint32_t byte = 0;
    if (width >= 8) {
      // A 10-bit 1023 is shifted down by 2 and gives 255.
      byte = (raw >> (width - 8)) & 0xFF;
    } else {
      byte = WidenChannelTo8(raw, width);
    }
    // topBit is the bit just above the channel's place in the result, so red with 24 is shifted by
    // 16. A 5-6-5 pixel of 0xF800 gives 0xFF0000.
    return byte << (topBit - 8);
  };
  std::uint32_t result = top(f.BlueMask, f.BlueShift, f.BlueWidth, 8) | top(f.GreenMask, f.GreenShift, f.GreenWidth, 16) |
                         top(f.RedMask, f.RedShift, f.RedWidth, 24);
  if (f.AlphaWidth != 0) result |= top(f.AlphaMask, f.AlphaShift, f.AlphaWidth, 32);
  return result;
}

// Averages each 2 x 2 group of pixels into one. A side of length 1 stays 1, and any other odd side
// is refused with -1 because its last pixel would have no partner.
int HalveImageForMipmap(const PixelFormat* format, void* destination, int destinationPitch, const void* source,
                        int sourcePitch, int sourceWidth, int sourceHeight) {
  if ((sourceWidth != 1 && (sourceWidth & 1) != 0) || (sourceHeight != 1 && (sourceHeight & 1) != 0)) return -1;
  if (sourceWidth <= 0 || sourceHeight <= 0) return -1;
  const PixelFormat& f = *format;
  if (f.ColorBits != 16 && f.ColorBits != 32) return -1;
  const int bytes = f.ColorBits / 8;
  const std::uint32_t masks[4] = {f.RedMask, f.GreenMask, f.BlueMask, f.AlphaMask};
  const int shifts[4] = {f.RedShift, f.GreenShift, f.BlueShift, f.AlphaShift};
  const auto* src = static_cast<const std::uint8_t*>(source);
  auto* dst = static_cast<std::uint8_t*>(destination);
  const int outWidth = sourceWidth == 1 ? 1 : sourceWidth / 2;
  const int outHeight = sourceHeight == 1 ? 1 : sourceHeight / 2;
  // A side of length 1 has no second pixel to average with, so an 8 x 1 image becomes 4 x 1 from
  // pairs, and a 1 x 1 image averages just itself.
  const int stepX = sourceWidth == 1 ? 0 : 1;
  const int stepY = sourceHeight == 1 ? 0 : 1;
  const int count = (stepX + 1) * (stepY + 1);
  // The group holds 1, 2 or 4 pixels, so a shift by 0, 1 or 2 does the division.
  const int countShift = count == 4 ? 2 : count == 2 ? 1 : 0;
  for (int y = 0; y < outHeight; ++y) {
    for (int x = 0; x < outWidth; ++x) {
      std::uint32_t pixels[4];
      int n = 0;
      for (int j = 0; j <= stepY; ++j) {
        for (int i = 0; i <= stepX; ++i) {
          const std::uint8_t* p = src + static_cast<std::ptrdiff_t>(y * (stepY + 1) + j) * sourcePitch +
                                  static_cast<std::ptrdiff_t>(x * (stepX + 1) + i) * bytes;
          pixels[n++] = ReadPixel(p, bytes);
        }
      }
      std::uint32_t out = 0;
      for (int c = 0; c < 4; ++c) {
        if (masks[c] == 0) continue;
        std::uint64_t sum = 0;
        // Each channel is moved down and summed alone so that no carry reaches its neighbour. The
        // average truncates: 10, 11, 11 and 13 sum to 45 and give 11.
        for (int k = 0; k < n; ++k) sum += (pixels[k] & masks[c]) >> shifts[c];
        out |= (static_cast<std::uint32_t>(sum >> countShift) << shifts[c]) & masks[c];
      }
      WritePixel(dst + static_cast<std::ptrdiff_t>(y) * destinationPitch + static_cast<std::ptrdiff_t>(x) * bytes, out, bytes);
    }
  }
  return 0;
}

int PremultiplyBaseImageAlpha(BaseImage* image) {
  // A compressed image passes this test even with no alpha width, since its plain format is known
  // only after decoding; the width is then tested again.
  if (image->Format.AlphaWidth == 0 && image->Format.CompressedType == 0) return 0;
  if (EnsurePlain(image) != 0) return -1;
  if (image->Format.AlphaWidth == 0) return 0;
  if (!IsExactArgb8(image->Format)) {
    BaseImage converted;
    if (CreateArgb8BaseImage(image->Width, image->Height, &converted) != 0) return -1;
    ConvertBaseImageFormat(image, &converted);
    // Creation zeroed these two fields, so they are carried over before the old image is cleared.
    converted.MipMapCount = image->MipMapCount;
    converted.GraphType = image->GraphType;
    // The old pixels are freed before the structure is overwritten. The copy then hands the new
    // pixels to the caller's image, so the local one must not be disposed of.
    DisposeBaseImage(image);
    *image = converted;
  }
  if (image->Data == nullptr) return 0;
  for (int y = 0; y < image->Height; ++y) {
    std::uint8_t* p = PixelAt(image, 0, y);
    for (int x = 0; x < image->Width; ++x, p += 4) {
      // The same values as the multiply table, which a caller that skipped the module start
      // would find empty.
      const int a = p[3];
      // Scales the colour bytes and leaves alpha alone. Nothing records that this was done, so a
      // second call darkens again: 200 at alpha 128 becomes 100, then 50.
      p[0] = static_cast<std::uint8_t>(p[0] * a / 255);
      p[1] = static_cast<std::uint8_t>(p[1] * a / 255);
      p[2] = static_cast<std::uint8_t>(p[2] * a / 255);
    }
  }
  return 0;
}

int InitializeBaseImage() {
  if (baseImageStarted) return -1;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      AlphaMultiplyTable[a][b] = static_cast<std::uint8_t>(a * b / 255);
      // Alpha 0 has no meaningful quotient and gives 0. A colour above its alpha is capped: 200 at
      // alpha 100 would be 510 and becomes 255.
      AlphaDivideTable[a][b] = b == 0 ? 0 : static_cast<std::uint8_t>(std::min(a * 255 / b, 255));
    }
  }
  // The movie frame converters read these.
  FillYuvTables();
  // Starting the platform codec puts its loader after the built-in ones.
  StartImagingFactory();
  baseImageStarted = 1;
  return 0;
}

// Releases the imaging factory and allows a new start. The alpha tables keep their values.
int TerminateBaseImage() {
  if (!baseImageStarted) return -1;
  ReleaseImagingFactory();
  baseImageStarted = 0;
  return 0;
}

int IsBaseImageStarted() { return baseImageStarted; }

}  // namespace ZeDod
