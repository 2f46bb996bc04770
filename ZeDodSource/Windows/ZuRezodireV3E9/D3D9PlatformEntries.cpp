/*
 * Hands draw settings and shadow maps over to the Direct3D 9 device state. Most setters pass their
 * values to the device-state functions or send a shader constant directly, fetching what they need
 * from the callbacks in g_parts. The projection is the setting kept here: it is stored unadjusted
 * and combined with the viewport whenever it is sent. Shadow maps live inside their handle
 * records. One group of functions makes and releases their objects, also for all handles at once
 * around a device loss, and another sends the matrices and light factors of the three slots to the
 * shaders.
 */
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9PlatformEntries.h"

#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawPreparation.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTarget.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

// Slot s keeps its three light factors and its two parameters in five floats from 5 x s; the
// sixteenth float is unused.
const D3D9ShadowMapConstantPlace kD3D9ShadowMapPlaces[3] = {
    {{0, 1, 2}, {3, 4}}, {{5, 6, 7}, {8, 9}}, {{10, 11, 12}, {13, 14}}};
// A slot without a map: the identity, which our shaders never read for a slot they do not use.
const float kD3D9DefaultShadowMapMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {

// Shared by the functions below, which call its slots without testing them, so each slot they use
// must be callable.
D3D9EntryParts g_parts;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr int kAdditiveRegister = 22;
// Each of the three slots takes four registers from here, so the matrices fill 44 to 55.
constexpr int kShadowMatrixRegister = 44;
// The sixteen floats of the shadow parameters fill pixel registers 18 to 21, just below the
// additive colour at 22.
constexpr int kShadowParamRegister = 18;

// The projection last applied, before the draw-area adjustment (the identity while 2D
// drawing uses the screen projection).
float g_projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool HasDevice() { return D3D9_DeviceExists() != 0; }

// Nulling the pointer lets a second release pass do nothing, and lets
// Graphics_D3D9_ShadowMap_Create see that the object has to be made again.
template <typename T>
void ReleaseCom(T*& object) {
  if (object == nullptr) return;
  object->Release();
  object = nullptr;
}

int Fail(const char16_t* text) {
  WriteLogText(text);
  return -1;
}

}  // namespace

D3D9EntryParts& GetD3D9EntryParts() { return g_parts; }

// ---------------------------------------------------------------- draw settings

int Graphics_D3D9_UpdateDiffuseColour() {
  int mode = 0, param = 0;
  g_parts.BlendModeAndParam(&mode, &param);
  const std::uint32_t bright = g_parts.Brightness();
  D3D9VertexBatch.DiffuseColour = GetDrawDiffuseColour(mode, param, bright, 0);
  return 0;
}

// Like most setters here it returns 0 whatever the device state did with the value.
int Graphics_D3D9_SetTextureFilterMode(int mode) {
  Graphics_D3D9_DeviceState_SetFilterMode(mode);
  return 0;
}

