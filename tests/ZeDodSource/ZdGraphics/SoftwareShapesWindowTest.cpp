// Shapes drawn by the front end on the software path and presented to a real window: a filled
// square, a blended square over it, a line, a box frame, a filled circle, oval outlines and a
// full-screen flash. What the X server shows must equal the pixels the shape rules give,
// converted as the present shows them (16-bit screens through 5:6:5).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tests/ZeDodSource/ZdGraphics/SoftwareWindowFixture.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction3/ShapeModel.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace {

using namespace ZeDod;
using ZeDod::testing_support::ModelShapePixel;
using ZeDod::testing_support::ShapeModelState;

constexpr int ScreenW = 640, ScreenH = 480;

// The screen as the shape rules say it must be, in the screen's own pixel format.
struct ExpectedScreen {
  int colorType;
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(ScreenW * ScreenH, 0);
  void Apply(const std::vector<std::pair<int, int>>& covered, int mode, int param, std::uint32_t colour) {
    for (const auto& [x, y] : covered) {
      bool drawn = false;
      std::uint32_t& p = pixels[static_cast<std::size_t>(y) * ScreenW + x];
      p = ModelShapePixel(colorType, ShapeModelState{mode, param, 0xFFFFFF}, colour, p, &drawn);
    }
  }
  // What the present shows: 0x00RRGGBB, a 5:6:5 pixel with its channels shifted up.
  std::uint32_t Shown(int x, int y) const {
    const std::uint32_t p = pixels[static_cast<std::size_t>(y) * ScreenW + x];
    if (colorType == 1) return p & 0xFFFFFF;
    return ((p >> 11) & 31) << 19 | ((p >> 5) & 63) << 10 | (p & 31) << 3;
  }
};

std::vector<std::pair<int, int>> Rect(int x1, int y1, int x2, int y2) {
  std::vector<std::pair<int, int>> out;
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x) out.push_back({x, y});
  }
  return out;
}

// The line walk as the line rule states it: the start drawn, the end not, the error starting
// at half the major count.
std::vector<std::pair<int, int>> LineWalk(int x1, int y1, int x2, int y2) {
  std::vector<std::pair<int, int>> out;
  const int ax = std::abs(x2 - x1), ay = std::abs(y2 - y1);
  const int sx = x2 < x1 ? -1 : 1, sy = y2 < y1 ? -1 : 1;
  const bool xMajor = ax >= ay;
  const int count = xMajor ? ax : ay, minor = xMajor ? ay : ax;
  int e = count / 2, x = x1, y = y1;
  for (int i = 0; i < count; ++i) {
    out.push_back({x, y});
    (xMajor ? x : y) += xMajor ? sx : sy;
    e += minor;
    if (e >= count) {
      e -= count;
      (xMajor ? y : x) += xMajor ? sy : sx;
    }
  }
  return out;
}

// Radius 10 about (cx, cy): the filled circle's rows and half-widths.
std::vector<std::pair<int, int>> Radius10Disc(int cx, int cy) {
  const int half[] = {10, 10, 10, 10, 9, 9, 8, 7, 6, 5, 3};
  std::vector<std::pair<int, int>> out;
  for (int dy = -10; dy <= 10; ++dy) {
    const int h = half[std::abs(dy)];
    for (int x = cx - h; x <= cx + h; ++x) out.push_back({x, cy + dy});
  }
  return out;
}

// The outline of radius x 3, radius y 2 (sixteen pixels) about (cx, cy).
std::vector<std::pair<int, int>> Oval3x2(int cx, int cy) {
  std::vector<std::pair<int, int>> out;
  for (int dx = -1; dx <= 1; ++dx) out.insert(out.end(), {{cx + dx, cy - 2}, {cx + dx, cy + 2}});
  for (int dy : {-1, 1}) {
    for (int dx : {-3, -2, 2, 3}) out.push_back({cx + dx, cy + dy});
  }
  out.insert(out.end(), {{cx - 3, cy}, {cx + 3, cy}});
  return out;
}

class SoftwareShapesWindow : public zd_test::SoftwareWindowFixture {};

