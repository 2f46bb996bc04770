// The filters of command 290 on a picture, as the player runs shows them on every path: Gauss
// (kind 23 with 8: width 16, parameter 8 x 9 x 10 = 720), then hue, saturation and brightness
// (kind 21: hue 90), on the gradient picture at (200, 150); the window against the two
// filters' references applied to the picture's file (a file without alpha: the blur would take
// an alpha channel below 255).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/ZeDodSource/ZdGraphFilter/ColorReference.h"
#include "tests/ZeDodSource/ZdGraphFilter/GaussReference.h"
#include "tests/app/pictures/PictureRunSupport.h"

namespace picture_run {

// The script: the picture shown, both filters, then the report "filtered" in filtered.txt.
inline void AppendGaussThenHsb(std::vector<EventCommand>& c) {
  c.push_back(Show(1, "Picture/gradient.png", 200, 150));
  c.push_back(script::EffectCommand(0, 23, 0, 1, 1, 8, 0, 0));
  c.push_back(script::EffectCommand(0, 21, 0, 1, 1, 90, 0, 0));
  Append(c, Report("filtered.txt", "filtered", 1));
}

// The shot shows the references within `tolerance` per channel, the filters did change the
// picture, and the ground beside it is untouched.
inline void ExpectGaussThenHsbShown(const zd_test::WindowPixels& shot, int tolerance) {
  zd_filter_test::Pixels file{64, 64, std::vector<std::uint32_t>(64 * 64)};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) file.At(x, y) = 0xFF000000u | GradientPixel(x, y);
  zd_filter_test::Pixels want = zd_filter_test::ReferenceGauss(file, 16, 7.2f);
  for (std::uint32_t& word : want.Words) {
    const zd_filter_ref::Px p{static_cast<int>(word & 255), static_cast<int>(word >> 8 & 255),
                              static_cast<int>(word >> 16 & 255), static_cast<int>(word >> 24)};
    const zd_filter_ref::Px h = zd_filter_ref::RefHsb(p, 0, 90, 0, 0);
    word = static_cast<std::uint32_t>(h[3]) << 24 | static_cast<std::uint32_t>(h[2]) << 16 |
           static_cast<std::uint32_t>(h[1]) << 8 | static_cast<std::uint32_t>(h[0]);
  }
  EXPECT_EQ(
      Wrong(
          shot, 200, 150, 64, 64, [&](int x, int y) { return Rgb(want.At(x, y)); }, tolerance),
      0);
  EXPECT_GT(Wrong(shot, 200, 150, 64, 64, GradientPixel, 2), 64 * 64 / 2);
  EXPECT_EQ(Rgb(shot.At(199, 180)), kGround);
}

}  // namespace picture_run