int Graphics_D3D9_SetAdditiveColour() {
  // Vertices still in the batch were meant for the old colour, so they are drawn before the
  // constant changes. During a full resend the flush is left out.
  if (D3D9DeviceState.ResendAll == 0) D3D9FlushForChange();
  int rgb[3] = {0, 0, 0};
  g_parts.AdditiveColour(rgb);
  // The colour sits in y, z and w, with x left at 0: red 255, green 51, blue 0 gives {0, 1, 0.2,
  // 0}.
  const float value[4] = {0.0f, rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
  D3D9SetPixelFloat(kAdditiveRegister, value, 1);
  return 0;
}

// Only the first texture piece of the graph is used. A null graph, one without a device texture or
// pieces, and a cube map all switch the blend graph off and return 0; -1 means there is no device.
int Graphics_D3D9_SetBlendGraph(const GraphRecord* graph, int kind, const int* values) {
  if (!HasDevice()) return -1;
  const GraphSharedImage* shared = graph != nullptr ? graph->Shared : nullptr;
  const D3D9TextureObjects* o =
      shared != nullptr && shared->Request.DeviceTexture != 0 && shared->PieceCount > 0
          ? D3D9TextureObjectsOf(&shared->Pieces[0])
          : nullptr;
  if (o == nullptr || o->CubeMap != 0) {
    g_parts.ClearBlendGraph();
    Graphics_D3D9_DeviceState_SetBlendTexture(nullptr, -1, -1);
    return 0;
  }
  // The cast relies on the cube map test above, since Texture is held as the base type of both
  // kinds.
  Graphics_D3D9_DeviceState_SetBlendTexture(static_cast<IDirect3DTexture9*>(o->Texture), o->Width, o->Height);
  Graphics_D3D9_DeviceState_SetBlendGraphParams(kind, values);
  return 0;
}

int Graphics_D3D9_SetMaxAnisotropy(int value) {
  Graphics_D3D9_DeviceState_SetMaxAnisotropy(value, -1);
  return 0;
}

// A null matrix leaves the present one in force, unlike Graphics_D3D9_ApplyProjectionMatrix, where
// null means the identity.
int Graphics_D3D9_SetWorldMatrix(const float matrix[16]) {
  if (matrix != nullptr) Graphics_D3D9_DeviceState_SetWorldMatrix(matrix);
  return 0;
}

int Graphics_D3D9_SetViewMatrix(const float matrix[16]) {
  if (matrix != nullptr) Graphics_D3D9_DeviceState_SetViewMatrix(matrix);
  return 0;
}

// The matrix is stored even when there is no device, so a later resend can still deliver it.
int Graphics_D3D9_ApplyProjectionMatrix(const float* matrix) {
  std::memcpy(g_projection, matrix != nullptr ? matrix : kIdentity, sizeof g_projection);
  return Graphics_D3D9_ResendProjectionMatrix();
}

// Starts from the stored matrix each time and never writes to it, so repeated calls do not pile up
// adjustments. The result depends on the viewport, so it has to be sent again when the viewport
// changes.
int Graphics_D3D9_ResendProjectionMatrix() {
  if (!HasDevice()) return 0;
  // The projection takes camera space (or, for 2D, the screen) to pixels of the draw screen;
  // the draw-area adjustment takes the pixels of the viewport, which is the draw area, to
  // clip space. Direct3D 9 puts pixel centres on whole coordinates, half a pixel before
  // Direct3D 11's, so the pixels move back half a pixel and both devices draw alike.
  float sent[16];
  std::memcpy(sent, g_projection, sizeof sent);
  const D3DVIEWPORT9& v = D3D9DeviceState.Viewport;
  // An empty viewport would divide by zero; the stored matrix is then sent as it is.
  if (v.Width != 0 && v.Height != 0) {
    const double w = v.Width, h = v.Height;
    // For row vectors, with the offsets in the last row. With X = 0 and a width of 640, pixel 320
    // becomes 320 * 2 / 640 - 1 - 1 / 640 = -1 / 640, which the viewport maps to 319.5. Y is
    // negated because clip space points up and pixels count downwards.
    const double adjust[4][4] = {{2 / w, 0, 0, 0},
                                 {0, -2 / h, 0, 0},
                                 {0, 0, 1, 0},
                                 {-1 - (2.0 * v.X + 1) / w, 1 + (2.0 * v.Y + 1) / h, 0, 1}};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double sum = 0;
        for (int k = 0; k < 4; ++k) sum += static_cast<double>(g_projection[i * 4 + k]) * adjust[k][j];
        sent[i * 4 + j] = static_cast<float>(sum);
      }
  }
  Graphics_D3D9_DeviceState_SetProjectionMatrix(sent);
  return 0;
}

int Graphics_D3D9_SetTextureAddressModeUV(int modeU, int modeV, int sampler) {
  Graphics_D3D9_DeviceState_SetTextureAddressU(modeU, sampler);
  Graphics_D3D9_DeviceState_SetTextureAddressV(modeV, sampler);
  return 0;
}

int Graphics_D3D9_SetTextureCoordTransform(int enable, const float matrix[16], int stage) {
  Graphics_D3D9_DeviceState_SetTextureCoordTransform(enable, matrix != nullptr ? matrix : kIdentity, stage);
  return 0;
}

int Graphics_D3D9_SetFogEnable(int flag) {
  Graphics_D3D9_DeviceState_SetFogEnable(flag);
  return 0;
}

// The requested mode is ignored; 3 is passed on in every case.
int Graphics_D3D9_SetFogMode(int) {
  Graphics_D3D9_DeviceState_SetFogMode(3);
  return 0;
}

int Graphics_D3D9_SetFogColour(unsigned colour) {
  Graphics_D3D9_DeviceState_SetFogColour(colour);
  return 0;
}

int Graphics_D3D9_SetFogRange(float start, float end) {
  Graphics_D3D9_DeviceState_SetFogRange(start, end);
  return 0;
}

// Compares with the device state's own record first, so an unchanged flag costs no state call.
int Graphics_D3D9_SyncFogEnable() {
  const int wanted = g_parts.FogEnable();
  if (wanted != D3D9DeviceState.FogEnable) Graphics_D3D9_DeviceState_SetFogEnable(wanted);
  return 0;
}

