// Both halves of the Direct3D 11 back end on the OpenGL device under Xvfb: the device set up
// with this half's swap chain, a PNG uploaded into a graph texture, point blits into the sub
// back buffer and the present, read back from the window.
#include <gtest/gtest.h>
#include <png.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawTarget.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateEntries.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateInternal.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawTargetRead.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ImageDraw.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShapeDraw.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/ZdGraphicsD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/ZdMemImgDrawFunction1.h"
#include "platform/gpu/Gpu.h"
#include "platform/user32/User32.h"
#include "tests/ZeDodSource/Windows/ZdGraphicsD3D11/D3D11FrontEndAtRest.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

using namespace ZeDod;

namespace {

HWND g_blitWindow = nullptr;

// The PNG fixture of the image loaders, read with libpng's own reader as RGBA bytes.
std::vector<std::uint8_t> ReadBlitFixture(int* width, int* height) {
  const std::string path = std::string(ZD_SOURCE_ROOT) + "/tests/ZeDodSource/ZdUseCLib/data/plain32.png";
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return pixels;
}

// A one-piece device graph of the given size on a texture of the given size.
struct GpuBlitGraph {
  GpuBlitGraph(int width, int height, int textureSize) {
    std::memset(record, 0, sizeof record);
    piece = {record, 0, 0, width, height, textureSize, textureSize};
    shared = {};
    shared.Request.DeviceTexture = 1;
    shared.Request.AlphaChannel = 1;
    shared.FormatIndex = 1;  // a 32-bit slot with alpha
    shared.Width = width;
    shared.Height = height;
    shared.MipLevels = 1;
    shared.PieceCount = 1;
    shared.Pieces = &piece;
    tile = {};
    const float u = static_cast<float>(width) / textureSize, v = static_cast<float>(height) / textureSize;
    tile.Corners[0] = {0, 0, 0, 0};
    tile.Corners[1] = {static_cast<float>(width), 0, u, 0};
    tile.Corners[2] = {0, static_cast<float>(height), 0, v};
    tile.Corners[3] = {static_cast<float>(width), static_cast<float>(height), u, v};
    tile.Piece = &piece;
    graph = {};
    graph.Shared = &shared;
    graph.Width = width;
    graph.Height = height;
    graph.WidthF = static_cast<float>(width);
    graph.HeightF = static_cast<float>(height);
    graph.TileCount = 1;
    graph.Tiles = &tile;
  }
  ~GpuBlitGraph() { Graphics_D3D11_GraphTexture_Release(&shared); }
  unsigned char record[36];
  GraphTexturePiece piece;
  GraphSharedImage shared;
  GraphTileDrawRecord tile;
  GraphRecord graph;
};

// RGBA bytes as an ARGB8 base image.
void MakeBlitFixtureImage(const std::vector<std::uint8_t>& rgba, int width, int height, BaseImage* image) {
  ASSERT_EQ(CreateArgb8BaseImage(width, height, image), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      SetBaseImagePixel(image, x, y, p[0], p[1], p[2], p[3]);
    }
}

// The fixture as an ARGB8 image uploaded into a graph texture.
void UploadBlitFixture(const std::vector<std::uint8_t>& rgba, int width, int height, GpuBlitGraph& graph) {
  BaseImage source{};
  MakeBlitFixtureImage(rgba, width, height, &source);
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&graph.shared, 0), 0);
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&graph.shared, &graph.piece,
                                                                   RECT{0, 0, width, height}, 0, 0, &source, nullptr,
                                                                   0, 0, 0),
            0);
}

