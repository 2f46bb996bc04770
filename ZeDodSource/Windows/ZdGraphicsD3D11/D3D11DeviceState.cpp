// The state record's setters: compare, flush on a real change, store, raise dirty flags.
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateInternal.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11VertexBatch.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"

namespace ZeDod {

// Keeps a record of the Direct3D 11 pipeline state, so that a setter can drop a request that
// changes nothing and draw what is queued before one that does. Sampler, rasterizer and depth
// settings are only stored and marked dirty for the next draw preparation, while the viewport,
// buffers, shader resources and render targets go to the context at once. The 2D pixel constants
// are compared with their shadow copy or with a field of the record. Every setter returns -1 when
// there is no device, and an equal value is skipped only while Same() also holds, which lets the
// whole state be sent again.
D3D11DeviceStateRecord D3D11DeviceState;
// While this is nonzero, D3D11FlushForChange leaves the vertex batch alone, so a setter called
// during a batch flush does not start that flush again.
int D3D11BatchFlushing = 0;

namespace {

D3D11DeviceStateRecord& S = D3D11DeviceState;

using d3d11_state::ChangeValue;
using d3d11_state::RaiseDrawPreparation;
using d3d11_state::Same;

// A new shader choice is made as part of draw preparation, so both flags go up together.
void RaiseShaderChoice() {
  S.ShaderChoiceNeeded = 1;
  S.DrawPreparationNeeded = 1;
}

// Accepts -1, which the sampler setters take as all slots, up to count - 1.
bool SlotOk(int slot, int count) { return slot >= -1 && slot < count; }

// The sampler setters' shared walk: slot -1 means all slots. `differs(desc)` tells whether a
// slot needs the value; `assign(desc)` stores it. Returns 1 when something changed.
template <typename Differs, typename Assign>
int ChangeSamplers(int slot, Differs differs, Assign assign) {
  const int first = slot < 0 ? 0 : slot;
  const int last = slot < 0 ? kD3D11SamplerSlots - 1 : slot;
  // A pending resend counts as a change in itself, so the comparing walk is skipped and each slot
  // in the range is stored and marked dirty below.
  bool any = S.ResendFlag != 0;
  for (int i = first; i <= last && !any; ++i) any = differs(S.Samplers[i].Desc);
  if (!any) return 0;
  // Must come before the first assign: the queued geometry was issued under the old sampler
  // values. It runs once for the whole range, and not at all when no slot differs.
  D3D11FlushForChange();
  for (int i = first; i <= last; ++i) {
    // Each slot is asked again, because the first walk stopped at the first difference. Setting
    // all slots when only slot 3 differs marks slot 3 alone as dirty.
    if (S.ResendFlag == 0 && !differs(S.Samplers[i].Desc)) continue;
    assign(S.Samplers[i].Desc);
    S.Samplers[i].Dirty = 1;
  }
  S.AnySamplerDirty = 1;
  RaiseDrawPreparation();
  return 1;
}

// Nothing reaches the context here: the description is edited and RasterizerDirty left for draw
// preparation. T is deduced from both arguments, so a caller must pass the value in exactly the
// field's type, hence the casts in the setters. A changed and an unchanged value both return 0.
template <typename T>
int ChangeRasterizerField(T& field, T value) {
  if (D3D11NoDevice()) return -1;
  if (field == value && Same()) return 0;
  D3D11FlushForChange();
  field = value;
  S.RasterizerDirty = 1;
  RaiseDrawPreparation();
  return 0;
}

// The depth-stencil twin of ChangeRasterizerField, with its own dirty flag so that the two state
// objects are renewed independently.
template <typename T>
int ChangeDepthField(T& field, T value) {
  if (D3D11NoDevice()) return -1;
  if (field == value && Same()) return 0;
  D3D11FlushForChange();
  field = value;
  S.DepthStencilDirty = 1;
  RaiseDrawPreparation();
  return 0;
}

// Sends all colour targets and the depth view in one call, but only when their sizes agree. Going
// from a 640x480 target and depth to 256x256 takes two setter calls: after the first the sizes
// differ and the context keeps the old pair, after the second both new views are bound. The record
// holds the new values from the start.
void RebindRenderTargets() {
  int width = -1, height = -1;
  for (const D3D11RenderTargetBinding& target : S.RenderTargets) {
    // An empty slot has no size to compare, so it does not hold back the binding.
    if (target.Texture == nullptr) continue;
    if (width < 0) {
      width = static_cast<int>(target.Desc.Width);
      height = static_cast<int>(target.Desc.Height);
    } else if (static_cast<int>(target.Desc.Width) != width || static_cast<int>(target.Desc.Height) != height) {
      return;  // sizes disagree: the old binding stays
    }
  }
  // Without any colour target width is still -1, so the depth size is not checked and a depth view
  // can be bound alone.
  if (S.DepthTexture != nullptr && width >= 0 &&
      (static_cast<int>(S.DepthDesc.Width) != width || static_cast<int>(S.DepthDesc.Height) != height))
    return;
  ID3D11RenderTargetView* views[kD3D11RenderTargets];
  for (int i = 0; i < kD3D11RenderTargets; ++i) views[i] = S.RenderTargets[i].View;
  D3D11Ctx_OMSetRenderTargets(kD3D11RenderTargets, views, S.DepthView);
}

}  // namespace

// The function-local static is built on the first call, so other files can fill in hooks during
// their own static initialisation.
D3D11BackendHooks& GetD3D11BackendHooks() {
  static D3D11BackendHooks hooks;
  return hooks;
}

// Setters call this after finding a real change and before storing it. The pending model draw is
// flushed even while the batch is already flushing.
void D3D11FlushForChange() {
  if (D3D11BatchFlushing == 0) Graphics_D3D11_VertexBatch_Flush(-1, 0);
  D3D11_FlushPendingModelDraw();
}

// ---------------------------------------------------------------- samplers

int Graphics_D3D11_DeviceState_SetSamplerFilter(UINT filter, int slot) {
  if (D3D11NoDevice() || !SlotOk(slot, kD3D11SamplerSlots)) return -1;
  // A direct filter change makes the next draw preparation apply the front end's mode again.
  if (slot >= 0 || filter == 0 || filter == 0x15 || filter == 0x55) S.AppliedFilterMode = -1;
  // The result is not needed: ChangeSamplers raises the dirty flags itself, and an unchanged
  // filter is also a success.
  ChangeSamplers(
      slot, [&](const D3D11_SAMPLER_DESC& d) { return d.Filter != filter; },
      [&](D3D11_SAMPLER_DESC& d) { d.Filter = filter; });
  return 0;
}

int Graphics_D3D11_DeviceState_SetTextureFilterMode(int mode) {
  if (D3D11NoDevice() || mode < 0 || mode > 2) return -1;
  if (S.AppliedFilterMode == mode && Same()) return 0;
  // Indexed by mode, giving the point, trilinear and anisotropic values of D3D11_FILTER: mode 1
  // sets 0x15 on all slots.
  static constexpr UINT kFilters[3] = {0x00, 0x15, 0x55};
  Graphics_D3D11_DeviceState_SetSamplerFilter(kFilters[mode], -1);
  // Has to follow the call above, which resets AppliedFilterMode to -1 for each of these three
  // filters. Stored earlier, the mode would be lost and the same request would never be skipped.
  S.AppliedFilterMode = mode;
  return 0;
}

namespace {
// The field callback returns a reference to one address member, so the same callback serves for
// comparing and for storing.
template <typename Field>
int SetAddressField(UINT mode, int slot, Field field) {
  if (D3D11NoDevice() || !SlotOk(slot, kD3D11SamplerSlots)) return -1;
  // The callback takes a non-const description, hence the const_cast; the comparison only reads
  // through it.
  ChangeSamplers(
      slot, [&](const D3D11_SAMPLER_DESC& d) { return field(const_cast<D3D11_SAMPLER_DESC&>(d)) != mode; },
      [&](D3D11_SAMPLER_DESC& d) { field(d) = mode; });
  return 0;
}
}  // namespace

int Graphics_D3D11_DeviceState_SetTextureAddress(UINT mode, int slot) {
  if (D3D11NoDevice() || !SlotOk(slot, kD3D11SamplerSlots)) return -1;
  // Handles the three axes in one walk, so a change of all of them costs a single flush.
  ChangeSamplers(
      slot,
      [&](const D3D11_SAMPLER_DESC& d) { return d.AddressU != mode || d.AddressV != mode || d.AddressW != mode; },
      [&](D3D11_SAMPLER_DESC& d) { d.AddressU = d.AddressV = d.AddressW = mode; });
  return 0;
}
int Graphics_D3D11_DeviceState_SetTextureAddressU(UINT mode, int slot) {
  return SetAddressField(mode, slot, [](D3D11_SAMPLER_DESC& d) -> UINT& { return d.AddressU; });
}
int Graphics_D3D11_DeviceState_SetTextureAddressV(UINT mode, int slot) {
  return SetAddressField(mode, slot, [](D3D11_SAMPLER_DESC& d) -> UINT& { return d.AddressV; });
}
int Graphics_D3D11_DeviceState_SetTextureAddressW(UINT mode, int slot) {
  return SetAddressField(mode, slot, [](D3D11_SAMPLER_DESC& d) -> UINT& { return d.AddressW; });
}
int Graphics_D3D11_DeviceState_SetTextureAddressUVW(UINT u, UINT v, UINT w, int slot) {
  // The three calls check the same device and slot, so a bad slot already fails here, before any
  // axis is stored.
  if (Graphics_D3D11_DeviceState_SetTextureAddressU(u, slot) < 0) return -1;
  if (Graphics_D3D11_DeviceState_SetTextureAddressV(v, slot) < 0) return -1;
  return Graphics_D3D11_DeviceState_SetTextureAddressW(w, slot);
}

int Graphics_D3D11_DeviceState_SetMaxAnisotropy(int value, int slot) {
  if (D3D11NoDevice() || !SlotOk(slot, kD3D11SamplerSlots)) return -1;
  // Clamps to 1 to 16: 0 and negative values become 1, and 40 becomes 16. The comparison uses the
  // clamped value, so asking for 40 after 16 changes nothing.
  const UINT clamped = static_cast<UINT>(value <= 0 ? 1 : value > 16 ? 16 : value);
  ChangeSamplers(
      slot, [&](const D3D11_SAMPLER_DESC& d) { return d.MaxAnisotropy != clamped; },
      [&](D3D11_SAMPLER_DESC& d) { d.MaxAnisotropy = clamped; });
  // Holds a value only when all slots were set together. After a single-slot change no one value
  // describes them all, so it becomes -1.
  S.AppliedAnisotropy = slot < 0 ? static_cast<int>(clamped) : -1;
  return 0;
}

// ---------------------------------------------------------------- depth and rasterizer

int Graphics_D3D11_DeviceState_SetDepthEnable(int enable) {
  // The value is stored as given, not reduced to 0 or 1, so going from 1 to 2 counts as a change.
  return ChangeDepthField(S.DepthStencilDesc.DepthEnable, static_cast<BOOL>(enable));
}
int Graphics_D3D11_DeviceState_SetDepthWriteEnable(int flag) {
  // Any nonzero flag becomes 1, the write mask for all depth bits; 0 blocks depth writes.
  return ChangeDepthField(S.DepthStencilDesc.DepthWriteMask, static_cast<UINT>(flag != 0 ? 1 : 0));
}
int Graphics_D3D11_DeviceState_SetDepthFunc(UINT func) { return ChangeDepthField(S.DepthStencilDesc.DepthFunc, func); }
int Graphics_D3D11_DeviceState_SetDepthBias(int bias) {
  return ChangeRasterizerField(S.RasterizerDesc.DepthBias, static_cast<INT>(bias));
}
int Graphics_D3D11_DeviceState_SetFillMode(UINT mode) { return ChangeRasterizerField(S.RasterizerDesc.FillMode, mode); }
int Graphics_D3D11_DeviceState_SetCullMode(int mode) {
  // Mode 1 gives 3 (cull back faces), mode 2 gives 2 (cull front faces), and any other mode gives
  // 1 (no culling).
  const UINT cull = mode == 1 ? 3u : mode == 2 ? 2u : 1u;
  return ChangeRasterizerField(S.RasterizerDesc.CullMode, cull);
}

int Graphics_D3D11_DeviceState_SetViewport(float left, float top, float width, float height, float minDepth,
                                           float maxDepth) {
  if (D3D11NoDevice()) return -1;
  const D3D11_VIEWPORT& v = S.Viewport;
  if (v.TopLeftX == left && v.TopLeftY == top && v.Width == width && v.Height == height && Same()) return 0;
  // Queued geometry has to be drawn first, since both the viewport and the transform constants
  // below change at once.
  D3D11FlushForChange();
  S.Viewport = {left, top, width, height, minDepth, maxDepth};
  D3D11Ctx_RSSetViewports(&S.Viewport);
  // The 2D vertex shaders map target pixels through the draw-area matrix, which follows the
  // viewport: pixel (left, top) is the top-left corner of clip space.
  if (width != 0 && height != 0) {
    // Each row ends with its offset. With left 100 and width 200, x = 100 gives 1 - 1 - 1 = -1 and
    // x = 300 gives 3 - 1 - 1 = 1. The y scale is negative because pixel rows run down while clip
    // space runs up: with top 50 and height 100, y = 50 gives 1 and y = 150 gives -1.
    const float area[16] = {2.0f / width, 0, 0, -1.0f - 2.0f * left / width,
                            0, -2.0f / height, 0, 1.0f + 2.0f * top / height,
                            0, 0, 1, 0,
                            0, 0, 0, 1};
    D3D11WriteConstant(kConstTransform, 0, area, sizeof area);
  }
  return 0;
}

int Graphics_D3D11_DeviceState_SetViewportRect(int left, int top, int right, int bottom) {
  // Right and bottom are exclusive edges: 0, 0, 640, 480 makes a viewport of 640 by 480. The depth
  // range is the full 0 to 1.
  return Graphics_D3D11_DeviceState_SetViewport(static_cast<float>(left), static_cast<float>(top),
                                                static_cast<float>(right - left), static_cast<float>(bottom - top),
                                                0.0f, 1.0f);
}

// ---------------------------------------------------------------- bindings

int Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  if (D3D11NoDevice()) return -1;
  if (S.Topology == topology && Same()) return 0;
  S.Topology = topology;
  D3D11Ctx_IASetPrimitiveTopology(topology);
  return 0;
}

