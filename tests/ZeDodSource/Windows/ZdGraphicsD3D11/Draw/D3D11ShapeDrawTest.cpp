#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShapeDraw.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DeviceShapeDraw.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "tests/ZeDodSource/Windows/ZdGraphicsD3D11/Draw/FakeDrawDevice.h"

using namespace ZeDod;
using zd_test::FakeDrawDevice;
using zd_test::RecordedDraw;

namespace {

// Pixels covered by the axis-aligned quads of a triangle list (six vertices per quad: its
// first and fourth vertex are opposite corners), with how often each was covered.
std::map<std::pair<int, int>, int> ShapeQuadCoverage(const std::vector<RecordedDraw>& draws) {
  std::map<std::pair<int, int>, int> covered;
  for (const RecordedDraw& d : draws) {
    for (std::size_t q = 0; q + 5 < d.vertices.size(); q += 6) {
      const int x0 = static_cast<int>(d.vertices[q].X), y0 = static_cast<int>(d.vertices[q].Y);
      const int x1 = static_cast<int>(d.vertices[q + 3].X), y1 = static_cast<int>(d.vertices[q + 3].Y);
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ++covered[{x, y}];
    }
  }
  return covered;
}

// The row spans of circle and ellipse segments: a segment (a + 0.1, y + 0.2)..(b + 1.1, y + 0.2)
// covers columns a..b of row y.
std::map<int, std::pair<int, int>> ShapeRowSpans(const std::vector<RecordedDraw>& draws, int* rowsSeenTwice) {
  std::map<int, std::pair<int, int>> rows;
  *rowsSeenTwice = 0;
  for (const RecordedDraw& d : draws) {
    EXPECT_EQ(d.topology, D3D11TopologyLineList);
    for (std::size_t i = 0; i + 1 < d.vertices.size(); i += 2) {
      const auto& a = d.vertices[i];
      const auto& b = d.vertices[i + 1];
      EXPECT_FLOAT_EQ(a.Y, b.Y);
      const int y = static_cast<int>(a.Y - 0.2f + 0.5f);
      EXPECT_FLOAT_EQ(a.Y, static_cast<float>(y) + 0.2f);
      const int from = static_cast<int>(a.X - 0.1f + 0.5f);
      const int to = static_cast<int>(b.X - 1.1f + 0.5f);
      EXPECT_FLOAT_EQ(a.X, static_cast<float>(from) + 0.1f);
      if (rows.count(y)) ++*rowsSeenTwice;
      rows[y] = {from, to};
    }
  }
  return rows;
}

}  // namespace

TEST(D3D11ShapeDraw, EveryShapeFailsWithoutDevice) {
  FakeDrawDevice fake;
  fake.hasDevice = false;
  Vertex2D vertex{};
  EXPECT_EQ(Graphics_D3D11_FillBox(0, 0, 5, 5, 0xFFFFFF), -1);
  EXPECT_EQ(Graphics_D3D11_DrawBoxFrame(0, 0, 5, 5, 0xFFFFFF), -1);
  EXPECT_EQ(Graphics_D3D11_DrawLine(0, 0, 5, 5, 0xFFFFFF), -1);
  EXPECT_EQ(Graphics_D3D11_DrawCircle(5, 5, 3, 0xFFFFFF, 1), -1);
  EXPECT_EQ(Graphics_D3D11_DrawOval(5, 5, 3, 2, 0xFFFFFF, 1), -1);
  EXPECT_EQ(Graphics_D3D11_DrawTriangle(0, 0, 5, 0, 0, 5, 0xFFFFFF, 1), -1);
  EXPECT_EQ(Graphics_D3D11_DrawQuadrangle(0xFFFFFF, 0, 0, 5, 0, 5, 5, 0, 5), -1);
  EXPECT_EQ(Graphics_D3D11_DrawPrimitive(&vertex, 1, 1, nullptr, 0, 0, 0, 0), -1);
  EXPECT_TRUE(fake.AllDraws().empty());
}

