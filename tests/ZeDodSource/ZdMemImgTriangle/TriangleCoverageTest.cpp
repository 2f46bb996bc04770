// Which pixels the triangle walk covers, negative coordinates included, and how often.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "ZeDodSource/ZdMemImgTriangle/TriangleWalk.h"
#include "ZeDodSource/ZdMemImgTriangle/ZdMemImgTriangle.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction1/BlitTestSupport.h"

#if defined(ZD_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace ZeDod::testing_support {
namespace {

// Rows of columns with their draw counts: row -> (column -> count).
using Coverage = std::map<int, std::map<int, int>>;

// What `walk(target, recorder)` covers of a plane whose origin sits in the middle of a buffer,
// so negative rows and columns are seen too.
template <class Walker>
Coverage CoverageOf(Walker walk) {
  constexpr int Half = 64, Side = 2 * Half;
  std::vector<std::uint32_t> plane(Side * Side);
  ShapeRules::ShapeTarget t;
  t.pitch = Side * 4;
  t.pixels = reinterpret_cast<std::uint8_t*>(plane.data() + Half * Side + Half);
  t.colourType = 1;
  t.left = t.top = -Half;
  t.right = t.bottom = Half;
  Coverage out;
  struct Recorder {
    const std::uint32_t* origin;
    Coverage* out;
    void Span(std::uint32_t* p, std::int32_t count) const {
      for (std::int32_t i = 0; i < count; ++i) {
        const std::ptrdiff_t offset = p + i - origin;
        const int y = static_cast<int>((offset + Half * Side + Half) / Side) - Half;
        const int x = static_cast<int>(offset - static_cast<std::ptrdiff_t>(y) * Side);
        ++(*out)[y][x];
      }
    }
  };
  walk(t, Recorder{plane.data() + Half * Side + Half, &out});
  return out;
}

// The fixed-point walk.
Coverage Walk(std::vector<std::int32_t> xy) {
  const std::int32_t v[12] = {xy[0], xy[1], 0, 0, xy[2], xy[3], 0, 0, xy[4], xy[5], 0, 0};
  Triangle::TriangleSetup s;
  if (!Triangle::SetUpTriangle(v, &s)) return {};
  return CoverageOf([&](const ShapeRules::ShapeTarget& t, const auto& recorder) {
    Triangle::WalkTriangle<std::uint32_t, false>(s, t, 0, 0, recorder);
  });
}

// The walk of triangles whose vertices lie anywhere an int holds.
Coverage FarWalk(std::vector<std::int64_t> xy) {
  const Triangle::FarTriangle f{{xy[0], xy[2], xy[4]}, {xy[1], xy[3], xy[5]}};
  if (!Triangle::FarTriangleHasArea(f)) return {};
  return CoverageOf([&](const ShapeRules::ShapeTarget& t, const auto& recorder) {
    Triangle::WalkFarTriangle<std::uint32_t>(f, t, recorder);
  });
}

Coverage Rows(std::vector<std::vector<int>> rows) {  // {y, x0, x1}
  Coverage out;
  for (const auto& r : rows) {
    for (int x = r[1]; x <= r[2]; ++x) ++out[r[0]][x];
  }
  return out;
}

TEST(TriangleCoverage, WorkedCasesOfTheWalk) {
  EXPECT_EQ(Walk({0, 0, 4, 0, 0, 4}), Rows({{0, 0, 4}, {1, 0, 3}, {2, 0, 2}, {3, 0, 1}}));
  EXPECT_EQ(Walk({0, 0, 0, 4, 4, 4}), Rows({{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}}));
  EXPECT_EQ(Walk({0, 0, 8, 2, 2, 6}), Rows({{0, 0, 0}, {1, 0, 4}, {2, 1, 8}, {3, 1, 7}, {4, 1, 5}, {5, 2, 4}}));
  // Any vertex order gives the same pixels.
  EXPECT_EQ(Walk({2, 6, 0, 0, 8, 2}), Walk({0, 0, 8, 2, 2, 6}));
  EXPECT_EQ(Walk({-3, 0, 2, 0, -3, 4})[0], Rows({{0, -2, 2}})[0]);
}

TEST(TriangleCoverage, NegativeRowsRoundTowardZeroAndRepeatTheMiddleRow) {
  const Coverage c = Walk({6, -3, 0, 2, 4, 5});
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c.begin()->first, -2);
  EXPECT_EQ(c.rbegin()->first, 4);
  // Row 2 is walked twice: the upper left segment's last row and the lower one's first.
  int twice = 0;
  for (const auto& [x, n] : c.at(2)) twice += n == 2 ? 1 : 0;
  EXPECT_GT(twice, 0);
  for (const auto& [y, row] : c) {
    if (y == 2) continue;
    for (const auto& [x, n] : row) EXPECT_EQ(n, 1) << x << "," << y;
  }
}

