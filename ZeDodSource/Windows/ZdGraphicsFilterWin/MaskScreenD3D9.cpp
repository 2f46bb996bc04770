// The mask screen on the Direct3D 9 device: the mask values in the alpha of a dynamic texture
// whose sides are powers of two, bound on sampler 15 while the mask is in use, where the masked
// twins of the 2D pixel shaders read them in the same pass as the draw. A draw without such a
// shader (fixed function, a model's, a game's own, any draw with a mask graph) goes the long
// way: the render-target texture takes the target's rectangle and the draw, and is drawn back
// through the fixed-function stages and an alpha test (or, with a mask graph, by blending).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsFilterWin/MaskScreen.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/MaskScreenShared.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTarget.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

D3D9MaskScreenRecord D3D9MaskScreen{};

namespace {

D3D9MaskScreenRecord& M = D3D9MaskScreen;

// Direct3D 9's stage operations, arguments, comparisons and blend factors used here.
constexpr int kDisable = 1, kSelectArg1 = 2, kSubtract = 10;
constexpr int kCompareEqual = 3, kCompareNotEqual = 6;
constexpr int kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6, kBlendOpAdd = 1;
constexpr int kFilterPoint = 1;
// A cached stage value no request holds, so that the next binding sends the stage's own.
constexpr std::int16_t kUnknownState = -2;
// The draw-back's vertex: position with rhw, diffuse, specular, two coordinate pairs.
constexpr DWORD kQuadFvf = 0x2C4;
struct QuadVertex {
  float x, y, z, rhw;
  DWORD diffuse, specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(QuadVertex) == 40);

bool HasDevice() { return D3D9_DeviceExists() != 0; }

int RaiseToPowerOfTwo(int value) {
  int size = 1;
  while (size < value && size < (1 << 30)) size <<= 1;
  return size;
}

// Bytes a texel of the image format takes, and where its alpha lies (0: a format without one
// the mask knows).
int TexelBytes(D3DFORMAT format) {
  if (format == D3DFMT_A8R8G8B8) return 4;
  if (format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4) return 2;
  return 0;
}

D3DFORMAT ImageFormat() { return D3D9Device.D3D9TextureFormatTable[50]; }

template <typename T>
void ReleaseOne(T*& object) {
  if (object == nullptr) return;
  object->Release();
  object = nullptr;
}

// A render-target slot that holds a surface about to go takes the draw target again (slot 0)
// or nothing.
void UnbindFromSlots(IDirect3DSurface9* surface) {
  if (surface == nullptr || !HasDevice()) return;
  for (int slot = 0; slot < kD3D9RenderTargets; ++slot) {
    if (D3D9DeviceState.RenderTargets[slot] != surface) continue;
    Graphics_D3D9_DeviceState_SetRenderTarget(slot == 0 ? D3D9ScreenSurface() : nullptr, slot);
  }
}

void ReleaseColour(IDirect3DTexture9*& texture, IDirect3DSurface9*& surface) {
  UnbindFromSlots(surface);
  ReleaseOne(surface);
  ReleaseOne(texture);
}

// Copies the mask bytes of the rectangle (inside the mask and the texture) into the texels'
// alpha. Every value that blocks is written whole, so a 16-bit texel's few alpha bits block
// too. -1 when the texture cannot be locked.
int CopyIntoImage(IDirect3DTexture9* texture, RECT r) {
  const MaskScreen& mask = GetMaskScreen();
  if (texture == nullptr || mask.Buffer == nullptr) return 0;
  if (!ClipToMaskBytes(&r, std::min(mask.Width, M.TextureWidth), std::min(mask.Height, M.TextureHeight))) return 0;
  // Draws gathered before the change read the old values.
  if (HasDevice()) Graphics_Backend_VertexBatch_Flush(0);
  D3DLOCKED_RECT locked{};
  if (D3D9Tex_LockRect_ASync(texture, 0, &locked, &r, 0, 0) != S_OK) return -1;
  const D3DFORMAT format = ImageFormat();
  const int bytes = TexelBytes(format);
  const bool wide = bytes == 4;
  for (LONG y = r.top; bytes != 0 && y < r.bottom; ++y) {
    const std::uint8_t* from = mask.Buffer + static_cast<std::size_t>(y) * mask.Pitch + r.left;
    auto* to = static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y - r.top) * locked.Pitch;
    for (LONG x = 0; x < r.right - r.left; ++x) {
      const std::uint8_t value = from[x];
      to[x * bytes + bytes - 1] = wide ? value : (value != 0 ? 0xFF : 0);
    }
  }
  D3D9Tex_UnlockRect_ASync(texture, 0, 0);
  return 0;
}