TEST(D3D11ShapeDraw, FillBoxOrdersClipsAndSkipsEmptyBoxes) {
  FakeDrawDevice fake;
  EXPECT_EQ(Graphics_D3D11_FillBox(10, 10, 10, 20, 0xFFFFFF), 0);
  EXPECT_TRUE(fake.AllDraws().empty());
  // The shape preparation ran and the draw texture was removed all the same.
  ASSERT_EQ(fake.preparedFlags.size(), 1u);
  EXPECT_EQ(fake.preparedFlags[0], 0x20u);
  EXPECT_EQ(fake.drawTexture, nullptr);

  ASSERT_EQ(Graphics_D3D11_FillBox(20, 20, 10, 10, 0xFFFFFF), 0);
  ASSERT_EQ(Graphics_D3D11_FillBox(10, 10, 20, 20, 0xFFFFFF), 0);
  ASSERT_EQ(fake.pending.size(), 12u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(fake.pending[i].X, fake.pending[i + 6].X);
    EXPECT_EQ(fake.pending[i].Y, fake.pending[i + 6].Y);
  }
  const float expected[6][2] = {{10, 10}, {20, 10}, {10, 20}, {20, 20}, {10, 20}, {20, 10}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(fake.pending[i].X, expected[i][0]);
    EXPECT_EQ(fake.pending[i].Y, expected[i][1]);
    EXPECT_EQ(fake.pending[i].Z, 0.2f);
    EXPECT_EQ(fake.pending[i].Rhw, 1.0f);
  }

  // Clipped to the draw area unless clipping is off; wholly outside draws nothing.
  fake.pending.clear();
  fake.area[0] = 15;
  fake.area[1] = 12;
  ASSERT_EQ(Graphics_D3D11_FillBox(10, 10, 20, 20, 0xFFFFFF), 0);
  auto covered = ShapeQuadCoverage(fake.AllDraws());
  EXPECT_EQ(covered.size(), 5u * 8u);
  EXPECT_EQ(covered.begin()->first, std::make_pair(15, 12));
  fake.pending.clear();
  ASSERT_EQ(Graphics_D3D11_FillBox(0, 0, 10, 10, 0xFFFFFF), 0);
  EXPECT_TRUE(fake.pending.empty());
  fake.noClip = true;
  ASSERT_EQ(Graphics_D3D11_FillBox(0, 0, 10, 10, 0xFFFFFF), 0);
  EXPECT_EQ(fake.pending.size(), 6u);
}

TEST(D3D11ShapeDraw, BoxFrameCoversEachBorderPixelOnce) {
  FakeDrawDevice fake;
  ASSERT_EQ(Graphics_D3D11_DrawBoxFrame(10, 10, 13, 13, 0xFFFFFF), 0);
  const auto covered = ShapeQuadCoverage(fake.AllDraws());
  EXPECT_EQ(covered.size(), 8u);
  for (int y = 10; y <= 12; ++y)
    for (int x = 10; x <= 12; ++x) {
      const auto it = covered.find({x, y});
      if (x == 11 && y == 11) {
        EXPECT_TRUE(it == covered.end());
      } else {
        ASSERT_TRUE(it != covered.end()) << x << "," << y;
        EXPECT_EQ(it->second, 1) << x << "," << y;
      }
    }

  // x2 < x1 with y2 > y1 exchanges both pairs: the frame's rows come out reversed too, so the
  // top band sits on row 20 and has no area.
  fake.pending.clear();
  ASSERT_EQ(Graphics_D3D11_DrawBoxFrame(13, 10, 10, 20, 0xFFFFFF), 0);
  ASSERT_EQ(fake.pending.size(), 24u);
  EXPECT_EQ(fake.pending[0].X, 10.0f);
  EXPECT_EQ(fake.pending[0].Y, 20.0f);
  EXPECT_EQ(fake.pending[1].X, 13.0f);
}

