// Which pixels the filled circle and the ovals touch, and that each is blended once.
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "ZeDodSource/ZdMemImgDrawFunction3/OvalQuarterJump.h"

#include "tests/ZeDodSource/ZdMemImgDrawFunction3/ShapeTestSupport.h"

namespace ZeDod::testing_support {
namespace {

constexpr int CircleMark = 0x00405060;

// Radius 10 about (16, 16): the rows and column ranges of the worked example.
PixelSet Radius10Circle() {
  PixelSet out;
  const int rows[][3] = {{13, 19, 6},  {11, 12, 7},  {20, 21, 7},  {10, 10, 8},  {22, 22, 8},
                         {9, 9, 9},    {23, 23, 9},  {8, 8, 10},   {24, 24, 10}, {7, 7, 11},
                         {25, 25, 11}, {6, 6, 13},   {26, 26, 13}};
  for (const auto& r : rows) {
    for (int y = r[0]; y <= r[1]; ++y) AddRow(&out, y, r[2], 32 - r[2]);
  }
  return out;
}

PixelSet Clipped(const PixelSet& all, int left, int top, int right, int bottom) {
  PixelSet out;
  for (const auto& [x, y] : all) {
    if (x >= left && x < right && y >= top && y < bottom) out.insert({x, y});
  }
  return out;
}

template <class Draw>
PixelSet Changed(int width, int height, int colorType, Draw draw) {
  Surface s(width, height, colorType);
  s.fill(0);
  const auto before = s.all();
  draw(&s.image);
  return ChangedPixels(s, before);
}

PixelSet CirclePixels(int w, int h, int cx, int cy, int r, int colorType = 1) {
  return Changed(w, h, colorType, [&](MEMIMG* m) { MemImg_RasterCircle(m, cx, cy, r, CircleMark, 1, 0, 0); });
}
PixelSet OvalPixels(int w, int h, int cx, int cy, int rx, int ry, int fill, int colorType = 1) {
  return Changed(w, h, colorType, [&](MEMIMG* m) { MemImg_RasterOval(m, cx, cy, rx, ry, CircleMark, fill, 0, 0); });
}

TEST_F(ShapeTest, CircleOfRadius10MatchesTheWorkedExample) {
  const PixelSet expected = Radius10Circle();
  ASSERT_EQ(expected.size(), 349u);
  for (int type : {0, 1}) {
    const PixelSet got = CirclePixels(40, 40, 16, 16, 10, type);
    EXPECT_EQ(got, expected) << type;
    EXPECT_FALSE(got.count({5, 16}));
    EXPECT_TRUE(got.count({26, 16}));
  }
}

TEST_F(ShapeTest, CircleBlendsEveryRowOnce) {
  for (const auto& [mode, param] : {std::pair{1, 128}, std::pair{2, 255}}) {
    Surface s(40, 40);
    s.fill(0);
    SetMemImgBlendMode(mode, param);
    MemImg_RasterCircle(&s.image, 16, 16, 10, static_cast<int>(Bgrx(200, 100, 50)), 1, 0, 0);
    const std::uint32_t middle = s.get(16, 16);
    EXPECT_NE(middle, 0u);
    for (const auto& [x, y] : Radius10Circle()) ASSERT_EQ(s.get(x, y), middle) << x << "," << y << " mode " << mode;
  }
}

TEST_F(ShapeTest, CircleClipsToTheDrawArea) {
  const PixelSet all = Radius10Circle();
  const int areas[][4] = {{0, 0, 20, 20}, {0, 0, 7, 480}, {0, 0, 8, 480}, {0, 0, 40, 27}, {0, 0, 40, 5}, {27, 0, 40, 40}};
  for (const auto& a : areas) {
    Area(a[0], a[1], a[2], a[3]);
    EXPECT_EQ(CirclePixels(40, 40, 16, 16, 10), Clipped(all, a[0], a[1], a[2], a[3])) << a[2] << "x" << a[3];
  }
  Area(0, 0, 7, 480);
  const PixelSet column6 = CirclePixels(40, 40, 16, 16, 10);
  EXPECT_EQ(column6.size(), 7u);
  Area(5, 0, 5, 40);
  EXPECT_TRUE(CirclePixels(40, 40, 16, 16, 10).empty());
}

TEST_F(ShapeTest, CircleWithAnUndrawnModeOrColourTypeChangesNothing) {
  SetMemImgBlendMode(7, 255);
  EXPECT_TRUE(CirclePixels(40, 40, 16, 16, 10).empty());
  SetMemImgBlendMode(0, 255);
  EXPECT_TRUE(CirclePixels(40, 40, 16, 16, 10, 2).empty());
}

// A textbook midpoint circle (d = 3 - 2r), its symmetric points joined row by row: the
// half-width of every row it reaches.
std::map<int, int> TextbookCircleRows(int cy, int r) {
  std::map<int, int> halfWidth;
  auto widen = [&](int row, int half) {
    auto [it, fresh] = halfWidth.emplace(row, half);
    if (!fresh && it->second < half) it->second = half;
  };
  int x = r, y = 0, d = 3 - 2 * r;
  while (x >= y) {
    widen(cy + y, x), widen(cy - y, x), widen(cy + x, y), widen(cy - x, y);
    if (d >= 0) {
      d += 4 - 4 * x;
      --x;
    }
    d += 4 * y + 6;
    ++y;
  }
  return halfWidth;
}

TEST_F(ShapeTest, CircleEqualsTheTextbookCircle) {
  constexpr int N = 603, C = 301;
  Surface s(N, N);
  for (int r = 2; r <= 300; ++r) {
    s.fill(0);
    MemImg_RasterCircle(&s.image, C, C, r, CircleMark, 1, 0, 0);
    const std::map<int, int> rows = TextbookCircleRows(C, r);
    for (int y = C - r - 1; y <= C + r + 1; ++y) {
      const auto it = rows.find(y);
      const int half = it == rows.end() ? -1 : it->second;
      const auto* row = reinterpret_cast<const std::uint32_t*>(s.at(0, y));
      for (int x = C - r - 1; x <= C + r + 1; ++x) {
        const bool inside = half >= 0 && x >= C - half && x <= C + half;
        ASSERT_EQ(row[x], inside ? static_cast<std::uint32_t>(CircleMark) : 0u) << "r " << r << " at " << x << "," << y;
      }
    }
  }
}

// ------------------------------------------------------------------ ovals

TEST_F(ShapeTest, OvalOutlineMatchesTheWorkedExamples) {
  PixelSet wide;
  AddRow(&wide, 4, 7, 9);
  AddRow(&wide, 8, 7, 9);
  for (int y : {5, 7}) wide.insert({{5, y}, {6, y}, {10, y}, {11, y}});
  wide.insert({{5, 6}, {11, 6}});
  EXPECT_EQ(OvalPixels(16, 12, 8, 6, 3, 2, 0), wide);
  EXPECT_EQ(OvalPixels(16, 12, 8, 6, -3, -2, 0), wide);
  PixelSet tall;
  for (const auto& [x, y] : wide) tall.insert({8 + (y - 6), 6 + (x - 8)});
  EXPECT_EQ(OvalPixels(16, 12, 8, 6, 2, 3, 0), tall);
  EXPECT_EQ(OvalPixels(16, 12, 8, 6, 1, 1, 0), (PixelSet{{7, 6}, {9, 6}, {8, 5}, {8, 7}}));
  EXPECT_TRUE(OvalPixels(16, 12, 8, 6, 0, 3, 0).empty());
  EXPECT_TRUE(OvalPixels(16, 12, 8, 6, 3, 0, 1).empty());

  PixelSet circle5;
  AddRow(&circle5, 7, 13, 17);
  AddRow(&circle5, 17, 13, 17);
  for (int y : {8, 16}) circle5.insert({{12, y}, {18, y}});
  for (int y : {9, 15}) circle5.insert({{11, y}, {19, y}});
  for (int y = 10; y <= 14; ++y) circle5.insert({{10, y}, {20, y}});
  EXPECT_EQ(OvalPixels(32, 24, 15, 12, 5, 5, 0), circle5);
}

TEST_F(ShapeTest, FlatOvalOutlineBlendsEachPixelOnce) {
  for (const auto& [rx, ry] : {std::pair{4, 1}, std::pair{1, 4}, std::pair{10, 1}}) {
    Surface s(32, 32);
    s.fill(0);
    SetMemImgBlendMode(2, 255);
    MemImg_RasterOval(&s.image, 15, 15, rx, ry, 0x010101, 0, 0, 0);
    int count = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const std::uint32_t v = s.get(x, y);
        if (v != 0) ++count;
        ASSERT_TRUE(v == 0 || v == 0x010101) << x << "," << y;
      }
    }
    EXPECT_EQ(count, 2 * std::max(rx, ry) + 2);
    EXPECT_EQ(s.get(15, 15), 0u);
  }
}

