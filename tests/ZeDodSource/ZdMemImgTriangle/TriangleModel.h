// A naive model of the triangle rasteriser written from its description: the set-up and walk
// in 64-bit arithmetic with the texel position formed anew at every pixel, and one pixel rule
// that switches on the blend kind, the source form and the weights at every pixel. Shared by
// the tests and the fuzz target, so it uses no test framework.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdMemImgTriangle/ZdMemImgTriangle.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction3/ShapeModel.h"

namespace ZeDod::testing_support {

using i64 = std::int64_t;

// floor(a / 2^k), written as a division.
inline i64 FloorShift(i64 a, int k) {
  // The inner expression is the remainder brought into 0..m-1, so the division is exact and rounds
  // down for negatives too: for a = -5, k = 1 the remainder is 1 and the result -3, where plain
  // division would give -2.
  const i64 m = i64{1} << k;
  return (a - (((a % m) + m) % m)) / m;
}

// Flat has no source image. Palette texels are one-byte indices, Direct texels are the colour word
// itself, and DirectAlpha texels take four bytes at either depth, with alpha above the colour:
// bits 24..31 at 32 bits, bits 16..23 at 16 bits.
enum class TriSource { Flat, Palette, Direct, DirectAlpha };

struct TriangleCase {
  int colorType;  // 0 or 1
  int width, height;
  // Left, top, right, bottom; right and bottom are exclusive, and the model clips them to the
  // surface.
  int area[4];
  int kind, param;
  std::uint32_t bright;
  // Takes effect only together with a nonzero keyInUse.
  int transparent;
  TriSource source;
  int srcW, srcH;
  int keyInUse;
  bool blend;
  // If either side is smaller than the source's, the model expects nothing to be drawn.
  int blendW, blendH;
  // Three groups of x, y, u, v in whole pixels and texels. A value outside -8192..8191 makes the
  // whole triangle cover nothing.
  int vertices[12];
  std::uint32_t colour;
  std::uint32_t seed;
};

// Everything the model reads of one textured pixel.
struct TexelIn {
  std::uint32_t word;  // source colour (16-bit: the colour word) or palette entry
  std::uint32_t index; // palette index
  i64 a;               // alpha (255 when none)
  i64 f;               // blend factor (-1 when no blend image)
};

// The new destination pixel, or d itself when the texel is skipped.
inline std::uint32_t ModelTexturedPixel(const TriangleCase& c, std::uint32_t key, const TexelIn& t, std::uint32_t d) {
  const bool wide = c.colorType == 1;
  const bool white = (c.bright & 0xFFFFFF) == 0xFFFFFF;
  const i64 p = std::clamp(c.param, 0, 255);
  const bool transparent = c.transparent != 0 && c.keyInUse != 0;
  int kind = c.kind;
  // A weight of 255 over 256 would fall short of the source (0 toward 255 gives 254), so full
  // strength is treated as a plain copy.
  if (kind == 1 && p == 255) kind = 0;
  // Transparency.
  if (transparent && c.source == TriSource::Palette && t.index == key) return d;
  if (transparent && c.source == TriSource::Direct && t.word == key) return d;
  std::vector<i64> factors;
  if (t.f >= 0) factors.push_back(t.f);
  bool alphaIn = false;
  if (c.source == TriSource::DirectAlpha) {
    // In the kinds left out here a texel of alpha 0 is not skipped but goes through the formula
    // with weight 0.
    const bool skipsZero = wide ? kind <= 4 : (kind <= 4 || kind == 10);
    if (transparent && skipsZero && t.a == 0) return d;
    // With transparency on, an opaque texel drops alpha from the weights altogether, so it lands
    // exactly: 255 over 0 stays 255, while a weight of 255/256 would make it 254.
    alphaIn = !transparent || t.a != 255;
    if (alphaIn) factors.push_back(t.a);
  }
  const int n = static_cast<int>(factors.size());
  // The product of no, one or two 8-bit factors; each factor in it adds 8 to the shift that must
  // later divide it out.
  i64 w = 1;
  for (i64 f : factors) w *= f;
  const int bits[3] = {wide ? 8 : 5, wide ? 8 : 6, wide ? 8 : 5};  // red, green, blue
  const int shift[3] = {wide ? 16 : 11, wide ? 8 : 5, 0};
  const i64 brightByte[3] = {(c.bright >> 16) & 0xFF, (c.bright >> 8) & 0xFF, c.bright & 0xFF};
  // The whole word is copied, top byte included. Any other route through kind 0 keeps the
  // destination's top byte at 32 bits.
  if (kind == 0 && n == 0 && white) return wide ? t.word : (t.word & 0xFFFF);
  i64 s[3], dc[3], x[3], out[3];
  for (int i = 0; i < 3; ++i) {
    const i64 max = (i64{1} << bits[i]) - 1;
    s[i] = (t.word >> shift[i]) & max;
    dc[i] = (d >> shift[i]) & max;
    x[i] = white ? s[i] : brightByte[i] * s[i] / 255;
  }
  // Rounding down and truncating differ when the channel falls: from 10 toward 5 at weight 128,
  // lerp gives 10 + floor(-2.5) = 7, but fade255 gives 10 - 2 = 8.
  const auto lerp = [&](i64 dk, i64 y, i64 weight, int m) { return dk + FloorShift((y - dk) * weight, 8 * m); };
  const auto fade255 = [&](i64 dk, i64 y) { return dk + p * (y - dk) / 255; };  // truncates toward zero
  std::uint32_t fourth = wide ? (d & 0xFF000000u) : 0;
  switch (kind) {
    case 0:
      for (int i = 0; i < 3; ++i) out[i] = n == 0 ? x[i] : lerp(dc[i], x[i], w, n);
      break;
    case 1:
      for (int i = 0; i < 3; ++i) {
        // The parameter joins the weights as one more factor, hence n + 1. Only the 16-bit case
        // without other weights divides by 255.
        out[i] = (!wide && n == 0) ? fade255(dc[i], x[i]) : lerp(dc[i], x[i], p * w, n + 1);
      }
      break;
    case 2: case 3: {
      i64 scaled[3];
      for (int i = 0; i < 3; ++i) {
        if (wide) {
          // At 32 bits all weights are multiplied first and rounded once; the 16-bit branch below
          // rounds after each stage, so the order of its steps affects the result.
          scaled[i] = n == 0 ? p * x[i] / 255 : FloorShift(x[i] * w * p, 8 * (n + 1));
        } else {
          i64 z = x[i];
          if (alphaIn && t.f >= 0) {
            z = FloorShift(t.f * x[i] * t.a, 16);
          } else if (alphaIn) {
            // Alpha comes before brightness here. For s = 31, alpha 255 and brightness 128 this
            // gives 30, then 15; brightness first would give 15, then 14.
            z = FloorShift(s[i] * t.a, 8);
            if (!white) z = brightByte[i] * z / 255;
          } else if (t.f >= 0) {
            z = FloorShift(t.f * x[i], 8);
          }
          scaled[i] = p * z / 255;
        }
      }
      // The helper fills out with the three channels, and its return value supplies the fourth
      // byte, which only 32-bit pixels have.
      const std::uint32_t top = kind == 2 ? ModelPackedAdd(scaled, dc, wide, out) : ModelPackedSubtract(scaled, dc, wide, out);
      fourth = wide ? top : 0;
      break;
    }
    case 4:
      for (int i = 0; i < 3; ++i) {
        // The extra shift by the channel width divides by 2^bits, not by the channel's maximum, so
        // full times full loses one: 31 * 31 >> 5 is 30. The parameter plays no part in this kind.
        out[i] = wide ? FloorShift(x[i] * w * dc[i], 8 * (n + 1)) : FloorShift(x[i] * w * dc[i], bits[i] + 8 * n);
      }
      break;
    case 10: case 11:
      for (int i = 0; i < 3; ++i) {
        const i64 max = (i64{1} << bits[i]) - 1;
        i64 y = 0;
        if (kind == 10) {
          // The source is inverted before brightness is applied, so x, which is already
          // brightened, can't be used.
          y = white ? max - s[i] : brightByte[i] * (max - s[i]) / 255;
        } else {
          y = FloorShift(x[i] * dc[i], wide ? 8 : bits[i]);
        }
        out[i] = (!wide && n == 0) ? fade255(dc[i], y) : lerp(dc[i], y, p * w, n + 1);
      }
      // In this one combination green is worked in place at bits 5..10, so the product keeps
      // fraction bits that the general formula drops early. With source 32, destination 63, alpha
      // 129 and parameter 64 it gives 59, where the general formula gives 58.
      if (!wide && kind == 11 && c.source == TriSource::DirectAlpha && t.f < 0 && white && alphaIn) {
        const i64 gs = t.word & 0x7E0, gd = d & 0x7E0;
        const i64 g = FloorShift(gd * 65536 + (FloorShift(gs * gd, 11) - gd) * t.a * p, 16) & 0x7E0;
        out[1] = g >> 5;
      }
      break;
    default:
      return d;
  }
  return fourth | static_cast<std::uint32_t>(out[0] << shift[0] | out[1] << shift[1] | out[2]);
}

inline std::uint32_t ModelFlatPixel(const TriangleCase& c, std::uint32_t d) {
  const bool wide = c.colorType == 1;
  const i64 p = std::clamp(c.param, 0, 255);
  const int bits[3] = {wide ? 8 : 5, wide ? 8 : 6, wide ? 8 : 5};
  const int shift[3] = {wide ? 16 : 11, wide ? 8 : 5, 0};
  const i64 brightByte[3] = {(c.bright >> 16) & 0xFF, (c.bright >> 8) & 0xFF, c.bright & 0xFF};
  const std::uint32_t colour = wide ? c.colour : (c.colour & 0xFFFF);
  i64 q[3], dc[3], out[3];
  for (int i = 0; i < 3; ++i) {
    const i64 max = (i64{1} << bits[i]) - 1;
    // No shortcut for white is needed, since 255 * v / 255 is v.
    q[i] = brightByte[i] * ((colour >> shift[i]) & max) / 255;
    dc[i] = (d >> shift[i]) & max;
  }
  // The colour's own top byte survives only in kind 0, which returns this word unchanged.
  const std::uint32_t prepared =
      (wide ? (colour & 0xFF000000u) : 0u) | static_cast<std::uint32_t>(q[0] << shift[0] | q[1] << shift[1] | q[2]);
  int kind = c.kind;
  if (kind == 1 && p == 255) kind = 0;
  const auto toward = [&](i64 dk, i64 y) { return wide ? dk + FloorShift((y - dk) * p, 8) : dk + p * (y - dk) / 255; };
  std::uint32_t fourth = wide ? (d & 0xFF000000u) : 0;
  switch (kind) {
    case 0: return prepared;
    case 1:
      for (int i = 0; i < 3; ++i) out[i] = toward(dc[i], q[i]);
      break;
    case 2: case 3: {
      i64 scaled[3];
      for (int i = 0; i < 3; ++i) scaled[i] = p * q[i] / 255;
      const std::uint32_t top = kind == 2 ? ModelPackedAdd(scaled, dc, wide, out) : ModelPackedSubtract(scaled, dc, wide, out);
      fourth = wide ? top : 0;
      break;
    }
    case 4:
      for (int i = 0; i < 3; ++i) out[i] = FloorShift(q[i] * dc[i], bits[i]);
      break;
    case 10:
      // Here q is already brightened, so inversion follows brightness, the reverse of the textured
      // rule: brightness 0 fades toward the maximum here and toward 0 there.
      for (int i = 0; i < 3; ++i) out[i] = toward(dc[i], ((i64{1} << bits[i]) - 1) - q[i]);
      break;
    case 11:
      for (int i = 0; i < 3; ++i) out[i] = toward(dc[i], FloorShift(q[i] * dc[i], bits[i]));
      break;
    default:
      return d;
  }
  return fourth | static_cast<std::uint32_t>(out[0] << shift[0] | out[1] << shift[1] | out[2]);
}

// Whether the whole triangle draws nothing for its kind and parameter.
inline bool ModelKindDrawsNothing(const TriangleCase& c) {
  const int p = std::clamp(c.param, 0, 255);
  switch (c.kind) {
    case 0: case 4: case 10: case 11: return false;
    case 1: case 2: return p == 0;
    // With a palette source the pixels still go through ModelPackedSubtract with zero amounts, so
    // its result for them is what counts.
    case 3: return p == 0 && c.source != TriSource::Palette;
    default: return true;
  }
}

// The covered pixels (x, y) in walk order, with the texel position of each (wrapped to 32 bits),
// from the set-up and walk as described, in 64-bit arithmetic.
struct CoveredPixel {
  int x, y;
  // 18 fraction bits. A negative position wraps to a large value, so one unsigned comparison
  // against the source size can reject both ends.
  std::uint32_t u, v;
};

// Because of the truncation, a vertex at x = -3, stored as -2.5 pixels, belongs to pixel -2, and
// -1 (stored as -0.5) to pixel 0.
inline i64 WholeOf(i64 q) { return q / 262144; }  // truncates toward zero

// Sorts the vertices by x for the texel gradients and by y for the edges, then steps both edges
// down row by row. Clipping only withholds pixels and never alters the stepping. A pixel can
// appear twice in the result when a row is repeated.
inline std::vector<CoveredPixel> ModelWalk(const int* vt, int left, int top, int right, int bottom) {
  std::vector<CoveredPixel> out;
  i64 X[3], Y[3], U[3], V[3];
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 4; ++k) {
      if (vt[4 * i + k] < -8192 || vt[4 * i + k] > 8191) return out;
    }
    // Positions sit at pixel centres, half a pixel in; texel coordinates get no such offset.
    X[i] = i64{vt[4 * i]} * 262144 + 131072;
    Y[i] = i64{vt[4 * i + 1]} * 262144 + 131072;
    U[i] = i64{vt[4 * i + 2]} * 262144;
    V[i] = i64{vt[4 * i + 3]} * 262144;
  }
  // Only indices are sorted, so each vertex keeps its own u and v in both orders.
  int ox[3] = {0, 1, 2}, oy[3] = {0, 1, 2};
  for (int j = 0; j < 2; ++j) {
    for (int k = j + 1; k < 3; ++k) {
      if (X[ox[j]] > X[ox[k]]) std::swap(ox[j], ox[k]);
      if (Y[oy[j]] > Y[oy[k]]) std::swap(oy[j], oy[k]);
    }
  }
  const int P = ox[0], Q = ox[1], R = ox[2], T = oy[0], M = oy[1], B = oy[2];
  const i64 dx1 = WholeOf(X[Q] - X[P]), dx2 = WholeOf(X[R] - X[P]), dy1 = WholeOf(Y[Q] - Y[P]),
            dy2 = WholeOf(Y[R] - Y[P]);
  const i64 du1 = WholeOf(U[Q] - U[P]), du2 = WholeOf(U[R] - U[P]), dv1 = WholeOf(V[Q] - V[P]),
            dv2 = WholeOf(V[R] - V[P]);
  // Twice the signed area in whole pixels; the half-pixel offsets cancel in the differences. Zero
  // means collinear or coinciding vertices, and also guards the divisions in grad.
  const i64 area = dx2 * dy1 - dx1 * dy2;
  if (area == 0) return out;
  // Texels per pixel with 18 fraction bits, truncated and then wrapped to 32 bits. For corners
  // (0,0), (4,0), (0,4) with u = 0, 8, 0 the area is 16 and dudx is 8 * 4 / 16 = 2 texels, or
  // 524288.
  const auto grad = [&](i64 num) {
    return static_cast<i64>(static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<i64>(std::trunc(static_cast<double>(num) * 262144.0 / area)))));
  };
  const i64 dudx = grad(du2 * dy1 - du1 * dy2), dudy = grad(du1 * dx2 - du2 * dx1);
  const i64 dvdx = grad(dv2 * dy1 - dv1 * dy2), dvdy = grad(dv1 * dx2 - dv2 * dx1);
  const i64 xP = WholeOf(X[P]), yP = WholeOf(Y[P]);
  struct Seg {
    i64 x, y, step, rows;
  };
  const auto seg = [&](i64 sx, i64 sy, i64 ex, i64 ey) {
    const i64 rows = WholeOf(ey - sy);
    // A level edge has no rows, and its step is set to 0 to avoid dividing by zero.
    return Seg{sx, sy, rows ? (ex - sx) / rows : 0, rows};
  };
  std::vector<Seg> leftSegs, rightSegs;
  if (Y[T] == Y[M]) {
    const int l = X[T] > X[M] ? M : T, r = l == M ? T : M;
    leftSegs = {seg(X[l], Y[l], X[B], Y[B])};
    rightSegs = {seg(X[r], Y[r], X[B], Y[B])};
  } else if (Y[M] == Y[B]) {
    const int l = X[M] > X[B] ? B : M, r = l == B ? M : B;
    leftSegs = {seg(X[T], Y[T], X[l], Y[l])};
    rightSegs = {seg(X[T], Y[T], X[r], Y[r])};
  } else {
    // Both slopes are x per row. If the long edge heads further right than the upper short one,
    // the middle vertex lies on the left side.
    const double longSlope = static_cast<double>(X[B] - X[T]) / static_cast<double>(Y[B] - Y[T]);
    const double shortSlope = static_cast<double>(X[M] - X[T]) / static_cast<double>(Y[M] - Y[T]);
    if (longSlope > shortSlope) {
      leftSegs = {seg(X[T], Y[T], X[M], Y[M]), seg(X[M], Y[M], X[B], Y[B])};
      rightSegs = {seg(X[T], Y[T], X[B], Y[B])};
    } else {
      // The lower right edge starts one unit, 1/262144 of a pixel, right of the vertex, and its
      // step is computed from that shifted start. The left edge has no such shift.
      rightSegs = {seg(X[T], Y[T], X[M], Y[M]), seg(X[M] + 1, Y[M], X[B], Y[B])};
      leftSegs = {seg(X[T], Y[T], X[B], Y[B])};
    }
  }
  std::size_t li = 0, ri = 0;
  i64 xl = leftSegs[0].x, xr = rightSegs[0].x, cl = leftSegs[0].rows, cr = rightSegs[0].rows;
  i64 y = WholeOf(leftSegs[0].y);
  for (;;) {
    // The span of this row: from the pixel of the left edge to the pixel of the right edge.
    for (i64 x = std::max<i64>(WholeOf(xl), left); x <= WholeOf(xr) && x < right; ++x) {
      // A row outside the area adds nothing, but the edges below must still advance.
      if (y < top || y >= bottom) break;
      const auto u = static_cast<std::uint32_t>(U[P] + (x - xP) * dudx + (y - yP) * dudy);
      const auto v = static_cast<std::uint32_t>(V[P] + (x - xP) * dvdx + (y - yP) * dvdy);
      out.push_back({static_cast<int>(x), static_cast<int>(y), u, v});
    }
    xl += leftSegs[li].step;
    xr += rightSegs[ri].step;
    ++y;
    --cl;
    --cr;
    if (cl == 0) {
      if (++li == leftSegs.size()) return out;
      xl = leftSegs[li].x;
      cl = leftSegs[li].rows;
      // Only a new left segment resets y. With vertices (6,-3), (0,2), (4,5) the upper segment
      // starts at row -2 and has 5 rows, ending after row 2; the lower one starts at row 2 again,
      // so that row is covered twice.
      y = WholeOf(leftSegs[li].y);
    }
    if (cr == 0) {
      if (++ri == rightSegs.size()) return out;
      xr = rightSegs[ri].x;
      cr = rightSegs[ri].rows;
    }
  }
}