TEST(D3D11ShapeDraw, LinesAreShiftedToPixelCentresAndPulledBack) {
  struct Case {
    int x1, y1, x2, y2;
    float ax, ay, bx, by;
  };
  const Case cases[] = {
      {0, 5, 10, 5, 0.4f, 5.5f, 10.4f, 5.5f},  // horizontal, left to right
      {10, 5, 0, 5, 10.6f, 5.5f, 0.6f, 5.5f},  // horizontal, right to left
      {3, 0, 3, 8, 3.5f, 0.4f, 3.5f, 8.4f},    // vertical, downwards
      {3, 8, 3, 0, 3.5f, 8.6f, 3.5f, 0.6f},    // vertical, upwards
      {0, 0, 4, 3, 0.5f, 0.5f, 4.5f, 3.5f},    // slanted: no pull
  };
  for (const Case& c : cases) {
    FakeDrawDevice fake;
    ASSERT_EQ(Graphics_D3D11_DrawLine(c.x1, c.y1, c.x2, c.y2, 0xFFFFFF), 0);
    ASSERT_EQ(fake.pending.size(), 2u);
    EXPECT_EQ(fake.topology, D3D11TopologyLineList);
    EXPECT_FLOAT_EQ(fake.pending[0].X, c.ax);
    EXPECT_FLOAT_EQ(fake.pending[0].Y, c.ay);
    EXPECT_FLOAT_EQ(fake.pending[1].X, c.bx);
    EXPECT_FLOAT_EQ(fake.pending[1].Y, c.by);
  }
  FakeDrawDevice fake;
  EXPECT_EQ(Graphics_D3D11_DrawLine(4, 4, 4, 4, 0xFFFFFF), 0);
  EXPECT_TRUE(fake.pending.empty());
}

TEST(D3D11ShapeDraw, FilledEllipsesCoverTheirRows) {
  struct Case {
    int rx, ry;
    std::map<int, std::pair<int, int>> rows;  // only the rows listed are checked, plus the count
    std::size_t rowCount;
  };
  const Case cases[] = {
      {3, 2, {{18, {19, 21}}, {19, {17, 23}}, {20, {17, 23}}, {21, {17, 23}}, {22, {19, 21}}}, 5},
      {1, 1, {{19, {20, 20}}, {20, {19, 21}}, {21, {20, 20}}}, 3},
      {12, 6, {{14, {17, 23}}, {19, {8, 32}}, {20, {8, 32}}, {21, {8, 32}}, {26, {17, 23}}}, 13},
      // Taller than wide, and negative radii count by their size.
      {-2, -5, {{15, {20, 20}}, {20, {18, 22}}, {25, {20, 20}}}, 11},
  };
  for (const Case& c : cases) {
    FakeDrawDevice fake;
    ASSERT_EQ(Graphics_D3D11_DrawOval(20, 20, c.rx, c.ry, 0xFFFFFF, 1), 0);
    int twice = 0;
    const auto rows = ShapeRowSpans(fake.AllDraws(), &twice);
    EXPECT_EQ(twice, 0) << c.rx << "x" << c.ry;
    EXPECT_EQ(rows.size(), c.rowCount) << c.rx << "x" << c.ry;
    for (const auto& [y, span] : c.rows) {
      ASSERT_TRUE(rows.count(y)) << c.rx << "x" << c.ry << " row " << y;
      EXPECT_EQ(rows.at(y), span) << c.rx << "x" << c.ry << " row " << y;
    }
    // Symmetric about the centre row.
    for (const auto& [y, span] : rows) {
      ASSERT_TRUE(rows.count(40 - y));
      EXPECT_EQ(rows.at(40 - y), span);
    }
  }
}

