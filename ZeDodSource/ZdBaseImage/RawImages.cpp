// The library's two raw formats: "BGRA" (a header and plain 8- or 16-bit channels) and
// "DBIM" (a dump of a base image record with its data).
#include <algorithm>
#include <cstring>

#include "ZeDodSource/ZdBaseImage/ImageInternal.h"
#include "ZeDodSource/ZdBaseImage/ImageStream.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "platform/base/ImageSizeBudget.h"

namespace ZeDod {

namespace {

// Counts from the current position, so the loaders can compare a claimed size with what is there
// before allocating.
std::int64_t BytesLeft(StreamSource* stream) { return StreamTotalSize(stream) - StreamPosition(stream); }

// Whether a dumped format describes pixels the rest of the library can address safely.
bool PlausibleFormat(const PixelFormat& f) {
  // Compressed pixels are not addressed through masks or channels, so the type number is all that
  // is checked.
  if (f.CompressedType != 0) return f.CompressedType <= 7;
  if (f.ChannelCount != 0 && f.ChannelBits != 0) {
    return f.ChannelCount <= 4 && (f.ChannelBits == 8 || f.ChannelBits == 16 || f.ChannelBits == 32) &&
           f.PixelBytes == f.ChannelCount * f.ChannelBits / 8;
  }
  if (f.PixelBytes < 1 || f.PixelBytes > 4 || f.ColorBits > 32) return false;
  const std::uint8_t shifts[5] = {f.RedShift, f.GreenShift, f.BlueShift, f.AlphaShift, f.SpareShift};
  const std::uint8_t widths[5] = {f.RedWidth, f.GreenWidth, f.BlueWidth, f.AlphaWidth, f.SpareWidth};
  for (int i = 0; i < 5; ++i) {
    // Shifting a 32-bit value by more than 31 is undefined, and these numbers come straight from
    // the file.
    if (shifts[i] > 31 || widths[i] > 32) return false;
  }
  return true;
}

}  // namespace

// Reads a 16-byte header, then the pixels, and gives 0 or -1. Either depth ends up as 8-bit Argb8
// pixels. Size and format may already be set when it fails, but Data is assigned only on success.
int LoadBgraImage(StreamSource* stream, BaseImage* image, int headerOnly) {
  std::uint8_t h[16];
  if (!StreamReadExact(stream, h, 16) || std::memcmp(h, "BGRA", 4) != 0) return -1;
  const std::uint32_t layout = Le32(h + 4);
  if (layout != 0x08080808u && layout != 0x10101010u) return -1;
  // The cast to a signed 32-bit value lets negative sides be caught below, and the 64-bit type
  // keeps width * 4 from overflowing.
  const std::int64_t width = static_cast<std::int32_t>(Le32(h + 8));
  const std::int64_t height = static_cast<std::int32_t>(Le32(h + 12));
  // A side of zero with the other not zero holds no pixel yet would be read row by row.
  if (width < 0 || height < 0 || width * 4 > 0x7FFFFFFF || ((width == 0) != (height == 0))) return -1;
  if (!ZdImageSizeAllowed(width, height)) return -1;
  SetupArgb8Format(&image->Format);
  image->Width = static_cast<std::int32_t>(width);
  image->Height = static_cast<std::int32_t>(height);
  image->Pitch = static_cast<std::int32_t>(width * 4);
  // Data is left as it was when only the header is wanted.
  if (headerOnly) return 0;
  const int channelBytes = layout == 0x08080808u ? 1 : 2;
  // Size in the file, against outBytes in memory. A 640 x 480 image with 16-bit channels stores
  // 2457600 bytes and yields 1228800.
  const std::int64_t stored = width * height * 4 * channelBytes;
  const std::int64_t outBytes = width * height * 4;
  if (stored > BytesLeft(stream) || outBytes > 0x7FFFFFFF) return -1;
  // An image of 0 x 0 passes the checks, and asking for at least one byte keeps a null result
  // meaning failure.
  auto* out = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(std::max<std::int64_t>(outBytes, 1))));
  if (out == nullptr) return -1;
  if (channelBytes == 1) {
    // Bytes in blue, green, red, alpha order already match Argb8 in little-endian memory, so they
    // are read in place.
    if (!StreamReadExact(stream, out, static_cast<std::size_t>(outBytes))) {
      ZD_FREE(out);
      return -1;
    }
  } else {
    // Holds one stored row of four 2-byte channels per pixel, so the wider data need not be in
    // memory all at once.
    auto* row = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(std::max<std::int64_t>(width * 8, 1))));
    if (row == nullptr) {
      ZD_FREE(out);
      return -1;
    }
    for (std::int64_t y = 0; y < height; ++y) {
      if (!StreamReadExact(stream, row, static_cast<std::size_t>(width * 8))) {
        ZD_FREE(row);
        ZD_FREE(out);
        return -1;
      }
      // The high byte of each 16-bit channel, in blue, green, red, alpha order.
      std::uint8_t* o = out + y * width * 4;
      for (std::int64_t i = 0; i < width * 4; ++i) o[i] = row[2 * i + 1];
    }
    ZD_FREE(row);
  }
  image->Data = out;
  return 0;
}

