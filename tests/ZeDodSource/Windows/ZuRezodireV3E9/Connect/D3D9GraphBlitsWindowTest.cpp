// Graphs stretched, rotated, on four corners and by caller quads on a Direct3D 9 start: where
// the vertices land in the batch (worked out by hand from the half-pixel placement and the
// centring rules), what is refused, what is drawn at once, and the window compared with the
// same calls on Direct3D 11.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9WindowStart.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphBlits.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"

namespace d3d9_graph_blits_window {

using namespace ZeDod;
using namespace d3d9_window_start;
using d3d9_window_start::Path;

// A w x h graph whose every pixel has its own opaque colour.
std::uint32_t Texel(int x, int y) {
  return static_cast<std::uint32_t>(40 + 6 * x) << 16 | static_cast<std::uint32_t>(30 + 7 * y) << 8 |
         static_cast<std::uint32_t>((11 * x + 5 * y) & 255);
}
HandleValue LoadPattern(int w, int h) {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = Texel(x, y);
      rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
    }
  const std::vector<std::uint8_t> png = zd_test::EncodeRgbPng(w, h, rgb);
  return LoadGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
}

// Vertex i of what the batch holds (x, y, u, v of the plain kind).
struct Placed {
  float x, y, u, v;
};
Placed Vertex(int i) {
  const std::uint8_t* at = D3D9VertexBatch.Buffers[1] + i * kD3D9VertexStride[1];
  Placed p{};
  std::memcpy(&p.x, at, 4);
  std::memcpy(&p.y, at + 4, 4);
  std::memcpy(&p.u, at + 20, 4);
  std::memcpy(&p.v, at + 24, 4);
  return p;
}

class D3D9GraphBlitsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
  static void Empty() { Graphics_Backend_VertexBatch_Flush(0); }
};

