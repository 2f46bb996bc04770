// The blend rules of the point blit on 16-bit 5:6:5 pixels. The channels keep their 5 and 6
// bits through all arithmetic and index the lookup tables directly, so these rules round
// differently from the 32-bit ones and are not interchangeable with them. Each rule turns one
// source colour word and the destination word under it into the new destination word.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod::Blend16 {

using u32 = std::uint32_t;

struct Rgb {
  u32 r, g, b;
};

inline Rgb Split(u32 w) { return {(w >> 11) & 31, (w >> 5) & 63, w & 31}; }
inline u32 Join(const Rgb& c) { return c.r << 11 | c.g << 5 | c.b; }

inline u32 Mix8(u32 x, u32 d, u32 w) { return (x * w + d * (256 - w)) >> 8; }
inline u32 Mix16(u32 x, u32 d, u32 w) { return (x * w + d * (65536 - w)) >> 16; }

// D moved toward X by the parameter's row of the signed table (truncated toward D).
inline u32 Step(const int* signedRow, u32 d, u32 x) {
  return static_cast<u32>(static_cast<int>(d) + signedRow[256 + static_cast<int>(x) - static_cast<int>(d)]);
}

inline u32 PackedAdd(u32 t, u32 d) {
  const u32 w = (t & 0xF7DEF7DF) + (d & 0xF7DEF7DF);
  const u32 k = w & 0x08210820;
  return ((k - (k >> 5)) | w | ((t | d) & 0x08210820)) & 0xFFFF;
}

inline u32 PackedSubtract(u32 t, u32 d) {
  const u32 w = (d | 0x08210820) - (t & 0xF7DEF7DF);
  const u32 k = w & 0x08210820;
  return ((k - (k >> 5)) & w) & 0xFFFF;
}

// The draw-bright rows, located once per blit.
struct BrightRows {
  const int* red = MemImgMulTable[(MemImgDrawBright >> 16) & 0xFF];
  const int* green = MemImgMulTable[(MemImgDrawBright >> 8) & 0xFF];
  const int* blue = MemImgMulTable[MemImgDrawBright & 0xFF];
  Rgb Apply(const Rgb& c) const {
    return {static_cast<u32>(red[c.r]), static_cast<u32>(green[c.g]), static_cast<u32>(blue[c.b])};
  }
};

// The prepared source colour S': complemented within each channel's width for the inverse
// blend, then through the draw-bright rows unless the draw-bright is white.
template <bool White, bool Invert>
struct Prepare {
  BrightRows bright;
  Rgb operator()(u32 s) const {
    if constexpr (Invert) s = ~s & 0xFFFF;
    if constexpr (White) {
      return Split(s);
    } else {
      return bright.Apply(Split(s));
    }
  }
};

// Mode 0, and mode 1 at parameter 255.
template <bool White>
struct Copy {
  static constexpr bool StoresWholeWord = White;
  static constexpr bool AlphaZeroKeeps = true;
  Prepare<White, false> prepare;
  u32 NoAlpha(u32 s, u32) const {
    if constexpr (White) {
      return s;
    } else {
      return Join(prepare(s));
    }
  }
  u32 Alpha(u32 s, u32 a, u32 d) const {
    const Rgb x = prepare(s), y = Split(d);
    return Join({Mix8(x.r, y.r, a), Mix8(x.g, y.g, a), Mix8(x.b, y.b, a)});
  }
};

