// Filters seen for real on Direct3D 11: the library's window shows a scene, the test reads
// what the X server shows, blurs a capture of the screen onto the screen, inverts a picture
// and hue-shifts a capture, all with the built-in filter shaders; each read-back equals the
// software forms' reference of what was shown first, within 2 per channel.
#include <cstdio>
#include <cstdlib>

#include "tests/ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D11/GraphFilterD3D11Fixture.h"
#include "tests/ZeDodSource/ZdGraphFilter/ColorReference.h"
#include "tests/ZeDodSource/ZdGraphFilter/GaussReference.h"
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
using zd_filter_test::Pixels;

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

  // A scene of gradients and stripes, opaque, over the whole screen.
  static void DrawScene() {
    Pixels scene{640, 480, std::vector<std::uint32_t>(640 * 480)};
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        scene.At(x, y) = 0xFF000000u | static_cast<std::uint32_t>(((x * 3) & 255) << 16 | ((y * 5) & 255) << 8 |
                                                                   (((x / 16 + y / 16) & 1) ? 220 : 30));
    const HandleValue graph = zd_filter_test::GraphOf(scene);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
    SetBlendModeState(0, 255);
    ASSERT_EQ(BlitGraph(0, 0, graph, 0), 0);
    DeleteGraph(graph);
  }

  static zd_test::WindowPixels Show() {
    PresentScreen();
    return zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  }

  static Pixels AsPixels(const zd_test::WindowPixels& shown) {
    Pixels p{shown.width, shown.height, {}};
    for (std::uint32_t w : shown.pixels) p.Words.push_back(w | 0xFF000000u);
    return p;
  }

  // A graph of what the screen holds now, through a soft image as the engine's captures do.
  static HandleValue CaptureScreenGraph() {
    const HandleValue soft = MakeScreenSizeSoftImage();
    EXPECT_EQ(CaptureScreenToSoftImage(soft), 0);
    const HandleValue graph = MakeGraphFromSoftImage(soft);
    ReleaseSoftImage(soft);
    return graph;
  }

  static inline int started_ = -1;
};

// The largest colour difference over the screen, and how many pixels differ by more than 2.
struct Compared {
  int Largest = 0, Beyond = 0;
};
Compared CompareShown(const zd_test::WindowPixels& shown, const Pixels& want) {
  Compared c;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      int largest = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const int d = static_cast<int>(shown.At(x, y) >> (8 * ch) & 255) - static_cast<int>(want.At(x, y) >> (8 * ch) & 255);
        largest = std::max(largest, d < 0 ? -d : d);
      }
      if (largest > 2 && c.Beyond < 3 && std::getenv("ZD_FILTER_DEBUG"))
        std::printf("%d,%d shown %06x want %06x\n", x, y, shown.At(x, y) & 0xFFFFFF, want.At(x, y) & 0xFFFFFF);
      c.Largest = std::max(c.Largest, largest);
      c.Beyond += largest > 2;
    }
  return c;
}

TEST_F(GraphFilterD3D11Window, TheScreenBlurShowsTheReferenceBlurOfWhatWasShown) {
  DrawScene();
  const zd_test::WindowPixels before = Show();
  ASSERT_EQ(before.width, 640);
  const HandleValue capture = CaptureScreenGraph();
  ASSERT_GT(capture, 0);
  ASSERT_EQ(ApplyGraphFilterRect(capture, GraphFilterScreen, 0, 0, 640, 480, 0, 0, 1, 16, 500), 0);
  const zd_test::WindowPixels after = Show();
  zd_test::SaveShownPng(after);
  const Pixels want = zd_filter_test::ReferenceGauss(AsPixels(before), 16, 5.0f);
  EXPECT_EQ(CompareShown(after, want).Beyond, 0);
  EXPECT_GT(CompareShown(after, AsPixels(before)).Beyond, 10000);  // it did blur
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
  Pixels want = AsPixels(before);
  for (int y = 150; y < 230; ++y)
    for (int x = 200; x < 300; ++x) want.At(x, y) ^= 0x00FFFFFFu;
  EXPECT_EQ(CompareShown(inverted, want).Largest, 0);
  DeleteGraph(picture);

  // The screen's hue filter, hue 90, over a fresh scene.
  DrawScene();
  const zd_test::WindowPixels scene = Show();
  const HandleValue capture = CaptureScreenGraph();
  ASSERT_EQ(ApplyGraphFilter(capture, 5, 0, 90, 0, 0), 0);
  ASSERT_EQ(BlitGraph(0, 0, capture, 0), 0);
  const zd_test::WindowPixels hued = Show();
  zd_test::SaveShownPng(hued);
  Pixels hueWant = AsPixels(scene);
  for (auto& w : hueWant.Words) {
    const zd_filter_ref::Px p{static_cast<int>(w & 0xFF), static_cast<int>(w >> 8 & 0xFF),
                              static_cast<int>(w >> 16 & 0xFF), 255};
    const zd_filter_ref::Px o = zd_filter_ref::RefHsb(p, 0, 90, 0, 0);
    w = 0xFF000000u | static_cast<std::uint32_t>(o[2] << 16 | o[1] << 8 | o[0]);
  }
  EXPECT_EQ(CompareShown(hued, hueWant).Beyond, 0);
  DeleteGraph(capture);
}

}  // namespace