TEST_F(D3D9GraphBlitsWindow, VerticesSitHalfAPixelUpLeftAndClipToTheDrawArea) {
  StartedLibrary started;
  ASSERT_EQ(StartLibraryInWindow(Path::Direct3D9, "d3d9-blits"), 0);
  ASSERT_EQ(GetGraphicsApi(), 1);
  const HandleValue graph = LoadPattern(32, 32);
  const GraphRecord* g = GetGraphRecord(graph, 0);
  ASSERT_NE(g, nullptr);
  const float texW = static_cast<float>(g->Tiles[0].Piece->TextureWidth);

  Empty();
  ASSERT_EQ(Graphics_D3D9_BlitGraph(0, 0, 0.0f, 0.0f, g, nullptr, 0, 0), 0);
  ASSERT_EQ(D3D9VertexBatch.VertexType, 1);
  ASSERT_EQ(D3D9VertexBatch.PendingCount, 6);
  EXPECT_EQ(Vertex(0).x, -0.5f);
  EXPECT_EQ(Vertex(0).y, -0.5f);
  EXPECT_EQ(Vertex(3).x, 31.5f);

  // Left of the area: the quad starts at its edge, u by the distance cut off.
  Empty();
  SetDrawClipRect(10, 0, 640, 480);
  ASSERT_EQ(Graphics_D3D9_BlitGraph(5, 0, 5.0f, 0.0f, g, nullptr, 0, 0), 0);
  EXPECT_EQ(Vertex(0).x, 10.0f);
  EXPECT_FLOAT_EQ(Vertex(0).u, (10 - 5 + 0.5f) / texW);
  // Stretched twice as wide from x = 4: the clamp edge is the area's left less half a pixel.
  Empty();
  ASSERT_EQ(Graphics_D3D9_BlitGraphStretched(4, 0, 68, 32, 4.0f, 0.0f, 68.0f, 32.0f, g, nullptr, 0, 1), 0);
  EXPECT_EQ(Vertex(0).x, 9.5f);
  EXPECT_FLOAT_EQ(Vertex(0).u, (9.5f - 3.5f) / (texW * 2.0f));
  EXPECT_EQ(Vertex(3).x, 67.5f);
  SetDrawClipRect(0, 0, 640, 480);

  // Refusals: no width, no scale, more than one tile for caller quads.
  EXPECT_EQ(Graphics_D3D9_BlitGraphStretched(10, 10, 10, 50, 10.0f, 10.0f, 10.0f, 50.0f, g, nullptr, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D9_BlitGraphRotated(50, 50, 50.0f, 50.0f, g, nullptr, 0.0, 1.0), -1);
  EXPECT_EQ(Graphics_D3D9_BlitGraphRotatedF(50.0f, 50.0f, 0.0f, 1.0f, g, nullptr), -1);
  GraphRecord twoTiles = *g;
  twoTiles.TileCount = 2;
  const float quad[16] = {0, 0, 0, 0, 10, 0, 1, 0, 0, 10, 0, 1, 10, 10, 1, 1};
  const DrawParamsRecord params{1, quad, graph, 0};
  EXPECT_EQ(Graphics_D3D9_BlitGraphByParams(params, &twoTiles, nullptr), -1);
  Empty();
  ASSERT_EQ(Graphics_D3D9_BlitGraphByParams(params, g, nullptr), 0);
  EXPECT_EQ(D3D9VertexBatch.PendingCount, 6);
  EXPECT_EQ(Vertex(3).x, 10.0f);
  EXPECT_EQ(Vertex(3).u, 1.0f);
}

TEST_F(D3D9GraphBlitsWindow, RotationCentresByParityScaleAndFilter) {
  StartedLibrary started;
  ASSERT_EQ(StartLibraryInWindow(Path::Direct3D9, "d3d9-blits"), 0);
  const GraphRecord* even = GetGraphRecord(LoadPattern(32, 32), 0);
  const GraphRecord* odd = GetGraphRecord(LoadPattern(31, 31), 0);
  const GraphRecord* mixed = GetGraphRecord(LoadPattern(32, 31), 0);
  ASSERT_TRUE(even != nullptr && odd != nullptr && mixed != nullptr);
  struct Case {
    const GraphRecord* graph;
    float cx, cy, scale, angle;
    int filter;
    float x, y;  // the first vertex
  };
  const float quarter = static_cast<float>(std::acos(0.0));
  const Case cases[] = {
      {even, 100, 100, 1, 0, 0, 83.5f, 83.5f},      // even: half a pixel up-left of the centre
      {odd, 100, 100, 1, 0, 0, 84.5f, 84.5f},       // odd: the centre pixel's middle
      {mixed, 100, 100, 1, 0, 0, 84.5f, 84.5f},     // even side less half a pixel
      {even, 100, 100, 2, 0, 0, 67.5f, 67.5f},      // scaled: as even
      {even, 100, 100, 1, 0, 1, 83.5f, 83.5f},      // bilinear: the float centre less half
      {even, 100.5f, 100.5f, 1, 0, 0, 84.0f, 84.0f},  // fractional centre: the whole centre
      // Fractional centre turned a quarter: edges along whole columns and rows move half a pixel.
      {even, 100.5f, 100.5f, 1, quarter, 0, 115.5f, 83.5f},
  };
  for (const Case& c : cases) {
    SetTextureFilterMode(c.filter);
    Empty();
    ASSERT_EQ(Graphics_D3D9_BlitGraphRotated(static_cast<int>(c.cx), static_cast<int>(c.cy), c.cx, c.cy, c.graph, nullptr,
                                             c.scale, c.angle),
              0);
    ASSERT_EQ(D3D9VertexBatch.PendingCount, 6);
    EXPECT_NEAR(Vertex(0).x, c.x, 1e-4) << c.graph->Width << "x" << c.graph->Height << " at " << c.cx << " scale "
                                        << c.scale << " angle " << c.angle << " filter " << c.filter;
    EXPECT_NEAR(Vertex(0).y, c.y, 1e-4);
  }
  SetTextureFilterMode(0);
}

TEST_F(D3D9GraphBlitsWindow, AFourCornerRectangleIsOneQuadATrapezoidAGridDrawnAtOnce) {
  StartedLibrary started;
  ASSERT_EQ(StartLibraryInWindow(Path::Direct3D9, "d3d9-blits"), 0);
  const GraphRecord* g = GetGraphRecord(LoadPattern(32, 32), 0);
  ASSERT_NE(g, nullptr);
  Empty();
  const int calls = GetGraphicsState().FrameDrawCalls;
  const float rectangle[8] = {10, 10, 50, 10, 10, 40, 50, 40};
  ASSERT_EQ(Graphics_D3D9_BlitGraphDeformed(rectangle, g, nullptr, 1), 0);
  EXPECT_EQ(D3D9VertexBatch.PendingCount, 6);
  EXPECT_EQ(GetGraphicsState().FrameDrawCalls, calls);
  Empty();
  const int before = GetGraphicsState().FrameDrawCalls;
  const float trapezoid[8] = {20, 10, 40, 10, 10, 40, 50, 40};
  ASSERT_EQ(Graphics_D3D9_BlitGraphDeformed(trapezoid, g, nullptr, 1), 0);
  EXPECT_EQ(D3D9VertexBatch.PendingCount, 0);
  EXPECT_EQ(GetGraphicsState().FrameDrawCalls, before + 1);

  // A 40 x 40 grid: 80 indices a row pair and 2 to join the next; twelve pairs fit in 1000, so
  // the 39 pairs go out in draws of 12, 12, 12 and 3.
  std::vector<std::uint8_t> grid(40 * 40 * 28, 0);
  const int start = GetGraphicsState().FrameDrawCalls;
  EXPECT_EQ(Graphics_D3D9_DrawGridMesh(grid.data(), 40, 40), 0);
  EXPECT_EQ(GetGraphicsState().FrameDrawCalls, start + 4);
  EXPECT_EQ(Graphics_D3D9_DrawGridMesh(grid.data(), 1, 40), -1);
}

// Border wipes: a flat graph drawn as the screen transition draws (blend mode 1 at 255) through
// a blend graph whose value is its column, 0 to 255, over a box of another colour, one strip per
// border range and position.
constexpr int kWipeRanges[] = {1, 64, 255};
constexpr int kWipePositions[] = {0, 128, 255};
constexpr std::uint32_t kWipeColour = 0xE62878, kWipeGround = 0x14C83C;
constexpr int kWipeX = 10;
int WipeY(int strip) { return 140 + 8 * strip; }
HandleValue LoadFlat(int w, int h, std::uint32_t colour) {
  std::vector<std::uint8_t> rgb;
  for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), std::uint8_t(colour)});
  const std::vector<std::uint8_t> png = zd_test::EncodeRgbPng(w, h, rgb);
  return LoadGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
}
void DrawWipeScene() {
  const HandleValue graph = LoadFlat(256, 6, kWipeColour);
  std::vector<std::uint8_t> grey;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 256; ++x) grey.insert(grey.end(), {std::uint8_t(x), std::uint8_t(x), std::uint8_t(x)});
  const std::vector<std::uint8_t> png = zd_test::EncodeRgbPng(256, 6, grey);
  SetGraphCreateAlphaChannel(1);  // made as a transition image is loaded: a blend graph
  const HandleValue blend = LoadGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  SetGraphCreateAlphaChannel(0);
  ASSERT_GT(graph, 0);
  ASSERT_GT(blend, 0);
  int strip = 0;
  for (int range : kWipeRanges)
    for (int position : kWipePositions) {
      const int y = WipeY(strip++);
      DrawBoxShape(kWipeX, y, kWipeX + 256, y + 6, MakeScreenColor(kWipeGround >> 16, kWipeGround >> 8 & 255, kWipeGround & 255), 1);
      SetBlendModeState(1, 255);
      SelectBlendGraph(blend, position, range);
      BlitGraph(kWipeX, y, graph, 0);
      SelectBlendGraph(-1, 0, 0);
      SetBlendModeState(0, 255);
    }
}