class D3D11BlitOnGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
    UseUtf8CharCode();
    InitializeBaseImage();
    ZdIgnoreDisplayFocus(true);
    EnsureWinApiTable();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"D3D11BlitOnGpuTest";
    RegisterClassExW(&wc);
    g_blitWindow = CreateWindowExW(0, u"D3D11BlitOnGpuTest", u"blit", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(g_blitWindow, nullptr);
    ShowWindow(g_blitWindow, SW_SHOW);
    Drain();
    D3D11ApiState = {};
    ResetAdapterInfoTableForTest();
    ResetD3D11ApiHooks();
    GetD3D11ApiHooks().GetWindowDesktopRect = [](RECT* rect) {
      *rect = RECT{0, 0, 320, 240};
      return 0;
    };
    GetD3D11ApiHooks().IsWindowedMode = [] { return 1; };
    ResetD3D11DeviceStateForTest();
    VertexBatch = {};
    SetShaderBlobsForTest(nullptr);
    ResetGraphicsBackendForTest();
    GetGraphicsBackendState().ScreenWidth = 320;
    GetGraphicsBackendState().ScreenHeight = 240;
    GetD3D11SetupParts() = {};
    zd_test::SetD3D11FrontEndAtRest(320, 240);
    ConnectD3D11DrawingHalf();
    GetGraphicsBackendHost().GetOutputWindowHandle = [] { return g_blitWindow; };
    GetGraphicsState().ScalingFilter = 1;  // nearest-point screen scaling
    ZdGpuRegisterD3D11Modules();
    ASSERT_EQ(Graphics_D3D11_Device_Setup(), 0);
    ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Create(), 0);
    ASSERT_EQ(Graphics_D3D11_Device_SetDefaultStates(), 0);
    VertexBatch.Colour = 0xFFFFFFFFu;
  }
  void TearDown() override {
    if (g_blitWindow == nullptr) return;
    Graphics_D3D11_Terminate();
    ResetD3D11DeviceStateForTest();
    GetD3D11SetupParts() = {};
    GetGraphicsState().ScalingFilter = 0;
    SetDirect3D11PointBlitBatch(nullptr);
    ResetD3D11ApiHooks();
    ResetGraphicsBackendForTest();
    DestroyWindow(g_blitWindow);
    g_blitWindow = nullptr;
    UnregisterClassW(u"D3D11BlitOnGpuTest", nullptr);
    Drain();
    EXPECT_EQ(ZdGpuLiveObjects(), 0);
  }
  static void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
};

}  // namespace

TEST_F(D3D11BlitOnGpu, PointBlitOfThePngFixtureShowsItsPixelsExactly) {
  int width = 0, height = 0;
  const std::vector<std::uint8_t> rgba = ReadBlitFixture(&width, &height);
  ASSERT_FALSE(rgba.empty());
  GpuBlitGraph graph(width, height, 8);
  UploadBlitFixture(rgba, width, height, graph);
  const FLOAT grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
  D3D11Ctx_ClearRenderTargetView(GetD3D11SwapChainState().SubBackBuffer.TargetView, grey);
  // Opaque draws (no transparency): every texel shows as it is, alpha or not.
  ASSERT_EQ(Graphics_D3D11_BlitGraph(10, 20, 10.0f, 20.0f, &graph.graph, nullptr, 0, 1), 0);
  ASSERT_EQ(Graphics_D3D11_BlitGraph(100, 50, 100.0f, 50.0f, &graph.graph, nullptr, 0, 1), 0);
  ASSERT_EQ(Graphics_D3D11_Present(), 0);
  Drain();

  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(g_blitWindow);
  zd_test::SaveShownPng(shown);
  ASSERT_EQ(shown.width, 320);
  ASSERT_EQ(shown.height, 240);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      std::uint32_t expected = 0x404040u;
      for (const auto& [ox, oy] : {std::pair{10, 20}, std::pair{100, 50}}) {
        if (x >= ox && x < ox + width && y >= oy && y < oy + height) {
          const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y - oy) * width + (x - ox)) * 4];
          expected = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
      }
      ASSERT_EQ(shown.At(x, y), expected) << x << "," << y;
    }
}

