// Filters seen for real: the software renderer in a real window shows a scene, the test reads
// what the X server shows, filters a capture of the screen (blur, hue) or a picture (invert)
// and draws it; the next read-back must equal the test's reference of the first one. A soft
// image brings the scene back after every graph was lost.
#include <gtest/gtest.h>

#include "tests/ZeDodSource/ZdGraphFilter/window/FilterWindowScene.h"
#include "tests/support/SoftwareGraphicsWindow.h"
#include "tests/support/WindowPixels.h"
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
  ExpectScreenBlurShowsTheReference([](std::uint32_t) { return Show(); }, 0);
}

TEST_F(FiltersSeenForReal, AnInvertedPictureAndTheHueFilterShowTheirReferences) {
  ExpectInvertedPictureAndHueShowTheReferences([](std::uint32_t) { return Show(); }, {0, 0, 0});
}

TEST_F(FiltersSeenForReal, ASoftImageBringsTheScreenBackAfterTheGraphsWereLost) {
  ASSERT_NO_FATAL_FAILURE(DrawScene());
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