int FailWith(const char16_t* line) {
  WriteLogText(line);
  return -1;
}

// The surface the front end's draw target names (a graph's surface of the current face, or
// the screen's).
IDirect3DSurface9* DrawTargetSurface() {
  const DrawSettings& d = GetDrawSettings();
  const D3D9DrawTargetParts& parts = GetD3D9DrawTargetParts();
  const GraphRecord* graph = d.DrawTarget > 0 ? parts.Graph(d.DrawTarget) : nullptr;
  return D3D9DrawScreenSurface(graph, d.DrawTargetSurface, nullptr);
}

void CountDraw() { GetD3D9VertexBatchParts().CountDrawCall(); }

int DrawBack(const RECT& r);

// The sampler the twins read the mask image from.
constexpr DWORD kMaskSampler = 15;

// The masked twins of the base 2D pixel shaders, by reverse flag and by index (untextured
// first, then the blend shaders); made on first use, null where one could not be.
constexpr int kTwinCount = kD3D9NoTexturePixelShaders + kD3D9BlendPixelShaders;
IDirect3DPixelShader9* g_twins[2][kTwinCount] = {};
bool g_twinTried[2][kTwinCount] = {};
// The shader last handed to the device, and a guard while the mask's own copies draw.
IDirect3DPixelShader9* g_lastDrawn = nullptr;
bool g_busy = false;

void ReleaseTwins() {
  for (auto& row : g_twins)
    for (IDirect3DPixelShader9*& twin : row) ReleaseOne(twin);
  for (auto& row : g_twinTried) std::fill(std::begin(row), std::end(row), false);
  g_lastDrawn = nullptr;
}

int BaseShaderIndex(const IDirect3DPixelShader9* shader) {
  if (shader == nullptr) return -1;
  for (int i = 0; i < kD3D9NoTexturePixelShaders; ++i)
    if (D3D9Shaders.NoTexturePixelShaders[i] == shader) return i;
  for (int i = 0; i < kD3D9BlendPixelShaders; ++i)
    if (D3D9Shaders.BlendPixelShaders[i] == shader) return kD3D9NoTexturePixelShaders + i;
  return -1;
}

// The base archive's member name of a shader index.
std::string MemberName(int index) {
  char name[64];
  if (index < kD3D9NoTexturePixelShaders) {
    std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", index / 2, index % 2);
  } else {
    const int i = index - kD3D9NoTexturePixelShaders;
    std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso", i / 56, i / 8 % 7, i / 4 % 2,
                  i / 2 % 2, i % 2);
  }
  return name;
}

// One pass serves while the mask image is there and no mask graph stands in for it.
bool OnePassUsable() {
  MaskScreen& mask = GetMaskScreen();
  return M.ImageTexture != nullptr && TexelBytes(ImageFormat()) != 0 && ValidMaskGraph(&mask) == nullptr;
}

