// Which pixels the triangle walk covers, negative coordinates included, and how often.
#include <gtest/gtest.h>

#include <algorithm>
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

// The walk over a plane whose origin sits in the middle of a buffer, so negative rows and
// columns are seen too.
Coverage Walk(std::vector<std::int32_t> xy) {
  constexpr int Half = 64, Side = 2 * Half;
  std::vector<std::uint32_t> plane(Side * Side);
  ShapeRules::ShapeTarget t;
  t.pitch = Side * 4;
  t.pixels = reinterpret_cast<std::uint8_t*>(plane.data() + Half * Side + Half);
  t.colourType = 1;
  t.left = t.top = -Half;
  t.right = t.bottom = Half;
  const std::int32_t v[12] = {xy[0], xy[1], 0, 0, xy[2], xy[3], 0, 0, xy[4], xy[5], 0, 0};
  Triangle::TriangleSetup s;
  Coverage out;
  if (!Triangle::SetUpTriangle(v, &s)) return out;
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
  Triangle::WalkTriangle<std::uint32_t, false>(s, t, 0, 0, Recorder{plane.data() + Half * Side + Half, &out});
  return out;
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
TEST(TriangleCoverage, AgreesWithPixmansRasterisation) {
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
  std::mt19937 rng(20000);
  std::uniform_int_distribution<int> c(0, 59);
  int checkedRows = 0;
  for (int i = 0; i < 20000; ++i) {
    int xy[6];
    for (int& v : xy) v = c(rng);
    int first[Side], last[Side];
    std::fill_n(first, Side, Side);
    std::fill_n(last, Side, -1);
    const std::int32_t v[12] = {xy[0], xy[1], 0, 0, xy[2], xy[3], 0, 0, xy[4], xy[5], 0, 0};
    Triangle::TriangleSetup s;
    if (Triangle::SetUpTriangle(v, &s)) {
      Triangle::WalkTriangle<std::uint32_t, false>(s, t, 0, 0, SpanRecorder{plane.data(), first, last});
    }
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
  EXPECT_GT(checkedRows, 100000);
}
#endif

}  // namespace
}  // namespace ZeDod::testing_support
