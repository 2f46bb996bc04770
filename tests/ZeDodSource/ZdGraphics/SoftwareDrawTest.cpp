// The software draw path: screens, the blend-graph size test, the draw-screen pixel, the fast
// sine and the wrappers' choice of rasteriser arguments.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "ZeDodSource/ZdMath/ZdMath.h"

namespace {

using namespace ZeDod;

// The rasteriser calls the wrappers made, as text.
std::vector<std::string> Calls;

// One list entry as text, so that a line from (0,0) to (9,0) reads "(0,0)-(9,0)".
std::string Line(const LineListEntry& e) {
  return "(" + std::to_string(e.X1) + "," + std::to_string(e.Y1) + ")-(" + std::to_string(e.X2) + "," +
         std::to_string(e.Y2) + ")";
}

// Adds one string for the whole call, not one for each line, so a wrapper that split its lines
// over several calls would fail the comparison.
void RecordLineList(MEMIMG*, const LineListEntry* list, int count) {
  std::string text = "lines";
  for (int i = 0; i < count; ++i) text += " " + Line(list[i]);
  Calls.push_back(text);
}

// Each corner takes four ints in v: x, y and the texture position. The texture position is written
// only when there is a source, so flat triangles are compared without it.
void RecordTriangle(MEMIMG*, const MEMIMG* source, const int* v, int transparent, const MEMIMG*, int colour) {
  std::string text = source != nullptr ? "textured" : "flat";
  for (int i = 0; i < 3; ++i) {
    text += " " + std::to_string(v[4 * i]) + "," + std::to_string(v[4 * i + 1]);
    if (source != nullptr) text += "/" + std::to_string(v[4 * i + 2]) + "," + std::to_string(v[4 * i + 3]);
  }
  text += " t" + std::to_string(transparent) + " c" + std::to_string(colour);
  Calls.push_back(text);
}

// The screens, draw host, rasterisers and draw target are global state that the tests change
// directly, so TearDown puts each back, even after a test that stopped halfway.
class SoftwareDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGraphicsBackendForTest();
    ResetGraphCreateOptionsForTest();
    InitializeMemImgTables();
    GetGraphicsBackendState().ScreenColourBits = 32;
    ASSERT_EQ(InitializeGraphHandle(), 0);
    Calls.clear();
  }
  void TearDown() override {
    ReleaseSoftwareScreens();
    GetSoftwareDrawHost() = SoftwareDrawHost{};
    SetSoftwareBlendImage(nullptr);
    ResetSoftwareRasterisers();
    // The value -2 stands for no graph as draw target. It is set before the graph handles are
    // ended, so the slot does not keep naming a graph that is gone.
    GraphDrawTargetSlots()[0] = -2;
    TerminateGraphHandle();
    ResetGraphicsBackendForTest();
  }
  // Copies the pixel's 2 or 4 bytes into the low end of a zeroed word, so a 16-bit pixel comes
  // back with its upper half 0. The position is not checked and must lie inside the image.
  static std::uint32_t RawPixel(const MEMIMG& image, int x, int y) {
    std::uint32_t raw = 0;
    std::memcpy(&raw, image.Pixels + y * image.Base->Pitch + x * GetMemImgPixelBytes(&image),
                GetMemImgPixelBytes(&image));
    return raw;
  }
};

