/*
 * Carries out front-end requests on the Direct3D 11 device: it binds and resolves render-target
 * graphs, passes matrices, sampler modes, fog and lights to the device state, and creates, fills
 * and frees the objects behind buffers, shadow maps and user shaders. The records hold the device
 * objects, while D3D11DeviceState remembers what is bound, so the release functions take an object
 * out of that state before letting it go. Two tables are kept here: the graph in each
 * render-target slot, which is resolved when it leaves the slot, and the shadow maps in use, which
 * the two update functions turn into shader constants. Refused arguments and device failures come
 * back as -1.
 */
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11PlatformEntries.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d11/D3D11ViewDimensions.h"

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Common.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawTarget.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateInternal.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11VertexBatch.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {

using d3d11_detail::Fail;
using d3d11_detail::FailFormatSize;
using d3d11_detail::HasDevice;
using d3d11_detail::ReleaseCounted;

namespace {

// Stands in wherever no matrix applies: the projection during 2D drawing or when none is given,
// and the view-projection of an empty shadow-map slot.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Plain pointers with no reference held: a graph must stay alive while it sits in a slot, because
// the next change of that slot reads it again to resolve it.
const GraphSharedImage* g_slotGraphs[kD3D11RenderTargets] = {};
D3D11ShadowMapUse g_shadowMaps{};

// Null for a missing graph, a graph without pieces, or a piece without texture objects, so callers
// need a single check.
const D3D11TextureObjects* FirstPiece(const GraphSharedImage* graph) {
  return graph != nullptr && graph->PieceCount > 0 ? D3D11TextureObjectsOf(&graph->Pieces[0]) : nullptr;
}

// Faces and mip levels give the subresource count and the view index. A stored mip count of 0
// counts as 1, which keeps face * mips + mip valid for graphs without mip levels.
int GraphFaces(const GraphSharedImage* graph) { return graph->Request.CubeMap ? 6 : 1; }
int GraphMips(const GraphSharedImage* graph) { return graph->MipLevels > 0 ? graph->MipLevels : 1; }

}  // namespace

// ---------------------------------------------------------------- render targets

int Graphics_D3D11_ResolveGraph(const GraphSharedImage* graph) {
  // A missing device is an error, but a null graph simply has nothing to resolve and gives 0.
  if (!HasDevice()) return -1;
  if (graph == nullptr) return 0;
  for (int i = 0; i < graph->PieceCount; ++i) {
    const D3D11TextureObjects* o = D3D11TextureObjectsOf(&graph->Pieces[i]);
    // A piece without a multisample texture was drawn into directly, so there is nothing to copy
    // for it.
    if (o == nullptr || o->MultisampleTexture == nullptr || o->Texture == nullptr) continue;
    D3D11_TEXTURE2D_DESC desc{};
    // The resolve call needs a format, and it is taken from the destination texture itself rather
    // than from the graph's request.
    D3D11Tex2D_GetDesc(o->Texture, &desc);
    // Direct3D numbers subresources as mip + face * mips, so one loop covers them all: a cube map
    // with 4 mip levels has 6 * 4 = 24, numbered 0 to 23.
    const int subresources = GraphFaces(graph) * GraphMips(graph);
    for (int sub = 0; sub < subresources; ++sub)
      D3D11Ctx_ResolveSubresource(o->Texture, static_cast<UINT>(sub), o->MultisampleTexture, static_cast<UINT>(sub),
                                  desc.Format);
  }
  return 0;
}

// An out-of-range slot gives null, the same answer as an empty slot.
const GraphSharedImage* Graphics_D3D11_RenderTargetSlotGraph(int slot) {
  return slot >= 0 && slot < kD3D11RenderTargets ? g_slotGraphs[slot] : nullptr;
}

// Changes one slot in a fixed order: flush pending vertices, drop the draw texture, resolve the
// graph that leaves, then bind the new one. Slot 0 goes through the draw-target call, the other
// slots straight to the device state.
int Graphics_D3D11_SetRenderTargetSlot(int slot, const GraphSharedImage* graph, int face, int mipLevel) {
  // Extra render targets are written by pixel shaders only: no shaders, no slots.
  if (!HasDevice() || D3D11ShaderPacks.Objects.PixelTexture[0] == nullptr) return -1;
  // The slot must fit both the table here and the device's limit. The limit is raised to at least
  // 1, so slot 0 passes even when the reported count is 0.
  if (slot < 0 || slot >= kD3D11RenderTargets || slot >= std::max(D3D11Limits.RenderTargetCount, 1)) return -1;
  // Batched vertices were meant for the targets bound so far, so they must be drawn before any
  // slot changes.
  Graphics_D3D11_VertexBatch_Flush(0, 0);
  // Direct3D 11 does not let a texture be shader input and render target at once, so the draw
  // texture is cleared in case it is the graph about to be bound.
  Graphics_D3D11_DeviceState_SetDrawTexture(nullptr, nullptr);
  // What was drawn into a multisample graph becomes readable once it leaves its slot.
  if (g_slotGraphs[slot] != nullptr && g_slotGraphs[slot] != graph) Graphics_D3D11_ResolveGraph(g_slotGraphs[slot]);
  if (graph == nullptr) {
    g_slotGraphs[slot] = nullptr;
    if (slot == 0) return Graphics_D3D11_SetDrawTarget(nullptr, 0, 0, nullptr);
    return Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, slot);
  }
  const D3D11TextureObjects* o = FirstPiece(graph);
  // Views are ordered face by face, with the mip levels of a face together: face 2, mip 1 of a
  // graph with 4 mip levels is view 2 * 4 + 1 = 9.
  const int index = face * GraphMips(graph) + mipLevel;
  // A refusal here leaves the slot's table entry as it was, since the new graph is stored only
  // after this check.
  if (o == nullptr || !graph->Request.DrawTarget || index < 0 || index >= o->TargetViewCount) return -1;
  g_slotGraphs[slot] = graph;
  if (slot == 0) return Graphics_D3D11_SetDrawTarget(graph, face, mipLevel, nullptr);
  // With multisampling the drawing goes into the multisample texture, and the plain texture
  // receives it later through Graphics_D3D11_ResolveGraph.
  ID3D11Texture2D* texture = o->MultisampleTexture != nullptr ? o->MultisampleTexture : o->Texture;
  return Graphics_D3D11_DeviceState_SetRenderTarget(texture, o->TargetViews[index], slot);
}

