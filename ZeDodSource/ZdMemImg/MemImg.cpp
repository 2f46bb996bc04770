// MEMIMG records: set-up, views, release, the pixel formats of the colour types, rectangle
// copy and fill, and the transfer of a CPU image into a surface.
#include <algorithm>
#include <cstring>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

namespace {

// Two halves of 1024 bytes, each with room for 256 entries of 4 bytes: the palette, then its copy.
constexpr std::size_t PaletteBlockBytes = 2048;

PixelFormat MakeMaskFormat(int colorBits, std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                           std::uint32_t alpha) {
  PixelFormat format;
  SetupPixelFormat(&format, colorBits, red, green, blue, alpha);
  return format;
}

// One channel read by red, green, blue and alpha alike.
PixelFormat MakeSingleChannelFormat(int bytes) {
  PixelFormat format;
  // Clears the fields that are not assigned below, so none is left undefined.
  std::memset(&format, 0, sizeof format);
  const int bits = bytes * 8;
  const std::uint32_t mask = bits == 8 ? 0xFFu : 0xFFFFu;
  format.PixelBytes = static_cast<std::uint8_t>(bytes);
  format.ColorBits = static_cast<std::uint8_t>(bits);
  format.RedWidth = format.GreenWidth = format.BlueWidth = format.AlphaWidth = static_cast<std::uint8_t>(bits);
  format.RedMask = format.GreenMask = format.BlueMask = format.AlphaMask = mask;
  return format;
}

// Works from the type and flags rather than Format, because SetupMemImg needs the row size before
// it sets Format. The sizes must agree with those in GetMemImgPixelFormat.
int PixelBytesOf(const MemImgBase& base) {
  if (base.PaletteFlag) return 1;
  switch (base.ColorType) {
    // With alpha a 565 pixel grows to 32 bits, the alpha lying above the 16 colour bits.
    case MemImgColor565: return base.AlphaFlag ? 4 : 2;
    case MemImgColorXrgb8: return 4;
    case MemImgColorSingle8: return 1;
    case MemImgColorSingle16: return 2;
    default: return 0;
  }
}

// Orders the corners, then clamps all four sides into the bounds.
void ClipToBounds(RECT& r, const RECT& bounds) {
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  // A rectangle wholly outside ends with both sides on the same edge, which callers see as empty.
  r.left = std::clamp(r.left, bounds.left, bounds.right);
  r.right = std::clamp(r.right, bounds.left, bounds.right);
  r.top = std::clamp(r.top, bounds.top, bounds.bottom);
  r.bottom = std::clamp(r.bottom, bounds.top, bounds.bottom);
}

}  // namespace

const PixelFormat* GetMemImgPixelFormat(int colorType, int alphaFlag, int paletteFlag) {
  // Indexed [alpha][palette]; built once and kept for the life of the process.
  static const PixelFormat color565[2][2] = {
      {MakeMaskFormat(16, 0xF800, 0x07E0, 0x001F, 0), MakeMaskFormat(8, 0xF800, 0x07E0, 0x001F, 0)},
      {MakeMaskFormat(32, 0xF800, 0x07E0, 0x001F, 0xFF0000),
       MakeMaskFormat(8, 0xF800, 0x07E0, 0x001F, 0xFF0000)}};
  static const PixelFormat colorXrgb[2][2] = {
      {MakeMaskFormat(32, 0xFF0000, 0xFF00, 0xFF, 0), MakeMaskFormat(8, 0xFF0000, 0xFF00, 0xFF, 0)},
      {MakeMaskFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u),
       MakeMaskFormat(8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u)}};
  static const PixelFormat single8 = MakeSingleChannelFormat(1);
  static const PixelFormat single16 = MakeSingleChannelFormat(2);
  // Any non-zero flag counts as 1, which keeps the table indexes in range. The single-channel
  // types ignore both flags.
  const int a = alphaFlag ? 1 : 0, p = paletteFlag ? 1 : 0;
  switch (colorType) {
    case MemImgColor565: return &color565[a][p];
    case MemImgColorXrgb8: return &colorXrgb[a][p];
    case MemImgColorSingle8: return &single8;
    case MemImgColorSingle16: return &single16;
    // An unknown type has no format; the copy and transfer functions test for this null before
    // converting.
    default: return nullptr;
  }
}

