// A naive per-pixel model of the shape colour rules, written channel by channel from the
// rules' own description (no packed arithmetic, no tables, 64-bit), and a check that runs one
// shape through the rasterisers and compares every pixel with the model. Shared by the tests
// and the fuzz target, so it uses no test framework.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdMemImgDrawFunction3/ZdMemImgDrawFunction3.h"

namespace ZeDod::testing_support {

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

// The saturating add of the scaled colour s to the destination d, channel by channel as the
// rules describe it (red, green, blue in that order): blue exact, green and red on their upper
// bits with the lowest bit from the channel below. Returns the fourth byte of a 32-bit result.
inline std::uint32_t ModelPackedAdd(const std::int64_t* s, const std::int64_t* dc, bool wide, std::int64_t* out) {
  const int bits[3] = {wide ? 8 : 5, wide ? 8 : 6, wide ? 8 : 5};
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
  return carry ? 1u << 24 : 0u;
}

// The subtract: blue exact, green and red on their upper bits, the lowest bit set when the
// channel below did not go below zero (never for a 16-bit green). The fourth byte becomes 0.
inline std::uint32_t ModelPackedSubtract(const std::int64_t* s, const std::int64_t* dc, bool wide, std::int64_t* out) {
  bool ok = dc[2] >= s[2];
  out[2] = ok ? dc[2] - s[2] : 0;
  for (int i = 1; i >= 0; --i) {
    const bool mine = (dc[i] >> 1) >= (s[i] >> 1);
    const std::int64_t low = (ok && (wide || i == 0)) ? 1 : 0;
    out[i] = mine ? (((dc[i] >> 1) - (s[i] >> 1)) << 1 | low) : 0;
    ok = mine;
  }
  return 0;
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
      fourth = mode == 2 ? ModelPackedAdd(s, dc, wide, out) : ModelPackedSubtract(s, dc, wide, out);
      if (!wide) fourth = 0;
      break;
    }
    default:
      *drawn = false;
      return d;
  }
  return fourth | static_cast<std::uint32_t>(out[0] << shift[0] | out[1] << shift[1] | out[2]);
}


// One random shape drawn in one state.
struct ShapeCase {
  int colorType;  // 0 or 1
  int width, height;
  int area[4];
  int mode, param;
  std::uint32_t bright, colour;
  int kind;  // 0 fill, 1 line, 2 circle, 3 oval outline, 4 filled oval, 5 fill of the whole image
  int v[6];
  std::uint32_t seed;
};

// A plain surface for the model checks.
struct ModelSurface {
  MEMIMG image{};
  ModelSurface(int w, int h, int colorType) { SetupMemImg(&image, w, h, 0, colorType, 0, 0); }
  ~ModelSurface() { ReleaseMemImg(&image); }
  ModelSurface(const ModelSurface&) = delete;
  ModelSurface& operator=(const ModelSurface&) = delete;
  int bytes() const { return image.Base->ColorType == 0 ? 2 : 4; }
  std::uint32_t get(int x, int y) const {
    std::uint32_t v = 0;
    std::memcpy(&v, image.Pixels + static_cast<std::ptrdiff_t>(y) * image.Base->Pitch + x * bytes(),
                static_cast<std::size_t>(bytes()));
    return v;
  }
  void set(int x, int y, std::uint32_t v) {
    std::memcpy(image.Pixels + static_cast<std::ptrdiff_t>(y) * image.Base->Pitch + x * bytes(), &v,
                static_cast<std::size_t>(bytes()));
  }
};

inline void DrawShapeCase(MEMIMG* m, const ShapeCase& c, std::uint32_t colour) {
  const int* v = c.v;
  const int col = static_cast<int>(colour);
  switch (c.kind) {
    case 0: {
      const RECT r{v[0], v[1], v[2], v[3]};
      MemImg_FillRect(m, &r, col);
      break;
    }
    case 1: MemImg_RasterLine(m, v[0], v[1], v[2], v[3], col); break;
    case 2: MemImg_RasterCircle(m, v[0], v[1], v[2], col, 1, 0, 0); break;
    case 3: MemImg_RasterOval(m, v[0], v[1], v[2], v[3], col, 0, 0, 0); break;
    case 4: MemImg_RasterOval(m, v[0], v[1], v[2], v[3], col, v[4], 0, 0); break;
    default: MemImg_FillRect(m, nullptr, col); break;
  }
}

// Empty when the rasteriser agrees with the model on every pixel; else what differed.
inline std::string CheckShapeCase(const ShapeCase& c) {
  const std::uint32_t mask = c.colorType == 0 ? 0xFFFF : 0xFFFFFFFF;
  SetMemImgDrawArea(c.area);
  // Which pixels the shape covers, and that it covers each once: an add of blue 1 on black.
  ModelSurface cover(c.width, c.height, c.colorType);
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) cover.set(x, y, 0);
  }
  SetMemImgBlendMode(2, 255);
  SetMemImgDrawBright(0xFFFFFF);
  DrawShapeCase(&cover.image, c, 1);
  const int left = std::max(c.area[0], 0), top = std::max(c.area[1], 0);
  const int right = std::min(c.area[2], c.width), bottom = std::min(c.area[3], c.height);
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const std::uint32_t v = cover.get(x, y);
      if (v > 1) return "pixel blended twice at " + std::to_string(x) + "," + std::to_string(y);
      if (v == 1 && (x < left || x >= right || y < top || y >= bottom)) {
        return "pixel outside the area at " + std::to_string(x) + "," + std::to_string(y);
      }
      if (c.kind == 0 || c.kind == 5) {
        const int* r = c.v;
        const bool inRect = c.kind == 5 || (x >= std::min(r[0], r[2]) && x < std::max(r[0], r[2]) &&
                                            y >= std::min(r[1], r[3]) && y < std::max(r[1], r[3]));
        const bool want = inRect && x >= left && x < right && y >= top && y < bottom;
        if ((v == 1) != want) return "fill coverage differs at " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  // The real draw over random pixels, against the model on the covered ones.
  ModelSurface dest(c.width, c.height, c.colorType);
  std::vector<std::uint32_t> before;
  std::uint32_t s = c.seed | 1;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      s ^= s << 13, s ^= s >> 17, s ^= s << 5;
      dest.set(x, y, s & mask);
      before.push_back(s & mask);
    }
  }
  SetMemImgBlendMode(c.mode, c.param);
  SetMemImgDrawBright(c.bright);
  DrawShapeCase(&dest.image, c, c.colour);
  const ShapeModelState state{c.mode, c.param, c.bright};
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const std::uint32_t d = before[static_cast<std::size_t>(y * c.width + x)];
      bool drawn = false;
      const std::uint32_t expected =
          cover.get(x, y) == 1 ? ModelShapePixel(c.colorType, state, c.colour, d, &drawn) : d;
      if (dest.get(x, y) != expected) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(dest.get(x, y)) +
               ", model " + std::to_string(expected);
      }
    }
  }
  return {};
}

}  // namespace ZeDod::testing_support
