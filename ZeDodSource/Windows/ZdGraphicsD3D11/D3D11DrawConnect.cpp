#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawConnect.h"

#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawDevice.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawPreparation.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11GraphTextures.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11PlatformEntries.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/ZdGraphicsD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace ZeDod {

namespace {

// The front end's changed flag, read and cleared: a change since the last preparation asks
// for a new one.
int TakeSettingsChanged() {
  DrawStateExtras& extras = GetDrawStateExtras();
  const int changed = extras.SettingsChanged;
  extras.SettingsChanged = 0;
  return changed;
}

bool DeviceReady() { return D3D11ApiState.Device != nullptr && D3D11ApiState.Context != nullptr; }

// The blend table's enable and kind columns, read once.
struct BlendColumns {
  std::uint8_t Enable[kD3D11BlendTableRows];
  std::uint8_t Kind[kD3D11BlendTableRows];
};
const BlendColumns& Columns() {
  static const BlendColumns columns = [] {
    BlendColumns c{};
    for (int i = 0; i < kD3D11BlendTableRows; ++i) {
      c.Enable[i] = D3D11BlendTable[i].Desc.BlendEnable ? 1 : 0;
      c.Kind[i] = static_cast<std::uint8_t>(D3D11BlendTable[i].Kind);
    }
    return c;
  }();
  return columns;
}

// The built-in pixel shader of a choice, with its alpha test or without (null when the set
// has no such shader).
ID3D11PixelShader* PixelShaderOf(const D3D11ShaderChoice& choice, bool untested = false) {
  const ShaderBase2DObjects& o = D3D11ShaderPacks.Objects;
  if (choice.ShaderGroup == D3D11_PS_NO_TEXTURE) {
    if (choice.ShaderIndex >= kBase2DPixelNoTexture) return nullptr;
    return (untested ? o.PixelNoTextureUntested : o.PixelNoTexture)[choice.ShaderIndex];
  }
  const int index = (choice.ShaderGroup - D3D11_PS_TEXTURE) * 56 + choice.ShaderIndex;
  if (index >= kBase2DPixelTexture) return nullptr;
  return (untested ? o.PixelTextureUntested : o.PixelTexture)[index];
}

// The last built-in shader choice: each preparation draws it with or without its alpha test,
// as the blend and depth-stencil state of the moment allow.
D3D11ShaderChoice g_lastChoice{};
bool g_haveChoice = false;

// The choice's shader for the blend and depth-stencil state now set: without its alpha test
// where the test can change no pixel and the set has that shader.
// The state the last pick of the choice's shader went by, and its result: the pick is made
// again only when the blend or the depth-stencil state has changed since.
struct AlphaTestPick {
  bool valid = false;
  D3D11BlendKey blend{};
  D3D11_DEPTH_STENCIL_DESC depthStencil{};
  ID3D11PixelShader* shader = nullptr;
};
AlphaTestPick g_pick;

bool PickStillHolds(const D3D11DeviceStateRecord& s) {
  return g_pick.valid && std::memcmp(&g_pick.blend, &s.BlendKey, sizeof s.BlendKey) == 0 &&
         std::memcmp(&g_pick.depthStencil, &s.DepthStencilDesc, sizeof s.DepthStencilDesc) == 0;
}

ID3D11PixelShader* ChoiceShader(const D3D11ShaderChoice& choice) {
  const D3D11DeviceStateRecord& s = D3D11DeviceState;
  ID3D11PixelShader* untested = PixelShaderOf(choice, true);
  ID3D11PixelShader* shader = PixelShaderOf(choice);
  if (untested != nullptr) {
    D3D11_BLEND_DESC blend{};
    D3D11BuildBlendDesc(s.BlendKey, &blend);
    if (D3D11AlphaTestChangesNothing(choice, blend, s.DepthStencilDesc)) shader = untested;
  }
  g_pick = {true, s.BlendKey, s.DepthStencilDesc, shader};
  return shader;
}

// The depth-stencil state may change without a new choice: the choice's shader is picked again.
void PickAlphaTestVariant() {
  if (!g_haveChoice) return;
  D3D11DeviceStateRecord& s = D3D11DeviceState;
  if (s.PixelShader == g_pick.shader && PickStillHolds(s)) return;
  // A shader set by anything but the choice (a game's own, a filter's) is left alone.
  if (s.PixelShader == nullptr ||
      (s.PixelShader != PixelShaderOf(g_lastChoice) && s.PixelShader != PixelShaderOf(g_lastChoice, true)))
    return;
  ID3D11PixelShader* wanted = ChoiceShader(g_lastChoice);
  if (wanted != nullptr && s.PixelShader != wanted) Graphics_D3D11_DeviceState_SetPixelShader(wanted, 1);
}

// The vertex batch and device state as the point blit and image draws use them.
class D3D11BlitBatch : public DevicePointBlitBatch {
 public:
  bool HasDevice() override { return DeviceReady(); }
  bool IsDrawTexture(const GraphTexturePiece* piece) override {
    const D3D11TextureObjects* o = D3D11TextureObjectsOf(piece);
    return o != nullptr && D3D11DeviceState.DrawTexture == o->Texture;
  }
  void SetDrawTexture(const GraphTexturePiece* piece) override {
    const D3D11TextureObjects* o = D3D11TextureObjectsOf(piece);
    if (o != nullptr) Graphics_D3D11_DeviceState_SetDrawTexture(o->Texture, o->ResourceView);
  }
  bool PreparationNeeded(std::uint32_t flags) override {
    return TakeSettingsChanged() != 0 || D3D11DeviceState.DrawPreparationNeeded ||
           flags != D3D11DeviceState.LastFlagWord;
  }
  void Prepare(std::uint32_t flags) override { Graphics_D3D11_DrawPreparation(flags); }
  int VertexKind() override { return VertexBatch.VertexType; }
  void SetBlendTexture(const GraphTexturePiece* piece) override {
    const D3D11TextureObjects* o = D3D11TextureObjectsOf(piece);
    if (o != nullptr) Graphics_D3D11_DeviceState_SetBlendTexture(o->Texture, o->ResourceView, o->Width, o->Height);
  }
  float BlendScaleU() override { return D3D11DeviceState.BlendTextureInvWidth; }
  float BlendScaleV() override { return D3D11DeviceState.BlendTextureInvHeight; }
  void ReselectAfterTextureChange() override {
    if (D3D11DeviceState.ShaderChoiceNeeded || D3D11DeviceState.TextureChanged) Graphics_D3D11_DrawPreparation_SelectShader();
  }
  void DrawPendingModel() override {}
  bool BatchIndexed() override { return false; }
  bool BatchIsTriangleList() override {
    return VertexBatch.Is3D == 0 && VertexBatch.Topology == D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  }
  int BatchCount() override { return VertexBatch.Count; }
  int BatchCapacity(int kind) override { return D3D11VertexKindCapacity(kind); }
  void FlushAsTriangleList() override {
    Graphics_D3D11_VertexBatch_Flush(0, 0);
    VertexBatch.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  }
  std::uint8_t* WritePointer() override { return static_cast<std::uint8_t*>(Graphics_D3D11_VertexBatch_Append(6)); }
  void Commit(int) override {}  // the append took the vertices
  std::uint32_t VertexColour() override { return VertexBatch.Colour; }
  float Depth2D() override { return GetDrawSettings().Depth2DValue; }
  void DrawArea(int area[4]) override {
    const DrawSettings& d = GetDrawSettings();
    for (int i = 0; i < 4; ++i) area[i] = d.DrawArea[i];
  }
  void DrawAreaF(float area[4]) override {
    int a[4];
    DrawArea(a);
    for (int i = 0; i < 4; ++i) area[i] = static_cast<float>(a[i]);
  }
  void BeginSceneIfNeeded() override {}
  int DrawIndexedStrip(const void* vertices, int vertexCount, const std::uint16_t* indices, int indexCount) override {
    return Graphics_D3D11_DrawUserIndexedVertices(static_cast<const D3D11Vertex2D*>(vertices), vertexCount, indices,
                                                  indexCount);
  }
};

D3D11BlitBatch g_blitBatch;

// The vertex batch and device state as the shapes use them. Shapes batch lines and points too,
// so they write at the batch's cursor themselves instead of through the triangle-list append.
class D3D11ShapeBatch : public D3D11DrawDevice {
 public:
  bool HasDevice() override { return DeviceReady(); }
  void SetDrawTexture(const void* texture) override {
    const D3D11TextureObjects* o = D3D11TextureObjectsOf(static_cast<const GraphTexturePiece*>(texture));
    Graphics_D3D11_DeviceState_SetDrawTexture(o != nullptr ? o->Texture : nullptr, o != nullptr ? o->ResourceView : nullptr);
  }
  void PrepareIfNeeded(std::uint32_t flags) override {
    if (g_blitBatch.PreparationNeeded(flags)) Graphics_D3D11_DrawPreparation(flags);
  }
  std::uint32_t BatchColour() override { return VertexBatch.Colour; }
  bool SwapsRedBlue() override { return D3D11Limits.VertexColourBgr == 0; }
  float Depth2D() override { return g_blitBatch.Depth2D(); }
  void DrawArea(int area[4]) override { g_blitBatch.DrawArea(area); }
  void DrawAreaF(float area[4]) override { g_blitBatch.DrawAreaF(area); }
  bool NoClip() override { return false; }
  int CullMode() override { return 0; }
  bool BatchIs3D() override { return VertexBatch.Is3D != 0; }
  int BatchTopology() override { return static_cast<int>(VertexBatch.Topology); }
  int BatchPending() override { return VertexBatch.Count; }
  int BatchCapacity(int kind) override { return D3D11VertexKindCapacity(kind); }
  void SetBatchTopology(int topology) override { VertexBatch.Topology = static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology); }
  void FlushBatch() override { Graphics_D3D11_VertexBatch_Flush(0, 0); }
  D3D11ShapeVertex* AppendShapeVertices(int count) override {
    if (count > kScratch) return scratch_;
    void* room = Graphics_D3D11_VertexBatch_Room(count);
    if (room == nullptr) return scratch_;
    auto* at = static_cast<D3D11ShapeVertex*>(room);
    VertexBatch.Cursor += count * D3D11VertexKindStride(Graphics_D3D11_VertexBatch_Kind());
    VertexBatch.Count += count;
    return at;
  }
  int DrawUserVertices(int kind, int topology, const void* vertices, int count) override {
    return Graphics_D3D11_DrawUserVertices(kind, static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology), vertices, count);
  }

 private:
  // Where a shape writes when the batch has no buffer: the vertices are dropped.
  static constexpr int kScratch = 24;
  D3D11ShapeVertex scratch_[kScratch];
};

