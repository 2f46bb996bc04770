// The blend rules of the point blit when a blend graph is laid over the source. Each drawn
// pixel carries the factor f of its blend-graph byte (through `MemImgBorderTable`); a pixel
// drawn without alpha weighs W = f, one drawn by its alpha W = f A. All weights of a pixel
// are multiplied into one integer and applied by one shift, so a factor of 255 does not give
// back the rule without blend graph. The same rules serve both formats, with each channel
// at its own width.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/BlendRules16.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/BlendRules32.h"

namespace ZeDod::BlendGraph {

using u32 = std::uint32_t;

// (X w + D (2^n - w)) / 2^n; every term stays below 2^32 for the weights used here.
template <int N>
inline u32 Mix(u32 x, u32 d, u32 w) {
  if constexpr (N == 24) {
    // 255 x 2^24 does not fit beside the product: the signed difference form gives the
    // same value within 64 bits.
    return static_cast<u32>((static_cast<std::uint64_t>(x) * w + static_cast<std::uint64_t>(d) * ((1u << 24) - w)) >>
                            24);
  } else {
    return (x * w + d * ((1u << N) - w)) >> N;
  }
}

// The channels of one format: widths, split and join, the packed add and subtract, and
// what is kept of the destination word (the fourth byte at 32 bits).
template <int ColorType>
struct Format;

template <>
struct Format<MemImgColorXrgb8> {
  static constexpr int Widths[3] = {8, 8, 8};  // blue, green, red
  static void Split(u32 w, u32 c[3]) {
    c[0] = w & 0xFF;
    c[1] = (w >> 8) & 0xFF;
    c[2] = (w >> 16) & 0xFF;
  }
  static u32 Join(const u32 c[3], u32 under) { return (under & 0xFF000000) | c[0] | c[1] << 8 | c[2] << 16; }
  static u32 Add(u32 t, u32 d) { return Blend32::PackedAdd(t, d); }
  static u32 Subtract(u32 t, u32 d) { return Blend32::PackedSubtract(t, d); }
};

template <>
struct Format<MemImgColor565> {
  static constexpr int Widths[3] = {5, 6, 5};  // blue, green, red
  static void Split(u32 w, u32 c[3]) {
    c[0] = w & 31;
    c[1] = (w >> 5) & 63;
    c[2] = (w >> 11) & 31;
  }
  static u32 Join(const u32 c[3], u32) { return c[0] | c[1] << 5 | c[2] << 11; }
  static u32 Add(u32 t, u32 d) { return Blend16::PackedAdd(t, d); }
  static u32 Subtract(u32 t, u32 d) { return Blend16::PackedSubtract(t, d); }
};

// The prepared source S' of every blend-graph rule: the complement for the inverse blend,
// then the draw-bright, before any weight.
template <int ColorType, bool White, bool Invert>
struct Prepare {
  const int* bright[3] = {MemImgMulTable[MemImgDrawBright & 0xFF], MemImgMulTable[(MemImgDrawBright >> 8) & 0xFF],
                          MemImgMulTable[(MemImgDrawBright >> 16) & 0xFF]};
  void operator()(u32 s, u32 c[3]) const {
    Format<ColorType>::Split(Invert ? ~s : s, c);
    if constexpr (!White) {
      for (int i = 0; i < 3; ++i) c[i] = static_cast<u32>(bright[i][c[i]]);
    }
  }
};

// The common frame: the two weight kinds reach one rule body with the weight and its byte
// count k, so NoAlpha (W = f, k = 1) and Alpha (W = f A, k = 2) differ only there.
template <class Body>
struct Rule : Body {
  static constexpr bool UsesGraph = true;
  static constexpr bool StoresWholeWord = false;
  static constexpr bool AlphaZeroKeeps = false;
  using Body::Body;
  u32 NoAlpha(u32 s, u32 f, u32 d) const { return this->template Apply<1>(s, f, d); }
  u32 Alpha(u32 s, u32 a, u32 f, u32 d) const { return this->template Apply<2>(s, f * a, d); }
};

template <int ColorType>
struct Rules {
  using F = Format<ColorType>;

  // Mode 0, and mode 1 at parameter 255: S' over D by W.
  template <bool White>
  struct CopyBody {
    Prepare<ColorType, White, false> prepare;
    template <int K>
    u32 Apply(u32 s, u32 w, u32 d) const {
      u32 x[3], y[3];
      prepare(s, x);
      if constexpr (ColorType == MemImgColorXrgb8 && K == 1) {
        // The 8-bit mix on whole words, as the rules without blend graph do it: the screen
        // transition draws every pixel of the screen this way each frame.
        return (d & 0xFF000000) | Blend32::Mix8(F::Join(x, 0), d, w);
      } else {
        F::Split(d, y);
        for (int i = 0; i < 3; ++i) y[i] = Mix<8 * K>(x[i], y[i], w);
        return F::Join(y, d);
      }
    }
  };
  template <bool White>
  using Copy = Rule<CopyBody<White>>;

  // Modes 1 and 10 (complemented source), and mode 11 (the product faded in): weight W p.
  template <bool White, bool Invert, bool Product>
  struct BlendBody {
    Prepare<ColorType, White, Invert> prepare;
    u32 p;
    explicit BlendBody(int param) : p(static_cast<u32>(param)) {}
    template <int K>
    u32 Apply(u32 s, u32 w, u32 d) const {
      u32 x[3], y[3];
      prepare(s, x);
      F::Split(d, y);
      for (int i = 0; i < 3; ++i) {
        const u32 target = Product ? x[i] * y[i] >> F::Widths[i] : x[i];
        y[i] = Mix<8 * K + 8>(target, y[i], w * p);
      }
      return F::Join(y, d);
    }
  };
  template <bool White, bool Invert>
  using AlphaBlend = Rule<BlendBody<White, Invert, false>>;
  template <bool White>
  using FadedMultiply = Rule<BlendBody<White, false, true>>;

  // Modes 2 and 3: at 32 bits p joins the product; at 16 bits the weighted source goes
  // through the parameter's row.
  template <bool White, bool Subtract>
  struct AddSubtractBody {
    Prepare<ColorType, White, false> prepare;
    u32 p;
    const int* row;
    explicit AddSubtractBody(int param) : p(static_cast<u32>(param)), row(MemImgMulTable[param]) {}
    template <int K>
    u32 Apply(u32 s, u32 w, u32 d) const {
      u32 x[3];
      prepare(s, x);
      for (int i = 0; i < 3; ++i) {
        if constexpr (ColorType == MemImgColorXrgb8) {
          x[i] = x[i] * w * p >> (8 * K + 8);
        } else {
          x[i] = static_cast<u32>(row[x[i] * w >> (8 * K)]);
        }
      }
      const u32 t = F::Join(x, 0);
      return Subtract ? F::Subtract(t, d) : F::Add(t, d);
    }
  };
  template <bool White, bool Subtract>
  using AddSubtract = Rule<AddSubtractBody<White, Subtract>>;

  // Mode 4: the product, weighted toward black.
  template <bool White>
  struct MultiplyBody {
    Prepare<ColorType, White, false> prepare;
    template <int K>
    u32 Apply(u32 s, u32 w, u32 d) const {
      u32 x[3], y[3];
      prepare(s, x);
      F::Split(d, y);
      for (int i = 0; i < 3; ++i) y[i] = x[i] * y[i] * w >> (F::Widths[i] + 8 * K);
      return F::Join(y, d);
    }
  };
  template <bool White>
  using Multiply = Rule<MultiplyBody<White>>;
};

}  // namespace ZeDod::BlendGraph