TEST_F(ShapeTest, OvalOutlineClipsPixelByPixel) {
  Area(2, 2, 12, 10);
  PixelSet expected;
  AddRow(&expected, 5, 8, 10);
  AddRow(&expected, 9, 8, 10);
  for (int y : {6, 8}) expected.insert({{6, y}, {7, y}, {11, y}});
  expected.insert({6, 7});
  EXPECT_EQ(OvalPixels(16, 12, 9, 7, 3, 2, 0), expected);
  EXPECT_EQ(OvalPixels(16, 12, 11, 9, 3, 2, 0), (PixelSet{{10, 7}, {11, 7}, {8, 8}, {9, 8}, {8, 9}}));
  Area(4, 2, 4, 10);
  EXPECT_TRUE(OvalPixels(16, 12, 9, 7, 3, 2, 0).empty());
  Area(0, 0, 16, 12);
  SetMemImgBlendMode(12, 255);
  EXPECT_TRUE(OvalPixels(16, 12, 9, 7, 3, 2, 0).empty());
}

TEST_F(ShapeTest, FilledOvalMatchesTheWorkedExamples) {
  PixelSet wide;
  for (int y = 4; y <= 6; ++y) AddRow(&wide, y, 4, 10);
  AddRow(&wide, 3, 6, 8);
  AddRow(&wide, 7, 6, 8);
  for (int fill : {1, 2, -1}) EXPECT_EQ(OvalPixels(16, 12, 7, 5, 3, 2, fill), wide) << fill;
  PixelSet tall;
  for (int y : {2, 3, 7, 8}) AddRow(&tall, y, 6, 8);
  for (int y = 4; y <= 6; ++y) AddRow(&tall, y, 5, 9);
  EXPECT_EQ(OvalPixels(16, 12, 7, 5, 2, 3, 1), tall);

  PixelSet five;
  const int halves[] = {5, 5, 4, 2};
  for (int k = 0; k < 4; ++k) {
    AddRow(&five, 10 + k, 10 - halves[k], 10 + halves[k]);
    AddRow(&five, 10 - k, 10 - halves[k], 10 + halves[k]);
  }
  EXPECT_EQ(OvalPixels(24, 24, 10, 10, 5, 3, 1), five);
  EXPECT_EQ(OvalPixels(40, 40, 16, 16, 10, 10, 1), Radius10Circle());
}