D3D11ShapeBatch g_shapeBatch;

}  // namespace

int Graphics_D3D11_DrawPreparation_SelectShader() {
  if (!DeviceReady()) return -1;
  D3D11DeviceStateRecord& s = D3D11DeviceState;
  s.ShaderChoiceNeeded = 0;
  s.TextureChanged = 0;
  s.DrawPreparationNeeded = 1;
  D3D11ShaderChoiceInputs in{};
  in.BlendMode = s.BlendMode;
  in.SecondFog = s.SecondFog.Enable;
  in.AlphaBlend = s.AlphaBlendTexture;
  in.AlphaTest = s.AlphaTestTexture;
  in.AlphaTestMode = s.AlphaTestMode;
  in.AlphaTestRef = s.AlphaTestRef;
  in.HasDrawTexture = s.DrawTexture != nullptr;
  in.HasBlendTexture = s.BlendTexture != nullptr;
  in.BlendGraphKind = s.BlendGraphKind;
  // A border wipe keeps its position apart from the cross-fade's weight.
  in.BlendGraphParam = s.BlendGraphKind == 1 ? s.BlendGraphBorder : s.BlendGraphParam;
  in.BlendGraphRange = s.BlendGraphRange;
  in.ColourScale = s.ColourScale != 0;
  in.DepthTest = s.DepthStencilDesc.DepthEnable;
  in.RowBlendEnable = Columns().Enable;
  in.RowKind = Columns().Kind;
  const D3D11ShaderChoice choice = D3D11ChooseShader(in);

  Graphics_D3D11_VertexBatch_MapStandard();
  VertexBatch.VertexType = choice.VertexType;
  VertexBatch.Skip = choice.Skip;
  ID3D11ShaderResourceView* views[kD3D11SamplerSlots] = {s.DrawTextureView, s.BlendTextureView};
  int viewCount = choice.VertexType;
  // Shadow maps are read from slots 8..10, clamped and filtered linearly.
  const D3D11ShadowMapUse& shadows = GetD3D11ShadowMapUse();
  for (int i = 0; i < kD3D11ShadowMapSlots && i < shadows.Count; ++i) {
    const D3D11ShadowMapRecord* map = shadows.Maps[i];
    if (map == nullptr || map->ResourceView == nullptr) continue;
    views[8 + i] = map->ResourceView;
    Graphics_D3D11_DeviceState_SetTextureAddress(3, 8 + i);
    Graphics_D3D11_DeviceState_SetSamplerFilter(0x15, 8 + i);
    viewCount = 9 + i;
  }
  if (viewCount > 0) Graphics_D3D11_DeviceState_SetShaderResources(0, viewCount, views);
  Graphics_D3D11_DeviceState_SetAlphaTestEnable(choice.AlphaTestInUse);
  Graphics_D3D11_DeviceState_SetAlphaTestMode(choice.AlphaComparison);
  Graphics_D3D11_DeviceState_SetAlphaTestRef(choice.AlphaReference);
  if (choice.HasBlendConstants)
    Graphics_D3D11_DeviceState_SetBlendGraphParams(choice.BlendConstants[0], choice.BlendConstants[1],
                                                   choice.BlendConstants[2], choice.BlendConstants[3]);
  Graphics_D3D11_DeviceState_SetDrawShaderKey(choice.BlendIndex, s.CustomBlend, s.KeepDestAlpha);
  g_lastChoice = choice;
  g_haveChoice = true;
  if (ID3D11PixelShader* shader = ChoiceShader(choice)) Graphics_D3D11_DeviceState_SetPixelShader(shader, 1);
  return 0;
}