// The same calls on each back end, drawn and read back.
void DrawBlitScene() {
  const HandleValue graph = LoadPattern(32, 32);
  const HandleValue wide = LoadPattern(48, 20);
  BlitGraph(10, 10, graph, 0);
  BlitGraphStretched(60, 10, 124, 42, graph, 0);
  BlitGraphRotated(166, 26, graph, 1.0, std::acos(0.0));
  BlitGraphRotated(216, 26, wide, 1.0, 0.0);
  const float corners[8] = {270, 10, 330, 10, 340, 60, 260, 60};  // top-left, top-right, bottom-right, bottom-left
  BlitGraphDeformedF(corners, graph, 1, 0);
  const float square[8] = {360, 10, 392, 10, 392, 42, 360, 42};
  BlitGraphDeformedF(square, graph, 1, 0);
  // Blend modes over a coloured box.
  for (int mode = 1; mode <= 4; ++mode) {
    const int x = 10 + 50 * (mode - 1);
    DrawBoxShape(x, 80, x + 40, 120, MakeScreenColor(90, 140, 200), 1);
    SetBlendModeState(mode, 128);
    BlitGraph(x + 4, 84, graph, 0);
    SetBlendModeState(0, 255);
  }
  DrawWipeScene();
}

// The blit scene drawn on a path and read back.
zd_test::WindowPixels ShownScene(Path path, int* shadersUsed = nullptr) {
  StartedLibrary started;
  EXPECT_EQ(StartLibraryInWindow(path, "d3d9-blit-scene"), 0) << Name(path);
  EXPECT_EQ(GetGraphicsApi(), ApiOf(path));
  if (shadersUsed != nullptr) *shadersUsed = D3D9Shaders.ShaderUsable;
  DrawBlitScene();
  ShowFrame(path);
  return ShownWhen(10, 10, Texel(0, 0));
}

