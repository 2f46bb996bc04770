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
