// The triangle's set-up and row walk, common to every pixel format and rule: vertices in 18-bit
// fixed point at their pixel centres, edges of one or two segments, texel positions recomputed
// from the gradients at every row start. A span covers the columns from the pixel holding the
// left edge to the pixel holding the right edge, both included; the bottom row is not drawn.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "ZeDodSource/ZdMemImgDrawFunction3/ShapeTarget.h"

namespace ZeDod::Triangle {

using u32 = std::uint32_t;

inline constexpr int FixedShift = 18;
inline constexpr std::int32_t FixedOne = 1 << FixedShift;
// Vertices and texel positions the fixed point holds without overflow.
inline constexpr int CoordinateMin = -8192, CoordinateMax = 8191;

// The whole part of a fixed value, rounded toward zero (so -0.5 pixel is row 0).
inline std::int32_t Whole(std::int32_t q) {
  // A negative value is biased up by one unit short of a pixel before the shift, which
  // truncates it toward zero as a division would.
  return (q + ((q >> 31) & (FixedOne - 1))) >> FixedShift;
}

// The whole part of the difference of two fixed values: positions at the two ends of the range
// lie further apart than 32 bits hold, so it is taken in 64 bits.
inline std::int32_t WholeDifference(std::int32_t to, std::int32_t from) {
  return static_cast<std::int32_t>((std::int64_t{to} - from) / FixedOne);
}

// Edge positions step in wrapping 32-bit arithmetic: a step across more than half the range
// (one row from end to end) ends where the edge ends, which 32 bits hold.
inline std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<u32>(a) + static_cast<u32>(b));
}

struct Segment {
  std::int32_t startX = 0, startY = 0, step = 0, rows = 0;
};

struct Edge {
  Segment upper, lower;
  bool startsLower = false;  // one straight segment
};

struct TriangleSetup {
  Edge left, right;
  std::int32_t dudx = 0, dudy = 0, dvdx = 0, dvdy = 0;
  std::int32_t xP = 0, yP = 0, uP = 0, vP = 0;
};

// False when nothing is to be drawn (a vertex out of range, or no area).
bool SetUpTriangle(const std::int32_t* vertices, TriangleSetup* setup);

// Walks the rows; for flat triangles calls rule.Span(first pixel, count) once per clipped span,
// for textured ones, when the texel position lies inside the source, rule(pixel, u, v) with whole texels.
template <class Pixel, bool Textured, class Rule>
void WalkTriangle(const TriangleSetup& s, const ShapeRules::ShapeTarget& t, u32 sourceWidth, u32 sourceHeight,
                  const Rule& rule) {
  const u32 limitU = sourceWidth << FixedShift, limitV = sourceHeight << FixedShift;
  const Edge* le = &s.left;
  const Edge* re = &s.right;
  bool leftLower = le->startsLower, rightLower = re->startsLower;
  const Segment* ls = leftLower ? &le->lower : &le->upper;
  const Segment* rs = rightLower ? &re->lower : &re->upper;
  std::int32_t xl = ls->startX, xr = rs->startX, stepL = ls->step, stepR = rs->step;
  std::int32_t cl = ls->rows, cr = rs->rows;
  std::int32_t y = Whole(ls->startY);
  std::int32_t x = Whole(xl);
  std::int32_t n = Whole(xr) - x;
  for (;;) {
    const std::int32_t keptXl = xl;
    if (x < t.left) {
      n -= t.left - x;
      x = t.left;
    }
    u32 u = 0, v = 0;
    if constexpr (Textured) {
      u = static_cast<u32>(s.uP) + static_cast<u32>(x - s.xP) * static_cast<u32>(s.dudx) +
          static_cast<u32>(y - s.yP) * static_cast<u32>(s.dudy);
      v = static_cast<u32>(s.vP) + static_cast<u32>(x - s.xP) * static_cast<u32>(s.dvdx) +
          static_cast<u32>(y - s.yP) * static_cast<u32>(s.dvdy);
    }
    ++n;
    if (y >= t.top && y < t.bottom && x < t.right && n > 0) {
      const std::int32_t end = x + n < t.right ? x + n : t.right;
      Pixel* p = t.Row<Pixel>(y) + x;
      if constexpr (Textured) {
        for (std::int32_t c = x; c < end; ++c, ++p) {
          if (u < limitU && v < limitV) rule(p, u >> FixedShift, v >> FixedShift);
          u += static_cast<u32>(s.dudx);
          v += static_cast<u32>(s.dvdx);
        }
      } else {
        rule.Span(p, end - x);
      }
    }
    xr = WrappingAdd(xr, stepR);
    xl = WrappingAdd(keptXl, stepL);
    x = Whole(xl);
    n = Whole(xr) - x;
    ++y;
    --cl;
    --cr;
    if (cl == 0) {
      if (leftLower) return;
      leftLower = true;
      ls = &le->lower;
      xl = ls->startX, stepL = ls->step, cl = ls->rows;
      x = Whole(xl);
      y = Whole(ls->startY);
      n = Whole(xr) - x;
    }
    if (cr == 0) {
      if (rightLower) return;
      rightLower = true;
      rs = &re->lower;
      xr = rs->startX, stepR = rs->step, cr = rs->rows;
      n = Whole(xr) - x;
    }
  }
}

