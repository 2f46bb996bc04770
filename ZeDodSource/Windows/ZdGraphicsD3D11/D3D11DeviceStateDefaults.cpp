// The whole-state operations of the state record: defaults, re-send after a present or a
// device set-up, restore after a re-creation, and the commit before a draw.
#include <cfloat>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateInternal.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11VertexBatch.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace ZeDod {

namespace {

// Brings the whole pipeline to a known state and makes state objects and constants current before
// a draw. SetDefaults fills the descriptions directly, runs the setters and then calls Resend;
// Restore replays settings that Resend leaves out and ends in Resend too. Replaying means handing
// the record's own values back to the setters, so ResendFlag is up meanwhile, as equal values
// would otherwise be ignored. Commit is the path for draws: it applies the four state caches and
// updates the constant buffers.
D3D11DeviceStateRecord& S = D3D11DeviceState;

void ScreenSize(int* width, int* height) {
  *width = GetGraphicsBackendState().ScreenWidth;
  *height = GetGraphicsBackendState().ScreenHeight;
}

// The screen the defaults bind: the sub back buffer once it exists, else the window's buffer.
void ScreenTarget(ID3D11Texture2D** texture, ID3D11RenderTargetView** view) {
  const D3D11SwapChainState& chains = GetD3D11SwapChainState();
  if (chains.SubBackBuffer.Texture != nullptr) {
    *texture = chains.SubBackBuffer.Texture;
    *view = chains.SubBackBuffer.TargetView;
  } else {
    *texture = chains.Slots[0].Buffer;
    *view = chains.Slots[0].BufferTarget;
  }
}

// The three operations are KEEP (1) and the comparison is ALWAYS (8), so stencil contents stay
// unchanged.
constexpr D3D11_DEPTH_STENCILOP_DESC kKeepAlways = {1, 1, 1, 8};

}  // namespace

// Only clears pointers, so the objects' owner still has to release them. The sampler, rasterizer,
// depth-stencil and blend descriptions and the state-object cache tables are left alone, so the
// settings outlive the bindings.
void Graphics_D3D11_DeviceState_ForgetBindings() {
  S.Topology = 0;
  std::memset(S.VSConstantBuffers, 0, sizeof S.VSConstantBuffers);
  std::memset(S.PSConstantBuffers, 0, sizeof S.PSConstantBuffers);
  std::memset(S.ShaderResources, 0, sizeof S.ShaderResources);
  S.VertexShader = nullptr;
  S.GeometryShader = nullptr;
  S.PixelShader = nullptr;
  S.IndexBuffer = nullptr;
  S.InputLayout = nullptr;
  S.VertexBuffer = nullptr;
  S.VertexStride = 0;
  std::memset(S.RenderTargets, 0, sizeof S.RenderTargets);
  S.DepthTexture = nullptr;
  S.DepthView = nullptr;
  S.DrawTexture = nullptr;
  S.DrawTextureView = nullptr;
  S.BlendTexture = nullptr;
  S.BlendTextureView = nullptr;
  S.Rasterizer = nullptr;
  S.DepthStencil = nullptr;
  S.Blend = nullptr;
  for (D3D11SamplerSlot& slot : S.Samplers) slot.Bound = nullptr;
}

void ResetD3D11DeviceStateForTest() {
  std::memset(&S, 0, sizeof S);
  // Zero is a real filter mode, the one SetDefaults applies, so "none applied" needs -1 after the
  // clearing.
  S.AppliedFilterMode = -1;
  S.AppliedAnisotropy = -1;
  D3D11ResetConstantShadows();
  GetD3D11BackendHooks() = D3D11BackendHooks{};
  D3D11BatchFlushing = 0;
}