// Reads Marker and Base before writing anything, so the record must be zeroed first or carry a
// base supplied by the caller.
int SetupMemImg(MEMIMG* image, int width, int height, std::uint32_t colorKey, int colorType, int paletteFlag,
                int alphaFlag) {
  // A record already set up is refused, since going on would lose its pixel buffer.
  if (image->Marker == MemImgSetupMarker) return -1;
  if (width < 0 || height < 0) return -1;
  // Remembers who made the base: on failure only one allocated here is freed, and a supplied one
  // stays with its caller.
  const bool ownBase = image->Base == nullptr;
  if (ownBase) {
    image->Base = static_cast<MemImgBase*>(ZD_CALLOC(sizeof(MemImgBase)));
    if (image->Base == nullptr) return -1;
  }
  MemImgBase& base = *image->Base;
  // A base made here and left behind by a failure would be lost with the record (the
  // creating callers clear it before every attempt), so it goes again.
  auto fail = [&]() {
    if (ownBase) {
      ZD_FREE(base.Palette);
      ZD_FREE(image->Base);
      image->Base = nullptr;
    }
    return -1;
  };
  if (colorType == MemImgColorSingle8 || colorType == MemImgColorSingle16) {
    paletteFlag = 0;
    alphaFlag = 0;
  }
  // A palette takes precedence over alpha; the two are never set together.
  if (paletteFlag) alphaFlag = 0;
  base.Width = width;
  base.Height = height;
  // The one use is this record's own; DeriveMemImg adds one for each view and ReleaseMemImg takes
  // it away.
  base.UseCount = 1;
  base.ColorKeyInUse = 1;
  base.ColorKey = colorKey;
  base.ColorType = colorType;
  base.PaletteFlag = paletteFlag ? 1 : 0;
  base.AlphaFlag = alphaFlag ? 1 : 0;
  base.SecondPlaneValid = 0;
  base.RunTableValid = 0;
  // A palette block already in a supplied base is kept and used again.
  if (base.PaletteFlag && base.Palette == nullptr) {
    base.Palette = ZD_CALLOC(PaletteBlockBytes);
    if (base.Palette == nullptr) return fail();
    base.PaletteCopy = static_cast<std::uint8_t*>(base.Palette) + 1024;
  }

  // A row past 2^31 bytes cannot be addressed by the int pitch the rasterisers use.
  const std::int64_t rowBytes = static_cast<std::int64_t>(PixelBytesOf(base)) * width;
  // Rounds the row up to a multiple of 16 bytes: 5 pixels of 2 bytes take 10 bytes and get a pitch
  // of 16.
  const std::int64_t pitch = (rowBytes + 15) / 16 * 16;
  // The pitch is tested first, so the 64-bit product with the height cannot overflow. The total is
  // held to the same limit.
  if (pitch > 0x7FFFFFFF || pitch * height > 0x7FFFFFFF) return fail();
  std::int64_t power = 1;
  int exponent = 0;
  // Finds the smallest power of two that is not below the unrounded row size.
  while (power < rowBytes) {
    power <<= 1;
    ++exponent;
  }
  base.Pitch = static_cast<std::int32_t>(pitch);
  // A shift is given only when the pitch equals that power. A row of 500 bytes has pitch 512 and
  // shift 9; one of 400 keeps pitch 400 against 512 and gets -1, meaning rows must be found by
  // multiplying.
  base.PitchShift = pitch == power ? exponent : -1;
  base.Format = GetMemImgPixelFormat(colorType, base.AlphaFlag, base.PaletteFlag);

  // The pixels are not cleared here, so they must be written before they are read.
  base.Pixels = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(pitch * height)));
  if (base.Pixels == nullptr) return fail();
  base.ExternalBuffer = 0;
  image->Width = width;
  image->Height = height;
  // Set only after every allocation has succeeded, so a failed attempt does not pass
  // CheckValidMemImg.
  image->Marker = MemImgSetupMarker;
  image->Pixels = base.Pixels;
  image->Plane = base.SecondPlane;
  return 0;
}

int CreateMemImg(MEMIMG* image, int width, int height, int colorType) {
  // Wipes the record without releasing it; an image still in use must go through ReleaseMemImg
  // first or its base is lost.
  std::memset(image, 0, sizeof *image);
  if (colorType == -1) colorType = MemImgDefaultColorType;
  return SetupMemImg(image, width, height, 0, colorType, 0, 0);
}

void DeriveMemImg(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height) {
  // Subtracting the size, rather than adding it to x or y, avoids integer overflow. A rectangle
  // outside the source leaves the view untouched, so zero the view beforehand and check it
  // afterwards.
  if (x < 0 || y < 0 || width < 0 || height < 0 || x > source->Width - width || y > source->Height - height) return;
  MemImgBase* base = source->Base;
  const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(x) * PixelBytesOf(*base) +
                                static_cast<std::ptrdiff_t>(y) * base->Pitch;
  view->Width = width;
  view->Height = height;
  view->Marker = MemImgSetupMarker;
  // Starts from the source's own pixels, not the base's, so the offsets of a view of a view add
  // up. With 4-byte pixels and pitch 48, (3, 2) is 12 + 96 = 108 bytes in.
  view->Pixels = source->Pixels + offset;
  view->Plane = base->SecondPlane != nullptr && source->Plane != nullptr ? source->Plane + offset : nullptr;
  view->Base = base;
  // The view shares the base and keeps it alive even if the source is released first; each view
  // needs its own release.
  ++base->UseCount;
}

