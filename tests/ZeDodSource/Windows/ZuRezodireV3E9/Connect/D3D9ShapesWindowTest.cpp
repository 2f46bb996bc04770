// Shapes drawn by the front end on a Direct3D 9 start, read back from the real window: the
// pixels each shape must light, worked out by hand from the rasteriser's rules (Direct3D 9
// pixel centres on whole coordinates, lines lit by the diamond they leave, points on their
// pixel), the scene compared with the same calls on Direct3D 11, and the pixel-centre probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9WindowStart.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Shapes.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"

namespace d3d9_shapes_window {

using namespace ZeDod;
using namespace d3d9_window_start;
using d3d9_window_start::Path;
using Pixel = std::pair<int, int>;

constexpr std::uint32_t kWhite = 0xFFFFFFu;

// The lit pixels of a rectangle of the window.
std::set<Pixel> Lit(const zd_test::WindowPixels& shown, int left, int top, int right, int bottom) {
  std::set<Pixel> lit;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (shown.At(x, y) != 0) lit.insert({x, y});
  return lit;
}

// Rows of spans (start inclusive, end exclusive) as pixels.
std::set<Pixel> Rows(const std::vector<std::vector<int>>& rows) {
  std::set<Pixel> out;
  for (const auto& r : rows)
    for (int x = r[1]; x < r[2]; ++x) out.insert({x, r[0]});
  return out;
}

// The filled circle of radius 10 about (16, 16), row by row.
std::set<Pixel> CircleRows(int dx, int dy) {
  const int spans[][3] = {{6, 13, 20}, {7, 11, 22}, {8, 10, 23}, {9, 9, 24}, {10, 8, 25}, {11, 7, 26}, {12, 7, 26}};
  std::vector<std::vector<int>> rows;
  for (const auto& s : spans) {
    rows.push_back({s[0] + dy, s[1] + dx, s[2] + dx});
    rows.push_back({32 - s[0] + dy, s[1] + dx, s[2] + dx});
  }
  for (int y = 13; y <= 19; ++y) rows.push_back({y + dy, 6 + dx, 27 + dx});
  return Rows(rows);
}

// The same shapes on whichever back end: each in its own place, white on black.
void DrawShapeScene() {
  const std::uint32_t white = MakeScreenColor(255, 255, 255);
  DrawBoxShape(300, 10, 300, 20, white, 1);  // no width: nothing
  DrawBoxShape(100, 100, 104, 103, white, 0);
  DrawLineShape(0, 40, 10, 40, white, 1);
  DrawLineShape(10, 42, 0, 42, white, 1);
  DrawLineShape(20, 50, 20, 60, white, 1);
  DrawLineShape(24, 60, 24, 50, white, 1);
  DrawOvalShape(50, 50, 5, 3, white, 1);
  DrawOvalShape(160, 30, 10, 10, white, 1);
  DrawBoxShape(200, 100, 260, 130, white, 1);
  DrawCircleShape(16, 16, 10, white, 1);
  for (int cull = 0; cull <= 2; ++cull) {
    SetCullMode(cull);
    const int x = 300 + 60 * cull;
    DrawTriangleShape(x, 100, x + 30, 100, x, 130, white, 1);
    DrawTriangleShape(x, 150, x, 180, x + 30, 150, white, 1);
  }
  SetCullMode(0);
}

void DrawOutlineScene() {
  const std::uint32_t white = MakeScreenColor(255, 255, 255);
  DrawOvalShape(400, 300, 1, 1, white, 0);
  DrawOvalShape(450, 300, 3, 5, white, 0);
}

class D3D9ShapesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }

  // The scene drawn on a path, read back.
  static zd_test::WindowPixels Drawn(Path path, void (*scene)()) {
    StartedLibrary started;
    EXPECT_EQ(StartLibraryInWindow(path, "d3d9-shapes"), 0) << Name(path);
    EXPECT_EQ(GetGraphicsApi(), ApiOf(path));
    scene();
    ShowFrame(path);
    return ShownWhen(16, 16, kWhite);
  }
};