TEST_F(ShapeTest, FilledOvalClipsRowsAndSpans) {
  Area(2, 2, 12, 10);
  PixelSet expected;
  for (int y = 6; y <= 8; ++y) AddRow(&expected, y, 6, 11);
  AddRow(&expected, 5, 8, 10);
  AddRow(&expected, 9, 8, 10);
  EXPECT_EQ(OvalPixels(16, 12, 9, 7, 3, 2, 1), expected);
  EXPECT_EQ(OvalPixels(16, 12, 13, 5, 2, 1, 1), (PixelSet{{11, 5}}));
  PixelSet low;
  AddRow(&low, 9, 2, 8);
  low.insert({5, 8});
  EXPECT_EQ(OvalPixels(16, 12, 5, 9, 3, 1, 1), low);
  Area(2, 2, 2, 10);
  EXPECT_TRUE(OvalPixels(16, 12, 9, 7, 3, 2, 1).empty());
}

// Over every radius pair 1..40: the fill is the row hull of the outline, the tall oval is the
// wide one mirrored, and in add mode every covered pixel is raised exactly once.
TEST_F(ShapeTest, OvalPropertiesOverAllSmallRadii) {
  constexpr int C = 42, N = 85;
  Surface s(N, N);
  SetMemImgBlendMode(2, 255);
  for (int rx = 1; rx <= 40; ++rx) {
    for (int ry = 1; ry <= 40; ++ry) {
      s.fill(0);
      MemImg_RasterOval(&s.image, C, C, rx, ry, 0x010101, 0, 0, 0);
      std::map<int, std::pair<int, int>> hull;
      for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
          if (s.get(x, y) == 0) continue;
          auto [it, fresh] = hull.emplace(y, std::pair{x, x});
          if (!fresh) it->second.second = x;
        }
      }
      s.fill(0);
      MemImg_RasterOval(&s.image, C, C, rx, ry, 0x010101, 1, 0, 0);
      for (int y = 0; y < N; ++y) {
        const auto it = hull.find(y);
        for (int x = 0; x < N; ++x) {
          const bool inside = it != hull.end() && x >= it->second.first && x <= it->second.second;
          ASSERT_EQ(s.get(x, y), inside ? 0x010101u : 0u) << rx << "x" << ry << " at " << x << "," << y;
        }
      }
      // The mirror: the tall oval with the radii exchanged.
      Surface t(N, N);
      t.fill(0);
      MemImg_RasterOval(&t.image, C, C, ry, rx, 0x010101, 1, 0, 0);
      for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) ASSERT_EQ(t.get(x, y), s.get(y, x)) << rx << "x" << ry;
      }
    }
  }
}

