// The rotated blit's geometry as covered-pixel tables (each covered destination pixel with
// the source pixel it shows), clipping, and the requests it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "tests/ZeDodSource/ZdMemImgDrawFunction2/SoftBlitTestSupport.h"

namespace ZeDod::testing_support {
namespace {

class RotatedBlit : public BlitTest {};

using Cover = std::map<std::pair<int, int>, std::pair<int, int>>;  // destination -> source pixel

// A 4 x 2 source whose pixel (i, j) holds 100 + 4 j + i, turned about (10, 10) into a 24 x 24
// destination; the covered pixels and what each shows.
Cover Covered(float angle, float sx, float sy) {
  Surface source(4, 2);
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 4; ++i) source.set(i, j, 100 + 4 * j + i);
  }
  Surface destination(24, 24);
  destination.fill(0xEEEEEEEE);
  Rotate(destination, source, 10, 10, angle, sx, sy);
  Cover out;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      const std::uint32_t v = destination.get(x, y);
      if (v != 0xEEEEEEEE) out[{x, y}] = {static_cast<int>(v - 100) % 4, static_cast<int>(v - 100) / 4};
    }
  }
  return out;
}

// The expected table from a mapping of source pixels to the top-left destination pixel of a
// block of the given size.
template <class F>
Cover Expected(F place, int block = 1) {
  Cover out;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 4; ++i) {
      const auto [x, y] = place(i, j);
      for (int b = 0; b < block * block; ++b) out[{x + b % block, y + b / block}] = {i, j};
    }
  }
  return out;
}

TEST_F(RotatedBlit, CoveredPixelTables) {
  const float pi = static_cast<float>(M_PI), halfPi = static_cast<float>(M_PI / 2);
  // Angle 0: columns 8-11, rows 9-10.
  EXPECT_EQ(Covered(0, 1, 1), Expected([](int i, int j) { return std::pair{8 + i, 9 + j}; }));
  // Half turn: (0, 0) on (12, 11), columns 9-12, rows 10-11 (corners, not centres, are mapped).
  EXPECT_EQ(Covered(pi, 1, 1), Expected([](int i, int j) { return std::pair{12 - i, 11 - j}; }));
  // Quarter turn clockwise: (0, 0) on (11, 8), (3, 0) on (11, 11), columns 10-11, rows 8-11.
  EXPECT_EQ(Covered(halfPi, 1, 1), Expected([](int i, int j) { return std::pair{11 - j, 8 + i}; }));
  // Scale 2: blocks of 2 x 2, columns 6-13, rows 8-11.
  EXPECT_EQ(Covered(0, 2, 2), Expected([](int i, int j) { return std::pair{6 + 2 * i, 8 + 2 * j}; }, 2));
  // Scale x -1: column 0 on column 12, the last on column 9.
  EXPECT_EQ(Covered(0, -1, 1), Expected([](int i, int j) { return std::pair{12 - i, 9 + j}; }));
  // Both scales 0: every corner on one row.
  EXPECT_TRUE(Covered(0, 0, 0).empty());
}

TEST_F(RotatedBlit, OutOfRangeValuesDrawNothing) {
  const float inf = INFINITY, nan = NAN;
  const struct {
    const char* what;
    int cx, cy;
    float angle, sx, sy;
  } cases[] = {
      {"scale x 0", 10, 10, 0.3f, 0, 1},      {"scale y 0", 10, 10, 0.3f, 1, 0},
      {"infinite scale", 10, 10, 0, inf, 1},  {"not-a-number angle", 10, 10, nan, 1, 1},
      {"infinite angle", 10, 10, inf, 1, 1},
  };
  Surface source(4, 4);
  source.fill(0x00FFFFFF);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Surface destination(32, 32);
    destination.fill(0);
    Rotate(destination, source, c.cx, c.cy, c.angle, c.sx, c.sy);
    for (std::uint32_t v : destination.all()) ASSERT_EQ(v, 0u);
  }
}

