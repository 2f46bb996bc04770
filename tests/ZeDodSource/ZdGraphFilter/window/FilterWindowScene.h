// What the window tests of the graph filters share on every path (software, Direct3D 11,
// Direct3D 9): the scene they draw, the window's pixels as opaque pixels, a capture of the
// screen as the engine makes one, the hue reference, the count of pixels that differ, and the
// two checks every path runs (the screen blur; an inverted picture and the hue filter).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "tests/ZeDodSource/ZdGraphFilter/ColorReference.h"
#include "tests/ZeDodSource/ZdGraphFilter/FilterTestSupport.h"
#include "tests/ZeDodSource/ZdGraphFilter/GaussReference.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdSoftImage/ZdSoftImage.h"

namespace zd_filter_test {

// The scene's pixel at (1, 1), the one a path polls for.
inline constexpr std::uint32_t kSceneCorner = 0x03051E;

// Gradients and stripes, opaque, over the whole 640 x 480 screen, drawn without blending (the
// back screen is the draw target afterwards).
inline void DrawScene() {
  Pixels scene{640, 480, std::vector<std::uint32_t>(640 * 480)};
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      scene.At(x, y) = 0xFF000000u | static_cast<std::uint32_t>(((x * 3) & 255) << 16 | ((y * 5) & 255) << 8 |
                                                                 (((x / 16 + y / 16) & 1) ? 220 : 30));
  const ZeDod::HandleValue graph = GraphOf(scene);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(ZeDod::SetDrawTarget(ZeDod::BackScreenHandle), 0);
  ZeDod::SetBlendModeState(0, 255);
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

// Presents the frame and reads the window; `corner` is what the pixel at (1, 1) shows once
// the frame has arrived (a path that may deliver late polls for it, the others ignore it).
using ShowFrame = std::function<zd_test::WindowPixels(std::uint32_t corner)>;

// How far a path's channels may lie from the software references.
struct Tolerances {
  int blur, invert, hue;
};

// A capture of the shown scene, blurred (16 pixels, strength 500) onto the whole screen,
// shows the reference blur of what was shown.
inline void ExpectScreenBlurShowsTheReference(const ShowFrame& show, int tolerance) {
  ASSERT_NO_FATAL_FAILURE(DrawScene());
  const zd_test::WindowPixels before = show(kSceneCorner);
  ASSERT_EQ(before.width, 640);
  const Pixels want = ReferenceGauss(Opaque(before), 16, 5.0f);
  const ZeDod::HandleValue capture = CaptureScreenGraph();
  ASSERT_GT(capture, 0);
  ASSERT_EQ(ZeDod::ApplyGraphFilterRect(capture, ZeDod::GraphFilterScreen, 0, 0, 640, 480, 0, 0, 1, 16, 500), 0);
  const zd_test::WindowPixels after = show(want.At(1, 1) & 0xFFFFFFu);
  zd_test::SaveShownPng(after);
  EXPECT_EQ(PixelsOff(after, want, tolerance), 0);
  EXPECT_GT(PixelsOff(after, Opaque(before), tolerance), 10000);  // it did blur
  ZeDod::DeleteGraph(capture);
}

// A picture cut from the shown scene, inverted and drawn back where it was, shows the scene
// with that rectangle inverted; then the hue filter (hue 90) on a capture of a fresh scene,
// drawn over it, shows the reference hue shift.
inline void ExpectInvertedPictureAndHueShowTheReferences(const ShowFrame& show, Tolerances tolerance) {
  ASSERT_NO_FATAL_FAILURE(DrawScene());
  const zd_test::WindowPixels before = show(kSceneCorner);
  ASSERT_EQ(before.width, 640);
  ZeDod::BaseImage area{};
  const RECT rect{200, 150, 300, 230};
  ASSERT_EQ(ZeDod::LockGraphForFilter(ZeDod::GraphFilterScreen, &area, &rect), 0);
  const ZeDod::HandleValue picture = ZeDod::MakeGraphFromBaseImage(&area);
  ZeDod::DisposeBaseImage(&area);
  ASSERT_EQ(ZeDod::ApplyGraphFilter(picture, 6), 0);
  ASSERT_EQ(ZeDod::BlitGraph(200, 150, picture, 0), 0);
  Pixels want = Opaque(before);
  for (int y = 150; y < 230; ++y)
    for (int x = 200; x < 300; ++x) want.At(x, y) ^= 0x00FFFFFFu;
  EXPECT_EQ(PixelsOff(show(kSceneCorner), want, tolerance.invert), 0);
  ZeDod::DeleteGraph(picture);

  ASSERT_NO_FATAL_FAILURE(DrawScene());
  const zd_test::WindowPixels scene = show(kSceneCorner);
  const ZeDod::HandleValue capture = CaptureScreenGraph();
  ASSERT_EQ(ZeDod::ApplyGraphFilter(capture, 5, 0, 90, 0, 0), 0);
  ASSERT_EQ(ZeDod::BlitGraph(0, 0, capture, 0), 0);
  const Pixels hueWant = ReferenceHue(Opaque(scene), 90);
  const zd_test::WindowPixels hued = show(hueWant.At(1, 1) & 0xFFFFFFu);
  zd_test::SaveShownPng(hued);
  EXPECT_EQ(PixelsOff(hued, hueWant, tolerance.hue), 0);
  ZeDod::DeleteGraph(capture);
}

}  // namespace zd_filter_test