int Graphics_D3D11_DeviceState_SetInputLayout(ID3D11InputLayout* layout) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.InputLayout, layout)) return 0;
  // A null layout is recorded but not sent, so the context keeps its previous one;
  // ClearVertexShader is the call that unbinds it.
  if (layout != nullptr) D3D11Ctx_IASetInputLayout(layout);
  RaiseDrawPreparation();
  return 0;
}

int Graphics_D3D11_DeviceState_SetVertexShader(ID3D11VertexShader* shader, int setByDraw) {
  if (D3D11NoDevice()) return -1;
  if (S.VertexShader == shader && Same()) {
    // The same shader can change hands between a caller and the draw code, so the mark is updated
    // even when nothing is bound.
    S.VertexShaderSetByDraw = setByDraw;
    return 0;
  }
  ChangeValue(S.VertexShader, shader);
  S.VertexShaderSetByDraw = setByDraw;
  D3D11Ctx_VSSetShader(shader);
  // Only a shader set from outside the draw code asks for draw preparation; one the draw code
  // picked itself must not request that work again.
  if (setByDraw == 0) RaiseDrawPreparation();
  return 0;
}

int Graphics_D3D11_DeviceState_SetPixelShader(ID3D11PixelShader* shader, int setByDraw) {
  if (D3D11NoDevice()) return -1;
  if (S.PixelShader == shader && Same()) {
    S.PixelShaderSetByDraw = setByDraw;
    return 0;
  }
  ChangeValue(S.PixelShader, shader);
  S.PixelShaderSetByDraw = setByDraw;
  // The hook may put another shader in place of the requested one at binding time. The record
  // keeps the requested shader, so later calls are compared with what the caller asked for and not
  // with the substitute.
  auto* drawn = GetD3D11BackendHooks().DrawnPixelShader;
  D3D11Ctx_PSSetShader(drawn != nullptr ? drawn(shader) : shader);
  if (setByDraw == 0) RaiseDrawPreparation();
  return 0;
}

