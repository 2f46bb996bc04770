// The triangle's pixel rules on 32-bit destinations (bytes blue, green, red, fourth byte).
// Fades divide by 256 per factor; only the brightness and the add and subtract scaling go
// through the 255 table.
#pragma once

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ZeDodSource/ZdMemImgDrawFunction1/BlendRules32.h"
#include "ZeDodSource/ZdMemImgTriangle/TriangleRules.h"

namespace ZeDod::Triangle {

// Textured rules: palette or direct source, one blend kind, blend image or not, white
// brightness or not, source alpha or not, transparency flag or not. Kind 1 at parameter 255
// runs kind 0, and the kinds that draw nothing at parameter 0 never get here.
template <bool Palette, int Kind, bool Blend, bool White, bool Alpha, bool Transparent>
struct TexturedRule32 {
  SourceView src;
  u32 p;
  u32 bright[3];  // blue, green, red

  void operator()(std::uint32_t* pixel, u32 u, u32 v) const {
    u32 word = 0;
    if constexpr (Palette) {
      const u32 index = *src.At(u, v, 1);
      if constexpr (Transparent) {
        if (index == src.key) return;
      }
      word = static_cast<const std::uint32_t*>(src.palette)[index];
    } else {
      word = *reinterpret_cast<const std::uint32_t*>(src.At(u, v, 4));
      if constexpr (Transparent && !Alpha) {
        if (word == src.key) return;
      }
    }
    i64 w = 1;
    int n = 0;
    // Kinds 0 to 4 skip an alpha-0 texel under transparency (kind 4 as the devices' alpha test does).
    if (!TexelWeights<Blend, Alpha && !Palette, Transparent, (Kind <= 4)>(src, u, v, word >> 24, &w, &n)) return;
    const u32 d = *pixel;
    if constexpr (Kind == 0) {
      if constexpr (White) {
        if (n == 0) {
          *pixel = word;
          return;
        }
      }
    }
    u32 out = 0, scaled = 0;
    for (int k = 0; k < 3; ++k) {
      const int shift = 8 * k;
      const u32 s = (word >> shift) & 0xFF, dk = (d >> shift) & 0xFF;
      const u32 x = White ? s : static_cast<u32>(Scale(bright[k], s));
      u32 r = 0;
      if constexpr (Kind == 0) {
        r = n == 0 ? x : Lerp(dk, x, w, n);
      } else if constexpr (Kind == 1) {
        r = Lerp(dk, x, p * w, n + 1);
      } else if constexpr (Kind == 2 || Kind == 3) {
        scaled |= (n == 0 ? static_cast<u32>(Scale(p, x)) : static_cast<u32>((x * w * p) >> (8 * (n + 1)))) << shift;
      } else if constexpr (Kind == 4) {
        r = static_cast<u32>((x * w * dk) >> (8 * (n + 1)));
      } else if constexpr (Kind == 10) {
        const u32 y = White ? 255 - s : static_cast<u32>(Scale(bright[k], 255 - s));
        r = Lerp(dk, y, p * w, n + 1);
      } else {
        r = Lerp(dk, (x * dk) >> 8, p * w, n + 1);
      }
      out |= r << shift;
    }
    if constexpr (Kind == 2) {
      *pixel = Blend32::PackedAdd(scaled, d);
    } else if constexpr (Kind == 3) {
      *pixel = Blend32::PackedSubtract(scaled, d);
    } else {
      *pixel = out | (d & 0xFF000000);
    }
  }
};

// Flat rules: the prepared colour c (bytes scaled by the brightness, fourth byte kept).
template <int Kind>
struct FlatRule32 {
  u32 c, p, scaled;
  void Span(std::uint32_t* pixel, std::int32_t count) const {
    if constexpr (Kind == 0) {
      std::int32_t i = 0;
#if defined(__SSE2__)
      const __m128i four = _mm_set1_epi32(static_cast<int>(c));
      for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + i), four);
#endif
      std::fill_n(pixel + i, count - i, c);
    } else {
      for (std::int32_t i = 0; i < count; ++i) (*this)(pixel + i);
    }
  }
  void operator()(std::uint32_t* pixel) const {
    const u32 d = *pixel;
    if constexpr (Kind == 0) {
      *pixel = c;
    } else if constexpr (Kind == 2) {
      *pixel = Blend32::PackedAdd(scaled, d);
    } else if constexpr (Kind == 3) {
      *pixel = Blend32::PackedSubtract(scaled, d);
    } else {
      u32 out = d & 0xFF000000;
      for (int shift = 0; shift < 24; shift += 8) {
        const u32 ck = (c >> shift) & 0xFF, dk = (d >> shift) & 0xFF;
        u32 r = 0;
        if constexpr (Kind == 1) r = Lerp(dk, ck, p, 1);
        if constexpr (Kind == 4) r = (ck * dk) >> 8;
        if constexpr (Kind == 10) r = Lerp(dk, 255 - ck, p, 1);
        if constexpr (Kind == 11) r = Lerp(dk, (ck * dk) >> 8, p, 1);
        out |= r << shift;
      }
      *pixel = out;
    }
  }
};

}  // namespace ZeDod::Triangle