// The outline's pixels as the stepping gives them, one move at a time, written in the test
// (offsets from the centre, wide case: along x).
std::vector<std::pair<long long, long long>> SteppedOutline(long long a, long long b) {
  std::vector<std::pair<long long, long long>> out{{-a, 0}, {a, 0}};
  const long long m = a * a / b;
  long long u = a, v = 0, acc = 0, d1 = 3 - 2 * a, d2 = 3 - 4 * a;
  const auto step = [&] {
    if (d1 < 0) {
      acc += b;
      const bool adv = acc >= m;
      if (adv) acc -= m, ++v;
      d1 += 2 + 4 * v;
      d2 += 4 * v;
      return adv;
    }
    --u;
    if (d2 >= 0) {
      d1 -= 4 * u;
      d2 += 2 - 4 * u;
    } else {
      acc += b;
      if (acc >= m) acc -= m, ++v;
      d1 += 2 + 4 * (v - u);
      d2 += 2 + 4 * (v - u);
    }
    return true;
  };
  bool changed = step();
  while (u > 0) {
    if (changed) {
      out.insert(out.end(), {{-u, v}, {u, v}});
      if (v != 0) out.insert(out.end(), {{-u, -v}, {u, -v}});
    }
    changed = step();
  }
  out.insert(out.end(), {{0, -v}, {0, v}});
  return out;
}

// Flat and tall ovals, whose stepping makes long runs of moves along the smaller radius'
// axis, draw exactly the pixels of the move-by-move stepping (the parts inside the image).
TEST_F(ShapeTest, FlatOvalsDrawWhatTheMoveByMoveSteppingGives) {
  constexpr int W = 200, H = 60, CX = 100, CY = 30;
  const std::pair<int, int> radii[] = {{3000, 2}, {1500, 7}, {500, 1}, {90, 25}, {2, 900}, {20, 2500}};
  for (const auto& [rx, ry] : radii) {
    const bool wide = rx >= ry;
    PixelSet expected;
    for (const auto& [along, across] : SteppedOutline(wide ? rx : ry, wide ? ry : rx)) {
      const long long x = CX + (wide ? along : across), y = CY + (wide ? across : along);
      if (x >= 0 && x < W && y >= 0 && y < H) expected.insert({static_cast<int>(x), static_cast<int>(y)});
    }
    EXPECT_EQ(OvalPixels(W, H, CX, CY, rx, ry, 0), expected) << rx << "x" << ry;
  }
}

// A radius of a hundred thousand columns and one row: the stepping's long runs along the short
// axis are made at once, so the call returns at once; the centre row is filled across the
// image, the rows above and below hold the centre column, and nothing lies further out.
TEST_F(ShapeTest, VeryFlatFilledOvalFillsItsRows) {
  const PixelSet got = OvalPixels(64, 12, 32, 5, 100000, 1, 1);
  for (int x = 0; x < 64; ++x) EXPECT_TRUE(got.count({x, 5})) << x;
  EXPECT_TRUE(got.count({32, 4}) && got.count({32, 6}));
  for (const auto& [x, y] : got) EXPECT_TRUE(y >= 4 && y <= 6) << x << "," << y;
  EXPECT_EQ(OvalPixels(64, 12, 32, 5, 1, 100000, 1), OvalPixels(64, 12, 32, 5, 1, 100000, 2));
}