TEST_P(SoftwareShapesWindow, ShapesAndFlashShowTheRulesPixels) {
  const int colorType = GetParam() == 16 ? 0 : 1;
  ASSERT_EQ(IsSoftwareRendering(), 1);
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ExpectedScreen expected{colorType};
  const auto colourOf = [&](int r, int g, int b) {
    const std::uint32_t c = colorType == 1 ? (0xFF000000u | r << 16 | g << 8 | b)
                                           : static_cast<std::uint32_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    EXPECT_EQ(MakeScreenColor(r, g, b), c);
    return c;
  };
  const auto draw = [&](int mode, int param, auto&& shape, const std::vector<std::pair<int, int>>& covered,
                        std::uint32_t colour) {
    ASSERT_EQ(SetBlendModeState(mode, param), 0);
    shape(colour);
    expected.Apply(covered, mode, param, colour);
  };
  const std::uint32_t red = colourOf(200, 40, 40), blue = colourOf(40, 60, 220), green = colourOf(30, 230, 90);
  const std::uint32_t yellow = colourOf(250, 220, 20), white = colourOf(255, 255, 255);
  draw(0, 255, [](std::uint32_t c) { FillBoxShape(20, 20, 120, 100, c); }, Rect(20, 20, 120, 100), red);
  draw(1, 128, [](std::uint32_t c) { DrawBoxShape(70, 60, 170, 140, c, 1); }, Rect(70, 60, 170, 140), blue);
  draw(0, 255, [](std::uint32_t c) { DrawLineShape(200, 20, 390, 97, c, 1); }, LineWalk(200, 20, 390, 97), green);
  draw(2, 200, [](std::uint32_t c) { DrawLineShape(380, 150, 210, 30, c, 1); }, LineWalk(380, 150, 210, 30), yellow);
  {
    std::vector<std::pair<int, int>> frame;
    for (const auto& [a, b] : {std::pair{std::pair{420, 20}, std::pair{519, 20}},
                               std::pair{std::pair{519, 20}, std::pair{519, 89}},
                               std::pair{std::pair{519, 89}, std::pair{420, 89}},
                               std::pair{std::pair{420, 89}, std::pair{420, 20}}}) {
      for (const auto& p : LineWalk(a.first, a.second, b.first, b.second)) frame.push_back(p);
    }
    draw(2, 255, [](std::uint32_t c) { DrawBoxShape(420, 20, 520, 90, c, 0); }, frame, green);
  }
  draw(0, 255, [](std::uint32_t c) { DrawOvalShape(100, 300, 10, 10, c, 1); }, Radius10Disc(100, 300), yellow);
  draw(1, 100, [](std::uint32_t c) { DrawOvalShape(200, 300, 10, 10, c, 1); }, Radius10Disc(200, 300), white);
  draw(0, 255, [](std::uint32_t c) { DrawOvalShape(300, 300, 3, 2, c, 0); }, Oval3x2(300, 300), white);
  // The flash: the whole screen blended toward one colour.
  draw(1, 64, [](std::uint32_t c) { DrawBoxShape(0, 0, ScreenW, ScreenH, c, 1); }, Rect(0, 0, ScreenW, ScreenH),
       colourOf(255, 255, 200));
  ASSERT_EQ(SetBlendModeState(0, 255), 0);
  ASSERT_EQ(PresentScreen(), 0);

  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
  ASSERT_EQ(shown.width, ScreenW);
  ASSERT_EQ(shown.height, ScreenH);
  int wrong = 0;
  for (int y = 0; y < ScreenH; ++y) {
    for (int x = 0; x < ScreenW; ++x) {
      if (shown.At(x, y) != expected.Shown(x, y) && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << " shows " << std::hex << shown.At(x, y) << ", expected "
                      << expected.Shown(x, y);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // A few pixels checked by hand, on 32-bit screens: the flash over black is 255 * 64 / 256
  // = 63 in red and green and 200 * 64 / 256 = 50 in blue.
  if (colorType == 1) EXPECT_EQ(shown.At(5, 5), 0x3F3F32u);
  zd_test::SaveShownPng(shown);
}

INSTANTIATE_TEST_SUITE_P(Depths, SoftwareShapesWindow, ::testing::Values(16, 32));

}  // namespace