// Our shader blob (version token, "ZGLS", GLSL text ending in a zero byte) with the mask test
// switched on; empty when the code is not one.
std::vector<DWORD> MaskedBlob(const void* code, int size, int reverse) {
  const auto* bytes = static_cast<const char*>(code);
  if (code == nullptr || size <= 8 || std::memcmp(bytes + 4, "ZGLS", 4) != 0) return {};
  const char* text = bytes + 8;
  const std::size_t length = strnlen(text, static_cast<std::size_t>(size) - 8);
  // The mask image holds its value in alpha.
  const std::string source = MaskedTwinText(text, length, 3, reverse);
  if (source.empty()) return {};
  std::vector<DWORD> blob((8 + source.size() + 1 + 3) / 4, 0);
  std::memcpy(blob.data(), bytes, 8);
  std::memcpy(reinterpret_cast<char*>(blob.data()) + 8, source.data(), source.size());
  return blob;
}

IDirect3DPixelShader9* TwinOf(const IDirect3DPixelShader9* shader) {
  if (!OnePassUsable()) return nullptr;
  const int index = BaseShaderIndex(shader);
  if (index < 0) return nullptr;
  const int reverse = GetMaskScreen().Reverse != 0 ? 1 : 0;
  if (!g_twinTried[reverse][index]) {
    g_twinTried[reverse][index] = true;
    const void* code = nullptr;
    int size = 0;
    if (Graphics_D3D9_ShaderPack_BaseMember(MemberName(index).c_str(), &code, &size) == 0) {
      const std::vector<DWORD> blob = MaskedBlob(code, size, reverse);
      IDirect3DPixelShader9*& twin = g_twins[reverse][index];
      if (blob.empty() || FAILED(D3D9Dev_CreatePixelShader(blob.data(), &twin))) twin = nullptr;
    }
  }
  return g_twins[reverse][index];
}

// The twin of a shader where it has one (the mask image bound beside it), else the shader.
IDirect3DPixelShader9* Pick(IDirect3DPixelShader9* requested) {
  if (!IsMaskScreenActive() || M.ColourSurface == nullptr) return requested;
  IDirect3DPixelShader9* twin = TwinOf(requested);
  if (twin == nullptr) return requested;
  D3D9Dev_SetTexture(kMaskSampler, M.ImageTexture);
  return twin;
}

// Hands the shader the state asks for to the device again (the mask's use or its way changed).
void RebindPixelShader() {
  IDirect3DPixelShader9* drawn = M.Engaged ? D3D9DeviceState.PixelShader : Pick(D3D9DeviceState.PixelShader);
  if (drawn == g_lastDrawn) return;
  Graphics_Backend_VertexBatch_Flush(0);
  D3D9Dev_SetPixelShader(drawn);
  g_lastDrawn = drawn;
}

const int* DrawArea() { return GetDrawSettings().DrawArea; }

// From here on draws go into the colour surface, which starts from the open draw's rectangle
// of the target; Apply draws it back through the mask (outside a draw's bracket what lands
// there is dropped, as it always was). This runs as a draw goes out (its batch may be on its
// way): the device and the state's record of render target 0 change without a flush, and the
// device's viewport (reset with the new target) takes the recorded one again.
void EngageAtDraw() {
  g_busy = true;
  M.Engaged = 1;
  const RECT& r = M.BracketRect;
  if (M.BracketOpen && M.SavedTargetSurface != nullptr && r.right > r.left && r.bottom > r.top)
    D3D9Dev_StretchRect(M.SavedTargetSurface, &r, M.ColourSurface, &r, D3DTEXF_NONE);
  D3D9Dev_SetRenderTarget(0, M.ColourSurface);
  D3D9DeviceState.RenderTargets[0] = M.ColourSurface;
  D3D9Dev_SetViewport(&D3D9DeviceState.Viewport);
  g_busy = false;
}

bool IsTwin(const IDirect3DPixelShader9* shader) {
  if (shader == nullptr) return false;
  for (const auto& row : g_twins)
    for (const IDirect3DPixelShader9* twin : row)
      if (twin == shader) return true;
  return false;
}

