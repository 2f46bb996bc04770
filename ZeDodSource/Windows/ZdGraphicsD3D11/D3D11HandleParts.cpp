/*
 * Links the front end's handles to their Direct3D 11 parts, which live inside the handle records
 * as raw bytes. A handle is checked against its type, its record looked up and the byte area
 * viewed as the matching part; for buffers and shadow maps the front end's current values are
 * copied in on the way. The upload, create and release entries all work on parts found so. Around
 * a device re-creation the release pass must run before the restore pass, which relies on the Lost
 * marks it leaves and on the data the front end keeps.
 */
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11HandleParts.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {

// Each part is laid over a byte area of DevicePartBytes; a larger record would run into the fields
// behind it, so growth past the limit stops the build.
static_assert(sizeof(D3D11BufferHandleRecord) <= DevicePartBytes);
static_assert(sizeof(D3D11ShaderHandleRecord) <= DevicePartBytes);
static_assert(sizeof(D3D11ShaderConstantBufferHandleRecord) <= DevicePartBytes);
static_assert(sizeof(D3D11ShadowMapRecord) <= DevicePartBytes);

namespace {

// Null for a handle that is zero, negative or of another type. The cast is unchecked, so Record
// must be the record type that belongs to the given handle type.
template <typename Record>
Record* Live(HandleValue handle, int type) {
  if (handle <= 0 || HandleValueType(handle) != type) return nullptr;
  return reinterpret_cast<Record*>(LookupHandleRecord(handle));
}

// Views the bytes as they are, with no refresh from the front end's fields; the caller must name
// the part type that fits the record.
template <typename Part>
Part* PartIn(DevicePart& area) {
  return reinterpret_cast<Part*>(area.Bytes);
}

// Vertex and index buffers share one record layout, so either type is accepted and then looked up
// under its own.
BufferHandleRecord* LiveBuffer(HandleValue handle) {
  const int type = HandleValueType(handle);
  if (type != HANDLETYPE_VERTEX_BUFFER && type != HANDLETYPE_INDEX_BUFFER) return nullptr;
  return Live<BufferHandleRecord>(handle, type);
}

// Every live record of a handle type, in slot order.
template <typename Record, typename F>
void ForEachLive(int type, F&& f) {
  HandleTypeInfo& info = HandleTypeTable[type];
  // A handle type that was never set up has no slot table and is passed over.
  if (!info.UsedFlag || info.Slots == nullptr) return;
  // The range in use is also held below MaxCount, and freed slots inside it are skipped.
  for (int i = info.LowestIndex; i <= info.HighestIndex && i < info.MaxCount; ++i) {
    if (info.Slots[i] != nullptr) f(reinterpret_cast<Record*>(info.Slots[i]));
  }
}

// Shared by vertex and index uploads; the index flag matters only when the device buffer has yet
// to be made.
int SetDataOfHandle(int handle, int start, const void* data, int count, bool index) {
  D3D11BufferHandleRecord* part = D3D11BufferPartOf(handle);
  if (part == nullptr) return -1;
  // The device buffer is made on the first upload.
  if (part->Buffer == nullptr) {
    const int made = index ? Graphics_D3D11_IndexBufferHandle_CreateBuffer(part, 0)
                           : Graphics_D3D11_VertexBufferHandle_CreateBuffer(part, 0);
    if (made < 0) return -1;
  }
  return Graphics_D3D11_Buffer_SetData(part, start, data, count);
}

}  // namespace

D3D11BufferHandleRecord* D3D11BufferPartOf(HandleValue buffer) {
  BufferHandleRecord* record = LiveBuffer(buffer);
  if (record == nullptr) return nullptr;
  auto* part = PartIn<D3D11BufferHandleRecord>(record->Device);
  // Copied on every lookup, so the part follows the front end's size and system copy. Whatever
  // creates or fills the device buffer should get its part here rather than through PartIn.
  part->ElementCount = record->Capacity;
  part->ElementSize = record->ElementSize;
  part->SystemCopy = record->SystemCopy;
  return part;
}

D3D11ShaderHandleRecord* D3D11ShaderPartOf(HandleValue shader) {
  auto* record = Live<ShaderHandleRecord>(shader, HANDLETYPE_SHADER);
  return record != nullptr ? PartIn<D3D11ShaderHandleRecord>(record->Device) : nullptr;
}

D3D11ShaderConstantBufferHandleRecord* D3D11ShaderConstantBufferPartOf(HandleValue buffer) {
  auto* record = Live<ShaderConstantBufferHandleRecord>(buffer, HANDLETYPE_SHADER_CONSTANT_BUFFER);
  return record != nullptr ? PartIn<D3D11ShaderConstantBufferHandleRecord>(record->Device) : nullptr;
}

D3D11ShadowMapRecord* D3D11ShadowMapPartOf(ShadowMapHandleRecord* record) {
  if (record == nullptr) return nullptr;
  auto* part = PartIn<D3D11ShadowMapRecord>(record->Device);
  // Refreshed on each lookup like a buffer's part, so the light matrix and biases set since the
  // last draw reach the device side.
  part->Width = record->Width;
  part->Height = record->Height;
  part->FloatFlag = record->FloatFlag;
  part->BitDepth = record->BitDepth;
  std::memcpy(part->ViewProjection, &record->LightViewProjectionF.m[0][0], sizeof part->ViewProjection);
  part->DepthAdjust = record->Biases[0];
  part->Gradation = record->Biases[1];
  return part;
}

int Graphics_D3D11_VertexBuffer_SetDataOfHandle(int handle, int start, const void* data, int count) {
  return SetDataOfHandle(handle, start, data, count, false);
}

int Graphics_D3D11_IndexBuffer_SetDataOfHandle(int handle, int start, const void* data, int count) {
  return SetDataOfHandle(handle, start, data, count, true);
}

int Graphics_D3D11_VertexBufferHandle_TerminateOfHandle(int handle) {
  return Graphics_D3D11_VertexBufferHandle_Terminate(D3D11BufferPartOf(handle));
}

int Graphics_D3D11_Shader_CreateOfHandle(int handle, const void* bytecode, int size) {
  // A shader queued to the loader is made here on a loader thread; the device belongs to the
  // main thread, so the whole creation (objects, log line, code copy) is handed over to it.
  if (IsASyncLoaderPrepared() && !IsLoaderMainThread()) {
    struct Call {
      int handle;
      const void* bytecode;
      int size;
    } call{handle, bytecode, size};
    MainThreadRequest request{};
    request.Function = [](MainThreadRequest* served) -> std::int32_t {
      const auto* c = static_cast<const Call*>(served->Data);
      return Graphics_D3D11_Shader_CreateOfHandle(c->handle, c->bytecode, c->size);
    };
    // The request points at a local of this frame, so it must have been served before this
    // function returns; its result becomes the result here.
    request.Data = &call;
    return RequestMainThreadCall(&request);
  }
  // The handle, not a record pointer, crosses the threads and is resolved where the shader is
  // made; one that no longer resolves gives -1.
  auto* record = Live<ShaderHandleRecord>(handle, HANDLETYPE_SHADER);
  if (record == nullptr) return -1;
  return Graphics_D3D11_Shader_Create(PartIn<D3D11ShaderHandleRecord>(record->Device), record->Kind, bytecode, size);
}

int Graphics_D3D11_Shader_ReleaseOfHandle(int handle) { return Graphics_D3D11_Shader_Release(D3D11ShaderPartOf(handle)); }

int Graphics_D3D11_ShaderConstantBuffer_ReleaseOfHandle(int handle) {
  return Graphics_D3D11_ShaderConstantBuffer_Release(D3D11ShaderConstantBufferPartOf(handle));
}

void FillD3D11ShadowMapUse() {
  D3D11ShadowMapUse& use = GetD3D11ShadowMapUse();
  const UserShaderState& slots = GetDraw3DState().Shaders;
  // The count is the full number of slots, so readers must expect null entries for slots without a
  // live shadow map.
  use.Count = kD3D11ShadowMapSlots;
  // The front end keeps no per-light choice of shadow maps: each of the first three lights
  // sent to the device is darkened by every map in use, as on Direct3D 9.
  const int lights = GetLightTable().DeviceCount;
  for (int i = 0; i < kD3D11ShadowMapSlots; ++i) {
    auto* record = Live<ShadowMapHandleRecord>(slots.ShadowMapSlots[i], HANDLETYPE_SHADOWMAP);
    use.Maps[i] = D3D11ShadowMapPartOf(record);
    if (use.Maps[i] == nullptr) continue;
    // Writes all three entries each time so none is left from an earlier draw: two lights sent
    // give 1, 1, 0, and five give 1, 1, 1.
    for (int light = 0; light < 3; ++light) use.Maps[i]->LightUse[light] = light < lights ? 1 : 0;
  }
}

void ReleaseD3D11ShadowMapDevice(ShadowMapHandleRecord* record) {
  D3D11ShadowMapRecord* part = D3D11ShadowMapPartOf(record);
  if (part == nullptr) return;
  D3D11ShadowMapUse& use = GetD3D11ShadowMapUse();
  // The use table holds bare pointers into handle records, so every slot naming this part is
  // cleared before its device objects go.
  for (D3D11ShadowMapRecord*& used : use.Maps)
    if (used == part) used = nullptr;
  Graphics_D3D11_ShadowMap_Release(part);
}

void Graphics_D3D11_HandleParts_ReleaseAll() {
  ForEachLive<ShadowMapHandleRecord>(HANDLETYPE_SHADOWMAP, [](ShadowMapHandleRecord* record) {
    D3D11ShadowMapRecord* part = D3D11ShadowMapPartOf(record);
    // A map without device textures is not marked Lost, so the restore will not make objects for
    // it.
    if (part->Texture == nullptr && part->DepthTexture == nullptr) return;
    Graphics_D3D11_ShadowMap_Release(part);
    record->Lost = 1;
  });
  for (const int type : {HANDLETYPE_VERTEX_BUFFER, HANDLETYPE_INDEX_BUFFER}) {
    ForEachLive<BufferHandleRecord>(type, [](BufferHandleRecord* record) {
      // Releasing needs no fresh sizes, so the part is taken straight from the record. Index
      // buffers end through the same call as vertex buffers.
      Graphics_D3D11_VertexBufferHandle_Terminate(PartIn<D3D11BufferHandleRecord>(record->Device));
    });
  }
  // The front end keeps each shader's code, so the part's own copy may go with its object.
  ForEachLive<ShaderHandleRecord>(HANDLETYPE_SHADER, [](ShaderHandleRecord* record) {
    Graphics_D3D11_Shader_Release(PartIn<D3D11ShaderHandleRecord>(record->Device));
  });
}

// One failure does not stop the pass: the remaining handles are still restored and the result is
// -1 at the end.
int Graphics_D3D11_HandleParts_RestoreAll() {
  int result = 0;
  ForEachLive<ShadowMapHandleRecord>(HANDLETYPE_SHADOWMAP, [&](ShadowMapHandleRecord* record) {
    if (!record->Lost) return;
    // Lost is cleared on success alone, so a map that failed is tried again by a later restore.
    // Its size and format come from the front end through the refreshed part.
    if (Graphics_D3D11_ShadowMap_Create(D3D11ShadowMapPartOf(record)) < 0) result = -1;
    else record->Lost = 0;
  });
  for (const int type : {HANDLETYPE_VERTEX_BUFFER, HANDLETYPE_INDEX_BUFFER}) {
    ForEachLive<BufferHandleRecord>(type, [&](BufferHandleRecord* record) {
      // Without a system copy there is nothing to refill from, so the buffer is passed over and
      // this is not an error.
      if (record->SystemCopy == nullptr || record->Capacity <= 0) return;
      const HandleValue handle = record->Header.Handle;
      // Goes through the front end's own setters with the whole capacity, so the buffer is filled
      // again from its first to its last element.
      const int refilled = type == HANDLETYPE_VERTEX_BUFFER
                               ? SetVertexBufferData(record->SystemCopy, record->Capacity, handle)
                               : SetIndexBufferData(record->SystemCopy, record->Capacity, handle);
      if (refilled < 0) result = -1;
    });
  }
  ForEachLive<ShaderHandleRecord>(HANDLETYPE_SHADER, [&](ShaderHandleRecord* record) {
    // A shader whose code the front end does not hold cannot be rebuilt and is skipped without
    // failing the pass.
    if (record->Bytes == nullptr || record->Size <= 0) return;
    if (Graphics_D3D11_Shader_Create(PartIn<D3D11ShaderHandleRecord>(record->Device), record->Kind, record->Bytes,
                                     record->Size) < 0)
      result = -1;
  });
  return result;
}

}  // namespace ZeDod