// Triangles a million and a hundred million pixels across, seen through the 128 x 128 plane
// about the origin: each row takes the columns whose centres the edges' crossings round to.
TEST(TriangleCoverage, FarTrianglesCoverTheirRowsExactly) {
  const std::int64_t M = 1000000, H = 100000000;
  // Covering the whole plane: every pixel once.
  for (const std::vector<std::int64_t>& xy : {std::vector<std::int64_t>{-M, 1000, M, 1000, 0, -M},
                                             std::vector<std::int64_t>{-H, 1000, H, 1000, 0, -H},
                                             std::vector<std::int64_t>{-H, -H, H, -H, 0, H}}) {
    const Coverage c = FarWalk(xy);
    ASSERT_EQ(c.size(), 128u);
    for (const auto& [y, row] : c) {
      ASSERT_EQ(row.size(), 128u) << "row " << y;
      for (const auto& [x, n] : row) ASSERT_EQ(n, 1);
    }
  }
  // The edge x = y from far above-left to far below-right: row y from column y on (the
  // crossing is on a pixel centre), rows -64..63.
  Coverage expected;
  for (int y = -64; y < 64; ++y)
    for (int x = y; x < 64; ++x) ++expected[y][x];
  EXPECT_EQ(FarWalk({-M, -M, M, M, M, -M}), expected);
  // Right edge of slope 1/2 through (0, 0): x = y / 2, crossings at half a pixel round up, so
  // row y ends at column floor(y / 2 + 1 / 2).
  const Coverage half = FarWalk({-M, -2 * M, M, 2 * M, -M, 2 * M});
  for (int y : {-7, -2, 0, 3, 10, 63}) {
    ASSERT_TRUE(half.count(y));
    const int last = static_cast<int>(std::floor(y / 2.0 + 0.5));
    EXPECT_EQ(half.at(y).rbegin()->first, std::min(last, 63)) << "row " << y;
    EXPECT_EQ(half.at(y).begin()->first, -64) << "row " << y;
  }
  // The bottom vertex's row is not drawn: the base at row 10 leaves rows 10.. empty.
  const Coverage based = FarWalk({-H, 10, H, 10, 0, -H});
  EXPECT_EQ(based.rbegin()->first, 9);
  // Lying wholly beside the plane, or on one line: nothing.
  EXPECT_TRUE(FarWalk({-M, 100, M, 100, 0, 65}).empty());
  EXPECT_TRUE(FarWalk({-M, -M, 0, 0, M, M}).empty());
}

// The walk by pixel centres, vertices anywhere an int holds.
Coverage CentreWalk(std::vector<std::int64_t> xy) {
  const Triangle::FarTriangle f{{xy[0], xy[2], xy[4]}, {xy[1], xy[3], xy[5]}};
  if (!Triangle::FarTriangleHasArea(f)) return {};
  return CoverageOf([&](const ShapeRules::ShapeTarget& t, const auto& recorder) {
    Triangle::WalkTriangleByCentres<std::uint32_t>(f, t, recorder);
  });
}