int Graphics_D3D11_DeviceState_SetGeometryShader(ID3D11GeometryShader* shader) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.GeometryShader, shader)) return 0;
  D3D11Ctx_GSSetShader(shader);
  RaiseDrawPreparation();
  return 0;
}
int Graphics_D3D11_DeviceState_ClearGeometryShader() { return Graphics_D3D11_DeviceState_SetGeometryShader(nullptr); }

int Graphics_D3D11_DeviceState_ClearVertexShader() {
  if (D3D11NoDevice()) return -1;
  // There is no comparison here: each call flushes and unbinds. The input layout is dropped along
  // with the shader, in the record and on the context alike.
  D3D11FlushForChange();
  S.VertexShader = nullptr;
  S.InputLayout = nullptr;
  D3D11Ctx_VSSetShader(nullptr);
  D3D11Ctx_IASetInputLayout(nullptr);
  return 0;
}

int Graphics_D3D11_DeviceState_ClearPixelShader() {
  if (D3D11NoDevice()) return -1;
  D3D11FlushForChange();
  S.PixelShader = nullptr;
  D3D11Ctx_PSSetShader(nullptr);
  return 0;
}

int Graphics_D3D11_DeviceState_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride) {
  if (D3D11NoDevice()) return -1;
  // The stride is part of the comparison, because the same buffer read with another stride is a
  // different binding.
  if (S.VertexBuffer == buffer && S.VertexStride == stride && Same()) return 0;
  D3D11FlushForChange();
  S.VertexBuffer = buffer;
  S.VertexStride = stride;
  D3D11Ctx_IASetVertexBuffers(buffer, stride, 0);
  return 0;
}

