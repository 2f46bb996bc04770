// Filters seen for real on Direct3D 9: a scene drawn into the window, the window read back, a
// capture of the screen blurred onto the screen, a picture inverted and a capture hue-shifted;
// each next read-back must equal the reference of the first within 2 per channel.
#include "tests/ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D9/GraphFilterD3D9Support.h"
#include "tests/ZeDodSource/ZdGraphFilter/window/FilterWindowScene.h"
#include "tests/support/WindowPixels.h"

namespace graph_filter_d3d9 {
namespace {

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
  ExpectScreenBlurShowsTheReference(Show, 2);
}

TEST_F(Direct3D9FiltersInTheWindow, AnInvertedPictureAndTheHueFilterShowTheirReferences) {
  ExpectInvertedPictureAndHueShowTheReferences(Show, {2, 2, 2});
}

}  // namespace
}  // namespace graph_filter_d3d9