// The index counts 65536ths of a turn, rounded and wrapped to 0..65535. For example -0.0001 x
// 65536 / (2 pi) is about -1.04, rounded -1, which wraps to 65535. Beyond 10 radians either way
// the index is -1 and the sine is computed instead of looked up.
TEST(FastSine, TableIndexAndExactRoutineBeyondTenRadians) {
  struct Case {
    float angle;
    int index;
  } cases[] = {{0.0f, 0}, {-0.0001f, 65535}, {0.0001f, 1}, {3.14159265f, 32768}, {-3.14159265f, 32768},
               {1.5707964f, 16384},
               // 10 x 65536 / (2 pi) = 104303.8, rounded 104304, which is 38768 past one turn.
               {10.0f, 38768}, {10.5f, -1}, {-10.5f, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    EXPECT_EQ(FastSinCosIndex(c.angle), c.index);
  }
  float s = -1, co = -1;
  FastSinCos(&s, &co, 0.0f);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(co, 1.0f);
  // The cosine is the sine a quarter turn on, 65536 / 4 = 16384 entries further.
  EXPECT_EQ(co, GetSineTable()[16384]);
  FastSinCos(&s, &co, 10.5f);
  EXPECT_FLOAT_EQ(s, static_cast<float>(std::sin(10.5)));
  EXPECT_FLOAT_EQ(co, static_cast<float>(std::cos(10.5)));
  FastSinCos(&s, &co, -0.0001f);
  EXPECT_EQ(s, GetSineTable()[65535]);
  // The quarter turn wraps at the table's end: 65535 + 16384 - 65536 = 16383.
  EXPECT_EQ(co, GetSineTable()[16383]);
}

TEST_F(SoftwareDraw, BlendGraphMustCoverTheGraph) {
  const HandleValue graph = CreateBlankGraph(100, 50);
  const HandleValue small = CreateBlankGraph(64, 64);
  const HandleValue large = CreateBlankGraph(128, 128);
  const HandleValue gone = CreateBlankGraph(128, 128);
  DeleteGraph(gone);
  const GraphRecord* record = GetGraphRecord(graph, 0);
  // 64 x 64 is taller than the graph's 50 rows but narrower than its 100 columns, and both sizes
  // must be covered. A deleted handle below gives -1, distinct from both answers.
  EXPECT_EQ(IsBlendGraphTooSmall(record, small), 1);
  EXPECT_EQ(IsBlendGraphTooSmall(record, large), 0);
  EXPECT_EQ(IsBlendGraphTooSmall(record, gone), -1);
  GetGraphicsBackendState().HardwareRenderingFlag = 1;  // the device checks for itself
  EXPECT_EQ(IsBlendGraphTooSmall(record, small), 0);
}

// In 5:6:5 the colour packs as 31 << 11 | 32 << 5 | 1 = 0xFC01.
TEST_F(SoftwareDraw, ScreensFollowTheDepthAndStartInTheClearColour) {
  struct Case {
    int bits;
    std::uint32_t cleared;  // (255, 128, 8) packed by hand
  } cases[] = {{16, 0xFC01}, {32, 0xFF8008}};
  // Set before the screens are made, because their setup asks for this colour when it fills them.
  GetSoftwareDrawHost().GetScreenClearColour = [](int* r, int* g, int* b, int* a) {
    *r = 255, *g = 128, *b = 8, *a = 255;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    GetGraphicsBackendState().ScreenColourBits = c.bits;
    GetGraphicsBackendState().ScreenWidth = 40;
    GetGraphicsBackendState().ScreenHeight = 30;
    ASSERT_EQ(SetupSoftwareScreens(), 0);
    SoftwareScreens& s = GetSoftwareScreens();
    EXPECT_EQ(GetMemImgPixelBytes(&s.Screen), c.bits / 8);
    EXPECT_EQ(s.Aux.Width, 40);
    EXPECT_EQ(s.GlyphWork[1].Base->AlphaFlag, 1);
    EXPECT_EQ(s.GlyphWork[0].Base->AlphaFlag, 0);
    // (39, 29) is the last pixel of the 40 x 30 screen, so the clear must have reached the far
    // corner. The mask leaves out the top byte of 32-bit pixels, which holds no colour.
    EXPECT_EQ(RawPixel(s.Screen, 39, 29) & (c.bits == 16 ? 0xFFFFu : 0xFFFFFFu), c.cleared);
    EXPECT_EQ(GetSoftwareDrawTarget(), &s.Screen);
    EXPECT_EQ(GetGraphicsBackendState().ScreenImage, &s.Screen);
    ReleaseSoftwareScreens();
    // The release must clear both pointers to the screen, or later draws would go to freed pixels.
    EXPECT_EQ(GetSoftwareDrawTarget(), nullptr);
    EXPECT_EQ(GetGraphicsBackendState().ScreenImage, nullptr);
  }
}

TEST_F(SoftwareDraw, DrawScreenPixelIsReadFromRowSixteen) {
  GetGraphicsBackendState().ScreenWidth = 20;
  // Row 16 is the last row of a screen 17 high.
  GetGraphicsBackendState().ScreenHeight = 17;
  ASSERT_EQ(SetupSoftwareScreens(), 0);
  MEMIMG& screen = GetSoftwareScreens().Screen;
  // Right and bottom are exclusive, so this covers the single pixel (5, 16).
  const RECT pixel{5, 16, 6, 17};
  FillMemImgRect(&screen, &pixel, 0x00123456);
  EXPECT_EQ(GetDrawScreenPixel(5), 0x00123456);
  for (int x : {20, 21, -1}) EXPECT_EQ(GetDrawScreenPixel(x), -1) << x;
  // A graph as the draw screen is read instead of the screen.
  const HandleValue target = CreateBlankGraph(8, 20);
  FillGraph(target, 0, 0, 255, 255);
  GraphDrawTargetSlots()[0] = target;
  EXPECT_EQ(GetDrawScreenPixel(3) & 0xFFFFFF, 0x0000FF);
  // Column 8 lies inside the 20-wide screen but just past the 8-wide graph: the limit comes from
  // the graph being read.
  EXPECT_EQ(GetDrawScreenPixel(8), -1);
  GraphDrawTargetSlots()[0] = -2;
  ReleaseSoftwareScreens();
  GetGraphicsBackendState().ScreenHeight = 16;  // no row 16
  ASSERT_EQ(SetupSoftwareScreens(), 0);
  EXPECT_EQ(GetDrawScreenPixel(0), -1);
}

TEST_F(SoftwareDraw, GraphBlitLandsOnTheScreenAtItsPoint) {
  GetGraphicsBackendState().ScreenWidth = 32;
  GetGraphicsBackendState().ScreenHeight = 32;
  ASSERT_EQ(SetupSoftwareScreens(), 0);
  const int area[4] = {0, 0, 32, 32};
  SetMemImgDrawArea(area);
  SetMemImgBlendMode(0, 255);
  SetMemImgDrawBright(0xFFFFFF);
  const HandleValue graph = CreateBlankGraph(4, 3);
  FillGraph(graph, 10, 200, 30, 255);
  EXPECT_EQ(SoftBlitGraph(6, 7, GetGraphRecord(graph, 0), 0), 0);
  const MEMIMG& screen = GetSoftwareScreens().Screen;
  // The 4 x 3 graph placed at (6, 7) covers columns 6 to 9 and rows 7 to 9. The checks take its
  // first and last pixel, then the first one outside on the right and below. 10, 200, 30 is
  // 0x0AC81E.
  EXPECT_EQ(RawPixel(screen, 6, 7) & 0xFFFFFF, 0x0AC81Eu);
  EXPECT_EQ(RawPixel(screen, 9, 9) & 0xFFFFFF, 0x0AC81Eu);
  EXPECT_EQ(RawPixel(screen, 10, 9) & 0xFFFFFF, 0u);
  EXPECT_EQ(RawPixel(screen, 9, 10) & 0xFFFFFF, 0u);
  // Without a draw target nothing is drawn and nothing fails.
  SetSoftwareDrawTarget(nullptr);
  EXPECT_EQ(SoftBlitGraph(0, 0, GetGraphRecord(graph, 0), 0), 0);
  EXPECT_EQ(RawPixel(screen, 0, 0) & 0xFFFFFF, 0u);
}

TEST_F(SoftwareDraw, WrappersHandTheRasterisersTheShapesCorners) {
  GetGraphicsBackendState().ScreenWidth = 32;
  GetGraphicsBackendState().ScreenHeight = 32;
  ASSERT_EQ(SetupSoftwareScreens(), 0);
  // From here on the wrappers draw nothing and only leave text in Calls.
  GetSoftwareRasterisers().RasterLineList = RecordLineList;
  GetSoftwareRasterisers().RasterTriangle = RecordTriangle;
  const HandleValue graph = CreateBlankGraph(16, 8);
  const GraphRecord* record = GetGraphRecord(graph, 0);
  // The frame's right and bottom are exclusive, so 10 becomes 9. The triangle's last argument
  // picks outline (2) or filled (1). Four-cornered shapes become two triangles sharing a diagonal,
  // and the deformed blit cuts its fractions off: 0.9 becomes 0 and 31.99 becomes 31. Its texture
  // corners are the 16 x 8 graph's own edges.
  struct Case {
    void (*draw)(const GraphRecord*);
    std::vector<std::string> calls;
  } cases[] = {
      {[](const GraphRecord*) { SoftDrawBoxFrame(0, 0, 10, 10, 7); },
       {"lines (0,0)-(9,0) (9,0)-(9,9) (9,9)-(0,9) (0,9)-(0,0)"}},
      {[](const GraphRecord*) { SoftDrawTriangleShape(1, 2, 3, 4, 5, 6, 7, 2); },
       {"lines (1,2)-(3,4) (3,4)-(5,6) (5,6)-(1,2)"}},
      {[](const GraphRecord*) { SoftDrawTriangleShape(1, 2, 3, 4, 5, 6, 7, 1); }, {"flat 1,2 3,4 5,6 t0 c7"}},
      {[](const GraphRecord*) { SoftDrawQuad(0, 0, 10, 0, 0, 10, 10, 10, 9); },
       {"flat 0,0 10,0 10,10 t0 c9", "flat 0,10 10,10 10,0 t0 c9"}},
      {[](const GraphRecord* g) { SoftBlitGraphDeformedF(0.9f, 0, 20, 1.5f, 2, 30, 22, 31.99f, g, 1); },
       {"textured 0,0/0,0 20,1/16,0 2,30/0,8 t1 c0", "textured 20,1/16,0 2,30/0,8 22,31/16,8 t1 c0"}},
  };
  for (const Case& c : cases) {
    // The whole list is compared, so calls left from the case before would make this one fail.
    Calls.clear();
    c.draw(record);
    EXPECT_EQ(Calls, c.calls);
  }
}

}  // namespace
