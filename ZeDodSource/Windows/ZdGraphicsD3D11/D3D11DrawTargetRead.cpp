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
  if (!d3d11_detail::HasDevice() || image == nullptr || g_lockedCopy != nullptr) return -1;
  ID3D11Texture2D* texture = nullptr;
  if (graph != nullptr) {
    if (textureIndex < 0 || textureIndex >= graph->PieceCount) return -1;
    const D3D11TextureObjects* o = D3D11TextureObjectsOf(&graph->Pieces[textureIndex]);
    texture = o != nullptr ? o->Texture : nullptr;
  } else {
    const SubBackBufferRecord& sub = GetD3D11SwapChainState().SubBackBuffer;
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
  g_lockedCopy = nullptr;
  return 0;
}

std::uint32_t Graphics_D3D11_GetPixel(int x, int y) {
  BaseImage image{};
  const RECT one{x, y, x + 1, y + 1};
  if (Graphics_D3D11_LockDrawTarget(&one, &image, nullptr, 0, 0, 0) < 0) return 0xFFFFFFFFu;
  const std::uint32_t colour = D3D11PixelColourOf(&image.Format, image.Data);
  Graphics_D3D11_UnlockDrawTarget();
  return colour;
}

}  // namespace ZeDod