int Graphics_D3D11_DeviceState_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format) {
  if (D3D11NoDevice()) return -1;
  if (S.IndexBuffer == buffer && S.IndexFormat == format && Same()) return 0;
  D3D11FlushForChange();
  S.IndexBuffer = buffer;
  S.IndexFormat = format;
  // A null index buffer is only recorded, whereas SetVertexBuffer passes null on to the context.
  if (buffer != nullptr) D3D11Ctx_IASetIndexBuffer(buffer, format);
  return 0;
}

int Graphics_D3D11_DeviceState_SetVSConstantBuffer(int slot, ID3D11Buffer* buffer) {
  if (D3D11NoDevice() || slot < 0 || slot >= kD3D11ConstantSlots) return -1;
  // Each slot is compared on its own, and the vertex and pixel stages keep separate records, so a
  // buffer used by both must be set through both setters.
  if (!ChangeValue(S.VSConstantBuffers[slot], buffer)) return 0;
  D3D11Ctx_VSSetConstantBuffers(static_cast<UINT>(slot), buffer);
  return 0;
}

int Graphics_D3D11_DeviceState_SetPSConstantBuffer(int slot, ID3D11Buffer* buffer) {
  if (D3D11NoDevice() || slot < 0 || slot >= kD3D11ConstantSlots) return -1;
  if (!ChangeValue(S.PSConstantBuffers[slot], buffer)) return 0;
  D3D11Ctx_PSSetConstantBuffers(static_cast<UINT>(slot), buffer);
  return 0;
}

