// Rectangle fill, lines and line lists.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ZeDodSource/ZdMemImgDrawFunction3/ShapeRules.h"
#include "ZeDodSource/ZdMemImgDrawFunction3/ShapeTarget.h"
#include "ZeDodSource/ZdMemImgDrawFunction3/ZdMemImgDrawFunction3.h"

namespace ZeDod {

using ShapeRules::ShapeTarget;

void MemImg_FillRect(MEMIMG* destination, const RECT* rect, int colour) {
  ShapeTarget target;
  if (!ReadShapeTarget(destination, &target)) return;
  if (destination->Base->PaletteFlag != 0 || destination->Base->AlphaFlag != 0) return;
  std::int64_t left = 0, top = 0, right = destination->Width, bottom = destination->Height;
  if (rect != nullptr) {
    left = std::min(rect->left, rect->right);
    right = std::max(rect->left, rect->right);
    top = std::min(rect->top, rect->bottom);
    bottom = std::max(rect->top, rect->bottom);
  }
  // Each edge clamped into the area's span on its axis: an ordered rectangle stays ordered and
  // one wholly outside collapses onto the area's border.
  left = std::clamp<std::int64_t>(left, target.left, std::max(target.left, target.right));
  right = std::clamp<std::int64_t>(right, target.left, std::max(target.left, target.right));
  top = std::clamp<std::int64_t>(top, target.top, std::max(target.top, target.bottom));
  bottom = std::clamp<std::int64_t>(bottom, target.top, std::max(target.top, target.bottom));
  const std::int64_t width = right - left;
  if (width <= 0 || bottom <= top) return;
  ShapeRules::WithShapeRule(target.colourType, static_cast<std::uint32_t>(colour), [&](auto rule, auto pixel) {
    using Pixel = decltype(pixel);
    for (std::int64_t y = top; y < bottom; ++y) ShapeRules::BlendRun(target.Row<Pixel>(y) + left, width, rule);
  });
}

namespace {

// Truncation toward zero, saturated to the int range: the clipped coordinates are clamped into
// the area afterwards, so saturation changes no pixel and keeps far-away lines defined.
int TruncSaturated(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

// The walk along the major axis: `count` pixels from `start`, stepping `major` bytes each and
// `minor` bytes more whenever the error passes the count. The minor coordinate may reach a row
// or column just outside the area (the end point lies there after clipping): the walk stops at
// the step that reaches it, as every later pixel would lie outside too.
template <class Pixel, class Rule>
void WalkLine(std::uint8_t* start, int count, int minorCount, std::ptrdiff_t major, std::ptrdiff_t minor,
              int minorStart, int minorStep, int minorStop, const Rule& rule) {
  int error = count / 2;
  int m = minorStart;
  std::uint8_t* p = start;
  for (int i = 0; i < count; ++i) {
    if (m == minorStop) return;
    auto* pixel = reinterpret_cast<Pixel*>(p);
    *pixel = static_cast<Pixel>(rule(*pixel));
    p += major;
    error += minorCount;
    if (error >= count) {
      error -= count;
      p += minor;
      m += minorStep;
    }
  }
}

}  // namespace

void MemImg_RasterLine(MEMIMG* destination, int x1, int y1, int x2, int y2, int colour) {
  ShapeTarget target;
  if (!ReadShapeTarget(destination, &target) || target.Empty()) return;
  const int L = target.left, T = target.top, R = target.right, B = target.bottom;
  if (std::min(x1, x2) >= R || std::min(y1, y2) >= B || std::max(x1, x2) < L || std::max(y1, y2) < T) return;

  // The line's equations, from the end points as given, in doubles (the differences of two
  // ints do not fit an int).
  const double dxAll = static_cast<double>(x2) - static_cast<double>(x1);
  const double dyAll = static_cast<double>(y2) - static_cast<double>(y1);
  const double ky = x1 == x2 ? 0.0 : dyAll / dxAll;
  const double kx = y1 == y2 ? 0.0 : dxAll / dyAll;
  const double y0 = y1 - x1 * ky;
  const double x0 = x1 - y1 * kx;
  const auto yAt = [&](int c) { return TruncSaturated(c * ky + y0); };
  const auto xAt = [&](int r) { return TruncSaturated(r * kx + x0); };

  if (x1 < L) {
    x1 = L, y1 = yAt(L);
  } else if (x1 >= R) {
    x1 = R - 1, y1 = yAt(R - 1);
  }
  if (x2 < L) {
    x2 = L - 1, y2 = yAt(L - 1);
  } else if (x2 >= R) {
    x2 = R, y2 = yAt(R);
  }
  if (y1 < T) {
    y1 = T, x1 = xAt(T);
  } else if (y1 >= B) {
    y1 = B - 1, x1 = xAt(B - 1);
  }
  if (y2 < T) {
    y2 = T - 1, x2 = xAt(T - 1);
  } else if (y2 >= B) {
    y2 = B, x2 = xAt(B);
  }
  x1 = std::clamp(x1, L, R - 1);
  y1 = std::clamp(y1, T, B - 1);
  x2 = std::clamp(x2, L - 1, R);
  y2 = std::clamp(y2, T - 1, B);

  const int dx = x2 - x1, dy = y2 - y1;
  if (dx == 0 && dy == 0) return;
  const int ax = std::abs(dx), ay = std::abs(dy);
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  ShapeRules::WithShapeRule(target.colourType, static_cast<std::uint32_t>(colour), [&](auto rule, auto pixel) {
    using Pixel = decltype(pixel);
    const std::ptrdiff_t stepX = sx * static_cast<std::ptrdiff_t>(sizeof(Pixel));
    const std::ptrdiff_t stepY = sy * target.pitch;
    std::uint8_t* start = reinterpret_cast<std::uint8_t*>(target.Row<Pixel>(y1) + x1);
    // The major coordinate stays inside: it runs from the start up to, not onto, the end.
    if (ax >= ay) {
      const int stop = (y2 < T || y2 >= B) ? y2 : B + 1;
      WalkLine<Pixel>(start, ax, ay, stepX, stepY, y1, sy, stop, rule);
    } else {
      const int stop = (x2 < L || x2 >= R) ? x2 : R + 1;
      WalkLine<Pixel>(start, ay, ax, stepY, stepX, x1, sx, stop, rule);
    }
  });
}

void MemImg_RasterLineList(MEMIMG* destination, const LineListEntry* list, int count) {
  if (list == nullptr) return;
  for (int i = 0; i < count; ++i) {
    const LineListEntry& line = list[i];
    MemImg_RasterLine(destination, line.X1, line.Y1, line.X2, line.Y2, line.Colour);
  }
}

}  // namespace ZeDod
