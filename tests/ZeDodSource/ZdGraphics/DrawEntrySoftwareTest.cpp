// The draw entries on the software path: what each entry asks of the software rasterisers
// (through a recording table), the point blit's pixels, the tiling and the empty draw area.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdGraphics/GraphicsModuleFixture.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"

namespace {

using namespace ZeDod;
using zd_test::GraphicsModuleTest;

// Runs the draw entries on the software path and judges them in two ways: by the rasteriser calls
// they make, or by the pixels left in the 32-bit software screen. The stretched, triangle, fill
// and line rasterisers are swapped for lambdas that append a name and integer arguments to one
// shared list, so they leave no pixels behind. The point blit is not swapped, so its output can be
// read back from screen memory. The fixture builds the screens, selects one as draw target,
// installs the recorders and paints a graph. A test clears the list before a draw whose calls it
// compares.
struct RasterCall {
  std::string name;
  std::vector<int> args;
};
// The list is a function-local static because the recording lambdas capture nothing and so cannot
// reach a fixture member. It outlives each test, hence the clear when the recorders are installed.
std::vector<RasterCall>& RasterCalls() {
  static std::vector<RasterCall> calls;
  return calls;
}

// Stretched, triangle, fill and line rasterisers record their calls; the point blit draws.
void InstallRecordingRasterisers() {
  RasterCalls().clear();
  SoftwareRasterisers& r = GetSoftwareRasterisers();
  r.BlitStretched = [](MEMIMG*, const MEMIMG*, const RECT* rect, int transparent, const MEMIMG*) {
    RasterCalls().push_back({"BlitStretched", {rect->left, rect->top, rect->right, rect->bottom, transparent}});
  };
  // The vertices lie four ints apart, so x and y of the three corners are at 0/1, 4/5 and 8/9. The
  // other two ints of a vertex are not recorded.
  r.RasterTriangle = [](MEMIMG*, const MEMIMG*, const int* v, int, const MEMIMG*, int colour) {
    RasterCalls().push_back({"RasterTriangle", {v[0], v[1], v[4], v[5], v[8], v[9], colour}});
  };
  r.FillRect = [](MEMIMG*, const RECT* rect, int colour) {
    RasterCalls().push_back({"FillRect", {rect->left, rect->top, rect->right, rect->bottom, colour}});
  };
  r.RasterLine = [](MEMIMG*, int x1, int y1, int x2, int y2, int colour) {
    RasterCalls().push_back({"RasterLine", {x1, y1, x2, y2, colour}});
  };
}

class DrawEntrySoftware : public GraphicsModuleTest {
 protected:
  // The colour type and depth are set before the screens are created, because ScreenPixel reads
  // four bytes per pixel. The draw target is a pointer into the created screens, so it can only be
  // set after them.
  void SetUp() override {
    GraphicsModuleTest::SetUp();
    SetMemImgDefaultColorType(MemImgColorXrgb8);
    GetGraphicsBackendState().ScreenColourBits = 32;
    ASSERT_EQ(SetupSoftwareScreens(), 0);
    UseScreen(false);
    SetSoftwareDrawTarget(&GetSoftwareScreens().Screen);
    InstallRecordingRasterisers();
    graph = CreateBlankGraph(32, 32);
    ASSERT_GE(graph, 0);
    // A graph of distinct pixels: red = x * 8, green = y * 8.
    GraphRecord* record = GetGraphRecord(graph, 0);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        RECT p{x, y, x + 1, y + 1};
        // The highest value is 31 * 8 = 248, so no channel overflows and each position has its own
        // colour. The fixed blue of 77 (0x4D) makes even pixel (0, 0) differ from a cleared
        // screen.
        FillMemImgRect(&record->Image, &p, PackPixelColor(record->Image.Base->Format, x * 8, y * 8, 77, 255));
      }
    }
  }
  // The rasteriser table and the draw target outlive the test, so both are put back. Otherwise
  // later draws would reach the recorders or a screen that has been released.
  void TearDown() override {
    ResetSoftwareRasterisers();
    ReleaseSoftwareScreens();
    SetSoftwareDrawTarget(nullptr);
    GraphicsModuleTest::TearDown();
  }
  // The pitch counts bytes, and the top byte is masked off because it carries no colour here.
  // There is no bounds check: the caller must stay inside the screen.
  static std::uint32_t ScreenPixel(int x, int y) {
    const MEMIMG& s = GetSoftwareScreens().Screen;
    return *reinterpret_cast<const std::uint32_t*>(s.Pixels + y * s.Base->Pitch + x * 4) & 0x00FFFFFFu;
  }
  // Pixels come row by row from the top, so the one at (i, j) has index (j - y) * w + (i - x).
  static std::vector<std::uint32_t> ScreenRows(int x, int y, int w, int h) {
    std::vector<std::uint32_t> out;
    for (int j = y; j < y + h; ++j) {
      for (int i = x; i < x + w; ++i) out.push_back(ScreenPixel(i, j));
    }
    return out;
  }
  HandleValue graph = -1;
};