int Graphics_D3D11_DeviceState_SetShaderResources(int startSlot, int count, ID3D11ShaderResourceView* const* views) {
  // The whole range has to fit in the slots, otherwise nothing is changed. A count of 0 passes,
  // finds no difference and returns 0.
  if (D3D11NoDevice() || startSlot < 0 || count < 0 || startSlot + count > kD3D11SamplerSlots) return -1;
  int first = -1, last = -1;
  for (int i = 0; i < count; ++i) {
    // A null array stands for null views, so it unbinds the whole range.
    ID3D11ShaderResourceView* view = views != nullptr ? views[i] : nullptr;
    if (S.ShaderResources[startSlot + i] != view || !Same()) {
      // Finds the smallest run that covers all changes. With startSlot 2, count 4 and new views in
      // slots 3 and 5, first is 3 and last is 5, so three slots are sent, including the unchanged
      // slot 4.
      if (first < 0) first = startSlot + i;
      last = startSlot + i;
    }
  }
  if (first < 0) return 0;
  D3D11FlushForChange();
  // The record must be filled before the context calls, because they read the views straight from
  // it. The vertex, pixel and geometry stages get the same run, so one record serves all three.
  for (int i = 0; i < count; ++i) S.ShaderResources[startSlot + i] = views != nullptr ? views[i] : nullptr;
  const UINT n = static_cast<UINT>(last - first + 1);
  D3D11Ctx_VSSetShaderResources(static_cast<UINT>(first), n, &S.ShaderResources[first]);
  D3D11Ctx_PSSetShaderResources(static_cast<UINT>(first), n, &S.ShaderResources[first]);
  D3D11Ctx_GSSetShaderResources(static_cast<UINT>(first), n, &S.ShaderResources[first]);
  return 0;
}

