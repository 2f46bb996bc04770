// The mask screen on the Direct3D 11 device: the mask values in an 8-bit texture of the mask's
// size, bound on shader slot 15 while the mask is in use, where the masked twins of the 2D
// pixel shaders read them in the same pass as the draw. A draw whose shader has no twin (a
// model's, a game's own, any draw with a mask graph) goes the long way: the colour buffer takes
// the target's rectangle, the draw, and is drawn back through the base set's mask shaders.
#include <algorithm>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Common.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/MaskScreen.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/MaskScreenShared.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

D3D11MaskScreenRecord D3D11MaskScreen{};

namespace {

using d3d11_detail::HasDevice;
using d3d11_detail::ReleaseCounted;

D3D11MaskScreenRecord& M = D3D11MaskScreen;

const D3D11TextureObjects* FirstObjects(const GraphRecord* graph) {
  if (graph == nullptr || graph->Shared == nullptr || graph->Shared->PieceCount <= 0) return nullptr;
  return D3D11TextureObjectsOf(&graph->Shared->Pieces[0]);
}

// The draw target's texture, resource view and target view: a graph's first texture with the
// target view of the current face, or the screen (the sub back buffer, else the window's
// buffer). False when it has none.
bool DrawTargetViews(ID3D11Texture2D** texture, ID3D11ShaderResourceView** view, ID3D11RenderTargetView** target) {
  const DrawSettings& d = GetDrawSettings();
  if (d.DrawTarget > 0) {
    const GraphRecord* graph = GetGraphRecord(d.DrawTarget, 0);
    const D3D11TextureObjects* o = FirstObjects(graph);
    if (o == nullptr || o->TargetViews == nullptr) return false;
    const int mips = graph->Shared->MipLevels > 0 ? graph->Shared->MipLevels : 1;
    const int index = d.DrawTargetSurface * mips + d.DrawTargetMipLevel;
    if (index < 0 || index >= o->TargetViewCount) return false;
    *texture = o->Texture;
    *view = o->ResourceView;
    *target = o->TargetViews[index];
  } else {
    const D3D11SwapChainState& chains = GetD3D11SwapChainState();
    const SubBackBufferRecord& sub = chains.SubBackBuffer;
    if (sub.Texture != nullptr) {
      *texture = sub.Texture;
      *view = sub.ResourceView;
      *target = sub.TargetView;
    } else {
      *texture = chains.Slots[0].Buffer;
      *view = chains.Slots[0].BufferView;
      *target = chains.Slots[0].BufferTarget;
    }
  }
  return *texture != nullptr && *view != nullptr && *target != nullptr;
}

// The rectangle of the mask bytes into the image texture, kept inside both.
int Upload(RECT r) {
  const MaskScreen& mask = GetMaskScreen();
  if (M.ImageTexture == nullptr || mask.Buffer == nullptr) return 0;
  if (!ClipToMaskBytes(&r, std::min(mask.Width, M.Width), std::min(mask.Height, M.Height))) return 0;
  const D3D11_BOX box{static_cast<UINT>(r.left), static_cast<UINT>(r.top), 0, static_cast<UINT>(r.right),
                      static_cast<UINT>(r.bottom), 1};
  const std::uint8_t* first = mask.Buffer + static_cast<std::size_t>(r.top) * mask.Pitch + r.left;
  // Draws gathered before the change read the old values.
  if (HasDevice()) Graphics_Backend_VertexBatch_Flush(0);
  D3D11Ctx_UpdateSubresource_ASync(M.ImageTexture, 0, &box, first, static_cast<UINT>(mask.Pitch), 0, 0);
  return 0;
}

// A render-target slot that holds a texture about to go takes the draw target again (slot 0)
// or nothing, so the state cache never keeps a released view.
void UnbindFromSlots(ID3D11Texture2D* texture) {
  if (texture == nullptr || !HasDevice()) return;
  for (int slot = 0; slot < kD3D11RenderTargets; ++slot) {
    if (D3D11DeviceState.RenderTargets[slot].Texture != texture) continue;
    ID3D11Texture2D* target = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    ID3D11RenderTargetView* targetView = nullptr;
    if (slot == 0 && DrawTargetViews(&target, &view, &targetView)) {
      Graphics_D3D11_DeviceState_SetRenderTarget(target, targetView, 0);
    } else {
      Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, slot);
    }
  }
}