TEST_F(ShapeTest, HugeRadiiStayInsideAndTerminate) {
  Surface s(16, 16);
  s.fill(0);
  // Far outside and huge: the products are formed in 64 bits.
  MemImg_RasterOval(&s.image, 8, 8, 100000, 100000, 0x010101, 0, 0, 0);
  MemImg_RasterOval(&s.image, 8, 8, 100000, 99000, 0x010101, 1, 0, 0);
  MemImg_RasterCircle(&s.image, 8, 8, 100000, 0x010101, 1, 0, 0);
  EXPECT_EQ(s.get(8, 8), 0x010101u);
}


// The quarter walk made move by move by its plain rule, the first pair of every row (by the
// offset v along the smaller radius) and of every column recorded.
struct SteppedFirsts {
  std::map<std::int64_t, OvalQuarter::Pair> byMinor, byColumn;
};
SteppedFirsts SteppedQuarter(std::int64_t a, std::int64_t b) {
  const std::int64_t t = a * a / b;
  SteppedFirsts firsts;
  OvalQuarter::Pair p{a, 0, 0, 0, 3 - 2 * a, 3 - 4 * a};
  const auto note = [&] {
    firsts.byMinor.emplace(p.v, p);
    firsts.byColumn.emplace(p.u, p);
  };
  const auto advance = [&] {
    ++p.n;
    p.acc += b;
    if (p.acc >= t) {
      p.acc -= t;
      ++p.v;
    }
  };
  note();
  while (p.u >= 0) {
    if (p.d1 < 0) {
      advance();
      p.d1 += 2 + 4 * p.v;
      p.d2 += 4 * p.v;
    } else {
      --p.u;
      if (p.d2 >= 0) {
        p.d1 -= 4 * p.u;
        p.d2 += 2 - 4 * p.u;
      } else {
        advance();
        p.d1 += 2 + 4 * (p.v - p.u);
        p.d2 += 2 + 4 * (p.v - p.u);
      }
    }
    note();
  }
  return firsts;
}

// The first pair of every column 0..a, as the moves reach it.
std::vector<OvalQuarter::Pair> EnteredColumns(std::int64_t a, std::int64_t b) {
  std::vector<OvalQuarter::Pair> entered;
  for (const auto& [column, pair] : SteppedQuarter(a, b).byColumn)
    if (column >= 0) entered.push_back(pair);
  return entered;
}

// The jump into a column gives the state that stepping there gives, whenever it says it holds,
// and it holds over the outer columns of flat and round ovals alike.
TEST_F(ShapeTest, OvalWalkJumpEntersAColumnAsTheMovesDo) {
  std::vector<std::pair<int, int>> radii;
  for (int a = 1; a <= 48; ++a)
    for (int b = 1; b <= a; ++b) radii.emplace_back(a, b);
  for (int b : {1, 2, 3, 7, 40, 199, 300}) radii.emplace_back(300, b);
  radii.emplace_back(2500, 1);
  radii.emplace_back(2047, 13);
  int jumps = 0;
  for (const auto& [a, b] : radii) {
    const std::vector<OvalQuarter::Pair> stepped = EnteredColumns(a, b);
    const OvalQuarter::Jump jump(a, b);
    for (int column = 0; column <= a; ++column) {
      OvalQuarter::Pair got{};
      if (!jump.EnterColumn(column, &got)) continue;
      ++jumps;
      const OvalQuarter::Pair& want = stepped[static_cast<std::size_t>(column)];
      ASSERT_EQ(got.u, want.u) << a << " x " << b << " column " << column;
      ASSERT_EQ(got.n, want.n) << a << " x " << b << " column " << column;
      ASSERT_EQ(got.v, want.v) << a << " x " << b << " column " << column;
      ASSERT_EQ(got.acc, want.acc) << a << " x " << b << " column " << column;
      ASSERT_EQ(got.d1, want.d1) << a << " x " << b << " column " << column;
      ASSERT_EQ(got.d2, want.d2) << a << " x " << b << " column " << column;
    }
  }
  EXPECT_GT(jumps, 10000);
  OvalQuarter::Pair flat{};
  EXPECT_TRUE(OvalQuarter::Jump(2500, 1).EnterColumn(40, &flat));
  EXPECT_TRUE(OvalQuarter::Jump(1000000, 1).EnterColumn(319, &flat));
  EXPECT_FALSE(OvalQuarter::Jump(10, 3).EnterColumn(9, &flat));  // no column to skip
}

