// Shapes drawn by the front end on the software path and presented to a real window: a filled
// square, a blended square over it, a line, a box frame, a filled circle, oval outlines, a
// full-screen flash, a graph on four corners and filled triangles. What the X server shows must equal the pixels the shape rules give,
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
#include "tests/ZeDodSource/ZdMemImgTriangle/TriangleModel.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"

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
  // What the present shows: 0x00RRGGBB, a 5:6:5 pixel with each field's high bits repeated
  // below it.
  std::uint32_t Shown(int x, int y) const {
    const std::uint32_t p = pixels[static_cast<std::size_t>(y) * ScreenW + x];
    if (colorType == 1) return p & 0xFFFFFF;
    const std::uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
  }
};

// Reads the window back and compares every pixel with the expected screen.
zd_test::WindowPixels CompareShown(const ExpectedScreen& expected) {
  zd_test::WindowPixels shown = zd_test::ReadWindowPixels(zd_test::SoftwareWindowFixture::Window());
  EXPECT_EQ(shown.width, ScreenW);
  EXPECT_EQ(shown.height, ScreenH);
  if (shown.width != ScreenW || shown.height != ScreenH) return shown;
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
  return shown;
}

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

  const zd_test::WindowPixels shown = CompareShown(expected);
  // A few pixels checked by hand, on 32-bit screens: the flash over black is 255 * 64 / 256
  // = 63 in red and green and 200 * 64 / 256 = 50 in blue.
  if (colorType == 1) {
    EXPECT_EQ(shown.At(5, 5), 0x3F3F32u);
  }
  zd_test::SaveShownPng(shown);
}


// The triangles of the model drawn into the expected screen: a flat one (source null) or one
// textured from a direct source image.
void ModelTriangleOnScreen(ExpectedScreen* expected, const int* v, const MEMIMG* source, int kind, int param,
                           int transparent, std::uint32_t colour) {
  using namespace ZeDod::testing_support;
  TriangleCase c{};
  c.colorType = expected->colorType;
  c.kind = kind;
  c.param = param;
  c.bright = 0xFFFFFF;
  c.transparent = transparent;
  c.source = source != nullptr ? TriSource::Direct : TriSource::Flat;
  c.keyInUse = source != nullptr ? source->Base->ColorKeyInUse : 0;
  c.colour = colour;
  if (ModelKindDrawsNothing(c)) return;
  for (const CoveredPixel& px : ModelWalk(v, 0, 0, ScreenW, ScreenH)) {
    std::uint32_t& d = expected->pixels[static_cast<std::size_t>(px.y) * ScreenW + px.x];
    if (source == nullptr) {
      d = ModelFlatPixel(c, d);
      continue;
    }
    if (px.u >= static_cast<std::uint32_t>(source->Width) << 18 || px.v >= static_cast<std::uint32_t>(source->Height) << 18) {
      continue;
    }
    const int bytes = c.colorType == 1 ? 4 : 2;
    TexelIn t{};
    std::memcpy(&t.word, source->Pixels + static_cast<std::ptrdiff_t>(px.v >> 18) * source->Base->Pitch + (px.u >> 18) * bytes,
                static_cast<std::size_t>(bytes));
    t.a = 255;
    t.f = -1;
    d = ModelTexturedPixel(c, source->Base->ColorKey, t, d);
  }
}

TEST_P(SoftwareShapesWindow, GraphsOnFourCornersAndTrianglesShowTheModelsPixels) {
  const int colorType = GetParam() == 16 ? 0 : 1;
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  std::vector<std::uint8_t> rgb;
  const std::vector<std::uint8_t> png = zd_test::GradientPng(&rgb);
  const HandleValue graph = LoadGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  ASSERT_GE(graph, 0);
  const MEMIMG* image = &GetGraphRecord(graph, 0)->Image;
  ASSERT_EQ(image->Base->ColorType, colorType);
  ASSERT_EQ(image->Base->PaletteFlag, 0);
  ASSERT_EQ(image->Base->AlphaFlag, 0);
  ExpectedScreen expected{colorType};
  // A trapezoid: corners top-left, top-right, bottom-right, bottom-left; drawn as the triangles
  // (top-left, top-right, bottom-left) and (top-right, bottom-left, bottom-right).
  const auto trapezoid = [&](int ox, int kind, int param, int transparent) {
    const float corners[8] = {ox + 30.f, 200.f, ox + 130.f, 200.f, ox + 160.f, 290.f, ox + 0.f, 290.f};
    ASSERT_EQ(SetBlendModeState(kind, param), 0);
    ASSERT_EQ(BlitGraphDeformedF(corners, graph, transparent, 0), 0);
    const int first[12] = {ox + 30, 200, 0, 0, ox + 130, 200, 64, 0, ox, 290, 0, 48};
    const int second[12] = {ox + 130, 200, 64, 0, ox, 290, 0, 48, ox + 160, 290, 64, 48};
    ModelTriangleOnScreen(&expected, first, image, kind, param, transparent, 0);
    ModelTriangleOnScreen(&expected, second, image, kind, param, transparent, 0);
  };
  trapezoid(20, 0, 255, 0);
  trapezoid(200, 1, 128, 1);
  trapezoid(110, 2, 200, 0);  // over both: an add where they overlap
  const std::uint32_t up = colorType == 1 ? 0xFF20C0F0u : 0x263Eu, down = colorType == 1 ? 0xFFF08020u : 0xF404u;
  ASSERT_EQ(SetBlendModeState(0, 255), 0);
  ASSERT_EQ(DrawTriangleShape(450, 280, 500, 200, 550, 280, up, 1), 0);
  const int upV[12] = {450, 280, 0, 0, 500, 200, 0, 0, 550, 280, 0, 0};
  ModelTriangleOnScreen(&expected, upV, nullptr, 0, 255, 0, up);
  ASSERT_EQ(SetBlendModeState(1, 100), 0);
  ASSERT_EQ(DrawTriangleShape(430, 250, 570, 250, 500, 380, down, 1), 0);
  const int downV[12] = {430, 250, 0, 0, 570, 250, 0, 0, 500, 380, 0, 0};
  ModelTriangleOnScreen(&expected, downV, nullptr, 1, 100, 0, down);
  ASSERT_EQ(SetBlendModeState(0, 255), 0);
  ASSERT_EQ(PresentScreen(), 0);
  const zd_test::WindowPixels shown = CompareShown(expected);
  // The first trapezoid's top-left texel (0, 0) lands on its corner pixel: red 0, green 0, blue 255.
  EXPECT_EQ(shown.At(50, 200), 0x0000FFu);
  zd_test::SaveShownPng(shown);
}

INSTANTIATE_TEST_SUITE_P(Depths, SoftwareShapesWindow, ::testing::Values(16, 32));

}  // namespace
