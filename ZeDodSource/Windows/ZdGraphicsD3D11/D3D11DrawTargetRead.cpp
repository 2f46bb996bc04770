/*
 * Brings drawn pixels back to the CPU or copies them on to another graph. A lock maps a readable
 * copy of the chosen texture and keeps it in g_lockedCopy until the unlock, so one lock can be
 * held at a time across all callers. Graphics_D3D11_GetPixel and the CPU path of
 * Graphics_D3D11_BltGraphToGraph are built on that lock, and both fail while another caller holds
 * it.
 */
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawTargetRead.h"

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Common.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

namespace {

// The readable copy a lock keeps until its unlock.
ID3D11Texture2D* g_lockedCopy = nullptr;

ID3D11Texture2D* ScreenTexture() {
  const D3D11SwapChainState& chains = GetD3D11SwapChainState();
  if (chains.SubBackBuffer.Texture != nullptr) return chains.SubBackBuffer.Texture;
  return chains.Slots[0].Buffer;
}

}  // namespace

int Graphics_D3D11_LockDrawTarget(const RECT* rect, BaseImage* image, const GraphSharedImage* graph, int face,
                                  int mipLevel, int textureIndex) {
  // A held copy makes a second lock fail, since overwriting the pointer would lose the copy the
  // first unlock has to release.
  if (!d3d11_detail::HasDevice() || image == nullptr || g_lockedCopy != nullptr) return -1;
  ID3D11Texture2D* texture = nullptr;
  if (graph != nullptr) {
    if (textureIndex < 0 || textureIndex >= graph->PieceCount) return -1;
    const D3D11TextureObjects* o = D3D11TextureObjectsOf(&graph->Pieces[textureIndex]);
    texture = o != nullptr ? o->Texture : nullptr;
  } else {
    const SubBackBufferRecord& sub = GetD3D11SwapChainState().SubBackBuffer;
    // A multisampled texture cannot be mapped for reading, so its samples are first resolved into
    // the plain sub back buffer, which is what gets read.
    if (sub.MultisampleTexture != nullptr)
      D3D11Ctx_ResolveSubresource(sub.Texture, 0, sub.MultisampleTexture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    texture = ScreenTexture();
  }
  if (texture == nullptr ||
      Graphics_D3D11_Texture_MapForRead(texture, face, mipLevel, rect, image, &g_lockedCopy) < 0)
    return d3d11_detail::Fail(u"描画対象バッファのロックに失敗しました\n");
  return 0;
}

int Graphics_D3D11_UnlockDrawTarget() {
  Graphics_D3D11_Texture_UnmapRead(g_lockedCopy);
  // Clearing the pointer is what lets the next lock succeed.
  g_lockedCopy = nullptr;
  return 0;
}

int Graphics_D3D11_BltGraphToGraph(GraphSharedImage* destination, const GraphSharedImage* source, int face,
                                   int mipLevel, int textureIndex, const RECT& sourceRect, int destX, int destY) {
  if (!d3d11_detail::HasDevice() || destination == nullptr || destination->PieceCount < 1) return -1;
  const int width = sourceRect.right - sourceRect.left, height = sourceRect.bottom - sourceRect.top;
  // An empty or inverted rectangle is nothing to copy and counts as success.
  if (width <= 0 || height <= 0) return 0;
  if (!destination->Request.DrawTarget) {
    BaseImage locked{};
    if (Graphics_D3D11_LockDrawTarget(&sourceRect, &locked, source, face, mipLevel, textureIndex) < 0) return -1;
    // The locked image holds just the source rectangle, so its own area starts at 0: a source of
    // (10, 20) to (74, 52) is read as (0, 0) to (64, 32).
    const RECT all{0, 0, width, height};
    const int result = Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
        destination, &destination->Pieces[0], all, destX, destY, &locked, nullptr, 0, 0, 0);
    // The unlock comes before the result is returned, so a failed copy does not leave the lock
    // held.
    Graphics_D3D11_UnlockDrawTarget();
    return result;
  }
  ID3D11Texture2D* from = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  if (source != nullptr) {
    if (textureIndex < 0 || textureIndex >= source->PieceCount) return -1;
    const D3D11TextureObjects* o = D3D11TextureObjectsOf(&source->Pieces[textureIndex]);
    if (o == nullptr) return -1;
    from = o->Texture;
    view = o->ResourceView;
  } else {
    const D3D11SwapChainState& chains = GetD3D11SwapChainState();
    const SubBackBufferRecord& sub = chains.SubBackBuffer;
    // The transfer reads the plain texture through its resource view, so the newest samples must
    // be resolved into it first.
    if (sub.MultisampleTexture != nullptr)
      D3D11Ctx_ResolveSubresource(sub.Texture, 0, sub.MultisampleTexture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    from = sub.Texture != nullptr ? sub.Texture : chains.Slots[0].Buffer;
    view = sub.Texture != nullptr ? sub.ResourceView : chains.Slots[0].BufferView;
  }
  const D3D11TextureObjects* to = D3D11TextureObjectsOf(&destination->Pieces[0]);
  // The transfer draws into the destination's first target view, so one must exist.
  if (to == nullptr || to->TargetViewCount < 1) return -1;
  const RECT target{destX, destY, destX + width, destY + height};
  return Graphics_D3D11_StretchRect(from, view, &sourceRect, to->Texture, to->TargetViews[0], &target, 0, 0);
}

std::uint32_t Graphics_D3D11_GetPixel(int x, int y) {
  BaseImage image{};
  // Right and bottom are exclusive, so this is exactly one pixel, and the image data starts at it.
  // Every call pays for a full lock and unlock.
  const RECT one{x, y, x + 1, y + 1};
  if (Graphics_D3D11_LockDrawTarget(&one, &image, nullptr, 0, 0, 0) < 0) return 0xFFFFFFFFu;
  const std::uint32_t colour = D3D11PixelColourOf(&image.Format, image.Data);
  Graphics_D3D11_UnlockDrawTarget();
  return colour;
}

}  // namespace ZeDod
