// Pixel-format records: the builders of the fixed layouts, the general builder from channel
// masks, packing and unpacking of colours, the screen colour value and half floats.
#include <cstring>

#include "ZeDodSource/ZdBaseImage/ImageInternal.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"

namespace ZeDod {

namespace {

// Lowest set bit and the length of the run of set bits from there; 0, 0 for no bits.
void ScanMask(std::uint32_t mask, std::uint8_t& shift, std::uint8_t& width) {
  shift = 0;
  width = 0;
  // A zero mask has to leave here, since the search below stops only at a set bit.
  if (mask == 0) return;
  int bit = 0;
  while (((mask >> bit) & 1u) == 0) ++bit;
  shift = static_cast<std::uint8_t>(bit);
  // The run ends at the first clear bit or at bit 31, because shifting a 32-bit value by 32 is
  // undefined. Mask 0x7E0 gives shift 5 and width 6.
  int count = 0;
  while (bit + count < 32 && ((mask >> (bit + count)) & 1u) != 0) ++count;
  width = static_cast<std::uint8_t>(count);
}

// Derives each shift and width from its mask so that the three agree; packing and unpacking rely
// on that. The spare fields are left to the caller.
void SetMasks(PixelFormat* f, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  f->RedMask = r;
  f->GreenMask = g;
  f->BlueMask = b;
  f->AlphaMask = a;
  ScanMask(r, f->RedShift, f->RedWidth);
  ScanMask(g, f->GreenShift, f->GreenWidth);
  ScanMask(b, f->BlueShift, f->BlueWidth);
  ScanMask(a, f->AlphaShift, f->AlphaWidth);
}

// Zero ChannelCount and ChannelBits mark a format described by masks or a palette, which is what
// the packing code branches on. Spare fields and Palette keep whatever they held.
void SetPlainHead(PixelFormat* f, int pixelBytes, int colorBits) {
  f->CompressedType = 0;
  f->ChannelCount = 0;
  f->ChannelBits = 0;
  f->FloatFlag = 0;
  f->PixelBytes = static_cast<std::uint8_t>(pixelBytes);
  f->ColorBits = static_cast<std::uint8_t>(colorBits);
}

// Width 32 is handled apart because shifting by the full width is undefined. Width 5 gives 31.
std::uint32_t MaxOfWidth(int width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

// r, g, b reduced to the format's widths by dropping low bits, at their shifts, plus the
// spare bits.
std::uint32_t PackMaskChannels(const PixelFormat& f, int r, int g, int b) {
  // With 5:6:5 masks, (255, 128, 0) becomes 31 << 11 plus 32 << 5, which is 0xFC00.
  auto part = [](int v, int width, int shift) -> std::uint32_t {
    if (width == 0) return 0;
    const std::uint32_t value = static_cast<std::uint32_t>(v & 255);
    return width >= 8 ? value << shift : (value >> (8 - width)) << shift;
  };
  // Adding works like a bitwise or as long as the fields do not overlap. The spare bits come out
  // set, so white in a 1555 format is 0x7FFF + 0x8000 = 0xFFFF.
  return part(r, f.RedWidth, f.RedShift) + part(g, f.GreenWidth, f.GreenShift) + part(b, f.BlueWidth, f.BlueShift) +
         f.SpareMask;
}

// One channel of a value scaled to 0..255. A channel narrower than a byte repeats its high bits,
// as the window and every reader widen 16-bit colours (x 255 / (2^width - 1) rounded down put a
// 16-bit screen's saved pixels one level below what the window showed); a wider one is
// raw x 255 / (2^width - 1).
int ScaledChannel(std::uint32_t value, std::uint32_t mask, int shift, int width) {
  if (width == 0) return 0;
  if (width < 8) return static_cast<int>(WidenChannelTo8((value & mask) >> shift, width));
  // The product is taken in 64 bits because a wide channel times 255 can pass 32 bits. A 10-bit
  // 512 gives 512 * 255 / 1023 = 127.
  return static_cast<int>(static_cast<std::uint64_t>((value & mask) >> shift) * 255u / MaxOfWidth(width));
}

// Both stay null until SetScreenColorSource is called, and until then colours take the device
// form.
int (*screenDrawsThroughDevice)() = nullptr;
const PixelFormat* (*screenSoftwareFormat)() = nullptr;

// The software screen's format, or null when colours take the device form.
const PixelFormat* SoftwareScreenFormat() {
  if (screenDrawsThroughDevice == nullptr || screenDrawsThroughDevice() != 0) return nullptr;
  return screenSoftwareFormat != nullptr ? screenSoftwareFormat() : nullptr;
}

}  // namespace

// The masks describe a three-byte colour with a spare fourth byte, while the pixel itself is a
// one-byte index. Palette is left untouched, so its entries have to be filled separately.
int SetupPalette8Format(PixelFormat* f) {
  SetPlainHead(f, 1, 8);
  SetMasks(f, 0xFF0000, 0xFF00, 0xFF, 0);
  f->SpareMask = 0xFF000000;
  f->MaxPaletteIndex = 255;
  return 0;
}

// Entry i is the grey of level i, so an index doubles as its brightness.
int SetupGrayPalette8Format(PixelFormat* f) {
  SetupPalette8Format(f);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    f->Palette[i] = {v, v, v, 0};
  }
  return 0;
}

// Builds a fixed palette in which the index bits are the colour: bits 0-2 red, 3-5 green, 6-7
// blue. Index 173 has red 5, green 5 and blue 2, giving (182, 182, 170).
int SetupPalette8CubeFormat(PixelFormat* f, int withAlpha) {
  SetPlainHead(f, 1, 8);
  SetMasks(f, 0xFF0000, 0xFF00, 0xFF, withAlpha ? 0xFF000000u : 0u);
  f->SpareMask = withAlpha ? 0u : 0xFF000000u;
  f->MaxPaletteIndex = 255;
  for (int i = 0; i < 256; ++i) {
    PaletteEntry& e = f->Palette[i];
    e.Red = static_cast<std::uint8_t>((i & 7) * 255 / 7);
    e.Green = static_cast<std::uint8_t>(((i >> 3) & 7) * 255 / 7);
    // Two bits give four blue levels, and 85 is 255 / 3, so they are 0, 85, 170 and 255.
    e.Blue = static_cast<std::uint8_t>(((i >> 6) & 3) * 85);
    e.Alpha = withAlpha ? 255 : 0;
  }
  return 0;
}

// The top byte is spare rather than alpha: packing sets it to 0xFF, and PixelFormatHasAlpha
// reports false.
int SetupXrgb8Format(PixelFormat* f) {
  SetPlainHead(f, 4, 32);
  SetMasks(f, 0xFF0000, 0xFF00, 0xFF, 0);
  f->SpareMask = 0xFF000000;
  f->SpareShift = 24;
  f->SpareWidth = 8;
  return 0;
}

int SetupArgb8Format(PixelFormat* f) {
  SetPlainHead(f, 4, 32);
  SetMasks(f, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  // The spare fields need clearing because SetMasks does not touch them. In a record reused from
  // an Xrgb8 setup, the old spare mask would be added on top of the packed alpha.
  f->SpareMask = 0;
  f->SpareShift = 0;
  f->SpareWidth = 0;
  return 0;
}

// The same as Argb8 with red and blue exchanged, so red sits in the lowest byte of the value.
int SetupAbgr8Format(PixelFormat* f) {
  SetPlainHead(f, 4, 32);
  SetMasks(f, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
  f->SpareMask = 0;
  f->SpareShift = 0;
  f->SpareWidth = 0;
  return 0;
}

int SetupRgb24Format(PixelFormat* f) {
  SetPlainHead(f, 3, 24);
  SetMasks(f, 0xFF0000, 0xFF00, 0xFF, 0);
  f->SpareMask = 0;
  return 0;
}

// Red is the lowest byte and blue the highest, the reverse of SetupRgb24Format.
int SetupBgr24Format(PixelFormat* f) {
  SetPlainHead(f, 3, 24);
  SetMasks(f, 0xFF, 0xFF00, 0xFF0000, 0);
  f->SpareMask = 0;
  f->SpareShift = 0;
  f->SpareWidth = 0;
  return 0;
}

int SetupXrgb1555Format(PixelFormat* f) {
  SetPlainHead(f, 2, 16);
  SetMasks(f, 0x7C00, 0x3E0, 0x1F, 0);
  // Three 5-bit channels leave bit 15 over. Packing sets it, so black is stored as 0x8000.
  f->SpareMask = 0x8000;
  return 0;
}

int SetupRgb565Format(PixelFormat* f) {
  SetPlainHead(f, 2, 16);
  SetMasks(f, 0xF800, 0x7E0, 0x1F, 0);
  // 5 + 6 + 5 bits fill the whole 16-bit pixel, leaving nothing spare.
  f->SpareMask = 0;
  return 0;
}

int SetupRgbaFloatFormat(PixelFormat* f) {
  // Clearing the record leaves every mask and width zero; this layout is described by its channel
  // count and size alone, 4 * 32 / 8 = 16 bytes.
  std::memset(f, 0, sizeof *f);
  f->ChannelCount = 4;
  f->ChannelBits = 32;
  f->FloatFlag = 1;
  f->PixelBytes = 16;
  return 0;
}

// Builds one of two kinds of record. When channelCount and channelBits are both nonzero, the
// channel description wins and colorBits and the masks are ignored; otherwise the masks define the
// layout.
int SetupPixelFormat(PixelFormat* f, int colorBits, std::uint32_t redMask, std::uint32_t greenMask,
                     std::uint32_t blueMask, std::uint32_t alphaMask, int channelCount, int channelBits,
                     int floatFlag) {
  std::memset(f, 0, sizeof *f);
  if (channelCount != 0 && channelBits != 0) {
    f->ChannelCount = static_cast<std::uint8_t>(channelCount);
    f->ChannelBits = static_cast<std::uint8_t>(channelBits);
    f->FloatFlag = static_cast<std::uint8_t>(floatFlag);
    f->PixelBytes = static_cast<std::uint8_t>(channelCount * channelBits / 8);
    return 0;
  }
  f->PixelBytes = static_cast<std::uint8_t>(colorBits / 8);
  f->ColorBits = static_cast<std::uint8_t>(colorBits);
  SetMasks(f, redMask, greenMask, blueMask, alphaMask);
  // Covers the bits a pixel has, with 32 kept out of the shift because it would be undefined.
  const std::uint32_t all = colorBits >= 32 ? 0xFFFFFFFFu : (1u << colorBits) - 1u;
  // Bits claimed by no channel become spare. For 16 bits with 5:5:5 masks that is 0xFFFF & ~0x7FFF
  // = 0x8000, hence shift 15 and width 1.
  f->SpareMask = all & ~(redMask | greenMask | blueMask | alphaMask);
  ScanMask(f->SpareMask, f->SpareShift, f->SpareWidth);
  return 0;
}

// Recomputes SpareMask from the channel widths and masks, so those must already agree. SpareShift
// and SpareWidth are not changed.
int UpdatePixelFormatSpareMask(PixelFormat* f) {
  if (f->RedWidth + f->GreenWidth + f->BlueWidth + f->AlphaWidth == f->ColorBits) {
    f->SpareMask = 0;
  } else {
    f->SpareMask = MaxOfWidth(f->ColorBits) & ~(f->RedMask | f->GreenMask | f->BlueMask | f->AlphaMask);
  }
  return 0;
}

bool PixelFormatHasAlpha(const PixelFormat& f) {
  // Formats described by channels have no masks to consult, so a fourth channel counts as alpha.
  if (f.ChannelCount != 0) return f.ChannelCount >= 4;
  return f.AlphaWidth != 0;
}

// Takes one of three routes: 8-bit channels are laid out with the first in the lowest byte,
// one-byte palette formats yield the index of the nearest entry, and the rest are packed through
// the masks.
std::uint32_t PackPixelColor(const PixelFormat* f, int r, int g, int b, int a) {
  if (f->ChannelCount != 0 && f->ChannelBits == 8) {
    const std::uint32_t ur = r & 255, ug = g & 255, ub = b & 255, ua = a & 255;
    switch (f->ChannelCount) {
      case 1: return ur;
      case 2: return ur | ug << 8;
      case 3: return ur | ug << 8 | ub << 16;
      default: return ur | ug << 8 | ub << 16 | ua << 24;
    }
  }
  if (f->PixelBytes == 1 && f->ChannelCount == 0) {
    int best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (int i = 0; i < 256; ++i) {
      const PaletteEntry& e = f->Palette[i];
      const int dr = e.Red - r, dg = e.Green - g, db = e.Blue - b;
      // Squared distance over red, green and blue; palette alpha plays no part. For inputs of
      // 0..255 it is at most 3 * 255 * 255 = 195075, well inside an int.
      const int distance = dr * dr + dg * dg + db * db;
      // The strict comparison keeps the lowest index when several entries are equally near.
      if (distance < bestDistance) {
        bestDistance = distance;
        best = i;
      }
    }
    return static_cast<std::uint32_t>(best);
  }
  std::uint32_t value = PackMaskChannels(*f, r, g, b);
  if (f->AlphaWidth != 0) {
    const std::uint32_t alpha = static_cast<std::uint32_t>(a & 255);
    // Alpha loses its low bits just as the colours do: 200 in a 4-bit field is 200 >> 4 = 12.
    value += (f->AlphaWidth >= 8 ? alpha : alpha >> (8 - f->AlphaWidth)) << f->AlphaShift;
  }
  return value;
}

// Any output pointer may be null when that channel is not wanted.
int UnpackPixelColor(const PixelFormat* f, std::uint32_t value, int* r, int* g, int* b, int* a) {
  auto scaled = [value](std::uint32_t mask, int shift, int width) { return ScaledChannel(value, mask, shift, width); };
  if (f->RedWidth == 8 && f->GreenWidth == 8 && f->BlueWidth == 8) {
    if (r) *r = static_cast<int>((value & f->RedMask) >> f->RedShift);
    if (g) *g = static_cast<int>((value & f->GreenMask) >> f->GreenShift);
    if (b) *b = static_cast<int>((value & f->BlueMask) >> f->BlueShift);
    // Without an alpha field *a is not written on this path, so the caller should give it a value
    // beforehand. The general path below stores 0 instead.
    if (a && f->AlphaWidth != 0) {
      const int raw = static_cast<int>((value & f->AlphaMask) >> f->AlphaShift);
      *a = f->AlphaWidth == 8 ? raw : scaled(f->AlphaMask, f->AlphaShift, f->AlphaWidth);
    }
    return 0;
  }
  if (r) *r = scaled(f->RedMask, f->RedShift, f->RedWidth);
  if (g) *g = scaled(f->GreenMask, f->GreenShift, f->GreenWidth);
  if (b) *b = scaled(f->BlueMask, f->BlueShift, f->BlueWidth);
  if (a) *a = f->AlphaWidth != 0 ? scaled(f->AlphaMask, f->AlphaShift, f->AlphaWidth) : 0;
  return 0;
}

// The functions are stored, not their results, and are asked again at every conversion, so a
// change of drawing mode takes effect without registering again.
void SetScreenColorSource(int (*drawsThroughDevice)(), const PixelFormat* (*softwareScreenFormat)()) {
  screenDrawsThroughDevice = drawsThroughDevice;
  screenSoftwareFormat = softwareScreenFormat;
}

std::uint32_t MakeScreenColor(int r, int g, int b) {
  const PixelFormat* f = SoftwareScreenFormat();
  if (f == nullptr) {
    // The device form is red, green and blue below a full alpha byte: (255, 128, 0) becomes
    // 0xFFFF8000.
    return 0xFF000000u | static_cast<std::uint32_t>(r & 255) << 16 | static_cast<std::uint32_t>(g & 255) << 8 |
           static_cast<std::uint32_t>(b & 255);
  }
  return PackMaskChannels(*f, r, g, b);
}

// Reverses MakeScreenColor, and so has to run under the same drawing mode and format that made the
// colour. Narrow software formats do not give back the dropped low bits.
int SplitScreenColor(std::uint32_t color, int* r, int* g, int* b) {
  const PixelFormat* f = SoftwareScreenFormat();
  if (f == nullptr) {
    if (r) *r = static_cast<int>((color >> 16) & 255);
    if (g) *g = static_cast<int>((color >> 8) & 255);
    if (b) *b = static_cast<int>(color & 255);
    return 0;
  }
  auto scaled = [color](std::uint32_t mask, int shift, int width) { return ScaledChannel(color, mask, shift, width); };
  if (r) *r = scaled(f->RedMask, f->RedShift, f->RedWidth);
  if (g) *g = scaled(f->GreenMask, f->GreenShift, f->GreenWidth);
  if (b) *b = scaled(f->BlueMask, f->BlueShift, f->BlueWidth);
  return 0;
}

float HalfFloatToFloat(std::uint16_t half) {
  // Zero needs its own case: the added 112 would otherwise turn its empty exponent into a small
  // nonzero number.
  if (half == 0) return 0.0f;
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000) << 16;
  // 112 is the difference between the exponent biases, 127 - 15. For 0x3C00 the exponent 15
  // becomes 127, which is 1.0.
  const std::uint32_t exponent = ((half >> 10) & 0x1F) + 112u;
  const std::uint32_t mantissa = static_cast<std::uint32_t>(half & 0x3FF) << 13;
  const std::uint32_t bits = sign | exponent << 23 | mantissa;
  float result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}

// Returns the pixel as an opaque colour with red in bits 16-23, whatever its format; stored alpha
// is dropped.
std::uint32_t ReadBackPixelColour(const PixelFormat* format, const void* pixel) {
  const auto* bytes = static_cast<const std::uint8_t*>(pixel);
  int r = 0, g = 0, b = 0;
  if (format->ChannelCount > 0 && format->FloatFlag) {
    const int size = format->ChannelBits / 8;
    const auto channel = [&](int index) {
      // A channel the format lacks reads as 1.0, so a one-channel pixel comes back with green and
      // blue at 255.
      float value = 1.0f;
      if (index < format->ChannelCount) {
        if (format->ChannelBits == 16) {
          std::uint16_t half;
          std::memcpy(&half, bytes + index * size, 2);
          value = HalfFloatToFloat(half);
        } else {
          std::memcpy(&value, bytes + index * size, 4);
        }
      }
      // Written as a negation so that NaN, which fails every comparison, becomes 0 and never
      // reaches the integer cast.
      if (!(value > 0.0f)) return 0;
      if (value >= 1.0f) return 255;
      return static_cast<int>(value * 255.0f);
    };
    r = channel(0);
    g = channel(1);
    b = channel(2);
  } else {
    std::uint32_t value = 0;
    // Copies no more than the pixel's own bytes, so the last pixel of a buffer is not read past
    // its end; the bytes not copied stay zero.
    std::memcpy(&value, bytes, format->PixelBytes < 4 ? format->PixelBytes : 4);
    int a = 0;
    UnpackPixelColor(format, value, &r, &g, &b, &a);
  }
  return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
         static_cast<std::uint32_t>(b);
}

std::uint16_t FloatToHalfFloat(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (bits == 0) return 0;
  const int exponent = static_cast<int>((bits >> 23) & 0xFF);
  // Magnitudes below 2^-15 become plain zero, sign included.
  if (exponent < 112) return 0;
  int halfExponent = exponent - 112;
  // Keeps the exponent within its five bits, since a larger one would run into the sign bit.
  if (halfExponent > 31) halfExponent = 31;
  // The low 13 mantissa bits are cut off without rounding. For 1.0 the exponent is 127 - 112 = 15,
  // giving 0x3C00.
  return static_cast<std::uint16_t>(((bits >> 16) & 0x8000) | static_cast<std::uint32_t>(halfExponent) << 10 |
                                    ((bits >> 13) & 0x3FF));
}

FloatColor* MakeFloatColor(FloatColor* out, float r, float g, float b, float a) {
  out->r = r;
  out->g = g;
  out->b = b;
  out->a = a;
  return out;
}

}  // namespace ZeDod
