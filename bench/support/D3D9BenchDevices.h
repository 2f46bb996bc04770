// What the Direct3D 9 benchmarks share: both devices on one OpenGL context (Direct3D 11 with its
// swap chain and sub back buffer, Direct3D 9's layer device drawing into a render target of the
// screen's size), a graph of one texture piece as both back ends take it, and a test pattern.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bench/support/GpuBenchWindow.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace zd_bench_d3d9 {

using namespace ZeDod;

inline constexpr int kScreenW = 640, kScreenH = 480;
inline constexpr int kFormatSlot = 1;
inline HWND g_eleven = nullptr;
inline HWND g_nine = nullptr;
inline IDirect3DSurface9* g_target = nullptr;

inline int SpriteX(int i) { return (i * 37) % (kScreenW - 32); }
inline int SpriteY(int i) { return (i * 53) % (kScreenH - 32); }

// Both devices on the one context: Direct3D 11 with its swap chain and sub back buffer, and
// Direct3D 9's layer device drawing into a render target of the screen's size. Each back end
// is joined to its state cache, texture binding and batch as a game's start joins it (without
// that join the Direct3D 9 binding never hands its textured vertex kind to the batch, and a
// graph draws untextured), and starts from its default states.
inline bool SetUpDevices(benchmark::State& state, const char16_t* name) {
  if (!zd_bench::StartGpuBench(state, name)) return false;
  g_eleven = zd_bench::OpenGpuBenchWindow(name, u"eleven", 0, kScreenW, kScreenH);
  g_nine = zd_bench::OpenGpuBenchWindow(name, u"nine", kScreenW, kScreenW, kScreenH);
  zd_bench::AimDirect3D11At(g_eleven, kScreenW, kScreenH);
  if (Graphics_D3D11_Device_Setup() != 0 || Graphics_D3D11_SubBackBuffer_Create() != 0 ||
      Graphics_D3D11_Device_SetDefaultStates() != 0) {
    state.SkipWithError("the Direct3D 11 device could not be set up");
    return false;
  }
  VertexBatch.Colour = 0xFFFFFFFFu;

  ZdGpuRegisterD3D9Module();
  ConnectD3D9ShaderParts();
  ConnectDirect3D9DrawingHalf();
  GetGraphicsBackendHost().GetOutputWindowHandle = [] { return g_nine; };
  if (LoadD3D9Dll() != 0 || D3D9_CreateObject() != 0 || D3D9_CreateDeviceObject() != 0 ||
      D3D9Dev_CreateRenderTarget(kScreenW, kScreenH, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &g_target,
                                 nullptr) != S_OK ||
      D3D9Dev_SetRenderTarget(0, g_target) != S_OK || Graphics_D3D9_Device_SetDefaultStates() != 0) {
    state.SkipWithError("the Direct3D 9 device could not be made");
    return false;
  }
  D3D9Device.D3D9TextureFormatTable[kFormatSlot] = D3DFMT_A8R8G8B8;
  Graphics_D3D9_VertexBatch_Reset();
  Graphics_D3D9_VertexBatch_Flush(0);
  return true;
}

// For the benchmarks after the first: whether its SetUpDevices left the devices there.
inline bool DevicesStillUp(benchmark::State& state) {
  if (D3D9_DeviceExists() != 0) return true;
  state.SkipWithError("the devices were not set up");
  return false;
}

// Pixel (x, y) of the Direct3D 9 render target as 0xAARRGGBB (0 when it cannot be read).
inline std::uint32_t NineTargetPixel(int x, int y) {
  IDirect3DSurface9* copy = nullptr;
  std::uint32_t pixel = 0;
  if (D3D9Dev_CreateOffscreenPlainSurface(kScreenW, kScreenH, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr) != S_OK)
    return 0;
  D3DLOCKED_RECT locked{};
  if (D3D9Dev_GetRenderTargetData(g_target, copy) == S_OK && D3D9Surf_LockRect(copy, &locked, nullptr, D3DLOCK_READONLY) == S_OK) {
    std::memcpy(&pixel, static_cast<const std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch + x * 4, 4);
    copy->UnlockRect();
  }
  copy->Release();
  return pixel;
}

// Everything SetUpDevices made goes, for the last benchmark of a program.
inline void TearDownDevices() {
  Graphics_D3D9_SysMemTexturePool_ReleaseAll();
  g_target->Release();
  g_target = nullptr;
  ResetD3D9ApiForTest();
  Graphics_D3D11_Terminate();
  DestroyWindow(g_nine);
  DestroyWindow(g_eleven);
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

inline void Pattern(BaseImage* image, int width, int height) {
  CreateArgb8BaseImage(width, height, image);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetBaseImagePixel(image, x, y, x * 7, y * 3, 200, 255);
}

// The same pattern graph on each device: its texture made and the pattern uploaded; the
// textures go with the object.
struct PatternGraphs {
  PatternGraphs(int width, int height) : nine(width, height), eleven(width, height) {
    BaseImage image{};
    Pattern(&image, width, height);
    const RECT all{0, 0, width, height};
    Graphics_D3D9_GraphTexture_Create(&nine.shared, 0);
    Graphics_D3D9_BltBmpOrBaseImageToGraph3(&all, 0, 0, &nine.graph, &image, nullptr, 0, 0, 1, 0);
    Graphics_D3D11_GraphTexture_Create(&eleven.shared, 0);
    Graphics_D3D11_BltBmpOrBaseImageToGraph3(&all, 0, 0, &eleven.shared, &image, nullptr, 0, 0, 0);
    DisposeBaseImage(&image);
  }
  PatternGraphs(const PatternGraphs&) = delete;
  PatternGraphs& operator=(const PatternGraphs&) = delete;
  ~PatternGraphs() {
    Graphics_D3D9_GraphTexture_Release(&nine.shared);
    Graphics_D3D11_GraphTexture_Release(&eleven.shared);
  }
  TestGraph nine, eleven;
};

}  // namespace zd_bench_d3d9
