// The draw entries on the recording device back end: which device operation each entry
// reaches with which arguments, the tiling geometry and the empty draw area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdGraphics/GraphicsModuleFixture.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"

namespace {

using namespace ZeDod;
using zd_test::BackendCall;
using zd_test::BackendCalls;
using zd_test::GraphicsModuleTest;

class DrawEntryDevice : public GraphicsModuleTest {
 protected:
  void SetUp() override {
    GraphicsModuleTest::SetUp();
    UseScreen(true);
    graph = CreateBlankGraph(32, 32);
    ASSERT_GE(graph, 0);
    BackendCalls().clear();
  }
  // The drawing calls recorded (state and projection calls left out).
  static std::vector<BackendCall> Draws() {
    std::vector<BackendCall> draws;
    for (const BackendCall& c : BackendCalls()) {
      if (c.name.find("Blit") != std::string::npos || c.name.find("Draw") != std::string::npos ||
          c.name.find("Fill") != std::string::npos) {
        draws.push_back(c);
      }
    }
    return draws;
  }
  HandleValue graph = -1;
};

TEST_F(DrawEntryDevice, EachEntryReachesItsDeviceOperation) {
  struct Case {
    const char* what;
    std::function<int(HandleValue)> draw;
    std::string name;
    std::vector<double> args;  // leading arguments compared
  };
  const Case cases[] = {
      {"thickness-3 line is a box", [](HandleValue) { return DrawLineShape(10, 10, 20, 10, 5, 3); },
       "D3D11_FillBox", {10, 9, 20, 12, 5}},
      {"thickness-3 vertical line", [](HandleValue) { return DrawLineShape(10, 10, 10, 20, 5, 3); },
       "D3D11_FillBox", {9, 10, 12, 20, 5}},
      {"thin line", [](HandleValue) { return DrawLineShape(1, 2, 3, 4, 5, 1); }, "D3D11_DrawLine", {1, 2, 3, 4, 5}},
      {"thickness-4 line is a quadrangle", [](HandleValue) { return DrawLineShape(10, 10, 20, 10, 5, 4); },
       "D3D11_DrawQuadrangleOption", {1, 5, 1}},
      {"box frame", [](HandleValue) { return DrawBoxShape(1, 2, 3, 4, 9, 0); }, "D3D11_DrawBoxFrame", {1, 2, 3, 4, 9}},
      {"mirrored stretch", [](HandleValue g) { return BlitGraphStretched(50, 10, 18, 42, g, 1); },
       "D3D11_BlitGraphStretched", {50, 10, 18, 42}},
      {"transformed at angle 0, scale 1", [](HandleValue g) { return BlitGraphTransformed(7, 9, g, 1.0, 1.0, 0.0); },
       "D3D11_BlitGraph", {7, 9}},
      {"blit", [](HandleValue g) { return BlitGraph(7, 9, g, 1); }, "D3D11_BlitGraph", {7, 9}},
      {"transformed at angle 0, scale 2",
       [](HandleValue g) { return BlitGraphTransformed(7, 9, g, 2.0, 2.0, 0.0); }, "D3D11_BlitGraphStretched",
       {7, 9, 71, 73}},
      {"flipped x", [](HandleValue g) { return BlitGraphFlipped(5, 6, g, 1, 1, 0); }, "D3D11_BlitGraphStretched",
       {37, 6, 5, 38}},
  };
  for (const Case& c : cases) {
    BackendCalls().clear();
    c.draw(graph);
    const std::vector<BackendCall> draws = Draws();
    ASSERT_EQ(draws.size(), 1u) << c.what;
    EXPECT_EQ(draws[0].name, c.name) << c.what;
    ASSERT_GE(draws[0].args.size(), c.args.size()) << c.what;
    EXPECT_EQ(std::vector<double>(draws[0].args.begin(), draws[0].args.begin() + c.args.size()), c.args) << c.what;
  }
}

TEST_F(DrawEntryDevice, TilingDrawsAnOddSquareOfTilesAndRestoresTheDrawArea) {
  SetDrawClipRect(5, 6, 600, 400);
  BackendCalls().clear();
  EXPECT_EQ(TileGraphInRect(100, 100, 200, 200, 0, 0, graph, 1.0, 0.0), 0);
  EXPECT_EQ(zd_test::CountCalls("D3D11_BlitGraphDeformed"), 49);  // n = 141.42 / 32 + 2 = 6, made odd
  int a[4];
  GetDrawArea(&a[0], &a[1], &a[2], &a[3]);
  EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{5, 6, 600, 400}));
  // A scale of zero or less has no tile count: refused, nothing drawn.
  BackendCalls().clear();
  EXPECT_EQ(TileGraphInRect(100, 100, 200, 200, 0, 0, graph, 0.0, 0.0), -1);
  EXPECT_EQ(TileGraphInRect(100, 100, 200, 200, 0, 0, graph, -2.0, 0.0), -1);
  EXPECT_EQ(zd_test::CountCalls("D3D11_BlitGraphDeformed"), 0);
}