void ReleaseMemImg(MEMIMG* image) {
  // Makes a second release of the same record do nothing, so the use count drops only once per
  // record.
  if (image->Marker != MemImgSetupMarker) return;
  MemImgBase* base = image->Base;
  if (base != nullptr && --base->UseCount <= 0) {
    // Pixels in an external buffer belong to whoever supplied them and are not freed with the
    // base.
    if (!base->ExternalBuffer) ZD_FREE(base->Pixels);
    ZD_FREE(base->SecondPlane);
    ZD_FREE(base->RunTable);
    // This also frees PaletteCopy, which points into the same block.
    ZD_FREE(base->Palette);
    ZD_FREE(base);
  }
  image->Base = nullptr;
  image->Marker = 0;
}

int CheckValidMemImg(const MEMIMG* image) {
  return image->Marker == MemImgSetupMarker && image->Base != nullptr ? 1 : 0;
}

int GetMemImgPixelBytes(const MEMIMG* image) {
  return image->Base != nullptr && image->Base->Format != nullptr ? image->Base->Format->PixelBytes : 0;
}

// Copies a rectangle, converting between the two formats. Both images must be set up, as their
// bases are read without a check.
int CopyMemImgRect(MEMIMG* destination, const MEMIMG* source, const RECT* sourceRect, int destinationX,
                   int destinationY) {
  RECT whole{0, 0, source->Width, source->Height};
  if (sourceRect == nullptr) sourceRect = &whole;
  const MemImgBase& s = *source->Base;
  const MemImgBase& d = *destination->Base;
  if (s.Format == nullptr || d.Format == nullptr) return -1;
  // The converter addresses the rectangle inside the buffers it is given, so both must lie
  // within their views: anything else would read or write past the pixels.
  if (sourceRect->left < 0 || sourceRect->top < 0 || sourceRect->right > source->Width ||
      sourceRect->bottom > source->Height || destinationX < 0 || destinationY < 0 ||
      destinationX + (sourceRect->right - sourceRect->left) > destination->Width ||
      destinationY + (sourceRect->bottom - sourceRect->top) > destination->Height) {
    // A rectangle that does not fit is refused whole, not clipped as in FillMemImgRect.
    return -1;
  }
  return ConvertPixelFormatRect(destination->Pixels, d.Pitch, d.Format, source->Pixels, s.Pitch, s.Format, nullptr, 0,
                                nullptr, sourceRect, 0, 0, DitherNone, 0, 0, 0, destinationX, destinationY);
}

// The value is a raw pixel in the surface's own format, not a colour to convert: 0xF800 is full
// red on a 565 surface. Smaller pixels take its low 8 or 16 bits.
void FillMemImgRect(MEMIMG* image, const RECT* rect, std::uint32_t value) {
  RECT r{0, 0, image->Width, image->Height};
  if (rect != nullptr) {
    r = *rect;
    ClipToBounds(r, RECT{0, 0, image->Width, image->Height});
  }
  // Leaves before the base is read when nothing remains after clipping.
  if (r.left == r.right || r.top == r.bottom) return;
  const int bytes = GetMemImgPixelBytes(image);
  const int pitch = image->Base->Pitch;
  for (int y = r.top; y < r.bottom; ++y) {
    std::uint8_t* row = image->Pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    switch (bytes) {
      case 1: std::memset(row + r.left, static_cast<int>(value & 0xFF), static_cast<std::size_t>(r.right - r.left)); break;
      case 2: {
        const std::uint16_t v = static_cast<std::uint16_t>(value);
        for (int x = r.left; x < r.right; ++x) std::memcpy(row + x * 2, &v, 2);
        break;
      }
      case 4:
        for (int x = r.left; x < r.right; ++x) std::memcpy(row + x * 4, &value, 4);
        break;
      // Any other pixel size, including the 0 of an image without a format, draws nothing.
      default: return;
    }
  }
}

