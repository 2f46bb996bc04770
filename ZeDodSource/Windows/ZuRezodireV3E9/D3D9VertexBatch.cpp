#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"

#include <algorithm>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/MainThreadCall.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawPreparation.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"

namespace ZeDod {

D3D9VertexBatchRecord D3D9VertexBatch;

namespace {

// One static array per 2D kind and one the two 3D kinds share, for the program's life.
alignas(16) std::uint8_t g_untextured[kD3D9VertexBufferBytes];
alignas(16) std::uint8_t g_textured[kD3D9VertexBufferBytes];
alignas(16) std::uint8_t g_blended[kD3D9VertexBufferBytes];
alignas(16) std::uint8_t g_threeD[kD3D9VertexBufferBytes];

D3D9VertexBatchParts g_parts;

// The FVF of each kind when no state cache sets the vertex type.
constexpr DWORD kKindFvf[kD3D9BatchKinds] = {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                                              D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
                                              D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1};

void EnsureBuffers() {
  D3D9VertexBatchRecord& b = D3D9VertexBatch;
  if (b.Buffers[0] != nullptr) return;
  b.Buffers[0] = g_untextured;
  b.Buffers[1] = g_textured;
  b.Buffers[2] = g_blended;
  b.Buffers[3] = g_threeD;
  b.Buffers[4] = g_threeD;
  b.Buffers[5] = nullptr;
  if (b.WriteCursor == nullptr) b.WriteCursor = b.Buffers[b.VertexType];
}

int Kind() { return std::clamp(D3D9VertexBatch.VertexType + 3 * D3D9VertexBatch.Is3D, 0, kD3D9BatchKinds - 1); }

// Primitives of n vertices of a type (divisions truncate).
UINT PrimitiveCount(int type, int n) {
  switch (type) {
    case D3DPT_POINTLIST: return static_cast<UINT>(n);
    case D3DPT_LINELIST: return static_cast<UINT>(n / 2);
    case D3DPT_LINESTRIP: return static_cast<UINT>(std::max(n - 1, 0));
    case D3DPT_TRIANGLELIST: return static_cast<UINT>(n / 3);
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return static_cast<UINT>(std::max(n - 2, 0));
    default: return 0;
  }
}

// Without the texture binding: the texture the batch set on stage 0 itself.
IDirect3DTexture9* g_plainDrawTexture = nullptr;

void SetKindVertexType(int kind) { g_parts.SetVertexType(kD3D9VertexTypeCode[kind]); }

// Whether a blend of these factors and operation writes the source as it is where the source
// alpha is 1: the source taken whole (one or the source alpha), the target dropped (zero or one
// minus the source alpha), added.
bool KeepsOpaqueSource(int source, int target, int op) {
  constexpr int kZero = 1, kOne = 2, kSourceAlpha = 5, kInverseSourceAlpha = 6, kAdd = 1;
  return (source == kOne || source == kSourceAlpha) && (target == kZero || target == kInverseSourceAlpha) &&
         op == kAdd;
}

// Whether an alpha test of this comparison and reference lets a source alpha of 255 through
// (Direct3D's comparison numbering: 1 never ... 8 always).
bool PassesAtFullAlpha(const D3D9BlendStageCache& c) {
  const int reference = c.AlphaRef & 0xFF;
  switch (c.AlphaFunc) {
    case 1: return false;
    case 2: return 255 < reference;
    case 3: return reference == 255;
    case 4: return 255 <= reference;
    case 5: return 255 > reference;
    case 6: return reference != 255;
    case 7: return true;
    default: return true;
  }
}

// Whether the pending 2D vertices (untextured or textured; the diffuse colour at byte 16,
// alpha in its top byte) are all at alpha 255 and the bound pixel shader is a built-in one whose
// alpha is the diffuse alpha alone (the plain kind without texture, or with a texture whose
// alpha it ignores), under a blend that then writes the source as it is. The same draw with
// blending off gives the same pixels, and a software GL draws such an opaque batch at a
// fraction of the cost (no target read, and what it covers can be dropped).
bool BlendChangesNothing(int kind) {
  const D3D9DeviceStateRecord& s = D3D9DeviceState;
  const D3D9BlendStageCache& c = s.BlendStageCache;
  if ((kind != 0 && kind != 1) || c.AlphaBlendEnable == 0 || s.PixelShader == nullptr || s.PixelShaderIsBase == 0)
    return false;
  if (!KeepsOpaqueSource(c.SrcBlend, c.DestBlend, c.BlendOp) || (c.AlphaTestEnable != 0 && !PassesAtFullAlpha(c)))
    return false;
  if (c.SeparateAlphaBlendEnable != 0 && !KeepsOpaqueSource(c.SrcBlendAlpha, c.DestBlendAlpha, c.BlendOpAlpha))
    return false;
  bool vertexAlpha = false;
  if (kind == 0) {
    vertexAlpha = s.PixelShader == D3D9Shaders.NoTexturePixelShaders[0] ||
                  s.PixelShader == D3D9Shaders.NoTexturePixelShaders[1];
  } else {
    // Plain kind, no blend graph, texture alpha ignored: with or without the colour ignored.
    for (int index : {2, 3, 6, 7}) vertexAlpha = vertexAlpha || s.PixelShader == D3D9Shaders.BlendPixelShaders[index];
  }
  if (!vertexAlpha) return false;
  const D3D9VertexBatchRecord& b = D3D9VertexBatch;
  // Flat shading (shade mode 1) colours each triangle of a list by its first vertex alone.
  constexpr int kShadeFlat = 1;
  const int step = s.ShadeMode == kShadeFlat && b.PrimitiveType == D3DPT_TRIANGLELIST ? 3 : 1;
  const std::uint8_t* vertex = b.Buffers[kind];
  for (int i = 0; i < b.PendingCount; i += step, vertex += step * kD3D9VertexStride[kind]) {
    std::uint32_t colour;
    std::memcpy(&colour, vertex + 16, sizeof colour);
    if ((colour >> 24) != 0xFF) return false;
  }
  return true;
}

// Sends what is pending as it stands: vertex type, DrawPrimitiveUP, the draw-call counter.
void DrawPending() {
  D3D9VertexBatchRecord& b = D3D9VertexBatch;
  const int kind = Kind();
  const UINT primitives = PrimitiveCount(b.PrimitiveType, b.PendingCount);
  b.Flushing = 1;
  SetKindVertexType(kind);
  b.Flushing = 0;
  // Blending, and an alpha test that every pixel passes, are left off for this draw alone
  // where they can change nothing; the state cache keeps them as set, and they are put back
  // at once.
  const bool unblended = primitives > 0 && BlendChangesNothing(kind);
  const bool untested = unblended && D3D9DeviceState.BlendStageCache.AlphaTestEnable != 0;
  if (unblended) D3D9Dev_SetRenderState(kD3D9RsAlphaBlendEnable, FALSE);
  if (untested) D3D9Dev_SetRenderState(kD3D9RsAlphaTestEnable, FALSE);
  // The device's answer is not looked at: a refused draw leaves nothing to retry.
  if (primitives > 0)
    D3D9Dev_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(b.PrimitiveType), primitives, b.Buffers[kind],
                            static_cast<UINT>(kD3D9VertexStride[kind]));
  if (unblended) D3D9Dev_SetRenderState(kD3D9RsAlphaBlendEnable, TRUE);
  if (untested) D3D9Dev_SetRenderState(kD3D9RsAlphaTestEnable, TRUE);
  g_parts.CountDrawCall();
}

void Empty() {
  D3D9VertexBatchRecord& b = D3D9VertexBatch;
  b.PendingCount = 0;
  b.WriteCursor = b.Buffers[Kind()];
}

// ---------------------------------------------------------------- the point blit's view

class PointBlitBatch final : public DevicePointBlitBatch {
 public:
  bool HasDevice() override { return D3D9_DeviceExists() != 0; }
  bool IsDrawTexture(const GraphTexturePiece* piece) override { return g_parts.IsDrawTexture(piece) != 0; }
  void SetDrawTexture(const GraphTexturePiece* piece) override { g_parts.SetDrawTexture(piece); }
  bool PreparationNeeded(std::uint32_t flags) override {
    const D3D9VertexBatchRecord& b = D3D9VertexBatch;
    const int changed = g_parts.SettingsChanged();
    const int stateDirty = g_parts.StateDirty();
    return changed != 0 || stateDirty != 0 || b.PreparationDirty != 0 || flags != b.LastFlagWord;
  }
  // The preparation's setters do not flush (the shaders unbound, the stages bound): for another
  // flag word, or draw settings changed to states other than those set, what is pending goes out
  // first under the states it was gathered with. A preparation that sets the same states again
  // (asked for only by the state cache's dirty mark, which the last preparation's own calls
  // leave, or by settings that came back to the states set: a picture's blend mode, its draw,
  // the mode set back, the next picture's mode) leaves the batch going on.
  void Prepare(std::uint32_t flags) override {
    const D3D9VertexBatchRecord& b = D3D9VertexBatch;
    const bool changed = g_parts.SettingsChanged() != 0 && b.PendingCount > 0 &&
                         !Graphics_D3D9_DrawPreparation_KeepsStates(flags);
    if (changed || b.PreparationDirty != 0 || flags != b.LastFlagWord) Graphics_D3D9_VertexBatch_Flush(0);
    Graphics_D3D9_DrawPreparation(flags);
  }
  int VertexKind() override { return D3D9VertexBatch.VertexType; }
  void SetBlendTexture(const GraphTexturePiece* piece) override {
    g_parts.SetBlendTexture(piece);
  }
  float BlendScaleU() override { return BlendScale(0); }
  float BlendScaleV() override { return BlendScale(1); }
  void ReselectAfterTextureChange() override {
    g_parts.RebindTextures();
  }
  void DrawPendingModel() override {
    GetD3D9ApiHooks().FlushPendingModelDraw();
  }
  bool BatchIndexed() override { return false; }
  bool BatchIsTriangleList() override {
    return D3D9VertexBatch.Is3D == 0 && D3D9VertexBatch.PrimitiveType == D3DPT_TRIANGLELIST;
  }
  int BatchCount() override { return D3D9VertexBatch.PendingCount; }
  int BatchCapacity(int kind) override { return kD3D9VertexCapacity[std::clamp(kind, 0, 2)]; }
  void FlushAsTriangleList() override {
    // The protocol's reset with primitive type 4, after drawing what is pending.
    Graphics_D3D9_VertexBatch_Reserve(D3DPT_TRIANGLELIST, kD3D9VertexCapacity[0]);
  }
  std::uint8_t* WritePointer() override { return D3D9VertexBatch.WriteCursor; }
  void Commit(int vertices) override { Graphics_D3D9_VertexBatch_Commit(vertices); }
  std::uint32_t VertexColour() override { return D3D9VertexBatch.DiffuseColour; }
  float Depth2D() override { return g_parts.Depth2D(); }
  void DrawArea(int area[4]) override { g_parts.DrawArea(area); }
  void DrawAreaF(float area[4]) override { g_parts.DrawAreaF(area); }
  void BeginSceneIfNeeded() override { Graphics_D3D9_BeginScene(); }
  // A deformed graph's grid: plain-kind vertices drawn at once, outside the batch.
  int DrawIndexedStrip(const void* vertices, int vertexCount, const std::uint16_t* indices, int indexCount) override {
    if (!HasDevice() || vertices == nullptr || indices == nullptr || indexCount < 3) return -1;
    Graphics_D3D9_VertexBatch_Flush(0);
    Graphics_D3D9_BeginScene();
    SetKindVertexType(1);
    D3D9Dev_DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(vertexCount), static_cast<UINT>(indexCount - 2),
                                   indices, D3DFMT_INDEX16, vertices, static_cast<UINT>(kD3D9VertexStride[1]));
    g_parts.CountDrawCall();
    return 0;
  }

