// Filled circles and ovals (outlined or filled). The outlines of both are walked with integer
// midpoint stepping; the filled forms turn each step into a span centred on the centre column
// and keep a marker per destination row so that every row is blended once, however often the
// stepping reaches it. Coordinates and decision values are 64-bit: radii come from game data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdMemImgDrawFunction3/OvalQuarterJump.h"
#include "ZeDodSource/ZdMemImgDrawFunction3/ShapeRules.h"
#include "ZeDodSource/ZdMemImgDrawFunction3/ShapeTarget.h"
#include "ZeDodSource/ZdMemImgDrawFunction3/ZdMemImgDrawFunction3.h"

namespace ZeDod {

using ShapeRules::ShapeTarget;
using i64 = std::int64_t;

namespace {

// The spans of one filled shape: each row drawn at most once per call.
template <class Pixel, class Rule>
struct SpanWriter {
  const ShapeTarget& target;
  std::uint8_t* marks;  // one byte per row 0..bottom - 1
  Rule rule;

  void Span(i64 y, i64 xl, i64 xr) const {
    if (y < target.top || y >= target.bottom || xr < target.left || xl >= target.right || marks[y] != 0) return;
    marks[y] = 1;
    const i64 from = std::max<i64>(xl, target.left);
    const i64 to = std::min<i64>(xr, target.right - 1);
    ShapeRules::BlendRun(target.Row<Pixel>(y) + from, to - from + 1, rule);
  }
};

// Runs draw(writer) with a fresh row marker buffer, when the area has rows and columns and the
// mode draws something.
template <class Draw>
void WithSpans(MEMIMG* destination, std::uint32_t colour, Draw&& draw) {
  ShapeTarget target;
  if (!ReadShapeTarget(destination, &target) || target.Empty()) return;
  auto* marks = static_cast<std::uint8_t*>(
      TaggedCalloc(static_cast<std::size_t>(target.bottom), __FILE__, __LINE__));
  if (marks == nullptr) return;
  ShapeRules::WithShapeRule(target.colourType, colour, [&](auto rule, auto pixel) {
    const SpanWriter<decltype(pixel), decltype(rule)> writer{target, marks, rule};
    draw(writer);
  });
  TaggedFree(marks);
}

// The oval's quarter stepping: the circle of the larger radius a stepped over the whole
// quadrant, with the coordinate along the smaller radius b advancing only when the
// accumulator passes a * a / b.
struct OvalStepper {
  i64 b, threshold;
  i64 u, v = 0, acc = 0, d1, d2;

  OvalStepper(i64 a, i64 smaller) : b(smaller), threshold(a * a / smaller), u(a), d1(3 - 2 * a), d2(3 - 4 * a) {}