int Graphics_D3D11_DeviceState_SetDefaults() {
  if (D3D11NoDevice()) return -1;
  InvalidateStateCache();
  S.ResendFlag = 1;

  D3D11_DEPTH_STENCIL_DESC& ds = S.DepthStencilDesc;
  ds = {};
  // 4 is LESS_EQUAL. The zeroed description leaves depth test and depth writes off.
  ds.DepthFunc = 4;
  ds.StencilReadMask = ds.StencilWriteMask = 0xFF;
  ds.FrontFace = ds.BackFace = kKeepAlways;

  D3D11_RASTERIZER_DESC& rs = S.RasterizerDesc;
  rs = {};
  // Solid fill (3) and no culling (1). Depth clipping must be set explicitly, as the zeroed
  // description would turn it off.
  rs.FillMode = 3;
  rs.CullMode = 1;
  rs.DepthClipEnable = TRUE;
  rs.MultisampleEnable = TRUE;

  D3D11_BLEND_DESC& bd = S.BlendDesc;
  bd = {};
  // Blending is off, with factors ONE (2) and ZERO (1) and operation ADD (1), so the source
  // replaces the target. A write mask left at zero would block colour output.
  for (D3D11_RENDER_TARGET_BLEND_DESC& t : bd.RenderTarget) t = {FALSE, 2, 1, 1, 2, 1, 1, 0xF};

  for (D3D11SamplerSlot& slot : S.Samplers) {
    slot.Desc = {};
    slot.Desc.Filter = 0;
    slot.Desc.AddressU = slot.Desc.AddressV = slot.Desc.AddressW = 3;
    slot.Desc.MaxAnisotropy = 16;
    slot.Desc.ComparisonFunc = 8;
    // Opens the mip range in both directions; a zeroed MaxLOD would hold sampling at the most
    // detailed level.
    slot.Desc.MinLOD = -FLT_MAX;
    slot.Desc.MaxLOD = FLT_MAX;
    slot.Dirty = 1;
  }
  S.AnySamplerDirty = 1;

  Graphics_D3D11_DeviceState_SetTextureFilterMode(0);
  Graphics_D3D11_DeviceState_SetMaxAnisotropy(16, -1);
  Graphics_D3D11_DeviceState_SetTextureCoordTransform(0, nullptr);
  Graphics_D3D11_DeviceState_SetLightingEnable(1);
  // Ambient and emissive stay zero, so the ambient values UpdateLightConstants writes are zero
  // whatever colours the lights hold.
  D3D11MaterialRecord material{};
  for (int c = 0; c < 3; ++c) material.Diffuse[c] = material.Specular[c] = 0.8f;
  material.Diffuse[3] = 1.0f;
  material.Power = 20.0f;
  Graphics_D3D11_DeviceState_SetMaterial(material, nullptr);
  Graphics_D3D11_DeviceState_SetUseVertexDiffuse(1);
  Graphics_D3D11_DeviceState_SetUseVertexSpecular(1);
  Graphics_D3D11_DeviceState_SetSpecularEnable(1);

  Graphics_D3D11_DeviceState_SetFogEnable(0);
  Graphics_D3D11_DeviceState_SetFogColour(0);
  Graphics_D3D11_DeviceState_SetFogMode(0);
  // Gives the fog update a nonzero span: it writes 1 and -1 although fog is off.
  Graphics_D3D11_DeviceState_SetFogRange(0.0f, 1.0f);
  Graphics_D3D11_DeviceState_SetFogDensity(1.0f);
  Graphics_D3D11_DeviceState_SetSecondFogEnable(0);
  Graphics_D3D11_DeviceState_SetSecondFogColour(0);
  Graphics_D3D11_DeviceState_SetSecondFogMode(0);
  Graphics_D3D11_DeviceState_SetSecondFogRange(0.0f, 1.0f);
  Graphics_D3D11_DeviceState_SetSecondFogDensity(0.0f, 1.0f);
  Graphics_D3D11_DeviceState_SetAmbientLight(0, 0, 0, 0);

  int width = 0, height = 0;
  ScreenSize(&width, &height);
  Graphics_D3D11_DeviceState_SetViewport(0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1);

  Graphics_D3D11_DeviceState_SetColourScaleFlag(0);
  Graphics_D3D11_DeviceState_SetPixelFlag60(0);
  Graphics_D3D11_DeviceState_SetPixelIntFlag36(0);
  Graphics_D3D11_DeviceState_SetPixelIntFlag40(0);
  Graphics_D3D11_DeviceState_SetKeepDestAlpha(0);

  ID3D11Texture2D* screen = nullptr;
  ID3D11RenderTargetView* screenView = nullptr;
  ScreenTarget(&screen, &screenView);
  Graphics_D3D11_DeviceState_SetRenderTarget(screen, screenView, 0);
  const int zero[7] = {};
  Graphics_D3D11_DeviceState_SetDrawShaderKey(0, zero, 0);
  Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  Graphics_D3D11_DeviceState_SetAlphaTest(-1, 0);
  Graphics_D3D11_DeviceState_SetBlendTexture(nullptr, nullptr, -1, -1);
  // Set after the setter, so the record holds -1 whatever the setter stored.
  S.BlendTextureWidth = S.BlendTextureHeight = -1;
  Graphics_D3D11_DeviceState_SetBlendGraphMode(0, 0, 0);
  S.BlendGraphBorder = -1;
  Graphics_D3D11_DeviceState_SetDrawTexture(nullptr, nullptr);
  S.AlphaBlendTexture = S.AlphaTestTexture = 0;

  S.ResendFlag = 0;
  Graphics_D3D11_DeviceState_Resend();

  // Placed after Resend, whose setters and shader selection may touch these flags, so that the
  // first draw prepares itself and chooses its shader.
  S.DrawPreparationNeeded = 1;
  S.ShaderChoiceNeeded = 1;
  S.TextureChanged = 0;
  // The batch is reset to opaque white, 2D and empty before its buffer is mapped.
  VertexBatch.Colour = 0xFFFFFFFFu;
  VertexBatch.Skip = 0;
  VertexBatch.Count = 0;
  VertexBatch.Is3D = 0;
  VertexBatch.VertexType = 1;
  Graphics_D3D11_VertexBatch_MapStandard();
  return 0;
}

