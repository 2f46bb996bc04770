// The graphics module started on the software path with a real window: a PNG graph blitted
// into the back screen and presented shows its pixels in what the X server displays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tests/ZeDodSource/ZdGraphics/SoftwareWindowFixture.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace {

using namespace ZeDod;

class SoftwareWindow : public zd_test::SoftwareWindowFixture {};

TEST_P(SoftwareWindow, APngGraphBlittedAndPresentedShowsItsPixels) {
  const bool sixteen = GetParam() == 16;
  EXPECT_EQ(IsSoftwareRendering(), 1);
  EXPECT_EQ(GetDrawTarget(), FrontScreenHandle);  // the reset selects the front screen
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  std::vector<std::uint8_t> rgb;
  const std::vector<std::uint8_t> png = zd_test::GradientPng(&rgb);
  const HandleValue graph = LoadGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  ASSERT_GE(graph, 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(BlitGraph(10, 20, graph, 0), 0);
  ASSERT_EQ(PresentScreen(), 0);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 480);
  int wrong = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const std::uint8_t* p = &rgb[(y * 64 + x) * 3];
      std::uint32_t r = p[0], g = p[1], b = p[2];
      // At 16 bits the 5:6:5 fields come back with their high bits repeated below them.
      if (sixteen) r = (r & 0xF8) | r >> 5, g = (g & 0xFC) | g >> 6, b = (b & 0xF8) | b >> 5;
      wrong += shown.At(10 + x, 20 + y) != (r << 16 | g << 8 | b) ? 1 : 0;
    }
  }
  EXPECT_EQ(wrong, 0);
  // Around it the cleared screen (black).
  EXPECT_EQ(shown.At(9, 20), 0u);
  EXPECT_EQ(shown.At(74, 67), 0u);
  EXPECT_EQ(shown.At(10, 68), 0u);
  zd_test::SaveShownPng(shown);
}

INSTANTIATE_TEST_SUITE_P(Depths, SoftwareWindow, ::testing::Values(16, 32));

}  // namespace