// A flat triangle whose vertices may lie anywhere an int holds, far beyond the fixed point's
// range (a shape zoomed to millions of pixels). It covers what the walk above covers, taken
// exactly: the rows from the top vertex's down to the one above the bottom vertex's, and in each
// the columns whose centres round from the edges' crossings of the row's centre line (vertices
// at pixel centres, halves rounding up), both ends included. Only the rows and columns of the
// draw area are visited; every crossing is formed in 128 bits, so no slope is lost.
struct FarTriangle {
  std::int64_t x[3], y[3];
};

__extension__ typedef __int128 Wide;

// floor(numerator / denominator) for a positive denominator (in 64 bits when both fit there).
inline Wide FloorDivide(Wide numerator, Wide denominator) {
  constexpr Wide low = std::numeric_limits<std::int64_t>::min(), high = std::numeric_limits<std::int64_t>::max();
  const Wide q = numerator >= low && numerator <= high && denominator <= high
                     ? Wide{static_cast<std::int64_t>(numerator) / static_cast<std::int64_t>(denominator)}
                     : numerator / denominator;
  return q * denominator > numerator ? q - 1 : q;
}

inline bool FarTriangleHasArea(const FarTriangle& f) {
  const Wide cross = Wide{f.x[1] - f.x[0]} * (f.y[2] - f.y[0]) - Wide{f.x[2] - f.x[0]} * (f.y[1] - f.y[0]);
  return cross != 0;
}

// The span [low, high] of row y inside the draw area between the columns the edges give: an
// edge from vertex a to vertex b (ya < yb) that `crosses` the row gives column(a, b), the span
// runs from the least of them to the greatest plus `lastShift`. False when it covers none there.
template <class Crosses, class Column>
bool EdgeSpanOfRow(const FarTriangle& f, const ShapeRules::ShapeTarget& t, const Crosses& crosses,
                   const Column& column, int lastShift, std::int64_t* low, std::int64_t* high) {
  Wide first = 0, last = 0;
  bool crossed = false;
  for (int e = 0; e < 3; ++e) {
    int a = e, b = (e + 1) % 3;
    if (f.y[a] == f.y[b]) continue;
    if (f.y[a] > f.y[b]) std::swap(a, b);
    if (!crosses(f.y[a], f.y[b])) continue;
    const Wide c = column(a, b);
    first = crossed ? std::min(first, c) : c;
    last = crossed ? std::max(last, c) : c;
    crossed = true;
  }
  if (!crossed) return false;
  first = std::max<Wide>(first, t.left);
  last = std::min<Wide>(last + lastShift, Wide{t.right} - 1);
  if (first > last) return false;
  *low = static_cast<std::int64_t>(first);
  *high = static_cast<std::int64_t>(last);
  return true;
}

// The columns of row y the far triangle covers inside the draw area, [low, high]; false when
// it covers none there.
inline bool FarRowSpan(const FarTriangle& f, const ShapeRules::ShapeTarget& t, std::int64_t y, std::int64_t* low,
                       std::int64_t* high) {
  return EdgeSpanOfRow(
      f, t, [y](std::int64_t ya, std::int64_t yb) { return ya <= y && y <= yb; },
      [&](int a, int b) {
        // The column whose centre is nearest the crossing x = xa + (xb - xa)(y - ya) / (yb - ya),
        // a half rounding up: floor(x + 1/2).
        const Wide d = Wide{f.y[b]} - f.y[a];
        const Wide twice = 2 * (Wide{f.x[a]} * d + (Wide{f.x[b]} - f.x[a]) * (y - f.y[a])) + d;
        return FloorDivide(twice, 2 * d);
      },
      0, low, high);
}

