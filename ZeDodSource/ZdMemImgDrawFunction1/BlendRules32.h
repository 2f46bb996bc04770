// The blend rules of the point blit on 32-bit pixels (bytes blue, green, red, fourth byte).
// Each rule turns one source colour and the destination word under it into the new
// destination word, in two forms: without alpha, and with the source alpha A as a further
// weight. Everything a rule needs from the blend state is looked up once, when it is made.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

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

// Four pixels at a time with SSE2, each channel in a 16-bit lane. The sums are the scalar
// rules' own (no lane exceeds 16 bits), so the words are the same bit for bit.
namespace Rows {

inline __m128i Load(const u32* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(u32* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The 16-bit weights of pixels 0-1 (low) and 2-3 (high), each pixel's weight in its four
// lanes, from one weight per 32-bit lane.
inline void SpreadWeights(__m128i w32, __m128i& low, __m128i& high) {
  const __m128i pair = _mm_or_si128(w32, _mm_slli_epi32(w32, 16));
  low = _mm_unpacklo_epi32(pair, pair);
  high = _mm_unpackhi_epi32(pair, pair);
}

// Mix8 on every byte of four words: (X w + D (256 - w)) >> 8.
inline __m128i Mix8(__m128i x, __m128i d, __m128i wLow, __m128i wHigh) {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256);
  const __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), wLow),
                                    _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, wLow)));
  const __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), wHigh),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, wHigh)));
  return _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8));
}

// Mix16 on every byte of four words: (X w + D (65536 - w)) >> 16 = D + floor((X - D) w / 65536),
// with w up to 65025 in each 16-bit lane. The product of |X - D| and w is taken whole
// (high and low halves), so the floor of a negative difference is exact.
inline __m128i Mix16Half(__m128i x, __m128i d, __m128i w) {
  const __m128i magnitude = _mm_or_si128(_mm_subs_epu16(x, d), _mm_subs_epu16(d, x));
  const __m128i negative = _mm_cmpgt_epi16(d, x);
  const __m128i high = _mm_mulhi_epu16(magnitude, w);
  const __m128i low = _mm_mullo_epi16(magnitude, w);
  // Downward: -(high + (low != 0)); upward: high.
  const __m128i inexact = _mm_andnot_si128(_mm_cmpeq_epi16(low, _mm_setzero_si128()), _mm_set1_epi16(1));
  const __m128i down = _mm_sub_epi16(_mm_setzero_si128(), _mm_add_epi16(high, inexact));
  const __m128i step = _mm_or_si128(_mm_and_si128(negative, down), _mm_andnot_si128(negative, high));
  return _mm_add_epi16(d, step);
}
inline __m128i Mix16(__m128i x, __m128i d, __m128i wLow, __m128i wHigh) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = Mix16Half(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(d, zero), wLow);
  const __m128i high = Mix16Half(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(d, zero), wHigh);
  return _mm_packus_epi16(low, high);
}

