#include "ZeDodSource/Windows/ZdGraphicsWin/DeviceShapeDraw.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "ZeDodSource/ZdMemImgDrawFunction3/OvalQuarterJump.h"
#include "ZeDodSource/ZdMemImgTriangle/ZdMemImgTriangle.h"

namespace ZeDod {

namespace {

constexpr std::uint32_t kShapeFlags = 0x20;
constexpr int kShapeKind = 0;
constexpr int kGatherVertices = 2000;  // 40000 bytes of shape vertices
// Spans of neighbouring rows that share kBoxColumns columns or more, kFewestBoxRows to
// kMostBoxRows of them, go out as a box and the rows' remainders.
constexpr long long kBoxColumns = 64;
constexpr std::size_t kFewestBoxRows = 8, kMostBoxRows = 64;

long long g_ovalWalkMoves = 0;

std::uint32_t SwapRedBlue(std::uint32_t c) {
  return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
}

void PutVertex(DeviceShapeVertex* v, float x, float y, float z, std::uint32_t colour) { *v = {x, y, z, 1.0f, colour}; }

// Two triangles of a quad: corners a, b, c, d, c, b (a and d opposite).
DeviceShapeVertex* PutQuad(DeviceShapeVertex* v, const float (&corners)[4][2], float z, std::uint32_t colour) {
  static const int order[6] = {0, 1, 2, 3, 2, 1};
  for (int i : order) PutVertex(v++, corners[i][0], corners[i][1], z, colour);
  return v;
}

// Horizontal spans (or points) of a circle or ellipse: each row of the draw area is drawn once;
// the vertices gather and go to the device 2000 at a time. The row marks cover only the rows the
// shape reaches (centre row +- its vertical radius) inside the draw area: a flat oval in a large
// draw area marks three rows, not the area's height. Rows across the whole area, and the
// columns that long spans of neighbouring rows share, go to the device as boxes at the end.
class SpanGatherer {
 public:
  SpanGatherer(DeviceShapeBatch* batch, const DeviceShapeForm& form, std::uint32_t colour, int topology,
               long long centreRow, long long reach)
      : batch_(batch), form_(form), colour_(colour), topology_(topology), z_(batch->Depth2D()) {
    batch_->DrawArea(area_);
    markTop_ = std::max<long long>(area_[1], centreRow - reach);
    const long long markBottom = std::min<long long>(area_[3], centreRow + reach + 1);
    if (markBottom > markTop_) rowsDrawn_.assign(static_cast<std::size_t>(markBottom - markTop_), 0);
    vertices_.reserve(kGatherVertices);
  }
  ~SpanGatherer() {
    SendAcross();
    SendLong();
    Send();
  }
  SpanGatherer(const SpanGatherer&) = delete;
  SpanGatherer& operator=(const SpanGatherer&) = delete;

  // The part of row y from column a to b inside the draw area, unless that row was drawn.
  void Span(long long y, long long a, long long b) {
    if (a >= area_[2] || b < area_[0] || y < markTop_ || y - markTop_ >= static_cast<long long>(rowsDrawn_.size())) {
      return;
    }
    std::uint8_t& drawn = rowsDrawn_[static_cast<std::size_t>(y - markTop_)];
    if (drawn) return;
    const long long from = std::max<long long>(a, area_[0]);
    const long long to = std::min<long long>(b, area_[2] - 1);
    if (from > to) return;
    drawn = 1;
    // Rows across the whole area (a shape far larger than it) go out together as boxes.
    if (from == area_[0] && to == area_[2] - 1) {
      acrossRows_.push_back(y);
      return;
    }
    if (to - from + 1 >= kBoxColumns) {
      longRows_.push_back({y, from, to});
      return;
    }
    AddSpan(y, from, to);
  }
  bool AreaEmpty() const { return area_[2] <= area_[0] || area_[3] <= area_[1]; }
  // How far from `centre` the draw area's farthest and nearest column (or row) lie (nearest: 0
  // when the centre's own column is inside).
  long long FarthestColumn(long long centre) const { return Farthest(centre, area_[0], area_[2]); }
  long long FarthestRow(long long centre) const { return Farthest(centre, area_[1], area_[3]); }
  long long NearestColumn(long long centre) const { return Nearest(centre, area_[0], area_[2]); }
  long long NearestRow(long long centre) const { return Nearest(centre, area_[1], area_[3]); }
  // One point of an outline, inside the draw area.
  void Point(long long x, long long y) {
    if (x < area_[0] || x >= area_[2] || y < area_[1] || y >= area_[3]) return;
    Add(static_cast<float>(x) + form_.PointShift, static_cast<float>(y) + form_.PointShift);
  }