// The rows of the draw area the far triangle reaches: from its top vertex's row down to the one
// above its bottom vertex's.
inline void FarRows(const FarTriangle& f, const ShapeRules::ShapeTarget& t, std::int64_t* first, std::int64_t* end) {
  const std::int64_t top = std::min({f.y[0], f.y[1], f.y[2]}), bottom = std::max({f.y[0], f.y[1], f.y[2]});
  *first = std::max<std::int64_t>(top, t.top);
  *end = std::min<std::int64_t>(bottom, t.bottom);
}

// The flat rule over the span `rowSpan(f, t, y, &low, &high)` gives each row the triangle reaches.
template <class Pixel, class Rule, class RowSpan>
void WalkFlatRows(const FarTriangle& f, const ShapeRules::ShapeTarget& t, const Rule& rule, const RowSpan& rowSpan) {
  std::int64_t first = 0, end = 0;
  FarRows(f, t, &first, &end);
  for (std::int64_t y = first; y < end; ++y) {
    std::int64_t low = 0, high = 0;
    if (rowSpan(f, t, y, &low, &high)) rule.Span(t.Row<Pixel>(y) + low, static_cast<int>(high - low + 1));
  }
}

template <class Pixel, class Rule>
void WalkFarTriangle(const FarTriangle& f, const ShapeRules::ShapeTarget& t, const Rule& rule) {
  WalkFlatRows<Pixel>(f, t, rule, FarRowSpan);
}

// A flat triangle drawn by pixel centres, as the devices draw it: the pixels whose centres
// (x + 1/2, y + 1/2) lie inside the triangle, a centre on an edge lit when the edge is the
// span's left one (never on its right one, nor on a row through a vertex: vertices are whole).
// Row y takes the columns from ceil(xl - 1/2) to ceil(xr - 1/2) - 1, xl and xr the edges'
// crossings of the line y + 1/2, taken exactly.
inline bool CentreRowSpan(const FarTriangle& f, const ShapeRules::ShapeTarget& t, std::int64_t y, std::int64_t* low,
                          std::int64_t* high) {
  return EdgeSpanOfRow(
      f, t, [y](std::int64_t ya, std::int64_t yb) { return ya <= y && y < yb; },
      [&](int a, int b) {
        // x = xa + (xb - xa)(y + 1/2 - ya) / d = n / 2d, and ceil(x - 1/2) = ceil((n - d) / 2d).
        const Wide d = Wide{f.y[b]} - f.y[a];
        const Wide n = 2 * Wide{f.x[a]} * d + (Wide{f.x[b]} - f.x[a]) * (2 * (Wide{y} - f.y[a]) + 1);
        return -FloorDivide(d - n, 2 * d);
      },
      -1, low, high);
}

template <class Pixel, class Rule>
void WalkTriangleByCentres(const FarTriangle& f, const ShapeRules::ShapeTarget& t, const Rule& rule) {
  WalkFlatRows<Pixel>(f, t, rule, CentreRowSpan);
}

// The texture of a far triangle: the one affine map that takes each vertex's pixel (x, y) to its
// texel position (u, v), as the fixed-point walk maps them, but taken exactly: a texel position
// is (base + (x - x0) * perX + (y - y0) * perY) / denominator (denominator > 0), and the texel
// is its floor. The fixed point's gradients, rounded to 1/262144 of a texel a pixel, would put
// a picture's corner a hundred thousand pixels away hundreds of pixels off on the screen.
struct FarAxis {
  Wide base = 0, perX = 0, perY = 0;
};
struct FarTexture {
  FarAxis u, v;
  Wide denominator = 1;
  std::int64_t x0 = 0, y0 = 0;
};

// False when the triangle has no area.
inline bool SetUpFarTexture(const FarTriangle& f, const std::int32_t u[3], const std::int32_t v[3], FarTexture* out) {
  const Wide dx1 = Wide{f.x[1]} - f.x[0], dy1 = Wide{f.y[1]} - f.y[0];
  const Wide dx2 = Wide{f.x[2]} - f.x[0], dy2 = Wide{f.y[2]} - f.y[0];
  Wide area = dx1 * dy2 - dx2 * dy1;
  if (area == 0) return false;
  const Wide sign = area < 0 ? -1 : 1;
  area *= sign;
  const auto axis = [&](const std::int32_t* w) {
    const Wide d1 = Wide{w[1]} - w[0], d2 = Wide{w[2]} - w[0];
    return FarAxis{Wide{w[0]} * area, sign * (d1 * dy2 - d2 * dy1), sign * (dx1 * d2 - dx2 * d1)};
  };
  out->u = axis(u);
  out->v = axis(v);
  out->denominator = area;
  out->x0 = f.x[0];
  out->y0 = f.y[0];
  return true;
}

