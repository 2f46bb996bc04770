// Filters seen for real: the software renderer in a real window shows a scene, the test reads
// what the X server shows, filters a capture of the screen (blur, hue) or a picture (invert)
// and draws it; the next read-back must equal the test's reference of the first one. A soft
// image brings the scene back after every graph was lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/ZeDodSource/ZdGraphFilter/ColorReference.h"
#include "tests/ZeDodSource/ZdGraphFilter/GaussReference.h"
#include "tests/support/SoftwareGraphicsWindow.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdSoftImage/ZdSoftImage.h"

namespace {

using namespace ZeDod;
using zd_filter_test::Pixels;

class FiltersSeenForReal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    window_.Open(u"FiltersSeenForReal", 32);
    ASSERT_NE(zd_test::SoftwareGraphicsWindow::Window(), nullptr);
    ASSERT_EQ(InitializeSoftImageHandle(), 0);
    ResetGaussWeightCacheForTest();
  }
  void TearDown() override {
    TerminateSoftImageHandle();
    window_.Close();
  }

  // A scene of gradients and stripes, opaque, drawn over the whole screen, and a picture.
  static void DrawScene() {
    Pixels scene{640, 480, std::vector<std::uint32_t>(640 * 480)};
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        scene.At(x, y) = 0xFF000000u | static_cast<std::uint32_t>(((x * 3) & 255) << 16 | ((y * 5) & 255) << 8 |
                                                                   (((x / 16 + y / 16) & 1) ? 220 : 30));
    const HandleValue graph = zd_test_graph(scene);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
    ASSERT_EQ(BlitGraph(0, 0, graph, 0), 0);
    DeleteGraph(graph);
  }
  static HandleValue zd_test_graph(const Pixels& p) { return zd_filter_test::GraphOf(p); }

  static zd_test::WindowPixels Show() {
    PresentScreen();
    return zd_test::ReadWindowPixels(zd_test::SoftwareGraphicsWindow::Window());
  }

  // What the window showed as opaque ARGB pixels.
  static Pixels AsPixels(const zd_test::WindowPixels& shown) {
    Pixels p{shown.width, shown.height, {}};
    for (std::uint32_t w : shown.pixels) p.Words.push_back(w | 0xFF000000u);
    return p;
  }

  // A graph of what the screen holds now, made through a soft image as the engine's captures do.
  static HandleValue CaptureScreenGraph() {
    const HandleValue soft = MakeScreenSizeSoftImage();
    EXPECT_EQ(CaptureScreenToSoftImage(soft), 0);
    const HandleValue graph = MakeGraphFromSoftImage(soft);
    ReleaseSoftImage(soft);
    return graph;
  }

  zd_test::SoftwareGraphicsWindow window_;
};

int CountDifferences(const zd_test::WindowPixels& shown, const Pixels& want) {
  int wrong = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool differs = (shown.At(x, y) & 0xFFFFFF) != (want.At(x, y) & 0xFFFFFF);
      if (differs && wrong < 3 && std::getenv("ZD_FILTER_DEBUG")) {
        std::printf("%d,%d shown %06x want %06x\n", x, y, shown.At(x, y) & 0xFFFFFF, want.At(x, y) & 0xFFFFFF);
      }
      wrong += differs ? 1 : 0;
    }
  }
  return wrong;
}

TEST_F(FiltersSeenForReal, TheScreenBlurShowsTheReferenceBlurOfWhatWasShown) {
  DrawScene();
  const zd_test::WindowPixels before = Show();
  ASSERT_EQ(before.width, 640);
  const HandleValue capture = CaptureScreenGraph();
  ASSERT_GE(capture, 0);
  ASSERT_EQ(ApplyGraphFilterRect(capture, GraphFilterScreen, 0, 0, 640, 480, 0, 0, 1, 16, 500), 0);
  const zd_test::WindowPixels after = Show();
  zd_test::SaveShownPng(after);
  const Pixels want = zd_filter_test::ReferenceGauss(AsPixels(before), 16, 5.0f);
  EXPECT_EQ(CountDifferences(after, want), 0);
  EXPECT_GT(CountDifferences(after, AsPixels(before)), 10000);  // it did blur
  DeleteGraph(capture);
}

TEST_F(FiltersSeenForReal, AnInvertedPictureAndTheHueFilterShowTheirReferences) {
  DrawScene();
  const zd_test::WindowPixels before = Show();
  // A picture cut from the screen, inverted and drawn back where it was.
  BaseImage area{};
  const RECT rect{200, 150, 300, 230};
  ASSERT_EQ(LockGraphForFilter(GraphFilterScreen, &area, &rect), 0);
  const HandleValue picture = MakeGraphFromBaseImage(&area);
  DisposeBaseImage(&area);
  ASSERT_EQ(ApplyGraphFilter(picture, 6), 0);
  ASSERT_EQ(BlitGraph(200, 150, picture, 0), 0);
  const zd_test::WindowPixels inverted = Show();
  Pixels want = AsPixels(before);
  for (int y = 150; y < 230; ++y)
    for (int x = 200; x < 300; ++x) want.At(x, y) ^= 0x00FFFFFFu;
  EXPECT_EQ(CountDifferences(inverted, want), 0);
  DeleteGraph(picture);

  // The screen's hue filter, hue 90, over a fresh scene.
  DrawScene();
  const zd_test::WindowPixels scene = Show();
  const HandleValue capture = CaptureScreenGraph();
  ASSERT_EQ(ApplyGraphFilter(capture, 5, 0, 90, 0, 0), 0);
  ASSERT_EQ(BlitGraph(0, 0, capture, 0), 0);
  const zd_test::WindowPixels hued = Show();
  Pixels hueWant = AsPixels(scene);
  for (auto& w : hueWant.Words) {
    const zd_filter_ref::Px p{static_cast<int>(w & 0xFF), static_cast<int>(w >> 8 & 0xFF),
                              static_cast<int>(w >> 16 & 0xFF), 255};
    const zd_filter_ref::Px o = zd_filter_ref::RefHsb(p, 0, 90, 0, 0);
    w = 0xFF000000u | static_cast<std::uint32_t>(o[2] << 16 | o[1] << 8 | o[0]);
  }
  EXPECT_EQ(CountDifferences(hued, hueWant), 0);
  DeleteGraph(capture);
}

TEST_F(FiltersSeenForReal, ASoftImageBringsTheScreenBackAfterTheGraphsWereLost) {
  DrawScene();
  const zd_test::WindowPixels before = Show();
  const HandleValue soft = MakeScreenSizeSoftImage();
  ASSERT_EQ(CaptureScreenToSoftImage(soft), 0);
  // A device reset loses every graph; the screen is cleared.
  DeleteAllGraphs();
  ClearDrawTarget();
  const zd_test::WindowPixels cleared = Show();
  EXPECT_GT(CountDifferences(cleared, AsPixels(before)), 100000);
  const HandleValue remade = MakeGraphFromSoftImage(soft);
  ASSERT_GE(remade, 0);
  ASSERT_EQ(BlitGraph(0, 0, remade, 0), 0);
  EXPECT_EQ(CountDifferences(Show(), AsPixels(before)), 0);
  ReleaseSoftImage(soft);
}

}  // namespace