TEST(D3D11ShapeDraw, EllipseRowsAreClippedAndDrawnOnce) {
  FakeDrawDevice fake;
  fake.area[0] = 10;
  fake.area[3] = 24;  // rows 24.. lie below the area
  ASSERT_EQ(Graphics_D3D11_DrawOval(20, 20, 12, 6, 0xFFFFFF, 1), 0);
  int twice = 0;
  const auto rows = ShapeRowSpans(fake.AllDraws(), &twice);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(rows.size(), 10u);  // 14..23
  EXPECT_EQ(rows.begin()->first, 14);
  EXPECT_EQ(rows.rbegin()->first, 23);
  EXPECT_EQ(rows.at(20), std::make_pair(10, 32));  // cut at the left edge
  EXPECT_EQ(Graphics_D3D11_DrawOval(20, 20, 0, 6, 0xFFFFFF, 1), -1);
}

// Ovals far larger than the draw area, their centres anywhere: the walk keeps to the area's
// columns and rows. Each pass of a walk moves to the next column (one pass, or two when the
// moves within a column are skipped first) or reaches a new row, so a walk that stays inside
// the 640 x 480 area makes at most 2 x (640 + 480) passes; a walk of the whole quarter would
// make one a column of the radius, millions.
TEST(D3D11ShapeDraw, OvalWalksKeepToTheDrawAreasColumnsAndRows) {
  struct Case {
    const char* name;
    int cx, cy, rx, ry;
  };
  const int far = 50000000;
  const Case cases[] = {
      {"centre far right, left tip at column 100", far + 100, 60, far, 100},
      {"centre far left, right tip at column 540", 540 - far, 120, far, 100},
      {"centre on the area, ends far off both sides", 320, 240, far, 30},
      {"taller than wide, centre far below", 60, far + 20, 40, far},
      {"off to the left and below, steep edge in the corner", -999700, 700, 1000000, 400000},
      {"wholly beyond the right edge", far + 700, 240, far, 100},
      {"circle, centre far below, top at row 240", 320, far + 240, far, far},
      {"circle, centre far above, bottom at row 240", 320, 240 - far, far, far},
      {"circle, centre far below and left", -1000, far + 200, far, far},
      // Centres off a corner: the arc crosses the area far from both the centre's row and column.
      {"circle of 49,999,950, centre 45 degrees up and left", 320 - 35355304, 240 - 35355304, 49999950, 49999950},
      {"circle of 49,999,950, centre 30 degrees off, left and up", 320 - 43301227, 240 - 24999975, 49999950,
       49999950},
      {"circle of 50M, centre 60 degrees off, right and below", 320 + far / 2, 240 + 43301270, far, far},
      {"circle of 500,000, centre 45 degrees down and right", 320 + 353553, 240 + 353553, 500000, 500000},
      {"wide oval, centre off the lower left corner", 320 - 30000000, 240 + 4000000, far, 5000000},
      {"tall oval, centre off the upper right corner", 320 + 4000000, 240 - 30000000, 5000000, far},
  };
  for (const Case& c : cases) {
    for (int fill : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (fill ? ", filled" : ", outline"));
      FakeDrawDevice fake;
      ASSERT_EQ(Graphics_D3D11_DrawOval(c.cx, c.cy, c.rx, c.ry, 0xFFFFFF, fill), 0);
      EXPECT_LE(DeviceLastOvalWalkMoves(), 2 * (640 + 480));
    }
  }
  // What the flat one to the right shows, filled: its centre row from the tip to the area's
  // right edge, every row once.
  FakeDrawDevice fake;
  ASSERT_EQ(Graphics_D3D11_DrawOval(far + 100, 60, far, 100, 0xFFFFFF, 1), 0);
  int twice = 0;
  const auto rows = ShapeRowSpans(fake.AllDraws(), &twice);
  EXPECT_EQ(twice, 0);
  ASSERT_TRUE(rows.count(60));
  EXPECT_EQ(rows.at(60), std::make_pair(100, 639));
}

