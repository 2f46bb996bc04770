// The Direct3D 9 back end's shapes and turned graphs against the Direct3D 11 back end's on the
// same OpenGL context: 10,000 filled boxes a frame through Graphics_D3D9_FillBox against
// Graphics_D3D11_FillBox, and 1,000 turned 32 x 32 sprites through Graphics_D3D9_BlitGraphRotated
// against Graphics_D3D11_BlitGraphRotated. Each side waits for its work with glFinish.
// Goals: ratio_d3d11 <= 1.3 for each. Run under a display with OpenGL 3.3 (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/support/GpuBenchWindow.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ImageDraw.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShapeDraw.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphBlits.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Shapes.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;
using zd_bench::Seconds;

constexpr int kBoxes = 10000;
constexpr int kTurned = 1000;
constexpr int kScreenW = 640, kScreenH = 480;
constexpr int kFormatSlot = 1;
HWND g_eleven = nullptr;
HWND g_nine = nullptr;
IDirect3DSurface9* g_target = nullptr;

int SpriteX(int i) { return (i * 37) % (kScreenW - 32); }
int SpriteY(int i) { return (i * 53) % (kScreenH - 32); }

// Both devices on the one context: Direct3D 11 with its swap chain and sub back buffer, and
// Direct3D 9's layer device drawing into a render target of the screen's size.
bool SetUpDevices(benchmark::State& state) {
  if (!zd_bench::StartGpuBench(state, u"D3D9ShapesBench")) return false;
  g_eleven = zd_bench::OpenGpuBenchWindow(u"D3D9ShapesBench", u"eleven", 0, kScreenW, kScreenH);
  g_nine = zd_bench::OpenGpuBenchWindow(u"D3D9ShapesBench", u"nine", kScreenW, kScreenW, kScreenH);
  zd_bench::AimDirect3D11At(g_eleven, kScreenW, kScreenH);
  if (Graphics_D3D11_Device_Setup() != 0 || Graphics_D3D11_SubBackBuffer_Create() != 0 ||
      Graphics_D3D11_Device_SetDefaultStates() != 0) {
    state.SkipWithError("the Direct3D 11 device could not be set up");
    return false;
  }
  VertexBatch.Colour = 0xFFFFFFFFu;

  ZdGpuRegisterD3D9Module();
  GetGraphicsBackendHost().GetOutputWindowHandle = [] { return g_nine; };
  if (LoadD3D9Dll() != 0 || D3D9_CreateObject() != 0 || D3D9_CreateDeviceObject() != 0 ||
      D3D9Dev_CreateRenderTarget(kScreenW, kScreenH, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &g_target,
                                 nullptr) != S_OK ||
      D3D9Dev_SetRenderTarget(0, g_target) != S_OK) {
    state.SkipWithError("the Direct3D 9 device could not be made");
    return false;
  }
  D3D9Device.D3D9TextureFormatTable[kFormatSlot] = D3DFMT_A8R8G8B8;
  InstallD3D9PointBlitBatch();
  Graphics_D3D9_VertexBatch_Reset();
  Graphics_D3D9_VertexBatch_Flush(0);
  return true;
}

// A graph of one texture piece as both back ends take it.
struct TestGraph {
  TestGraph(int width, int height) {
    std::memset(record, 0, sizeof record);
    piece = {record, 0, 0, width, height, width, height};
    shared.Request.DeviceTexture = 1;
    shared.Request.AlphaChannel = 1;
    shared.FormatIndex = kFormatSlot;
    shared.Width = width;
    shared.Height = height;
    shared.MipLevels = 1;
    shared.MovieHandle = -1;
    shared.PieceCount = 1;
    shared.Pieces = &piece;
    shared.TextureRecords = record;
    tile.Width = width;
    tile.Height = height;
    tile.Corners[0] = {0, 0, 0, 0};
    tile.Corners[1] = {static_cast<float>(width), 0, 1, 0};
    tile.Corners[2] = {0, static_cast<float>(height), 0, 1};
    tile.Corners[3] = {static_cast<float>(width), static_cast<float>(height), 1, 1};
    tile.Piece = &piece;
    graph.Shared = &shared;
    graph.Width = width;
    graph.Height = height;
    graph.WidthF = static_cast<float>(width);
    graph.HeightF = static_cast<float>(height);
    graph.TileCount = 1;
    graph.Tiles = &tile;
  }
  unsigned char record[36];
  GraphTexturePiece piece{};
  GraphSharedImage shared{};
  GraphTileDrawRecord tile{};
  GraphRecord graph{};
};