 private:
  static float BlendScale(int axis) {
    float u = 0.0f, v = 0.0f;
    g_parts.BlendScale(&u, &v);
    return axis == 0 ? u : v;
  }
};

PointBlitBatch g_pointBlit;

}  // namespace

D3D9VertexBatchParts& GetD3D9VertexBatchParts() { return g_parts; }

int D3D9VertexBatch_SetOwnVertexType(int code) {
  for (int kind = 0; kind < kD3D9BatchKinds; ++kind) {
    if (kD3D9VertexTypeCode[kind] == code) D3D9Dev_SetFVF(kKindFvf[kind]);
  }
  return 0;
}

int D3D9VertexBatch_IsOwnDrawTexture(const GraphTexturePiece* piece) {
  return g_plainDrawTexture == D3D9PlainTextureOf(piece) && D3D9VertexBatch.VertexType == 1 ? 1 : 0;
}

void D3D9VertexBatch_SetOwnDrawTexture(const GraphTexturePiece* piece) {
  IDirect3DTexture9* texture = D3D9PlainTextureOf(piece);
  if (texture == g_plainDrawTexture && D3D9VertexBatch.VertexType == 1) return;
  Graphics_D3D9_VertexBatch_Flush(0);
  D3D9Dev_SetTexture(0, texture);
  g_plainDrawTexture = texture;
  Graphics_D3D9_VertexBatch_SetVertexType(1);
}