// The pixels a recorded oval or circle lights: spans of line lists (a + 0.1 .. b + 1.1 on row
// y + 0.2), points (x + 0.1, y + 0.1) and boxes of rows drawn across the area (two triangles,
// the first and fourth vertex opposite whole-pixel corners), restricted to the rows
// top..bottom - 1 and the columns from `left` and left of `right`.
// Sorted, each pixel once: a huge shape lights a whole screen, which a sorted list holds far
// more cheaply than a tree.
std::vector<std::pair<int, int>> LitPixels(const std::vector<RecordedDraw>& draws, int top, int bottom,
                                           int right = INT_MAX, int left = INT_MIN) {
  std::vector<std::pair<int, int>> lit;
  for (const RecordedDraw& d : draws) {
    if (d.topology == D3D11TopologyTriangleList) {
      // Boxes: two triangles, the first and fourth vertex opposite whole-pixel corners.
      for (std::size_t q = 0; q + 5 < d.vertices.size(); q += 6) {
        const int x0 = static_cast<int>(d.vertices[q].X), y0 = static_cast<int>(d.vertices[q].Y);
        const int x1 = static_cast<int>(d.vertices[q + 3].X), y1 = static_cast<int>(d.vertices[q + 3].Y);
        for (int y = std::max(y0, top); y < std::min(y1, bottom); ++y)
          for (int x = std::max(x0, left); x < std::min(x1, right); ++x) lit.emplace_back(x, y);
      }
      continue;
    }
    const bool points = d.topology == D3D11TopologyPointList;
    for (std::size_t i = 0; i < d.vertices.size(); i += points ? 1 : 2) {
      const auto& a = d.vertices[i];
      const int y = static_cast<int>(std::floor(a.Y));
      if (y < top || y >= bottom) continue;
      const int from = static_cast<int>(std::floor(a.X));
      const int to = points ? from : static_cast<int>(std::floor(d.vertices[i + 1].X)) - 1;
      for (int x = std::max(from, left); x <= std::min(to, right - 1); ++x) lit.emplace_back(x, y);
    }
  }
  std::sort(lit.begin(), lit.end());
  lit.erase(std::unique(lit.begin(), lit.end()), lit.end());
  return lit;
}

// A circle or oval whose visible part lies far from its centre, seen through the screen's rows
// (or columns): the walk that enters there at once lights exactly what the whole walk lights in
// the same rows, drawn into a draw area tall (or wide) enough to hold the centre as well.
TEST(D3D11ShapeDraw, OvalsEnteredAtTheNearestRowLightWhatTheWholeWalkLights) {
  struct Case {
    const char* name;
    int cx, cy, rx, ry;
    bool circle;  // the device's own filled circle
  };
  const Case cases[] = {
      {"circle below", 300, 20000 + 100, 20000, 20000, false},
      {"circle above", 200, 100 - 20000, 20000, 20000, false},
      {"wide oval below", 320, 9000 + 50, 30000, 9000, false},
      {"odd radius, centre below and left", -500, 12345 + 200, 12345, 12345, false},
      {"device circle below", 320, 15000 + 60, 15000, 15000, true},
      {"device circle above", 100, 400 - 15000, 15000, 15000, true},
  };
  for (const Case& c : cases) {
    for (int fill : {0, 1}) {
      if (c.circle && !fill) continue;
      SCOPED_TRACE(std::string(c.name) + (fill ? ", filled" : ", outline"));
      const auto draw = [&](int top, int bottom) {
        FakeDrawDevice fake;
        fake.area[1] = top;
        fake.area[3] = bottom;
        if (c.circle) {
          EXPECT_EQ(Graphics_D3D11_DrawCircle(c.cx, c.cy, c.rx, 0xFFFFFF, 1), 0);
        } else {
          EXPECT_EQ(Graphics_D3D11_DrawOval(c.cx, c.cy, c.rx, c.ry, 0xFFFFFF, fill), 0);
        }
        return LitPixels(fake.AllDraws(), 0, 480);
      };
      const int top = std::min(0, c.cy - 1), bottom = std::max(480, c.cy + 1);
      const auto whole = draw(top, bottom);
      const auto entered = draw(0, 480);
      EXPECT_FALSE(entered.empty());
      EXPECT_EQ(entered, whole);
    }
  }
  // A tall oval whose centre lies far to the right: entered at the area's nearest column.
  for (int fill : {0, 1}) {
    const auto draw = [&](int right) {
      FakeDrawDevice fake;
      fake.area[2] = right;
      EXPECT_EQ(Graphics_D3D11_DrawOval(9000 + 600, 240, 9000, 30000, 0xFFFFFF, fill), 0);
      return LitPixels(fake.AllDraws(), 0, 480, 640);
    };
    const auto entered = draw(640);
    EXPECT_FALSE(entered.empty());
    EXPECT_EQ(entered, draw(9000 + 601)) << (fill ? "filled" : "outline");
  }
}

