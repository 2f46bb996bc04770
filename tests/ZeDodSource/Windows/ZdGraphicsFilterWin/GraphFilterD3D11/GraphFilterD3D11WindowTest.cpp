// Filters seen for real on Direct3D 11: the library's window shows a scene, the test reads
// what the X server shows, blurs a capture of the screen onto the screen, inverts a picture
// and hue-shifts a capture, all with the built-in filter shaders; each read-back equals the
// software forms' reference of what was shown first, within 2 per channel.
#include "tests/ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D11/GraphFilterD3D11Fixture.h"
#include "tests/ZeDodSource/ZdGraphFilter/window/FilterWindowScene.h"
#include "tests/support/WindowPixels.h"

namespace {

using namespace ZeDod;
using namespace zd_filter_d3d11_test;
using namespace zd_filter_test;

class GraphFilterD3D11Window : public FilterLibrarySuite {
 protected:
  static void SetUpTestSuite() { StartSuite("window", ""); }
  void SetUp() override {
    FilterLibrarySuite::SetUp();
    if (Stopped()) return;
    ASSERT_EQ(IsFilterShaderAvailable(), 1);
  }

  static zd_test::WindowPixels Show() {
    PresentScreen();
    return zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  }
};

TEST_F(GraphFilterD3D11Window, TheScreenBlurShowsTheReferenceBlurOfWhatWasShown) {
  ExpectScreenBlurShowsTheReference([](std::uint32_t) { return Show(); }, 2);
}

// The inverted picture is exact; the hue filter within 2 per channel.
TEST_F(GraphFilterD3D11Window, AnInvertedPictureAndTheHueFilterShowTheirReferences) {
  ExpectInvertedPictureAndHueShowTheReferences([](std::uint32_t) { return Show(); }, {2, 0, 2});
}

}  // namespace
