/*
 * Binds the colour and depth views that later draws go to, and clears them.
 * Graphics_D3D11_SetDrawTarget finds the colour view, flushes the vertex batch, unbinds what is
 * read from, binds the target and ends by calling Graphics_D3D11_SetDepthForDrawTarget for the
 * matching depth. Clearing works on whatever the shared device state has bound at that moment, so
 * the target has to be set first.
 */
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawTarget.h"

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Common.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/ZdGraphicsD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

namespace {

// The first piece stands for the whole graph here; a null graph or one without pieces gives null.
const D3D11TextureObjects* FirstObjects(const GraphSharedImage* graph) {
  return graph != nullptr && graph->PieceCount > 0 ? D3D11TextureObjectsOf(&graph->Pieces[0]) : nullptr;
}

// A level outside the view array gives null, so the caller binds no depth view instead of reading
// past the array.
ID3D11DepthStencilView* DepthViewAt(const D3D11TextureObjects* o, int mipLevel) {
  if (o == nullptr || o->DepthViews == nullptr || mipLevel < 0 || mipLevel >= o->DepthViewCount) return nullptr;
  return o->DepthViews[mipLevel];
}

}  // namespace

int Graphics_D3D11_SetDepthForDrawTarget(const GraphSharedImage* graph, int mipLevel, const GraphSharedImage* depthGraph) {
  if (!d3d11_detail::HasDevice()) return -1;
  const D3D11DepthBufferRecord& main = GetD3D11SwapChainState().DepthBuffer;
  const D3D11TextureObjects* depth = FirstObjects(depthGraph);
  if (graph == nullptr) {
    const GraphicsBackendState& screen = GetGraphicsBackendState();
    // For the screen the sizes must be equal, while a graph target also accepts a larger depth
    // graph.
    if (depth == nullptr || depthGraph->Width != screen.ScreenWidth || depthGraph->Height != screen.ScreenHeight)
      return Graphics_D3D11_DeviceState_SetDepthStencilView(main.Texture, main.View);
    return Graphics_D3D11_DeviceState_SetDepthStencilView(depth->DepthTexture, DepthViewAt(depth, 0));
  }
  const D3D11TextureObjects* own = FirstObjects(graph);
  // Both dimensions have to cover the target: a 512x512 depth graph is refused for a 640x480
  // target because its width falls short, and the target's own depth is tried next.
  if (depth == nullptr || depthGraph->Width < graph->Width || depthGraph->Height < graph->Height) {
    if (own != nullptr && own->DepthTexture != nullptr)
      return Graphics_D3D11_DeviceState_SetDepthStencilView(own->DepthTexture, DepthViewAt(own, mipLevel));
    if (graph->Width == main.Width && graph->Height == main.Height)
      return Graphics_D3D11_DeviceState_SetDepthStencilView(main.Texture, main.View);
    return Graphics_D3D11_DeviceState_SetDepthStencilView(nullptr, nullptr);
  }
  return Graphics_D3D11_DeviceState_SetDepthStencilView(depth->DepthTexture, DepthViewAt(depth, mipLevel));
}

int Graphics_D3D11_SetDrawTarget(const GraphSharedImage* graph, int face, int mipLevel,
                                 const GraphSharedImage* depthGraph) {
  if (!d3d11_detail::HasDevice()) return -1;
  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  if (graph != nullptr) {
    const D3D11TextureObjects* o = FirstObjects(graph);
    const int mips = graph->MipLevels > 0 ? graph->MipLevels : 1;
    // Views lie face by face, each with its run of mip levels: with 4 levels, face 2 at level 1 is
    // view 9.
    const int index = face * mips + mipLevel;
    // Refused before anything is flushed or unbound, so a failed call leaves the former target in
    // place.
    if (o == nullptr || !graph->Request.DrawTarget || index < 0 || index >= o->TargetViewCount) return -1;
    // With multisampling the draws go to the multisampled texture, not to the plain one.
    texture = o->MultisampleTexture != nullptr ? o->MultisampleTexture : o->Texture;
    view = o->TargetViews[index];
  } else {
    const D3D11SwapChainState& chains = GetD3D11SwapChainState();
    const SubBackBufferRecord& sub = chains.SubBackBuffer;
    texture = sub.Texture != nullptr ? (sub.MultisampleTexture != nullptr ? sub.MultisampleTexture : sub.Texture)
                                     : chains.Slots[0].Buffer;
    view = sub.Texture != nullptr ? sub.TargetView : chains.Slots[0].BufferTarget;
  }
  // Vertices still queued belong to the old target, so they must be drawn before it is replaced.
  Graphics_D3D11_VertexBatch_Flush(0, 0);
  Graphics_D3D11_DeviceState_SetDrawTexture(nullptr, nullptr);
  // A texture being drawn into cannot stay bound for reading.
  ID3D11ShaderResourceView* none[kD3D11SamplerSlots] = {};
  Graphics_D3D11_DeviceState_SetShaderResources(0, kD3D11SamplerSlots, none);
  Graphics_D3D11_DeviceState_SetRenderTarget(texture, view, 0);
  return Graphics_D3D11_SetDepthForDrawTarget(graph, mipLevel, depthGraph);
}

int Graphics_D3D11_ClearDrawTarget(const int background[4]) {
  if (!d3d11_detail::HasDevice()) return -1;
  // Scales 0..255 to 0..1, so 128 becomes about 0.502; values outside the range are not clamped
  // here.
  const FLOAT colour[4] = {background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f,
                           background[3] / 255.0f};
  // Queued draws came before the clear; flushed later, they would appear on top of the cleared
  // target.
  Graphics_D3D11_VertexBatch_Flush(0, 0);
  // Every render-target slot in use: the draw target and the graphs bound in the further slots.
  for (const D3D11RenderTargetBinding& target : D3D11DeviceState.RenderTargets)
    if (target.View != nullptr) D3D11Ctx_ClearRenderTargetView(target.View, colour);
  // The flag names depth alone, so stencil values stay as they are.
  if (D3D11DeviceState.DepthView != nullptr) D3D11Ctx_ClearDepthStencilView(D3D11DeviceState.DepthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
  return 0;
}

}  // namespace ZeDod
