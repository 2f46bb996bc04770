// The mask screen on the Direct3D 11 device: the mask values in an 8-bit texture of the mask's
// size, the colour buffer masked draws go into, and the draw-back through the base set's mask
// shaders.
#include <algorithm>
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

}  // namespace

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
  return 0;
}

int Graphics_D3D11_MaskScreen_Release() {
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
  // The draw target with its depth first, then the colour buffer over it while the mask is in use.
  Graphics_Backend_SetDrawTarget(d.DrawTarget, d.DrawTargetSurface, d.DrawTargetMipLevel);
  if (IsMaskScreenActive() && M.ColourTexture != nullptr)
    Graphics_D3D11_DeviceState_SetRenderTarget(M.ColourTexture, M.ColourTarget, 0);
  Graphics_D3D11_DeviceState_SetViewportRect(d.DrawArea[0], d.DrawArea[1], d.DrawArea[2], d.DrawArea[3]);
  return 0;
}

int Graphics_D3D11_MaskScreen_BeginDraw(const RECT* rect) {
  if (!HasDevice() || !IsMaskScreenActive() || M.ColourTexture == nullptr || rect == nullptr) return 0;
  if (!DrawTargetViews(&M.SavedTexture, &M.SavedView, &M.SavedTarget)) {
    M.SavedTexture = nullptr;
    M.SavedView = nullptr;
    M.SavedTarget = nullptr;
    return 0;
  }
  RECT r = *rect;
  if (!ClipToMaskBytes(&r, M.Width, M.Height)) return 0;
  // The draw starts from what the target shows.
  return Graphics_D3D11_StretchRect(M.SavedTexture, M.SavedView, &r, M.ColourTexture, M.ColourTarget, &r, 0, 0) < 0
             ? -1
             : 0;
}

int Graphics_D3D11_MaskScreen_Apply(const RECT* rect) {
  if (!HasDevice() || !IsMaskScreenActive() || M.ColourTexture == nullptr || rect == nullptr ||
      M.SavedTarget == nullptr)
    return 0;
  RECT r = *rect;
  if (!ClipToMaskBytes(&r, M.Width, M.Height)) return 0;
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