TEST_F(D3D11BlitOnGpu, BlendModesOverAKnownBackgroundFollowTheirFormulas) {
  int width = 0, height = 0;
  const std::vector<std::uint8_t> rgba = ReadBlitFixture(&width, &height);
  ASSERT_FALSE(rgba.empty());
  GpuBlitGraph graph(width, height, 8);
  UploadBlitFixture(rgba, width, height, graph);
  const FLOAT grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
  D3D11Ctx_ClearRenderTargetView(GetD3D11SwapChainState().SubBackBuffer.TargetView, grey);
  // The blend parameter 128 rides in the vertex colour's alpha; the draw is opaque, so the
  // texture's own alpha is not used.
  VertexBatch.Colour = 0x80FFFFFFu;
  for (int mode = 1; mode <= 4; ++mode) {
    GetDrawSettings().BlendMode = mode;
    GetDrawStateExtras().SettingsChanged = 1;
    ASSERT_EQ(Graphics_D3D11_BlitGraph(20 * mode, 30, 20.0f * mode, 30.0f, &graph.graph, nullptr, 0, 1), 0);
  }
  ASSERT_EQ(Graphics_D3D11_Present(), 0);
  Drain();
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(g_blitWindow);
  ASSERT_EQ(shown.width, 320);
  const int dst = 64;
  const double a = 128.0 / 255.0;
  for (int mode = 1; mode <= 4; ++mode)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        const std::uint32_t got = shown.At(20 * mode + x, 30 + y);
        for (int c = 0; c < 3; ++c) {
          const double src = p[c];
          double want = dst;
          if (mode == 1) want = dst * (1 - a) + src * a;
          if (mode == 2) want = std::min(255.0, dst + src * a);
          if (mode == 3) want = std::max(0.0, dst - src * a);
          if (mode == 4) want = dst * src / 255.0;
          const int value = static_cast<int>((got >> (16 - 8 * c)) & 0xFF);
          EXPECT_NEAR(value, want, 1.0) << "mode " << mode << " at " << x << "," << y << " channel " << c;
        }
      }

  // The software renderer's point blit of the same image under the same modes.
  InitializeMemImgTables();
  MEMIMG screen{}, sprite{};
  ASSERT_EQ(CreateMemImg(&screen, 320, 240, MemImgColorXrgb8), 0);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) std::memcpy(screen.Pixels + y * screen.Base->Pitch + x * 4, "\x40\x40\x40\x00", 4);
  ASSERT_EQ(CreateMemImg(&sprite, width, height, MemImgColorXrgb8), 0);
  BaseImage source{};
  MakeBlitFixtureImage(rgba, width, height, &source);
  ASSERT_EQ(BltBaseImageToMemImg(&source, nullptr, &sprite, 0, 0, width, height, 0, 0, 0), 0);
  const int area[4] = {0, 0, 320, 240};
  SetMemImgDrawArea(area);
  for (int mode = 1; mode <= 4; ++mode) {
    SetMemImgBlendMode(mode, 128);
    MemImg_BlitAtPoint(&screen, &sprite, 20 * mode, 30, 0, nullptr);
  }
  SetMemImgBlendMode(0, 255);
  for (int mode = 1; mode <= 4; ++mode)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* soft = screen.Pixels + (30 + y) * screen.Base->Pitch + (20 * mode + x) * 4;  // B, G, R
        const std::uint32_t got = shown.At(20 * mode + x, 30 + y);
        // The software subtraction lands up to 3 above the formula that the device meets within
        // 1 (its own rounding); the other modes agree within 2.
        const int tolerance = mode == 3 ? 3 : 2;
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(static_cast<int>((got >> (16 - 8 * c)) & 0xFF), soft[2 - c], tolerance)
              << "software, mode " << mode << " at " << x << "," << y << " channel " << c;
      }
  DisposeBaseImage(&source);
  ReleaseMemImg(&sprite);
  ReleaseMemImg(&screen);
}