 private:
  static long long Farthest(long long centre, int low, int high) {
    return std::max(std::llabs(centre - low), std::llabs(centre - (static_cast<long long>(high) - 1)));
  }
  static long long Nearest(long long centre, int low, int high) {
    if (centre < low) return low - centre;
    const long long last = static_cast<long long>(high) - 1;
    return centre > last ? centre - last : 0;
  }
  void AddSpan(long long y, long long from, long long to) {
    const float row = static_cast<float>(y) + form_.SpanRow;
    Add(static_cast<float>(from) + form_.SpanStart, row);
    Add(static_cast<float>(to) + 1.0f + form_.SpanEnd, row);
  }
  // The rows drawn across the area, each run of neighbouring rows as one box of two triangles
  // at whole-pixel corners (as a filled box is drawn), a lone row as a span: hundreds of rows
  // of a huge oval cost the device a few triangles instead of a line each.
  void SendAcross() {
    std::sort(acrossRows_.begin(), acrossRows_.end());
    std::vector<DeviceShapeVertex> boxes;
    for (std::size_t i = 0; i < acrossRows_.size();) {
      std::size_t end = i + 1;
      while (end < acrossRows_.size() && acrossRows_[end] == acrossRows_[end - 1] + 1) ++end;
      if (end - i == 1) {
        AddSpan(acrossRows_[i], area_[0], area_[2] - 1);
      } else {
        AddBox(boxes, area_[0], acrossRows_[i], area_[2], acrossRows_[end - 1] + 1);
      }
      i = end;
    }
    DrawBoxes(boxes);
    acrossRows_.clear();
  }
  // Long spans of neighbouring rows (the edge of a shape far larger than the area, running
  // across it at a slant): the columns a run of them shares go out as one box, the rest of each
  // row as a span. Such an edge a few hundred rows long then costs the device a few boxes and
  // short spans instead of a long line a row; the pixels are the same, each once.
  void SendLong() {
    std::sort(longRows_.begin(), longRows_.end(), [](const RowSpan& a, const RowSpan& b) { return a.y < b.y; });
    std::vector<DeviceShapeVertex> boxes;
    for (std::size_t i = 0; i < longRows_.size();) {
      long long from = longRows_[i].from, to = longRows_[i].to;
      std::size_t end = i + 1;
      while (end < longRows_.size() && end - i < kMostBoxRows && longRows_[end].y == longRows_[end - 1].y + 1) {
        const long long shareFrom = std::max(from, longRows_[end].from), shareTo = std::min(to, longRows_[end].to);
        if (shareTo - shareFrom + 1 < kBoxColumns) break;
        from = shareFrom, to = shareTo, ++end;
      }
      if (end - i < kFewestBoxRows) {
        AddSpan(longRows_[i].y, longRows_[i].from, longRows_[i].to);
        ++i;
        continue;
      }
      AddBox(boxes, from, longRows_[i].y, to + 1, longRows_[end - 1].y + 1);
      for (; i < end; ++i) {
        const RowSpan& row = longRows_[i];
        if (row.from < from) AddSpan(row.y, row.from, from - 1);
        if (row.to > to) AddSpan(row.y, to + 1, row.to);
      }
    }
    DrawBoxes(boxes);
    longRows_.clear();
  }
  // A box of columns left..right - 1 and rows top..bottom - 1: two triangles at whole-pixel
  // corners, as a filled box is drawn.
  void AddBox(std::vector<DeviceShapeVertex>& boxes, long long left, long long top, long long right,
              long long bottom) const {
    const float l = static_cast<float>(left), t = static_cast<float>(top);
    const float r = static_cast<float>(right), b = static_cast<float>(bottom);
    boxes.resize(boxes.size() + 6);
    PutQuad(boxes.data() + boxes.size() - 6, {{l, t}, {r, t}, {l, b}, {r, b}}, z_, colour_);
  }
  void DrawBoxes(const std::vector<DeviceShapeVertex>& boxes) {
    if (!boxes.empty())
      batch_->DrawUserVertices(kShapeKind, DeviceTopologyTriangleList, boxes.data(), static_cast<int>(boxes.size()));
  }
  void Add(float x, float y) {
    vertices_.push_back({x, y, z_, 1.0f, colour_});
    if (static_cast<int>(vertices_.size()) >= kGatherVertices) Send();
  }
  void Send() {
    if (vertices_.empty()) return;
    batch_->DrawUserVertices(kShapeKind, topology_, vertices_.data(), static_cast<int>(vertices_.size()));
    vertices_.clear();
  }