TEST_F(D3D9ShapesWindow, EachShapeLightsTheHandWorkedPixels) {
  const zd_test::WindowPixels shown = Drawn(Path::Direct3D9, DrawShapeScene);
  ASSERT_EQ(shown.width, 640);
  zd_test::SaveShownPng(shown);

  EXPECT_TRUE(Lit(shown, 295, 5, 305, 25).empty());
  // The frame (100, 100)-(104, 103): the top row, then the sides and the bottom between them.
  EXPECT_EQ(Lit(shown, 95, 95, 110, 110), Rows({{100, 100, 104}, {101, 100, 101}, {101, 103, 104}, {102, 100, 104}}));
  // Horizontal lines leave their end pixel out: (0, 40)-(10, 40) lights 0..9, (10, 42)-(0, 42)
  // lights 1..10; vertical lines likewise along the column.
  EXPECT_EQ(Lit(shown, 0, 38, 15, 45), Rows({{40, 0, 10}, {42, 1, 11}}));
  std::set<Pixel> columns;
  for (int y = 50; y < 60; ++y) columns.insert({20, y});
  for (int y = 51; y <= 60; ++y) columns.insert({24, y});
  EXPECT_EQ(Lit(shown, 18, 48, 28, 63), columns);
  // The filled oval of radii 5 and 3 about (50, 50).
  EXPECT_EQ(Lit(shown, 40, 44, 60, 56),
            Rows({{47, 48, 53}, {48, 46, 55}, {49, 45, 56}, {50, 45, 56}, {51, 45, 56}, {52, 46, 55}, {53, 48, 53}}));
  // Radii 10 and 10 cover the rows of the circle; so does the front end's circle itself.
  EXPECT_EQ(Lit(shown, 140, 10, 180, 50), CircleRows(144, 14));
  EXPECT_EQ(Lit(shown, 0, 0, 34, 34), CircleRows(0, 0));
  EXPECT_EQ(Lit(shown, 195, 95, 265, 135).size(), 60u * 30u);
  // A filled triangle shows under every cull setting, the same pixels either way round.
  for (int cull = 0; cull <= 2; ++cull) {
    const int x = 300 + 60 * cull;
    const std::set<Pixel> clockwise = Lit(shown, x - 2, 98, x + 33, 133);
    std::set<Pixel> other;
    for (const Pixel& p : Lit(shown, x - 2, 148, x + 33, 183)) other.insert({p.first, p.second - 50});
    // The right-angled corner's 30 x 30 half: 30 + 29 + ... + 1 pixels.
    EXPECT_EQ(clockwise.size(), 465u) << "cull " << cull;
    EXPECT_EQ(clockwise, other) << "cull " << cull;
  }
}

TEST_F(D3D9ShapesWindow, OutlineOvalsPutTheirPointsExactly) {
  const zd_test::WindowPixels shown = Drawn(Path::Direct3D9, [] {
    DrawOutlineScene();
    DrawCircleShape(16, 16, 10, MakeScreenColor(255, 255, 255), 1);
  });
  ASSERT_EQ(shown.width, 640);
  EXPECT_EQ(Lit(shown, 390, 290, 410, 310), (std::set<Pixel>{{399, 300}, {401, 300}, {400, 299}, {400, 301}}));
  const std::set<Pixel> tall = Lit(shown, 440, 290, 460, 310);
  EXPECT_EQ(tall.size(), 28u);
  EXPECT_EQ(tall.count({450, 295}), 1u);
  EXPECT_EQ(tall.count({450, 305}), 1u);
}

// Radii above 46340 square past 32 bits: the walk still puts the circle's top rows where the
// arithmetic does (a circle of radius 47000 whose top is row 300, 433 pixels wide: twice the
// square root of 47000.25).
TEST_F(D3D9ShapesWindow, AHugeRadiusDrawsTheRowsTheArithmeticGives) {
  const zd_test::WindowPixels shown = Drawn(Path::Direct3D9, [] {
    DrawOvalShape(320, 47300, 47000, 47000, MakeScreenColor(255, 255, 255), 1);
    DrawCircleShape(16, 16, 10, MakeScreenColor(255, 255, 255), 1);
  });
  ASSERT_EQ(shown.width, 640);
  EXPECT_TRUE(Lit(shown, 40, 250, 640, 300).empty());
  for (int y = 300; y < 340; ++y) {
    // The walk takes the pixels whose centres lie within the radius and a half.
    const double dy = 47300.0 - y, half = std::sqrt(47000.5 * 47000.5 - dy * dy);
    const double left = std::max(0.0, 320 - std::floor(half)), right = std::min(639.0, 320 + std::floor(half));
    const double count = static_cast<double>(Lit(shown, 0, y, 640, y + 1).size());
    EXPECT_NEAR(count, right - left + 1, 3.0) << "row " << y;
  }
}

TEST_F(D3D9ShapesWindow, FrameAndBoxesCoverEachPixelOnce) {
  // Added at 100 of 255: a pixel drawn twice would show 200.
  const zd_test::WindowPixels shown = Drawn(Path::Direct3D9, [] {
    SetBlendModeState(2, 255);
    const std::uint32_t grey = MakeScreenColor(100, 100, 100);
    DrawBoxShape(100, 100, 104, 103, grey, 0);
    DrawBoxShape(120, 100, 140, 110, grey, 1);
    DrawBoxShape(130, 105, 150, 120, grey, 1);
    DrawOvalShape(200, 200, 30, 12, grey, 1);
    SetBlendModeState(0, 255);
    DrawCircleShape(16, 16, 10, MakeScreenColor(255, 255, 255), 1);
  });
  ASSERT_EQ(shown.width, 640);
  EXPECT_EQ(shown.At(100, 100), 0x646464u);
  EXPECT_EQ(shown.At(103, 101), 0x646464u);
  EXPECT_EQ(shown.At(135, 107), 0xC8C8C8u);  // the two boxes overlap there, once each
  int unlike = 0;
  for (const Pixel& p : Lit(shown, 95, 95, 110, 110)) unlike += shown.At(p.first, p.second) != 0x646464u;
  for (const Pixel& p : Lit(shown, 165, 185, 235, 215)) unlike += shown.At(p.first, p.second) != 0x646464u;
  EXPECT_EQ(unlike, 0);
  EXPECT_EQ(Lit(shown, 95, 95, 110, 110).size(), 10u);
}