// Mode 1 (parameter 1..254) and mode 10, which blends the complemented source.
template <bool White, bool Invert>
struct AlphaBlend {
  static constexpr bool StoresWholeWord = false;
  static constexpr bool AlphaZeroKeeps = true;
  Prepare<White, Invert> prepare;
  const int* signedRow;
  u32 p;
  explicit AlphaBlend(int param) : signedRow(MemImgSignedMulTable[param]), p(static_cast<u32>(param)) {}
  u32 NoAlpha(u32 s, u32 d) const {
    const Rgb x = prepare(s), y = Split(d);
    return Join({Step(signedRow, y.r, x.r), Step(signedRow, y.g, x.g), Step(signedRow, y.b, x.b)});
  }
  u32 Alpha(u32 s, u32 a, u32 d) const {
    const Rgb x = prepare(s), y = Split(d);
    const u32 w = p * a;
    return Join({Mix16(x.r, y.r, w), Mix16(x.g, y.g, w), Mix16(x.b, y.b, w)});
  }
};

// Modes 2 and 3. The alpha rule scales the raw source by its alpha before the draw-bright.
template <bool White, bool Subtract>
struct AddSubtract {
  static constexpr bool StoresWholeWord = false;
  static constexpr bool AlphaZeroKeeps = false;
  Prepare<White, false> prepare;
  const int* row;
  explicit AddSubtract(int param) : row(MemImgMulTable[param]) {}
  u32 Apply(const Rgb& x, u32 d) const {
    const u32 t = Join({static_cast<u32>(row[x.r]), static_cast<u32>(row[x.g]), static_cast<u32>(row[x.b])});
    if constexpr (Subtract) {
      return PackedSubtract(t, d);
    } else {
      return PackedAdd(t, d);
    }
  }
  u32 NoAlpha(u32 s, u32 d) const { return Apply(prepare(s), d); }
  u32 Alpha(u32 s, u32 a, u32 d) const {
    const Rgb c = Split(s);
    Rgb v{c.r * a >> 8, c.g * a >> 8, c.b * a >> 8};
    if constexpr (!White) v = prepare.bright.Apply(v);
    return Apply(v, d);
  }
};

// Mode 4: the product on each channel's own scale.
template <bool White>
struct Multiply {
  static constexpr bool StoresWholeWord = false;
  static constexpr bool AlphaZeroKeeps = false;
  Prepare<White, false> prepare;
  u32 NoAlpha(u32 s, u32 d) const {
    const Rgb x = prepare(s), y = Split(d);
    return Join({x.r * y.r >> 5, x.g * y.g >> 6, x.b * y.b >> 5});
  }
  u32 Alpha(u32 s, u32 a, u32 d) const {
    const Rgb x = prepare(s), y = Split(d);
    return Join({x.r * a * y.r >> 13, x.g * a * y.g >> 14, x.b * a * y.b >> 13});
  }
};

// Mode 11: the product faded in by the parameter. Under a white draw-bright the alpha rule
// keeps green's product in thirty-seconds of a step.
template <bool White>
struct FadedMultiply {
  static constexpr bool StoresWholeWord = false;
  static constexpr bool AlphaZeroKeeps = true;
  Prepare<White, false> prepare;
  const int* signedRow;
  u32 p;
  explicit FadedMultiply(int param) : signedRow(MemImgSignedMulTable[param]), p(static_cast<u32>(param)) {}
  static Rgb Product(const Rgb& x, const Rgb& y) { return {x.r * y.r >> 5, x.g * y.g >> 6, x.b * y.b >> 5}; }
  u32 NoAlpha(u32 s, u32 d) const {
    const Rgb y = Split(d), m = Product(prepare(s), y);
    return Join({Step(signedRow, y.r, m.r), Step(signedRow, y.g, m.g), Step(signedRow, y.b, m.b)});
  }
  u32 Alpha(u32 s, u32 a, u32 d) const {
    const Rgb x = prepare(s), y = Split(d), m = Product(x, y);
    const u32 w = p * a;
    u32 g;
    if constexpr (White) {
      g = Mix16(x.g * y.g >> 1, 32 * y.g, w) >> 5;
    } else {
      g = Mix16(m.g, y.g, w);
    }
    return Join({Mix16(m.r, y.r, w), g, Mix16(m.b, y.b, w)});
  }
};

}  // namespace ZeDod::Blend16
