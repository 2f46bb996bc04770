// Shader, ShaderConstantBuffer, VertexBuffer and IndexBuffer handles with their record
// callbacks, the user shader slots and the sixteen shader texture slots, and the data upload of
// vertex and index buffers (also the refill after a device re-creation).
#include <climits>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/GraphicsModuleInternal.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {

namespace {

UserShaderState& Slots() { return GetDraw3DState().Shaders; }

// Common lookup for the handle kinds here. The type is compared first, so that a record is never
// read as the wrong structure, and a pending load is finished before the record is handed out.
// Null means a bad handle, another type or a failed load.
template <typename Record>
Record* RecordOfType(HandleValue handle, int type) {
  if (handle <= 0 || HandleValueType(handle) != type) return nullptr;
  if (FinishHandleLoads(handle) < 0) return nullptr;
  return reinterpret_cast<Record*>(LookupHandleRecord(handle));
}

// ---- record callbacks

int ReleaseShaderRecord(HandleHeader* header) {
  auto* record = reinterpret_cast<ShaderHandleRecord*>(header);
  UserShaderState& s = Slots();
  // A shader that is still set is taken out of its slot first, so that no slot goes on naming a
  // released handle.
  if (s.Vertex == header->Handle) SetUserVertexShader(-1);
  if (s.Middle == header->Handle) ClearUserMiddleShader();
  if (s.Pixel == header->Handle) SetUserPixelShader(-1);
  if (record->Bytes != nullptr) ZD_FREE(record->Bytes);
  record->Bytes = nullptr;
  Graphics_Backend_Shader_Release(header->Handle);
  return 0;
}

int ReleaseShaderConstantBufferRecord(HandleHeader* header) {
  Graphics_Backend_ShaderConstantBuffer_Release(header->Handle);
  return 0;
}

int ReleaseBufferRecord(HandleHeader* header) {
  // Serves vertex and index buffers alike. The device buffer goes first, then the system copy that
  // it was filled from.
  auto* record = reinterpret_cast<BufferHandleRecord*>(header);
  Graphics_Backend_VertexBufferHandle_Terminate(header->Handle);
  if (record->SystemCopy != nullptr) ZD_FREE(record->SystemCopy);
  record->SystemCopy = nullptr;
  return 0;
}

int UploadBufferData(const void* data, int count, HandleValue buffer, int type) {
  // A negative count would pass the capacity test and turn into a huge copy.
  if (count < 0) return -1;
  auto* record = RecordOfType<BufferHandleRecord>(buffer, type);
  // A buffer that never went through PrepareBufferRecord has no system copy and is refused here,
  // as is a count beyond its capacity.
  if (record == nullptr || record->SystemCopy == nullptr || count > record->Capacity) return -1;
  // Zero elements succeed without touching the device, even with null data, but only for a valid
  // buffer.
  if (count == 0) return 0;
  if (data == nullptr) return -1;
  // The product stays in range because count is at most the capacity, and PrepareBufferRecord
  // limits the full size to INT_MAX. For example, 100 elements of 32 bytes make 3200.
  const auto bytes = static_cast<std::int64_t>(count) * record->ElementSize;
  // The refill after a re-creation passes the system copy itself.
  if (data != record->SystemCopy) std::memmove(record->SystemCopy, data, static_cast<std::size_t>(bytes));
  // The system copy has been written by now, so after a failed send it already holds the new data
  // although the answer is -1.
  const int sent = type == HANDLETYPE_VERTEX_BUFFER ? Graphics_Backend_VertexBuffer_SetData(buffer, 0, data, count)
                                                    : Graphics_Backend_IndexBuffer_SetData(buffer, 0, data, count);
  return sent < 0 ? -1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- handle types

void RegisterDraw3DHandleTypes() {
  RegisterHandleType(HANDLETYPE_SHADER, sizeof(ShaderHandleRecord), 4096, nullptr, ReleaseShaderRecord, nullptr,
                     "Shader");
  RegisterHandleType(HANDLETYPE_SHADER_CONSTANT_BUFFER, sizeof(ShaderConstantBufferHandleRecord), 32768, nullptr,
                     ReleaseShaderConstantBufferRecord, nullptr, "ShaderConstantBuffer");
  // Vertex and index buffers share the record structure and the release callback, and differ in
  // type and name.
  RegisterHandleType(HANDLETYPE_VERTEX_BUFFER, sizeof(BufferHandleRecord), 16384, nullptr, ReleaseBufferRecord, nullptr,
                     "VertexBuffer");
  RegisterHandleType(HANDLETYPE_INDEX_BUFFER, sizeof(BufferHandleRecord), 16384, nullptr, ReleaseBufferRecord, nullptr,
                     "IndexBuffer");
  RegisterHandleType(HANDLETYPE_SHADOWMAP, sizeof(ShadowMapHandleRecord), 8192, ShadowMapRecordInit,
                     ShadowMapRecordRelease, nullptr, "ShadowMap");
}

void UnregisterDraw3DHandleTypes() {
  UnregisterHandleType(HANDLETYPE_SHADOWMAP);
  UnregisterHandleType(HANDLETYPE_VERTEX_BUFFER);
  UnregisterHandleType(HANDLETYPE_INDEX_BUFFER);
  UnregisterHandleType(HANDLETYPE_SHADER);
  UnregisterHandleType(HANDLETYPE_SHADER_CONSTANT_BUFFER);
}

// ---------------------------------------------------------------- shaders

namespace {

// The device part of a shader; on a loader thread the back end hands the call to the main
// thread, which owns the device.
int CreateShaderOnDevice(HandleValue handle, const void* bytes, int size) {
  return Graphics_Backend_Shader_Create(handle, bytes, size) < 0 ? -1 : 0;
}

// The loader's task. The code comes from the record's own copy, which stays while the load
// runs (a delete waits for it); a shader that cannot be made leaves no handle.
void CreateShaderTask(AsyncLoadRecord* load) {
  int offset = 0;
  // Only the handle is unpacked, although the type and size are packed as well; the size used
  // below comes from the record.
  const HandleValue handle = UnpackASyncArgInt(load->Arguments, &offset);
  const auto* record = reinterpret_cast<const ShaderHandleRecord*>(LookupHandleRecord(handle));
  if (record == nullptr || record->Bytes == nullptr || CreateShaderOnDevice(handle, record->Bytes, record->Size) < 0) {
    EndHandleLoadAndRelease(handle);
  } else {
    EndHandleLoad(handle);
  }
}

// Called twice per load. With a null target it only advances the offset, which gives the size of
// the argument block; the second call writes the values. The handle has to stay first, since
// CreateShaderTask unpacks it first.
void PackShaderArguments(std::uint8_t* target, int* offset, HandleValue handle, int shaderType, int size) {
  PackASyncArgInt(target, offset, handle);
  PackASyncArgInt(target, offset, shaderType);
  PackASyncArgInt(target, offset, size);
}

}  // namespace

// Makes the handle, gives it a private copy of the shader code, and creates the device shader
// either at once or in a queued load. Each failure after the handle exists releases it again,
// which also frees the copy through ReleaseShaderRecord.
HandleValue CreateShaderHandle(int shaderType, const void* bytes, int size, int asyncFlag) {
  if (Graphics_Backend_Device_Exists() <= 0 || Graphics_Backend_GetShaderModelVersion() <= 0) return -1;
  if (shaderType < 0 || shaderType > 2 || bytes == nullptr || size <= 0) return -1;
  const HandleValue handle = NewHandle(HANDLETYPE_SHADER, 0, -1);
  auto* record = reinterpret_cast<ShaderHandleRecord*>(LookupHandleRecord(handle));
  if (record == nullptr) return -1;
  record->Kind = shaderType;
  // The copy lets the caller free its bytes as soon as this method returns, even while a queued
  // load has yet to read them.
  record->Bytes = ZD_MALLOC(static_cast<std::size_t>(size));
  if (record->Bytes == nullptr) {
    ReleaseHandle(handle, 0, 0);
    return -1;
  }
  std::memcpy(record->Bytes, bytes, static_cast<std::size_t>(size));
  record->Size = size;
  if (asyncFlag) {
    int packed = 0;
    PackShaderArguments(nullptr, &packed, handle, shaderType, size);
    AsyncLoadRecord* load = CreateASyncLoadRecord(packed);
    if (load != nullptr) {
      int offset = 0;
      PackShaderArguments(load->Arguments, &offset, handle, shaderType, size);
      load->Procedure = CreateShaderTask;
      // Once queued, the load is no longer freed here. The handle is returned before the shader
      // exists, so a creation failure shows only later, when GetShaderRecord finishes the load and
      // finds no usable handle.
      if (QueueHandleLoad(handle, load) == 0) return handle;
      FreeASyncLoadRecord(load);
    }
    // Reached both when no load record could be made and when queuing failed.
    ReleaseHandle(handle, 0, 0);
    return -1;
  }
  if (CreateShaderOnDevice(handle, bytes, size) < 0) {
    ReleaseHandle(handle, 0, 0);
    return -1;
  }
  return handle;
}

ShaderHandleRecord* GetShaderRecord(HandleValue shader) {
  return RecordOfType<ShaderHandleRecord>(shader, HANDLETYPE_SHADER);
}

namespace {
// A positive handle must be a shader of the slot's own kind, so a pixel shader cannot land in the
// vertex slot. A refused handle leaves the slot as it was, while zero or a negative value empties
// it.
int SetUserShaderSlot(int& slot, int shader, int kind) {
  if (shader > 0) {
    const ShaderHandleRecord* record = GetShaderRecord(shader);
    if (record == nullptr || record->Kind != kind) return -1;
    slot = shader;
  } else {
    slot = 0;
  }
  return 0;
}
}  // namespace

int SetUserVertexShader(int shader) { return SetUserShaderSlot(Slots().Vertex, shader, 0); }
int SetUserPixelShader(int shader) { return SetUserShaderSlot(Slots().Pixel, shader, 1); }

int ClearUserMiddleShader() {
  Slots().Middle = 0;
  return 0;
}

int SetShaderTextureSlot(int slot, int handle) {
  // A slot outside the table would write before or past it.
  if (slot < 0 || slot >= ShaderTextureSlotCount) return -1;
  if (handle == -1) {
    // Zero marks an empty slot, and -1 is the caller's way to ask for one. Other values of zero or
    // below are refused further down.
    Slots().TextureSlots[slot] = 0;
    return 0;
  }
  // A slot accepts a graph or a shadow map. The shadow map lookup runs only if the handle is not a
  // live graph.
  const bool graph = HandleValueType(handle) == HANDLETYPE_GRAPH && GetGraphRecord(handle, 0) != nullptr;
  const bool shadowMap = !graph && GetShadowMapRecord(handle) != nullptr;
  if (handle <= 0 || (!graph && !shadowMap)) return -1;
  // The slot stores just the handle and does not keep its graph or shadow map alive.
  Slots().TextureSlots[slot] = handle;
  return 0;
}

int UpdateShaderTextureMovies() {
  const GraphicsModuleHost& host = GetGraphicsModuleHost();
  for (const int handle : Slots().TextureSlots) {
    // Empty slots and shadow maps have no movie to bring forward.
    if (handle <= 0 || HandleValueType(handle) != HANDLETYPE_GRAPH) continue;
    // The graph may have been deleted since it was put in the slot, so the handle is checked again
    // on each pass.
    if (GetGraphRecord(handle, 0) == nullptr) continue;
    host.UpdateMovieFrame(handle);
  }
  return 0;
}

// ---------------------------------------------------------------- buffers

BufferHandleRecord* GetBufferRecord(HandleValue buffer) {
  // Accepts either buffer type and then looks the record up under the type the handle really has.
  const int type = HandleValueType(buffer);
  if (type != HANDLETYPE_VERTEX_BUFFER && type != HANDLETYPE_INDEX_BUFFER) return nullptr;
  return RecordOfType<BufferHandleRecord>(buffer, type);
}

int PrepareBufferRecord(HandleValue buffer, int elementSize, int capacity) {
  BufferHandleRecord* record = GetBufferRecord(buffer);
  if (record == nullptr || elementSize <= 0 || capacity <= 0) return -1;
  const auto bytes = static_cast<std::int64_t>(elementSize) * capacity;
  // The size is worked out in 64 bits so that an overflow is seen. 40000000 elements of 64 bytes
  // need 2560000000 bytes, which is above INT_MAX and refused.
  if (bytes > INT_MAX) return -1;
  void* copy = ZD_CALLOC(static_cast<std::size_t>(bytes));
  if (copy == nullptr) return -1;
  // The old copy is freed only once the new one exists, so a failed allocation leaves the buffer
  // as it was. The new copy starts zeroed; earlier contents are not carried over.
  if (record->SystemCopy != nullptr) ZD_FREE(record->SystemCopy);
  record->SystemCopy = copy;
  record->ElementSize = elementSize;
  record->Capacity = capacity;
  return 0;
}

int SetVertexBufferData(const void* data, int count, HandleValue buffer) {
  return UploadBufferData(data, count, buffer, HANDLETYPE_VERTEX_BUFFER);
}

int SetIndexBufferData(const void* data, int count, HandleValue buffer) {
  return UploadBufferData(data, count, buffer, HANDLETYPE_INDEX_BUFFER);
}

ShaderConstantBufferHandleRecord* GetShaderConstantBufferRecord(HandleValue buffer) {
  return RecordOfType<ShaderConstantBufferHandleRecord>(buffer, HANDLETYPE_SHADER_CONSTANT_BUFFER);
}

int DeleteAllVertexBuffers() { return DeleteAllHandles(HANDLETYPE_VERTEX_BUFFER, nullptr); }
int DeleteAllIndexBuffers() { return DeleteAllHandles(HANDLETYPE_INDEX_BUFFER, nullptr); }

int DeleteAllShaders() {
  // With the graphics module not started this answers 0 and leaves the handles alone. The two
  // buffer versions above have no such test.
  if (!IsGraphicsStarted()) return 0;
  return DeleteAllHandles(HANDLETYPE_SHADER, nullptr);
}

int DeleteAllShaderConstantBuffers() {
  if (!IsGraphicsStarted()) return 0;
  return DeleteAllHandles(HANDLETYPE_SHADER_CONSTANT_BUFFER, nullptr);
}

}  // namespace ZeDod
