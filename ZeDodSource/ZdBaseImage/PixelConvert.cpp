// The one pixel converter of the library: copies a rectangle between any two pixel layouts,
// with colour keying, a separate alpha image, dithering, alpha-only and alpha-from-red
// writes and palette remapping. The common pairs run in dedicated loops; everything else
// takes the general per-pixel route whose rules define the result.
#include <algorithm>
#include <cstring>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"

namespace ZeDod {

namespace {

// Pixels of one to three bytes are put together byte by byte, and any other count reads four, so
// four bytes must be readable there. The memcpy keeps unaligned rows legal.
std::uint32_t ReadLe(const std::uint8_t* p, int bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return static_cast<std::uint32_t>(p[0] | p[1] << 8);
    case 3: return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    default: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// Counterpart of ReadLe. A three-byte pixel touches exactly three bytes, so the last pixel of a
// row does not spill into what follows it.
void WriteLe(std::uint8_t* p, std::uint32_t v, int bytes) {
  switch (bytes) {
    case 1: p[0] = static_cast<std::uint8_t>(v); break;
    case 2:
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      break;
    case 3:
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v >> 16);
      break;
    default: std::memcpy(p, &v, 4); break;
  }
}

// Packs an entry as ARGB8 with blue lowest: red 1, green 2, blue 3, alpha 4 gives 0x04010203. The
// general route applies the format's own masks to this value, so a palette format's masks have to
// describe this layout.
std::uint32_t EntryValue(const PaletteEntry& e) {
  return static_cast<std::uint32_t>(e.Blue) | static_cast<std::uint32_t>(e.Green) << 8 |
         static_cast<std::uint32_t>(e.Red) << 16 | static_cast<std::uint32_t>(e.Alpha) << 24;
}

// Largest value of a channel: 5 bits give 31 and 0 bits give 0. Width 32 is handled apart because
// shifting a 32-bit value by 32 is undefined.
std::uint32_t MaxOf(int width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

// ------------------------------------------------------------------ general route

enum class SideKind { Mask, Palette, Float32, Half, Unsigned16, Channel8 };

// A side of the conversion as the general route sees it: how pixels are read or written,
// and the channel masks of the value it works with (ARGB8 for float, half and 16-bit sides).
struct Side {
  // Chooses how ReadSidePixel and WriteSidePixel touch memory; the arrays below describe the value
  // in between.
  SideKind kind;
  int bytes;
  // Index 0 to 3 is red, green, blue, alpha in this and the next two arrays.
  std::uint32_t mask[4];
  int shift[4];
  // Zero marks a channel the side does not have; Channel and Rescale then give 0, and GeneralRoute
  // leaves it out of the output.
  int width[4];
  std::uint32_t spare;
  int channels;
  // Borrowed, not copied: the format must outlive the Side, since palette reads and writes go back
  // to it.
  const PixelFormat* format;
};

// Fills s from a format and returns false for layouts the general route cannot handle: more than
// four channels, channel types other than 8-bit, 16-bit, half or 32-bit float, or pixels outside
// one to four bytes. On false, s is only partly filled and must not be used.
bool DescribeSide(const PixelFormat& f, Side& s) {
  s.format = &f;
  s.bytes = f.PixelBytes;
  s.spare = 0;
  s.channels = f.ChannelCount;
  static const std::uint32_t argb[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  static const int argbShift[4] = {16, 8, 0, 24};
  if (f.ChannelCount != 0) {
    if (f.ChannelCount > 4) return false;
    if (f.ChannelBits == 8 && !f.FloatFlag) {
      s.kind = SideKind::Channel8;
      // Channel c sits in byte c, so channel 1 has mask 0xFF00 and shift 8. The first channel
      // plays the part of red, although it is the lowest byte.
      for (int c = 0; c < 4; ++c) {
        const bool present = c < f.ChannelCount;
        s.mask[c] = present ? 0xFFu << (8 * c) : 0;
        s.shift[c] = present ? 8 * c : 0;
        s.width[c] = present ? 8 : 0;
      }
      return true;
    }
    if (f.FloatFlag && f.ChannelBits == 32) {
      s.kind = SideKind::Float32;
    } else if (f.FloatFlag && f.ChannelBits == 16) {
      s.kind = SideKind::Half;
    } else if (!f.FloatFlag && f.ChannelBits == 16) {
      s.kind = SideKind::Unsigned16;
    } else {
      return false;
    }
    // All four channels are declared 8 bits wide however many the format stores, because the pixel
    // is worked on as ARGB8. ReadSidePixel fills the absent ones with 255 and WriteSidePixel drops
    // them.
    for (int c = 0; c < 4; ++c) {
      s.mask[c] = argb[c];
      s.shift[c] = argbShift[c];
      s.width[c] = 8;
    }
    return true;
  }
  if (f.PixelBytes < 1 || f.PixelBytes > 4) return false;
  // A one-byte pixel without a channel count is taken as a palette index.
  s.kind = f.PixelBytes == 1 ? SideKind::Palette : SideKind::Mask;
  const std::uint32_t masks[4] = {f.RedMask, f.GreenMask, f.BlueMask, f.AlphaMask};
  const int shifts[4] = {f.RedShift, f.GreenShift, f.BlueShift, f.AlphaShift};
  const int widths[4] = {f.RedWidth, f.GreenWidth, f.BlueWidth, f.AlphaWidth};
  for (int c = 0; c < 4; ++c) {
    s.mask[c] = masks[c];
    s.shift[c] = shifts[c];
    s.width[c] = widths[c];
  }
  s.spare = f.SpareMask;
  return true;
}

// Clamps to 0..1 and truncates: 0.5 gives 127.5 and so 127. A NaN fails both comparisons and ends
// as 0.
int FloatTo8(float f) {
  if (f > 1.0f) return 255;
  if (f > 0.0f) return static_cast<int>(f * 255.0f);
  return 0;
}

// The pixel value of a source side in its working layout (palette entries for palettes,
// ARGB8 for float, half and 16-bit channels).
std::uint32_t ReadSidePixel(const Side& s, const std::uint8_t* p) {
  switch (s.kind) {
    case SideKind::Mask:
    case SideKind::Channel8: return ReadLe(p, s.bytes);
    case SideKind::Palette: return EntryValue(s.format->Palette[p[0]]);
    default: break;
  }
  // Channels the format lacks stay at 255: a one-channel float of 0.5 becomes 0xFF7FFFFF, with red
  // 127 and the rest full.
  int channel[4] = {255, 255, 255, 255};
  for (int c = 0; c < s.channels && c < 4; ++c) {
    if (s.kind == SideKind::Float32) {
      float v;
      std::memcpy(&v, p + 4 * c, 4);
      channel[c] = FloatTo8(v);
    } else {
      const std::uint16_t v = static_cast<std::uint16_t>(p[2 * c] | p[2 * c + 1] << 8);
      // A 16-bit integer channel keeps its high byte, so 0x80FF becomes 0x80.
      channel[c] = s.kind == SideKind::Half ? FloatTo8(HalfFloatToFloat(v)) : v >> 8;
    }
  }
  return static_cast<std::uint32_t>(channel[0]) << 16 | static_cast<std::uint32_t>(channel[1]) << 8 |
         static_cast<std::uint32_t>(channel[2]) | static_cast<std::uint32_t>(channel[3]) << 24;
}

// Extracts a channel at its own width, without widening it. An absent channel gives 0, whatever
// its mask and shift hold.
std::uint32_t Channel(const Side& s, std::uint32_t value, int c) {
  return s.width[c] == 0 ? 0 : (value & s.mask[c]) >> s.shift[c];
}

// A raw channel value brought from one width to another.
std::uint32_t Rescale(std::uint32_t v, int from, int to) {
  // Leaving early for an absent channel also keeps MaxOf(from) from being a zero divisor below.
  if (from == 0 || to == 0) return 0;
  // Narrowing drops the low bits: 200 from 8 to 5 bits is 25. GeneralRoute looks at the dropped
  // bits when it dithers.
  if (to < from) return v >> (from - to);
  if (to == from) return v;
  const int d = to - from;
  // The shift alone would leave the largest value short, so a share of the new low bits is added
  // in proportion. From 5 to 8 bits, 31 gives 248 + 31 * 7 / 31 = 255 and 16 gives 128 + 112 / 31
  // = 131. The 64-bit arithmetic leaves room for the product.
  const std::uint64_t wide = (static_cast<std::uint64_t>(v) << d) +
                             static_cast<std::uint64_t>(v) * MaxOf(d) / MaxOf(from);
  return static_cast<std::uint32_t>(wide);
}

void WriteSidePixel(const Side& s, std::uint8_t* p, std::uint32_t value) {
  switch (s.kind) {
    case SideKind::Mask:
    case SideKind::Channel8: {
      // Bits outside the channels are set to 1 in two- and four-byte pixels. Channel8 sides have a
      // spare mask of 0 and are not changed by it.
      if (s.bytes == 4 || s.bytes == 2) value |= s.spare;
      WriteLe(p, value, s.bytes);
      return;
    }
    case SideKind::Palette: {
      // The composed value is laid out like the palette entries: its nearest entry.
      const int r = static_cast<int>(Channel(s, value, 0)), g = static_cast<int>(Channel(s, value, 1)),
                b = static_cast<int>(Channel(s, value, 2));
      p[0] = static_cast<std::uint8_t>(PackPixelColor(s.format, r, g, b, 0));
      return;
    }
    default: break;
  }
  for (int c = 0; c < s.channels && c < 4; ++c) {
    const std::uint32_t v = s.width[c] == 0 ? 255 : (value & s.mask[c]) >> s.shift[c];
    if (s.kind == SideKind::Float32) {
      const float f = static_cast<float>(v) / 255.0f;
      std::memcpy(p + 4 * c, &f, 4);
    } else {
      // For 16-bit integers 65535 / 255 is exactly 257, so 128 becomes 0x8080 and 255 becomes
      // 0xFFFF. ReadSidePixel, which takes the high byte, gets the same 8-bit value back.
      const std::uint16_t h = s.kind == SideKind::Half ? FloatToHalfFloat(static_cast<float>(v) / 255.0f)
                                                       : static_cast<std::uint16_t>(v * 65535u / 255u);
      p[2 * c] = static_cast<std::uint8_t>(h);
      p[2 * c + 1] = static_cast<std::uint8_t>(h >> 8);
    }
  }
}

// Each of 0 to 15 appears once, so over a 4 by 4 tile an even area is raised in a share of pixels
// that follows the bits it lost.
const int OrderedMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The choices left after ConvertPixelFormatRect has settled conflicts: key and alphaImage are not
// both set there.
struct Options {
  bool alphaImage;
  bool key;
  std::uint32_t keyColor;
  int dither;
  bool alphaOnly;
  bool alphaFromRed;
};

// Takes each pixel through read, choice of alpha, rescaling with optional dither, and write. The
// image pointers are the images' origins: left and top apply to source and alpha image alike, dx
// and dy to the destination. The alpha image must therefore cover the same rectangle as the
// source. Source and destination pixels are handled one at a time, left to right and top to
// bottom, an order the carried dither depends on.
int GeneralRoute(std::uint8_t* dst, int dstPitch, const Side& d, const std::uint8_t* src, int srcPitch, const Side& s,
                 const std::uint8_t* alpha, int alphaPitch, const Side* a, int left, int top, int width, int height,
                 const Options& o, int dx, int dy) {
  const bool destinationHasAlpha = d.width[3] != 0;
  // The key in the source's raw channel values.
  std::uint32_t keyRaw[3] = {0, 0, 0};
  // Bringing the key into the source's own format once lets the loop compare raw channels without
  // widening each pixel. In a 5-6-5 source the key 0xFF00FF is compared as 31, 0, 31.
  if (o.key) {
    std::uint32_t packed = PackPixelColor(s.format, (o.keyColor >> 16) & 255, (o.keyColor >> 8) & 255,
                                          o.keyColor & 255, 255);
    // For a palette the packed value is an index, so the comparison uses that entry's colours.
    // Other indices holding the same colour are keyed too.
    if (s.kind == SideKind::Palette) packed = EntryValue(s.format->Palette[packed & 255]);
    for (int c = 0; c < 3; ++c) keyRaw[c] = Channel(s, packed, c);
  }
  // Lost low bits per channel, used by the dither that is not ordered. The sums run on across row
  // ends and are not reset within a call, so converting an image in strips can differ from
  // converting it at once.
  std::uint32_t carried[4] = {0, 0, 0, 0};
  for (int j = 0; j < height; ++j) {
    const std::uint8_t* sp = src + static_cast<std::ptrdiff_t>(top + j) * srcPitch + static_cast<std::ptrdiff_t>(left) * s.bytes;
    const std::uint8_t* ap =
        a ? alpha + static_cast<std::ptrdiff_t>(top + j) * alphaPitch + static_cast<std::ptrdiff_t>(left) * a->bytes
          : nullptr;
    std::uint8_t* dp = dst + static_cast<std::ptrdiff_t>(dy + j) * dstPitch + static_cast<std::ptrdiff_t>(dx) * d.bytes;
    for (int i = 0; i < width; ++i, sp += s.bytes, dp += d.bytes) {
      const std::uint32_t value = ReadSidePixel(s, sp);
      std::uint32_t raw[4];
      int fromWidth[4];
      for (int c = 0; c < 3; ++c) {
        // Alpha-only zeroes the colour here, but value is kept whole because the key test and
        // alpha-from-red below still need it.
        raw[c] = o.alphaOnly ? 0 : Channel(s, value, c);
        fromWidth[c] = s.width[c];
      }
      // Alpha, by the first rule that applies.
      if (o.key) {
        const bool keyed = Channel(s, value, 0) == keyRaw[0] && Channel(s, value, 1) == keyRaw[1] &&
                           Channel(s, value, 2) == keyRaw[2];
        // A keyed pixel loses its alpha and keeps its colour. The value is already in the
        // destination's width, so fromWidth is set to match and Rescale passes it through.
        raw[3] = keyed ? 0 : MaxOf(d.width[3]);
        fromWidth[3] = d.width[3];
      } else if (o.alphaFromRed) {
        raw[3] = Channel(s, value, 0);
        fromWidth[3] = s.width[0];
      } else if (a != nullptr) {
        const std::uint32_t av = ReadSidePixel(*a, ap + static_cast<std::ptrdiff_t>(i) * a->bytes);
        // The first channel of the alpha image serves as alpha: red for a mask format, byte 0 for
        // 8-bit channels.
        raw[3] = Channel(*a, av, 0);
        fromWidth[3] = a->width[0];
      } else if (s.width[3] != 0) {
        raw[3] = Channel(s, value, 3);
        fromWidth[3] = s.width[3];
      } else {
        // Without any source of alpha the pixel is opaque: 255 for an 8-bit destination alpha, 1
        // for a single bit.
        raw[3] = MaxOf(d.width[3]);
        fromWidth[3] = d.width[3];
      }
      std::uint32_t out = 0;
      for (int c = 0; c < 4; ++c) {
        const int to = d.width[c];
        if (to == 0 || (c == 3 && !destinationHasAlpha)) continue;
        std::uint32_t v = Rescale(raw[c], fromWidth[c], to);
        const int dropped = fromWidth[c] - to;
        // Dithering matters only where bits were dropped; equal or wider channels pass unchanged.
        if (o.dither != DitherNone && dropped > 0) {
          const std::uint32_t droppedMask = MaxOf(dropped);
          const std::uint32_t droppedValue = raw[c] & droppedMask;
          bool raise = false;
          if (o.dither == DitherOrdered) {
            // Scales the matrix to the dropped range. With 3 bits dropped, cell value 10 gives 8 *
            // 10 / 16 = 5, so dropped values 6 and 7 raise the result. A dropped value of 0 never
            // does. The indices count from the corner of the rectangle, not of the image.
            const std::uint32_t threshold =
                static_cast<std::uint32_t>((static_cast<std::uint64_t>(1) << dropped) * OrderedMatrix[j & 3][i & 3] / 16);
            raise = threshold < droppedValue;
          } else {
            // With 3 dropped bits and a steady remainder of 3 the sum goes 3, 6, 9: the third
            // pixel passes 7, is raised, and 1 is carried on.
            carried[c] += droppedValue;
            if (carried[c] > droppedMask) {
              raise = true;
              carried[c] &= droppedMask;
            }
          }
          // At the maximum the step is skipped, as 31 + 1 in a 5-bit channel would no longer fit
          // and the mask would turn it into 0.
          if (raise && v < MaxOf(to)) ++v;
        }
        out |= (v << d.shift[c]) & d.mask[c];
      }
      WriteSidePixel(d, dp, out);
    }
  }
  return 0;
}

// ------------------------------------------------------------------ dedicated loops

enum class Layout { Other, Palette8, Rgb24, Bgr24, Rgb565, Xrgb1555, Argb1555, Rgba5551, Argb8, Xrgb8, Abgr8 };

// Masks are compared exactly, alpha included, because the readers and writers below have their bit
// positions built in. A format that differs in one mask must not reach them.
bool Masks(const PixelFormat& f, int bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return f.ChannelCount == 0 && f.CompressedType == 0 && f.ColorBits == bits && f.PixelBytes == bits / 8 &&
         f.RedMask == r && f.GreenMask == g && f.BlueMask == b && f.AlphaMask == a;
}

// Names the layouts that have dedicated loops. Other means none fits and the caller has to try
// another route; it is a normal answer, not an error.
Layout Classify(const PixelFormat& f) {
  if (f.ChannelCount != 0 || f.CompressedType != 0) return Layout::Other;
  // Decided by size alone, without looking at masks: a palette pixel is an index, and its colours
  // come from the table.
  if (f.PixelBytes == 1 && f.ColorBits == 8) return Layout::Palette8;
  if (Masks(f, 24, 0xFF0000, 0xFF00, 0xFF, 0)) return Layout::Rgb24;
  if (Masks(f, 24, 0xFF, 0xFF00, 0xFF0000, 0)) return Layout::Bgr24;
  if (Masks(f, 16, 0xF800, 0x7E0, 0x1F, 0)) return Layout::Rgb565;
  if (Masks(f, 16, 0x7C00, 0x3E0, 0x1F, 0)) return Layout::Xrgb1555;
  if (Masks(f, 16, 0x7C00, 0x3E0, 0x1F, 0x8000)) return Layout::Argb1555;
  if (Masks(f, 16, 0xF800, 0x7C0, 0x3E, 0x1)) return Layout::Rgba5551;
  if (Masks(f, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)) return Layout::Argb8;
  if (Masks(f, 32, 0xFF0000, 0xFF00, 0xFF, 0)) return Layout::Xrgb8;
  if (Masks(f, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)) return Layout::Abgr8;
  return Layout::Other;
}

// Readers give ARGB8 values.
struct ReadRgb24 {
  static constexpr int bytes = 3;
  static std::uint32_t Read(const std::uint8_t* p) { return 0xFF000000u | ReadLe(p, 3); }
};
// Byte 0 is red here, so bytes 1, 2, 3 give 0xFF010203.
struct ReadBgr24 {
  static constexpr int bytes = 3;
  static std::uint32_t Read(const std::uint8_t* p) {
    return 0xFF000000u | static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
  }
};
// 5- and 6-bit channels widen to 8 bits by repeating their high bits below them (x << 3 | x >> 2,
// x << 2 | x >> 4): a shift alone left 16-bit white at 248, darker than the same white sampled
// from a 16-bit texture or drawn by the software path.
constexpr std::uint32_t Widen5(std::uint32_t x) { return x << 3 | x >> 2; }
constexpr std::uint32_t Widen6(std::uint32_t x) { return x << 2 | x >> 4; }
// Being ARGB8 in between, 0xF800 reads as 0xFFFF0000: red 31 widens to 255 and alpha is filled in.
struct Read565 {
  static constexpr int bytes = 2;
  static std::uint32_t Read(const std::uint8_t* p) {
    const std::uint32_t v = ReadLe(p, 2);
    return 0xFF000000u | Widen5(v >> 11 & 0x1F) << 16 | Widen6(v >> 5 & 0x3F) << 8 | Widen5(v & 0x1F);
  }
};
struct ReadX1555 {
  static constexpr int bytes = 2;
  static std::uint32_t Read(const std::uint8_t* p) {
    const std::uint32_t v = ReadLe(p, 2);
    return 0xFF000000u | Widen5(v >> 10 & 0x1F) << 16 | Widen5(v >> 5 & 0x1F) << 8 | Widen5(v & 0x1F);
  }
};
// The single alpha bit becomes 0 or 255; nothing between can occur.
struct ReadA1555 {
  static constexpr int bytes = 2;
  static std::uint32_t Read(const std::uint8_t* p) {
    const std::uint32_t v = ReadLe(p, 2);
    return ((v & 0x8000) ? 0xFF000000u : 0u) | Widen5(v >> 10 & 0x1F) << 16 | Widen5(v >> 5 & 0x1F) << 8 |
           Widen5(v & 0x1F);
  }
};
struct ReadArgb8 {
  static constexpr int bytes = 4;
  static std::uint32_t Read(const std::uint8_t* p) { return ReadLe(p, 4); }
};
// The spare byte may hold anything, so alpha is forced to 255 and not taken from it.
struct ReadXrgb8 {
  static constexpr int bytes = 4;
  static std::uint32_t Read(const std::uint8_t* p) { return 0xFF000000u | ReadLe(p, 4); }
};
// R, G, B, A bytes (a GL read-back of the screen).
struct ReadAbgr8 {
  static constexpr int bytes = 4;
  static std::uint32_t Read(const std::uint8_t* p) {
    const std::uint32_t v = ReadLe(p, 4);
    // Green and alpha stay in place while red and blue change sides: 0x44332211 becomes
    // 0x44112233.
    return (v & 0xFF00FF00u) | (v & 0xFF) << 16 | (v >> 16 & 0xFF);
  }
};

struct WriteArgb8 {
  static constexpr int bytes = 4;
  static void Write(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
};
// Puts 255 in the spare byte whatever alpha came in, so the pixel also reads as opaque where that
// byte is taken for alpha.
struct WriteXrgb8 {
  static constexpr int bytes = 4;
  static void Write(std::uint8_t* p, std::uint32_t v) {
    v |= 0xFF000000u;
    std::memcpy(p, &v, 4);
  }
};
struct WriteAbgr8 {
  static constexpr int bytes = 4;
  static void Write(std::uint8_t* p, std::uint32_t v) {
    const std::uint32_t o = (v & 0xFF00FF00u) | (v & 0xFF) << 16 | (v >> 16 & 0xFF);
    std::memcpy(p, &o, 4);
  }
};
struct WriteRgb24 {
  static constexpr int bytes = 3;
  static void Write(std::uint8_t* p, std::uint32_t v) { WriteLe(p, v, 3); }
};
// The memcpy allows destination addresses that are not aligned for 16-bit access.
inline void Store16(std::uint8_t* p, std::uint32_t v) {
  const std::uint16_t h = static_cast<std::uint16_t>(v);
  std::memcpy(p, &h, 2);
}
struct Write565 {
  static constexpr int bytes = 2;
  // Keeps the top bits of each channel by shift and mask, without rounding. 0xFF804020 gives red
  // 16, green 16, blue 4, which is 0x8204.
  static void Write(std::uint8_t* p, std::uint32_t v) { Store16(p, (v >> 8 & 0xF800) | (v >> 5 & 0x7E0) | (v >> 3 & 0x1F)); }
};
struct WriteX1555 {
  static constexpr int bytes = 2;
  static void Write(std::uint8_t* p, std::uint32_t v) {
    // The unused top bit is written as 1 here; PaletteLoop clears it again for palette sources.
    Store16(p, 0x8000 | (v >> 9 & 0x7C00) | (v >> 6 & 0x3E0) | (v >> 3 & 0x1F));
  }
};
struct WriteA1555 {
  static constexpr int bytes = 2;
  static void Write(std::uint8_t* p, std::uint32_t v) {
    // Bit 31 moves to bit 15, so an alpha of 128 or more becomes 1 and anything less becomes 0.
    Store16(p, (v >> 16 & 0x8000) | (v >> 9 & 0x7C00) | (v >> 6 & 0x3E0) | (v >> 3 & 0x1F));
  }
};
struct WriteRgba5551 {
  static constexpr int bytes = 2;
  static void Write(std::uint8_t* p, std::uint32_t v) {
    // Alpha sits in the lowest bit, which moves the colour fields: green's top five bits go to
    // bits 6 to 10 and blue's to bits 1 to 5.
    Store16(p, (v >> 8 & 0xF800) | (v >> 5 & 0x7C0) | (v >> 2 & 0x3E) | (v >> 31));
  }
};

// The rectangle as the dedicated loops need it. The pointers are image origins and the loops add
// the offsets themselves, so a corner must not be applied beforehand. Pitches are in bytes, and
// offsets are computed as ptrdiff_t, which lets a negative pitch walk upwards.
struct Block {
  std::uint8_t* dst;
  int dstPitch;
  const std::uint8_t* src;
  int srcPitch;
  int left, top, width, height, dx, dy;
  bool key;
  // Holds 0xRRGGBB with a zero top byte; RunLoop compares it with the low 24 bits of a pixel.
  std::uint32_t keyColor;
};

// Rows copied as they are, `bytes` per pixel on both sides.
void CopyRows(const Block& b, int bytes) {
  for (int j = 0; j < b.height; ++j) {
    // Copies just the rectangle's width, leaving row padding and neighbouring pixels alone. As it
    // is a memcpy, the two areas must not overlap.
    std::memcpy(b.dst + static_cast<std::ptrdiff_t>(b.dy + j) * b.dstPitch + static_cast<std::ptrdiff_t>(b.dx) * bytes,
                b.src + static_cast<std::ptrdiff_t>(b.top + j) * b.srcPitch + static_cast<std::ptrdiff_t>(b.left) * bytes,
                static_cast<std::size_t>(b.width) * bytes);
  }
}

// Any reader joins any writer through an ARGB8 value in between, so a new layout needs one reader
// or writer and not a loop per pair. The types are fixed at compile time, which leaves no
// per-pixel choice of format.
template <class R, class W>
void RunLoop(const Block& b) {
  for (int j = 0; j < b.height; ++j) {
    const std::uint8_t* sp = b.src + static_cast<std::ptrdiff_t>(b.top + j) * b.srcPitch + static_cast<std::ptrdiff_t>(b.left) * R::bytes;
    std::uint8_t* dp = b.dst + static_cast<std::ptrdiff_t>(b.dy + j) * b.dstPitch + static_cast<std::ptrdiff_t>(b.dx) * W::bytes;
    // Tested once a row, keeping the plain loop free of the comparison.
    if (b.key) {
      for (int i = 0; i < b.width; ++i, sp += R::bytes, dp += W::bytes) {
        const std::uint32_t v = R::Read(sp);
        // A keyed pixel gets alpha 0 and keeps its colour, and all others become opaque. With key
        // 0xFF00FF, 0xFFFF00FF turns into 0x00FF00FF.
        W::Write(dp, (v & 0xFFFFFFu) == b.keyColor ? (v & 0xFFFFFFu) : (v | 0xFF000000u));
      }
    } else {
      for (int i = 0; i < b.width; ++i, sp += R::bytes, dp += W::bytes) W::Write(dp, R::Read(sp));
    }
  }
}

// Returns false without having written anything, so the caller can still take another route.
template <class R>
bool DispatchWriter(Layout destination, const Block& b) {
  switch (destination) {
    case Layout::Argb8: RunLoop<R, WriteArgb8>(b); return true;
    case Layout::Abgr8: RunLoop<R, WriteAbgr8>(b); return true;
    case Layout::Argb1555: RunLoop<R, WriteA1555>(b); return true;
    case Layout::Rgba5551: RunLoop<R, WriteRgba5551>(b); return true;
    default: break;
  }
  // The remaining layouts have no alpha to carry the result of keying, so a keyed call is turned
  // away here.
  if (b.key) return false;
  switch (destination) {
    case Layout::Xrgb8: RunLoop<R, WriteXrgb8>(b); return true;
    case Layout::Rgb24: RunLoop<R, WriteRgb24>(b); return true;
    case Layout::Rgb565: RunLoop<R, Write565>(b); return true;
    case Layout::Xrgb1555: RunLoop<R, WriteX1555>(b); return true;
    default: return false;
  }
}

// Palette sources go through a table of destination values built once per call.
template <class W>
void PaletteLoop(const Block& b, const PixelFormat& source, Layout destination) {
  // Four bytes hold the widest destination pixel; narrower writers fill just the front of each
  // row.
  std::uint8_t table[256][4];
  const bool sourceAlpha = source.AlphaWidth != 0;
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t entry = EntryValue(source.Palette[i]);
    // Without declared alpha the entry's fourth byte has no meaning, so the colour is made opaque.
    std::uint32_t v = sourceAlpha ? entry : (entry | 0xFF000000u);
    if (b.key) v = entry == b.keyColor ? (entry & 0xFFFFFFu) : ((entry & 0xFFFFFFu) | 0xFF000000u);
    W::Write(table[i], v);
    // Byte 1 is the high byte of the little-endian 16-bit pixel, and this clears the spare bit
    // WriteX1555 set.
    if (destination == Layout::Xrgb1555) table[i][1] &= 0x7F;
  }
  for (int j = 0; j < b.height; ++j) {
    const std::uint8_t* sp = b.src + static_cast<std::ptrdiff_t>(b.top + j) * b.srcPitch + b.left;
    std::uint8_t* dp = b.dst + static_cast<std::ptrdiff_t>(b.dy + j) * b.dstPitch + static_cast<std::ptrdiff_t>(b.dx) * W::bytes;
    // The index is looked up and the finished pixel copied, so no colour arithmetic remains in the
    // loop.
    for (int i = 0; i < b.width; ++i, dp += W::bytes) std::memcpy(dp, table[sp[i]], W::bytes);
  }
}

// Same split as DispatchWriter: destinations with alpha first, then the ones that cannot be keyed.
bool DispatchPalette(Layout destination, const Block& b, const PixelFormat& source) {
  switch (destination) {
    case Layout::Argb8: PaletteLoop<WriteArgb8>(b, source, destination); return true;
    case Layout::Abgr8: PaletteLoop<WriteAbgr8>(b, source, destination); return true;
    case Layout::Argb1555: PaletteLoop<WriteA1555>(b, source, destination); return true;
    case Layout::Rgba5551: PaletteLoop<WriteRgba5551>(b, source, destination); return true;
    default: break;
  }
  if (b.key) return false;
  switch (destination) {
    case Layout::Xrgb8: PaletteLoop<WriteXrgb8>(b, source, destination); return true;
    case Layout::Rgb24: PaletteLoop<WriteRgb24>(b, source, destination); return true;
    case Layout::Rgb565: PaletteLoop<Write565>(b, source, destination); return true;
    case Layout::Xrgb1555: PaletteLoop<WriteX1555>(b, source, destination); return true;
    default: return false;
  }
}

// Picks the reader by source layout and leaves the writer to DispatchWriter. False means nothing
// was written, and ConvertPixelFormatRect goes on to its next route.
bool DedicatedLoop(Layout source, Layout destination, const Block& b, const PixelFormat& sourceFormat) {
  if (b.key) {
    // Keyed loops compare the source's 0xRRGGBB (24- and 32-bit sources) or its palette entry.
    switch (source) {
      case Layout::Palette8: return DispatchPalette(destination, b, sourceFormat);
      case Layout::Rgb24: return DispatchWriter<ReadRgb24>(destination, b);
      case Layout::Bgr24: return DispatchWriter<ReadBgr24>(destination, b);
      case Layout::Xrgb8: return DispatchWriter<ReadXrgb8>(destination, b);
      // 16-bit sources are left to GeneralRoute, which compares the key in raw channel values and
      // not in widened ones.
      default: return false;
    }
  }
  if (source == Layout::Argb8 && destination == Layout::Xrgb8) {
    // Whole pixels: the alpha byte lands in the spare byte.
    CopyRows(b, 4);
    return true;
  }
  if (source == Layout::Xrgb8 && destination == Layout::Argb8) {
    // Whole pixels with the spare byte made opaque: words the compiler can take several at a
    // time (a 4K movie frame goes so into a Direct3D 9 picture at every new frame).
    for (int j = 0; j < b.height; ++j) {
      const std::uint8_t* sp = b.src + static_cast<std::ptrdiff_t>(b.top + j) * b.srcPitch + static_cast<std::ptrdiff_t>(b.left) * 4;
      std::uint8_t* dp = b.dst + static_cast<std::ptrdiff_t>(b.dy + j) * b.dstPitch + static_cast<std::ptrdiff_t>(b.dx) * 4;
      for (int i = 0; i < b.width; ++i) {
        std::uint32_t v;
        std::memcpy(&v, sp + static_cast<std::ptrdiff_t>(i) * 4, 4);
        v |= 0xFF000000u;
        std::memcpy(dp + static_cast<std::ptrdiff_t>(i) * 4, &v, 4);
      }
    }
    return true;
  }
  switch (source) {
    case Layout::Palette8: return DispatchPalette(destination, b, sourceFormat);
    case Layout::Rgb24: return DispatchWriter<ReadRgb24>(destination, b);
    case Layout::Bgr24: return DispatchWriter<ReadBgr24>(destination, b);
    case Layout::Rgb565: return DispatchWriter<Read565>(destination, b);
    case Layout::Xrgb1555: return DispatchWriter<ReadX1555>(destination, b);
    case Layout::Argb1555: return DispatchWriter<ReadA1555>(destination, b);
    case Layout::Argb8: return DispatchWriter<ReadArgb8>(destination, b);
    case Layout::Xrgb8: return DispatchWriter<ReadXrgb8>(destination, b);
    case Layout::Abgr8: return DispatchWriter<ReadAbgr8>(destination, b);
    default: return false;
  }
}

// One- and two-channel 8-bit sources into one or two channels or into the 32-bit layouts.
bool SmallChannelLoop(const PixelFormat& s, const PixelFormat& d, const Block& b) {
  if (s.ChannelCount > 2 || s.ChannelBits != 8 || s.FloatFlag) return false;
  const bool toChannels = d.ChannelCount != 0 && d.ChannelBits == 8 && !d.FloatFlag && d.ChannelCount <= 2;
  const Layout dl = Classify(d);
  const bool toWide = dl == Layout::Argb8 || dl == Layout::Xrgb8 || dl == Layout::Abgr8;
  if (!toChannels && !toWide) return false;
  // Two channels into one is not done here and falls through to the general route.
  if (toChannels && s.ChannelCount == 2 && d.ChannelCount == 1) return false;
  const int sb = s.ChannelCount;
  const int db = toChannels ? d.ChannelCount : 4;
  for (int j = 0; j < b.height; ++j) {
    const std::uint8_t* sp = b.src + static_cast<std::ptrdiff_t>(b.top + j) * b.srcPitch + static_cast<std::ptrdiff_t>(b.left) * sb;
    std::uint8_t* dp = b.dst + static_cast<std::ptrdiff_t>(b.dy + j) * b.dstPitch + static_cast<std::ptrdiff_t>(b.dx) * db;
    for (int i = 0; i < b.width; ++i, sp += sb, dp += db) {
      const std::uint8_t c0 = sp[0];
      // A single channel is doubled, so a two-channel destination gets the same value twice.
      const std::uint8_t c1 = sb == 2 ? sp[1] : c0;
      if (db == 1) {
        dp[0] = c0;
      } else if (db == 2) {
        dp[0] = c0;
        dp[1] = c1;
      } else if (sb == 1) {
        // One channel spreads over all four bytes, alpha or spare byte included: 10 gives 10, 10,
        // 10, 10.
        dp[0] = dp[1] = dp[2] = dp[3] = c0;
      } else {
        // The two channels alternate: 10 and 200 become bytes 10, 200, 10, 200. In ARGB8 that is
        // 10 in blue and red, 200 in green and alpha.
        dp[0] = c0;
        dp[1] = c1;
        dp[2] = c0;
        dp[3] = c1;
      }
    }
  }
  return true;
}

bool IsFloatSide(const PixelFormat& f) { return f.ChannelCount != 0 && f.FloatFlag != 0; }
bool IsWideChannelSide(const PixelFormat& f) { return f.ChannelCount != 0 && (f.FloatFlag != 0 || f.ChannelBits == 16); }

}  // namespace

// Settles the options first, then takes the first route that fits: raw copy, palette cases, keyed
// copy, dedicated loops, general route. Returns -1 for an empty rectangle or an unsupported pair,
// otherwise 0, except that a plain palette copy returns the largest index it met. Callers must
// therefore test for -1 and not for non-zero. The rectangle is not clipped, so it has to lie
// inside the source and, moved to destinationX and destinationY, inside the destination.
int ConvertPixelFormatRect(void* destination, int destinationPitch, const PixelFormat* destinationFormat,
                           const void* source, int sourcePitch, const PixelFormat* sourceFormat,
                           const void* alphaImage, int alphaPitch, const PixelFormat* alphaFormat,
                           const RECT* sourceRect, int transparentFlag, std::uint32_t transparentColor,
                           int ditherMode, int alphaOnly, int alphaFromRed, int paletteRemap, int destinationX,
                           int destinationY) {
  const PixelFormat& d = *destinationFormat;
  const PixelFormat& s = *sourceFormat;
  auto* dst = static_cast<std::uint8_t*>(destination);
  const auto* src = static_cast<const std::uint8_t*>(source);
  const int left = sourceRect->left, top = sourceRect->top;
  const int width = sourceRect->right - sourceRect->left;
  const int height = sourceRect->bottom - sourceRect->top;

  // Option clean-up.
  const bool destinationAlpha = PixelFormatHasAlpha(d);
  // An alpha image counts only when its format comes with it and the destination can store alpha.
  bool useAlphaImage = alphaImage != nullptr && alphaFormat != nullptr && destinationAlpha;
  // Keying yields to the other origins of alpha: an alpha image, the source's own alpha, or alpha
  // from red. It is dropped silently, not reported.
  bool key = transparentFlag != 0 && destinationAlpha && !useAlphaImage && !PixelFormatHasAlpha(s) && !alphaFromRed;
  // For float and 16-bit channels neither keying nor an alpha image applies; the other options
  // stay in force.
  if (IsWideChannelSide(s) || IsWideChannelSide(d)) {
    key = false;
    useAlphaImage = false;
  }
  const std::uint32_t keyColor = transparentColor & 0xFFFFFFu;

  if (width <= 0 || height <= 0) return -1;
  // The key flag starts false and is set just before the dedicated loops; the plain copies do not
  // look at it.
  Block block{dst, destinationPitch, src, sourcePitch, left, top, width, height, destinationX, destinationY, false, keyColor};
  const bool anyOption = useAlphaImage || key || ditherMode != DitherNone || alphaOnly || alphaFromRed;

  Side sd, ss;
  if (IsFloatSide(s) || IsFloatSide(d)) {
    // Equal float layouts are copied as bytes, because the general route would bring each channel
    // down to 8 bits.
    if (!anyOption && s.FloatFlag == d.FloatFlag && s.ChannelBits == d.ChannelBits &&
        s.ChannelCount == d.ChannelCount && s.PixelBytes == d.PixelBytes) {
      CopyRows(block, s.PixelBytes);
      return 0;
    }
  } else if (d.ChannelCount == 0 && d.ColorBits == 4) {
    // Two pixels share a byte, so a rectangle has to start on an even destination column.
    if (s.ColorBits != 8 || s.ChannelCount != 0 || (destinationX & 1) != 0) return -1;
    for (int j = 0; j < height; ++j) {
      const std::uint8_t* sp = src + static_cast<std::ptrdiff_t>(top + j) * sourcePitch + left;
      std::uint8_t* dp = dst + static_cast<std::ptrdiff_t>(destinationY + j) * destinationPitch + destinationX / 2;
      int i = 0;
      // The left pixel goes into the low half: indices 1 and 2 make 0x21. Indices are cut to 4
      // bits and not matched by colour.
      for (; i + 1 < width; i += 2) *dp++ = static_cast<std::uint8_t>((sp[i + 1] & 0xF) << 4 | (sp[i] & 0xF));
      // With an odd width the last byte is written whole, its high half 0.
      if (i < width) *dp = static_cast<std::uint8_t>(sp[i] & 0xF);
    }
    return 0;
  } else {
    const bool bothPalette = s.ChannelCount == 0 && d.ChannelCount == 0 && s.ColorBits == 8 && d.ColorBits == 8 &&
                             s.PixelBytes == 1 && d.PixelBytes == 1;
    // Remapping is worthwhile only when the palettes differ; equal ones go on to the plain index
    // copy.
    if (paletteRemap && bothPalette && std::memcmp(s.Palette, d.Palette, sizeof s.Palette) != 0) {
      std::uint8_t map[256];
      for (int i = 0; i < 256; ++i) {
        const PaletteEntry& e = s.Palette[i];
        // The nearest entry is found once per index, 256 times in all, and not again for each
        // pixel.
        map[i] = static_cast<std::uint8_t>(PackPixelColor(&d, e.Red, e.Green, e.Blue, 0));
      }
      for (int j = 0; j < height; ++j) {
        const std::uint8_t* sp = src + static_cast<std::ptrdiff_t>(top + j) * sourcePitch + left;
        std::uint8_t* dp = dst + static_cast<std::ptrdiff_t>(destinationY + j) * destinationPitch + destinationX;
        for (int i = 0; i < width; ++i) dp[i] = map[sp[i]];
      }
      return 0;
    }
    if (d.ChannelCount == 0 && d.ColorBits == 8 && d.PixelBytes == 1) {
      // A direct-colour pixel is unpacked and matched to the destination palette one by one.
      if (s.ChannelCount == 0 && (s.ColorBits == 16 || s.ColorBits == 24 || s.ColorBits == 32) && !alphaFromRed) {
        for (int j = 0; j < height; ++j) {
          const std::uint8_t* sp =
              src + static_cast<std::ptrdiff_t>(top + j) * sourcePitch + static_cast<std::ptrdiff_t>(left) * s.PixelBytes;
          std::uint8_t* dp = dst + static_cast<std::ptrdiff_t>(destinationY + j) * destinationPitch + destinationX;
          for (int i = 0; i < width; ++i, sp += s.PixelBytes) {
            int r = 0, g = 0, b = 0;
            UnpackPixelColor(&s, ReadLe(sp, s.PixelBytes), &r, &g, &b, nullptr);
            dp[i] = static_cast<std::uint8_t>(PackPixelColor(&d, r, g, b, 0));
          }
        }
        return 0;
      }
      if (bothPalette && !alphaOnly && !alphaFromRed) {
        int largest = 0;
        for (int j = 0; j < height; ++j) {
          const std::uint8_t* sp = src + static_cast<std::ptrdiff_t>(top + j) * sourcePitch + left;
          std::uint8_t* dp = dst + static_cast<std::ptrdiff_t>(destinationY + j) * destinationPitch + destinationX;
          std::memcpy(dp, sp, static_cast<std::size_t>(width));
          // The largest index of each row is folded into the result: rows holding 3, 7, 5 and 2,
          // 4, 1 return 7.
          largest = std::max<int>(largest, *std::max_element(sp, sp + width));
        }
        return largest;
      }
    }
    const bool sameLayout = s.ChannelCount == 0 && d.ChannelCount == 0 && s.ColorBits == d.ColorBits &&
                            s.PixelBytes == d.PixelBytes && s.RedMask == d.RedMask && s.GreenMask == d.GreenMask &&
                            s.BlueMask == d.BlueMask && s.AlphaMask == d.AlphaMask;
    // Identical masks leave nothing to convert, provided no option asks for a change.
    if (sameLayout && !anyOption) {
      CopyRows(block, s.PixelBytes);
      return 0;
    }
    // Here the two formats differ in alpha alone, such as XRGB8 into ARGB8, so colours can stay as
    // they are while the alpha bits are set or cleared. One-byte pixels are excluded because they
    // hold an index.
    if (key && s.ChannelCount == 0 && d.ChannelCount == 0 && s.ColorBits == d.ColorBits &&
        s.RedMask == d.RedMask && s.GreenMask == d.GreenMask && s.BlueMask == d.BlueMask && s.PixelBytes == d.PixelBytes &&
        s.PixelBytes >= 2) {
      const std::uint32_t keyValue = PackPixelColor(&d, keyColor >> 16, (keyColor >> 8) & 255, keyColor & 255, 255);
      const std::uint32_t rgb = d.RedMask | d.GreenMask | d.BlueMask;
      const int bytes = s.PixelBytes;
      for (int j = 0; j < height; ++j) {
        const std::uint8_t* sp = src + static_cast<std::ptrdiff_t>(top + j) * sourcePitch + static_cast<std::ptrdiff_t>(left) * bytes;
        std::uint8_t* dp = dst + static_cast<std::ptrdiff_t>(destinationY + j) * destinationPitch +
                           static_cast<std::ptrdiff_t>(destinationX) * bytes;
        for (int i = 0; i < width; ++i, sp += bytes, dp += bytes) {
          const std::uint32_t v = ReadLe(sp, bytes);
          // Comparing under the colour masks ignores whatever the spare bits hold. With key
          // 0xFF00FF, 0x00FF00FF keeps alpha 0 and 0x00FF00FE becomes 0xFFFF00FE.
          WriteLe(dp, (v & rgb) == (keyValue & rgb) ? (v & ~d.AlphaMask) : (v | d.AlphaMask), bytes);
        }
      }
      return 0;
    }
    // The dedicated loops know no option but the key, so the others must go to the general route.
    if (!useAlphaImage && ditherMode == DitherNone && !alphaOnly && !alphaFromRed) {
      block.key = key;
      if (DedicatedLoop(Classify(s), Classify(d), block, s)) return 0;
      // SmallChannelLoop does not look at the key, hence the test before it.
      if (!key && SmallChannelLoop(s, d, block)) return 0;
    }
  }

  // The general route.
  Side sa;
  if (!DescribeSide(d, sd) || !DescribeSide(s, ss)) return -1;
  // An alpha image in a layout that cannot be described is ignored and does not fail the call;
  // alpha then comes from the source or is opaque.
  if (useAlphaImage && !DescribeSide(*alphaFormat, sa)) useAlphaImage = false;
  Options o{useAlphaImage, key, keyColor, ditherMode, alphaOnly != 0, alphaFromRed != 0};
  return GeneralRoute(dst, destinationPitch, sd, src, sourcePitch, ss, static_cast<const std::uint8_t*>(alphaImage),
                      alphaPitch, useAlphaImage ? &sa : nullptr, left, top, width, height, o, destinationX,
                      destinationY);
}

}  // namespace ZeDod