// Pixels of the Direct3D 9 scene more than 1 apart from Direct3D 11's. The trapezoid is a grid
// whose slanted edges and texel rows pass exactly through pixel centres here and there: each
// back end settles those ties its own way, so there a pixel may match one of Direct3D 11's
// neighbours instead (counted in `offByOne`).
int SceneApartFromDirect3D11(const zd_test::WindowPixels& nine, const zd_test::WindowPixels& eleven, int* offByOne) {
  const auto near = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (ChannelsApart(nine.At(x, y), eleven.At(x + dx, y + dy), 1) == 0) return true;
    return false;
  };
  int apart = 0;
  *offByOne = 0;
  for (int y = 1; y < WipeY(9); ++y)
    for (int x = 1; x < 400; ++x) {
      const bool trapezoid = x >= 255 && x < 345 && y < 65;
      if (ChannelsApart(nine.At(x, y), eleven.At(x, y), 1) == 0) continue;
      if (trapezoid && near(x, y))
        ++*offByOne;
      else
        ++apart;
    }
  return apart;
}

TEST_F(D3D9GraphBlitsWindow, TheSceneEqualsDirect3D11sWithinOne) {
  const zd_test::WindowPixels nine = ShownScene(Path::Direct3D9);
  zd_test::SaveShownPng(nine);
  const zd_test::WindowPixels eleven = ShownScene(Path::Direct3D11);
  ASSERT_EQ(nine.width, 640);
  ASSERT_EQ(eleven.width, 640);
  EXPECT_EQ(nine.At(10, 10), Texel(0, 0));
  EXPECT_EQ(nine.At(41, 41), Texel(31, 31));
  int offByOne = 0;
  EXPECT_EQ(SceneApartFromDirect3D11(nine, eleven, &offByOne), 0);
  EXPECT_LT(offByOne, 100);
}

// An adapter of shaders 1.1 draws the scene through the fixed-function stages, and blend mode 3
// without a subtracting blend operation through the front end's inversion: the same pixels.
TEST_F(D3D9GraphBlitsWindow, TheSceneOnAShader11AdapterEqualsDirect3D11sWithinOne) {
  ZdGpuD3D9UseCapsProfileForTest("ps11");
  int shadersUsed = -1;
  const zd_test::WindowPixels nine = ShownScene(Path::Direct3D9, &shadersUsed);
  ZdGpuD3D9UseCapsProfileForTest(nullptr);
  EXPECT_EQ(shadersUsed, 0);
  const zd_test::WindowPixels eleven = ShownScene(Path::Direct3D11);
  ASSERT_EQ(nine.width, 640);
  ASSERT_EQ(eleven.width, 640);
  EXPECT_EQ(nine.At(10, 10), Texel(0, 0));
  int offByOne = 0;
  EXPECT_EQ(SceneApartFromDirect3D11(nine, eleven, &offByOne), 0);
  EXPECT_LT(offByOne, 100);
}