// An outline wider (or taller) than the image lights the same pixels in it as in an image that
// holds the whole outline, where no column is skipped; and radii of a thousand million return.
TEST_F(ShapeTest, OvalOutlineBeyondTheImageLightsWhatTheWholeOutlineLights) {
  struct Case {
    int rx, ry;
  };
  for (const Case c : {Case{3000, 1}, Case{3000, 3}, Case{2000, 7}, Case{1500, 40}, Case{900, 16}}) {
    SCOPED_TRACE(std::to_string(c.rx) + " x " + std::to_string(c.ry));
    const int wideW = 2 * c.rx + 8, wideH = 2 * c.ry + 8;
    const PixelSet whole = OvalPixels(wideW, wideH, wideW / 2, wideH / 2, c.rx, c.ry, 0);
    // A 64 x 48 window on it, centred and to one side.
    for (int left : {wideW / 2 - 32, wideW / 2 + c.rx - 70}) {
      const int top = wideH / 2 - 24;
      PixelSet shifted;
      for (const auto& [x, y] : OvalPixels(64, 48, wideW / 2 - left, wideH / 2 - top, c.rx, c.ry, 0))
        shifted.insert({x + left, y + top});
      EXPECT_EQ(shifted, Clipped(whole, left, top, left + 64, top + 48)) << left;
      // The same turned upright.
      PixelSet tall;
      for (const auto& [x, y] : OvalPixels(48, 64, wideH / 2 - top, wideW / 2 - left, c.ry, c.rx, 0))
        tall.insert({y + left, x + top});
      EXPECT_EQ(tall, shifted) << left;
    }
  }
  const PixelSet huge = OvalPixels(64, 48, 32, 24, 1000000000, 1, 0);
  EXPECT_TRUE(huge.count({0, 24}));
  EXPECT_TRUE(huge.count({63, 24}));
}
// Ovals whose centres lie far above, below or beside a 64 x 48 image, filled and outlined: the
// walk that enters at the image's nearest row (column) lights there what the whole walk lights
// in an image that holds the centre too.
TEST_F(ShapeTest, OvalsFarFromTheImageLightWhatTheWholeWalkLights) {
  struct Case {
    const char* name;
    int rx, ry, cx, cy;  // the centre relative to the 64 x 48 image
  };
  const Case cases[] = {
      {"circle below, top at row 10", 3000, 3000, 32, 3010},
      {"circle above, bottom at row 40", 3000, 3000, 20, 40 - 3000},
      {"wide oval below", 5000, 1500, 40, 1505},
      {"circle below and left", 2345, 2345, -200, 2345 + 3},
      {"tall oval far right, left tip at column 20", 1500, 4000, 1520, 24},
      {"tall oval above", 300, 4000, 30, 44 - 4000},
  };
  for (const Case& c : cases) {
    for (int fill : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (fill ? ", filled" : ", outline"));
      const PixelSet near = OvalPixels(64, 48, c.cx, c.cy, c.rx, c.ry, fill);
      EXPECT_FALSE(near.empty());
      // The whole image: shifted so that the centre lies on it.
      const int shiftX = c.cx < 0 ? -c.cx : 0, shiftY = c.cy < 0 ? -c.cy : 0;
      const int width = std::max(64, c.cx + 1) + shiftX, height = std::max(48, c.cy + 1) + shiftY;
      PixelSet whole;
      for (const auto& [x, y] : OvalPixels(width, height, c.cx + shiftX, c.cy + shiftY, c.rx, c.ry, fill))
        whole.insert({x - shiftX, y - shiftY});
      EXPECT_EQ(near, Clipped(whole, 0, 0, 64, 48));
    }
  }
}

