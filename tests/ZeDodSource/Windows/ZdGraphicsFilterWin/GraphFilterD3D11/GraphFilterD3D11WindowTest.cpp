// Filters seen for real on Direct3D 11: the library's window shows a scene, the test reads
// what the X server shows, blurs a capture of the screen onto the screen, inverts a picture
// and hue-shifts a capture, all with the built-in filter shaders; each read-back equals the
// software forms' reference of what was shown first, within 2 per channel.
#include "tests/ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D11/GraphFilterD3D11Fixture.h"
#include "tests/ZeDodSource/ZdGraphFilter/GaussReference.h"
#include "tests/ZeDodSource/ZdGraphFilter/window/FilterWindowScene.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdSoftImage/ZdSoftImage.h"

namespace {

using namespace ZeDod;
using namespace zd_filter_d3d11_test;
using namespace zd_filter_test;

class GraphFilterD3D11Window : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ZdHasDisplay()) return;
    started_ = StartFilterLibrary("window", "");
  }
  static void TearDownTestSuite() {
    if (started_ >= 0) EndFilterLibrary();
    started_ = -1;
  }
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ASSERT_GE(started_, 0) << "the library did not start";
    if (started_ == 1) GTEST_SKIP() << "no Direct3D 11 device here";
    ASSERT_EQ(IsFilterShaderAvailable(), 1);
    ResetGaussWeightCacheForTest();
  }

  // The shared scene with blending off.
  static void DrawScene() {
    SetBlendModeState(0, 255);
    zd_filter_test::DrawScene();
  }

  static zd_test::WindowPixels Show() {
    PresentScreen();
    return zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  }

  static inline int started_ = -1;
};

TEST_F(GraphFilterD3D11Window, TheScreenBlurShowsTheReferenceBlurOfWhatWasShown) {
  DrawScene();
  const zd_test::WindowPixels before = Show();
  ASSERT_EQ(before.width, 640);
  const HandleValue capture = CaptureScreenGraph();
  ASSERT_GT(capture, 0);
  ASSERT_EQ(ApplyGraphFilterRect(capture, GraphFilterScreen, 0, 0, 640, 480, 0, 0, 1, 16, 500), 0);
  const zd_test::WindowPixels after = Show();
  zd_test::SaveShownPng(after);
  const Pixels want = zd_filter_test::ReferenceGauss(Opaque(before), 16, 5.0f);
  EXPECT_EQ(PixelsOff(after, want, 2), 0);
  EXPECT_GT(PixelsOff(after, Opaque(before), 2), 10000);  // it did blur
  DeleteGraph(capture);
}

TEST_F(GraphFilterD3D11Window, AnInvertedPictureAndTheHueFilterShowTheirReferences) {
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
  EXPECT_EQ(PixelsOff(inverted, want, 0), 0);
  DeleteGraph(picture);

  // The screen's hue filter, hue 90, over a fresh scene.
  DrawScene();
  const zd_test::WindowPixels scene = Show();
  const HandleValue capture = CaptureScreenGraph();
  ASSERT_EQ(ApplyGraphFilter(capture, 5, 0, 90, 0, 0), 0);
  ASSERT_EQ(BlitGraph(0, 0, capture, 0), 0);
  const zd_test::WindowPixels hued = Show();
  zd_test::SaveShownPng(hued);
  const Pixels hueWant = ReferenceHue(Opaque(scene), 90);
  EXPECT_EQ(PixelsOff(hued, hueWant, 2), 0);
  DeleteGraph(capture);
}

}  // namespace