  DeviceShapeBatch* batch_;
  DeviceShapeForm form_;
  std::uint32_t colour_;
  int topology_;
  float z_;
  int area_[4] = {};
  long long markTop_ = 0;                // the row of rowsDrawn_[0]
  std::vector<std::uint8_t> rowsDrawn_;  // the reachable rows inside the draw area
  std::vector<DeviceShapeVertex> vertices_;
  std::vector<long long> acrossRows_;    // rows drawn across the whole area, sent at the end
  struct RowSpan {
    long long y, from, to;
  };
  std::vector<RowSpan> longRows_;  // spans of kBoxColumns columns or more, sent at the end
};

// How far the draw area's columns and rows lie from an oval's centre: a walk visits only the
// part of the quarter whose mirrored pixels can land in the area, whatever the radii and
// wherever the centre (a flat oval zoomed far beyond the screen, its centre millions of pixels
// away, walks the few hundred columns it shows, not its radius).
struct OvalReach {
  long long NearColumn, FarColumn, NearRow, FarRow;
};

// A walk's state taken from a pair of the quarter's jumps.
void TakePair(const OvalQuarter::Pair& p, long long& u, long long& v, long long& acc, long long& d1, long long& d2) {
  u = p.u;
  v = p.v;
  acc = p.acc;
  d1 = p.d1;
  d2 = p.d2;
}

// One row (filled) or the mirrored points of one row (outline) of an ellipse walk.
class OvalWalk {
 public:
  OvalWalk(SpanGatherer& out, long long cx, int fill) : out_(out), cx_(cx), fill_(fill) {}
  bool Fill() const { return fill_ != 0; }
  void Row(long long y, long long halfWidth) {
    if (fill_) {
      out_.Span(y, cx_ - halfWidth, cx_ + halfWidth);
    } else {
      out_.Point(cx_ - halfWidth, y);
      if (halfWidth != 0) out_.Point(cx_ + halfWidth, y);
    }
  }