// ---------------------------------------------------------------- matrices and samplers

int Graphics_D3D11_SetWorldMatrix(const float matrix[16]) {
  return matrix != nullptr ? Graphics_D3D11_DeviceState_SetWorldMatrix(matrix) : -1;
}

int Graphics_D3D11_SetViewMatrix(const float matrix[16]) {
  return matrix != nullptr ? Graphics_D3D11_DeviceState_SetViewMatrix(matrix) : -1;
}

int Graphics_D3D11_ApplyProjectionMatrix(const float* projection, int twoD) {
  if (!HasDevice()) return -1;
  // A null projection is treated like 2D drawing and gives the identity instead of an error.
  return Graphics_D3D11_DeviceState_SetProjectionMatrix(twoD || projection == nullptr ? kIdentity : projection);
}

int Graphics_D3D11_SetTextureAddressModeUV(int modeU, int modeV, int slot) {
  if (!HasDevice()) return -1;
  // U is set first, and if that fails V is left untouched.
  if (Graphics_D3D11_DeviceState_SetTextureAddressU(static_cast<UINT>(modeU), slot) < 0) return -1;
  return Graphics_D3D11_DeviceState_SetTextureAddressV(static_cast<UINT>(modeV), slot);
}

int Graphics_D3D11_SetTextureCoordTransform(int enable, const float matrix[16]) {
  return Graphics_D3D11_DeviceState_SetTextureCoordTransform(enable, matrix);
}

