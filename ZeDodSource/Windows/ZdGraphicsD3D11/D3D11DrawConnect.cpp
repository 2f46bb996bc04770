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
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace ZeDod {

namespace {

D3D11DrawFrontEnd g_front;

int FrontInt(int (*slot)(), int fallback) { return slot != nullptr ? slot() : fallback; }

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
    return FrontInt(g_front.SettingsChanged, 0) != 0 || D3D11DeviceState.DrawPreparationNeeded ||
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
  float Depth2D() override { return g_front.Depth2D != nullptr ? g_front.Depth2D() : 0.0f; }
  void DrawArea(int area[4]) override {
    if (g_front.DrawArea != nullptr) {
      g_front.DrawArea(area);
      return;
    }
    const GraphicsBackendState& screen = GetGraphicsBackendState();
    area[0] = area[1] = 0;
    area[2] = screen.ScreenWidth;
    area[3] = screen.ScreenHeight;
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

D3D11DrawFrontEnd& GetD3D11DrawFrontEnd() { return g_front; }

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

namespace {

// Lighting, material, specular and vertex-colour sources (3D draws ask for them by bits).
void PrepareLighting(std::uint32_t flags) {
  D3D11DeviceStateRecord& s = D3D11DeviceState;
  const bool lightingOn = (flags & kDrawFlagLighting) && FrontInt(g_front.LightingOff, 1) == 0;
  if (lightingOn) {
    if (FrontInt(g_front.LightsChanged, 0) != 0 && g_front.ApplyLights != nullptr)
      g_front.ApplyLights();
    else if (s.LightingEnable == 0)
      Graphics_D3D11_DeviceState_SetLightingEnable(1);
  } else if (s.LightingEnable != 0) {
    Graphics_D3D11_DeviceState_SetLightingEnable(0);
  }
  D3D11MaterialRecord material{};
  float extra[3] = {};
  if (g_front.TakeMaterialChange != nullptr && g_front.TakeMaterialChange(&material, extra) != 0)
    Graphics_D3D11_DeviceState_SetMaterial(material, extra);
  int diffuseSource = 0, specularSource = 0;
  if (g_front.MaterialSources != nullptr) g_front.MaterialSources(&diffuseSource, &specularSource);
  Graphics_D3D11_DeviceState_SetUseVertexDiffuse(diffuseSource == 0 ? 1 : 0);
  Graphics_D3D11_DeviceState_SetUseVertexSpecular(specularSource == 0 ? 1 : 0);
  const int specular = FrontInt(g_front.SpecularOff, 0) == 0 && (flags & kDrawFlagSpecular) ? 1 : 0;
  Graphics_D3D11_DeviceState_SetSpecularEnable(specular);
}

// Depth test, depth write, comparison and bias of 2D or 3D drawing.
void PrepareDepth(std::uint32_t flags) {
  int depth[4] = {0, 0, 4, 0};
  if (g_front.DepthSettings != nullptr) g_front.DepthSettings((flags & kDrawFlagDepth3D) ? 1 : 0, depth);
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
  int u[kD3D11SamplerSlots], v[kD3D11SamplerSlots];
  for (int i = 0; i < kD3D11SamplerSlots; ++i) u[i] = v[i] = static_cast<int>(kClamp);
  if (g_front.AddressModes != nullptr) g_front.AddressModes(u, v);
  for (int i = 0; i < kD3D11SamplerSlots; ++i) {
    const UINT mu = static_cast<UINT>(u[i]), mv = static_cast<UINT>(v[i]);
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
  s.DrawPreparationNeeded = 0;
  if (g_front.SettingsChanged != nullptr) g_front.SettingsChanged();
  PrepareLighting(flags);
  PrepareDepth(flags);
  Graphics_D3D11_DeviceState_SetFillMode(static_cast<UINT>(FrontInt(g_front.FillMode, 3)));
  Graphics_D3D11_DeviceState_SetFogEnable((flags & kDrawFlagFog) ? FrontInt(g_front.FogEnable, 0) : 0);
  if (!(flags & kDrawFlagOwnShader)) {
    const int mode = FrontInt(g_front.BlendMode, 0);
    int alphaBlend = 0, alphaTest = 0;
    D3D11TransparencyFlags(flags, mode, FrontInt(g_front.FilterMode, 0), &alphaBlend, &alphaTest);
    Graphics_D3D11_DeviceState_SetColourScaleFlag(g_front.ColourScale != nullptr ? g_front.ColourScale() : 0);
    Graphics_D3D11_DeviceState_SetKeepDestAlpha(FrontInt(g_front.KeepDestAlpha, 0));
    int custom[7];
    for (int i = 0; i < 7; ++i) custom[i] = s.CustomBlend[i];
    if (g_front.CustomBlend != nullptr) g_front.CustomBlend(custom);
    Graphics_D3D11_DeviceState_SetBlendInputs(mode, custom, alphaTest, alphaBlend);
    Graphics_D3D11_DeviceState_SetAlphaTest(FrontInt(g_front.AlphaTestMode, -1), FrontInt(g_front.AlphaTestRef, 0));
    if (s.ShaderChoiceNeeded || s.TextureChanged || (FrontInt(g_front.ShaderAvailable, 1) && !s.PixelShaderSetByDraw))
      Graphics_D3D11_DrawPreparation_SelectShader();
    PickAlphaTestVariant();
  }
  Graphics_D3D11_DeviceState_SetTextureFilterMode(FrontInt(g_front.FilterMode, 0));
  if (g_front.MaxAnisotropy != nullptr && s.AppliedAnisotropy != g_front.MaxAnisotropy())
    Graphics_D3D11_DeviceState_SetMaxAnisotropy(g_front.MaxAnisotropy(), -1);
  Graphics_D3D11_DeviceState_SetCullMode((flags & kDrawFlagCull) ? FrontInt(g_front.CullMode, 0) : 0);
  int transformEnable = 0;
  float transform[16];
  const bool transformTaken =
      g_front.TakeTextureTransform != nullptr && g_front.TakeTextureTransform(&transformEnable, transform) != 0;
  if (transformTaken) Graphics_D3D11_DeviceState_SetTextureCoordTransform(transformEnable, transform);
  PrepareAddressModes(flags);
  s.LastFlagWord = flags;
  // What the setters above raised is in place now; a newly applied texture transform asks for
  // one more preparation.
  s.DrawPreparationNeeded = transformTaken ? 1 : 0;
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

namespace {

int PresentHostAnswer(int (*slot)(), int otherwise) { return slot != nullptr ? slot() : otherwise; }

// What the present reads of the window (through the back-end host) and of the front end: the
// window state and client rectangle, the screen-scaling filter, the background colour, the
// window-client drawing rectangle, the depth-buffer setting and the front end's present.
void ConnectPresentInputs() {
  D3D11PresentHost& present = GetD3D11PresentHost();
  present.ScreenScalingIsNearest = [] { return GetGraphicsState().ScalingFilter == 1 ? 1 : 0; };
  // An inactive program presents only while the window paints its inactive picture.
  present.IsAppActive = [] { return PresentHostAnswer(GetGraphicsModuleHost().IsAppActive, 1); };
  present.IsMinimised = [] { return PresentHostAnswer(GetGraphicsBackendHost().IsMinimised, 0); };
  present.RunsWhileInactive = [] { return PresentHostAnswer(GetGraphicsBackendHost().RunsWhileInactive, 0); };
  present.PaintsInactivePicture = [] { return PresentHostAnswer(GetGraphicsBackendHost().PaintsInactivePicture, 0); };
  present.GetBackgroundColour = [](int rgba[4]) {
    const DrawStateExtras& e = GetDrawStateExtras();
    for (int i = 0; i < 4; ++i) rgba[i] = e.ClearColour[i];
  };
  // The window system's display rectangle: the maximised window's client area.
  present.GetDisplayRect = [](RECT* rect) {
    GraphicsBackendHost& host = GetGraphicsBackendHost();
    return host.GetMaximisedClientRect != nullptr ? host.GetMaximisedClientRect(rect) : -1;
  };
  present.IsUserResizable = [] { return PresentHostAnswer(GetGraphicsBackendHost().IsUserResizable, 0); };
  present.HasExplicitScale = [] { return PresentHostAnswer(GetGraphicsBackendHost().HasExplicitScale, 0); };
  present.GetClientDrawRect = [](RECT* rect) {
    const GraphicsBackendState& s = GetGraphicsBackendState();
    if (!s.PresentRectFlag) return -1;
    *rect = s.PresentRect;
    return 0;
  };
  present.DepthBufferBits = [] {
    const GraphicsBackendState& s = GetGraphicsBackendState();
    return s.DepthBufferSettingOn ? s.DepthBufferBitDepth : 16;
  };
  // The main window's client rectangle as the window system keeps it: the present sizes the
  // swap chain's buffer by it.
  present.GetMainClientRect = [](RECT* rect) {
    GraphicsBackendHost& host = GetGraphicsBackendHost();
    return host.GetMainClientRect != nullptr ? host.GetMainClientRect(rect) : -1;
  };
  // The front screen's timer presents the way the front end does (sub back buffer first, then
  // its own present). Its draw-target input stays unanswered (the timer never presents): after a
  // device re-creation the new screen is black until the program draws again, and the timer
  // would show that over the background the re-creation presents.
  present.PresentScreenWithSubBackBufferAlias = PresentScreenWithSubBackBuffer;
}

}  // namespace

void ConnectD3D11DrawingHalf() {
  ConnectPresentInputs();
  D3D11SetupParts& parts = GetD3D11SetupParts();
  parts.SwapChain_Add = Graphics_D3D11_SwapChain_Add;
  parts.SwapChain_ReleaseAll = Graphics_D3D11_SwapChain_ReleaseAll;
  parts.SwapChain_Resize = [] {
    const GraphicsBackendState& screen = GetGraphicsBackendState();
    return Graphics_D3D11_SwapChain_Resize(0, screen.ScreenWidth, screen.ScreenHeight);
  };
  parts.SwapChain_Recreate = [] { return Graphics_D3D11_SwapChain_Recreate(0); };
  parts.SimpleTransferStates_Create = Graphics_D3D11_SimpleTransferStates_Create;
  parts.SimpleTransferStates_Release = Graphics_D3D11_SimpleTransferStates_Release;
  parts.DepthBuffer_Create = Graphics_D3D11_DepthBuffer_Create;
  parts.DepthBuffer_Release = Graphics_D3D11_DepthBuffer_Release;
  parts.SubBackBuffer_Create = Graphics_D3D11_SubBackBuffer_Create;
  parts.SubBackBuffer_Release = Graphics_D3D11_SubBackBuffer_Release;
  parts.StagingMemory_Release = Graphics_D3D11_Texture_ReleaseCommonBuffer;
  parts.GraphTextures_ReleaseAll = Graphics_D3D11_GraphTextures_ReleaseAll;
  parts.GraphTextures_RestoreAll = Graphics_D3D11_GraphTextures_RestoreAll;

  D3D11PresentHost& present = GetD3D11PresentHost();
  present.GetSimpleTransferShaders = [](D3D11SimpleTransferShaders* shaders) {
    shaders->VertexShader = D3D11ShaderPacks.Objects.SimpleTransferVertex[0];
    shaders->PixelShader = D3D11ShaderPacks.Objects.SimpleTransferPixel[0];
    shaders->Layout = D3D11SimpleTransferLayout;
    shaders->VertexShader8 = D3D11ShaderPacks.Objects.SimpleTransfer8Vertex[0];
    shaders->Layout8 = D3D11SimpleTransfer8Layout;
    return shaders->VertexShader != nullptr && shaders->PixelShader != nullptr ? 0 : -1;
  };
  present.FlushBatch = [] { return Graphics_D3D11_VertexBatch_Flush(0, 0); };
  present.ReapplyDrawStates = Graphics_Backend_ReapplyDrawStatesAfterPresent;
  present.BindScreenTarget = [](ID3D11Texture2D* texture, ID3D11RenderTargetView* view) {
    Graphics_D3D11_DeviceState_SetRenderTarget(texture, view, 0);
  };
  present.BindDepthBuffer = [](ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
    Graphics_D3D11_DeviceState_SetDepthStencilView(texture, view);
  };
  present.RestoreAfterDirectDraw = [] { Graphics_D3D11_DeviceState_Resend(); };
  present.DepthFormat = [](int row) { return D3D11DepthFormatTable[row][0]; };

  D3D11TextureParts& textures = GetD3D11TextureParts();
  textures.FormatOfSlot = [](int slot) {
    return slot >= 0 && slot < kD3D11TextureFormatSlots ? D3D11TextureFormatTable[slot] : DXGI_FORMAT_UNKNOWN;
  };
  textures.DepthTextureFormat = [](int row) { return D3D11DepthFormatTable[row][0]; };
  textures.FlushBatch = [] { Graphics_D3D11_VertexBatch_Flush(0, 0); };

  D3D11BackendHooks& hooks = GetD3D11BackendHooks();
  hooks.SelectShader = Graphics_D3D11_DrawPreparation_SelectShader;
  // The screen the defaults bind: the sub back buffer once it exists, else the window's buffer.
  hooks.GetScreenTarget = [](ID3D11Texture2D** texture, ID3D11RenderTargetView** view) {
    const D3D11SwapChainState& chains = GetD3D11SwapChainState();
    if (chains.SubBackBuffer.Texture != nullptr) {
      *texture = chains.SubBackBuffer.Texture;
      *view = chains.SubBackBuffer.TargetView;
    } else {
      *texture = chains.Slots[0].Buffer;
      *view = chains.Slots[0].BufferTarget;
    }
  };

  SetDirect3D11PointBlitBatch(&g_blitBatch);
  SetD3D11DrawDevice(&g_shapeBatch);
}

}  // namespace ZeDod