void D3D9VertexBatch_OwnDrawAreaF(float area[4]) {
  int whole[4];
  g_parts.DrawArea(whole);
  for (int i = 0; i < 4; ++i) area[i] = static_cast<float>(whole[i]);
}

int Graphics_D3D9_VertexBatch_Flush(int handOff) {
  if (handOff) return OnMainThread([] { return Graphics_D3D9_VertexBatch_Flush(0); });
  if (!D3D9_DeviceExists()) return -1;
  D3D9VertexBatchRecord& b = D3D9VertexBatch;
  if (b.Flushing) return 0;
  EnsureBuffers();
  const bool windowGone = g_parts.IsWindowDestroyed() != 0;
  if (b.PendingCount > 0 && !windowGone) {
    Graphics_D3D9_BeginScene();
    if (!b.SkipDraw) DrawPending();
  }
  Empty();
  return 0;
}

int Graphics_D3D9_BeginScene() {
  if (!D3D9_ObjectExists() || D3D9VertexBatch.SceneOpen) return 0;
  D3D9Dev_BeginScene();
  D3D9VertexBatch.SceneOpen = 1;
  // The next draw prepares again.
  D3D9VertexBatch.LastFlagWord = 0xFFFFFFFFu;
  return 0;
}

int Graphics_D3D9_EndScene() {
  if (!D3D9_ObjectExists() || !D3D9VertexBatch.SceneOpen) return 0;
  D3D9Dev_EndScene();
  D3D9VertexBatch.SceneOpen = 0;
  return 0;
}

