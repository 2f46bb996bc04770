// Small surfaces, changed-pixel sets and a naive per-pixel model of the shape colour rules,
// written channel by channel from the rules' own description (no packed arithmetic, no tables).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "ZeDodSource/ZdMemImgDrawFunction3/ZdMemImgDrawFunction3.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction1/BlitTestSupport.h"

namespace ZeDod::testing_support {

using PixelSet = std::set<std::pair<int, int>>;  // (x, y)

// The pixels whose value differs between two snapshots of the same surface.
inline PixelSet ChangedPixels(Surface& s, const std::vector<std::uint32_t>& before) {
  PixelSet out;
  const auto after = s.all();
  for (int y = 0; y < s.image.Height; ++y) {
    for (int x = 0; x < s.image.Width; ++x) {
      const auto i = static_cast<std::size_t>(y) * static_cast<std::size_t>(s.image.Width) + static_cast<std::size_t>(x);
      if (after[i] != before[i]) out.insert({x, y});
    }
  }
  return out;
}

// Every pixel of rows y with columns x0..x1 (inclusive).
inline void AddRow(PixelSet* set, int y, int x0, int x1) {
  for (int x = x0; x <= x1; ++x) set->insert({x, y});
}

class ShapeTest : public BlitTest {};

// ------------------------------------------------------------------ naive rules

struct ShapeModelState {
  int mode, param;
  std::uint32_t bright;
};

inline std::int64_t TruncDiv(std::int64_t a, std::int64_t b) { return a / b; }  // C++ truncates toward zero

// One channel of width `bits`: returns the new destination channel for the modes that work
// channel by channel (blend, multiply, inverse, faded). Add and subtract are handled whole.
inline std::int64_t ModelChannel(int mode, std::int64_t p, std::int64_t c, std::int64_t d, int bits, bool wide) {
  const std::int64_t max = (1 << bits) - 1;
  auto toward = [&](std::int64_t x) {
    if (wide) return (256 * d + (x - d) * p) >> 8;  // the 8-bit mix, floor of a non-negative sum
    return d + TruncDiv(p * (x - d), 255);           // the table step
  };
  switch (mode) {
    case 1: return toward(c);
    case 4: return (d * c) >> bits;
    case 10: return toward(max - c);
    case 11: return toward((d * c) >> bits);
    default: return d;
  }
}

// The destination pixel after one shape pixel of `colour` lands on `d`, by the rules as stated:
// colour type 0 (16-bit) or 1 (32-bit). `drawn` is false when the call draws nothing.
inline std::uint32_t ModelShapePixel(int colorType, const ShapeModelState& st, std::uint32_t colour, std::uint32_t d,
                                     bool* drawn) {
  const std::int64_t p = st.param < 0 ? 0 : (st.param > 255 ? 255 : st.param);
  const bool wide = colorType == 1;
  const int bits[3] = {wide ? 8 : 5, wide ? 8 : 6, wide ? 8 : 5};  // red, green, blue
  const int shift[3] = {wide ? 16 : 11, wide ? 8 : 5, 0};
  if (!wide) colour &= 0xFFFF;
  std::int64_t c[3], dc[3];
  const std::int64_t brightBytes[3] = {(st.bright >> 16) & 0xFF, (st.bright >> 8) & 0xFF, st.bright & 0xFF};
  for (int i = 0; i < 3; ++i) {
    c[i] = (colour >> shift[i]) & ((1u << bits[i]) - 1);
    dc[i] = (d >> shift[i]) & ((1u << bits[i]) - 1);
    if ((st.bright & 0xFFFFFF) != 0xFFFFFF) c[i] = (c[i] * brightBytes[i]) >> 8;
  }
  *drawn = true;
  int mode = st.mode;
  if ((mode == 1 || mode == 2 || mode == 3) && p == 0) mode = -1;
  if (mode == 1 && p == 255) mode = 0;
  std::int64_t out[3] = {dc[0], dc[1], dc[2]};
  std::uint32_t fourth = wide ? (d & 0xFF000000u) : 0;
  switch (mode) {
    case 0: {
      const std::uint32_t top = wide ? (colour & 0xFF000000u) : 0;
      return top | static_cast<std::uint32_t>(c[0] << shift[0] | c[1] << shift[1] | c[2]);
    }
    case 1: case 4: case 10: case 11:
      for (int i = 0; i < 3; ++i) out[i] = ModelChannel(mode, p, c[i], dc[i], bits[i], wide);
      break;
    case 2: case 3: {
      std::int64_t s[3];
      for (int i = 0; i < 3; ++i) s[i] = p * c[i] / 255;
      // Blue exact; green and red on their upper bits, the lowest bit from the channel below.
      if (mode == 2) {
        bool carry = s[2] + dc[2] > (1 << bits[2]) - 1;
        out[2] = std::min<std::int64_t>(s[2] + dc[2], (1 << bits[2]) - 1);
        for (int i = 1; i >= 0; --i) {
          const std::int64_t upMax = (1 << (bits[i] - 1)) - 1;
          const std::int64_t up = (s[i] >> 1) + (dc[i] >> 1);
          const std::int64_t low = ((s[i] | dc[i]) & 1) | (carry ? 1 : 0);
          const bool over = up > upMax;
          if (over && (wide || i == 0)) {
            out[i] = (1 << bits[i]) - 1;
          } else {
            out[i] = (over ? upMax : up) << 1 | low;
          }
          carry = over;
        }
        fourth = wide ? (carry ? 1u << 24 : 0u) : 0u;
      } else {
        bool ok = dc[2] >= s[2];
        out[2] = ok ? dc[2] - s[2] : 0;
        for (int i = 1; i >= 0; --i) {
          const bool mine = (dc[i] >> 1) >= (s[i] >> 1);
          const std::int64_t low = (ok && (wide || i == 0)) ? 1 : 0;
          out[i] = mine ? (((dc[i] >> 1) - (s[i] >> 1)) << 1 | low) : 0;
          ok = mine;
        }
        fourth = 0;
      }
      break;
    }
    default:
      *drawn = false;
      return d;
  }
  return fourth | static_cast<std::uint32_t>(out[0] << shift[0] | out[1] << shift[1] | out[2]);
}

}  // namespace ZeDod::testing_support