// The wipe strips alone, drawn on a path and read back once the skipped strip shows its box.
zd_test::WindowPixels ShownWipe(Path path) {
  StartedLibrary started;
  EXPECT_EQ(StartLibraryInWindow(path, "d3d9-wipe"), 0) << Name(path);
  EXPECT_EQ(GetGraphicsApi(), ApiOf(path));
  DrawWipeScene();
  ShowFrame(path);
  return ShownWhen(kWipeX + 10, WipeY(2), kWipeGround);
}

int Channel(std::uint32_t colour, int shift) { return static_cast<int>(colour >> shift & 0xFF); }

// The software path weighs each pixel by its border table, a ramp range + 1 values wide; the
// devices have three ramp widths (range up to 64, up to 128, above) and a plain alpha test at
// range 1. The two agree within 1 of 255 in the weight where the range is a band's widest (64,
// 128, 255) or the position leaves every weight whole (0), except at range 64 with a position
// inside the blend values, where the table's steps of 256 / 65 against the device's 4 move the
// weight by up to 6: that strip is checked against the device's own band instead. At range 1
// the software ramp is two values wide, so the column whose value equals the position is half
// drawn there and whole on the devices.
TEST_F(D3D9GraphBlitsWindow, BorderWipesShowAsOnTheSoftwarePathWithinTwo) {
  const zd_test::WindowPixels nine = ShownWipe(Path::Direct3D9);
  const zd_test::WindowPixels soft = ShownWipe(Path::Software);
  ASSERT_EQ(nine.width, 640);
  ASSERT_EQ(soft.width, 640);
  zd_test::SaveShownPng(nine);
  int strip = 0;
  for (int range : kWipeRanges)
    for (int position : kWipePositions) {
      const int y = WipeY(strip++);
      SCOPED_TRACE("range " + std::to_string(range) + ", position " + std::to_string(position));
      int beyondSoftware = 0, beyondBand = 0, wrongStep = 0;
      for (int row = y; row < y + 6; ++row)
        for (int b = 0; b < 256; ++b) {
          const std::uint32_t got = nine.At(kWipeX + b, row);
          if (position == 255) {
            // The wipe's end: the draw is discarded, whatever the range.
            wrongStep += got != kWipeGround;
          } else if (range == 1) {
            // Drawn exactly where the blend value reaches the position, untouched elsewhere.
            wrongStep += got != (b >= position ? kWipeColour : kWipeGround);
          }
          if (range == 64 && position == 128) {
            // Range 2..64 at position 128: the texture factor's alpha is 255 - 638 x 255 / 1024
            // = 97, subtracted from the blend value, and the next stage multiplies by 4.
            const double weight = std::clamp(4.0 * (b - 97) / 255.0, 0.0, 1.0);
            for (int shift : {0, 8, 16}) {
              const double ground = Channel(kWipeGround, shift), want = ground + (Channel(kWipeColour, shift) - ground) * weight;
              beyondBand += std::abs(Channel(got, shift) - want) > 1.5;
            }
            continue;
          }
          if (range == 1 && b == position) continue;
          beyondSoftware += ChannelsApart(got, soft.At(kWipeX + b, row), 2) != 0;
        }
      EXPECT_EQ(beyondSoftware, 0);
      EXPECT_EQ(beyondBand, 0);
      EXPECT_EQ(wrongStep, 0);
    }
  // The ends of the ramps: everything shown at position 0, nothing at 255.
  EXPECT_EQ(nine.At(kWipeX, WipeY(3)), kWipeColour);
  EXPECT_EQ(nine.At(kWipeX + 255, WipeY(8)), kWipeGround);
}