std::uint8_t* Graphics_D3D9_VertexBatch_Reserve(int primitiveType, int count) {
  D3D9VertexBatchRecord& b = D3D9VertexBatch;
  EnsureBuffers();
  GetD3D9ApiHooks().FlushPendingModelDraw();
  if (b.Is3D == 0 && b.PrimitiveType == primitiveType && b.PendingCount + count < kD3D9VertexCapacity[Kind()])
    return b.WriteCursor;
  if (b.PendingCount > 0) DrawPending();
  b.PendingCount = 0;
  b.Is3D = 0;
  b.PrimitiveType = primitiveType;
  b.WriteCursor = b.Buffers[Kind()];
  return b.WriteCursor;
}

void Graphics_D3D9_VertexBatch_Commit(int count) {
  D3D9VertexBatchRecord& b = D3D9VertexBatch;
  b.WriteCursor += static_cast<std::ptrdiff_t>(count) * kD3D9VertexStride[Kind()];
  b.PendingCount += count;
}

int Graphics_D3D9_VertexBatch_SetVertexType(int type) {
  D3D9VertexBatchRecord& b = D3D9VertexBatch;
  EnsureBuffers();
  type = std::clamp(type, 0, 2);
  if (type == b.VertexType) return 0;
  if (b.PendingCount > 0) Graphics_D3D9_VertexBatch_Flush(0);
  b.VertexType = type;
  Empty();
  return 0;
}