// Pixels of the shape scene more than `tolerance` apart in some channel, but for the triangles:
// their corners sit on whole coordinates, pixel centres on Direct3D 9 and pixel corners on
// Direct3D 11, so their long edges fall a diagonal apart.
int SceneApart(const zd_test::WindowPixels& a, const zd_test::WindowPixels& b, int tolerance) {
  int apart = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 500; ++x)
      if (x < 295 || y < 95 || y > 185) apart += ChannelsApart(a.At(x, y), b.At(x, y), tolerance) != 0;
  return apart;
}

// While it lives the Direct3D 9 device answers as an adapter of shaders 1.1: the back end draws
// through its fixed-function stages.
struct OlderAdapter {
  OlderAdapter() { ZdGpuD3D9UseCapsProfileForTest("ps11"); }
  ~OlderAdapter() { ZdGpuD3D9UseCapsProfileForTest(nullptr); }
};

TEST_F(D3D9ShapesWindow, TheSceneEqualsDirect3D11s) {
  const zd_test::WindowPixels d3d9 = Drawn(Path::Direct3D9, DrawShapeScene);
  const zd_test::WindowPixels d3d11 = Drawn(Path::Direct3D11, DrawShapeScene);
  ASSERT_EQ(d3d9.width, 640);
  ASSERT_EQ(d3d11.width, 640);
  EXPECT_EQ(SceneApart(d3d9, d3d11, 1), 0);
}

TEST_F(D3D9ShapesWindow, TheSceneOnAShader11AdapterEqualsDirect3D11s) {
  static int shadersUsed = -1;
  zd_test::WindowPixels d3d9;
  {
    OlderAdapter older;
    d3d9 = Drawn(Path::Direct3D9, [] {
      shadersUsed = D3D9Shaders.ShaderUsable;
      DrawShapeScene();
    });
  }
  EXPECT_EQ(shadersUsed, 0);
  const zd_test::WindowPixels d3d11 = Drawn(Path::Direct3D11, DrawShapeScene);
  ASSERT_EQ(d3d9.width, 640);
  ASSERT_EQ(d3d11.width, 640);
  EXPECT_EQ(SceneApart(d3d9, d3d11, 1), 0);
}

// The software rasterisers draw the same boxes, frames, lines, ovals and circles, within 2.
// Not the triangles: the software walk puts their corners on pixel centres too but lights both
// ends of every row, so an edge through centres is lit on either side.
TEST_F(D3D9ShapesWindow, TheSceneEqualsTheSoftwareWindowsWithinTwo) {
  const zd_test::WindowPixels d3d9 = Drawn(Path::Direct3D9, DrawShapeScene);
  const zd_test::WindowPixels software = Drawn(Path::Software, DrawShapeScene);
  ASSERT_EQ(d3d9.width, 640);
  ASSERT_EQ(software.width, 640);
  EXPECT_EQ(SceneApart(d3d9, software, 2), 0);
}

// The probe's circle drawn with each candidate x offset: the device's lines leave (5, 16) unlit
// and light (26, 16) with every one of them, so the probe keeps the first, half a pixel.
TEST_F(D3D9ShapesWindow, TheProbesCircleEndsAtHalfAPixelOnThisRasteriser) {
  std::vector<int> fits;
  for (float offset : {-0.5f, -0.1f, 0.0f}) {
    StartedLibrary started;
    ASSERT_EQ(StartLibraryInWindow(Path::Direct3D9, "d3d9-probe"), 0);
    D3D9Device.PixelCentreOffset[0] = offset;
    DrawCircleShape(16, 16, 10, MakeScreenColor(255, 255, 255), 1);
    ShowFrame(Path::Direct3D9);
    const zd_test::WindowPixels probe = ShownWhen(16, 16, kWhite);
    ASSERT_EQ(probe.width, 640);
    fits.push_back(probe.At(5, 16) == 0 && probe.At(26, 16) == kWhite ? 1 : 0);
  }
  EXPECT_EQ(fits, (std::vector<int>{1, 1, 1}));
  StartedLibrary started;
  ASSERT_EQ(StartLibraryInWindow(Path::Direct3D9, "d3d9-probe"), 0);
  EXPECT_EQ(D3D9Device.PixelCentreOffset[0], -0.5f);
  EXPECT_EQ(D3D9Device.PixelCentreOffset[1], -0.5f);
}

}  // namespace d3d9_shapes_window
