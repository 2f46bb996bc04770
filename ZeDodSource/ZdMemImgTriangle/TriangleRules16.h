// The triangle's pixel rules on 16-bit 5:6:5 destinations. Channels keep their widths; fades
// without factors step by the signed 255 table (rounded toward the destination), fades with
// factors divide by 256 per factor, products divide by 32 or 64.
#pragma once

#include <algorithm>

#include "ZeDodSource/ZdMemImgDrawFunction1/BlendRules16.h"
#include "ZeDodSource/ZdMemImgTriangle/TriangleRules.h"

namespace ZeDod::Triangle {

// Turns a texel or a flat colour into a 16-bit pixel write, with the choices fixed for a whole
// draw made by template arguments. The textured rule fetches a texel, may leave the pixel alone,
// takes a weight and a factor count from TexelWeights, then blends blue, green and red in one loop
// and packs them again. The flat rule blends a prepared colour into one pixel or a span. Neither
// keeps state from one pixel to the next.
inline constexpr int Width16[3] = {5, 6, 5};   // blue, green, red
inline constexpr int Shift16[3] = {0, 5, 11};

// d + trunc(p (y - d) / 255).
inline u32 Fade255(u32 p, u32 d, u32 y) { return static_cast<u32>(static_cast<int>(d) + SignedScale(p, static_cast<int>(y) - static_cast<int>(d))); }

// Textured rules: palette, direct or direct with alpha (four bytes a texel, alpha in byte 2).
template <bool Palette, int Kind, bool Blend, bool White, bool Alpha, bool Transparent>
struct TexturedRule16 {
  SourceView src;
  u32 p;
  u32 bright[3];  // blue, green, red