// Source alpha over the target at blend parameter 255 with a shader that ignores the texture's
// alpha writes the source as it is: that batch goes to the device with blending off (the same
// pixels; a software GL draws it far cheaper), while a batch at parameter 128 still blends.
TEST_F(D3D11BlitOnGpu, AFullAlphaBlendOfAnOpaqueDrawGoesOutUnblendedWithTheSamePixels) {
  int width = 0, height = 0;
  const std::vector<std::uint8_t> rgba = ReadBlitFixture(&width, &height);
  ASSERT_FALSE(rgba.empty());
  GpuBlitGraph graph(width, height, 8);
  UploadBlitFixture(rgba, width, height, graph);
  const FLOAT grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
  D3D11Ctx_ClearRenderTargetView(GetD3D11SwapChainState().SubBackBuffer.TargetView, grey);
  GetDrawSettings().BlendMode = 1;
  GetDrawStateExtras().SettingsChanged = 1;
  struct Step {
    std::uint32_t colour;
    int x, y;
    GLboolean blending;
  };
  const Step steps[] = {{0xFFFFFFFFu, 10, 20, GL_FALSE}, {0x80FFFFFFu, 100, 50, GL_TRUE}};
  for (const Step& step : steps) {
    VertexBatch.Colour = step.colour;
    ASSERT_EQ(Graphics_D3D11_BlitGraph(step.x, step.y, static_cast<float>(step.x), static_cast<float>(step.y),
                                       &graph.graph, nullptr, 0, 1),
              0);
    ASSERT_EQ(Graphics_D3D11_VertexBatch_Flush(-1, 0), 0);
    // The GL state the batch's draw went out with.
    EXPECT_EQ(glIsEnabled(GL_BLEND), step.blending) << std::hex << step.colour;
  }
  ASSERT_EQ(Graphics_D3D11_Present(), 0);
  Drain();
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(g_blitWindow);
  ASSERT_EQ(shown.width, 320);
  const double a = 128.0 / 255.0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const std::uint32_t whole = shown.At(10 + x, 20 + y), half = shown.At(100 + x, 50 + y);
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(static_cast<int>((whole >> (16 - 8 * c)) & 0xFF), p[c]) << "at " << x << "," << y;
        EXPECT_NEAR(static_cast<int>((half >> (16 - 8 * c)) & 0xFF), 64 * (1 - a) + p[c] * a, 1.0)
            << "at " << x << "," << y;
      }
    }
}

TEST_F(D3D11BlitOnGpu, AQuarterTurnShowsTheRotatedSource) {
  // An opaque 7 x 5 image whose every pixel differs.
  const int width = 7, height = 5;
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(30 * x + 10), static_cast<std::uint8_t>(40 * y + 20), 200, 255});
  GpuBlitGraph graph(width, height, 8);
  UploadBlitFixture(rgba, width, height, graph);
  const FLOAT black[4] = {0, 0, 0, 1};
  D3D11Ctx_ClearRenderTargetView(GetD3D11SwapChainState().SubBackBuffer.TargetView, black);
  // Rotated draws are transparent: the opaque texels (alpha 255) show as they are.
  ASSERT_EQ(Graphics_D3D11_BlitGraphRotated(160, 120, 160.0f, 120.0f, &graph.graph, nullptr, 1.0, std::acos(-1.0) / 2), 0);
  ASSERT_EQ(Graphics_D3D11_Present(), 0);
  Drain();
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(g_blitWindow);
  ASSERT_EQ(shown.width, 320);
  // An odd-sized graph turns about the middle of pixel (160, 120), where the software path
  // puts it (its window pixel (X, Y) samples source (3 + Y - 120, 2 - (X - 160))): it lands
  // on columns 158..162 and rows 117..123, and window pixel (158 + i, 117 + j) shows source
  // pixel (j, 4 - i).
  for (int j = 0; j < 7; ++j)
    for (int i = 0; i < 5; ++i) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(4 - i) * width + j) * 4];
      const std::uint32_t expected = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      EXPECT_EQ(shown.At(158 + i, 117 + j), expected) << i << "," << j;
    }
  EXPECT_EQ(shown.At(157, 120), 0u);
  EXPECT_EQ(shown.At(163, 120), 0u);
  EXPECT_EQ(shown.At(160, 116), 0u);
}