bool Graphics_D3D11_DrawShaderAlphaIsVertexAlpha() {
  const D3D11DeviceStateRecord& s = D3D11DeviceState;
  if (!g_haveChoice || s.PixelShaderSetByDraw == 0 || s.PixelShader == nullptr ||
      (s.PixelShader != PixelShaderOf(g_lastChoice) && s.PixelShader != PixelShaderOf(g_lastChoice, true)))
    return false;
  if (g_lastChoice.ShaderGroup == D3D11_PS_NO_TEXTURE) return true;
  // The plain-texture group's opacity bit: the shader takes its alpha from the vertex colour.
  return g_lastChoice.ShaderGroup == D3D11_PS_TEXTURE && ((g_lastChoice.ShaderIndex >> 1) & 1) != 0;
}

namespace {

// The front end's material when it changed since the last preparation (the changed flag is
// cleared): true with the material, else false.
bool TakeMaterialChange(D3D11MaterialRecord* material) {
  MaterialState& m = GetDraw3DState().Material;
  if (!m.Changed) return false;
  m.Changed = 0;
  for (int i = 0; i < 4; ++i) {
    material->Diffuse[i] = m.Diffuse[i];
    material->Ambient[i] = m.Ambient[i];
    material->Specular[i] = m.Specular[i];
    material->Emissive[i] = m.Emissive[i];
  }
  material->Power = m.Power;
  return true;
}

// Lighting, material, specular and vertex-colour sources (3D draws ask for them by bits). The
// front end's lights go to the device when they changed.
void PrepareLighting(std::uint32_t flags) {
  D3D11DeviceStateRecord& s = D3D11DeviceState;
  const LightTable& lights = GetLightTable();
  const bool lightingOn = (flags & kDrawFlagLighting) && lights.LightingDisabled == 0;
  if (lightingOn) {
    if (lights.Changed || lights.ForceResend)
      ApplyLightsToDevice();
    else if (s.LightingEnable == 0)
      Graphics_D3D11_DeviceState_SetLightingEnable(1);
  } else if (s.LightingEnable != 0) {
    Graphics_D3D11_DeviceState_SetLightingEnable(0);
  }
  D3D11MaterialRecord material{};
  const float extra[3] = {};
  if (TakeMaterialChange(&material)) Graphics_D3D11_DeviceState_SetMaterial(material, extra);
  // The vertex colours are the material's diffuse and specular sources.
  Graphics_D3D11_DeviceState_SetUseVertexDiffuse(1);
  Graphics_D3D11_DeviceState_SetUseVertexSpecular(1);
  Graphics_D3D11_DeviceState_SetSpecularEnable((flags & kDrawFlagSpecular) ? 1 : 0);
}

// Depth test, depth write, comparison and bias of 2D or 3D drawing.
void PrepareDepth(std::uint32_t flags) {
  const DrawSettings& d = GetDrawSettings();
  const int* depth = (flags & kDrawFlagDepth3D) ? d.Depth3D : d.Depth2D;
  if (depth[0] == 0) {
    Graphics_D3D11_DeviceState_SetDepthEnable(0);
    Graphics_D3D11_DeviceState_SetDepthWriteEnable(0);
    return;
  }
  Graphics_D3D11_DeviceState_SetDepthEnable(depth[0]);
  Graphics_D3D11_DeviceState_SetDepthWriteEnable(depth[1] != 0 ? 1 : 0);
  Graphics_D3D11_DeviceState_SetDepthFunc(static_cast<UINT>(depth[2]));
  Graphics_D3D11_DeviceState_SetDepthBias(depth[3]);
}

// Sampler address modes: the front end's per-slot modes, or clamp on the four draw slots.
void PrepareAddressModes(std::uint32_t flags) {
  constexpr UINT kClamp = 3;
  D3D11SamplerSlot* slots = D3D11DeviceState.Samplers;
  if (!(flags & kDrawFlagAddressModes)) {
    for (int i = 0; i < 4; ++i)
      if (slots[i].Desc.AddressU != kClamp || slots[i].Desc.AddressV != kClamp)
        Graphics_D3D11_DeviceState_SetTextureAddressUVW(kClamp, kClamp, kClamp, i);
    return;
  }
  const DrawSettings& d = GetDrawSettings();
  for (int i = 0; i < kD3D11SamplerSlots; ++i) {
    const UINT mu = static_cast<UINT>(d.AddressU[i]), mv = static_cast<UINT>(d.AddressV[i]);
    if (mu == mv) {
      if (slots[i].Desc.AddressU != mu || slots[i].Desc.AddressV != mv)
        Graphics_D3D11_DeviceState_SetTextureAddressUVW(mu, mu, mu, i);
    } else {
      Graphics_D3D11_DeviceState_SetTextureAddressU(mu, i);
      Graphics_D3D11_DeviceState_SetTextureAddressV(mv, i);
    }
  }
}

}  // namespace