  void operator()(std::uint16_t* pixel, u32 u, u32 v) const {
    // Palette words carry no alpha, so Alpha changes nothing for them.
    constexpr bool HasAlpha = Alpha && !Palette;
    u32 word = 0, a = 255;
    if constexpr (Palette) {
      const u32 index = *src.At(u, v, 1);
      if constexpr (Transparent) {
        // The key is matched against the index, not the colour: two entries of equal colour can
        // differ in transparency.
        if (index == src.key) return;
      }
      word = static_cast<const std::uint16_t*>(src.palette)[index];
    } else if constexpr (HasAlpha) {
      const std::uint8_t* t = src.At(u, v, 4);
      word = static_cast<u32>(t[0]) | static_cast<u32>(t[1]) << 8;
      a = t[2];
    } else {
      word = *reinterpret_cast<const std::uint16_t*>(src.At(u, v, 2));
      if constexpr (Transparent) {
        if (word == src.key) return;
      }
    }
    // Kind 4 skips too: an alpha-0 texel leaves the target under transparency, as on the devices.
    constexpr bool SkipsAlphaZero = Kind <= 4 || Kind == 10;
    i64 w = 1;
    int n = 0;
    if (!TexelWeights<Blend, HasAlpha, Transparent, SkipsAlphaZero>(src, u, v, a, &w, &n)) return;
    const u32 d = *pixel;
    if constexpr (Kind == 0 && White) {
      // Tested per pixel, since an alpha of 255 under transparency leaves n at 0 while other
      // texels bring a factor.
      if (n == 0) {
        *pixel = static_cast<std::uint16_t>(word);
        return;
      }
    }
    // Mirrors TexelWeights: w holds the alpha except where transparency passed a 255 texel without
    // counting it.
    const bool alphaIn = HasAlpha && (!Transparent || a != 255);
    u32 out = 0, scaled = 0;
    for (int k = 0; k < 3; ++k) {
      const int bits = Width16[k], shift = Shift16[k];
      const u32 max = (1u << bits) - 1;
      const u32 s = (word >> shift) & max, dk = (d >> shift) & max;
      const u32 x = White ? s : static_cast<u32>(Scale(bright[k], s));
      u32 r = 0;
      if constexpr (Kind == 0) {
        // Lerp floors, so even a slight fade down moves the channel: dk 10, x 0, w 1, n 1 gives 10
        // + (-10 >> 8) = 9.
        r = n == 0 ? x : Lerp(dk, x, w, n);
      } else if constexpr (Kind == 1) {
        r = n == 0 ? Fade255(p, dk, x) : Lerp(dk, x, p * w, n + 1);
      } else if constexpr (Kind == 2 || Kind == 3) {
        u32 z = x;
        if (alphaIn && Blend) {
          z = static_cast<u32>((x * w) >> 16);
        } else if (alphaIn) {
          // Alpha goes first, then brightness, and the order shows in the rounding: s 3, a 128,
          // brightness 170 gives 1, then 0; the other way round gives 2, then 1.
          z = (s * a) >> 8;
          if constexpr (!White) z = static_cast<u32>(Scale(bright[k], z));
        } else if constexpr (Blend) {
          z = static_cast<u32>((x * w) >> 8);
        }
        scaled |= static_cast<u32>(Scale(p, z)) << shift;
      } else if constexpr (Kind == 4) {
        // Dividing by 64 rather than 63 costs full green a step: 63 * 63 >> 6 = 62.
        r = static_cast<u32>((x * w * dk) >> (bits + 8 * n));
      } else {
        u32 y = 0;
        if constexpr (Kind == 10) {
          y = White ? max - s : static_cast<u32>(Scale(bright[k], max - s));
        } else {
          y = (x * dk) >> bits;
        }
        // At p 255 the table reaches y exactly, but the shifts fall short: from dk 0 to y 31 with
        // w 255 and n 1, 31 * 65025 >> 16 = 30.
        r = n == 0 ? Fade255(p, dk, y) : Lerp(dk, y, p * w, n + 1);
      }
      out |= r << shift;
    }
    if constexpr (Kind == 11 && HasAlpha && !Blend && White) {
      // Green keeps five more bits of the product here.
      if (n == 1) {
        // Both greens stay at their place in the word, so 10 times 10 is 320 * 320 >> 11 = 50,
        // where the loop's 100 >> 6 = 1 stands for only 32. The result replaces the loop's green.
        const i64 gs = word & 0x7E0, gd = d & 0x7E0;
        const i64 g = ((gd * 65536 + (((gs * gd) >> 11) - gd) * a * p) >> 16) & 0x7E0;
        out = (out & ~0x7E0u) | static_cast<u32>(g);
      }
    }
    if constexpr (Kind == 2) {
      *pixel = static_cast<std::uint16_t>(Blend16::PackedAdd(scaled, d));
    } else if constexpr (Kind == 3) {
      *pixel = static_cast<std::uint16_t>(Blend16::PackedSubtract(scaled, d));
    } else {
      *pixel = static_cast<std::uint16_t>(out);
    }
  }
};

// Flat rules: the prepared colour q (each field scaled by its brightness byte).
template <int Kind>
struct FlatRule16 {
  // Kinds 2 and 3 read only scaled, which must be ready beforehand; kinds 0 and 4 read only q, and
  // the fades read q and p.
  u32 q, p, scaled;
  void Span(std::uint16_t* pixel, std::int32_t count) const {
    if constexpr (Kind == 0) {
      std::fill_n(pixel, count, static_cast<std::uint16_t>(q));
    } else {
      for (std::int32_t i = 0; i < count; ++i) (*this)(pixel + i);
    }
  }
  void operator()(std::uint16_t* pixel) const {
    const u32 d = *pixel;
    if constexpr (Kind == 0) {
      *pixel = static_cast<std::uint16_t>(q);
    } else if constexpr (Kind == 2) {
      *pixel = static_cast<std::uint16_t>(Blend16::PackedAdd(scaled, d));
    } else if constexpr (Kind == 3) {
      *pixel = static_cast<std::uint16_t>(Blend16::PackedSubtract(scaled, d));
    } else {
      u32 out = 0;
      for (int k = 0; k < 3; ++k) {
        const int bits = Width16[k], shift = Shift16[k];
        const u32 max = (1u << bits) - 1;
        const u32 c = (q >> shift) & max, dk = (d >> shift) & max;
        u32 r = 0;
        if constexpr (Kind == 1) r = Fade255(p, dk, c);
        if constexpr (Kind == 4) r = (c * dk) >> bits;
        if constexpr (Kind == 10) r = Fade255(p, dk, max - c);
        // With c 16, dk 31 and p 128 the product is 496 >> 5 = 15, and the fade gives 31 - 8 = 23.
        if constexpr (Kind == 11) r = Fade255(p, dk, (c * dk) >> bits);
        out |= r << shift;
      }
      *pixel = static_cast<std::uint16_t>(out);
    }
  }
};

}  // namespace ZeDod::Triangle