// Back to drawing into the target itself through the twins.
void Disengage() {
  if (!M.Engaged) return;
  M.Engaged = 0;
  if (IDirect3DSurface9* target = DrawTargetSurface()) {
    Graphics_Backend_VertexBatch_Flush(0);
    Graphics_D3D9_DeviceState_SetRenderTarget(target, 0);
    const int* area = DrawArea();
    Graphics_D3D9_DeviceState_SetViewportRect(area[0], area[1], area[2], area[3]);
  }
  RebindPixelShader();
}

}  // namespace

IDirect3DPixelShader9* Graphics_D3D9_MaskScreen_DrawnPixelShader(IDirect3DPixelShader9* requested) {
  // The draw preparation unbinds and binds the shaders before each draw, so a shader without a
  // twin is looked at only when a draw goes out with it (Graphics_D3D9_MaskScreen_BeforeDraw).
  IDirect3DPixelShader9* drawn = requested;
  if (!g_busy && HasDevice() && !M.Engaged) drawn = Pick(requested);
  g_lastDrawn = drawn;
  return drawn;
}

void Graphics_D3D9_MaskScreen_BeforeDraw(IDirect3DPixelShader9* bound, IDirect3DSurface9* target) {
  if (g_busy || M.Engaged || M.ColourSurface == nullptr || !IsMaskScreenActive() || IsTwin(bound)) return;
  // Only draws into the draw target go through the mask (not the present's, say, which binds
  // the device's own target past the state's record).
  if (target == nullptr || target != D3D9DeviceState.RenderTargets[0] || target != DrawTargetSurface()) return;
  EngageAtDraw();
}

IDirect3DSurface9* Graphics_D3D9_MaskScreen_DrawSurface() { return M.Engaged ? M.ColourSurface : nullptr; }