std::uint32_t Graphics_D3D11_DrawPreparation(std::uint32_t flags) {
  if (!DeviceReady()) return flags;
  D3D11DeviceStateRecord& s = D3D11DeviceState;
  const DrawSettings& d = GetDrawSettings();
  s.DrawPreparationNeeded = 0;
  TakeSettingsChanged();
  PrepareLighting(flags);
  PrepareDepth(flags);
  Graphics_D3D11_DeviceState_SetFillMode(static_cast<UINT>(d.FillMode));
  Graphics_D3D11_DeviceState_SetFogEnable((flags & kDrawFlagFog) ? d.FogEnable : 0);
  if (!(flags & kDrawFlagOwnShader)) {
    int alphaBlend = 0, alphaTest = 0;
    D3D11TransparencyFlags(flags, d.BlendMode, d.SamplingMode, &alphaBlend, &alphaTest);
    Graphics_D3D11_DeviceState_SetColourScaleFlag(0);
    Graphics_D3D11_DeviceState_SetKeepDestAlpha(0);
    int custom[7];
    for (int i = 0; i < 7; ++i) custom[i] = s.CustomBlend[i];
    Graphics_D3D11_DeviceState_SetBlendInputs(d.BlendMode, custom, alphaTest, alphaBlend);
    Graphics_D3D11_DeviceState_SetAlphaTest(d.AlphaTestMode, d.AlphaTestRef);
    if (s.ShaderChoiceNeeded || s.TextureChanged || !s.PixelShaderSetByDraw) Graphics_D3D11_DrawPreparation_SelectShader();
    PickAlphaTestVariant();
  }
  Graphics_D3D11_DeviceState_SetTextureFilterMode(d.SamplingMode);
  if (s.AppliedAnisotropy != d.MaxAnisotropy) Graphics_D3D11_DeviceState_SetMaxAnisotropy(d.MaxAnisotropy, -1);
  Graphics_D3D11_DeviceState_SetCullMode((flags & kDrawFlagCull) ? d.CullMode : 0);
  PrepareAddressModes(flags);
  s.LastFlagWord = flags;
  // What the setters above raised is in place now.
  s.DrawPreparationNeeded = 0;
  return flags;
}

