// 10,000 textured 32 x 32 quads cycling through 20 blend set-ups: on Direct3D 9 each is the
// binding (`Graphics_D3D9_DeviceState_BindTextures`, fixed-function stages) and a
// DrawPrimitiveUP on the OpenGL device; on Direct3D 11 the same quads go through the point
// blit with its draw preparation and batch, the blend mode changed before each. Both wait for
// their frame with glFinish.
// Goal: ratio_d3d11 <= 1.5. Run under a display with OpenGL 3.3 (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/ZdGraphicsD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;

constexpr int kQuads = 10000;
constexpr int kScreenW = 640, kScreenH = 480;
constexpr int kModes[20] = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
HWND g_eleven = nullptr, g_nine = nullptr;
int g_mode = 0, g_modeChanged = 0;

template <class F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  glFinish();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int QuadX(int i) { return (i * 37) % (kScreenW - 32); }
int QuadY(int i) { return (i * 53) % (kScreenH - 32); }

HWND OpenWindow(const char16_t* title, int x) {
  HWND window = CreateWindowExW(0, u"D3D9BindingBench", title, WS_POPUP, x, 0, kScreenW, kScreenH, nullptr, nullptr,
                                nullptr, nullptr);
  ShowWindow(window, SW_SHOW);
  return window;
}

// A 32 x 32 graph of one tile for the Direct3D 11 point blit.
struct QuadGraph {
  QuadGraph() {
    std::memset(record, 0, sizeof record);
    piece = {record, 0, 0, 32, 32, 32, 32};
    shared = {};
    shared.Request.DeviceTexture = 1;
    shared.Request.AlphaChannel = 1;
    shared.FormatIndex = 1;
    shared.Width = shared.Height = 32;
    shared.MipLevels = 1;
    shared.PieceCount = 1;
    shared.Pieces = &piece;
    tile = {};
    tile.Corners[0] = {0, 0, 0, 0};
    tile.Corners[1] = {32, 0, 1, 0};
    tile.Corners[2] = {0, 32, 0, 1};
    tile.Corners[3] = {32, 32, 1, 1};
    tile.Piece = &piece;
    graph = {};
    graph.Shared = &shared;
    graph.Width = graph.Height = 32;
    graph.WidthF = graph.HeightF = 32.0f;
    graph.TileCount = 1;
    graph.Tiles = &tile;
  }
  unsigned char record[36];
  GraphTexturePiece piece;
  GraphSharedImage shared;
  GraphTileDrawRecord tile;
  GraphRecord graph;
};

struct TexturedVertex {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};

bool SetUpEleven() {
  GetD3D11ApiHooks().GetWindowDesktopRect = [](RECT* rect) {
    *rect = RECT{0, 0, kScreenW, kScreenH};
    return 0;
  };
  GetD3D11ApiHooks().IsWindowedMode = [] { return 1; };
  ConnectD3D11DrawingHalf();
  GetD3D11SetupParts().GetOutputWindowHandle = [] { return g_eleven; };
  GetD3D11BackendHooks().IsWindowDestroyed = [] { return 0; };
  GetD3D11DrawFrontEnd().BlendMode = [] { return g_mode; };
  GetD3D11DrawFrontEnd().SettingsChanged = [] {
    const int changed = g_modeChanged;
    g_modeChanged = 0;
    return changed;
  };
  ZdGpuRegisterD3D11Modules();
  if (Graphics_D3D11_Device_Setup() != 0 || Graphics_D3D11_SubBackBuffer_Create() != 0 ||
      Graphics_D3D11_Device_SetDefaultStates() != 0)
    return false;
  VertexBatch.Colour = 0xFFFFFFFFu;
  return true;
}

IDirect3DTexture9* SetUpNine() {
  ZdGpuRegisterD3D9Module();
  GetGraphicsBackendHost().GetOutputWindowHandle = [] { return g_nine; };
  GetGraphicsBackendHost().GetLibraryWindowHandle = [] { return g_nine; };
  if (LoadD3D9Dll() != 0 || D3D9_CreateObject() != 0 || D3D9_CreateDeviceObject() != 0) return nullptr;
  D3DCAPS9 caps{};
  D3D9Dev_GetDeviceCaps(&caps);
  D3D9Device.TextureBlendStages = static_cast<int>(caps.MaxTextureBlendStages);
  D3D9Device.StageTempRegister = 1;
  D3D9Device.BlendOpSupported = 1;
  Graphics_D3D9_TextureBinding_SetDefaults();
  IDirect3DTexture9* memory = nullptr;
  IDirect3DTexture9* texture = nullptr;
  if (D3D9Dev_CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr) != S_OK ||
      D3D9Dev_CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr) != S_OK)
    return nullptr;
  D3DLOCKED_RECT locked{};
  memory->LockRect(0, &locked, nullptr, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const std::uint32_t value = 0xC0000000u | static_cast<std::uint32_t>(x * 8) << 16 | static_cast<std::uint32_t>(y * 8);
      std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch + x * 4, &value, 4);
    }
  memory->UnlockRect(0);
  D3D9Dev_UpdateTexture(memory, texture);
  memory->Release();
  D3D9Dev_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  Graphics_D3D9_DeviceState_SetUseDiffuseFlag(1);
  Graphics_D3D9_DeviceState_SetUseAlphaFlag(1);
  Graphics_D3D9_DeviceState_SetDrawTexture(texture);
  return texture;
}

