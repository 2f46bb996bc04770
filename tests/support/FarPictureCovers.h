// What pictures placed or sized far past the screen cover on a 640 x 480 window, computed from
// their geometry (the pixels whose centres they hold, in their colours; 0 where they leave the
// pixel alone), and the comparison that forgives an edge one pixel off. The window test of the
// shapes draws them through the library alone, the player's run test through a game's commands:
// both check against these.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/support/WindowPixels.h"

namespace far_picture_covers {

inline constexpr std::uint32_t kWhite = 0xFFFFFFu;

// The 64 x 32 image of the four-corner cases: each row of texels of a colour of its own, and
// each quarter of the columns (never black). The devices inset a graph's texture coordinates by
// a sixteenth of a texel at each side, which puts a texel border a sixteenth of a texel off
// (150 pixels wide at -9000, 1572 at -100000): the columns change colour only where no screen
// pixel shows it, the rows wherever.
inline std::uint32_t TexelColour(int u, int v) {
  return static_cast<std::uint32_t>(60 * (u / 16) + 2) << 16 | static_cast<std::uint32_t>(8 * v + 4) << 8 | 0x80u;
}
inline constexpr int kTexelsWide = 64, kTexelsHigh = 32;
// An image's pixels, three bytes each, top row first.
template <class Colour>
std::vector<std::uint8_t> ImageRgb(int wide, int high, const Colour& colour) {
  std::vector<std::uint8_t> rgb;
  for (int v = 0; v < high; ++v)
    for (int u = 0; u < wide; ++u) {
      const std::uint32_t c = colour(u, v);
      rgb.insert(rgb.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
    }
  return rgb;
}
inline std::vector<std::uint8_t> TexelRgb() { return ImageRgb(kTexelsWide, kTexelsHigh, TexelColour); }

// The 40 x 40 image of the zoomed cases: every texel a colour of its own (never black, never
// the map's ground).
inline constexpr int kZoomTexels = 40;
inline std::uint32_t ZoomTexel(int u, int v) {
  return static_cast<std::uint32_t>(6 * u + 10) << 16 | static_cast<std::uint32_t>(6 * v + 10) << 8 |
         ((u + v) % 2 != 0 ? 0x30u : 0xC0u);
}
// The 2 x 2 image of the turned and four-corner cases. The devices inset such a draw's texture
// coordinates by a sixteenth of a texel at each side, which moves every texel border but the
// middle ones (1650 pixels a texel put a border a hundred pixels off): with two texels a side
// the middle lines are the only borders.
inline std::uint32_t QuadTexel(int u, int v) {
  static constexpr std::uint32_t kColours[4] = {0xE03020, 0x20C0E0, 0xF0E040, 0x8040C0};
  return kColours[(v & 1) * 2 + (u & 1)];
}

// An image of wide x high texels zoomed into the rectangle (x1, y1) - (x2, y2), reversed
// corners mirroring it: each pixel the texel its centre falls in.
template <class Colour>
std::uint32_t StretchedCover(const Colour& colour, int wide, int high, double x1, double y1, double x2, double y2,
                             int x, int y) {
  const double left = std::min(x1, x2), right = std::max(x1, x2), top = std::min(y1, y2), bottom = std::max(y1, y2);
  const double cx = x + 0.5, cy = y + 0.5;
  if (cx < left || cx >= right || cy < top || cy >= bottom) return 0;
  int u = static_cast<int>(std::floor((cx - left) * wide / (right - left)));
  int v = static_cast<int>(std::floor((cy - top) * high / (bottom - top)));
  if (x1 > x2) u = wide - 1 - u;
  if (y1 > y2) v = high - 1 - v;
  return colour(u, v);
}

// An image of wide x high texels on the parallelogram about (centreX, centreY) whose half axes
// run to the middle of its right edge (ax, ay) and of its bottom edge (bx, by): each pixel the
// texel its centre falls in. A turned and zoomed image is one with axes at right angles.
template <class Colour>
std::uint32_t ParallelogramCover(const Colour& colour, int wide, int high, double centreX, double centreY, double ax,
                                 double ay, double bx, double by, int x, int y) {
  const double dx = x + 0.5 - centreX, dy = y + 0.5 - centreY, det = ax * by - ay * bx;
  const double s = (dx * by - dy * bx) / det, t = (ax * dy - ay * dx) / det;
  if (s < -1 || s >= 1 || t < -1 || t >= 1) return 0;
  return colour(static_cast<int>(std::floor((s + 1) / 2 * wide)), static_cast<int>(std::floor((t + 1) / 2 * high)));
}

// The image on corners (left, 50), (600, 50), (left, 400), (600, 400): pixels 0..599 of rows
// 50..399, each with the texel its centre maps to.
inline constexpr int kCornersTop = 50, kCornersRight = 600, kCornersBottom = 400;
inline std::uint32_t FourCornerCover(int left, int x, int y) {
  if (x >= kCornersRight || y < kCornersTop || y >= kCornersBottom) return 0;
  const int u = static_cast<int>(std::floor((x + 0.5 - left) * kTexelsWide / (kCornersRight - left)));
  const int v = static_cast<int>(std::floor((y + 0.5 - kCornersTop) * kTexelsHigh / (kCornersBottom - kCornersTop)));
  return TexelColour(u, v);
}

// The diagonal x = y, 5 pixels thick, through the screen from far above-left to far below-right:
// the centres within 2.5 of it, |x - y| <= 3, 7 pixels a row.
inline constexpr int kThickLineRow = 7;
inline std::uint32_t ThickDiagonalCover(int x, int y) { return std::abs(x - y) <= 3 ? kWhite : 0; }

// White to black over 300 columns (rows), mirrored or of negative size: the same-argument
// square's box, columns (rows) 100..399 of rows (columns) 100..299, the first colour at 399:
// 255 - 255 i / 300 at 399 - i.
inline std::uint32_t GradientGrey(int i) {
  const std::uint32_t c = static_cast<std::uint32_t>(255 - 255 * i / 300);
  return c << 16 | c << 8 | c;
}
inline std::uint32_t ReversedGradientAcross(int x, int y) {
  return x >= 100 && x < 400 && y >= 100 && y < 300 ? GradientGrey(399 - x) : 0;
}
inline std::uint32_t ReversedGradientDown(int x, int y) {
  return y >= 100 && y < 400 && x >= 100 && x < 300 ? GradientGrey(399 - y) : 0;
}

// A triangle one pixel tall on row 240, `width` wide about column 320: the centre line crosses
// its sides at 320 -+ width / 4, so row 240 holds the centres between.
inline std::uint32_t FlatTriangleCover(int width, int x, int y) {
  return y == 240 && x + 0.5 >= 320 - width / 4.0 && x + 0.5 < 320 + width / 4.0 ? kWhite : 0;
}

// A cover as a window's pixels: the cover's colour, `ground` where it leaves the pixel alone.
template <class Cover>
zd_test::WindowPixels CoverPixels(const Cover& cover, std::uint32_t ground = 0) {
  zd_test::WindowPixels out;
  out.width = 640, out.height = 480;
  out.pixels.resize(640 * 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t c = cover(x, y);
      out.pixels[static_cast<std::size_t>(y) * 640 + x] = c != 0 ? c : ground;
    }
  return out;
}

// Whether `colour` shows within 1 pixel of (x, y).
inline bool NearBy(const zd_test::WindowPixels& shown, int x, int y, std::uint32_t colour) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int u = x + dx, v = y + dy;
      if (u >= 0 && v >= 0 && u < shown.width && v < shown.height && shown.At(u, v) == colour) return true;
    }
  return false;
}

// Pixels where two windows differ by more than an edge one pixel off: neither shows the other's
// colour within 1 pixel there. The corner from (skipX, skipY) to the bottom right is left out.
inline int ApartBeyondTheEdge(const zd_test::WindowPixels& a, const zd_test::WindowPixels& b, int skipX = 640,
                              int skipY = 480) {
  int apart = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (x >= skipX && y >= skipY) continue;
      const std::uint32_t p = a.At(x, y), q = b.At(x, y);
      if (p != q && !(NearBy(b, x, y, p) && NearBy(a, x, y, q))) ++apart;
    }
  return apart;
}

}  // namespace far_picture_covers