// Circles and ovals whose centres lie off a corner of a 160 x 120 draw area, diagonally or
// nearer one side, in each direction: the walk that enters at the area's rows and columns
// lights what the whole walk lights there, drawn into an area that reaches the centre too.
TEST(D3D11ShapeDraw, CornerOvalsLightWhatTheWholeWalkLights) {
  struct Shape {
    const char* name;
    int rx, ry;
    double degrees;  // where the arc crosses the area's middle, from the centre's row
    bool circle;     // the device's own filled circle
  };
  const Shape shapes[] = {{"circle at 45", 20000, 20000, 45, false}, {"circle at 30", 20000, 20000, 30, false},
                          {"circle at 60", 12345, 12345, 60, false}, {"wide oval at 40", 30000, 9000, 40, false},
                          {"tall oval at 50", 9000, 30000, 50, false}, {"device circle at 45", 15000, 15000, 45, true},
                          {"device circle at 20", 15000, 15000, 20, true}};
  for (const Shape& shape : shapes) {
    const int dx = static_cast<int>(shape.rx * std::cos(shape.degrees * M_PI / 180));
    const int dy = static_cast<int>(shape.ry * std::sin(shape.degrees * M_PI / 180));
    for (const int sx : {-1, 1}) {
      for (const int sy : {-1, 1}) {
        for (const int fill : {0, 1}) {
          if (shape.circle && !fill) continue;
          SCOPED_TRACE(std::string(shape.name) + (sx < 0 ? ", left" : ", right") + (sy < 0 ? " above" : " below") +
                       (fill ? ", filled" : ", outline"));
          constexpr int left = 240, top = 180, right = 400, bottom = 300;
          const int cx = 320 + sx * dx, cy = 240 + sy * dy;
          const auto draw = [&](const int (&area)[4]) {
            FakeDrawDevice fake;
            for (int i = 0; i < 4; ++i) fake.area[i] = area[i];
            if (shape.circle) {
              EXPECT_EQ(Graphics_D3D11_DrawCircle(cx, cy, shape.rx, 0xFFFFFF, 1), 0);
            } else {
              EXPECT_EQ(Graphics_D3D11_DrawOval(cx, cy, shape.rx, shape.ry, 0xFFFFFF, fill), 0);
            }
            return LitPixels(fake.AllDraws(), top, bottom, right, left);
          };
          const auto entered = draw({left, top, right, bottom});
          const auto whole =
              draw({std::min(left, cx - 1), std::min(top, cy - 1), std::max(right, cx + 1), std::max(bottom, cy + 1)});
          EXPECT_GT(entered.size(), fill ? 5000u : 100u);
          EXPECT_EQ(entered, whole);
        }
      }
    }
  }
}