int Graphics_D3D11_SyncFogEnable(int fogEnable, int secondFogEnable) {
  if (!HasDevice()) return -1;
  // The enables are compared as raw integers, so the setter is called only on a change of value.
  // The setters' results are not passed on.
  if (D3D11DeviceState.Fog.Enable != fogEnable) Graphics_D3D11_DeviceState_SetFogEnable(fogEnable);
  if (D3D11DeviceState.SecondFog.Enable != secondFogEnable) Graphics_D3D11_DeviceState_SetSecondFogEnable(secondFogEnable);
  return 0;
}

// The state setter takes the light by reference, so a null pointer has to be stopped here.
int Graphics_D3D11_SetLight(int index, const D3D11LightRecord* light) {
  return light != nullptr ? Graphics_D3D11_DeviceState_SetLight(index, *light) : -1;
}

int Graphics_D3D11_SubBackBuffer_Setup() {
  const bool windowed = GetGraphicsBackendHost().IsWindowedMode() != 0;
  if (windowed || GetGraphicsBackendState().ActiveResolutionKind == 0) return 0;
  // An existing sub back buffer is kept, so repeated calls create nothing new. The result of the
  // creation is not reported.
  if (GetD3D11SwapChainState().SubBackBuffer.Texture == nullptr) Graphics_D3D11_SubBackBuffer_Create();
  return 0;
}

// ---------------------------------------------------------------- buffer handles

namespace {

// Shared by vertex and index buffers, which differ only in bind flag and failure text. The old
// device buffer is released first, so after a failed creation the record has no buffer at all, not
// the previous one.
int CreateHandleBuffer(D3D11BufferHandleRecord* record, int refill, UINT binding, const char16_t* failure) {
  if (record == nullptr || !HasDevice()) return -1;
  if (record->ElementCount <= 0 || record->ElementSize <= 0) return Fail(failure);
  ReleaseCounted(record->Buffer);
  D3D11_BUFFER_DESC desc{};
  // The size is in bytes: 100 elements of 32 bytes make a buffer of 3200.
  desc.ByteWidth = static_cast<UINT>(record->ElementCount) * static_cast<UINT>(record->ElementSize);
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = binding;
  if (D3D11Dev_CreateBuffer(&desc, nullptr, &record->Buffer) != S_OK || record->Buffer == nullptr) {
    record->Buffer = nullptr;
    return Fail(failure);
  }
  // With no box given the whole buffer is written, so the system copy must hold at least
  // ElementCount * ElementSize bytes.
  if (refill && record->SystemCopy != nullptr)
    D3D11Ctx_UpdateSubresource(record->Buffer, 0, nullptr, record->SystemCopy, 0, 0);
  return 0;
}

}  // namespace

int Graphics_D3D11_VertexBufferHandle_CreateBuffer(D3D11BufferHandleRecord* record, int refill) {
  return CreateHandleBuffer(record, refill, D3D11_BIND_VERTEX_BUFFER,
                            u"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n");
}

int Graphics_D3D11_IndexBufferHandle_CreateBuffer(D3D11BufferHandleRecord* record, int refill) {
  return CreateHandleBuffer(record, refill, D3D11_BIND_INDEX_BUFFER,
                            u"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n");
}

int Graphics_D3D11_VertexBufferHandle_Terminate(D3D11BufferHandleRecord* record) {
  if (record == nullptr) return -1;
  if (record->Buffer != nullptr) {
    // A released buffer must not stay in the state's bindings.
    if (D3D11DeviceState.VertexBuffer == record->Buffer) D3D11DeviceState.VertexBuffer = nullptr;
    // This function serves both kinds of buffer, so both bindings are checked.
    if (D3D11DeviceState.IndexBuffer == record->Buffer) D3D11DeviceState.IndexBuffer = nullptr;
  }
  ReleaseCounted(record->Buffer);
  return 0;
}