// Centres and corners past what the 32-bit fixed point holds (a picture or a string turned
// and zoomed far past the screen, a wide image turned about a far centre): every pixel shows
// the source pixel its top-left corner maps to, turned back about the centre and divided by
// the scales, but for borders one pixel off; those that map outside the source stay as they
// were.
TEST_F(RotatedBlit, FarCentresAndHugeScalesShowWhatTheirPixelsMapTo) {
  struct Case {
    const char* what;
    int width, height, cx, cy;
    float angle, sx, sy;
  };
  const Case cases[] = {
      {"centre beyond 8191", 16382, 4, 8200, 60, 0, 1, 1},
      {"centre far left, turned", 30000, 3, -9000, -30, 0.01f, 1, 1},
      {"corner beyond 8191", 4, 4, 10, 10, 0, 5000, 5000},
      {"scale 5000 turned 30 degrees", 4, 4, 80, 60, 0.5235988f, 5000, 5000},
      {"centre far above and left", 4, 4, -40000, -50000, 0.3f, 30000, 30000},
      {"mirrored across, 20000 and 16000", 4, 4, 60, 70, 1.1f, -20000, 16000},
      {"a string screen at 20000 %", 640, 480, -30000, 20000, 0.5f, 200, 200},
      {"a string screen at 5200 %, far below", 640, 480, 1000, 10000, -0.7f, 52, 52},
      {"wider than the fixed point's sources, far above", 17000, 20, 6322, -13580, 2.0f, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double s = std::sin(static_cast<double>(c.angle)), k = std::cos(static_cast<double>(c.angle));
    const auto expected = [&](int x, int y) -> long long {
      const double dx = x - c.cx, dy = y - c.cy;
      const double u = (dx * k + dy * s) / c.sx + c.width / 2, v = (dy * k - dx * s) / c.sy + c.height / 2;
      if (!(u >= 0 && u < c.width && v >= 0 && v < c.height)) return -1;
      return static_cast<long long>(v) * c.width + static_cast<long long>(u);
    };
    ExpectDrawnAsMapped(
        c.width, c.height,
        [&](Surface& destination, Surface& source) { Rotate(destination, source, c.cx, c.cy, c.angle, c.sx, c.sy); },
        expected);
  }
}

TEST_F(RotatedBlit, RefusedImagesLeaveTheDestination) {
  Surface source(3, 3);
  source.fill(0x00FFFFFF);
  Surface sixteen(16, 16, 0), palette(16, 16, 1, 1), alpha(16, 16, 1, 0, 1), destination(16, 16);
  for (Surface* s : {&sixteen, &palette, &alpha, &destination}) s->fill(0);
  Surface smallBlend(3, 2, MemImgColorSingle8);
  Rotate(sixteen, source, 8, 8, 0.4f, 1, 1);
  Rotate(palette, source, 8, 8, 0.4f, 1, 1);
  Rotate(alpha, source, 8, 8, 0.4f, 1, 1);
  Rotate(destination, source, 8, 8, 0.4f, 1, 1, &smallBlend);
  for (Surface* s : {&sixteen, &palette, &alpha, &destination}) {
    for (std::uint32_t v : s->all()) ASSERT_EQ(v, 0u);
  }
}

// A source taller than the 4096 rows a fixed table would hold draws in full.
TEST_F(RotatedBlit, TallSourceDrawsItsLastRows) {
  Surface source(1, 5000);
  for (int y = 0; y < 5000; ++y) source.set(0, y, static_cast<std::uint32_t>(y));
  Surface destination(1, 5000);
  destination.fill(0xEEEEEEEE);
  Rotate(destination, source, 0, 2500, 0, 1, 1);
  EXPECT_EQ(destination.get(0, 4999), 4999u);
  EXPECT_EQ(destination.get(0, 4100), 4100u);
}

// A box partly outside the draw area: the visible part is drawn where the unclipped blit
// draws it, apart from single pixels at the image's edges.
TEST_F(RotatedBlit, ClippedDrawsWhereUnclippedDraws) {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> angles(0, 6.3f), scales(0.5f, 2.5f);
  int compared = 0, differing = 0;
  for (int round = 0; round < 200; ++round) {
    Surface source(1 + random() % 12, 1 + random() % 12);
    Randomise(source, random);
    Surface whole(40, 40), clipped(40, 40);
    whole.fill(0xEEEEEEEE);
    clipped.fill(0xEEEEEEEE);
    const float angle = angles(random), s = scales(random);
    Area(0, 0, 40, 40);
    Rotate(whole, source, 20, 20, angle, s, s);
    const int left = 10 + random() % 10, top = 10 + random() % 10;
    Area(left, top, 40, 40);
    Rotate(clipped, source, 20, 20, angle, s, s);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        if (x < left || y < top) {
          ASSERT_EQ(clipped.get(x, y), 0xEEEEEEEEu);
          continue;
        }
        if (whole.get(x, y) == 0xEEEEEEEE && clipped.get(x, y) == 0xEEEEEEEE) continue;
        ++compared;
        if (whole.get(x, y) != clipped.get(x, y)) ++differing;
      }
    }
  }
  EXPECT_GT(compared, 5000);
  EXPECT_LT(differing, compared / 50);
}

}  // namespace
}  // namespace ZeDod::testing_support