// The colour bytes of `mixed` under the fourth byte of `d`.
inline __m128i KeepFourthByte(__m128i mixed, __m128i d) {
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  return _mm_or_si128(_mm_and_si128(mixed, colour), _mm_andnot_si128(colour, d));
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The copy rule's alpha rows eight pixels at a time (AVX2): the same words as the four-pixel
// rows. Returns how many pixels it drew from the row's start, a multiple of eight; the caller
// draws the rest. Taken only while WideRows() says so: on processors with AVX2, unless
// SetWideRows(false) turned it off (which returns the setting it replaced).
int CopyAlphaRowWide(const u32* s, u32* d, int n, bool byClass);
bool WideRows();
bool SetWideRows(bool on);

}  // namespace Rows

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

  // Rows, vectorised under a white draw-bright. An alpha source's row goes by its alpha
  // classes when ByClass is set (A = 255 without alpha, the rest by the alpha rule, which
  // keeps A = 0 pixels), else every pixel by the alpha rule.
  static constexpr bool HasRows = White;
  template <bool ByClass>
  void AlphaRow(const u32* s, u32* d, int n) const {
    int i = 0;
    if constexpr (White) {
      if (n >= 8 && Rows::WideRows()) i = Rows::CopyAlphaRowWide(s, d, n, ByClass);
      const __m128i opaqueAlpha = _mm_set1_epi32(ByClass ? 255 : 256);
      for (; i + 4 <= n; i += 4) {
        const __m128i source = Rows::Load(s + i);
        const __m128i a = _mm_srli_epi32(source, 24);
        // Groups of sprites' clear surroundings and solid bodies take no arithmetic.
        const __m128i opaque = _mm_cmpeq_epi32(a, opaqueAlpha);
        const int opaqueBits = _mm_movemask_epi8(opaque);
        if (opaqueBits == 0xFFFF) {
          Rows::Store(d + i, source);
          continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) continue;
        const __m128i under = Rows::Load(d + i);
        __m128i wLow, wHigh;
        Rows::SpreadWeights(a, wLow, wHigh);
        const __m128i blended = Rows::KeepFourthByte(Rows::Mix8(source, under, wLow, wHigh), under);
        Rows::Store(d + i, opaqueBits == 0 ? blended : Rows::Select(opaque, source, blended));
      }
    }
    for (; i < n; ++i) {
      const u32 a = s[i] >> 24;
      d[i] = ByClass && a == 255 ? NoAlpha(s[i], d[i]) : Alpha(s[i], a, d[i]);
    }
  }
  // A row of a source without alpha; with Key, pixels equal to `key` are skipped.
  template <bool Key>
  void PlainRow(const u32* s, u32* d, int n, u32 key) const {
    int i = 0;
    if constexpr (White) {
      const __m128i keyWords = _mm_set1_epi32(static_cast<int>(key));
      for (; i + 4 <= n; i += 4) {
        const __m128i source = Rows::Load(s + i);
        if constexpr (Key) {
          Rows::Store(d + i, Rows::Select(_mm_cmpeq_epi32(source, keyWords), Rows::Load(d + i), source));
        } else {
          Rows::Store(d + i, source);
        }
      }
    }
    for (; i < n; ++i) {
      if (Key && s[i] == key) continue;
      d[i] = NoAlpha(s[i], d[i]);
    }
  }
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

  // Rows, vectorised under a white draw-bright (see Copy).
  static constexpr bool HasRows = White;
  static __m128i Prepared(__m128i source) {
    if constexpr (Invert) source = _mm_xor_si128(source, _mm_set1_epi32(-1));
    return source;
  }
  template <bool ByClass>
  void AlphaRow(const u32* s, u32* d, int n) const {
    int i = 0;
    if constexpr (White) {
      const __m128i opaqueAlpha = _mm_set1_epi32(ByClass ? 255 : 256), weight = _mm_set1_epi16(static_cast<short>(p));
      const __m128i param = _mm_set1_epi32(static_cast<int>(p));
      for (; i + 4 <= n; i += 4) {
        const __m128i source = Rows::Load(s + i);
        const __m128i a = _mm_srli_epi32(source, 24);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) continue;  // all kept
        const __m128i under = Rows::Load(d + i);
        const __m128i x = Prepared(source);
        // p * a fits 16 bits (at most 65025); the 32-bit lanes hold it in their low half.
        const __m128i pa = _mm_mullo_epi16(a, param);
        __m128i wLow, wHigh;
        Rows::SpreadWeights(pa, wLow, wHigh);
        const __m128i blended = Rows::Mix16(x, under, wLow, wHigh);
        const __m128i opaque = Rows::Mix8(x, under, weight, weight);
        Rows::Store(d + i, Rows::KeepFourthByte(Rows::Select(_mm_cmpeq_epi32(a, opaqueAlpha), opaque, blended), under));
      }
    }
    for (; i < n; ++i) {
      const u32 a = s[i] >> 24;
      d[i] = ByClass && a == 255 ? NoAlpha(s[i], d[i]) : Alpha(s[i], a, d[i]);
    }
  }
  template <bool Key>
  void PlainRow(const u32* s, u32* d, int n, u32 key) const {
    int i = 0;
    if constexpr (White) {
      const __m128i weight = _mm_set1_epi16(static_cast<short>(p)), keyWords = _mm_set1_epi32(static_cast<int>(key));
      for (; i + 4 <= n; i += 4) {
        const __m128i source = Rows::Load(s + i), under = Rows::Load(d + i);
        __m128i out = Rows::KeepFourthByte(Rows::Mix8(Prepared(source), under, weight, weight), under);
        if constexpr (Key) out = Rows::Select(_mm_cmpeq_epi32(source, keyWords), under, out);
        Rows::Store(d + i, out);
      }
    }
    for (; i < n; ++i) {
      if (Key && s[i] == key) continue;
      d[i] = NoAlpha(s[i], d[i]);
    }
  }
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