// Runs the case through the rasteriser and the model; empty when every pixel agrees.
inline std::string CheckTriangleCase(const TriangleCase& c) {
  const bool wide = c.colorType == 1;
  const std::uint32_t mask = wide ? 0xFFFFFFFF : 0xFFFF;
  // Xorshift would stay at zero forever, so the low bit is forced on; seeds 2 and 3 therefore give
  // the same run.
  std::uint32_t rng = c.seed | 1;
  const auto next = [&] {
    rng ^= rng << 13, rng ^= rng >> 17, rng ^= rng << 5;
    return rng;
  };
  ModelSurface dest(c.width, c.height, c.colorType);
  std::vector<std::uint32_t> model(static_cast<std::size_t>(c.width * c.height));
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const std::uint32_t v = next() & mask;
      dest.set(x, y, v);
      // Model and surface start from the same noise, so a pixel wrongly touched or missed shows
      // up.
      model[static_cast<std::size_t>(y * c.width + x)] = v;
    }
  }
  MEMIMG source{}, blend{};
  const bool textured = c.source != TriSource::Flat;
  const bool palette = c.source == TriSource::Palette, alpha = c.source == TriSource::DirectAlpha;
  std::uint32_t key = 0;
  if (textured) {
    SetupMemImg(&source, c.srcW, c.srcH, 0, c.colorType, palette ? 1 : 0, alpha ? 1 : 0);
    source.Base->ColorKeyInUse = c.keyInUse;
    const int bytes = palette ? 1 : (alpha ? 4 : (wide ? 4 : 2));
    for (int y = 0; y < c.srcH; ++y) {
      for (int x = 0; x < c.srcW; ++x) {
        std::uint32_t v = next();
        if (alpha) {
          const std::uint32_t pick = next() % 4;
          // About a quarter of the texels get alpha 0 and a quarter 255, to reach the skipping and
          // opaque rules often.
          const std::uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : (v >> 24);
          v = wide ? ((v & 0xFFFFFF) | a << 24) : ((v & 0xFFFF) | a << 16);
        }
        std::memcpy(source.Pixels + static_cast<std::ptrdiff_t>(y) * source.Base->Pitch + x * bytes, &v,
                    static_cast<std::size_t>(bytes));
      }
    }
    // A key that some texels match.
    std::memcpy(&key, source.Pixels, static_cast<std::size_t>(bytes == 4 ? 4 : bytes));
    if (bytes == 1) key &= 0xFF;
    if (bytes == 2) key &= 0xFFFF;
    // Taken from the first texel, so at least that one matches; for a palette source it is an
    // index.
    source.Base->ColorKey = key;
    if (palette) {
      for (int i = 0; i < 256; ++i) {
        const std::uint32_t v = next() & mask;
        std::memcpy(static_cast<std::uint8_t*>(source.Base->Palette) + i * (wide ? 4 : 2), &v, wide ? 4 : 2);
      }
    }
    if (c.blend) {
      SetupMemImg(&blend, c.blendW, c.blendH, 0, MemImgColorSingle8, 0, 0);
      for (int y = 0; y < c.blendH; ++y) {
        for (int x = 0; x < c.blendW; ++x) blend.Pixels[static_cast<std::ptrdiff_t>(y) * blend.Base->Pitch + x] =
                                              static_cast<std::uint8_t>(next());
      }
      // The table is shared state and keeps these values after the case ends. The model reads the
      // same table, so both sides use the same factors.
      for (auto& b : MemImgBorderTable) b = static_cast<std::uint8_t>(next());
    }
  }
  // Area, blend mode and brightness reach the rasteriser through these setters, not as arguments,
  // so they must come before the draw call.
  SetMemImgDrawArea(c.area);
  SetMemImgBlendMode(c.kind, c.param);
  SetMemImgDrawBright(c.bright);
  MemImg_RasterTriangle(&dest.image, textured ? &source : nullptr, c.vertices, c.transparent,
                        c.blend ? &blend : nullptr, static_cast<int>(c.colour));

  const bool refusedBlend = textured && c.blend && (c.blendW < c.srcW || c.blendH < c.srcH);
  if (!ModelKindDrawsNothing(c) && !refusedBlend) {
    const int left = std::max(c.area[0], 0), top = std::max(c.area[1], 0);
    const int right = std::min(c.area[2], c.width), bottom = std::min(c.area[3], c.height);
    for (const CoveredPixel& px : ModelWalk(c.vertices, left, top, right, bottom)) {
      // A reference into the running result: a pixel covered twice is blended the second time over
      // its first outcome.
      std::uint32_t& d = model[static_cast<std::size_t>(px.y * c.width + px.x)];
      if (!textured) {
        d = ModelFlatPixel(c, d);
        continue;
      }
      // Texels outside the source leave the pixel alone; there is no wrapping or clamping.
      if (px.u >= static_cast<std::uint32_t>(c.srcW) * 262144u || px.v >= static_cast<std::uint32_t>(c.srcH) * 262144u) {
        continue;
      }
      const int tu = static_cast<int>(px.u >> 18), tv = static_cast<int>(px.v >> 18);
      TexelIn t{};
      const std::uint8_t* at = source.Pixels + static_cast<std::ptrdiff_t>(tv) * source.Base->Pitch;
      t.a = 255;
      if (palette) {
        t.index = at[tu];
        std::memcpy(&t.word, static_cast<std::uint8_t*>(source.Base->Palette) + t.index * (wide ? 4 : 2), wide ? 4 : 2);
        if (!wide) t.word &= 0xFFFF;
      } else if (wide) {
        std::memcpy(&t.word, at + tu * 4, 4);
        if (alpha) t.a = t.word >> 24;
      } else if (alpha) {
        std::uint32_t v = 0;
        std::memcpy(&v, at + tu * 4, 4);
        t.word = v & 0xFFFF;
        t.a = (v >> 16) & 0xFF;
      } else {
        std::memcpy(&t.word, at + tu * 2, 2);
        t.word &= 0xFFFF;
      }
      // The blend image is read at the source's texel position, which is why it must be at least
      // as large as the source.
      t.f = c.blend ? MemImgBorderTable[blend.Pixels[static_cast<std::ptrdiff_t>(tv) * blend.Base->Pitch + tu]] : -1;
      d = ModelTexturedPixel(c, key, t, d);
    }
  }
  std::string why;
  for (int y = 0; y < c.height && why.empty(); ++y) {
    for (int x = 0; x < c.width; ++x) {
      const std::uint32_t got = dest.get(x, y), want = model[static_cast<std::size_t>(y * c.width + x)];
      if (got != want) {
        why = "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(got) + ", model " +
              std::to_string(want);
        break;
      }
    }
  }
  if (textured) ReleaseMemImg(&source);
  if (c.blend) ReleaseMemImg(&blend);
  return why;
}

}  // namespace ZeDod::testing_support
