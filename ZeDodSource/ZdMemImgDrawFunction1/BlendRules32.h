// The blend rules of the point blit on 32-bit pixels (bytes blue, green, red, fourth byte).
// Each rule turns one source colour and the destination word under it into the new
// destination word, in two forms: without alpha, and with the source alpha A as a further
// weight. Everything a rule needs from the blend state is looked up once, when it is made.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod::Blend32 {

using u32 = std::uint32_t;

inline u32 Channel(u32 word, int shift) { return (word >> shift) & 0xFF; }

// (X w + D (256 - w)) / 256 for all three colour channels at once; w is at most 256, so every
// lane stays below 2^16 and the two lanes of red and blue never carry into each other.
inline u32 Mix8(u32 x, u32 d, u32 w) {
  const u32 rb = (((x & 0xFF00FF) * w + (d & 0xFF00FF) * (256 - w)) >> 8) & 0xFF00FF;
  const u32 g = (((x & 0xFF00) * w + (d & 0xFF00) * (256 - w)) >> 8) & 0xFF00;
  return rb | g;
}

// (X w + D (65536 - w)) / 65536 per channel, for w up to 255 x 255.
inline u32 Mix16(u32 x, u32 d, u32 w) {
  u32 out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    out |= ((Channel(x, shift) * w + Channel(d, shift) * (65536 - w)) >> 16) << shift;
  }
  return out;
}

inline u32 PackedAdd(u32 t, u32 d) {
  const u32 w = (t & 0x00FEFEFF) + (d & 0x00FEFEFF);
  const u32 k = w & 0x01010100;
  return (k - (k >> 8)) | w | ((t | d) & 0x00010100);
}

inline u32 PackedSubtract(u32 t, u32 d) {
  const u32 w = (d | 0x01010100) - (t & 0xFEFEFEFF);
  const u32 k = w & 0x01010100;
  return (k - (k >> 8)) & w;
}

// The prepared source colour S': blue, green and red of the source (complemented for the
// inverse blend), each through the draw-bright row unless the draw-bright is white. The
// fourth byte is 0.
template <bool White, bool Invert>
struct Prepare {
  const int* brightBlue;
  const int* brightGreen;
  const int* brightRed;

  Prepare() {
    brightBlue = MemImgMulTable[Channel(MemImgDrawBright, 0)];
    brightGreen = MemImgMulTable[Channel(MemImgDrawBright, 8)];
    brightRed = MemImgMulTable[Channel(MemImgDrawBright, 16)];
  }
  u32 operator()(u32 s) const {
    if constexpr (Invert) s = ~s;
    if constexpr (White) {
      return s & 0xFFFFFF;
    } else {
      return static_cast<u32>(brightBlue[Channel(s, 0)]) | static_cast<u32>(brightGreen[Channel(s, 8)]) << 8 |
             static_cast<u32>(brightRed[Channel(s, 16)]) << 16;
    }
  }
};

// Every rule says whether it stores whole source words without alpha (then a plain row copy
// does its work) and whether its alpha rule at A = 0 gives the destination word back
// unchanged (then the skip of alpha-0 pixels needs no branch).

// Mode 0, and mode 1 at parameter 255. Under a white draw-bright the whole source word is
// stored, so A is not used without the transparency flag either.
template <bool White>
struct Copy {
  static constexpr bool StoresWholeWord = White;
  static constexpr bool AlphaZeroKeeps = true;
  Prepare<White, false> prepare;
  u32 NoAlpha(u32 s, u32 d) const {
    if constexpr (White) {
      return s;
    } else {
      return (d & 0xFF000000) | prepare(s);
    }
  }
  u32 Alpha(u32 s, u32 a, u32 d) const { return (d & 0xFF000000) | Mix8(prepare(s), d, a); }
};

// Mode 1 (parameter 1..254) and mode 10, which blends the complemented source.
template <bool White, bool Invert>
struct AlphaBlend {
  static constexpr bool StoresWholeWord = false;
  static constexpr bool AlphaZeroKeeps = true;
  Prepare<White, Invert> prepare;
  u32 p;
  explicit AlphaBlend(int param) : p(static_cast<u32>(param)) {}
  u32 NoAlpha(u32 s, u32 d) const { return (d & 0xFF000000) | Mix8(prepare(s), d, p); }
  u32 Alpha(u32 s, u32 a, u32 d) const { return (d & 0xFF000000) | Mix16(prepare(s), d, p * a); }
};

// Modes 2 and 3: the scaled source is added to or subtracted from the destination word with
// saturation on all channels at once.
template <bool White, bool Subtract>
struct AddSubtract {
  static constexpr bool StoresWholeWord = false;
  static constexpr bool AlphaZeroKeeps = false;
  Prepare<White, false> prepare;
  const int* row;
  u32 p;
  explicit AddSubtract(int param) : row(MemImgMulTable[param]), p(static_cast<u32>(param)) {}
  u32 Apply(u32 t, u32 d) const {
    if constexpr (Subtract) {
      return PackedSubtract(t, d);
    } else {
      return PackedAdd(t, d);
    }
  }
  u32 NoAlpha(u32 s, u32 d) const {
    const u32 x = prepare(s);
    const u32 t = static_cast<u32>(row[Channel(x, 0)]) | static_cast<u32>(row[Channel(x, 8)]) << 8 |
                  static_cast<u32>(row[Channel(x, 16)]) << 16;
    return Apply(t, d);
  }
  u32 Alpha(u32 s, u32 a, u32 d) const {
    const u32 x = prepare(s);
    const u32 w = a * p;
    const u32 t = (Channel(x, 0) * w >> 16) | (Channel(x, 8) * w >> 16) << 8 | (Channel(x, 16) * w >> 16) << 16;
    return Apply(t, d);
  }
};

// Mode 4: the destination times the source, on the 256 scale.
template <bool White>
struct Multiply {
  static constexpr bool StoresWholeWord = false;
  static constexpr bool AlphaZeroKeeps = false;
  Prepare<White, false> prepare;
  u32 NoAlpha(u32 s, u32 d) const {
    const u32 x = prepare(s);
    u32 out = d & 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) out |= (Channel(x, shift) * Channel(d, shift) >> 8) << shift;
    return out;
  }
  u32 Alpha(u32 s, u32 a, u32 d) const {
    const u32 x = prepare(s);
    u32 out = d & 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
      out |= (Channel(x, shift) * a * Channel(d, shift) >> 16) << shift;
    }
    return out;
  }
};

// Mode 11: the product of source and destination, faded in by the parameter.
template <bool White>
struct FadedMultiply {
  static constexpr bool StoresWholeWord = false;
  static constexpr bool AlphaZeroKeeps = true;
  Prepare<White, false> prepare;
  u32 p;
  explicit FadedMultiply(int param) : p(static_cast<u32>(param)) {}
  static u32 Product(u32 x, u32 d) {
    u32 out = 0;
    for (int shift = 0; shift <= 16; shift += 8) out |= (Channel(x, shift) * Channel(d, shift) >> 8) << shift;
    return out;
  }
  u32 NoAlpha(u32 s, u32 d) const { return (d & 0xFF000000) | Mix8(Product(prepare(s), d), d, p); }
  u32 Alpha(u32 s, u32 a, u32 d) const { return (d & 0xFF000000) | Mix16(Product(prepare(s), d), d, p * a); }
};

}  // namespace ZeDod::Blend32