// A filled circle of radius 49,999,950 whose centre lies 45 degrees off the area's upper left
// corner covers each row from the left edge to the arc (x + y = 559 give or take a pixel). The
// columns that runs of its long rows share go to the device as boxes, the rest of each row as
// a span: every pixel is drawn once, the spans drawing a small part of them.
TEST(D3D11ShapeDraw, ASlantedEdgeOfLongRowsGoesOutAsBoxesAndShortSpans) {
  FakeDrawDevice fake;
  ASSERT_EQ(Graphics_D3D11_DrawOval(320 - 35355304, 240 - 35355304, 49999950, 49999950, 0xFFFFFF, 1), 0);
  std::vector<int> times(640 * 480, 0);
  int bySpans = 0;
  for (const RecordedDraw& d : fake.AllDraws()) {
    const bool boxes = d.topology == D3D11TopologyTriangleList;
    ASSERT_TRUE(boxes || d.topology == D3D11TopologyLineList);
    for (const auto& [x, y] : LitPixels({d}, 0, 480)) {
      ASSERT_TRUE(x >= 0 && x < 640) << x;
      ++times[static_cast<std::size_t>(y * 640 + x)];
      bySpans += boxes ? 0 : 1;
    }
  }
  int lit = 0;
  for (int y = 0; y < 480; ++y) {
    int right = -1;
    while (right + 1 < 640 && times[static_cast<std::size_t>(y * 640 + right + 1)] > 0) ++right;
    EXPECT_NEAR(right + y, 559, 1) << "row " << y;
    for (int x = 0; x < 640; ++x) EXPECT_EQ(times[static_cast<std::size_t>(y * 640 + x)], x <= right ? 1 : 0);
    lit += right + 1;
  }
  EXPECT_LT(bySpans, lit / 5);
}

TEST(D3D11ShapeDraw, FilledCircleMatchesTheMidpointCircle) {
  FakeDrawDevice fake;
  ASSERT_EQ(Graphics_D3D11_DrawCircle(16, 16, 10, 0x00FF00, 1), 0);
  int twice = 0;
  const auto rows = ShapeRowSpans(fake.AllDraws(), &twice);
  EXPECT_EQ(twice, 0);
  // Hand-run walk of d = 3 - 2r for r = 10: rows 6..26 without a gap, widest 6..26 at the
  // centre row, the diagonal rows 16 +- 7 at half width 7, the end rows cx - 3..cx + 3.
  EXPECT_EQ(rows.size(), 21u);
  EXPECT_EQ(rows.at(9), std::make_pair(9, 23));
  EXPECT_EQ(rows.at(23), std::make_pair(9, 23));
  EXPECT_EQ(rows.at(8), std::make_pair(10, 22));
  EXPECT_EQ(rows.at(16), std::make_pair(6, 26));
  EXPECT_EQ(rows.at(6), std::make_pair(13, 19));
  EXPECT_EQ(rows.at(26), std::make_pair(13, 19));
}

TEST(D3D11ShapeDraw, ShapeColourScalesByTheBatchColour) {
  FakeDrawDevice fake;
  fake.batchColour = 0x80FF8040u;
  // 192 x 255 / 255, 128 x 128 / 255 and 64 x 64 / 255, truncated; alpha from the batch.
  EXPECT_EQ(D3D11ShapeColour(0xC08040u), 0x80C04010u);
  fake.swapsRedBlue = true;
  EXPECT_EQ(D3D11ShapeColour(0xC08040u), 0x801040C0u);
}