void Pattern(BaseImage* image, int width, int height) {
  CreateArgb8BaseImage(width, height, image);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetBaseImagePixel(image, x, y, x * 7, y * 3, 200, 255);
}

void BM_Boxes(benchmark::State& state) {
  if (!SetUpDevices(state)) return;
  // The boxes really go through the Direct3D 9 batch.
  Graphics_D3D9_VertexBatch_Flush(0);
  if (Graphics_D3D9_FillBox(0, 0, 8, 8, 0xFFFFFFu) != 0 || D3D9VertexBatch.PendingCount != 6) {
    state.SkipWithError("the Direct3D 9 box wrote nothing");
    return;
  }
  Graphics_D3D9_VertexBatch_Flush(0);
  for (auto _ : state) {
    const double ours = Seconds([&] {
      for (int i = 0; i < kBoxes; ++i)
        Graphics_D3D9_FillBox(SpriteX(i), SpriteY(i), SpriteX(i) + 12, SpriteY(i) + 9, static_cast<std::uint32_t>(i));
      Graphics_D3D9_VertexBatch_Flush(0);
      glFinish();
    });
    const double theirs = Seconds([&] {
      for (int i = 0; i < kBoxes; ++i)
        Graphics_D3D11_FillBox(SpriteX(i), SpriteY(i), SpriteX(i) + 12, SpriteY(i) + 9, static_cast<std::uint32_t>(i));
      Graphics_D3D11_VertexBatch_Flush(0, 0);
      glFinish();
    });
    state.SetIterationTime(ours);
    state.counters["ratio_d3d11"] = ours / theirs;
  }
}
BENCHMARK(BM_Boxes)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_TurnedSprites(benchmark::State& state) {
  if (D3D9_DeviceExists() == 0) {
    state.SkipWithError("the devices were not set up");
    return;
  }
  BaseImage image{};
  Pattern(&image, 32, 32);
  const RECT all{0, 0, 32, 32};
  TestGraph nine(32, 32), eleven(32, 32);
  Graphics_D3D9_GraphTexture_Create(&nine.shared, 0);
  Graphics_D3D9_BltBmpOrBaseImageToGraph3(&all, 0, 0, &nine.graph, &image, nullptr, 0, 0, 1, 0);
  Graphics_D3D11_GraphTexture_Create(&eleven.shared, 0);
  Graphics_D3D11_BltBmpOrBaseImageToGraph3(&all, 0, 0, &eleven.shared, &image, nullptr, 0, 0, 0);
  DisposeBaseImage(&image);
  for (auto _ : state) {
    const double ours = Seconds([&] {
      for (int i = 0; i < kTurned; ++i)
        Graphics_D3D9_BlitGraphRotated(SpriteX(i) + 16, SpriteY(i) + 16, static_cast<float>(SpriteX(i) + 16),
                                       static_cast<float>(SpriteY(i) + 16), &nine.graph, nullptr, 1.0, i * 0.01);
      Graphics_D3D9_VertexBatch_Flush(0);
      glFinish();
    });
    const double theirs = Seconds([&] {
      for (int i = 0; i < kTurned; ++i)
        Graphics_D3D11_BlitGraphRotated(SpriteX(i) + 16, SpriteY(i) + 16, static_cast<float>(SpriteX(i) + 16),
                                        static_cast<float>(SpriteY(i) + 16), &eleven.graph, nullptr, 1.0, i * 0.01);
      Graphics_D3D11_VertexBatch_Flush(0, 0);
      glFinish();
    });
    state.SetIterationTime(ours);
    state.counters["ratio_d3d11"] = ours / theirs;
  }
  Graphics_D3D9_GraphTexture_Release(&nine.shared);
  Graphics_D3D11_GraphTexture_Release(&eleven.shared);
  Graphics_D3D9_SysMemTexturePool_ReleaseAll();
  g_target->Release();
  g_target = nullptr;
  ResetD3D9ApiForTest();
  Graphics_D3D11_Terminate();
  DestroyWindow(g_nine);
  DestroyWindow(g_eleven);
}
BENCHMARK(BM_TurnedSprites)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