TEST_F(D3D11BlitOnGpu, ShapesCoverTheirPixels) {
  const FLOAT black[4] = {0, 0, 0, 1};
  D3D11Ctx_ClearRenderTargetView(GetD3D11SwapChainState().SubBackBuffer.TargetView, black);
  ASSERT_EQ(Graphics_D3D11_FillBox(10, 10, 20, 16, 0x00FF00u), 0);
  ASSERT_EQ(Graphics_D3D11_DrawBoxFrame(30, 10, 33, 13, 0xFF0000u), 0);
  ASSERT_EQ(Graphics_D3D11_DrawOval(60, 20, 3, 2, 0x0000FFu, 1), 0);
  ASSERT_EQ(Graphics_D3D11_DrawLine(80, 5, 90, 5, 0xFFFFFFu), 0);
  // One pixel read back from the screen (the pending batch is drawn first).
  EXPECT_EQ(Graphics_D3D11_GetPixel(12, 12), 0xFF00FF00u);
  EXPECT_EQ(Graphics_D3D11_GetPixel(31, 11), 0xFF000000u);
  EXPECT_EQ(Graphics_D3D11_GetPixel(400, 11), 0xFFFFFFFFu);  // outside: refused
  ASSERT_EQ(Graphics_D3D11_Present(), 0);
  Drain();
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(g_blitWindow);
  ASSERT_EQ(shown.width, 320);
  // The filled ellipse's rows (centre 60, 20; radii 3, 2).
  const int ovalFrom[5] = {59, 57, 57, 57, 59}, ovalTo[5] = {61, 63, 63, 63, 61};
  int lit = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      std::uint32_t expected = 0;
      if (x >= 10 && x < 20 && y >= 10 && y < 16) expected = 0x00FF00u;
      if (x >= 30 && x <= 32 && y >= 10 && y <= 12 && !(x == 31 && y == 11)) expected = 0xFF0000u;
      if (y >= 18 && y <= 22 && x >= ovalFrom[y - 18] && x <= ovalTo[y - 18]) expected = 0x0000FFu;
      if (y == 5 && x >= 80 && x < 90) expected = 0xFFFFFFu;  // the end point is not lit
      EXPECT_EQ(shown.At(x, y), expected) << x << "," << y;
      lit += expected != 0 ? 1 : 0;
    }
  EXPECT_EQ(lit, 60 + 8 + 3 + 7 * 3 + 3 + 10);
}

TEST_F(D3D11BlitOnGpu, DrawAreaKeepsTargetPixelsAndCutsAtItsEdges) {
  const FLOAT black[4] = {0, 0, 0, 1};
  D3D11Ctx_ClearRenderTargetView(GetD3D11SwapChainState().SubBackBuffer.TargetView, black);
  ASSERT_EQ(Graphics_D3D11_SetDrawArea(100, 50, 200, 150), 0);
  const D3D11_VIEWPORT before = D3D11DeviceState.Viewport;
  EXPECT_EQ(Graphics_D3D11_SetDrawArea(120, 50, 120, 150), -1);
  EXPECT_EQ(D3D11DeviceState.Viewport.TopLeftX, before.TopLeftX);
  EXPECT_EQ(D3D11DeviceState.Viewport.Width, before.Width);
  // A box across the area's top-left corner: only its part inside shows, at its own pixels.
  ASSERT_EQ(Graphics_D3D11_FillBox(90, 40, 110, 60, 0x00FF00u), 0);
  ASSERT_EQ(Graphics_D3D11_FillBox(150, 100, 152, 101, 0xFF0000u), 0);
  ASSERT_EQ(Graphics_D3D11_Present(), 0);
  Drain();
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(g_blitWindow);
  ASSERT_EQ(shown.width, 320);
  for (int y = 30; y < 120; ++y)
    for (int x = 80; x < 170; ++x) {
      std::uint32_t expected = 0;
      if (x >= 100 && x < 110 && y >= 50 && y < 60) expected = 0x00FF00u;
      if (x >= 150 && x < 152 && y == 100) expected = 0xFF0000u;
      ASSERT_EQ(shown.At(x, y), expected) << x << "," << y;
    }
}

TEST_F(D3D11BlitOnGpu, GraphToGraphCopiesThroughTheCpuOrAsATransfer) {
  const FLOAT colour[4] = {1, 0, 0, 1};
  D3D11Ctx_ClearRenderTargetView(GetD3D11SwapChainState().SubBackBuffer.TargetView, colour);
  ASSERT_EQ(Graphics_D3D11_FillBox(10, 10, 14, 12, 0x0000FFu), 0);
  // Into a plain texture: locked and uploaded.
  GpuBlitGraph plain(16, 16, 16);
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&plain.shared, 0), 0);
  ASSERT_EQ(Graphics_D3D11_BltGraphToGraph(&plain.shared, nullptr, 0, 0, 0, RECT{8, 8, 16, 16}, 2, 3), 0);
  // Into a render target: drawn as a simple transfer.
  GpuBlitGraph target(16, 16, 16);
  target.shared.Request.DrawTarget = 1;
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&target.shared, 0), 0);
  ASSERT_EQ(Graphics_D3D11_BltGraphToGraph(&target.shared, nullptr, 0, 0, 0, RECT{8, 8, 16, 16}, 2, 3), 0);
  for (GpuBlitGraph* graph : {&plain, &target}) {
    BaseImage read{};
    ID3D11Texture2D* readable = nullptr;
    ASSERT_EQ(Graphics_D3D11_Texture_MapForRead(D3D11TextureObjectsOf(&graph->piece)->Texture, 0, 0, nullptr, &read,
                                                &readable),
              0);
    // Screen (10, 10) is blue and lands at (4, 5); screen (9, 9) is red at (3, 4).
    EXPECT_EQ(D3D11PixelColourOf(&read.Format, read.Data + 5 * read.Pitch + 4 * 4), 0xFF0000FFu);
    EXPECT_EQ(D3D11PixelColourOf(&read.Format, read.Data + 4 * read.Pitch + 3 * 4), 0xFFFF0000u);
    Graphics_D3D11_Texture_UnmapRead(readable);
  }
}