void BM_Binding(benchmark::State& state) {
  UseUtf8CharCode();
  InitializeBaseImage();
  ZdIgnoreDisplayFocus(true);
  EnsureWinApiTable();
  if (!ZdHasDisplay() || !ZdGpuAvailable()) {
    state.SkipWithError("no OpenGL 3.3 core context on this display");
    return;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"D3D9BindingBench";
  RegisterClassExW(&wc);
  g_eleven = OpenWindow(u"eleven", 0);
  g_nine = OpenWindow(u"nine", kScreenW);
  GraphicsBackendState& s = GetGraphicsBackendState();
  s.ScreenWidth = kScreenW;
  s.ScreenHeight = kScreenH;
  s.VSyncWaitOff = 1;
  if (!SetUpEleven()) {
    state.SkipWithError("the Direct3D 11 device could not be set up");
    return;
  }
  BaseImage image{};
  CreateArgb8BaseImage(32, 32, &image);
  for (int i = 0; i < 32 * 32; ++i) SetBaseImagePixel(&image, i % 32, i / 32, i * 7, i * 3, 200, 192);
  QuadGraph quad;
  Graphics_D3D11_GraphTexture_Create(&quad.shared, 0);
  Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&quad.shared, &quad.piece, RECT{0, 0, 32, 32}, 0, 0, &image,
                                                       nullptr, 0, 0, 0);
  DisposeBaseImage(&image);
  IDirect3DTexture9* texture = SetUpNine();
  if (texture == nullptr) {
    state.SkipWithError("the Direct3D 9 device could not be made");
    return;
  }

  // Ratios of the summed times of every iteration: one alone is at the mercy of the load.
  double nineTotal = 0, elevenTotal = 0;
  for (auto _ : state) {
    const int codes[6] = {};
    const double nine = Seconds([&] {
      for (int i = 0; i < kQuads; ++i) {
        Graphics_D3D9_DeviceState_SetBlendMode(kModes[i % 20], 0, codes, 0, 1);
        Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 0);
        const float l = static_cast<float>(QuadX(i)), t = static_cast<float>(QuadY(i));
        const TexturedVertex v[4] = {{l, t, 0, 1, 0xFFFFFFFF, 0, 0},
                                     {l + 32, t, 0, 1, 0xFFFFFFFF, 1, 0},
                                     {l, t + 32, 0, 1, 0xFFFFFFFF, 0, 1},
                                     {l + 32, t + 32, 0, 1, 0xFFFFFFFF, 1, 1}};
        D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexturedVertex));
      }
    });
    const double eleven = Seconds([&] {
      for (int i = 0; i < kQuads; ++i) {
        g_mode = kModes[i % 20];
        g_modeChanged = 1;
        Graphics_D3D11_BlitGraph(QuadX(i), QuadY(i), static_cast<float>(QuadX(i)), static_cast<float>(QuadY(i)),
                                 &quad.graph, nullptr, 1, 1);
      }
      Graphics_D3D11_VertexBatch_Flush(0, 0);
    });
    state.SetIterationTime(nine);
    nineTotal += nine;
    elevenTotal += eleven;
  }
  state.counters["d3d11_ms"] = elevenTotal * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio_d3d11"] = nineTotal / elevenTotal;

  Graphics_D3D9_TextureBinding_SetDefaults();
  for (DWORD stage = 0; stage < 16; ++stage) D3D9Dev_SetTexture(stage, nullptr);
  texture->Release();
  ResetD3D9ApiForTest();
  Graphics_D3D11_GraphTexture_Release(&quad.shared);
  Graphics_D3D11_Terminate();
  DestroyWindow(g_nine);
  DestroyWindow(g_eleven);
}
BENCHMARK(BM_Binding)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