// Checks the rectangles, converts the pixels, then brings the palette, colour key use and
// derived-data flags into line with them. Returns the converter's result, or -1 on refusal.
int BltBaseImageToMemImg(const BaseImage* source, const BaseImage* alphaImage, MEMIMG* image, int x, int y, int width,
                         int height, int destinationX, int destinationY, int transparentFlag) {
  MemImgBase& base = *image->Base;
  if (base.Format == nullptr) return -1;
  // The converter trusts its rectangles; one reaching outside either image would read or
  // write past the pixels, so it is refused like any other failed conversion.
  if (x < 0 || y < 0 || width < 0 || height < 0 || x > source->Width - width || y > source->Height - height ||
      destinationX < 0 || destinationY < 0 || destinationX > image->Width - width ||
      destinationY > image->Height - height) {
    return -1;
  }
  // The alpha image is read at the same x and y as the source, so it must cover the same
  // rectangle.
  if (alphaImage != nullptr && (x > alphaImage->Width - width || y > alphaImage->Height - height)) return -1;
  const RECT rect{x, y, x + width, y + height};
  if (base.ColorType == MemImgColorSingle8 || base.ColorType == MemImgColorSingle16) {
    // The single channel takes the source's red. The converter reads any one-byte mask
    // format as a palette, so the 8-bit surface is handed to it as one 8-bit channel; the
    // 16-bit surface takes the red as its alpha and no colour, which fills all 16 bits.
    int result;
    if (base.ColorType == MemImgColorSingle8) {
      PixelFormat channel;
      SetupPixelFormat(&channel, 8, 0, 0, 0, 0, 1, 8);
      result = ConvertPixelFormatRect(image->Pixels, base.Pitch, &channel, source->Data, source->Pitch,
                                      &source->Format, nullptr, 0, nullptr, &rect, 0, 0, DitherNone, 0, 0, 0,
                                      destinationX, destinationY);
    } else {
      result = ConvertPixelFormatRect(image->Pixels, base.Pitch, base.Format, source->Data, source->Pitch,
                                      &source->Format, nullptr, 0, nullptr, &rect, 0, 0, DitherNone, 1, 1, 0,
                                      destinationX, destinationY);
    }
    // The second plane and run table were made for the earlier pixels, so both are marked out of
    // date.
    base.SecondPlaneValid = 0;
    base.RunTableValid = 0;
    return result;
  }
  const int result = ConvertPixelFormatRect(
      image->Pixels, base.Pitch, base.Format, source->Data, source->Pitch, &source->Format,
      alphaImage != nullptr ? alphaImage->Data : nullptr, alphaImage != nullptr ? alphaImage->Pitch : 0,
      alphaImage != nullptr ? &alphaImage->Format : nullptr, &rect, transparentFlag, base.ColorKey, DitherNone, 0, 0,
      0, destinationX, destinationY);
  // A failed conversion leaves the palette, the colour key use and the flags below as they were.
  if (result < 0) return result;
  // The converter's result is taken as the highest palette index, so 15 means 16 colours.
  if (alphaImage == nullptr && base.PaletteFlag) base.PaletteColorCount = result + 1;

  if (base.PaletteFlag) {
    const PaletteEntry* entries = source->Format.Palette;
    if (base.ColorType == MemImgColor565) {
      auto* palette = static_cast<std::uint16_t*>(base.Palette);
      for (int i = 0; i < 256; ++i) {
        // Keeps the top 5, 6 and 5 bits of each channel: red 255, green 128, blue 0 gives 0xF800 +
        // 0x0400 = 0xFC00.
        palette[i] = static_cast<std::uint16_t>((entries[i].Red >> 3) << 11 | (entries[i].Green >> 2) << 5 |
                                                (entries[i].Blue >> 3));
      }
      // 256 entries of 2 bytes fill only half of the copy's 1024 bytes.
      std::memcpy(base.PaletteCopy, base.Palette, 512);
    } else {
      auto* palette = static_cast<std::uint32_t*>(base.Palette);
      for (int i = 0; i < 256; ++i) {
        // Packs red, green and blue downwards from bit 23 and leaves the top byte 0: (255, 128, 0)
        // becomes 0xFF8000.
        palette[i] = static_cast<std::uint32_t>(entries[i].Blue) | static_cast<std::uint32_t>(entries[i].Green) << 8 |
                     static_cast<std::uint32_t>(entries[i].Red) << 16;
      }
      std::memcpy(base.PaletteCopy, base.Palette, 1024);
    }
  }
  // Without alpha, the colour key is the surface's only transparency, so it is in use only if this
  // transfer asked for it. Surfaces with alpha keep their earlier setting.
  if ((base.ColorType == MemImgColor565 || base.ColorType == MemImgColorXrgb8) && !base.AlphaFlag) {
    base.ColorKeyInUse = transparentFlag != 0 ? 1 : 0;
  }
  base.SecondPlaneValid = 0;
  base.RunTableValid = 0;
  return result;
}

}  // namespace ZeDod