TEST_F(D3D11BlitOnGpu, DrawTargetsAndTheirDepth) {
  GpuBlitGraph target(16, 16, 16);
  target.shared.Request.DrawTarget = 1;
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&target.shared, 0), 0);
  ASSERT_EQ(Graphics_D3D11_SetDrawTarget(&target.shared, 0, 0, nullptr), 0);
  const int blue[4] = {0, 0, 255, 255};
  ASSERT_EQ(Graphics_D3D11_ClearDrawTarget(blue), 0);
  ASSERT_EQ(Graphics_D3D11_FillBox(2, 2, 6, 6, 0x00FF00u), 0);
  ASSERT_EQ(Graphics_D3D11_SetDrawTarget(nullptr, 0, 0, nullptr), 0);
  EXPECT_EQ(D3D11DeviceState.DepthView, GetD3D11SwapChainState().DepthBuffer.View);
  BaseImage read{};
  ID3D11Texture2D* readable = nullptr;
  ASSERT_EQ(Graphics_D3D11_Texture_MapForRead(D3D11TextureObjectsOf(&target.piece)->Texture, 0, 0, nullptr, &read,
                                              &readable),
            0);
  EXPECT_EQ(D3D11PixelColourOf(&read.Format, read.Data + 3 * read.Pitch + 3 * 4), 0xFF00FF00u);
  EXPECT_EQ(D3D11PixelColourOf(&read.Format, read.Data + 10 * read.Pitch + 10 * 4), 0xFF0000FFu);
  Graphics_D3D11_Texture_UnmapRead(readable);

  // A graph that is no render target is refused.
  GpuBlitGraph plain(16, 16, 16);
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&plain.shared, 0), 0);
  EXPECT_EQ(Graphics_D3D11_SetDrawTarget(&plain.shared, 0, 0, nullptr), -1);

  // A 256 x 256 target with a 128 x 128 depth graph: its own depth, or none without one (the
  // main depth buffer is the screen's 320 x 240).
  GpuBlitGraph big(256, 256, 256);
  big.shared.Request.DrawTarget = 1;
  big.shared.DepthBuffer = 1;
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&big.shared, 0), 0);
  GpuBlitGraph depth(128, 128, 128);
  depth.shared.Request.DrawTarget = 1;
  depth.shared.DepthBuffer = 1;
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&depth.shared, 0), 0);
  ASSERT_EQ(Graphics_D3D11_SetDrawTarget(&big.shared, 0, 0, &depth.shared), 0);
  ASSERT_NE(D3D11TextureObjectsOf(&big.piece)->DepthTexture, nullptr);
  EXPECT_EQ(D3D11DeviceState.DepthTexture, D3D11TextureObjectsOf(&big.piece)->DepthTexture);
  GpuBlitGraph bare(256, 256, 256);
  bare.shared.Request.DrawTarget = 1;
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&bare.shared, 0), 0);
  ASSERT_EQ(Graphics_D3D11_SetDrawTarget(&bare.shared, 0, 0, &depth.shared), 0);
  EXPECT_EQ(D3D11DeviceState.DepthView, nullptr);
  // A depth graph at least as large as the target gives its depth.
  ASSERT_EQ(Graphics_D3D11_SetDrawTarget(&depth.shared, 0, 0, &big.shared), 0);
  EXPECT_EQ(D3D11DeviceState.DepthTexture, D3D11TextureObjectsOf(&big.piece)->DepthTexture);
  ASSERT_EQ(Graphics_D3D11_SetDrawTarget(nullptr, 0, 0, nullptr), 0);
}