// ------------------------------------------------------------------ corners

auto Fields(const OvalQuarter::Pair& p) { return std::make_tuple(p.u, p.n, p.v, p.acc, p.d1, p.d2); }

// The walk enters any row or column of the quarter at once, with the pair the moves reach there
// first: before the diagonal, past it and about it (where a centre off a corner of the draw
// area puts the rows it shows), for round and flat ovals alike.
TEST_F(ShapeTest, OvalWalkEntersEveryRowAndColumnAsTheMovesDo) {
  std::vector<std::pair<int, int>> radii;
  for (int a = 1; a <= 40; ++a)
    for (int b = 1; b <= a; ++b) radii.emplace_back(a, b);
  for (int b : {1, 7, 199, 299, 300}) radii.emplace_back(300, b);
  radii.insert(radii.end(), {{2047, 13}, {2500, 2500}, {2499, 2498}, {3000, 1000}, {4001, 150}});
  int checked = 0;
  for (const auto& [a, b] : radii) {
    SCOPED_TRACE(std::to_string(a) + " x " + std::to_string(b));
    const SteppedFirsts stepped = SteppedQuarter(a, b);
    const OvalQuarter::Jump jump(a, b);
    for (int column = 1; column <= a - 2; ++column) {
      OvalQuarter::Pair got{};
      ASSERT_TRUE(jump.EnterColumn(column, &got)) << "column " << column;
      ASSERT_EQ(Fields(got), Fields(stepped.byColumn.at(column))) << "column " << column;
      ++checked;
    }
    for (int minor = 1; minor <= b; ++minor) {
      const auto want = stepped.byMinor.find(minor);
      if (want == stepped.byMinor.end()) continue;
      OvalQuarter::Pair got{};
      ASSERT_TRUE(jump.EnterMinor(minor, &got)) << "row " << minor;
      ASSERT_EQ(Fields(got), Fields(want->second)) << "row " << minor;
      ++checked;
    }
  }
  EXPECT_GT(checked, 40000);
}

// The largest u >= 0 with (2u - shift)^2 < limit (limit > shift^2).
std::int64_t LastBelow(__int128 limit, std::int64_t shift) {
  auto root = static_cast<std::int64_t>(std::sqrt(static_cast<long double>(limit)));
  while (static_cast<__int128>(root) * root >= limit) --root;
  while (static_cast<__int128>(root + 1) * (root + 1) < limit) ++root;
  return (root + shift) / 2;  // the largest 2u - shift <= root
}

// The column at which a circle's walk enters row v, from its decision values as a circle has
// them (v = n): d1 < 0 where the point (u - 1/2, n + 1) lies inside the circle of radius
// sqrt(a^2 - 1/4), d2 < 0 where (u - 1, n + 1/2) does. Below the diagonal the walk enters row v
// in the last column whose point (u - 1/2, v) lies inside; well past it, one column before the
// last whose point (u - 1, v - 1/2) lies inside, unless the first rule gives more.
std::int64_t CircleRowEntry(std::int64_t a, std::int64_t v, bool pastDiagonal) {
  const __int128 r = 4 * static_cast<__int128>(a) * a - 1;
  const std::int64_t inner = LastBelow(r - 4 * static_cast<__int128>(v) * v, 1);
  if (!pastDiagonal) return inner;
  return std::max(inner, LastBelow(r - static_cast<__int128>(2 * v - 1) * (2 * v - 1), 2) - 1);
}

// Circles of radius 500,000, 5,000,000 and 49,999,950 (a 999999 circle shown at 10000 %): rows
// away from the diagonal on both sides, at 1 to 89 degrees, are entered where the circle's
// midpoint rule puts them.
TEST_F(ShapeTest, HugeCircleRowsAreEnteredWhereTheMidpointRuleSays) {
  for (const std::int64_t a : {500000LL, 5000000LL, 49999950LL}) {
    const OvalQuarter::Jump jump(a, a);
    for (const double degrees : {1.0, 10.0, 30.0, 44.9, 45.1, 60.0, 80.0, 89.0}) {
      const auto v = static_cast<std::int64_t>(std::llround(static_cast<double>(a) * std::sin(degrees * M_PI / 180)));
      SCOPED_TRACE(std::to_string(a) + " at " + std::to_string(degrees) + " degrees, row " + std::to_string(v));
      OvalQuarter::Pair got{};
      ASSERT_TRUE(jump.EnterMinor(v, &got));
      EXPECT_EQ(got.n, v);
      EXPECT_EQ(got.v, v);
      EXPECT_EQ(got.u, CircleRowEntry(a, v, degrees > 45));
    }
  }
}