int Graphics_D3D11_DeviceState_SetRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot) {
  if (D3D11NoDevice() || slot < 0 || slot >= kD3D11RenderTargets) return -1;
  D3D11RenderTargetBinding& target = S.RenderTargets[slot];
  if (target.Texture == texture && target.View == view && Same()) return 0;
  D3D11FlushForChange();
  target.Texture = texture;
  target.View = view;
  // Cleared first so that an emptied slot does not keep the size of its former texture.
  // RebindRenderTargets compares these sizes, so the description must be filled in before that
  // call.
  target.Desc = {};
  if (texture != nullptr) D3D11Tex2D_GetDesc(texture, &target.Desc);
  RebindRenderTargets();
  return 0;
}

int Graphics_D3D11_DeviceState_SetDepthStencilView(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
  if (D3D11NoDevice()) return -1;
  if (S.DepthTexture == texture && S.DepthView == view && Same()) return 0;
  D3D11FlushForChange();
  S.DepthTexture = texture;
  S.DepthView = view;
  S.DepthDesc = {};
  // The depth size has to be known before the rebind, which compares it with the colour targets.
  if (texture != nullptr) D3D11Tex2D_GetDesc(texture, &S.DepthDesc);
  RebindRenderTargets();
  return 0;
}

// ---------------------------------------------------------------- blend and pixel inputs

int Graphics_D3D11_DeviceState_SetDrawTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view) {
  if (D3D11NoDevice()) return -1;
  if (S.DrawTexture == texture && S.DrawTextureView == view && Same()) return 0;
  D3D11FlushForChange();
  // Only going from no texture to a texture, or back, calls for another shader; swapping one
  // texture for another does not. The test needs the old pointer, so it comes before the store.
  if ((S.DrawTexture == nullptr) != (texture == nullptr)) RaiseShaderChoice();
  S.DrawTexture = texture;
  S.DrawTextureView = view;
  S.TextureChanged = 1;
  RaiseDrawPreparation();
  return 0;
}

int Graphics_D3D11_DeviceState_SetBlendTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width,
                                               int height) {
  if (D3D11NoDevice()) return -1;
  // The size counts only when there is a texture: setting null again is no change, whatever width
  // and height are passed.
  if (S.BlendTexture == texture && S.BlendTextureView == view &&
      (texture == nullptr || (S.BlendTextureWidth == width && S.BlendTextureHeight == height)) && Same())
    return 0;
  D3D11FlushForChange();
  if ((S.BlendTexture == nullptr) != (texture == nullptr)) RaiseShaderChoice();
  S.BlendTexture = texture;
  S.BlendTextureView = view;
  if (texture != nullptr) {
    S.BlendTextureWidth = width;
    S.BlendTextureHeight = height;
    // The inverse is kept beside the size, so 256 gives 0.00390625. A size of 0 gives 0 instead of
    // a division by zero.
    S.BlendTextureInvWidth = width != 0 ? 1.0f / static_cast<float>(width) : 0.0f;
    S.BlendTextureInvHeight = height != 0 ? 1.0f / static_cast<float>(height) : 0.0f;
  }
  S.TextureChanged = 1;
  RaiseDrawPreparation();
  return 0;
}