TEST_F(D3D11BlitOnGpu, AdditiveColourAndBlendGraphReachTheDeviceState) {
  ASSERT_EQ(Graphics_D3D11_SetAdditiveColour(255, 51, 0), 0);
  float additive[4];
  std::memcpy(additive, D3D11ConstantShadow(kConstPixel2D) + 64, sizeof additive);
  EXPECT_FLOAT_EQ(additive[0], 1.0f);
  EXPECT_FLOAT_EQ(additive[1], 0.2f);
  EXPECT_FLOAT_EQ(additive[2], 0.0f);

  GpuBlitGraph blend(32, 16, 32);
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&blend.shared, 0), 0);
  ASSERT_EQ(Graphics_D3D11_SetBlendGraph(&blend.shared, 1, 128, 64), 0);
  EXPECT_EQ(D3D11DeviceState.BlendTexture, D3D11TextureObjectsOf(&blend.piece)->Texture);
  EXPECT_FLOAT_EQ(D3D11DeviceState.BlendTextureInvWidth, 1.0f / 32.0f);
  EXPECT_EQ(D3D11DeviceState.BlendGraphKind, 1);
  ASSERT_EQ(Graphics_D3D11_SetBlendGraph(nullptr, 0, 0, 0), 0);
  EXPECT_EQ(D3D11DeviceState.BlendTexture, nullptr);
}

namespace {

// The front end's address mode on every slot, changed.
void SetWrapTestAddressMode(int mode) {
  DrawSettings& d = GetDrawSettings();
  for (int i = 0; i < 16; ++i) d.AddressU[i] = d.AddressV[i] = mode;
  GetDrawStateExtras().SettingsChanged = 1;
}

// A quad of a strip over (left, top)-(left + width, top + height) with u 0..3 and v 0..1.
void WrapQuad(Vertex2D v[4], float left, float top, float width, float height) {
  const float xs[2] = {left, left + width}, ys[2] = {top, top + height};
  for (int i = 0; i < 4; ++i) {
    v[i] = {};
    v[i].X = xs[i & 1];
    v[i].Y = ys[i >> 1];
    v[i].Rhw = 1.0f;
    v[i].Blue = v[i].Green = v[i].Red = v[i].Alpha = 255;
    v[i].U = (i & 1) ? 3.0f : 0.0f;
    v[i].V = static_cast<float>(i >> 1);
  }
}

}  // namespace

TEST_F(D3D11BlitOnGpu, PrimitivesRepeatOrClampTheTextureAsTheFrontEndsAddressModesSay) {
  // A 4 x 4 texture, two red columns then two blue ones.
  GpuBlitGraph graph(4, 4, 4);
  std::vector<std::uint8_t> rgba(4 * 4 * 4);
  for (int i = 0; i < 16; ++i) {
    const bool red = (i % 4) < 2;
    rgba[i * 4 + 0] = red ? 255 : 0;
    rgba[i * 4 + 2] = red ? 0 : 255;
    rgba[i * 4 + 3] = 255;
  }
  UploadBlitFixture(rgba, 4, 4, graph);
  const FLOAT black[4] = {0, 0, 0, 1};
  D3D11Ctx_ClearRenderTargetView(GetD3D11SwapChainState().SubBackBuffer.TargetView, black);

  // Wrap (1) on top, then clamp (3) below: the front end changed, so the preparation runs again.
  Vertex2D quad[4];
  SetWrapTestAddressMode(1);
  WrapQuad(quad, 10, 10, 48, 16);
  ASSERT_EQ(Graphics_D3D11_DrawPrimitive(quad, 4, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, &graph.piece, 0, 0, 0, 0), 0);
  SetWrapTestAddressMode(3);
  WrapQuad(quad, 10, 40, 48, 16);
  ASSERT_EQ(Graphics_D3D11_DrawPrimitive(quad, 4, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, &graph.piece, 0, 0, 0, 0), 0);
  ASSERT_EQ(Graphics_D3D11_Present(), 0);
  Drain();

  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(g_blitWindow);
  zd_test::SaveShownPng(shown);
  ASSERT_EQ(shown.width, 320);
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 80; ++x) {
      std::uint32_t expected = 0;
      // Each texel covers 4 pixels across (u 0..3 over 48 pixels of a 4-texel texture).
      const int texel = (x - 10) / 4;
      if (x >= 10 && x < 58 && y >= 10 && y < 26) expected = texel % 4 < 2 ? 0xFF0000u : 0x0000FFu;
      if (x >= 10 && x < 58 && y >= 40 && y < 56) expected = texel < 2 ? 0xFF0000u : 0x0000FFu;
      ASSERT_EQ(shown.At(x, y), expected) << x << "," << y;
    }
}