// A filled circle of radius 49,999,950 whose centre lies diagonally off a 64 x 48 image (45
// degrees up and left) or 30 degrees off its left side: every row holds the columns from the
// left edge to the centre column plus the row's entry, the rows about the diagonal aside.
TEST_F(ShapeTest, HugeCornerCircleFillsItsRowsToTheMidpointRule) {
  constexpr std::int64_t a = 49999950;
  struct Case {
    const char* name;
    std::int64_t cx, cy;
  };
  const Case cases[] = {
      {"45 degrees", 32 - 35355304, 24 - 35355304},
      {"30 degrees", 32 - 43301227, 24 - 24999975},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s(64, 48);
    s.fill(0);
    MemImg_RasterOval(&s.image, static_cast<int>(c.cx), static_cast<int>(c.cy), a, a, 0x010101, 1, 0, 0);
    int rows = 0;
    for (int y = 0; y < 48; ++y) {
      const std::int64_t v = y - c.cy, u = std::sqrt(static_cast<long double>(a) * a - static_cast<long double>(v) * v);
      if (std::llabs(u - v) < 8) continue;
      const std::int64_t right = c.cx + CircleRowEntry(a, v, v > u);
      ASSERT_GT(right, 0);
      ASSERT_LT(right, 63);
      ++rows;
      for (int x = 0; x < 64; ++x) EXPECT_EQ(s.get(x, y), x <= right ? 0x010101u : 0u) << x << ", " << y;
    }
    EXPECT_GE(rows, 36);
  }
}

// Circles and ovals whose centres lie off a corner of a 64 x 48 image, diagonally or nearer
// one side, in each of the four directions, filled and outlined: they light what the whole walk
// lights there in an image that holds the centre too.
TEST_F(ShapeTest, CornerOvalsLightWhatTheWholeWalkLights) {
  struct Shape {
    const char* name;
    int rx, ry;
    double degrees;  // where the arc crosses the image's middle, from the centre's row
  };
  const Shape shapes[] = {{"circle at 45", 1999, 1999, 45}, {"circle at 30", 1999, 1999, 30},
                          {"circle at 60", 600, 600, 60},   {"wide oval at 40", 900, 500, 40},
                          {"tall oval at 50", 500, 900, 50}};
  for (const Shape& shape : shapes) {
    const int dx = static_cast<int>(shape.rx * std::cos(shape.degrees * M_PI / 180));
    const int dy = static_cast<int>(shape.ry * std::sin(shape.degrees * M_PI / 180));
    for (const int sx : {-1, 1}) {
      for (const int sy : {-1, 1}) {
        for (const int fill : {0, 1}) {
          SCOPED_TRACE(std::string(shape.name) + (sx < 0 ? ", left" : ", right") + (sy < 0 ? " above" : " below") +
                       (fill ? ", filled" : ", outline"));
          const int cx = 32 + sx * dx, cy = 24 + sy * dy;
          Surface near(64, 48);
          near.fill(0);
          MemImg_RasterOval(&near.image, cx, cy, shape.rx, shape.ry, 0x010101, fill, 0, 0);
          // The whole: an image reaching from the small one to the centre.
          const int shiftX = sx < 0 ? dx : 0, shiftY = sy < 0 ? dy : 0;
          Surface whole(64 + dx + 1, 48 + dy + 1);
          whole.fill(0);
          MemImg_RasterOval(&whole.image, cx + shiftX, cy + shiftY, shape.rx, shape.ry, 0x010101, fill, 0, 0);
          int lit = 0;
          for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
              ASSERT_EQ(near.get(x, y), whole.get(x + shiftX, y + shiftY)) << x << ", " << y;
              lit += near.get(x, y) != 0 ? 1 : 0;
            }
          }
          EXPECT_GT(lit, fill ? 500 : 40);
        }
      }
    }
  }
}
}  // namespace
}  // namespace ZeDod::testing_support