  // One move; true when the pair (u, v) changed. A run of moves along the smaller radius' axis
  // that neither advance v nor bring d1 to 0 changes nothing that the tracing reads, so all but
  // the last of such a run are made at once: a flat oval would otherwise take about a * a / 2b
  // moves.
  bool Step() {
    if (d1 < 0) {
      const i64 untilAdvance = (threshold - acc + b - 1) / b;  // moves until acc reaches the threshold
      const i64 growth = 2 + 4 * v;
      const i64 untilTurn = (-d1 + growth - 1) / growth;      // moves while d1 stays negative
      const i64 skip = std::min(untilAdvance, untilTurn) - 1;
      if (skip > 0) {
        acc += skip * b;
        d1 += skip * growth;
        d2 += skip * 4 * v;
      }
      const bool advanced = Advance();
      d1 += 2 + 4 * v;
      d2 += 4 * v;
      return advanced;
    }
    --u;
    if (d2 >= 0) {
      d1 -= 4 * u;
      d2 += 2 - 4 * u;
    } else {
      Advance();
      d1 += 2 + 4 * (v - u);
      d2 += 2 + 4 * (v - u);
    }
    return true;
  }
  bool Advance() {
    acc += b;
    if (acc < threshold) return false;
    acc -= threshold;
    ++v;
    return true;
  }
  void Take(const OvalQuarter::Pair& p) {
    u = p.u;
    v = p.v;
    acc = p.acc;
    d1 = p.d1;
    d2 = p.d2;
  }
  // A run of moves that only lower u (d2 stays >= 0), taken at once down to where it ends or to
  // `floor` when that is higher; true when taken. The run is long only in the steep part of a
  // large oval, so shorter ones are stepped as before.
  bool RunDown(const OvalQuarter::Jump& quarter, i64 floor) {
    OvalQuarter::Pair p{};
    if (d1 < 0 || d2 < 8 * u || u <= floor || !quarter.RunDown(u, quarter.MovesAt(v, acc), floor, &p)) return false;
    Take(p);
    return true;
  }
};

// How far from the centre, along one axis, the draw area's farthest row or column lies: no
// pixel at a greater offset can be drawn.
i64 FarthestOffset(i64 centre, int low, int high) {
  return std::max(std::abs(centre - low), std::abs(centre - (high - 1)));
}
// How far the nearest one lies: 0 when the centre's own row or column is inside.
i64 NearestOffset(i64 centre, int low, int high) {
  if (centre < low) return low - centre;
  return centre > high - 1 ? centre - (high - 1) : 0;
}

}  // namespace

void MemImg_RasterCircle(MEMIMG* destination, int x, int y, int radius, int colour, int, int, int) {
  WithSpans(destination, static_cast<std::uint32_t>(colour), [&](const auto& w) {
    const i64 cx = x, cy = y;
    i64 px = radius, py = 0, d = 3 - 2 * static_cast<i64>(radius);
    while (px >= py) {
      w.Span(cy + py, cx - px, cx + px);
      w.Span(cy - py, cx - px, cx + px);
      if (d >= 0) {
        w.Span(cy + px, cx - py, cx + py);
        w.Span(cy - px, cx - py, cx + py);
        d += 4 - 4 * px;
        --px;
      }
      d += 4 * py + 6;
      ++py;
    }
  });
}

namespace {

void FillOval(MEMIMG* destination, i64 cx, i64 cy, i64 rx, i64 ry, std::uint32_t colour) {
  WithSpans(destination, colour, [&](const auto& w) {
    const auto& t = w.target;
    // The offsets of the area's nearest and farthest rows and columns from the centre: the walk
    // keeps to the part of the quarter whose spans can land in the area, whatever the radii and
    // wherever the centre (an oval zoomed far past the image, its centre far off it).
    const i64 nearRow = NearestOffset(cy, t.top, t.bottom), farRow = FarthestOffset(cy, t.top, t.bottom);
    const i64 nearColumn = NearestOffset(cx, t.left, t.right), farColumn = FarthestOffset(cx, t.left, t.right);
    if (nearRow > ry || nearColumn > rx) return;
    OvalQuarter::Pair entered{};
    if (rx >= ry) {
      // A new pair of rows with every advance of v; past the area's farthest row, or narrower
      // than its nearest column, nothing more can be drawn.
      const OvalQuarter::Jump quarter(rx, ry);
      OvalStepper s(rx, ry);
      w.Span(cy, cx - rx, cx + rx);
      bool advanced = s.Step();
      // Columns beyond the farthest one: every row first reached there spans the area. The
      // walk enters the column after it at once, those rows drawn across.
      const i64 beyond = farColumn + 1;
      if (beyond < s.u && quarter.EnterColumn(beyond, &entered)) {
        for (i64 row = std::max<i64>(1, nearRow); row <= std::min(entered.v, farRow); ++row) {
          w.Span(cy + row, cx - beyond, cx + beyond);
          w.Span(cy - row, cx - beyond, cx + beyond);
        }
        s.Take(entered);
        advanced = false;
      }
      // Rows nearer the centre than the nearest one: entered at once.
      if (s.v < nearRow && quarter.EnterMinor(nearRow, &entered)) {
        s.Take(entered);
        advanced = true;
      }
      while (s.u >= 0 && s.v <= farRow && s.u >= nearColumn) {
        if (advanced) {
          w.Span(cy + s.v, cx - s.u, cx + s.u);
          w.Span(cy - s.v, cx - s.u, cx + s.u);
        }
        advanced = s.RunDown(quarter, 0) ? false : s.Step();
      }
    } else {
      // A new pair of rows with every decrement of u, the half-width growing as u falls. Rows
      // beyond the farthest one, and half-widths short of the nearest column, draw nothing.
      const OvalQuarter::Jump quarter(ry, rx);
      OvalStepper s(ry, rx);
      if (farRow + 1 < s.u && quarter.EnterColumn(farRow + 1, &entered)) s.Take(entered);
      if (s.v < nearColumn && quarter.EnterMinor(nearColumn, &entered)) s.Take(entered);
      while (s.u >= 0 && s.u >= nearRow) {
        if (s.u > farRow + 1 && s.RunDown(quarter, farRow + 1)) continue;
        if (s.d1 >= 0) {
          w.Span(cy - s.u, cx - s.v, cx + s.v);
          w.Span(cy + s.u, cx - s.v, cx + s.v);
        }
        s.Step();
      }
    }
  });
}
void TraceOval(MEMIMG* destination, i64 cx, i64 cy, i64 rx, i64 ry, std::uint32_t colour) {
  ShapeTarget target;
  if (!ReadShapeTarget(destination, &target) || target.Empty()) return;
  ShapeRules::WithShapeRule(target.colourType, colour, [&](auto rule, auto pixel) {
    using Pixel = decltype(pixel);
    const bool wide = rx >= ry;
    // Offsets along and across the larger radius, mapped to the image by the case.
    const auto put = [&](i64 along, i64 across) {
      const i64 px = cx + (wide ? along : across), py = cy + (wide ? across : along);
      if (px < target.left || px >= target.right || py < target.top || py >= target.bottom) return;
      Pixel* p = target.Row<Pixel>(py) + px;
      *p = static_cast<Pixel>(rule(*p));
    };
    OvalStepper s(wide ? rx : ry, wide ? ry : rx);
    // The stepping leaves the area for good once v passes the farthest offset across.
    const i64 lastAcross = wide ? FarthestOffset(cy, target.top, target.bottom)
                                : FarthestOffset(cx, target.left, target.right);
    put(-s.u, 0);
    put(s.u, 0);
    // Columns beyond the draw area's farthest one along the larger radius light nothing: the
    // walk enters that column at once when it can.
    const i64 lastAlong = wide ? FarthestOffset(cx, target.left, target.right)
                               : FarthestOffset(cy, target.top, target.bottom);
    OvalQuarter::Pair entered{};
    const OvalQuarter::Jump quarter(s.u, s.b);
    bool changed = true;
    if (quarter.EnterColumn(lastAlong, &entered)) {
      s.Take(entered);
    } else {
      changed = s.Step();
    }
    // Steps nearer the centre across than the area's nearest row (column) light nothing, nor do
    // steps nearer along than its nearest column (row): the walk enters the first at once and
    // ends at the second.
    const i64 nearAcross = wide ? NearestOffset(cy, target.top, target.bottom)
                                : NearestOffset(cx, target.left, target.right);
    const i64 nearAlong = wide ? NearestOffset(cx, target.left, target.right)
                               : NearestOffset(cy, target.top, target.bottom);
    if (s.v < nearAcross && quarter.EnterMinor(nearAcross, &entered)) {
      s.Take(entered);
      changed = true;
    }
    while (s.u > 0 && s.v <= lastAcross && s.u >= nearAlong) {
      if (changed) {
        put(-s.u, s.v);
        put(s.u, s.v);
        if (s.v != 0) {
          put(-s.u, -s.v);
          put(s.u, -s.v);
        }
      }
      changed = s.RunDown(quarter, lastAlong) || s.Step();
    }
    if (s.u <= 0) {
      put(0, -s.v);
      put(0, s.v);
    }
  });
}

}  // namespace

void MemImg_RasterOval(MEMIMG* destination, int x, int y, int radiusX, int radiusY, int colour, int fill, int, int) {
  if (radiusX == 0 || radiusY == 0) return;
  const i64 rx = std::abs(static_cast<i64>(radiusX)), ry = std::abs(static_cast<i64>(radiusY));
  if (fill != 0) {
    FillOval(destination, x, y, rx, ry, static_cast<std::uint32_t>(colour));
  } else {
    TraceOval(destination, x, y, rx, ry, static_cast<std::uint32_t>(colour));
  }
}

}  // namespace ZeDod