namespace {

// A 64 x 64 graph whose texture keeps the levels asked: level 0 red, level 1 (32 x 32) green,
// so what the window shows tells which level the sampler read.
void UploadRedOverGreenLevels(GpuBlitGraph& graph, int levels) {
  graph.shared.MipLevels = levels;
  std::vector<std::uint8_t> red(64 * 64 * 4);
  for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  UploadBlitFixture(red, 64, 64, graph);
  if (levels < 2) return;
  std::vector<std::uint8_t> green(32 * 32 * 4);
  for (std::size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
  D3D11Ctx_UpdateSubresource(D3D11TextureObjectsOf(&graph.piece)->Texture, 1, nullptr, green.data(), 32 * 4, 0);
}
}  // namespace

// Drawn at half size, a texture with two levels shows its second level under either filter of
// the front end (point sampling picks the nearest level, bilinear blends towards it); at its
// own size it shows level 0; a texture of one level shows level 0 at any size.
TEST_F(D3D11BlitOnGpu, AMinifiedGraphIsSampledFromItsMipLevels) {
  GpuBlitGraph mipmapped(64, 64, 64);
  UploadRedOverGreenLevels(mipmapped, 2);
  GpuBlitGraph single(64, 64, 64);
  UploadRedOverGreenLevels(single, 1);
  struct Case {
    int filterMode;
    const GpuBlitGraph* graph;
    int size;
    std::uint32_t shows;
  };
  const Case cases[] = {{1, &mipmapped, 32, 0x00FF00u}, {0, &mipmapped, 32, 0x00FF00u},
                        {1, &mipmapped, 64, 0xFF0000u}, {1, &single, 32, 0xFF0000u}};
  for (const Case& c : cases) {
    const FLOAT black[4] = {0, 0, 0, 1};
    D3D11Ctx_ClearRenderTargetView(GetD3D11SwapChainState().SubBackBuffer.TargetView, black);
    GetDrawSettings().SamplingMode = c.filterMode;
    GetDrawStateExtras().SettingsChanged = 1;
    ASSERT_EQ(Graphics_D3D11_BlitGraphStretched(10, 10, 10 + c.size, 10 + c.size, 10.0f, 10.0f, 10.0f + c.size,
                                                10.0f + c.size, &c.graph->graph, nullptr, 0, 1),
              0);
    ASSERT_EQ(Graphics_D3D11_Present(), 0);
    Drain();
    const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(g_blitWindow);
    ASSERT_EQ(shown.width, 320);
    if (c.filterMode == 1 && c.size == 32 && c.graph == &mipmapped) zd_test::SaveShownPng(shown);
    int wrong = 0, first = -1;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 90; ++x) {
        const bool inside = x >= 10 && x < 10 + c.size && y >= 10 && y < 10 + c.size;
        // The level of detail comes from llvmpipe's derivatives: exactly 1 on paper, a hair
        // below it in places, so a bilinear level blend may keep a trace of level 0.
        const std::uint32_t a = shown.At(x, y), b = inside ? c.shows : 0u;
        int worst = 0;
        for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
        if (worst > 8 && first < 0) first = y * 1000 + x;
        wrong += worst > 8;
      }
    EXPECT_EQ(wrong, 0) << "filter " << c.filterMode << ", size " << c.size << ", levels "
                        << c.graph->shared.MipLevels << ": first at (" << first % 1000 << ", " << first / 1000
                        << ") " << std::hex << shown.At(std::max(first, 0) % 1000, std::max(first, 0) / 1000);
  }
}