// Sends the recorded state to the context again. The setters' results are not collected, so 0 says
// only that a device exists.
int Graphics_D3D11_DeviceState_Resend() {
  if (D3D11NoDevice()) return -1;
  S.ResendFlag = 1;
  const D3D11_VIEWPORT v = S.Viewport;
  Graphics_D3D11_DeviceState_SetFogEnable(S.Fog.Enable);
  Graphics_D3D11_DeviceState_SetViewport(v.TopLeftX, v.TopLeftY, v.Width, v.Height, v.MinDepth, v.MaxDepth);
  Graphics_D3D11_DeviceState_SetDrawTexture(S.DrawTexture, S.DrawTextureView);
  Graphics_D3D11_DeviceState_ApplyStateObjects();
  if (S.AppliedFilterMode >= 0) Graphics_D3D11_DeviceState_SetTextureFilterMode(S.AppliedFilterMode);
  // Comes before the shader calls below, which read the record only when they run and so send
  // whatever the selection left there.
  Graphics_D3D11_DrawPreparation_SelectShader();
  Graphics_D3D11_DeviceState_SetPrimitiveTopology(S.Topology);
  if (S.InputLayout != nullptr) Graphics_D3D11_DeviceState_SetInputLayout(S.InputLayout);
  Graphics_D3D11_DeviceState_SetVertexShader(S.VertexShader, S.VertexShaderSetByDraw);
  Graphics_D3D11_DeviceState_SetIndexBuffer(S.IndexBuffer, S.IndexFormat);
  Graphics_D3D11_DeviceState_SetGeometryShader(S.GeometryShader);
  Graphics_D3D11_DeviceState_SetPixelShader(S.PixelShader, S.PixelShaderSetByDraw);
  Graphics_D3D11_DeviceState_SetVertexBuffer(S.VertexBuffer, S.VertexStride);
  Graphics_D3D11_DeviceState_SetRenderTarget(S.RenderTargets[0].Texture, S.RenderTargets[0].View, 0);
  D3D11Ctx_RSSetViewports(&S.Viewport);
  for (int id = 0; id < kConstBufferCount; ++id) {
    if (D3D11ConstantRecord(id) == nullptr) continue;
    // The device's contents may be lost although the system copy has not changed, so the flag is
    // raised by hand to force the upload.
    D3D11ConstantRecord(id)->Dirty = 1;
    Graphics_D3D11_ConstantBuffer_Update(D3D11ConstantRecord(id));
  }
  const D3D11ConstantBufferSet& c = D3D11ConstantBuffers;
  // The array index is the slot number. The light buffer serves both stages in slot 0, while slots
  // 1 to 3 differ. Records not created yet are null and skipped.
  ConstantBufferRecord* vertexSlots[4] = {c.Light, c.Transform, c.ExtraTransform, c.LocalMatrix};
  ConstantBufferRecord* pixelSlots[4] = {c.Light, c.Pixel2D, c.ShadowMap, c.Filter};
  for (int slot = 0; slot < 4; ++slot) {
    if (vertexSlots[slot] != nullptr) Graphics_D3D11_DeviceState_BindVSConstantBuffer(slot, vertexSlots[slot]);
    if (pixelSlots[slot] != nullptr) Graphics_D3D11_DeviceState_BindPSConstantBuffer(slot, pixelSlots[slot]);
  }
  S.ResendFlag = 0;
  return 0;
}