 private:
  SpanGatherer& out_;
  long long cx_;
  int fill_;
};

// The walks keep their products and decision values in 64 bits: radii come from game data,
// and rx x rx passes 32 bits above 46340.
//
// Each walk moves along the smaller radius' axis with an accumulator that reaches its threshold
// (about the larger radius squared over the smaller) only every so many moves; the moves in
// between change nothing that is drawn. SkippableMoves says how many of them can be made at
// once: those before the move that reaches the threshold and before the decision value d1
// (growing by `growth` a move) turns non-negative. Without it a flat oval (radii 1,000,000 x 1)
// takes about rx x rx / ry moves; with it the moves stay about rx + ry, the pixels the same.
long long SkippableMoves(long long acc, long long threshold, long long by, long long d1, long long growth) {
  const long long untilReach = (threshold - acc + by - 1) / by;
  const long long untilTurn = (-d1 + growth - 1) / growth;
  return std::min(untilReach, untilTurn) - 1;
}

// The walk for an ellipse at least as wide as high.
void WalkWideOval(OvalWalk& walk, long long cy, long long rx, long long ry, const OvalReach& reach) {
  const long long k2 = rx * rx / ry;
  long long acc = 0, k = 0, d1 = 0, d2 = 3 - 4 * rx, x = rx;
  int flag = 0;
  const long long firstAcc = ry < k2 ? ry : ry - k2;
  const long long firstStep = k2 <= ry ? 1 : 0;
  // The accumulator grows by ry; each time it passes K one more row is reached.
  auto step = [&]() {
    long long a = acc + ry;
    const int reached = a >= k2 ? 1 : 0;
    if (reached) {
      ++k;
      a -= k2;
    }
    acc = a;
    return reached;
  };
  walk.Row(cy, rx);
  if (3 - 2 * rx < 0) {
    d2 += 4 * firstStep;
    d1 = 5 - 2 * rx + 4 * firstStep;
    acc = firstAcc;
    k = firstStep;
    flag = static_cast<int>(firstStep);
  } else {
    x = rx - 1;
    if (d2 < 0) {
      const long long s = 4 * (firstStep - x);
      d2 = 5 - 4 * rx + s;
      d1 = 5 - 2 * rx + s;
      acc = firstAcc;
      k = firstStep;
    } else {
      d1 = 3 - 2 * rx - 4 * x;
      d2 += 2 - 4 * x;
    }
    flag = 1;
  }
  // Columns beyond the farthest one of the draw area: a row first reached there is drawn across
  // the whole area when filled and not at all as an outline. The walk enters the column after
  // the farthest at once, the rows reached on the way drawn as such.
  OvalQuarter::Pair entered{};
  const long long beyond = reach.FarColumn + 1;
  if (beyond < x && OvalQuarter::Jump(rx, ry).EnterColumn(beyond, &entered)) {
    if (walk.Fill()) {
      const long long last = std::min<long long>(entered.v, reach.FarRow);
      for (long long row = std::max<long long>(0, reach.NearRow); row <= last; ++row) {
        walk.Row(cy + row, beyond);
        walk.Row(cy - row, beyond);
      }
    }
    TakePair(entered, x, k, acc, d1, d2);
    flag = 0;
  }
  // Rows nearer the centre than the draw area's nearest one lie outside it (a circle whose
  // centre lies far above or below the screen): the walk enters that row at once, drawing it.
  const OvalQuarter::Jump quarter(rx, ry);
  if (k < reach.NearRow && quarter.EnterMinor(reach.NearRow, &entered)) {
    TakePair(entered, x, k, acc, d1, d2);
    flag = 1;
  }
  while (x >= 0) {
    ++g_ovalWalkMoves;
    // Narrower than the nearest column, or farther than the farthest row: nothing of the rest
    // of the walk lands in the area.
    if (x < reach.NearColumn || k > reach.FarRow) return;
    if (flag) {
      walk.Row(cy + k, x);
      walk.Row(cy - k, x);
    }
    if (d1 < 0) {
      const long long skip = SkippableMoves(acc, k2, ry, d1, 2 + 4 * k);
      if (skip > 0) {
        acc += skip * ry;
        d1 += skip * (2 + 4 * k);
        d2 += skip * 4 * k;
      }
      flag = step();
      d2 += 4 * k;
      d1 += 2 + 4 * k;
    } else {
      // A run of moves that only narrow the row (d2 stays >= 0; the steep part, near the top
      // of a circle) draws nothing: the walk takes it at once.
      if (d2 >= 8 * x && quarter.RunDown(x, quarter.MovesAt(k, acc), 0, &entered)) {
        x = entered.u, d1 = entered.d1, d2 = entered.d2;
        flag = 0;
        continue;
      }
      --x;
      if (d2 < 0) {
        flag = step();
        const long long s = 4 * (k - x);
        d2 += 2 + s;
        d1 += 2 + s;
      } else {
        d1 -= 4 * x;
        d2 += 2 - 4 * x;
        flag = 0;
      }
    }
  }
  if (x >= 0) walk.Row(cy - k, x);
}

// The walk for an ellipse higher than wide.
void WalkTallOval(OvalWalk& walk, long long cy, long long rx, long long ry, const OvalReach& reach) {
  const long long k2 = ry * ry / rx;
  long long acc = 0, h = 0, d1 = 3 - 2 * ry, d2 = 3 - 4 * ry, y = ry;
  const long long firstAcc = rx < k2 ? rx : rx - k2;
  auto step = [&]() {
    long long a = acc + rx;
    if (a >= k2) {
      ++h;
      a -= k2;
    }
    acc = a;
  };
  if (d1 < 0) {
    const long long t = k2 <= rx ? 1 : 0;
    h = t;
    d1 = 5 - 2 * ry + 4 * t;
    d2 += 4 * t;
    acc = firstAcc;
  } else {
    y = ry - 1;
    if (d2 < 0) {
      h = k2 <= rx ? 1 : 0;
      const long long t = h - y;
      d1 = 5 - 2 * ry + 4 * t;
      d2 = 5 - 4 * ry + 4 * t;
      acc = firstAcc;
    } else {
      d1 -= 4 * y;
      d2 += 2 - 4 * y;
    }
  }
  // Rows beyond the draw area's farthest one draw nothing: the walk enters the row after it at
  // once (the same quarter walk along the other axis).
  OvalQuarter::Pair entered{};
  const long long beyond = reach.FarRow + 1;
  if (beyond < y && OvalQuarter::Jump(ry, rx).EnterColumn(beyond, &entered)) {
    TakePair(entered, y, h, acc, d1, d2);
  }
  // Rows narrower than the draw area's nearest column (a centre far to its side) reach no pixel
  // of it: the walk enters that half-width at once.
  const OvalQuarter::Jump quarter(ry, rx);
  if (h < reach.NearColumn && quarter.EnterMinor(reach.NearColumn, &entered)) {
    TakePair(entered, y, h, acc, d1, d2);
  }
  while (y >= 0) {
    ++g_ovalWalkMoves;
    // Rows nearer than the nearest one of the area are not drawn, nor, as an outline, points
    // beyond its farthest column.
    if (y < reach.NearRow || (!walk.Fill() && h > reach.FarColumn)) return;
    if (d1 < 0) {
      const long long skip = SkippableMoves(acc, k2, rx, d1, 2 + 4 * h);
      if (skip > 0) {
        acc += skip * rx;
        d1 += skip * (2 + 4 * h);
        d2 += skip * 4 * h;
      }
      step();
      d1 += 2 + 4 * h;
      d2 += 4 * h;
    } else {
      // A run of rows beyond the area's farthest one, of one half-width (d2 stays >= 0; the
      // oval's flanks far above and below a centre beside the area), draws nothing.
      if (d2 >= 8 * y && y > reach.FarRow + 1 &&
          quarter.RunDown(y, quarter.MovesAt(h, acc), reach.FarRow + 1, &entered)) {
        y = entered.u, d1 = entered.d1, d2 = entered.d2;
        continue;
      }
      walk.Row(cy - y, h);
      walk.Row(cy + y, h);
      --y;
      if (d2 < 0) {
        step();
        const long long s = 4 * (h - y);
        d1 += 2 + s;
        d2 += 2 + s;
      } else {
        d1 -= 4 * y;
        d2 += 2 - 4 * y;
      }
    }
  }
}

// The outline walk that visits every step of the ellipse's quarter (Direct3D 9's outline): the
// major-axis distance m runs down from the larger radius a while the minor extent s grows by
// b / (a x a / b) per step, two decision values choosing which of the two moves comes next;
// each step that changed anything puts its four mirrored points.
void WalkSteppedOutline(SpanGatherer& out, long long cx, long long cy, long long rx, long long ry,
                        const OvalReach& reach) {
  const bool tall = rx < ry;
  const long long a = std::max(rx, ry), b = std::min(rx, ry), h = a * a / b;
  long long m = a, s = 0, c = 0, d1 = 3 - 2 * a, d2 = 3 - 4 * a;
  bool changed = false;
  // Four points mirrored about the centre at major distance m and minor extent s.
  const auto put = [&](long long major, long long minor) {
    if (tall) {
      out.Point(cx + minor, cy - major);
      out.Point(cx + minor, cy + major);
      out.Point(cx - minor, cy - major);
      out.Point(cx - minor, cy + major);
    } else {
      out.Point(cx - major, cy + minor);
      out.Point(cx + major, cy + minor);
      out.Point(cx - major, cy - minor);
      out.Point(cx + major, cy - minor);
    }
  };
  const auto advance = [&]() {
    const long long t = c + b;
    const bool reached = t >= h;
    if (reached) ++s;
    c = reached ? t - h : t;
    return reached;
  };
  if (tall) {
    out.Point(cx, cy - a);
    out.Point(cx, cy + a);
  } else {
    out.Point(cx - a, cy);
    out.Point(cx + a, cy);
  }
  const long long p = b >= h ? 1 : 0, c0 = b < h ? b : b - h;
  if (d1 < 0) {
    s = p;
    d1 += 4 * p + 2;
    d2 += 4 * p;
    c = c0;
    changed = p != 0;
  } else {
    m = a - 1;
    changed = true;
    if (d2 < 0) {
      s = p;
      d1 += 4 * (p - m) + 2;
      d2 += 4 * (p - m) + 2;
      c = c0;
    } else {
      d1 = 7 - 6 * a;
      d2 = 9 - 8 * a;
    }
  }
  // Steps beyond the draw area's farthest column (row, for a tall oval) light nothing: the walk
  // enters that one at once when it can.
  OvalQuarter::Pair entered{};
  if (OvalQuarter::Jump(a, b).EnterColumn(tall ? out.FarthestRow(cy) : out.FarthestColumn(cx), &entered)) {
    TakePair(entered, m, s, c, d1, d2);
    changed = true;
  }
  // Steps nearer the centre along the minor axis than the area's nearest row (column, for a
  // tall oval) light nothing either: the walk enters that offset at once when it can.
  const OvalQuarter::Jump quarter(a, b);
  const long long nearMinor = tall ? reach.NearColumn : reach.NearRow;
  const long long farMajor = tall ? reach.FarRow : reach.FarColumn;
  if (s < nearMinor && quarter.EnterMinor(nearMinor, &entered)) {
    TakePair(entered, m, s, c, d1, d2);
    changed = true;
  }
  // Nearer along the major axis than the area's nearest column (row), or farther along the minor
  // one than its farthest row (column): no later step, nor the end points on the centre's own
  // column (row), lands in the area.
  const long long nearMajor = tall ? reach.NearRow : reach.NearColumn;
  const long long farMinor = tall ? reach.FarColumn : reach.FarRow;
  while (m > 0) {
    ++g_ovalWalkMoves;
    if (m < nearMajor || s > farMinor) return;
    if (changed) put(m, s);
    if (d1 < 0) {
      const long long skip = SkippableMoves(c, h, b, d1, 4 * s + 2);
      if (skip > 0) {
        c += skip * b;
        d1 += skip * (4 * s + 2);
        d2 += skip * 4 * s;
      }
      changed = advance();
      d2 += 4 * s;
      d1 += 4 * s + 2;
    } else {
      // Moves that only step along the major axis beyond the area's farthest column (row) put
      // nothing: the walk takes them at once.
      if (d2 >= 8 * m && m > farMajor && quarter.RunDown(m, quarter.MovesAt(s, c), farMajor, &entered)) {
        m = entered.u, d1 = entered.d1, d2 = entered.d2;
        changed = true;
        continue;
      }
      --m;
      changed = true;
      if (d2 < 0) {
        advance();
        d1 += 4 * (s - m) + 2;
        d2 += 4 * (s - m) + 2;
      } else {
        d1 -= 4 * m;
        d2 += 2 - 4 * m;
      }
    }
  }
  if (tall) {
    out.Point(cx - s, cy);
    out.Point(cx + s, cy);
  } else {
    out.Point(cx, cy - s);
    out.Point(cx, cy + s);
  }
}

// The filled circle's walk (d = 3 - 2r, x up from 0, y down from r) taken to a later step at
// once. The decision value depends on the step alone, d(x, y) = 2 (x + 1)^2 + y^2 + (y - 1)^2 -
// 2 r^2, and within the octant y falls by at most 1 a step, so the walk holds at step x the
// row one below the smallest y with d(x - 1, y) >= 0.
struct CircleSkip {
  long long r, nearRow, farRow;