TEST_F(DrawEntryDevice, AnEmptyDrawAreaDrawsNothing) {
  SetDrawClipRect(10, 10, 10, 50);
  BackendCalls().clear();
  EXPECT_EQ(BlitGraph(0, 0, graph, 1), 0);
  EXPECT_EQ(FillBoxShape(0, 0, 5, 5, 1), 0);
  EXPECT_EQ(DrawLineShape(0, 0, 5, 5, 1, 1), 0);
  EXPECT_EQ(BlitGraphStretched(0, 0, 5, 5, graph, 1), 0);
  EXPECT_EQ(DrawOvalShape(20, 20, 5, 5, 1, 1), 0);
  EXPECT_TRUE(BackendCalls().empty());
  // And a deleted graph is refused.
  SetDrawClipRect(0, 0, 640, 480);
  HandleValue gone = CreateBlankGraph(8, 8);
  DeleteGraph(gone);
  EXPECT_EQ(BlitGraph(0, 0, gone, 1), -1);
}

TEST_F(DrawEntryDevice, AZeroLengthEvenLineDrawsNothing) {
  EXPECT_EQ(DrawLineShape(30, 30, 30, 30, 1, 4), 0);
  EXPECT_EQ(zd_test::CountCalls("D3D11_DrawQuadrangleOption"), 0);
}

// The corners of the last quadrangle the device was given.
std::vector<double>& QuadCorners() {
  static std::vector<double> corners;
  return corners;
}

// A 5 px diagonal x = y through the 640 x 480 screen, from far above-left to far below-right, a
// million pixels long and up to the whole int range: the device gets a band whose long sides lie
// 2.5 pixels either side of the line (its corners in float precision near the screen), and that
// crosses the screen from beyond one side to beyond the other. A parallel line that passes the
// screen by gives the device nothing.
TEST_F(DrawEntryDevice, ThickLinesKeepTheirWidthAtAnyLength) {
  ZeDod::Direct3D11Backend().DrawQuadrangleOption = [](const float* c, unsigned, int, int) -> int {
    QuadCorners().assign(c, c + 8);
    return 0;
  };
  for (const int half : {500000, 5000000, 15000000, 50000000, 2147483600}) {
    SCOPED_TRACE(half);
    QuadCorners().clear();
    EXPECT_EQ(DrawLineShape(-half, -half, half, half, 5, 5), 0);
    ASSERT_EQ(QuadCorners().size(), 8u);
    double lowest = 0, highest = 0;
    for (int i = 0; i < 4; ++i) {
      const double x = QuadCorners()[2 * i], y = QuadCorners()[2 * i + 1];
      EXPECT_NEAR(std::abs(x - y) / std::sqrt(2.0), 2.5, 1e-3) << "corner " << i;
      lowest = i == 0 ? x + y : std::min(lowest, x + y);
      highest = i == 0 ? x + y : std::max(highest, x + y);
    }
    EXPECT_LT(lowest, 0.0);
    EXPECT_GT(highest, 2.0 * 480);
  }
  QuadCorners().clear();
  EXPECT_EQ(DrawLineShape(-50000000, -50001000, 50000000, 49999000, 5, 5), 0);
  EXPECT_TRUE(QuadCorners().empty());
}

}  // namespace