// Pixels whose centres (x + 1/2, y + 1/2) lie inside, worked by hand: a centre on a span's
// left edge is lit, one on its right edge is not.
TEST(TriangleCoverage, TrianglesByCentresLightThePixelsWhoseCentresTheyHold) {
  const std::int64_t M = 1000000, H = 100000000;
  // One pixel tall, eight wide, pointing up or down: the centre line y = 1/2 crosses the sides
  // at x = 2 and 6, so columns 2..5 (centres 2.5 to 5.5).
  EXPECT_EQ(CentreWalk({0, 1, 8, 1, 4, 0}), Rows({{0, 2, 5}}));
  EXPECT_EQ(CentreWalk({0, 0, 8, 0, 4, 1}), Rows({{0, 2, 5}}));
  // The right-angled corner (0, 0), (4, 0), (0, 4): the centre (3.5, 0.5) lies on the long side.
  EXPECT_EQ(CentreWalk({0, 0, 4, 0, 0, 4}), Rows({{0, 0, 2}, {1, 0, 1}, {2, 0, 0}}));
  // One pixel tall and two million wide: row 0 holds centres from -500000 to 499999, so all of
  // the plane's row 0 and nothing else.
  Coverage row0;
  for (int x = -64; x < 64; ++x) ++row0[0][x];
  EXPECT_EQ(CentreWalk({-M, 1, M, 1, 0, 0}), row0);
  // One pixel wide and two million tall: column 0 in every row of the plane.
  Coverage column0;
  for (int y = -64; y < 64; ++y) ++column0[y][0];
  EXPECT_EQ(CentreWalk({0, -M, 0, M, 1, 0}), column0);
  // Two hundred million across, base at row 10: rows -64..9 whole.
  const Coverage based = CentreWalk({-H, 10, H, 10, 0, -H});
  ASSERT_EQ(based.size(), 74u);
  EXPECT_EQ(based.begin()->first, -64);
  EXPECT_EQ(based.rbegin()->first, 9);
  for (const auto& [y, row] : based) EXPECT_EQ(row.size(), 128u) << "row " << y;
}