void ReleaseColour(ID3D11Texture2D*& texture, ID3D11ShaderResourceView*& view, ID3D11RenderTargetView*& target) {
  UnbindFromSlots(texture);
  ReleaseCounted(target);
  ReleaseCounted(view);
  ReleaseCounted(texture);
}

int FailWith(const char16_t* line) {
  WriteLogText(line);
  return -1;
}

// The shader slot the twins read the mask image from.
constexpr int kMaskSlot = 15;

// The masked twins of the base set's fixed-function shaders, by reverse flag and by index
// (untextured first, then the textured groups); made on first use, null where one could not be.
constexpr int kMaskTwinCount = kBase2DPixelNoTexture + kBase2DPixelTexture;
ID3D11PixelShader* g_maskTwins[2][kMaskTwinCount] = {};
bool g_maskTwinTried[2][kMaskTwinCount] = {};
// The shader last handed to the device, and a guard while the mask's own copies draw.
ID3D11PixelShader* g_maskLastDrawn = nullptr;
bool g_maskBusy = false;

void ReleaseMaskedTwins() {
  for (auto& row : g_maskTwins)
    for (ID3D11PixelShader*& twin : row)
      if (twin != nullptr) {
        D3D11Release_PixelShader(twin);
        twin = nullptr;
      }
  for (auto& row : g_maskTwinTried) std::fill(std::begin(row), std::end(row), false);
  g_maskLastDrawn = nullptr;
}

// The index of a fixed-function shader of the base set (with or without its alpha test), -1
// for any other.
int BaseShaderIndexOf(const ID3D11PixelShader* shader) {
  if (shader == nullptr) return -1;
  const ShaderBase2DObjects& o = D3D11ShaderPacks.Objects;
  for (int i = 0; i < kBase2DPixelNoTexture; ++i)
    if (o.PixelNoTexture[i] == shader || o.PixelNoTextureUntested[i] == shader) return i;
  for (int i = 0; i < kBase2DPixelTexture; ++i)
    if (o.PixelTexture[i] == shader || o.PixelTextureUntested[i] == shader) return kBase2DPixelNoTexture + i;
  return -1;
}

// One pass serves while the mask image is there and no mask graph stands in for it.
bool MaskOnePassUsable() {
  MaskScreen& mask = GetMaskScreen();
  return M.ImageView != nullptr && ValidMaskGraph(&mask) == nullptr;
}

// The masked twin of a shader (made with the alpha test: a twin of the untested shader would
// keep no pixel more), null when it has none.
ID3D11PixelShader* MaskedTwinOf(const ID3D11PixelShader* shader) {
  if (!MaskOnePassUsable()) return nullptr;
  const int index = BaseShaderIndexOf(shader);
  if (index < 0) return nullptr;
  const int reverse = GetMaskScreen().Reverse != 0 ? 1 : 0;
  if (!g_maskTwinTried[reverse][index]) {
    g_maskTwinTried[reverse][index] = true;
    if (Graphics_D3D11_ShaderPack_LoadBase2D() != 0) {
      const ShaderBase2DCodes& c = D3D11ShaderPacks.Base2D;
      const ShaderCodeRecord& code =
          index < kBase2DPixelNoTexture ? c.PixelNoTexture[index] : c.PixelTexture[index - kBase2DPixelNoTexture];
      // The mask image holds its value in red.
      const std::string text = MaskedTwinText(static_cast<const char*>(code.Code), code.Size, 0, reverse);
      ID3D11PixelShader*& twin = g_maskTwins[reverse][index];
      if (text.empty() || FAILED(D3D11Dev_CreatePixelShader(text.data(), text.size(), nullptr, &twin))) twin = nullptr;
    }
  }
  return g_maskTwins[reverse][index];
}