TEST_F(D3D9GraphBlitsWindow, AnEvenGraphTurnedByNothingLandsOnThePlainBlitsPixels) {
  StartedLibrary started;
  ASSERT_EQ(StartLibraryInWindow(Path::Direct3D9, "d3d9-blits"), 0);
  const HandleValue graph = LoadPattern(32, 32);
  const GraphRecord* g = GetGraphRecord(graph, 0);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(Graphics_D3D9_BlitGraph(100, 100, 100.0f, 100.0f, g, nullptr, 0, 1), 0);
  ASSERT_EQ(Graphics_D3D9_BlitGraphRotated(216, 116, 216.0f, 116.0f, g, nullptr, 1.0, 0.0), 0);
  ShowFrame(Path::Direct3D9);
  const zd_test::WindowPixels shown = ShownWhen(200, 100, Texel(0, 0));
  ASSERT_EQ(shown.width, 640);
  int unlike = 0;
  for (int y = 98; y < 134; ++y)
    for (int x = 98; x < 134; ++x) unlike += shown.At(x, y) != shown.At(x + 100, y);
  EXPECT_EQ(unlike, 0);
  EXPECT_EQ(shown.At(100, 100), Texel(0, 0));
  EXPECT_EQ(shown.At(231, 131), Texel(31, 31));
}

// Sprites under brightnesses of their own: every pixel is its texel times that brightness. A
// change of brightness sends the batch, so each sprite fills the batch's first six slots, and
// the batch writes its colour at the first corner of each triangle only (flat shading takes it
// from there): the other corners keep a grey set here, which would show if a corner's colour
// reached the pixels. The brightness channels are 255 or 0, whose products with a texel are
// whole.
TEST_F(D3D9GraphBlitsWindow, SpritesEachShowTheirOwnBrightnessWhateverTheirOtherCornersHold) {
  StartedLibrary started;
  ASSERT_EQ(StartLibraryInWindow(Path::Direct3D9, "d3d9-blits"), 0);
  const HandleValue graph = LoadPattern(32, 32);
  const GraphRecord* g = GetGraphRecord(graph, 0);
  ASSERT_NE(g, nullptr);
  struct Sprite {
    int x, y;
    int red, green, blue;
  };
  const Sprite sprites[] = {{100, 100, 255, 255, 0}, {140, 100, 0, 255, 255},
                            {180, 100, 255, 0, 255}, {100, 140, 255, 0, 0},
                            {140, 140, 0, 255, 0},   {180, 140, 0, 0, 255}};
  Empty();
  const std::uint32_t grey = 0xFF808080u;
  for (int i = 0; i < 6; ++i)
    std::memcpy(D3D9VertexBatch.Buffers[1] + i * kD3D9VertexStride[1] + 16, &grey, 4);
  for (const Sprite& s : sprites) {
    ASSERT_EQ(SetBrightnessRGB(s.red, s.green, s.blue), 0);
    ASSERT_EQ(Graphics_D3D9_BlitGraph(s.x, s.y, static_cast<float>(s.x), static_cast<float>(s.y), g,
                                      nullptr, 0, 1),
              0);
    ASSERT_EQ(D3D9VertexBatch.PendingCount, 6);
  }
  ShowFrame(Path::Direct3D9);
  const auto keep = [](const Sprite& s) {
    return (s.red != 0 ? 0xFF0000u : 0u) | (s.green != 0 ? 0x00FF00u : 0u) |
           (s.blue != 0 ? 0x0000FFu : 0u);
  };
  const zd_test::WindowPixels shown = ShownWhen(180, 140, Texel(0, 0) & keep(sprites[5]));
  ASSERT_EQ(shown.width, 640);
  for (const Sprite& s : sprites) {
    SCOPED_TRACE(testing::Message() << "sprite at " << s.x << "," << s.y);
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const std::uint32_t want = Texel(x, y) & keep(s), got = shown.At(s.x + x, s.y + y);
        if (got != want && ++wrong <= 3)
          ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " not " << want;
      }
    EXPECT_EQ(wrong, 0);
  }
  SetBrightnessRGB(255, 255, 255);
}

}  // namespace d3d9_graph_blits_window