int Graphics_D3D9_ReapplyDrawStates() {
  if (!HasDevice()) return -1;
  Graphics_D3D9_DeviceState_Resend();
  // While this is set, Graphics_D3D9_SetAdditiveColour sends without flushing the batch. It has to
  // return to 0 afterwards, or later colour changes would also affect vertices already waiting.
  D3D9DeviceState.ResendAll = 1;
  GetD3D9DeviceStateHooks().RestoreBlendDescription();
  Graphics_D3D9_DrawPreparation(0);
  D3D9DeviceState.ResendAll = 0;
  return 0;
}

int Graphics_D3D9_SetLightingEnable(int flag) { return Graphics_D3D9_DeviceState_SetLighting(flag); }
int Graphics_D3D9_SetLight(int index, const D3DLIGHT9& light) { return Graphics_D3D9_DeviceState_SetLight(index, light); }
int Graphics_D3D9_SetLightEnable(int index, int flag) { return Graphics_D3D9_DeviceState_SetLightEnable(index, flag); }

int Graphics_D3D9_UpdateShaderSelect() {
  Graphics_D3D9_DeviceState_UpdateShaderSelect();
  return 0;
}

// The shader choice is updated at once, while the blend description and draw state are only marked
// as dirty.
int Graphics_D3D9_InvalidateDrawStates() {
  Graphics_D3D9_DeviceState_UpdateShaderSelect();
  D3D9DeviceState.BlendDescriptionDirty = 1;
  D3D9DeviceState.DrawStateDirty = 1;
  return 0;
}


// ---------------------------------------------------------------- shadow maps

namespace {

// slot must be 0 to 2. Returns null for a slot whose handle is zero or negative, and callers then
// use their default values.
D3D9ShadowMapRecord* SlotMap(int slot) {
  int handles[3] = {0, 0, 0};
  g_parts.ShadowMapSlots(handles);
  if (handles[slot] <= 0) return nullptr;
  return GetD3D9DrawTargetParts().ShadowMap(handles[slot]);
}

}  // namespace

