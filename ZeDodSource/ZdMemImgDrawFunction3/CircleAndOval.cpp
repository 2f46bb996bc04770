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
};

// How far from the centre, along one axis, the draw area's farthest row or column lies: no
// pixel at a greater offset can be drawn.
i64 FarthestOffset(i64 centre, int low, int high) {
  return std::max(std::abs(centre - low), std::abs(centre - (high - 1)));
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
    if (rx >= ry) {
      // A new pair of rows with every advance of v; past the area's farthest row nothing more
      // can be drawn.
      const i64 lastRow = FarthestOffset(cy, t.top, t.bottom);
      OvalStepper s(rx, ry);
      w.Span(cy, cx - rx, cx + rx);
      bool advanced = s.Step();
      while (s.u >= 0 && s.v <= lastRow) {
        if (advanced) {
          w.Span(cy + s.v, cx - s.u, cx + s.u);
          w.Span(cy - s.v, cx - s.u, cx + s.u);
        }
        advanced = s.Step();
      }
    } else {
      // A new pair of rows with every decrement of u, the half-width growing as u falls.
      OvalStepper s(ry, rx);
      while (s.u >= 0) {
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
    bool changed = true;
    if (OvalQuarter::Jump(s.u, s.b).EnterColumn(lastAlong, &entered)) {
      s.u = entered.u;
      s.v = entered.v;
      s.acc = entered.acc;
      s.d1 = entered.d1;
      s.d2 = entered.d2;
    } else {
      changed = s.Step();
    }
    while (s.u > 0 && s.v <= lastAcross) {
      if (changed) {
        put(-s.u, s.v);
        put(s.u, s.v);
        if (s.v != 0) {
          put(-s.u, -s.v);
          put(s.u, -s.v);
        }
      }
      changed = s.Step();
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