int Graphics_D3D11_DeviceState_SetBlendInputs(int mode, const int custom[7], int alphaTestTexture,
                                              int alphaBlendTexture) {
  if (D3D11NoDevice()) return -1;
  // The custom array is compared and copied by the size of CustomBlend, so the caller must supply
  // that many bytes whatever the blend mode.
  if (S.BlendMode == mode && std::memcmp(S.CustomBlend, custom, sizeof S.CustomBlend) == 0 &&
      S.AlphaTestTexture == alphaTestTexture && S.AlphaBlendTexture == alphaBlendTexture && Same())
    return 0;
  D3D11FlushForChange();
  S.BlendMode = mode;
  std::memcpy(S.CustomBlend, custom, sizeof S.CustomBlend);
  S.AlphaTestTexture = alphaTestTexture;
  S.AlphaBlendTexture = alphaBlendTexture;
  RaiseShaderChoice();
  return 0;
}

int Graphics_D3D11_DeviceState_SetAlphaTest(int mode, int reference) {
  if (D3D11NoDevice()) return -1;
  if (S.AlphaTestMode == mode && S.AlphaTestRef == reference && Same()) return 0;
  D3D11FlushForChange();
  // Only the record changes here. The shader constants for the alpha test are written by
  // SetAlphaTestMode, SetAlphaTestRef and SetAlphaTestEnable.
  S.AlphaTestMode = mode;
  S.AlphaTestRef = reference;
  RaiseShaderChoice();
  return 0;
}

int Graphics_D3D11_DeviceState_SetKeepDestAlpha(int flag) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.KeepDestAlpha, flag)) return 0;
  RaiseShaderChoice();
  return 0;
}

int Graphics_D3D11_DeviceState_SetBlendGraphMode(int kind, int param, int range) {
  if (D3D11NoDevice()) return -1;
  // Which arguments matter depends on kind: 0 uses param alone, 1 uses param as the border
  // together with range, and other kinds use neither. After (0, 5, 32), a call with (0, 5, 64) is
  // no change, but after (1, 5, 32) a call with (1, 5, 64) is.
  const bool same = S.BlendGraphKind == kind && (kind != 0 || S.BlendGraphParam == param) &&
                    (kind != 1 || (S.BlendGraphBorder == param && S.BlendGraphRange == range));
  if (same && Same()) return 0;
  D3D11FlushForChange();
  S.BlendGraphKind = kind;
  if (kind == 0) S.BlendGraphParam = param;
  if (kind == 1) {
    S.BlendGraphBorder = param;
    S.BlendGraphRange = range;
  }
  RaiseShaderChoice();
  return 0;
}

int Graphics_D3D11_DeviceState_SetDrawShaderKey(int tableIndex, const int custom[7], int keepDestAlpha) {
  if (D3D11NoDevice()) return -1;
  // The key is built afresh and compared as raw bytes with the stored one, so a difference in any
  // part of it marks the blend state dirty.
  D3D11BlendKey key{};
  key.TableIndex = tableIndex;
  std::memcpy(key.Custom, custom, sizeof key.Custom);
  key.KeepDestAlpha = keepDestAlpha;
  if (std::memcmp(&key, &S.BlendKey, sizeof key) == 0 && Same()) return 0;
  D3D11FlushForChange();
  S.BlendKey = key;
  S.BlendDirty = 1;
  RaiseDrawPreparation();
  return 0;
}

// ---------------------------------------------------------------- 2D pixel constants