// Triangles with an edge of more than two columns a row (or rows a column) are the thin ones.
TEST(TriangleCoverage, ThinTrianglesAreThoseWithAnEdgeFlatterOrSteeperThanTwoToOne) {
  const struct {
    std::vector<int> xy;
    bool thin;
  } cases[] = {
      {{0, 1, 8, 1, 4, 0}, true},       {{0, 0, 0, 10, 1, 5}, true},
      {{20, 241, 620, 241, 320, 240}, true},
      {{0, 0, 4, 0, 0, 4}, false},      {{450, 280, 500, 200, 550, 280}, false},
      {{-499680, 1000, 500320, 1000, 320, -999000}, false},  // two rows a column exactly
      {{0, 0, 5, 0, 10, 0}, false},     {{3, 3, 3, 3, 3, 3}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(MemImg_TriangleIsThin(c.xy.data()), c.thin) << ::testing::PrintToString(c.xy);
}

TEST(TriangleCoverage, DegenerateTrianglesDrawNothing) {
  EXPECT_TRUE(Walk({0, 0, 3, 3, 6, 6}).empty());
  EXPECT_TRUE(Walk({1, 1, 1, 1, 5, 2}).empty());
  EXPECT_TRUE(Walk({2, 2, 2, 2, 2, 2}).empty());
  EXPECT_TRUE(Walk({0, 0, 8192, 0, 0, 5}).empty());
  EXPECT_TRUE(Walk({0, -8193, 5, 0, 0, 5}).empty());
}


#if defined(ZD_HAVE_PIXMAN)
// Over random triangles with vertices in 0..59: every pixel of pixman's one-bit rasterisation
// of the same triangle (vertices at pixel centres) is covered, and each row's span reaches at
// most one column beyond pixman's at either end.
// Over random triangles with vertices drawn by `pick`: every pixel of pixman's one-bit
// rasterisation of the same triangle (vertices at pixel centres) in the 64 x 64 plane is covered
// by `walk`, and each row's span reaches at most one column beyond pixman's at either end.
template <class Pick, class Walk>
void ExpectPixmansCoverage(std::uint32_t seed, int triangles, Pick pick, Walk walk, int minimumRows) {
  constexpr int Side = 64;
  // The walk's spans per row over a 64 x 64 plane (each row is one span).
  struct SpanRecorder {
    std::uint32_t* origin;
    int* first;
    int* last;
    void Span(std::uint32_t* p, std::int32_t count) const {
      const std::ptrdiff_t offset = p - origin;
      const int y = static_cast<int>(offset / Side), x = static_cast<int>(offset % Side);
      first[y] = std::min(first[y], x);
      last[y] = std::max(last[y], x + count - 1);
    }
  };
  std::vector<std::uint32_t> plane(Side * Side);
  ShapeRules::ShapeTarget t;
  t.pitch = Side * 4;
  t.pixels = reinterpret_cast<std::uint8_t*>(plane.data());
  t.colourType = 1;
  t.right = t.bottom = Side;
  pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a1, Side, Side, nullptr, 0);
  const auto* bits = pixman_image_get_data(mask);
  const int strideWords = pixman_image_get_stride(mask) / 4;
  const auto fixed = [](int c) { return pixman_int_to_fixed(c) + pixman_fixed_1 / 2; };
  std::mt19937 rng(seed);
  int checkedRows = 0;
  for (int i = 0; i < triangles; ++i) {
    int xy[6];
    for (int& v : xy) v = pick(rng);
    int first[Side], last[Side];
    std::fill_n(first, Side, Side);
    std::fill_n(last, Side, -1);
    walk(xy, t, SpanRecorder{plane.data(), first, last});
    std::memset(const_cast<std::uint32_t*>(bits), 0, static_cast<std::size_t>(strideWords) * 4 * Side);
    const pixman_triangle_t triangle{{fixed(xy[0]), fixed(xy[1])}, {fixed(xy[2]), fixed(xy[3])},
                                     {fixed(xy[4]), fixed(xy[5])}};
    pixman_add_triangles(mask, 0, 0, 1, &triangle);
    for (int y = 0; y < Side; ++y) {
      int pl = Side, pr = -1;
      for (int x = 0; x < Side; ++x) {
        if (((bits[y * strideWords + x / 32] >> (x % 32)) & 1) == 0) continue;
        pl = std::min(pl, x);
        pr = x;
      }
      if (pr < 0) continue;
      ASSERT_TRUE(first[y] <= pl && last[y] >= pr) << "triangle " << i << " row " << y << ": ours " << first[y]
                                                   << ".." << last[y] << ", pixman " << pl << ".." << pr;
      ASSERT_GE(first[y], pl - 1) << "triangle " << i << " row " << y;
      ASSERT_LE(last[y], pr + 1) << "triangle " << i << " row " << y;
      ++checkedRows;
    }
  }
  pixman_image_unref(mask);
  EXPECT_GT(checkedRows, minimumRows);
}

TEST(TriangleCoverage, AgreesWithPixmansRasterisation) {
  std::uniform_int_distribution<int> c(0, 59);
  ExpectPixmansCoverage(
      20000, 20000, [&](std::mt19937& rng) { return c(rng); },
      [](const int* xy, const ShapeRules::ShapeTarget& t, const auto& recorder) {
        const std::int32_t v[12] = {xy[0], xy[1], 0, 0, xy[2], xy[3], 0, 0, xy[4], xy[5], 0, 0};
        Triangle::TriangleSetup s;
        if (Triangle::SetUpTriangle(v, &s)) Triangle::WalkTriangle<std::uint32_t, false>(s, t, 0, 0, recorder);
      },
      100000);
}

// Triangles with vertices beyond the fixed point's range, up to +-12000 (pixman's edge stepping
// itself goes wrong on long thin triangles much farther out), many of them crossing the plane:
// the far walk agrees with pixman as the fixed-point walk does.
TEST(TriangleCoverage, FarTrianglesAgreeWithPixmansRasterisation) {
  std::uniform_int_distribution<int> far(-12000, 12000), near(-20, 80), which(0, 1);
  ExpectPixmansCoverage(
      8191, 20000, [&](std::mt19937& rng) { return which(rng) ? far(rng) : near(rng); },
      [](const int* xy, const ShapeRules::ShapeTarget& t, const auto& recorder) {
        const Triangle::FarTriangle f{{xy[0], xy[2], xy[4]}, {xy[1], xy[3], xy[5]}};
        if (Triangle::FarTriangleHasArea(f)) Triangle::WalkFarTriangle<std::uint32_t>(f, t, recorder);
      },
      50000);
}
#endif

}  // namespace
}  // namespace ZeDod::testing_support