// Rebuilds a new device's state from the surviving record. The draw texture is cleared first
// because it belonged to the old device; bindings and constant uploads are left to the closing
// Resend.
int Graphics_D3D11_DeviceState_Restore() {
  if (D3D11NoDevice()) return -1;
  S.ResendFlag = 1;
  Graphics_D3D11_DeviceState_SetDrawTexture(nullptr, nullptr);
  S.AlphaBlendTexture = S.AlphaTestTexture = 0;
  // Drops vertices gathered before the re-creation.
  VertexBatch.Count = 0;
  Graphics_D3D11_DeviceState_SetBlendInputs(S.BlendMode, S.CustomBlend, S.AlphaTestTexture, S.AlphaBlendTexture);
  Graphics_D3D11_DeviceState_SetPixelFlag60(S.PixelFlag);
  Graphics_D3D11_DeviceState_SetPixelIntFlag36(S.PixelIntFlag36);
  Graphics_D3D11_DeviceState_SetPixelIntFlag40(S.PixelIntFlag40);
  Graphics_D3D11_DeviceState_SetKeepDestAlpha(S.KeepDestAlpha);
  // -1 means the slots differ, and one common value would overwrite their separate settings.
  if (S.AppliedAnisotropy > 0) Graphics_D3D11_DeviceState_SetMaxAnisotropy(S.AppliedAnisotropy, -1);
  for (int slot = 0; slot < kD3D11SamplerSlots; ++slot) {
    const D3D11_SAMPLER_DESC d = S.Samplers[slot].Desc;
    Graphics_D3D11_DeviceState_SetTextureAddressUVW(d.AddressU, d.AddressV, d.AddressW, slot);
  }
  const float transform[16] = {};
  // SetTextureCoordTransform copies its argument into S.TextureTransform with memcpy, which must
  // not overlap, so the record's own array cannot be passed. The zero matrix is just a
  // placeholder: the setter uses identity unless enable is 1.
  float copy[16];
  std::memcpy(copy, S.TextureTransform, sizeof copy);
  Graphics_D3D11_DeviceState_SetTextureCoordTransform(S.TextureTransformEnable,
                                                      S.TextureTransformEnable == 1 ? copy : transform);
  Graphics_D3D11_DeviceState_SetPrimitiveTopology(S.Topology);
  Graphics_D3D11_DeviceState_UpdateFogConstants();
  Graphics_D3D11_DeviceState_UpdateSecondFogConstants();
  Graphics_D3D11_DeviceState_SetAmbientLight(S.GlobalAmbient[0], S.GlobalAmbient[1], S.GlobalAmbient[2],
                                             S.GlobalAmbient[3]);
  Graphics_D3D11_DeviceState_SetLightingEnable(S.LightingEnable);
  for (int i = 0; i < kD3D11Lights; ++i) {
    const D3D11LightRecord light = S.Lights[i];
    // Recomputes position and direction with the last view matrix set, which is kept beside the
    // light setters and not in this record.
    Graphics_D3D11_DeviceState_SetLight(i, light);
    Graphics_D3D11_DeviceState_SetLightEnable(i, S.LightEnable[i]);
  }
  S.ResendFlag = 0;
  return Graphics_D3D11_DeviceState_Resend();
}

// Applies the four state caches outside a draw. One failure gives -1, but the remaining caches are
// still applied.
int Graphics_D3D11_DeviceState_ApplyStateObjects() {
  if (D3D11NoDevice()) return -1;
  // Pending vertices were gathered under the old state and must be drawn before it changes.
  D3D11FlushForChange();
  // The record has no hull, domain or compute shader, so one bound by other code would go
  // unnoticed; hull and domain shaders would also take part in draws.
  D3D11Ctx_HSClearShader();
  D3D11Ctx_DSClearShader();
  D3D11Ctx_CSClearShader();
  int result = 0;
  if (Graphics_D3D11_SamplerStates_Apply() < 0) result = -1;
  if (Graphics_D3D11_RasterizerState_Apply() < 0) result = -1;
  if (Graphics_D3D11_DepthStencilState_Apply() < 0) result = -1;
  if (Graphics_D3D11_BlendState_Apply() < 0) result = -1;
  return result;
}

// Unlike ApplyStateObjects it neither flushes nor clears shader stages, as it runs on the way to a
// draw. It adds the constant buffers, whose results do not affect the return value.
int Graphics_D3D11_DeviceState_Commit() {
  if (D3D11NoDevice()) return -1;
  int result = 0;
  if (Graphics_D3D11_SamplerStates_Apply() < 0) result = -1;
  if (Graphics_D3D11_RasterizerState_Apply() < 0) result = -1;
  if (Graphics_D3D11_DepthStencilState_Apply() < 0) result = -1;
  if (Graphics_D3D11_BlendState_Apply() < 0) result = -1;
  for (int id = 0; id < kConstBufferCount; ++id)
    if (D3D11ConstantRecord(id) != nullptr) Graphics_D3D11_ConstantBuffer_Update(D3D11ConstantRecord(id));
  return result;
}

// Discards Commit's result, so 0 here does not show that the state was applied.
int Graphics_D3D11_DeviceState_ApplyChanges() {
  Graphics_D3D11_DeviceState_Commit();
  return 0;
}

}  // namespace ZeDod
