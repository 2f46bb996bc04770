// Filters seen for real: the software renderer in a real window shows a scene, the test reads
// what the X server shows, filters a capture of the screen (blur, hue) or a picture (invert)
// and draws it; the next read-back must equal the test's reference of the first one. A soft
// image brings the scene back after every graph was lost.
#include <gtest/gtest.h>

#include "tests/ZeDodSource/ZdGraphFilter/GaussReference.h"
#include "tests/ZeDodSource/ZdGraphFilter/window/FilterWindowScene.h"
#include "tests/support/SoftwareGraphicsWindow.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdSoftImage/ZdSoftImage.h"

namespace {

using namespace ZeDod;
using namespace zd_filter_test;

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

  static zd_test::WindowPixels Show() {
    PresentScreen();
    return zd_test::ReadWindowPixels(zd_test::SoftwareGraphicsWindow::Window());
  }

  zd_test::SoftwareGraphicsWindow window_;
};

// Exact: the software forms draw the references themselves.
int CountDifferences(const zd_test::WindowPixels& shown, const Pixels& want) { return PixelsOff(shown, want, 0); }

TEST_F(FiltersSeenForReal, TheScreenBlurShowsTheReferenceBlurOfWhatWasShown) {
  DrawScene();
  const zd_test::WindowPixels before = Show();
  ASSERT_EQ(before.width, 640);
  const HandleValue capture = CaptureScreenGraph();
  ASSERT_GE(capture, 0);
  ASSERT_EQ(ApplyGraphFilterRect(capture, GraphFilterScreen, 0, 0, 640, 480, 0, 0, 1, 16, 500), 0);
  const zd_test::WindowPixels after = Show();
  zd_test::SaveShownPng(after);
  const Pixels want = zd_filter_test::ReferenceGauss(Opaque(before), 16, 5.0f);
  EXPECT_EQ(CountDifferences(after, want), 0);
  EXPECT_GT(CountDifferences(after, Opaque(before)), 10000);  // it did blur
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
  Pixels want = Opaque(before);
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
  const Pixels hueWant = ReferenceHue(Opaque(scene), 90);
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
  EXPECT_GT(CountDifferences(cleared, Opaque(before)), 100000);
  const HandleValue remade = MakeGraphFromSoftImage(soft);
  ASSERT_GE(remade, 0);
  ASSERT_EQ(BlitGraph(0, 0, remade, 0), 0);
  EXPECT_EQ(CountDifferences(Show(), Opaque(before)), 0);
  ReleaseSoftImage(soft);
}

}  // namespace
