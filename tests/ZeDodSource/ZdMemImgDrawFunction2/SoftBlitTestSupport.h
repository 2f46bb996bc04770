// Surfaces filled with random pixels and the blits' calls for the stretched and rotated blit
// tests; the surfaces and the renderer-state fixture are the point blit's.
#pragma once

#include <cstdint>
#include <random>

#include "ZeDodSource/ZdMemImgDrawFunction2/ZdMemImgDrawFunction2.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction1/BlitTestSupport.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction2/SoftBlitReference.h"

namespace ZeDod::testing_support {

inline void Stretch(Surface& destination, Surface& source, int x1, int y1, int x2, int y2, int transparent = 0,
                    Surface* blend = nullptr) {
  const RECT rect{x1, y1, x2, y2};
  MemImg_BlitStretched(&destination.image, &source.image, &rect, transparent, blend ? &blend->image : nullptr);
}

inline void Rotate(Surface& destination, Surface& source, int cx, int cy, float angle, float sx, float sy,
                   Surface* blend = nullptr) {
  MemImg_BlitRotated(&destination.image, &source.image, cx, cy, angle, sx, sy, 1, 0, 0,
                     blend ? &blend->image : nullptr);
}

// Every pixel (and for palette images every palette entry) random; alpha images get a mix
// of 0, 255 and partial alphas so that every branch of the alpha test runs.
inline void Randomise(Surface& s, std::mt19937& random) {
  const MemImgBase& b = s.base();
  for (int y = 0; y < s.image.Height; ++y) {
    for (int x = 0; x < s.image.Width; ++x) {
      std::uint32_t v = random();
      if (b.AlphaFlag == 1 && b.PaletteFlag != 1) {
        const std::uint32_t pick = random() % 4;
        const std::uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : random() & 255;
        v = b.ColorType == 1 ? (v & 0xFFFFFF) | a << 24 : (v & 0xFFFF) | a << 16;
      } else if (b.PaletteFlag == 1) {
        v &= 7;  // a few indices, so the colour key meets some
      }
      s.set(x, y, v);
    }
  }
  if (b.PaletteFlag == 1) {
    auto* palette = static_cast<std::uint8_t*>(b.Palette);
    for (int i = 0; i < 1024; ++i) palette[i] = static_cast<std::uint8_t>(random());
  }
}

// A source whose pixel (i, j) holds 100 + j x width + i, and a destination of 0xEEEEEEEE.
inline void NumberPixels(Surface& source) {
  for (int j = 0; j < source.image.Height; ++j) {
    for (int i = 0; i < source.image.Width; ++i) {
      source.set(i, j, 100 + static_cast<std::uint32_t>(j * source.image.Width + i));
    }
  }
}
inline constexpr std::uint32_t kUntouched = 0xEEEEEEEE;

// Destination pixels that show neither the source pixel number the mapping gives for them nor
// the one it gives for a neighbour (-1: none, the pixel untouched): what a blit draws where
// rounding may put a border one pixel off.
template <class Mapping>
int OffBeyondTheEdge(Surface& destination, const Mapping& expected) {
  const int w = destination.image.Width, h = destination.image.Height;
  int off = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = destination.get(x, y);
      const long long shown = v == kUntouched ? -1 : static_cast<long long>(v) - 100;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy) {
        for (int dx = -1; dx <= 1 && !near; ++dx) near = expected(x + dx, y + dy) == shown;
      }
      if (!near) ++off;
    }
  }
  return off;
}

// A numbered source of the size drawn by `draw` into a 160 x 120 destination: every pixel as
// the mapping gives it but for borders one pixel off, and something drawn.
template <class Draw, class Mapping>
void ExpectDrawnAsMapped(int sourceWidth, int sourceHeight, const Draw& draw, const Mapping& expected) {
  Surface source(sourceWidth, sourceHeight);
  NumberPixels(source);
  Surface destination(160, 120);
  destination.fill(kUntouched);
  draw(destination, source);
  EXPECT_EQ(OffBeyondTheEdge(destination, expected), 0);
  int drawn = 0;
  for (std::uint32_t v : destination.all()) drawn += v != kUntouched;
  EXPECT_GT(drawn, 0);
}

// A copy of the destination's pixels before a blit, to draw the reference into.
struct Twin {
  Surface copy;
  Twin(Surface& of) : copy(of.image.Width, of.image.Height, of.base().ColorType) {
    for (int y = 0; y < of.image.Height; ++y) {
      for (int x = 0; x < of.image.Width; ++x) copy.set(x, y, of.get(x, y));
    }
  }
};

}  // namespace ZeDod::testing_support
