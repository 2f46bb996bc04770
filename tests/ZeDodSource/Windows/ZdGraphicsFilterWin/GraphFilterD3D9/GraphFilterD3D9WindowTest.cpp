// Filters seen for real on Direct3D 9: a scene drawn into the window, the window read back, a
// capture of the screen blurred onto the screen, a picture inverted and a capture hue-shifted;
// each next read-back must equal the reference of the first within 2 per channel.
#include "tests/ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D9/GraphFilterD3D9Support.h"
#include "tests/ZeDodSource/ZdGraphFilter/window/FilterWindowScene.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdSoftImage/ZdSoftImage.h"

namespace graph_filter_d3d9 {
namespace {

using namespace ZeDod;
using namespace zd_filter_test;

class Direct3D9FiltersInTheWindow : public Direct3D9Filters {
 protected:
  // The frame shown: the pixel at (1, 1) is polled until it shows `corner`.
  static zd_test::WindowPixels Show(std::uint32_t corner) {
    d3d9_window_start::ShowFrame(d3d9_window_start::Path::Direct3D9);
    return d3d9_window_start::ShownWhen(1, 1, corner);
  }
};

TEST_F(Direct3D9FiltersInTheWindow, TheScreenBlurShowsTheReferenceBlurOfWhatWasShown) {
  DrawScene();
  const zd_test::WindowPixels before = Show(0x03051E);
  ASSERT_EQ(before.width, 640);
  const Pixels want = zd_filter_test::ReferenceGauss(Opaque(before), 16, 5.0f);
  const HandleValue capture = CaptureScreenGraph();
  ASSERT_GE(capture, 0);
  ASSERT_EQ(ApplyGraphFilterRect(capture, GraphFilterScreen, 0, 0, 640, 480, 0, 0, 1, 16, 500), 0);
  const zd_test::WindowPixels after = Show(want.At(1, 1) & 0xFFFFFFu);
  zd_test::SaveShownPng(after);
  EXPECT_EQ(PixelsOff(after, want, 2), 0);
  EXPECT_GT(PixelsOff(after, Opaque(before), 2), 10000);  // it did blur
  DeleteGraph(capture);
}

TEST_F(Direct3D9FiltersInTheWindow, AnInvertedPictureAndTheHueFilterShowTheirReferences) {
  DrawScene();
  const zd_test::WindowPixels before = Show(0x03051E);
  ASSERT_EQ(before.width, 640);
  BaseImage area{};
  const RECT rect{200, 150, 300, 230};
  ASSERT_EQ(LockGraphForFilter(GraphFilterScreen, &area, &rect), 0);
  const HandleValue picture = MakeGraphFromBaseImage(&area);
  DisposeBaseImage(&area);
  ASSERT_EQ(ApplyGraphFilter(picture, 6), 0);
  ASSERT_EQ(BlitGraph(200, 150, picture, 0), 0);
  Pixels want = Opaque(before);
  for (int y = 150; y < 230; ++y)
    for (int x = 200; x < 300; ++x) want.At(x, y) ^= 0x00FFFFFFu;
  const zd_test::WindowPixels inverted = Show(0x03051E);
  EXPECT_EQ(PixelsOff(inverted, want, 2), 0);
  DeleteGraph(picture);

  // The screen's hue filter, hue 90, over a fresh scene.
  DrawScene();
  const zd_test::WindowPixels scene = Show(0x03051E);
  const HandleValue capture = CaptureScreenGraph();
  ASSERT_EQ(ApplyGraphFilter(capture, 5, 0, 90, 0, 0), 0);
  ASSERT_EQ(BlitGraph(0, 0, capture, 0), 0);
  const Pixels hueWant = ReferenceHue(Opaque(scene), 90);
  const zd_test::WindowPixels hued = Show(hueWant.At(1, 1) & 0xFFFFFFu);
  zd_test::SaveShownPng(hued);
  EXPECT_EQ(PixelsOff(hued, hueWant, 2), 0);
  DeleteGraph(capture);
}

}  // namespace
}  // namespace graph_filter_d3d9
