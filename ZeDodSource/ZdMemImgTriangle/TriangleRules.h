// What the triangle's pixel rules share: the scale tables, read through one accessor each so
// that every rule indexes them alike, the source being sampled, and the LERP fade.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod::Triangle {

using u32 = std::uint32_t;
using i64 = std::int64_t;

// floor(row * column / 255).
inline int Scale(u32 row, u32 column) { return MemImgMulTable[row][column]; }
// trunc(p * k / 255) for k in -255..255.
inline int SignedScale(u32 p, int k) { return MemImgSignedMulTable[p][256 + k]; }

// d + floor((y - d) * weight / 2^(8 m)): the fade toward y by m byte factors.
inline u32 Lerp(i64 d, i64 y, i64 weight, int m) { return static_cast<u32>(d + (((y - d) * weight) >> (8 * m))); }

// The source a textured triangle samples, and its blend image.
struct SourceView {
  const std::uint8_t* pixels = nullptr;
  std::ptrdiff_t pitch = 0;
  const void* palette = nullptr;
  u32 key = 0;
  const std::uint8_t* blend = nullptr;
  std::ptrdiff_t blendPitch = 0;

  const std::uint8_t* At(u32 u, u32 v, int bytes) const {
    return pixels + static_cast<std::ptrdiff_t>(v) * pitch + static_cast<std::ptrdiff_t>(u) * bytes;
  }
  u32 Factor(u32 u, u32 v) const { return MemImgBorderTable[blend[static_cast<std::ptrdiff_t>(v) * blendPitch + u]]; }
};

// The weights of one texel: the blend image's factor and the alpha, as the variant and the
// transparency rule of the kind have them. False when the texel is skipped.
template <bool Blend, bool Alpha, bool Transparent, bool SkipsAlphaZero>
inline bool TexelWeights(const SourceView& src, u32 u, u32 v, u32 a, i64* weight, int* count) {
  *weight = 1;
  *count = 0;
  if constexpr (Blend) {
    *weight = src.Factor(u, v);
    *count = 1;
  }
  if constexpr (Alpha) {
    if constexpr (Transparent) {
      if constexpr (SkipsAlphaZero) {
        if (a == 0) return false;
      }
      if (a == 255) return true;
    }
    *weight *= a;
    ++*count;
  }
  return true;
}

}  // namespace ZeDod::Triangle