int Graphics_D3D11_ReapplyDrawStates() {
  if (!DeviceReady()) return -1;
  D3D11DeviceStateRecord& s = D3D11DeviceState;
  Graphics_D3D11_DeviceState_Resend();
  s.ResendFlag = 1;
  const int custom[7] = {s.CustomBlend[0], s.CustomBlend[1], s.CustomBlend[2], s.CustomBlend[3],
                         s.CustomBlend[4], s.CustomBlend[5], s.CustomBlend[6]};
  Graphics_D3D11_DeviceState_SetBlendInputs(s.BlendMode, custom, s.AlphaTestTexture, s.AlphaBlendTexture);
  s.ResendFlag = 0;
  Graphics_D3D11_DrawPreparation(0);
  return 0;
}

int Graphics_D3D11_InvalidateDrawStates() {
  D3D11DeviceState.DrawPreparationNeeded = 1;
  D3D11DeviceState.ShaderChoiceNeeded = 1;
  return 0;
}

int Graphics_D3D11_SetDrawArea(int left, int top, int right, int bottom) {
  if (!DeviceReady() || right <= left || bottom <= top) return -1;
  return Graphics_D3D11_DeviceState_SetViewportRect(left, top, right, bottom);
}

void ConnectD3D11DrawingHalf() {
  D3D11SetupParts& parts = GetD3D11SetupParts();
  parts.SwapChain_Add = Graphics_D3D11_SwapChain_Add;
  parts.SwapChain_ReleaseAll = Graphics_D3D11_SwapChain_ReleaseAll;
  parts.GraphTextures_ReleaseAll = Graphics_D3D11_GraphTextures_ReleaseAll;
  parts.GraphTextures_RestoreAll = Graphics_D3D11_GraphTextures_RestoreAll;

  SetDirect3D11PointBlitBatch(&g_blitBatch);
  SetD3D11DrawDevice(&g_shapeBatch);
}

}  // namespace ZeDod
