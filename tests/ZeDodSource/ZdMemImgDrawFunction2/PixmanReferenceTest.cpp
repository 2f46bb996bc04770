// The blits' geometry against pixman's nearest-filter transforms (op SRC). Pixman samples at
// pixel centres and takes floor(position - 1/65536); the transform below maps each
// destination pixel's top-left corner onto the source position the blit computes for it and
// adds that 1/65536, so both sides pick floor(position). Where the position is exact in
// pixman's 16.16 (power-of-two ratios, quarter turns with scales 1 and 2) the bytes must be
// the same; elsewhere pixman's rounded coefficients move a few texel-boundary ties.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>

#include "tests/ZeDodSource/ZdMemImgDrawFunction2/SoftBlitTestSupport.h"

namespace ZeDod::testing_support {
namespace {

class PixmanReference : public BlitTest {};

// The destination's pixels as pixman draws them from the source with the transform
// q -> m (q - 1/2 - c) + t + 1/65536 (m in rows {a, b; d, e}).
std::vector<std::uint32_t> PixmanDraw(Surface& source, int width, int height, double a, double b, double d, double e,
                                      double cx, double cy, double tx, double ty) {
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, source.image.Width, source.image.Height,
                                                 reinterpret_cast<std::uint32_t*>(source.image.Pixels),
                                                 source.base().Pitch);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height, 0xEEEEEEEE);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, out.data(), width * 4);
  pixman_transform_t t;
  const double ox = tx - a * (cx + 0.5) - b * (cy + 0.5) + 1.0 / 65536;
  const double oy = ty - d * (cx + 0.5) - e * (cy + 0.5) + 1.0 / 65536;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(a);
  t.matrix[0][1] = pixman_double_to_fixed(b);
  t.matrix[0][2] = pixman_double_to_fixed(ox);
  t.matrix[1][0] = pixman_double_to_fixed(d);
  t.matrix[1][1] = pixman_double_to_fixed(e);
  t.matrix[1][2] = pixman_double_to_fixed(oy);
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, width, height);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  return out;
}

// Pixman's SRC writes transparent black outside the source; the blit leaves those pixels.
std::vector<std::uint32_t> Colours(const std::vector<std::uint32_t>& pixels, bool outsideIsZero) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t p : pixels) out.push_back(outsideIsZero && p == 0xEEEEEEEE ? 0 : p & 0xFFFFFF);
  return out;
}

TEST_F(PixmanReference, StretchedPowerOfTwoRatiosGiveTheSameBytes) {
  std::mt19937 random(3);
  Surface source(256, 1);
  for (int x = 0; x < 256; ++x) source.set(x, 0, random() & 0xFFFFFF);
  int pairs = 0;
  for (int sourceWidth = 1; sourceWidth <= 256; ++sourceWidth) {
    MEMIMG part{};
    DeriveMemImg(&part, &source.image, 0, 0, sourceWidth, 1);
    Surface view(1, 1);
    for (int shift = -8; shift <= 9; ++shift) {
      const int width = shift >= 0 ? sourceWidth << shift : sourceWidth >> -shift;
      if (width < 1 || width > 512 || (shift < 0 && (width << -shift) != sourceWidth)) continue;
      Surface destination(width, 1);
      destination.fill(0xEEEEEEEE);
      const RECT rect{0, 0, width, 1};
      MemImg_BlitStretched(&destination.image, &part, &rect, 0, nullptr);
      const double ratio = static_cast<double>(sourceWidth) / width;
      ReleaseMemImg(&view.image);
      DeriveMemImg(&view.image, &source.image, 0, 0, sourceWidth, 1);
      const auto expected = PixmanDraw(view, width, 1, ratio, 0, 0, 1, 0, 0, 0, 0);
      ASSERT_EQ(Colours(destination.all(), false), Colours(expected, false)) << sourceWidth << " -> " << width;
      ++pairs;
    }
    ReleaseMemImg(&part);
  }
  EXPECT_GT(pairs, 1000);
}