// Reads a fixed head, then masks and a palette if the format uses them, and finally the data at
// its recorded offset. Fields go into the image before they are checked, so after -1 the record
// must not be relied on.
int LoadDbimImage(StreamSource* stream, BaseImage* image, int headerOnly) {
  std::uint8_t h[41];
  if (!StreamReadExact(stream, h, sizeof h) || std::memcmp(h, "DBIM", 4) != 0) return -1;
  image->Width = static_cast<std::int32_t>(Le32(h + 4));
  image->Height = static_cast<std::int32_t>(Le32(h + 8));
  image->Pitch = static_cast<std::int32_t>(Le32(h + 12));
  image->MipMapCount = static_cast<std::int32_t>(Le32(h + 16));
  image->GraphType = static_cast<std::int32_t>(Le32(h + 20));
  const std::uint32_t dataOffset = Le32(h + 24);
  const std::uint32_t dataSize = Le32(h + 28);
  PixelFormat& f = image->Format;
  f.CompressedType = h[36];
  f.ChannelCount = h[37];
  f.ChannelBits = h[38];
  f.FloatFlag = h[39];
  f.PixelBytes = h[40];
  // Masks follow the head only for formats described neither by a compression type nor by
  // channels.
  if (f.CompressedType == 0 && (f.ChannelCount == 0 || f.ChannelBits == 0)) {
    std::uint8_t m[31];
    if (!StreamReadExact(stream, m, sizeof m)) return -1;
    f.ColorBits = m[0];
    f.SpareShift = m[1];
    f.SpareWidth = m[2];
    f.RedWidth = m[3];
    f.GreenWidth = m[4];
    f.BlueWidth = m[5];
    f.AlphaWidth = m[6];
    f.RedShift = m[7];
    f.GreenShift = m[8];
    f.BlueShift = m[9];
    f.AlphaShift = m[10];
    f.RedMask = Le32(m + 11);
    f.GreenMask = Le32(m + 15);
    f.BlueMask = Le32(m + 19);
    f.AlphaMask = Le32(m + 23);
    f.SpareMask = Le32(m + 27);
    // This bound also limits the palette read: at 8 bits it is 4 << 8 = 1024 bytes, exactly the
    // 256 entries.
    if (f.ColorBits <= 8) {
      std::uint8_t index[4];
      if (!StreamReadExact(stream, index, 4)) return -1;
      f.MaxPaletteIndex = Le32(index);
      if (!StreamReadExact(stream, f.Palette, static_cast<std::size_t>(4) << f.ColorBits)) return -1;
    }
  }
  // No image of 32-bit sides has more than 32 levels.
  if (image->Width < 0 || image->Height < 0 || ((image->Width == 0) != (image->Height == 0)) || image->Pitch < 0 ||
      image->MipMapCount < 0 || image->MipMapCount > 32 ||
      !PlausibleFormat(f) || !ZdImageSizeAllowed(image->Width, image->Height)) {
    return -1;
  }
  if (headerOnly) return 0;
  // The data must cover every byte the record's layout addresses.
  std::int64_t needed;
  if (f.CompressedType != 0) {
    // A nonzero GraphType means six faces, each needing the same number of bytes.
    needed = DxtFaceBytes(*image) * (image->GraphType != 0 ? 6 : 1);
  } else {
    // A row must hold all its pixels: at width 100 and 3 bytes per pixel, a pitch below 300 is
    // refused.
    if (image->Pitch < static_cast<std::int64_t>(image->Width) * f.PixelBytes) return -1;
    needed = static_cast<std::int64_t>(image->Pitch) * image->Height;
  }
  if (dataSize < needed) return -1;
  StreamSeekTo(stream, dataOffset, 0);
  // The position is read back to find out whether the seek really reached the offset given in the
  // file.
  if (StreamPosition(stream) != dataOffset) return -1;
  if (static_cast<std::int64_t>(dataSize) > BytesLeft(stream)) return -1;
  // Allocates the full recorded size, which may exceed what the layout needs.
  image->Data = static_cast<std::uint8_t*>(ZD_MALLOC(std::max<std::size_t>(dataSize, 1)));
  if (image->Data == nullptr) return -1;
  if (!StreamReadExact(stream, image->Data, dataSize)) {
    ZD_FREE(image->Data);
    // Cleared so that the image does not keep a pointer to freed memory.
    image->Data = nullptr;
    return -1;
  }
  return 0;
}

}  // namespace ZeDod
