// The Direct3D 9 batch across blend changes, read back from the real window: overlapping graphs
// of one texture drawn in turn in the alpha, additive and opaque ways with the blend mode set
// back between them (as each picture does) land in the order they were drawn, show the pixels
// worked out by hand, and show exactly what the same draws show when each goes out on its own;
// translucent draws that differ only in their opacity stay in one batch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gpu/Gpu.h"
#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9WindowStart.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace d3d9_batch_blend_window {

using namespace ZeDod;
using d3d9_window_start::Path;
using d3d9_window_start::ShowFrame;
using d3d9_window_start::ShownWhen;
using d3d9_window_start::StartedLibrary;

// The screen's clear colour and the graph's one opaque colour.
constexpr std::uint32_t kBackground = 0x4080C0;  // 64, 128, 192
constexpr int kRed = 200, kGreen = 120, kBlue = 60;

class D3D9BatchBlendWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
  // A 32 x 32 graph of the one colour, on a Direct3D 9 start.
  static HandleValue StartWithGraph(const char* tag) {
    if (d3d9_window_start::StartLibraryInWindow(Path::Direct3D9, tag, 64, 128, 192) != 0) return -1;
    if (GetGraphicsApi() != 1) return -1;
    const HandleValue graph = CreateBlankGraph(32, 32);
    if (graph == -1 || FillGraph(graph, kRed, kGreen, kBlue, 255) != 0) return -1;
    return graph;
  }
};

// The four squares, each 32 x 32, in drawing order: half transparent, additive, opaque through
// the alpha mode, a quarter opaque. Each draw sets its mode and the mode goes back to 0 after it.
struct Square {
  int dx, dy, mode, param;
};
constexpr Square kSquares[4] = {{0, 0, 1, 128}, {16, 0, 2, 255}, {8, 16, 1, 255}, {24, 24, 1, 64}};

void DrawSquares(HandleValue graph, int x, int y, bool eachOnItsOwn) {
  for (const Square& s : kSquares) {
    SetBlendModeState(s.mode, s.param);
    EXPECT_EQ(BlitGraph(x + s.dx, y + s.dy, graph, 0), 0);
    if (eachOnItsOwn) Graphics_Backend_VertexBatch_Flush(0);
    SetBlendModeState(0, 255);
  }
}

std::uint32_t Rgb(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

int LargestChannelDifference(std::uint32_t a, std::uint32_t b) {
  int largest = 0;
  for (int shift : {0, 8, 16})
    largest = std::max(largest, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
  return largest;
}

TEST_F(D3D9BatchBlendWindow, OverlappingDrawsOfChangingBlendModesLandInOrderAsIfEachWentAlone) {
  StartedLibrary started;
  const HandleValue graph = StartWithGraph("d3d9-batch-blend");
  ASSERT_GT(graph, 0);
  ClearDrawTarget();
  DrawSquares(graph, 100, 100, false);
  DrawSquares(graph, 300, 100, true);
  ShowFrame(Path::Direct3D9);
  const zd_test::WindowPixels shown = ShownWhen(630, 470, kBackground);
  ASSERT_EQ(shown.width, 640);
  zd_test::SaveShownPng(shown);

  // Worked by hand: source alpha p / 255 over the cleared colour (64, 128, 192), the additive
  // square adds the graph's colour (clamped at 255), each result kept at eight bits.
  //   half (p 128): 200 x 0.50196 + 64 x 0.49804 = 132.3; green 124.0; blue 125.7
  //   additive over the background: 264 -> 255, 248, 252; over the half square: 255, 244, 186
  //   quarter (p 64) over the additive square: 200 x 0.25098 + 255 x 0.74902 = 241.2; green
  //   120 x 0.25098 + 248 x 0.74902 = 215.9; blue 203.8; over the background: 98.1, 126.0, 158.9
  struct Expected {
    int x, y;
    std::uint32_t rgb;
    const char* what;
  };
  const Expected expected[] = {
      {4, 4, Rgb(132, 124, 126), "half square alone"},
      {20, 4, Rgb(255, 244, 186), "additive over the half square"},
      {40, 4, Rgb(255, 248, 252), "additive alone"},
      {10, 18, Rgb(kRed, kGreen, kBlue), "opaque over the half square"},
      // Drawn after the additive square: the graph's colour, not the sum of the two.
      {20, 20, Rgb(kRed, kGreen, kBlue), "opaque over the additive and half squares"},
      {44, 26, Rgb(241, 216, 204), "quarter over the additive square"},
      {50, 50, Rgb(98, 126, 159), "quarter alone"},
      {70, 70, kBackground, "outside every square"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.what);
    const std::uint32_t batched = shown.At(100 + e.x, 100 + e.y), alone = shown.At(300 + e.x, 100 + e.y);
    EXPECT_LE(LargestChannelDifference(batched, e.rgb), 1) << std::hex << batched << " expected " << e.rgb;
    EXPECT_EQ(batched, alone) << std::hex << batched << " against " << alone;
  }
  // Every pixel of the batched squares as the squares drawn one by one.
  int unlike = 0;
  for (int y = 95; y < 165; ++y)
    for (int x = 95; x < 165; ++x) unlike += shown.At(x, y) != shown.At(x + 200, y) ? 1 : 0;
  EXPECT_EQ(unlike, 0);
}

TEST_F(D3D9BatchBlendWindow, TranslucentDrawsOfOtherOpacitiesGoOutInOneDraw) {
  StartedLibrary started;
  const HandleValue graph = StartWithGraph("d3d9-batch-opacity");
  ASSERT_GT(graph, 0);
  // The first draw of the mode prepares the device; what it leaves pending goes out first.
  SetBlendModeState(1, 200);
  ASSERT_EQ(BlitGraph(0, 0, graph, 0), 0);
  SetBlendModeState(0, 255);
  Graphics_Backend_VertexBatch_Flush(0);
  const int before = GetGraphicsState().FrameDrawCalls;
  for (int i = 0; i < 30; ++i) {
    SetBlendModeState(1, i % 3 == 0 ? 128 : 255);
    ASSERT_EQ(BlitGraph(10 + 17 * i, 40 + (i % 4) * 9, graph, 0), 0) << i;
    SetBlendModeState(0, 255);
  }
  EXPECT_EQ(GetGraphicsState().FrameDrawCalls, before);
  Graphics_Backend_VertexBatch_Flush(0);
  EXPECT_EQ(GetGraphicsState().FrameDrawCalls, before + 1);
  // A real change of the device's blend still breaks the batch: the additive draw is a second.
  SetBlendModeState(1, 128);
  ASSERT_EQ(BlitGraph(0, 200, graph, 0), 0);
  SetBlendModeState(2, 255);
  ASSERT_EQ(BlitGraph(40, 200, graph, 0), 0);
  SetBlendModeState(0, 255);
  Graphics_Backend_VertexBatch_Flush(0);
  EXPECT_EQ(GetGraphicsState().FrameDrawCalls, before + 3);
}

}  // namespace d3d9_batch_blend_window
