// The combine rules of the blend kinds other than the copy, for the pixel loops of
// PixelPipeline.h: alpha (1), additive (2), subtractive (3), multiplying (4), inverted source
// (10) and faded multiplying (11). Each rule is stated per channel on byte values (32-bit) or
// 5:6:5 field values (16-bit); the adding and subtracting kinds work on the packed word.
// Products of three and four weights are formed in 64 bits, which gives the exact value
// that the unsigned 32-bit forms give.
#pragma once

#include "ZeDodSource/ZdMemImgDrawFunction2/PixelPipeline.h"

namespace ZeDod::SoftBlit {

// Kinds 1 and 10: the destination moves toward S' (kind 10: toward the inverted source after
// the brightness stage) by P and the further weights. On 16-bit pixels without a blend image
// the no-alpha formula takes the signed table, which drops the fraction toward D.
template <bool Invert, class Fam, bool Blend>
struct TowardSource {
  static constexpr bool InvertsSource = Invert;
  static constexpr bool SkipsAlphaZero = true;
  static void Channels(const BlitSettings& st, const Sampled& s, const u32* d, u32* r) {
    const u64 p = st.param;
    for (int c = 0; c < 3; ++c) {
      const u32 x = s.bright[c];
      if (s.take == Take::Alpha) {
        r[c] = Blend ? Weigh(d[c], x, s.f * s.a * p, 24) : Weigh(d[c], x, s.a * p, 16);
      } else if constexpr (Blend) {
        r[c] = Weigh(d[c], x, s.f * p, 16);
      } else if constexpr (Fam::Is32) {
        r[c] = Weigh(d[c], x, p, 8);
      } else {
        r[c] = static_cast<u32>(static_cast<int>(d[c]) + st.signedRow[static_cast<int>(x) - static_cast<int>(d[c])]);
      }
    }
  }
};

template <class Fam, bool Blend, bool White, bool Rotated>
struct Rule<1, Fam, Blend, White, Rotated> : TowardSource<false, Fam, Blend> {};
template <class Fam, bool Blend, bool White, bool Rotated>
struct Rule<10, Fam, Blend, White, Rotated> : TowardSource<true, Fam, Blend> {};

// Kinds 2 and 3: the weighted source E is added to or subtracted from the destination word
// with packed saturation; the whole word is written (a 32-bit fourth byte included).
template <bool Subtract, class Fam, bool Blend, bool White>
struct Saturating {
  static constexpr bool InvertsSource = false;
  static constexpr bool SkipsAlphaZero = true;
  static u32 Addend(const BlitSettings& st, const Sampled& s, int c) {
    const u64 p = st.param;
    const u64 x = s.bright[c];
    if constexpr (Fam::Is32) {
      if (s.take == Take::Alpha) {
        return static_cast<u32>(Blend ? (x * s.a * s.f * p) >> 24 : (x * s.a * p) >> 16);
      }
      return Blend ? static_cast<u32>((x * s.f * p) >> 16) : static_cast<u32>(st.paramRow[x]);
    } else {
      u64 index;
      if (s.take == Take::Alpha) {
        if constexpr (Blend) {
          index = (x * s.a * s.f) >> 16;
        } else {
          // The alpha scales the raw field before its brightness look-up.
          const u64 y = (static_cast<u64>(s.raw[c]) * s.a) >> 8;
          index = White ? y : static_cast<u64>(st.bright[c][y]);
        }
      } else {
        index = Blend ? (x * s.f) >> 8 : x;
      }
      return static_cast<u32>(st.paramRow[index]);
    }
  }
  static u32 WholeWord(const BlitSettings& st, const Sampled& s, const u32*, u32 word) {
    u32 e[3];
    for (int c = 0; c < 3; ++c) e[c] = Addend(st, s, c);
    const u32 addend = JoinColor<Fam::Is32>(e);
    if constexpr (Fam::Is32) {
      return Subtract ? Blend32::PackedSubtract(addend, word) : Blend32::PackedAdd(addend, word);
    } else {
      return Subtract ? Blend16::PackedSubtract(addend, word) : Blend16::PackedAdd(addend, word);
    }
  }
};

template <class Fam, bool Blend, bool White, bool Rotated>
struct Rule<2, Fam, Blend, White, Rotated> : Saturating<false, Fam, Blend, White> {};
template <class Fam, bool Blend, bool White, bool Rotated>
struct Rule<3, Fam, Blend, White, Rotated> : Saturating<true, Fam, Blend, White> {};

// Kind 4: D x S' x F x A brought back by shifts of the channel width and 8 per weight. Under
// transparency an alpha-0 pixel is skipped by the rotated blit as by the stretched one: it
// leaves the target, as both devices' alpha test does (multiplying by it would paint the
// clear part of a graph black on the software path only).
template <class Fam, bool Blend, bool White, bool Rotated>
struct Rule<4, Fam, Blend, White, Rotated> {
  static constexpr bool InvertsSource = false;
  static constexpr bool SkipsAlphaZero = true;
  static void Channels(const BlitSettings&, const Sampled& s, const u32* d, u32* r) {
    const bool alpha = s.take == Take::Alpha;
    const u64 weight = (Blend ? s.f : 1u) * static_cast<u64>(alpha ? s.a : 1u);
    const int shift = (Blend ? 8 : 0) + (alpha ? 8 : 0);
    for (int c = 0; c < 3; ++c) {
      r[c] = static_cast<u32>((static_cast<u64>(d[c]) * s.bright[c] * weight) >> (Fam::Width[c] + shift));
    }
  }
};

// Kind 11: the destination moves toward its product with S' by P and the further weights.
// On 16-bit pixels the no-alpha formula without a blend image takes the signed table, and the
// green field of the alpha formula without a blend image under white brightness keeps five
// more fraction bits.
template <class Fam, bool Blend, bool White, bool Rotated>
struct Rule<11, Fam, Blend, White, Rotated> {
  static constexpr bool InvertsSource = false;
  static constexpr bool SkipsAlphaZero = false;  // the rotated blit writes alpha 0 back unchanged
  static void Channels(const BlitSettings& st, const Sampled& s, const u32* d, u32* r) {
    const u64 p = st.param;
    for (int c = 0; c < 3; ++c) {
      const u32 product = (s.bright[c] * d[c]) >> Fam::Width[c];
      if (s.take == Take::Alpha) {
        if constexpr (Blend) {
          r[c] = Weigh(d[c], product, s.f * s.a * p, 24);
        } else if (!Fam::Is32 && White && c == 1) {
          const u32 fine = (s.raw[1] * d[1]) >> 1;  // the product in 1/32 steps of a green level
          const i64 v = (static_cast<i64>(d[1]) << 21) +
                        (static_cast<i64>(fine) - 32 * static_cast<i64>(d[1])) * static_cast<i64>(s.a * p);
          r[c] = static_cast<u32>(v >> 21);
        } else {
          r[c] = Weigh(d[c], product, s.a * p, 16);
        }
      } else if constexpr (Blend) {
        r[c] = Weigh(d[c], product, s.f * p, 16);
      } else if constexpr (Fam::Is32) {
        r[c] = Weigh(d[c], product, p, 8);
      } else {
        r[c] = static_cast<u32>(static_cast<int>(d[c]) +
                                st.signedRow[static_cast<int>(product) - static_cast<int>(d[c])]);
      }
    }
  }
};

}  // namespace ZeDod::SoftBlit