int Graphics_D3D11_Buffer_SetData(D3D11BufferHandleRecord* record, int first, const void* data, int count) {
  if (record == nullptr || record->Buffer == nullptr || data == nullptr || !HasDevice()) return -1;
  // A range outside the buffer would write past the device memory.
  if (first < 0 || count <= 0 || first > record->ElementCount - count) return -1;
  const UINT size = static_cast<UINT>(record->ElementSize);
  // For a buffer the box runs along x in bytes, with y and z fixed at 0 to 1. Elements of 32
  // bytes, first 10 and count 5, give the bytes from 320 up to but not including 480.
  const D3D11_BOX box{static_cast<UINT>(first) * size, 0, 0, static_cast<UINT>(first + count) * size, 1, 1};
  D3D11Ctx_UpdateSubresource(record->Buffer, 0, &box, data, 0, 0);
  return 0;
}

// ---------------------------------------------------------------- shadow maps

D3D11ShadowMapUse& GetD3D11ShadowMapUse() { return g_shadowMaps; }

// Makes the depth texture and view, then the colour texture with its target and resource views.
// Each object is made only where the record has none, so a call after a failure continues with the
// missing ones. What was made before a failure stays in the record until
// Graphics_D3D11_ShadowMap_Release.
int Graphics_D3D11_ShadowMap_Create(D3D11ShadowMapRecord* map) {
  if (map == nullptr || !HasDevice()) return -1;
  const bool sixteen = map->BitDepth == 16;
  // The float flag matters only at 16 bits, choosing slot 43 over 42. Any other depth takes slot
  // 44 and depth row 2.
  map->FormatSlot = map->FloatFlag ? (sixteen ? 43 : 44) : (sixteen ? 42 : 44);
  map->DepthRow = sixteen ? 0 : 2;
  const DXGI_FORMAT format = D3D11TextureFormatTable[map->FormatSlot];
  if (format == DXGI_FORMAT_UNKNOWN)
    return Fail(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");

  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(map->Width);
  desc.Height = static_cast<UINT>(map->Height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  if (map->DepthTexture == nullptr) {
    // Copied before the colour format and flags are filled in, so both textures share size and
    // sample count, which Direct3D requires of a target and depth view bound together.
    D3D11_TEXTURE2D_DESC depth = desc;
    depth.Format = D3D11DepthFormatTable[map->DepthRow][0];
    depth.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (D3D11Dev_CreateTexture2D(&depth, nullptr, &map->DepthTexture) != S_OK || map->DepthTexture == nullptr) {
      map->DepthTexture = nullptr;
      return Fail(u"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
    }
  }
  if (map->DepthView == nullptr) {
    D3D11_DEPTH_STENCIL_VIEW_DESC view{};
    // Texture and view formats come from different columns of the same table row, so they must be
    // changed as a pair.
    view.Format = D3D11DepthFormatTable[map->DepthRow][2];
    view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    if (D3D11Dev_CreateDepthStencilView(map->DepthTexture, &view, &map->DepthView) != S_OK || map->DepthView == nullptr) {
      map->DepthView = nullptr;
      return Fail(u"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
    }
  }
  if (map->Texture == nullptr) {
    desc.Format = format;
    // The map is first drawn into and later sampled by shaders, so it needs both bind flags.
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    if (D3D11Dev_CreateTexture2D(&desc, nullptr, &map->Texture) != S_OK || map->Texture == nullptr) {
      map->Texture = nullptr;
      return Fail(u"シャドウマップ用テクスチャの作成に失敗しました\n");
    }
  }
  if (map->TargetView == nullptr) {
    D3D11_RENDER_TARGET_VIEW_DESC view{format, D3D11_RTV_DIMENSION_TEXTURE2D, 0};
    if (D3D11Dev_CreateRenderTargetView(map->Texture, &view, &map->TargetView) != S_OK || map->TargetView == nullptr) {
      map->TargetView = nullptr;
      return FailFormatSize(u"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                            format, map->Width, map->Height);
    }
  }
  if (map->ResourceView == nullptr) {
    D3D11_SHADER_RESOURCE_VIEW_DESC view{format, D3D11_SRV_DIMENSION_TEXTURE2D, 0, 1};
    if (D3D11Dev_CreateShaderResourceView(map->Texture, &view, &map->ResourceView) != S_OK ||
        map->ResourceView == nullptr) {
      map->ResourceView = nullptr;
      return FailFormatSize(u"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                            format, map->Width, map->Height);
    }
  }
  return 0;
}

// Clears the map out of the remembered bindings, then releases views before the textures they look
// at. It also works on a partly created map.
int Graphics_D3D11_ShadowMap_Release(D3D11ShadowMapRecord* map) {
  if (map == nullptr) return -1;
  D3D11DeviceStateRecord& s = D3D11DeviceState;
  // Bindings of the released objects are forgotten so no later re-send names them.
  for (ID3D11ShaderResourceView*& view : s.ShaderResources)
    if (view != nullptr && view == map->ResourceView) view = nullptr;
  // The null checks here and around it keep a map with missing objects from matching empty
  // bindings.
  for (D3D11RenderTargetBinding& target : s.RenderTargets)
    if (target.Texture != nullptr && target.Texture == map->Texture) target = {};
  if (s.DepthTexture != nullptr && s.DepthTexture == map->DepthTexture) {
    s.DepthTexture = nullptr;
    s.DepthView = nullptr;
  }
  ReleaseCounted(map->ResourceView);
  ReleaseCounted(map->TargetView);
  ReleaseCounted(map->Texture);
  ReleaseCounted(map->DepthView);
  ReleaseCounted(map->DepthTexture);
  return 0;
}

namespace {
// The view-projections of the three maps go before the texture transform of the extra
// transform constants; each map's values take 32 bytes of the shadow-map constants.
constexpr int kShadowMatrixOffset = 0;
// Equals the eight floats written per slot, so the slots start at bytes 0, 32 and 64.
constexpr int kShadowSlotBytes = 32;

// Null for a slot at or past Count, and also for a slot within Count that holds no map; callers
// treat both as empty.
const D3D11ShadowMapRecord* UsedShadowMap(int slot) {
  return slot < g_shadowMaps.Count ? g_shadowMaps.Maps[slot] : nullptr;
}
}  // namespace

int Graphics_D3D11_UpdateShadowMapParams() {
  if (D3D11NoDevice()) return -1;
  for (int i = 0; i < kD3D11ShadowMapSlots; ++i) {
    const D3D11ShadowMapRecord* map = UsedShadowMap(i);
    // Empty slots are written too, so no matrix of an earlier map stays behind in the constants.
    const float* m = map != nullptr ? map->ViewProjection : kIdentity;
    float t[16];
    // Transposes the matrix: the element in row 0, column 3 moves from m[3] to t[12]. Each matrix
    // takes 64 bytes, so the three go to offsets 0, 64 and 128.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) t[c * 4 + r] = m[r * 4 + c];
    D3D11WriteConstant(kConstExtraTransform, kShadowMatrixOffset + i * 64, t, sizeof t);
  }
  return 0;
}

int Graphics_D3D11_UpdateShadowMapTextures() {
  if (D3D11NoDevice()) return -1;
  for (int i = 0; i < kD3D11ShadowMapSlots; ++i) {
    const D3D11ShadowMapRecord* map = UsedShadowMap(i);
    // Values for an empty slot: depth adjustment 1, gradation 0 and all three lights on. Entries
    // 2, 3 and 7 stay 0 for every slot.
    float values[8] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    if (map != nullptr) {
      values[0] = map->DepthAdjust;
      values[1] = map->Gradation;
      // Any non-zero light flag becomes exactly 1.0; entries 4 to 6 belong to lights 0 to 2.
      for (int light = 0; light < 3; ++light) values[4 + light] = map->LightUse[light] ? 1.0f : 0.0f;
    }
    D3D11WriteConstant(kConstShadowMap, i * kShadowSlotBytes, values, sizeof values);
  }
  return 0;
}

// ---------------------------------------------------------------- user shaders and constants

namespace {
// The object is stored untyped, so the kind must be the one it was created with for the cast to be
// right. The pointer is taken by reference and is null afterwards.
void ReleaseShaderObject(int kind, void*& object) {
  if (object == nullptr) return;
  if (kind == 0) D3D11Release_VertexShader(static_cast<ID3D11VertexShader*>(object));
  else if (kind == 1) D3D11Release_PixelShader(static_cast<ID3D11PixelShader*>(object));
  else D3D11Release_GeometryShader(static_cast<ID3D11GeometryShader*>(object));
  object = nullptr;
}
}  // namespace

// Builds the new shader and its bytecode copy completely before touching the record, so any
// failure leaves the record's earlier shader in place.
int Graphics_D3D11_Shader_Create(D3D11ShaderHandleRecord* record, int kind, const void* bytecode, int size) {
  if (record == nullptr || bytecode == nullptr || size <= 0 || kind < 0 || kind > 2 || !HasDevice()) return -1;
  void* object = nullptr;
  HRESULT result = E_FAIL;
  const auto length = static_cast<SIZE_T>(size);
  if (kind == 0) {
    ID3D11VertexShader* shader = nullptr;
    result = D3D11Dev_CreateVertexShader(bytecode, length, nullptr, &shader);
    object = shader;
  } else if (kind == 1) {
    ID3D11PixelShader* shader = nullptr;
    result = D3D11Dev_CreatePixelShader(bytecode, length, nullptr, &shader);
    object = shader;
  } else {
    ID3D11GeometryShader* shader = nullptr;
    result = D3D11Dev_CreateGeometryShader(bytecode, length, nullptr, &shader);
    object = shader;
  }
  if (result != S_OK || object == nullptr) {
    static constexpr const char16_t* kFailures[3] = {u"頂点シェーダーの作成に失敗しました\n",
                                                    u"ピクセルシェーダーの作成に失敗しました\n",
                                                    u"ジオメトリシェーダーの作成に失敗しました\n"};
    // Covers the case of an object returned together with a result other than S_OK; a null object
    // is ignored.
    ReleaseShaderObject(kind, object);
    return Fail(kFailures[kind]);
  }
  void* copy = TaggedMalloc(static_cast<std::size_t>(size), __FILE__, __LINE__);
  if (copy == nullptr) {
    ReleaseShaderObject(kind, object);
    return Fail(u"メモリの確保に失敗しました");
  }
  // The copy must come before the release below, which frees the record's old bytecode: the caller
  // may pass that very block to make the shader again.
  std::memcpy(copy, bytecode, static_cast<std::size_t>(size));
  Graphics_D3D11_Shader_Release(record);
  record->Kind = kind;
  record->Bytecode = copy;
  record->Size = size;
  record->Object = object;
  return 0;
}

int Graphics_D3D11_Shader_Release(D3D11ShaderHandleRecord* record) {
  if (record == nullptr) return 0;
  D3D11DeviceStateRecord& s = D3D11DeviceState;
  if (record->Object != nullptr) {
    // A shader still bound is unbound through the state functions before its object goes. The kind
    // is tested first, so only the matching binding is compared.
    if (record->Kind == 0 && s.VertexShader == record->Object) Graphics_D3D11_DeviceState_SetVertexShader(nullptr, 0);
    if (record->Kind == 1 && s.PixelShader == record->Object) Graphics_D3D11_DeviceState_SetPixelShader(nullptr, 0);
    if (record->Kind == 2 && s.GeometryShader == record->Object) Graphics_D3D11_DeviceState_ClearGeometryShader();
  }
  // Kind is still needed here to pick the release call, and it keeps its value afterwards. A
  // second call finds null pointers and does nothing.
  ReleaseShaderObject(record->Kind, record->Object);
  if (record->Bytecode != nullptr) TaggedFree(record->Bytecode);
  record->Bytecode = nullptr;
  record->Size = 0;
  return 0;
}

int Graphics_D3D11_ShaderConstantBuffer_Release(D3D11ShaderConstantBufferHandleRecord* record) {
  if (record == nullptr) return -1;
  // The pointer is cleared after the release, so calling this again on the same record is
  // harmless.
  if (record->Constants != nullptr) Graphics_D3D11_ConstantBuffer_Release(record->Constants);
  record->Constants = nullptr;
  return 0;
}

}  // namespace ZeDod