TEST(D3D11ShapeDraw, TrianglesFollowTheCullModeAndBatchRule) {
  struct Case {
    int cull;
    int x2, y2, x3, y3;
    bool exchanged;
  };
  // (5, 0), (0, 5) from (0, 0): cross product 25 > 0.
  const Case cases[] = {{0, 5, 0, 0, 5, false}, {1, 5, 0, 0, 5, false}, {2, 5, 0, 0, 5, true},
                        {1, 0, 5, 5, 0, true},  {2, 0, 5, 5, 0, false}};
  for (const Case& c : cases) {
    FakeDrawDevice fake;
    fake.cullMode = c.cull;
    ASSERT_EQ(Graphics_D3D11_DrawTriangle(0, 0, c.x2, c.y2, c.x3, c.y3, 0xFFFFFF, 1), 0);
    ASSERT_EQ(fake.pending.size(), 3u);
    EXPECT_EQ(fake.pending[1].X, static_cast<float>(c.exchanged ? c.x3 : c.x2)) << c.cull;
    EXPECT_EQ(fake.pending[2].X, static_cast<float>(c.exchanged ? c.x2 : c.x3)) << c.cull;
  }
  // A full batch or one of another topology is flushed before the shape goes in.
  FakeDrawDevice fake;
  fake.capacity = 10;
  ASSERT_EQ(Graphics_D3D11_DrawTriangle(0, 0, 5, 0, 0, 5, 0xFFFFFF, 0), 0);  // outline: 6 lines
  EXPECT_EQ(fake.topology, D3D11TopologyLineList);
  ASSERT_EQ(Graphics_D3D11_DrawTriangle(0, 0, 5, 0, 0, 5, 0xFFFFFF, 1), 0);
  ASSERT_EQ(fake.draws.size(), 1u);
  EXPECT_EQ(fake.draws[0].topology, D3D11TopologyLineList);
  EXPECT_EQ(fake.draws[0].vertices.size(), 6u);
  ASSERT_EQ(Graphics_D3D11_DrawTriangle(0, 0, 5, 0, 0, 5, 0xFFFFFF, 1), 0);  // 6 pending
  ASSERT_EQ(Graphics_D3D11_DrawTriangle(0, 0, 5, 0, 0, 5, 0xFFFFFF, 1), 0);  // 6 + 3 below 10: 9
  EXPECT_EQ(fake.draws.size(), 1u);
  ASSERT_EQ(Graphics_D3D11_DrawTriangle(0, 0, 5, 0, 0, 5, 0xFFFFFF, 1), 0);  // 9 + 3 reaches 10
  EXPECT_EQ(fake.draws.size(), 2u);
  EXPECT_EQ(fake.pending.size(), 3u);
}

TEST(D3D11ShapeDraw, QuadrangleAndPrimitiveList) {
  FakeDrawDevice fake;
  ASSERT_EQ(Graphics_D3D11_DrawQuadrangle(0xFFFFFF, 1, 1, 9, 1, 9, 9, 1, 9), 0);
  ASSERT_EQ(fake.pending.size(), 6u);
  const float order[6][2] = {{1, 1}, {9, 1}, {1, 9}, {9, 9}, {1, 9}, {9, 1}};  // corners 1, 2, 4, 3, 4, 2
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(fake.pending[i].X, order[i][0]);
    EXPECT_EQ(fake.pending[i].Y, order[i][1]);
  }

  // On a device that reads R8G8B8A8 the caller's array is drawn swapped and comes back unchanged.
  fake.swapsRedBlue = true;
  Vertex2D list[2] = {};
  list[0].Red = 0x11;
  list[0].Blue = 0x22;
  int texture = 0;
  ASSERT_EQ(Graphics_D3D11_DrawPrimitive(list, 2, 2, &texture, 1, 0, 0x1, 0), 0);
  EXPECT_EQ(list[0].Red, 0x11);
  EXPECT_EQ(list[0].Blue, 0x22);
  EXPECT_EQ(fake.preparedFlags.back(), 0x5000u | 0x8000u | 0x10000u | 0x1u);
  EXPECT_EQ(fake.drawTexture, &texture);
  ASSERT_EQ(Graphics_D3D11_DrawPrimitive(list, 2, 2, nullptr, 0, 0, 0, 1), 0);
  EXPECT_EQ(fake.preparedFlags.back(), 0x5880u);
  EXPECT_EQ(fake.drawTexture, nullptr);
}