// The rotated blit's transform: destination corner p maps to R(-angle)(p - c) / scale plus
// the source's centre point.
std::vector<std::uint32_t> PixmanRotated(Surface& source, int width, int height, int cx, int cy, double angle,
                                         double sx, double sy) {
  const double c = std::cos(-angle), s = std::sin(-angle);
  const double cr = std::fabs(c) < 1e-6 ? 0 : c, sr = std::fabs(s) < 1e-6 ? 0 : s;
  return PixmanDraw(source, width, height, cr / sx, -sr / sx, sr / sy, cr / sy, cx, cy, source.image.Width / 2,
                    source.image.Height / 2);
}

TEST_F(PixmanReference, RotatedHalfTurnsAndScalesGiveTheSameBytes) {
  std::mt19937 random(4);
  struct Case {
    float angle, sx, sy;
  };
  const float pi = static_cast<float>(M_PI);
  const Case cases[] = {{0, 1, 1}, {0, 2, 2}, {pi, 1, 1}, {pi, 2, 2}, {0, -1, 1}, {0, 2, 1}, {pi, 1, 2}};
  for (const Case& c : cases) {
    for (int size = 1; size <= 9; size += 2) {
      Surface source(size + 1, size);
      Randomise(source, random);
      Surface destination(32, 32);
      destination.fill(0xEEEEEEEE);
      Rotate(destination, source, 15, 14, c.angle, c.sx, c.sy);
      const auto expected = PixmanRotated(source, 32, 32, 15, 14, c.angle, c.sx, c.sy);
      EXPECT_EQ(Colours(destination.all(), true), Colours(expected, true))
          << "angle " << c.angle << " scales " << c.sx << "," << c.sy << " size " << size;
    }
  }
}

// Random turns and scales: the covered pixels agree except at texel-boundary ties, where
// the position computed exactly lies within 1/64 pixel of a texel edge.
TEST_F(PixmanReference, RotatedRandomTurnsDifferOnlyAtTexelBoundaryTies) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> angles(0, 2 * M_PI), scales(0.5, 2.5);
  long covered = 0, differing = 0;
  for (int round = 0; round < 300; ++round) {
    const int w = 1 + static_cast<int>(random() % 24), h = 1 + static_cast<int>(random() % 24);
    Surface source(w, h);
    Randomise(source, random);
    const float angle = static_cast<float>(angles(random));
    const float sx = static_cast<float>(scales(random)), sy = static_cast<float>(scales(random));
    const int size = 96;
    Surface destination(size, size);
    destination.fill(0xEEEEEEEE);
    Rotate(destination, source, 48, 48, angle, sx, sy);
    const auto expected = PixmanRotated(source, size, size, 48, 48, angle, sx, sy);
    const double c = std::cos(-static_cast<double>(angle)), s = std::sin(-static_cast<double>(angle));
    int differingHere = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const std::uint32_t ours = destination.get(x, y), theirs = expected[static_cast<std::size_t>(y) * size + x];
        if (ours == 0xEEEEEEEE && theirs == 0) continue;
        ++covered;
        if ((ours & 0xFFFFFF) == (theirs & 0xFFFFFF)) continue;
        ++differing;
        ++differingHere;
        // The exact source position of this pixel's corner, and its distance to a texel edge.
        const double u = (c * (x - 48) - s * (y - 48)) / sx + w / 2;
        const double v = (s * (x - 48) + c * (y - 48)) / sy + h / 2;
        const double edge = std::min(std::fabs(u - std::round(u)), std::fabs(v - std::round(v)));
        EXPECT_LT(edge, 1.0 / 64) << "round " << round << " pixel " << x << "," << y;
      }
    }
    EXPECT_LE(differingHere, 8) << "round " << round;
  }
  EXPECT_GT(covered, 50000);
  EXPECT_LT(static_cast<double>(differing), 0.005 * static_cast<double>(covered));
}

}  // namespace
}  // namespace ZeDod::testing_support