int Graphics_D3D9_MaskScreen_Create(int width, int height) {
  if (!HasDevice() || width <= 0 || height <= 0) return -1;
  const D3DFORMAT* table = D3D9Device.D3D9TextureFormatTable;
  if (table[49] == 0) return FailWith(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
  if (table[50] == 0)
    return FailWith(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
  M.TextureWidth = RaiseToPowerOfTwo(width);
  M.TextureHeight = RaiseToPowerOfTwo(height);
  const UINT w = static_cast<UINT>(M.TextureWidth), h = static_cast<UINT>(M.TextureHeight);
  if (M.ImageTexture == nullptr) {
    if (D3D9Dev_CreateTexture_ASync(w, h, 1, D3DUSAGE_DYNAMIC, table[50], D3DPOOL_DEFAULT, &M.ImageTexture, nullptr,
                                    0) != S_OK) {
      M.ImageTexture = nullptr;
      return FailWith(u"マスク用イメージテクスチャの作成に失敗しました");
    }
    D3DLOCKED_RECT locked{};
    if (D3D9Tex_LockRect_ASync(M.ImageTexture, 0, &locked, nullptr, 0, 0) == S_OK) {
      const std::size_t row = static_cast<std::size_t>(M.TextureWidth) * TexelBytes(table[50]);
      for (UINT y = 0; y < h; ++y) std::memset(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch, 0, row);
      D3D9Tex_UnlockRect_ASync(M.ImageTexture, 0, 0);
    }
  }
  if (M.ColourTexture == nullptr) {
    if (D3D9Dev_CreateTexture_ASync(w, h, 1, D3DUSAGE_RENDERTARGET, table[49], D3DPOOL_DEFAULT, &M.ColourTexture,
                                    nullptr, 0) != S_OK) {
      M.ColourTexture = nullptr;
      return FailWith(u"マスク用スクリーンテクスチャの作成に失敗しました");
    }
  }
  if (M.ColourSurface == nullptr && D3D9Tex_GetSurfaceLevel_ASync(M.ColourTexture, 0, &M.ColourSurface, 0) != S_OK) {
    M.ColourSurface = nullptr;
    return -1;
  }
  return 0;
}

int Graphics_D3D9_MaskScreen_SaveOld() {
  if (HasDevice()) D3D9Dev_SetTexture(kMaskSampler, nullptr);
  // A second save without its copy gives the first old set back.
  ReleaseOne(M.OldImageTexture);
  ReleaseColour(M.OldColourTexture, M.OldColourSurface);
  M.OldImageTexture = M.ImageTexture;
  M.OldColourTexture = M.ColourTexture;
  M.OldColourSurface = M.ColourSurface;
  M.ImageTexture = nullptr;
  M.ColourTexture = nullptr;
  M.ColourSurface = nullptr;
  M.SavedColourSurface = nullptr;
  M.SavedTargetSurface = nullptr;
  return 0;
}

int Graphics_D3D9_MaskScreen_CopyOld(int oldWidth, int oldHeight) {
  const int result = CopyIntoImage(M.ImageTexture, RECT{0, 0, oldWidth, oldHeight});
  ReleaseOne(M.OldImageTexture);
  if (M.OldColourSurface != nullptr && M.ColourSurface != nullptr && HasDevice()) {
    const RECT kept{0, 0, std::min(oldWidth, M.TextureWidth), std::min(oldHeight, M.TextureHeight)};
    Graphics_Backend_VertexBatch_Flush(0);
    Graphics_D3D9_EndScene();
    if (kept.right > 0 && kept.bottom > 0) D3D9Dev_StretchRect(M.OldColourSurface, &kept, M.ColourSurface, &kept, D3DTEXF_NONE);
    for (int slot = 0; slot < kD3D9RenderTargets; ++slot)
      if (D3D9DeviceState.RenderTargets[slot] == M.OldColourSurface)
        Graphics_D3D9_DeviceState_SetRenderTarget(M.ColourSurface, slot);
  }
  ReleaseColour(M.OldColourTexture, M.OldColourSurface);
  // The twins read the new image from here on.
  if (HasDevice() && IsMaskScreenActive() && !M.Engaged) D3D9Dev_SetTexture(kMaskSampler, M.ImageTexture);
  return result;
}

int Graphics_D3D9_MaskScreen_Release() {
  if (HasDevice()) {
    if (M.Engaged) Disengage();
    D3D9Dev_SetTexture(kMaskSampler, nullptr);
  }
  M.Engaged = M.BracketOpen = M.DrawBacks = 0;
  ReleaseTwins();
  ReleaseOne(M.ImageTexture);
  ReleaseOne(M.OldImageTexture);
  ReleaseColour(M.ColourTexture, M.ColourSurface);
  ReleaseColour(M.OldColourTexture, M.OldColourSurface);
  M.SavedColourSurface = nullptr;
  M.SavedTargetSurface = nullptr;
  M.TextureWidth = M.TextureHeight = 0;
  return 0;
}

int Graphics_D3D9_MaskScreen_SetUse() {
  if (!HasDevice()) return -1;
  const DrawSettings& d = GetDrawSettings();
  const bool active = IsMaskScreenActive() && M.ColourSurface != nullptr;
  // Draws gathered before the change go out as they were gathered.
  g_busy = true;
  Graphics_Backend_VertexBatch_Flush(0);
  g_busy = false;
  M.BracketOpen = 0;
  // With a mask graph every draw goes into the colour surface and is drawn back.
  M.Engaged = active && !OnePassUsable() ? 1 : 0;
  // The draw-target entry binds the colour surface while draws go there (the draw targets'
  // mask surface), else the target, each with its depth.
  Graphics_Backend_SetDrawTarget(d.DrawTarget, d.DrawTargetSurface, d.DrawTargetMipLevel);
  Graphics_D3D9_DeviceState_SetViewportRect(d.DrawArea[0], d.DrawArea[1], d.DrawArea[2], d.DrawArea[3]);
  D3D9Dev_SetTexture(kMaskSampler, active && !M.Engaged ? M.ImageTexture : nullptr);
  RebindPixelShader();
  return 0;
}

int Graphics_D3D9_MaskScreen_BeginDraw(const RECT* rect) {
  if (!HasDevice() || !IsMaskScreenActive() || M.ColourSurface == nullptr || rect == nullptr) return 0;
  // What went into the colour surface outside a bracket is dropped.
  if (M.Engaged && !M.BracketOpen && OnePassUsable()) Disengage();
  M.SavedColourSurface = M.ColourSurface;
  M.SavedTargetSurface = DrawTargetSurface();
  RECT r = *rect;
  const bool inside = M.SavedTargetSurface != nullptr && ClipToMaskBytes(&r, M.TextureWidth, M.TextureHeight);
  M.BracketOpen = 1;
  M.BracketRect = inside ? r : RECT{0, 0, 0, 0};
  if (M.Engaged) {
    if (!inside) return 0;
    // The draw starts from what the target shows.
    Graphics_Backend_VertexBatch_Flush(0);
    Graphics_D3D9_EndScene();
    return D3D9Dev_StretchRect(M.SavedTargetSurface, &r, M.ColourSurface, &r, D3DTEXF_NONE) == S_OK ? 0 : -1;
  }
  // The draw's shader gets its twin as it is bound; one it keeps from before gets it here.
  RebindPixelShader();
  return 0;
}

int Graphics_D3D9_MaskScreen_Apply(const RECT* rect) {
  if (!HasDevice() || !IsMaskScreenActive() || M.ColourSurface == nullptr || rect == nullptr) return 0;
  // Gathered draws without a twin go out now, so that they take the colour surface while the
  // bracket is open; a twin's wait in the batch.
  if (!M.Engaged && !IsTwin(g_lastDrawn)) Graphics_Backend_VertexBatch_Flush(0);
  M.BracketOpen = 0;
  // In one pass the draw went through the mask already.
  if (!M.Engaged || M.SavedTargetSurface == nullptr) return 0;
  RECT r = *rect;
  if (!ClipToMaskBytes(&r, M.TextureWidth, M.TextureHeight)) {
    if (OnePassUsable()) Disengage();
    return 0;
  }
  g_busy = true;
  const int result = DrawBack(r);
  g_busy = false;
  ++M.DrawBacks;
  if (OnePassUsable()) Disengage();
  return result;
}

namespace {

// The colour surface's rectangle into the saved target through the mask: a colour-buffer
// texel reaches the target where the mask value is 0 (reverse: not 0); with a mask graph it is
// blended by one minus the graph's channel (reverse: by the channel).
int DrawBack(const RECT& r) {
  MaskScreen& mask = GetMaskScreen();
  const GraphRecord* graph = ValidMaskGraph(&mask);
  IDirect3DTexture9* graphTexture = graph != nullptr ? D3D9PlainTextureOf(&graph->Shared->Pieces[0]) : nullptr;
  if (graph != nullptr && graphTexture == nullptr) return -1;
  const int* area = DrawArea();

  // 1. The draw target takes the draw-back, without depth, shaders or buffers.
  Graphics_Backend_VertexBatch_Flush(0);
  Graphics_D3D9_DeviceState_SetRenderTarget(M.SavedTargetSurface, 0);
  Graphics_D3D9_BeginScene();
  const int zEnable = D3D9DeviceState.ZEnable;
  Graphics_D3D9_DeviceState_SetZEnable(0);
  Graphics_D3D9_DeviceState_ClearVertexShader(0);
  Graphics_D3D9_DeviceState_ClearPixelShader(0);
  Graphics_D3D9_DeviceState_SetStreamSource(nullptr, 0);
  Graphics_D3D9_DeviceState_SetIndices(nullptr);
  Graphics_D3D9_DeviceState_SetViewportRect(area[0], area[1], area[2], area[3]);

  // 2. Stage 0 the colour buffer's texel, stage 1 the mask's alpha; the alpha test keeps the
  // texels whose mask value is 0 (reverse: not 0). A mask graph blends by its alpha instead.
  D3D9BlendStageCache request{};
  std::fill(std::begin(request.States), std::end(request.States), -1);
  for (D3D9TextureStageCache& stage : request.Stages) {
    stage.Texture = nullptr;
    stage.TexCoordIndex = stage.ResultArg = -1;
    stage.AlphaArg1 = stage.AlphaArg2 = stage.AlphaOp = stage.ColorArg1 = stage.ColorArg2 = stage.ColorOp = -1;
  }
  request.StagesInUse = 3;
  request.SeparateAlphaBlendEnable = 0;
  D3D9TextureStageCache& colour = request.Stages[0];
  colour.Texture = M.ColourTexture;
  colour.TexCoordIndex = 0;
  colour.ResultArg = 0;
  colour.ColorOp = kSelectArg1;
  colour.ColorArg1 = kD3D9TaTexture;
  colour.AlphaOp = kSelectArg1;
  colour.AlphaArg1 = kD3D9TaCurrent;
  D3D9TextureStageCache& second = request.Stages[1];
  second.TexCoordIndex = 1;
  second.ResultArg = 0;
  second.ColorOp = kSelectArg1;
  second.ColorArg1 = kD3D9TaCurrent;
  D3D9TextureStageCache& closing = request.Stages[2];
  closing.ColorOp = closing.AlphaOp = kDisable;
  if (graph == nullptr) {
    request.AlphaTestEnable = 1;
    request.AlphaRef = 0;
    request.AlphaFunc = mask.Reverse ? kCompareNotEqual : kCompareEqual;
    request.AlphaBlendEnable = 0;
    second.Texture = M.ImageTexture;
    second.AlphaOp = kSelectArg1;
    second.AlphaArg1 = kD3D9TaTexture;
  } else {
    request.AlphaTestEnable = 0;
    request.AlphaBlendEnable = 1;
    request.SrcBlend = kBlendSrcAlpha;
    request.DestBlend = kBlendInvSrcAlpha;
    request.BlendOp = kBlendOpAdd;
    second.Texture = graphTexture;
    if (mask.Reverse) {
      second.AlphaOp = kSelectArg1;
      second.AlphaArg1 = kD3D9TaTexture;
    } else {
      second.AlphaOp = kSubtract;
      second.AlphaArg1 = kD3D9TaTFactor;
      second.AlphaArg2 = kD3D9TaTexture;
    }
  }
  // White: the request's -1 would leave the factor as it is.
  Graphics_D3D9_DeviceState_SetBlendState(kD3D9BlendTextureFactor, -1);
  // The stage cache can outlive what the device holds (a new device starts from the defaults,
  // and a re-send covers only the stages in use then): these three stages go out whole.
  for (int stage = 0; stage < 3; ++stage) {
    D3D9TextureStageCache& cached = D3D9DeviceState.BlendStageCache.Stages[stage];
    cached.Handle = -1;
    cached.TexCoordIndex = cached.ResultArg = kUnknownState;
    cached.ColorOp = cached.ColorArg1 = cached.ColorArg2 = kUnknownState;
    cached.AlphaOp = cached.AlphaArg1 = cached.AlphaArg2 = kUnknownState;
  }
  Graphics_D3D9_DeviceState_SetTextures(&request, 0, 0, 0);
  const int channel = std::clamp(mask.MaskGraphChannel, 0, 3);
  if (graph != nullptr && D3D9Shaders.ShaderUsable != 0 && channel != 0) {
    IDirect3DPixelShader9* shader =
        mask.Reverse ? D3D9Shaders.MaskChannelReversePixelShaders[channel] : D3D9Shaders.MaskChannelPixelShaders[channel];
    if (shader != nullptr) Graphics_D3D9_DeviceState_SetPixelShader(shader, 0);
  }
  int filters[2][2];
  for (int s = 0; s < 2; ++s) {
    filters[s][0] = D3D9DeviceState.MagFilter[s];
    filters[s][1] = D3D9DeviceState.MinFilter[s];
    Graphics_D3D9_DeviceState_SetSamplerState(s, kD3D9SampMagFilter, kFilterPoint);
    Graphics_D3D9_DeviceState_SetSamplerState(s, kD3D9SampMinFilter, kFilterPoint);
  }

  // 3. One quad over the rectangle, its corners on the pixels' edges.
  Graphics_D3D9_DeviceState_SetFVF(kQuadFvf);
  const float tw = static_cast<float>(M.TextureWidth), th = static_cast<float>(M.TextureHeight);
  float gw = tw, gh = th;
  if (graphTexture != nullptr) {
    D3DSURFACE_DESC desc{};
    if (graphTexture->GetLevelDesc(0, &desc) == S_OK && desc.Width > 0 && desc.Height > 0) {
      gw = static_cast<float>(desc.Width);
      gh = static_cast<float>(desc.Height);
    }
  }
  const auto corner = [&](LONG x, LONG y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    return QuadVertex{fx - 0.5f, fy - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0u, fx / tw, fy / th, fx / gw, fy / gh};
  };
  const QuadVertex quad[4] = {corner(r.left, r.top), corner(r.right, r.top), corner(r.left, r.bottom),
                              corner(r.right, r.bottom)};
  const HRESULT drawn = D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
  CountDraw();

  // 4. Back to drawing into the colour buffer, which stays bound as a texture no longer.
  Graphics_D3D9_DeviceState_SetTexture(0, nullptr);
  Graphics_D3D9_DeviceState_SetTexture(1, nullptr);
  for (int s = 0; s < 2; ++s) {
    if (filters[s][0] > 0) Graphics_D3D9_DeviceState_SetSamplerState(s, kD3D9SampMagFilter, filters[s][0]);
    if (filters[s][1] > 0) Graphics_D3D9_DeviceState_SetSamplerState(s, kD3D9SampMinFilter, filters[s][1]);
  }
  Graphics_D3D9_EndScene();
  Graphics_D3D9_BeginScene();
  Graphics_D3D9_DeviceState_SetZEnable(zEnable);
  Graphics_D3D9_DeviceState_SetRenderTarget(M.ColourSurface, 0);
  Graphics_D3D9_DeviceState_SetViewportRect(area[0], area[1], area[2], area[3]);
  return drawn == S_OK ? 0 : -1;
}

}  // namespace

int Graphics_D3D9_MaskImage_UploadAll(int fill) {
  if (M.ImageTexture == nullptr) return 0;
  const GraphicsBackendState& screen = GetGraphicsBackendState();
  const int bytes = TexelBytes(ImageFormat());
  const int rows = std::clamp(screen.ScreenHeight, 0, M.TextureHeight);
  const std::size_t row = static_cast<std::size_t>(std::clamp(screen.ScreenWidth, 0, M.TextureWidth)) * bytes;
  if (HasDevice()) Graphics_Backend_VertexBatch_Flush(0);
  D3DLOCKED_RECT locked{};
  if (D3D9Tex_LockRect_ASync(M.ImageTexture, 0, &locked, nullptr, 0, 0) != S_OK) return -1;
  for (int y = 0; y < rows; ++y)
    std::memset(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch,
                fill != 0 ? 0xFF : 0, row);
  D3D9Tex_UnlockRect_ASync(M.ImageTexture, 0, 0);
  return 0;
}

int Graphics_D3D9_MaskImage_UploadRect(const RECT* rect) {
  if (rect == nullptr) return 0;
  RECT r = *rect;
  const int* area = GetDrawSettings().DrawArea;
  const RECT bounds{area[0], area[1], area[2], area[3]};
  r.left = std::max(r.left, bounds.left);
  r.top = std::max(r.top, bounds.top);
  r.right = std::min(r.right, bounds.right);
  r.bottom = std::min(r.bottom, bounds.bottom);
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  return CopyIntoImage(M.ImageTexture, r);
}

}  // namespace ZeDod