// The twin of the state's shader where it has one, else that shader.
ID3D11PixelShader* PickMaskedShader(ID3D11PixelShader* requested) {
  if (!IsMaskScreenActive() || M.ColourTexture == nullptr) return requested;
  ID3D11PixelShader* twin = MaskedTwinOf(requested);
  return twin != nullptr ? twin : requested;
}

// Hands the shader the state asks for to the device again (the mask's use or its way changed).
void RebindMaskedShader() {
  ID3D11PixelShader* drawn = M.Engaged ? D3D11DeviceState.PixelShader : PickMaskedShader(D3D11DeviceState.PixelShader);
  if (drawn == g_maskLastDrawn) return;
  Graphics_Backend_VertexBatch_Flush(0);
  D3D11Ctx_PSSetShader(drawn);
  g_maskLastDrawn = drawn;
}

void BindMaskImage(bool bind) {
  ID3D11ShaderResourceView* view = bind ? M.ImageView : nullptr;
  if (D3D11DeviceState.ShaderResources[kMaskSlot] != view) Graphics_D3D11_DeviceState_SetShaderResources(kMaskSlot, 1, &view);
}

// The rectangle of the draw target into the colour buffer. A target of the buffer's size and
// format is copied whole, which leaves the device state alone (this may run while a draw sets
// its shader); any other goes through a transfer draw, after which the state's shader is put
// back as it was.
int CopyTargetIntoColour(const RECT& r) {
  D3D11_TEXTURE2D_DESC from{}, to{};
  D3D11Tex2D_GetDesc(M.SavedTexture, &from);
  D3D11Tex2D_GetDesc(M.ColourTexture, &to);
  if (from.Width == to.Width && from.Height == to.Height && from.Format == to.Format && from.MipLevels == to.MipLevels &&
      from.SampleDesc.Count == to.SampleDesc.Count) {
    D3D11Ctx_CopyResource(M.ColourTexture, M.SavedTexture);
    return 0;
  }
  D3D11DeviceStateRecord& s = D3D11DeviceState;
  ID3D11PixelShader* shader = s.PixelShader;
  const int setByDraw = s.PixelShaderSetByDraw;
  const int result = Graphics_D3D11_StretchRect(M.SavedTexture, M.SavedView, &r, M.ColourTexture, M.ColourTarget, &r, 0, 0);
  s.PixelShader = shader;
  s.PixelShaderSetByDraw = setByDraw;
  D3D11Ctx_PSSetShader(shader);
  g_maskLastDrawn = shader;
  return result < 0 ? -1 : 0;
}

// From here on draws go into the colour buffer, which starts from the open draw's rectangle of
// the target; Apply draws it back through the mask. Outside a draw's bracket what lands there
// is dropped, as it always was.
void EngageColourBuffer() {
  if (M.Engaged) return;
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  ID3D11RenderTargetView* target = nullptr;
  if (!DrawTargetViews(&texture, &view, &target)) return;
  g_maskBusy = true;
  Graphics_Backend_VertexBatch_Flush(0);
  M.Engaged = 1;
  if (M.BracketOpen && M.SavedTexture != nullptr && M.BracketRect.right > M.BracketRect.left)
    CopyTargetIntoColour(M.BracketRect);
  Graphics_D3D11_DeviceState_SetRenderTarget(M.ColourTexture, M.ColourTarget, 0);
  g_maskBusy = false;
}

