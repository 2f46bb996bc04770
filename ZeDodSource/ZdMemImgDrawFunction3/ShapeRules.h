// How one colour is combined with the destination pixels a shape covers: the colour is
// prepared once per call (draw-bright), the blend mode and parameter are settled once per call,
// and each shape then runs its loop with one rule object per mode and format, so no mode test
// is left inside a loop. The shapes' rules differ from the point blit's: the draw-bright scales
// by a shift of 8 instead of the table's division by 255, the inverse blend complements the
// already scaled colour, and the 32-bit copy always writes the colour's fourth byte.
#pragma once

#include <cstdint>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/BlendRules16.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/BlendRules32.h"

namespace ZeDod::ShapeRules {

using u32 = std::uint32_t;

// The parameter as the rules use it: a value outside 0..255 would index past the table rows.
inline int ClampedParam(int param) { return param < 0 ? 0 : (param > 255 ? 255 : param); }

// The colour after the draw-bright, in the destination's format. A 16-bit colour keeps only its
// low 16 bits: its red field indexes 32-entry rows, and upper bits would reach past them.
inline u32 PrepareColour(int colourType, u32 colour, u32 bright) {
  if (colourType == MemImgColor565) colour &= 0xFFFF;
  if ((bright & 0xFFFFFF) == 0xFFFFFF) return colour;
  const u32 br = (bright >> 16) & 0xFF, bg = (bright >> 8) & 0xFF, bb = bright & 0xFF;
  if (colourType == MemImgColor565) {
    const Blend16::Rgb c = Blend16::Split(colour);
    return Blend16::Join({(c.r * br) >> 8, (c.g * bg) >> 8, (c.b * bb) >> 8});
  }
  const u32 r = ((Blend32::Channel(colour, 16) * br) >> 8) << 16;
  const u32 g = ((Blend32::Channel(colour, 8) * bg) >> 8) << 8;
  const u32 b = (Blend32::Channel(colour, 0) * bb) >> 8;
  return (colour & 0xFF000000) | r | g | b;
}

// ------------------------------------------------------------------ 32-bit rules

struct Copy32 {
  u32 c;
  u32 operator()(u32) const { return c; }
};
// Alpha blend (parameter 1..254) and the inverse blend, whose colour is complemented first:
// the 8-bit mix (c p + d (256 - p)) / 256 with the colour's share formed once per call.
struct Blend32Rule {
  u32 colourRb, colourG, keep;
  u32 colour, param;
  Blend32Rule(u32 c, u32 p)
      : colourRb((c & 0xFF00FF) * p), colourG((c & 0xFF00) * p), keep(256 - p), colour(c), param(p) {}
  u32 operator()(u32 d) const {
    const u32 rb = ((colourRb + (d & 0xFF00FF) * keep) >> 8) & 0xFF00FF;
    const u32 g = ((colourG + (d & 0xFF00) * keep) >> 8) & 0xFF00;
    return rb | g | (d & 0xFF000000);
  }
};
struct Add32 {
  u32 s;
  u32 operator()(u32 d) const { return Blend32::PackedAdd(s, d); }
};
struct Subtract32 {
  u32 s;
  u32 operator()(u32 d) const { return Blend32::PackedSubtract(s, d); }
};
inline u32 Product32(u32 c, u32 d) {
  const u32 r = ((Blend32::Channel(d, 16) * Blend32::Channel(c, 16)) >> 8) << 16;
  const u32 g = ((Blend32::Channel(d, 8) * Blend32::Channel(c, 8)) >> 8) << 8;
  return r | g | ((Blend32::Channel(d, 0) * Blend32::Channel(c, 0)) >> 8);
}
struct Multiply32 {
  u32 c;
  u32 operator()(u32 d) const { return Product32(c, d) | (d & 0xFF000000); }
};
struct FadedMultiply32 {
  u32 c, p;
  u32 operator()(u32 d) const { return Blend32::Mix8(Product32(c, d), d, p) | (d & 0xFF000000); }
};

// ------------------------------------------------------------------ 16-bit rules

struct Copy16 {
  u32 c;
  u32 operator()(u32) const { return c; }
};
// Alpha blend and inverse blend: each channel steps toward the colour by the parameter's row.
struct Blend16Rule {
  Blend16::Rgb c;
  const int* row;
  u32 operator()(u32 d) const {
    const Blend16::Rgb v = Blend16::Split(d);
    return Blend16::Join({Blend16::Step(row, v.r, c.r), Blend16::Step(row, v.g, c.g), Blend16::Step(row, v.b, c.b)});
  }
};
struct Add16 {
  u32 s;
  u32 operator()(u32 d) const { return Blend16::PackedAdd(s, d); }
};
struct Subtract16 {
  u32 s;
  u32 operator()(u32 d) const { return Blend16::PackedSubtract(s, d); }
};
inline Blend16::Rgb Product16(const Blend16::Rgb& c, const Blend16::Rgb& d) {
  return {(d.r * c.r) >> 5, (d.g * c.g) >> 6, (d.b * c.b) >> 5};
}
struct Multiply16 {
  Blend16::Rgb c;
  u32 operator()(u32 d) const { return Blend16::Join(Product16(c, Blend16::Split(d))); }
};
struct FadedMultiply16 {
  Blend16::Rgb c;
  const int* row;
  u32 operator()(u32 d) const {
    const Blend16::Rgb v = Blend16::Split(d);
    const Blend16::Rgb m = Product16(c, v);
    return Blend16::Join({Blend16::Step(row, v.r, m.r), Blend16::Step(row, v.g, m.g), Blend16::Step(row, v.b, m.b)});
  }
};

// ------------------------------------------------------------------ the whole-call decision

// Reads the renderer's state once, prepares the colour and calls draw(rule, pixel) with the
// rule of the mode and the destination's format, where pixel is a std::uint16_t or
// std::uint32_t value naming the pixel type. Returns false, calling nothing, when the colour
// type or the mode and parameter draw nothing.
template <class Draw>
bool WithShapeRule(int colourType, u32 colour, Draw&& draw) {
  if (colourType != MemImgColor565 && colourType != MemImgColorXrgb8) return false;
  const int mode = MemImgBlendMode;
  const int p = ClampedParam(MemImgBlendParam);
  const u32 c = PrepareColour(colourType, colour, MemImgDrawBright);
  if ((mode == 1 || mode == 2 || mode == 3) && p == 0) return false;
  const int* mul = MemImgMulTable[p];
  const int* step = MemImgSignedMulTable[p];
  if (colourType == MemImgColorXrgb8) {
    const std::uint32_t px = 0;
    const u32 scaled = static_cast<u32>(mul[Blend32::Channel(c, 16)]) << 16 |
                       static_cast<u32>(mul[Blend32::Channel(c, 8)]) << 8 | static_cast<u32>(mul[c & 0xFF]);
    switch (mode) {
      case 0: draw(Copy32{c}, px); return true;
      case 1:
        if (p == 255) {
          draw(Copy32{c}, px);
        } else {
          draw(Blend32Rule{c, static_cast<u32>(p)}, px);
        }
        return true;
      case 2: draw(Add32{scaled}, px); return true;
      case 3: draw(Subtract32{scaled}, px); return true;
      case 4: draw(Multiply32{c}, px); return true;
      case 10: draw(Blend32Rule{~c & 0xFFFFFF, static_cast<u32>(p)}, px); return true;
      case 11: draw(FadedMultiply32{c, static_cast<u32>(p)}, px); return true;
      default: return false;
    }
  }
  const std::uint16_t px = 0;
  const Blend16::Rgb ch = Blend16::Split(c);
  const u32 scaled = static_cast<u32>(mul[ch.r]) << 11 | static_cast<u32>(mul[ch.g]) << 5 | static_cast<u32>(mul[ch.b]);
  switch (mode) {
    case 0: draw(Copy16{c}, px); return true;
    case 1:
      if (p == 255) {
        draw(Copy16{c}, px);
      } else {
        draw(Blend16Rule{ch, step}, px);
      }
      return true;
    case 2: draw(Add16{scaled}, px); return true;
    case 3: draw(Subtract16{scaled}, px); return true;
    case 4: draw(Multiply16{ch}, px); return true;
    case 10: draw(Blend16Rule{{31 - ch.r, 63 - ch.g, 31 - ch.b}, step}, px); return true;
    case 11: draw(FadedMultiply16{ch, step}, px); return true;
    default: return false;
  }
}

#if defined(__SSE2__)
// The 32-bit mix four pixels at a time: per byte (c p + d (256 - p)) >> 8 never exceeds 16 bits,
// and the fourth byte is kept by weighing it with 256 and adding nothing.
inline std::int64_t Blend32Wide(std::uint32_t* pixel, std::int64_t count, const Blend32Rule& rule) {
  const auto lane = [](u32 v) { return static_cast<short>(v); };
  const u32 c = rule.colour, p = rule.param;
  const __m128i add = _mm_setr_epi16(lane((c & 0xFF) * p), lane(((c >> 8) & 0xFF) * p), lane(((c >> 16) & 0xFF) * p),
                                     0, lane((c & 0xFF) * p), lane(((c >> 8) & 0xFF) * p),
                                     lane(((c >> 16) & 0xFF) * p), 0);
  const short k = lane(rule.keep);
  const __m128i weight = _mm_setr_epi16(k, k, k, 256, k, k, k, 256);
  const __m128i zero = _mm_setzero_si128();
  std::int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + i));
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), weight), add), 8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), weight), add), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + i), _mm_packus_epi16(lo, hi));
  }
  return i;
}
#endif

// Combines `count` pixels from `pixel` on, left to right.
template <class Pixel, class Rule>
inline void BlendRun(Pixel* pixel, std::int64_t count, const Rule& rule) {
  std::int64_t i = 0;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<Rule, Blend32Rule>) i = Blend32Wide(pixel, count, rule);
#endif
  for (; i < count; ++i) pixel[i] = static_cast<Pixel>(rule(pixel[i]));
}

}  // namespace ZeDod::ShapeRules