// floor(n / d) along a row where n grows by `step` a pixel, taken a run of pixels at a time: the
// pixels up to the next change of the whole value share it, so a picture magnified far past its
// texels costs a division a texel border crossed, not work a pixel.
class TexelRuns {
 public:
  TexelRuns(Wide step, Wide d) : d_(d), step_(step) {}
  void Start(Wide n) {
    q_ = FloorDivide(n, d_);
    r_ = n - q_ * d_;
    left_ = Run();
  }
  std::int64_t Whole() const { return static_cast<std::int64_t>(q_); }
  // The pixels from here on that keep the whole value (at least 1).
  std::int64_t Left() const { return left_; }
  // Moves k pixels on, k at most Left().
  void Advance(std::int64_t k) {
    r_ += step_ * k;
    if (k < left_) {
      left_ -= k;
      return;
    }
    const Wide q = FloorDivide(r_, d_);
    q_ += q;
    r_ -= q * d_;
    left_ = Run();
  }

 private:
  std::int64_t Run() const {
    Wide n = std::numeric_limits<std::int64_t>::max();
    if (step_ > 0) n = FloorDivide(d_ - r_ + step_ - 1, step_);  // ceil((d - r) / step)
    if (step_ < 0) n = FloorDivide(r_, -step_) + 1;
    return static_cast<std::int64_t>(std::min<Wide>(n, std::numeric_limits<std::int64_t>::max()));
  }

  Wide d_, step_;
  Wide q_ = 0, r_ = 0;
  std::int64_t left_ = 1;
};

// `count` pixels from p drawn by rule(pixel, u, v) with one texel. Every rule mixes the texel
// into the destination with weights the texel and the draw state fix, so each channel of its
// result grows (or stays) with the destination's: when a destination of all zero bits and one
// of all one bits give the same result, every destination gives it, and a long run is filled
// with it (a copied texel, a saturated add); otherwise each pixel takes the rule.
template <class Pixel, class Rule>
void DrawTexelRun(Pixel* p, std::int64_t count, u32 u, u32 v, const Rule& rule) {
  if (count >= 8) {
    Pixel low = 0, high = static_cast<Pixel>(~Pixel{0});
    rule(&low, u, v);
    rule(&high, u, v);
    if (low == high) {
      std::fill(p, p + count, low);
      return;
    }
  }
  for (std::int64_t k = 0; k < count; ++k) rule(p + k, u, v);
}

// The far triangle's pixels (the rows and spans of WalkFarTriangle), each drawn by
// rule(pixel, u, v) when its texel lies inside the source.
template <class Pixel, class Rule>
void WalkFarTexturedTriangle(const FarTriangle& f, const FarTexture& tex, const ShapeRules::ShapeTarget& t,
                             u32 sourceWidth, u32 sourceHeight, const Rule& rule) {
  std::int64_t first = 0, end = 0;
  FarRows(f, t, &first, &end);
  TexelRuns u(tex.u.perX, tex.denominator), v(tex.v.perX, tex.denominator);
  for (std::int64_t y = first; y < end; ++y) {
    std::int64_t low = 0, high = 0;
    if (!FarRowSpan(f, t, y, &low, &high)) continue;
    const Wide dx = Wide{low} - tex.x0, dy = Wide{y} - tex.y0;
    u.Start(tex.u.base + dx * tex.u.perX + dy * tex.u.perY);
    v.Start(tex.v.base + dx * tex.v.perX + dy * tex.v.perY);
    Pixel* p = t.Row<Pixel>(y) + low;
    for (std::int64_t left = high - low + 1; left > 0;) {
      const std::int64_t run = std::min({u.Left(), v.Left(), left});
      const std::uint64_t tu = static_cast<std::uint64_t>(u.Whole()), tv = static_cast<std::uint64_t>(v.Whole());
      if (tu < sourceWidth && tv < sourceHeight) DrawTexelRun(p, run, static_cast<u32>(tu), static_cast<u32>(tv), rule);
      p += run;
      left -= run;
      u.Advance(run);
      v.Advance(run);
    }
  }
}

}  // namespace ZeDod::Triangle