// The colour buffer's rectangle into the saved target through the mask image (a colour-buffer
// texel reaches the target where the mask value is 0, reverse: not 0) or the mask graph's
// channel (blended by one minus the channel, reverse: by the channel).
int DrawBackThroughMask(const RECT& r) {
  MaskScreen& mask = GetMaskScreen();
  const GraphRecord* graph = ValidMaskGraph(&mask);
  const ShaderBase2DObjects& shaders = D3D11ShaderPacks.Objects;
  if (graph == nullptr) {
    ID3D11PixelShader* shader = mask.Reverse ? shaders.ReverseMask[0] : shaders.Mask[0];
    if (shader == nullptr || M.ImageTexture == nullptr) return -1;
    return Graphics_D3D11_StretchRect(M.ColourTexture, M.ColourView, &r, M.SavedTexture, M.SavedTarget, &r, 0, 0, 0,
                                      shader, M.ImageTexture, M.ImageView, &r) < 0
               ? -1
               : 0;
  }
  const D3D11TextureObjects* o = FirstObjects(graph);
  const int channel = std::clamp(mask.MaskGraphChannel, 0, 3);
  ID3D11PixelShader* shader = mask.Reverse ? shaders.ReverseMaskChannel[channel] : shaders.MaskChannel[channel];
  if (o == nullptr || o->Texture == nullptr || shader == nullptr) return -1;
  return Graphics_D3D11_StretchRect(M.ColourTexture, M.ColourView, &r, M.SavedTexture, M.SavedTarget, &r, 0, 1, 0,
                                    shader, o->Texture, o->ResourceView, &r) < 0
             ? -1
             : 0;
}

// Back to drawing into the target itself through the twins.
void LeaveColourBuffer() {
  if (!M.Engaged) return;
  M.Engaged = 0;
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  ID3D11RenderTargetView* target = nullptr;
  if (DrawTargetViews(&texture, &view, &target)) Graphics_D3D11_DeviceState_SetRenderTarget(texture, target, 0);
  RebindMaskedShader();
}

}  // namespace

ID3D11PixelShader* Graphics_D3D11_MaskScreen_DrawnPixelShader(ID3D11PixelShader* requested) {
  ID3D11PixelShader* drawn = requested;
  if (!g_maskBusy && HasDevice() && IsMaskScreenActive() && M.ColourTexture != nullptr) {
    ID3D11Texture2D* bound = D3D11DeviceState.RenderTargets[0].Texture;
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    // Only draws into the draw target go through the mask; the colour buffer's are drawn back.
    if (bound != M.ColourTexture && DrawTargetViews(&texture, &view, &target) && bound == texture) {
      if (ID3D11PixelShader* twin = MaskedTwinOf(requested)) {
        drawn = twin;
      } else {
        EngageColourBuffer();
      }
    }
  }
  g_maskLastDrawn = drawn;
  return drawn;
}