  OvalQuarter::Wide Decision(long long x, long long y) const {
    using W = OvalQuarter::Wide;
    return 2 * (W{x} + 1) * (x + 1) + W{y} * y + (W{y} - 1) * (y - 1) - 2 * W{r} * r;
  }
  long long RowAt(long long x) const {
    long long low = 1, high = r + 1;
    while (low < high) {
      const long long mid = low + (high - low) / 2;
      if (Decision(x - 1, mid) >= 0) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    return low - 1;
  }
  // The first step x' after x (the walk at row y) that can draw in the area: x' reaches the
  // nearest row, or the walk leaves there a row no farther than the farthest one (its row at
  // x' + 1 lies below min(y, farRow)). Steps within 2 of the diagonal are walked one by one, so
  // the jump stops short of them. False when there is no step worth the jump.
  bool Target(long long x, long long y, long long* to) const {
    const auto first = [](long long low, long long high, auto holds) {
      while (low < high) {
        const long long mid = low + (high - low) / 2;
        if (holds(mid)) {
          high = mid;
        } else {
          low = mid + 1;
        }
      }
      return low;
    };
    long long target = x < nearRow ? nearRow : r;
    if (y >= nearRow) {
      const long long below = std::min(y, farRow) - 1;
      target = first(x, target, [&](long long step) { return RowAt(step + 1) <= below; });
    }
    target = std::min(target, first(x, target, [&](long long step) { return step + 2 > RowAt(step); }) - 1);
    if (target <= x + 1) return false;
    *to = target;
    return true;
  }
};

}  // namespace

long long DeviceLastOvalWalkMoves() { return g_ovalWalkMoves; }

std::uint32_t DeviceShapeColour(DeviceShapeBatch* batch, int r, int g, int b) {
  const std::uint32_t colour = batch != nullptr ? batch->BatchColour() : 0xFFFFFFFFu;
  const auto scale = [](int channel, std::uint32_t by) { return static_cast<std::uint32_t>(channel) * (by & 0xFF) / 255; };
  const std::uint32_t packed = (colour & 0xFF000000u) | (scale(r, colour >> 16) << 16) | (scale(g, colour >> 8) << 8) |
                               scale(b, colour);
  return batch != nullptr && batch->SwapsRedBlue() ? SwapRedBlue(packed) : packed;
}

DeviceShapeBatch* BeginDeviceShape(DeviceShapeBatch* batch) {
  if (batch == nullptr || !batch->HasDevice()) return nullptr;
  batch->SetDrawTexture(nullptr);
  batch->PrepareIfNeeded(kShapeFlags);
  return batch;
}

DeviceShapeVertex* AppendDeviceShape(DeviceShapeBatch* batch, int topology, int count) {
  if (batch->BatchIs3D() || batch->BatchTopology() != topology ||
      batch->BatchPending() + count >= batch->BatchCapacity(kShapeKind))
    batch->FlushBatch();
  batch->SetBatchTopology(topology);
  return batch->AppendShapeVertices(count);
}

int DeviceFillBox(DeviceShapeBatch* batch, const DeviceShapeForm& form, int x1, int y1, int x2, int y2,
                  std::uint32_t colour) {
  if (batch == nullptr || !batch->HasDevice()) return -1;
  int left = std::min(x1, x2), right = std::max(x1, x2);
  int top = std::min(y1, y2), bottom = std::max(y1, y2);
  const bool sized = left < right && top < bottom;
  if (!batch->NoClip()) {
    int area[4];
    batch->DrawArea(area);
    left = std::max(left, area[0]);
    top = std::max(top, area[1]);
    right = std::min(right, area[2]);
    bottom = std::min(bottom, area[3]);
  }
  const bool shown = left < right && top < bottom;
  // A box wholly outside the draw area (a column of a gradient far off the screen) costs no
  // device state work; one of no size still takes the shape preparation.
  if (sized && !shown) return 0;
  DeviceShapeBatch* device = BeginDeviceShape(batch);
  if (!shown) return 0;
  const std::uint32_t c = form.Colour(colour);
  const float z = device->Depth2D();
  const float l = static_cast<float>(left), t = static_cast<float>(top);
  const float r = static_cast<float>(right), b = static_cast<float>(bottom);
  PutQuad(AppendDeviceShape(device, DeviceTopologyTriangleList, 6), {{l, t}, {r, t}, {l, b}, {r, b}}, z, c);
  return 0;
}

int DeviceDrawBoxFrame(DeviceShapeBatch* batch, const DeviceShapeForm& form, int x1, int y1, int x2, int y2,
                       std::uint32_t colour) {
  if (batch == nullptr || !batch->HasDevice()) return -1;
  if (x2 < x1 || y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  if (!batch->NoClip()) {
    int area[4];
    batch->DrawArea(area);
    if (std::min(x1, x2) >= area[2] || std::max(x1, x2) <= area[0] || std::min(y1, y2) >= area[3] ||
        std::max(y1, y2) <= area[1])
      return 0;
  }
  DeviceShapeBatch* device = BeginDeviceShape(batch);
  const std::uint32_t c = form.Colour(colour);
  const float z = device->Depth2D();
  const float l = static_cast<float>(x1), t = static_cast<float>(y1);
  const float r = static_cast<float>(x2), b = static_cast<float>(y2);
  // Top band, right band, left band, bottom band: every border pixel once.
  const float bands[4][4] = {
      {l, t, r, t + 1}, {r - 1, t + 1, r, b}, {l, t + 1, l + 1, b}, {l + 1, b - 1, r - 1, b}};
  DeviceShapeVertex* v = AppendDeviceShape(device, DeviceTopologyTriangleList, 24);
  for (const auto& q : bands) v = PutQuad(v, {{q[0], q[1]}, {q[2], q[1]}, {q[0], q[3]}, {q[2], q[3]}}, z, c);
  return 0;
}

int DeviceDrawLine(DeviceShapeBatch* batch, const DeviceShapeForm& form, int x1, int y1, int x2, int y2,
                   std::uint32_t colour) {
  DeviceShapeBatch* device = BeginDeviceShape(batch);
  if (device == nullptr) return -1;
  if (x1 == x2 && y1 == y2) return 0;
  float ax = static_cast<float>(x1) + form.LineShift, ay = static_cast<float>(y1) + form.LineShift;
  float bx = static_cast<float>(x2) + form.LineShift, by = static_cast<float>(y2) + form.LineShift;
  // Pulled back a tenth of a pixel towards the start, so the last pixel of an axis-parallel
  // line is not lit (the line's end point is excluded).
  if (x1 == x2) {
    const float d = y1 < y2 ? -0.1f : 0.1f;
    if (form.PullBackBothEnds) ay += d;
    by += d;
  } else if (y1 == y2) {
    const float d = x1 < x2 ? -0.1f : 0.1f;
    if (form.PullBackBothEnds) ax += d;
    bx += d;
  }
  const std::uint32_t c = form.Colour(colour);
  const float z = device->Depth2D();
  DeviceShapeVertex* v = AppendDeviceShape(device, DeviceTopologyLineList, 2);
  PutVertex(v + 0, ax, ay, z, c);
  PutVertex(v + 1, bx, by, z, c);
  return 0;
}

int DeviceDrawCircle(DeviceShapeBatch* batch, const DeviceShapeForm& form, int cx, int cy, int radius,
                     std::uint32_t colour, int fill) {
  if (!fill) return DeviceDrawOval(batch, form, cx, cy, radius, radius, colour, 0);
  DeviceShapeBatch* device = BeginDeviceShape(batch);
  if (device == nullptr) return -1;
  device->FlushBatch();
  SpanGatherer out(device, form, form.Colour(colour), DeviceTopologyLineList, cy, std::llabs(radius));
  const long long r = std::llabs(radius);
  long long x = 0, y = r, d = 3 - 2 * y;
  out.Span(cy, cx - y, cx + y);
  if (out.AreaEmpty()) return 0;
  const CircleSkip skip{r, out.NearestRow(cy), out.FarthestRow(cy)};
  // The walk runs up to and including the diagonal step (x = y): stopping before it leaves the
  // rows cy + y and cy - y of that step out, a visible gap in the circle.
  while (x <= y) {
    // Steps whose rows all lie outside the draw area (a centre far above or below it) are
    // taken at once, to the next step that can draw there.
    if (x >= 1 && (x < skip.nearRow || x > skip.farRow) && (d < 0 || y < skip.nearRow || y > skip.farRow)) {
      if (x > skip.farRow && y < skip.nearRow) break;
      long long to = 0;
      if (skip.Target(x, y, &to)) {
        x = to;
        y = skip.RowAt(to);
        d = skip.Decision(to, y);
        continue;
      }
    }
    out.Span(cy + x, cx - y, cx + y);
    out.Span(cy - x, cx - y, cx + y);
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      out.Span(cy + y, cx - x, cx + x);
      out.Span(cy - y, cx - x, cx + x);
      d += 4 * (x - y) + 10;
      --y;
    }
    ++x;
  }
  return 0;
}

int DeviceDrawOval(DeviceShapeBatch* batch, const DeviceShapeForm& form, int cx, int cy, int radiusX, int radiusY,
                   std::uint32_t colour, int fill) {
  if (batch == nullptr || !batch->HasDevice() || radiusX == 0 || radiusY == 0) return -1;
  const long long rx = std::llabs(radiusX), ry = std::llabs(radiusY);
  DeviceShapeBatch* device = BeginDeviceShape(batch);
  device->FlushBatch();
  SpanGatherer out(device, form, form.Colour(colour), fill ? DeviceTopologyLineList : DeviceTopologyPointList, cy, ry);
  g_ovalWalkMoves = 0;
  const OvalReach reach{out.NearestColumn(cx), out.FarthestColumn(cx), out.NearestRow(cy), out.FarthestRow(cy)};
  // Every pixel of the oval lies within its radii of the centre.
  if (out.AreaEmpty() || reach.NearColumn > rx || reach.NearRow > ry) return 0;
  if (!fill && form.SteppedOutline) {
    WalkSteppedOutline(out, cx, cy, rx, ry, reach);
    return 0;
  }
  OvalWalk walk(out, cx, fill);
  if (rx >= ry)
    WalkWideOval(walk, cy, rx, ry, reach);
  else
    WalkTallOval(walk, cy, rx, ry, reach);
  return 0;
}

int DeviceDrawTriangle(DeviceShapeBatch* batch, const DeviceShapeForm& form, int x1, int y1, int x2, int y2, int x3,
                       int y3, std::uint32_t colour, int fill) {
  DeviceShapeBatch* device = BeginDeviceShape(batch);
  if (device == nullptr) return -1;
  const std::uint32_t c = form.Colour(colour);
  const float z = device->Depth2D();
  const auto f = [](int value) { return static_cast<float>(value); };
  if (!fill) {
    DeviceShapeVertex* v = AppendDeviceShape(device, DeviceTopologyLineList, 6);
    const int points[6][2] = {{x1, y1}, {x2, y2}, {x2, y2}, {x3, y3}, {x3, y3}, {x1, y1}};
    for (const auto& p : points) PutVertex(v++, f(p[0]), f(p[1]), z, c);
    return 0;
  }
  const long long cross = static_cast<long long>(x2 - x1) * (y3 - y1) - static_cast<long long>(x3 - x1) * (y2 - y1);
  const int cull = device->CullMode();
  const bool exchange = (cull == 1 && cross <= 0) || (cull == 2 && cross >= 0);
  if (exchange) {
    std::swap(x2, x3);
    std::swap(y2, y3);
  }
  // A thin triangle (a row's height, or a spike) lights whole rows or none depending on where
  // the pixel centres lie: it is drawn by the centres half a pixel past the whole coordinates on
  // every device (where lines run through them), as the software path draws it too.
  const int xy[6] = {x1, y1, x2, y2, x3, y3};
  const float shift = MemImg_TriangleIsThin(xy) ? form.LineShift - 0.5f : 0.0f;
  DeviceShapeVertex* v = AppendDeviceShape(device, DeviceTopologyTriangleList, 3);
  PutVertex(v + 0, f(x1) + shift, f(y1) + shift, z, c);
  PutVertex(v + 1, f(x2) + shift, f(y2) + shift, z, c);
  PutVertex(v + 2, f(x3) + shift, f(y3) + shift, z, c);
  return 0;
}

}  // namespace ZeDod
