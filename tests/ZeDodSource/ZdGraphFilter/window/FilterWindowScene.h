// What the window tests of the graph filters share on every path (software, Direct3D 11,
// Direct3D 9): the scene they draw, the window's pixels as opaque pixels, a capture of the
// screen as the engine makes one, the hue reference and the count of pixels that differ.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/ZeDodSource/ZdGraphFilter/ColorReference.h"
#include "tests/ZeDodSource/ZdGraphFilter/FilterTestSupport.h"
#include "tests/support/WindowPixels.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdSoftImage/ZdSoftImage.h"

namespace zd_filter_test {

// Gradients and stripes, opaque, over the whole 640 x 480 screen (the back screen is the
// draw target afterwards).
inline void DrawScene() {
  Pixels scene{640, 480, std::vector<std::uint32_t>(640 * 480)};
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      scene.At(x, y) = 0xFF000000u | static_cast<std::uint32_t>(((x * 3) & 255) << 16 | ((y * 5) & 255) << 8 |
                                                                 (((x / 16 + y / 16) & 1) ? 220 : 30));
  const ZeDod::HandleValue graph = GraphOf(scene);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(ZeDod::SetDrawTarget(ZeDod::BackScreenHandle), 0);
  ASSERT_EQ(ZeDod::BlitGraph(0, 0, graph, 0), 0);
  ZeDod::DeleteGraph(graph);
}

// What the window showed, as opaque ARGB pixels.
inline Pixels Opaque(const zd_test::WindowPixels& shown) {
  Pixels p{shown.width, shown.height, {}};
  for (std::uint32_t w : shown.pixels) p.Words.push_back(w | 0xFF000000u);
  return p;
}

// A graph of what the screen holds now, made through a soft image as the engine's captures do.
inline ZeDod::HandleValue CaptureScreenGraph() {
  const ZeDod::HandleValue soft = ZeDod::MakeScreenSizeSoftImage();
  EXPECT_EQ(ZeDod::CaptureScreenToSoftImage(soft), 0);
  const ZeDod::HandleValue graph = ZeDod::MakeGraphFromSoftImage(soft);
  ZeDod::ReleaseSoftImage(soft);
  return graph;
}

// The software form's hue-saturation-brightness filter over opaque pixels.
inline Pixels ReferenceHue(const Pixels& in, int hue) {
  Pixels out = in;
  for (auto& w : out.Words) {
    const zd_filter_ref::Px p{static_cast<int>(w & 0xFF), static_cast<int>(w >> 8 & 0xFF),
                              static_cast<int>(w >> 16 & 0xFF), 255};
    const zd_filter_ref::Px o = zd_filter_ref::RefHsb(p, 0, hue, 0, 0);
    w = 0xFF000000u | static_cast<std::uint32_t>(o[2] << 16 | o[1] << 8 | o[0]);
  }
  return out;
}

// The pixels whose red, green or blue differ by more than the tolerance (-1: other sizes).
// ZD_FILTER_DEBUG prints the first few.
inline int PixelsOff(const zd_test::WindowPixels& shown, const Pixels& want, int tolerance) {
  if (shown.width != want.Width || shown.height != want.Height) return -1;
  int off = 0;
  for (int y = 0; y < want.Height; ++y)
    for (int x = 0; x < want.Width; ++x) {
      bool differs = false;
      for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>(shown.At(x, y) >> shift & 0xFF) - static_cast<int>(want.At(x, y) >> shift & 0xFF);
        differs = differs || d > tolerance || d < -tolerance;
      }
      if (differs && off < 3 && std::getenv("ZD_FILTER_DEBUG") != nullptr)
        std::printf("%d,%d shown %06x want %06x\n", x, y, shown.At(x, y) & 0xFFFFFF, want.At(x, y) & 0xFFFFFF);
      off += differs ? 1 : 0;
    }
  return off;
}

}  // namespace zd_filter_test