int Graphics_D3D11_MaskScreen_Create(int width, int height) {
  if (!HasDevice() || width <= 0 || height <= 0) return -1;
  if (D3D11TextureFormatTable[49] == DXGI_FORMAT_UNKNOWN)
    return FailWith(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
  if (D3D11TextureFormatTable[50] == DXGI_FORMAT_UNKNOWN)
    return FailWith(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
  if (M.ImageTexture == nullptr) {
    const D3D11_TEXTURE2D_DESC desc{static_cast<UINT>(width), static_cast<UINT>(height), 1, 1,
                                    D3D11TextureFormatTable[50], {1, 0}, D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // Every value starts open; the mask bytes follow when they cover the texture.
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    const D3D11_SUBRESOURCE_DATA initial{zeros.data(), static_cast<UINT>(width), 0};
    if (D3D11Dev_CreateTexture2D_ASync(&desc, &initial, &M.ImageTexture, 0) != S_OK) {
      M.ImageTexture = nullptr;
      return FailWith(u"マスクイメージ用テクスチャの作成に失敗しました");
    }
    if (D3D11Dev_CreateShaderResourceView_ASync(M.ImageTexture, nullptr, &M.ImageView, 0) != S_OK) {
      M.ImageView = nullptr;
      ReleaseCounted(M.ImageTexture);
      return FailWith(u"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました");
    }
    M.Width = width;
    M.Height = height;
    Upload(RECT{0, 0, width, height});
  }
  if (M.ColourTexture != nullptr) return 0;
  const D3D11_TEXTURE2D_DESC desc{static_cast<UINT>(width), static_cast<UINT>(height), 1, 1,
                                  D3D11TextureFormatTable[49], {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
  if (D3D11Dev_CreateTexture2D_ASync(&desc, nullptr, &M.ColourTexture, 0) != S_OK) {
    M.ColourTexture = nullptr;
    return FailWith(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
  }
  if (D3D11Dev_CreateShaderResourceView_ASync(M.ColourTexture, nullptr, &M.ColourView, 0) != S_OK) {
    M.ColourView = nullptr;
    ReleaseCounted(M.ColourTexture);
    return FailWith(u"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました");
  }
  if (D3D11Dev_CreateRenderTargetView_ASync(M.ColourTexture, nullptr, &M.ColourTarget, 0) != S_OK) {
    M.ColourTarget = nullptr;
    ReleaseCounted(M.ColourView);
    ReleaseCounted(M.ColourTexture);
    return FailWith(u"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました");
  }
  return 0;
}

int Graphics_D3D11_MaskScreen_SaveOld() {
  // A second save without its copy gives the first old set back.
  ReleaseColour(M.OldColourTexture, M.OldColourView, M.OldColourTarget);
  M.OldColourTexture = M.ColourTexture;
  M.OldColourView = M.ColourView;
  M.OldColourTarget = M.ColourTarget;
  M.ColourTexture = nullptr;
  M.ColourView = nullptr;
  M.ColourTarget = nullptr;
  if (HasDevice()) BindMaskImage(false);
  ReleaseCounted(M.ImageView);
  ReleaseCounted(M.ImageTexture);
  M.SavedTexture = nullptr;
  M.SavedView = nullptr;
  M.SavedTarget = nullptr;
  return 0;
}

int Graphics_D3D11_MaskScreen_CopyOld(int oldWidth, int oldHeight) {
  Upload(RECT{0, 0, oldWidth, oldHeight});
  if (M.OldColourTexture == nullptr) return 0;
  if (M.ColourTexture != nullptr && HasDevice()) {
    const RECT kept{0, 0, std::min(oldWidth, M.Width), std::min(oldHeight, M.Height)};
    if (kept.right > 0 && kept.bottom > 0)
      Graphics_D3D11_StretchRect(M.OldColourTexture, M.OldColourView, &kept, M.ColourTexture, M.ColourTarget, &kept,
                                 0, 0);
    for (int slot = 0; slot < kD3D11RenderTargets; ++slot)
      if (D3D11DeviceState.RenderTargets[slot].Texture == M.OldColourTexture)
        Graphics_D3D11_DeviceState_SetRenderTarget(M.ColourTexture, M.ColourTarget, slot);
  }
  ReleaseColour(M.OldColourTexture, M.OldColourView, M.OldColourTarget);
  // The twins read the new image from here on.
  if (HasDevice() && IsMaskScreenActive()) BindMaskImage(true);
  return 0;
}

int Graphics_D3D11_MaskScreen_Release() {
  if (HasDevice()) {
    BindMaskImage(false);
    if (M.Engaged) LeaveColourBuffer();
  }
  M.Engaged = M.BracketOpen = M.DrawBacks = 0;
  ReleaseMaskedTwins();
  ReleaseCounted(M.ImageView);
  ReleaseCounted(M.ImageTexture);
  ReleaseColour(M.ColourTexture, M.ColourView, M.ColourTarget);
  ReleaseColour(M.OldColourTexture, M.OldColourView, M.OldColourTarget);
  M.SavedTexture = nullptr;
  M.SavedView = nullptr;
  M.SavedTarget = nullptr;
  M.Width = M.Height = 0;
  return 0;
}

int Graphics_D3D11_MaskScreen_SetUse() {
  if (!HasDevice()) return -1;
  const DrawSettings& d = GetDrawSettings();
  M.Engaged = M.BracketOpen = 0;
  // The draw target with its depth; the twins read the mask image beside it while the mask is
  // in use. With a mask graph every draw goes into the colour buffer and is drawn back.
  Graphics_Backend_SetDrawTarget(d.DrawTarget, d.DrawTargetSurface, d.DrawTargetMipLevel);
  const bool active = IsMaskScreenActive() && M.ColourTexture != nullptr;
  BindMaskImage(active);
  if (active && !MaskOnePassUsable()) {
    M.Engaged = 1;
    Graphics_D3D11_DeviceState_SetRenderTarget(M.ColourTexture, M.ColourTarget, 0);
  }
  Graphics_D3D11_DeviceState_SetViewportRect(d.DrawArea[0], d.DrawArea[1], d.DrawArea[2], d.DrawArea[3]);
  RebindMaskedShader();
  return 0;
}

int Graphics_D3D11_MaskScreen_BeginDraw(const RECT* rect) {
  if (!HasDevice() || !IsMaskScreenActive() || M.ColourTexture == nullptr || rect == nullptr) return 0;
  // What went into the colour buffer outside a bracket is dropped.
  if (M.Engaged && !M.BracketOpen && MaskOnePassUsable()) LeaveColourBuffer();
  if (!DrawTargetViews(&M.SavedTexture, &M.SavedView, &M.SavedTarget)) {
    M.SavedTexture = nullptr;
    M.SavedView = nullptr;
    M.SavedTarget = nullptr;
    return 0;
  }
  RECT r = *rect;
  const bool inside = ClipToMaskBytes(&r, M.Width, M.Height);
  M.BracketOpen = 1;
  M.BracketRect = inside ? r : RECT{0, 0, 0, 0};
  if (M.Engaged) {
    // The draw starts from what the target shows.
    if (!inside) return 0;
    return Graphics_D3D11_StretchRect(M.SavedTexture, M.SavedView, &r, M.ColourTexture, M.ColourTarget, &r, 0, 0) < 0
               ? -1
               : 0;
  }
  BindMaskImage(true);
  // A shader the draw keeps (nothing sets it anew) must have its twin too.
  if (MaskedTwinOf(D3D11DeviceState.PixelShader) == nullptr) {
    EngageColourBuffer();
  } else {
    RebindMaskedShader();
  }
  return 0;
}

int Graphics_D3D11_MaskScreen_Apply(const RECT* rect) {
  if (!HasDevice() || !IsMaskScreenActive() || M.ColourTexture == nullptr || rect == nullptr) return 0;
  M.BracketOpen = 0;
  // In one pass the draw went through the mask already.
  if (!M.Engaged || M.SavedTarget == nullptr) return 0;
  RECT r = *rect;
  int result = 0;
  if (ClipToMaskBytes(&r, M.Width, M.Height)) {
    g_maskBusy = true;
    result = DrawBackThroughMask(r);
    g_maskBusy = false;
    ++M.DrawBacks;
  }
  if (MaskOnePassUsable()) LeaveColourBuffer();
  return result;
}

int Graphics_D3D11_MaskScreen_ClearDrawTarget(int (*clear)(const RECT* rect), const RECT* rect) {
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  ID3D11RenderTargetView* target = nullptr;
  if (!HasDevice() || !IsMaskScreenActive() || M.ColourTexture == nullptr ||
      D3D11DeviceState.RenderTargets[0].Texture != M.ColourTexture || !DrawTargetViews(&texture, &view, &target))
    return clear(rect);
  Graphics_Backend_VertexBatch_Flush(0);
  Graphics_D3D11_DeviceState_SetRenderTarget(texture, target, 0);
  const int result = clear(rect);
  Graphics_D3D11_DeviceState_SetRenderTarget(M.ColourTexture, M.ColourTarget, 0);
  return result;
}

int Graphics_D3D11_MaskImage_UploadAll() { return Upload(RECT{0, 0, M.Width, M.Height}); }

int Graphics_D3D11_MaskImage_UploadRect(const RECT* rect) { return rect != nullptr ? Upload(*rect) : 0; }

}  // namespace ZeDod