// Makes only what is missing, so an existing depth surface is kept. On failure it logs, returns -1
// and leaves the objects already made in the map for Graphics_D3D9_ShadowMap_Release.
int Graphics_D3D9_ShadowMap_Create(D3D9ShadowMapRecord* map) {
  if (map == nullptr || !HasDevice()) return -1;
  const bool sixteen = map->BitDepth == 16;
  // The float flag matters only at 16 bits (43 with it, 42 without); every other depth takes entry
  // 44.
  map->FormatIndex = map->FloatFlag ? (sixteen ? 43 : 44) : (sixteen ? 42 : 44);
  map->DepthFormatIndex = sixteen ? 0 : 2;
  const D3DFORMAT format = D3D9Device.D3D9TextureFormatTable[map->FormatIndex];
  if (format == D3DFMT_UNKNOWN)
    return Fail(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
  const UINT width = static_cast<UINT>(map->Width), height = static_cast<UINT>(map->Height);
  if (map->DepthSurface == nullptr &&
      (D3D9Dev_CreateDepthStencilSurface(width, height, D3D9Device.D3D9DepthFormats[map->DepthFormatIndex],
                                         D3DMULTISAMPLE_NONE, 0, FALSE, &map->DepthSurface, nullptr) != S_OK ||
       map->DepthSurface == nullptr)) {
    map->DepthSurface = nullptr;
    return Fail(u"シャドウマップ用深度サーフェスの作成に失敗しました\n");
  }
  if (map->Texture != nullptr) return 0;
  // Default-pool render targets do not survive a device reset, which is why the ReleaseAll and
  // RestoreAll pair below exists.
  if (D3D9Dev_CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &map->Texture, nullptr) !=
          S_OK ||
      map->Texture == nullptr) {
    map->Texture = nullptr;
    return Fail(u"シャドウマップ用テクスチャの作成に失敗しました\n");
  }
  if (D3D9Tex_GetSurfaceLevel(map->Texture, 0, &map->Surface) != S_OK || map->Surface == nullptr) {
    map->Surface = nullptr;
    return Fail(u"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
  }
  return 0;
}

int Graphics_D3D9_ShadowMap_Release(D3D9ShadowMapRecord* map) {
  if (map == nullptr) return 0;
  ReleaseCom(map->DepthSurface);
  ReleaseCom(map->Surface);
  ReleaseCom(map->Texture);
  return 0;
}

// Sends all three slots every time, with the identity for a slot without a map. The returned
// result is that of the last slot.
int Graphics_D3D9_UpdateShadowMapParams() {
  int result = 0;
  for (int slot = 0; slot < 3; ++slot) {
    const D3D9ShadowMapRecord* map = SlotMap(slot);
    const float* m = map != nullptr ? map->Matrix : kD3D9DefaultShadowMapMatrix;
    float rows[16];
    // Transposed, so each register holds one column of the matrix and the shader can form each
    // coordinate with one dot product. The offset m[12], for example, lands in rows[3], the w of
    // the first register.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) rows[i * 4 + j] = m[j * 4 + i];
    result = D3D9SetVertexFloat(kShadowMatrixRegister + 4 * slot, rows, 4);
  }
  return result;
}

// A light's factor in a slot is 1 unless the light is enabled and its slotUse lacks that slot's
// bit. With two enabled lights and slotUse {1, 2}, slot 0 gets 1, 0, 1 and slot 1 gets 0, 1, 1;
// the third light is not enabled and keeps 1.
int Graphics_D3D9_UpdateShadowMapTextures() {
  float values[16] = {};
  int lights[3] = {0, 0, 0}, slotUse[3] = {0, 0, 0};
  const int enabled = g_parts.EnabledLights(lights, slotUse);
  for (int slot = 0; slot < 3; ++slot) {
    const D3D9ShadowMapConstantPlace& place = kD3D9ShadowMapPlaces[slot];
    for (int light = 0; light < 3; ++light) values[place.Lights[light]] = 1.0f;
    const D3D9ShadowMapRecord* map = SlotMap(slot);
    values[place.Params[0]] = map != nullptr ? map->Params[0] : 1.0f;
    values[place.Params[1]] = map != nullptr ? map->Params[1] : 0.0f;
    for (int light = 0; light < enabled && light < 3; ++light)
      if ((slotUse[light] & (1 << slot)) == 0) values[place.Lights[light]] = 0.0f;
  }
  values[15] = 0.0f;
  return D3D9SetPixelFloat(kShadowParamRegister, values, 4);
}

// ---------------------------------------------------------------- ShadowMap handles

static_assert(sizeof(D3D9ShadowMapRecord) <= DevicePartBytes);

// The device part is stored in the record's own bytes, so it must not outlive the record. Each
// call copies size, format flags, matrix and biases afresh, while the Direct3D pointers and format
// indices stay untouched.
D3D9ShadowMapRecord* D3D9ShadowMapPartOf(ShadowMapHandleRecord* record) {
  if (record == nullptr) return nullptr;
  auto* part = reinterpret_cast<D3D9ShadowMapRecord*>(record->Device.Bytes);
  part->Width = record->Width;
  part->Height = record->Height;
  part->FloatFlag = record->FloatFlag;
  part->BitDepth = record->BitDepth;
  std::memcpy(part->Matrix, &record->LightViewProjectionF.m[0][0], sizeof part->Matrix);
  part->Params[0] = record->Biases[0];
  part->Params[1] = record->Biases[1];
  return part;
}

namespace {

// Visits the used index range and skips empty slots; does nothing while the handle type is unused
// or has no table.
template <typename F>
void ForEachShadowMap(F&& f) {
  HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_SHADOWMAP];
  if (!info.UsedFlag || info.Slots == nullptr) return;
  for (int i = info.LowestIndex; i <= info.HighestIndex && i < info.MaxCount; ++i)
    if (info.Slots[i] != nullptr) f(reinterpret_cast<ShadowMapHandleRecord*>(info.Slots[i]));
}

}  // namespace

int Graphics_D3D9_ShadowMaps_ReleaseAll() {
  ForEachShadowMap([](ShadowMapHandleRecord* record) {
    D3D9ShadowMapRecord* part = D3D9ShadowMapPartOf(record);
    // A map without objects is passed over, so it is not marked as lost, and a second release pass
    // leaves earlier marks standing.
    if (part->Texture == nullptr && part->DepthSurface == nullptr) return;
    Graphics_D3D9_ShadowMap_Release(part);
    record->Lost = 1;
  });
  return 0;
}

// Makes objects again only for maps marked by the release pass. The new textures do not hold the
// old depth picture, so it must be drawn again.
int Graphics_D3D9_ShadowMaps_RestoreAll() {
  ForEachShadowMap([](ShadowMapHandleRecord* record) {
    if (record->Lost) Graphics_D3D9_ShadowMap_Create(D3D9ShadowMapPartOf(record));
    record->Lost = 0;
  });
  return 0;
}

}  // namespace ZeDod