int Graphics_D3D9_VertexBatch_Prefill() {
  D3D9VertexBatchRecord& b = D3D9VertexBatch;
  EnsureBuffers();
  const float one = 1.0f;
  const std::uint32_t white = 0xFFFFFFFFu;
  for (int kind = 0; kind < 3; ++kind) {
    const int stride = kD3D9VertexStride[kind];
    for (int i = 0; i < kD3D9VertexCapacity[kind]; ++i) {
      std::uint8_t* v = b.Buffers[kind] + static_cast<std::ptrdiff_t>(i) * stride;
      std::memset(v + 8, 0, 4);
      std::memcpy(v + 12, &one, 4);
      if (kind == 2) std::memcpy(v + 20, &white, 4);
    }
  }
  return 0;
}

int Graphics_D3D9_VertexBatch_ResetFields() {
  D3D9VertexBatchRecord& b = D3D9VertexBatch;
  EnsureBuffers();
  b.Is3D = 0;
  b.PendingCount = 0;
  b.VertexType = 0;
  b.PrimitiveType = D3DPT_TRIANGLELIST;
  b.DiffuseColour = 0xFFFFFFFFu;
  b.SceneOpen = 0;
  b.SkipDraw = 0;
  b.LastFlagWord = 0xFFFFFFFFu;
  b.PreparationDirty = 1;
  b.Flushing = 0;
  b.WriteCursor = b.Buffers[0];
  g_plainDrawTexture = nullptr;
  return 0;
}

int Graphics_D3D9_VertexBatch_Start() {
  D3D9VertexBatchRecord& b = D3D9VertexBatch;
  EnsureBuffers();
  b.Is3D = 0;
  b.PrimitiveType = D3DPT_POINTLIST;
  Empty();
  return 0;
}

int Graphics_D3D9_VertexBatch_Discard() {
  EnsureBuffers();
  Empty();
  return 0;
}

int Graphics_D3D9_VertexBatch_Reset() {
  Graphics_D3D9_VertexBatch_Prefill();
  Graphics_D3D9_VertexBatch_ResetFields();
  // One vertex at the origin stays pending; the next flush draws it as whatever the defaults
  // selected (a lone triangle-list vertex draws nothing).
  D3D9VertexBatchRecord& b = D3D9VertexBatch;
  std::memset(b.Buffers[0], 0, 8);
  b.WriteCursor = b.Buffers[0] + kD3D9VertexStride[0];
  b.PendingCount = 1;
  return 0;
}

int Graphics_D3D9_VertexBatch_Draw3D(int textured, int primitiveType, const void* vertices, int count) {
  D3D9VertexBatchRecord& b = D3D9VertexBatch;
  if (!D3D9_DeviceExists()) return -1;
  EnsureBuffers();
  if (Graphics_D3D9_VertexBatch_Flush(0) < 0) return -1;
  const int kind = textured ? 4 : 3;
  const int capacity = kD3D9VertexCapacity[kind];
  if (vertices == nullptr || count <= 0 || count > capacity) return -1;
  const int savedType = b.VertexType;
  b.Is3D = 1;
  b.VertexType = textured ? 1 : 0;
  b.PrimitiveType = primitiveType;
  std::memcpy(b.Buffers[kind], vertices, static_cast<std::size_t>(count) * kD3D9VertexStride[kind]);
  b.PendingCount = count;
  Graphics_D3D9_VertexBatch_Flush(0);
  b.Is3D = 0;
  b.VertexType = savedType;
  Empty();
  return 0;
}

void Graphics_D3D9_VertexBatch_ForgetTexture(IDirect3DBaseTexture9* texture) {
  if (texture == nullptr || g_plainDrawTexture != texture) return;
  // What is pending was drawn with it: it goes out first, then the stage lets go of it.
  Graphics_D3D9_VertexBatch_Flush(0);
  if (D3D9_DeviceExists()) D3D9Dev_SetTexture(0, nullptr);
  g_plainDrawTexture = nullptr;
}

void InstallD3D9PointBlitBatch() {
  EnsureBuffers();
  SetDirect3D9PointBlitBatch(&g_pointBlit);
}

}  // namespace ZeDod