namespace {
// Offsets are in bytes within the 2D pixel constants. The shadow copy serves as the old value, so
// these constants need no field in the record. Returns 1 when written, 0 when unchanged and -1
// without a device; the public setters turn the 1 into 0.
int ChangePixelInt(int offset, int value) {
  if (D3D11NoDevice()) return -1;
  int current;
  std::memcpy(&current, D3D11ConstantShadow(kConstPixel2D) + offset, 4);
  if (current == value && Same()) return 0;
  D3D11FlushForChange();
  D3D11WriteConstantInt(kConstPixel2D, offset, value);
  return 1;
}
// With compare false the constant is written, after a flush, on every call.
int ChangePixelFloat(int offset, float value, bool compare = true) {
  if (D3D11NoDevice()) return -1;
  float current;
  std::memcpy(&current, D3D11ConstantShadow(kConstPixel2D) + offset, 4);
  if (compare && current == value && Same()) return 0;
  D3D11FlushForChange();
  D3D11WriteConstantFloat(kConstPixel2D, offset, value);
  return 1;
}
}  // namespace

int Graphics_D3D11_DeviceState_SetAlphaTestMode(int comparison) {
  return ChangePixelInt(32, comparison) < 0 ? -1 : 0;
}
int Graphics_D3D11_DeviceState_SetAlphaTestRef(int reference) {
  // Scales the 0 to 255 reference to the 0 to 1 range of shader colours: 128 becomes about 0.502.
  return ChangePixelFloat(20, static_cast<float>(reference) / 255.0f) < 0 ? -1 : 0;
}
int Graphics_D3D11_DeviceState_SetAlphaTestEnable(int flag) {
  return ChangePixelFloat(16, flag != 0 ? 1.0f : 0.0f, false) < 0 ? -1 : 0;
}
int Graphics_D3D11_DeviceState_SetBlendGraphParams(float a, float b, float c, float d) {
  if (D3D11NoDevice()) return -1;
  const float values[4] = {a, b, c, d};
  // The four floats fill bytes 0 to 15 and are compared bit by bit, so 0.0 and -0.0 count as
  // different.
  if (std::memcmp(D3D11ConstantShadow(kConstPixel2D), values, sizeof values) == 0 && Same()) return 0;
  D3D11FlushForChange();
  D3D11WriteConstant(kConstPixel2D, 0, values, sizeof values);
  return 0;
}
int Graphics_D3D11_DeviceState_SetColourScaleFlag(std::intptr_t value) {
  if (D3D11NoDevice()) return -1;
  // The raw value is compared although the shader only sees 0 or 1, so going from 5 to 7 writes
  // the same constants and still raises the shader choice.
  if (!ChangeValue(S.ColourScale, value)) return 0;
  const float f = value != 0 ? 1.0f : 0.0f;
  const float three[3] = {f, f, f};
  // Exactly three floats, bytes 48 to 59: a fourth would overwrite the flag that SetPixelFlag60
  // keeps at byte 60.
  D3D11WriteConstant(kConstPixel2D, 48, three, sizeof three);
  RaiseShaderChoice();
  return 0;
}
int Graphics_D3D11_DeviceState_SetPixelFlag60(int flag) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.PixelFlag, flag)) return 0;
  D3D11WriteConstantFloat(kConstPixel2D, 60, flag != 0 ? 1.0f : 0.0f);
  RaiseShaderChoice();
  return 0;
}
int Graphics_D3D11_DeviceState_SetPixelIntFlag36(int flag) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.PixelIntFlag36, flag)) return 0;
  // Written as an integer, unlike the float flag at byte 60, so the four bytes hold 1 and not the
  // bit pattern of 1.0f.
  D3D11WriteConstantInt(kConstPixel2D, 36, flag != 0 ? 1 : 0);
  RaiseShaderChoice();
  return 0;
}
int Graphics_D3D11_DeviceState_SetPixelIntFlag40(int flag) {
  if (D3D11NoDevice()) return -1;
  if (!ChangeValue(S.PixelIntFlag40, flag)) return 0;
  D3D11WriteConstantInt(kConstPixel2D, 40, flag != 0 ? 1 : 0);
  RaiseShaderChoice();
  return 0;
}

}  // namespace ZeDod