TEST_F(DrawEntrySoftware, EachEntryReachesItsRasteriser) {
  struct Case {
    const char* what;
    std::function<int(HandleValue)> draw;
    std::vector<RasterCall> calls;
  };
  // Right and bottom edges are exclusive: thickness 3 around y = 10 covers rows 9 to 11, giving 9
  // and 12. Thickness 4 spans 8 to 12 as two triangles sharing the diagonal (20, 8)-(10, 12). A
  // flip swaps edges instead of setting a flag: the 32-high graph at y = 6 gets top 38 and bottom
  // 6. Scale 2 gives 7 + 64 = 71 and 9 + 64 = 73.
  const Case cases[] = {
      {"thickness-3 line is a box", [](HandleValue) { return DrawLineShape(10, 10, 20, 10, 5, 3); },
       {{"FillRect", {10, 9, 20, 12, 5}}}},
      {"thin line", [](HandleValue) { return DrawLineShape(1, 2, 3, 4, 5, 1); }, {{"RasterLine", {1, 2, 3, 4, 5}}}},
      {"thickness-4 line is two triangles", [](HandleValue) { return DrawLineShape(10, 10, 20, 10, 5, 4); },
       {{"RasterTriangle", {10, 8, 20, 8, 10, 12, 5}}, {"RasterTriangle", {20, 12, 10, 12, 20, 8, 5}}}},
      {"a zero-length even line draws nothing", [](HandleValue) { return DrawLineShape(30, 30, 30, 30, 5, 4); }, {}},
      {"mirrored stretch keeps its corners", [](HandleValue g) { return BlitGraphStretched(50, 10, 18, 42, g, 1); },
       {{"BlitStretched", {50, 10, 18, 42, 1}}}},
      {"flipped y", [](HandleValue g) { return BlitGraphFlipped(5, 6, g, 1, 0, 1); },
       {{"BlitStretched", {5, 38, 37, 6, 1}}}},
      {"transformed at scale 2", [](HandleValue g) { return BlitGraphTransformed(7, 9, g, 2.0, 2.0, 0.0); },
       {{"BlitStretched", {7, 9, 71, 73, 1}}}},
  };
  for (const Case& c : cases) {
    RasterCalls().clear();
    EXPECT_EQ(c.draw(graph), 0) << c.what;
    // Fatal on purpose: the loop below indexes the recorded calls by the expected count. For the
    // zero-length line this is the only check that nothing was drawn.
    ASSERT_EQ(RasterCalls().size(), c.calls.size()) << c.what;
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      EXPECT_EQ(RasterCalls()[i].name, c.calls[i].name) << c.what;
      EXPECT_EQ(RasterCalls()[i].args, c.calls[i].args) << c.what;
    }
  }
}

TEST_F(DrawEntrySoftware, TransformedWithoutChangeDrawsTheSamePixelsAsAPlainBlit) {
  ASSERT_EQ(BlitGraph(100, 50, graph, 0), 0);
  const std::vector<std::uint32_t> plain = ScreenRows(100, 50, 32, 32);
  EXPECT_EQ(plain[0], 0x00004D);
  EXPECT_EQ(plain[31 * 32 + 31], 0xF8F84Du);
  // Without the clear, the second comparison would pass on pixels left by the first blit.
  ClearDrawTarget();
  EXPECT_EQ(ScreenPixel(100, 50), 0u);
  // The stretched blit only records here, so equal pixels also show that scale 1 with angle 0 ends
  // in the point blit.
  ASSERT_EQ(BlitGraphTransformed(100, 50, graph, 1.0, 1.0, 0.0), 0);
  EXPECT_EQ(ScreenRows(100, 50, 32, 32), plain);
  // The source-rectangle draw shows only its part, at its place.
  ClearDrawTarget();
  // Three by two pixels are taken from (8, 4) of the graph. The first is red 64, green 32, or
  // 0x40204D; the last comes from (10, 5), red 80, green 40, or 0x50284D. The neighbours at x =
  // 199 and x = 203 must stay black.
  ASSERT_EQ(BlitGraphRect(200, 100, 8, 4, 3, 2, graph, 0), 0);
  EXPECT_EQ(ScreenPixel(200, 100), 0x40204Du);
  EXPECT_EQ(ScreenPixel(202, 101), 0x50284Du);
  EXPECT_EQ(ScreenPixel(203, 101), 0u);
  EXPECT_EQ(ScreenPixel(199, 100), 0u);
  int a[4];
  GetDrawArea(&a[0], &a[1], &a[2], &a[3]);
  EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{0, 0, 640, 480}));
}

TEST_F(DrawEntrySoftware, TilingAndTheEmptyDrawArea) {
  SetDrawClipRect(5, 6, 600, 400);
  RasterCalls().clear();
  EXPECT_EQ(TileGraphInRect(100, 100, 200, 200, 0, 0, graph, 1.0, 0.0), 0);
  // The box is centred on (150, 150) and tiles are 32 wide. Seven tiles centred there span 38 to
  // 262 and cover 100 to 200, while five would reach only 70 to 230 if cut at whole tiles around
  // the box, so the entry lays out 7 * 7 = 49.
  EXPECT_EQ(RasterCalls().size(), 49u);
  EXPECT_EQ(RasterCalls()[0].args, (std::vector<int>{150 - 112, 150 - 112, 150 - 80, 150 - 80, 1}));
  int a[4];
  GetDrawArea(&a[0], &a[1], &a[2], &a[3]);
  // The area was set to something other than the full screen, so a tiling that left its own clip
  // behind, or reset to the whole screen, would show up here.
  EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{5, 6, 600, 400}));
  EXPECT_EQ(TileGraphInRect(100, 100, 200, 200, 0, 0, graph, 0.0, 0.0), -1);
  // Left equals right, so the area has no width. Draws into it still report success.
  SetDrawClipRect(0, 0, 0, 480);
  RasterCalls().clear();
  EXPECT_EQ(FillBoxShape(0, 0, 10, 10, 1), 0);
  EXPECT_EQ(BlitGraph(0, 0, graph, 0), 0);
  EXPECT_TRUE(RasterCalls().empty());
  SetDrawClipRect(0, 0, 640, 480);
  // The point blit is not recorded, so only the screen can show that it drew nothing. The graph's
  // first pixel is 0x00004D, which would be visible here.
  EXPECT_EQ(ScreenPixel(0, 0), 0u);
}

}  // namespace
