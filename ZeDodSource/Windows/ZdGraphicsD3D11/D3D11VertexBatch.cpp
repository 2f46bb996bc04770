// The vertex batch: vertices of consecutive draws go straight into the mapped standard
// vertex buffer; one Draw sends them when something forces it.
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11VertexBatch.h"

#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateInternal.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

// Collects vertices in one dynamic Direct3D 11 buffer and sends them as a single draw, and also
// draws caller-supplied vertices through separate buffers that grow on demand. Append makes room
// in the mapped buffer and counts the vertices; a flush unmaps the buffer, binds state, draws,
// then maps it again behind what was drawn. This record and BatchStart hold the shared state: the
// pending vertices are Count vertices from Mapped + BatchStart, and Cursor is where the next one
// goes. Is3D, VertexType and Topology describe the whole pending batch, so it has to be flushed
// before one of them changes.
VertexBatchRecord VertexBatch;

void Graphics_D3D11_CountDrawCall() { ++GetGraphicsState().FrameDrawCalls; }

namespace {

// Bytes per vertex, indexed by kind. An entry has to match the input layout at the same index, and
// the indexed user draw also has the 28 of kind 1 written out.
constexpr int kStrides[kD3D11VertexKinds] = {20, 28, 40, 16, 24, 48, 88, 40};

// Where in the standard buffer the pending vertices begin, in bytes: behind what was drawn.
int BatchStart = 0;

// Sets only Mapped; the caller places Cursor, because the right position depends on BatchStart and
// on the vertices still pending.
bool MapStandardAs(D3D11_MAP type) {
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(D3D11Ctx_Map(VertexBatch.StandardBuffer, 0, type, 0, &mapped)) || mapped.pData == nullptr) return false;
  VertexBatch.Mapped = static_cast<std::uint8_t*>(mapped.pData);
  return true;
}

void CountDrawCall() { Graphics_D3D11_CountDrawCall(); }

bool WindowDestroyed() { return IsWindowDestroyed() != 0; }

std::int32_t FlushRequest(MainThreadRequest* request) {
  // Data carries the set3D number itself, not a pointer to it, so nothing has to outlive the
  // request and a negative value survives the round trip.
  return Graphics_D3D11_VertexBatch_FlushOnMainThread(static_cast<int>(reinterpret_cast<std::intptr_t>(request->Data)));
}

// Binds the kind's layout and standard vertex shader.
void BindKind(int kind) {
  // Layout and shader are compared with the cached device state first, so consecutive draws of one
  // kind do not set them again.
  if (D3D11DeviceState.InputLayout != D3D11InputLayouts[kind])
    Graphics_D3D11_DeviceState_SetInputLayout(D3D11InputLayouts[kind]);
  ID3D11VertexShader* shader = D3D11ShaderPacks.Objects.StandardVertex[kind];
  if (D3D11DeviceState.VertexShader != shader) Graphics_D3D11_DeviceState_SetVertexShader(shader, 1);
}

// Creates or grows a common buffer to hold `bytes`.
int Reserve(ID3D11Buffer*& buffer, int& size, int bytes, UINT bind, const char16_t* failure, bool vertex,
            bool index16) {
  if (bytes < 0) return -1;
  // A buffer that is already large enough is kept, so these buffers only grow until they are
  // released. Growing does not carry over the old contents; callers fill the buffer after
  // reserving.
  if (buffer != nullptr && size >= bytes) return 0;
  if (buffer != nullptr) {
    // The device state still names this buffer. It is unbound before the release, or the cache
    // would keep a dead pointer and could take a new buffer at the same address for one already
    // bound.
    if (vertex && D3D11DeviceState.VertexBuffer == buffer) Graphics_D3D11_DeviceState_SetVertexBuffer(nullptr, 0);
    if (index16 && D3D11DeviceState.IndexBuffer == buffer) {
      D3D11DeviceState.IndexBuffer = nullptr;
      D3D11Ctx_IASetIndexBuffer(nullptr, DXGI_FORMAT_R16_UINT);
    }
    D3D11Release_Buffer(buffer);
    buffer = nullptr;
    size = 0;
  }
  // Adds 16384 bytes of slack and rounds up to a multiple of 16, so slightly larger requests do
  // not recreate the buffer: 100 bytes become 16499 / 16 * 16 = 16496.
  const int rounded = static_cast<int>((static_cast<long long>(bytes) + 16399) / 16 * 16);
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = static_cast<UINT>(rounded);
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = bind;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  if (FAILED(D3D11Dev_CreateBuffer(&desc, nullptr, &buffer)) || buffer == nullptr) {
    buffer = nullptr;
    WriteLogFormat(failure, rounded);
    return -1;
  }
  size = rounded;
  return 0;
}

// Discarding gives the buffer fresh storage, so draws still queued keep their old data. The copy
// starts at offset 0 and its size is not tested here: reserve at least that many bytes first.
bool CopyInto(ID3D11Buffer* buffer, const void* data, std::size_t bytes) {
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(D3D11Ctx_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) || mapped.pData == nullptr) return false;
  std::memcpy(mapped.pData, data, bytes);
  D3D11Ctx_Unmap(buffer, 0);
  return true;
}

// Whether every pending vertex of a 2D batch (kinds 0 and 1, the colour at byte 16 with its
// alpha in the top byte in either byte order) has alpha 255.
bool EveryVertexAtFullAlpha(int kind) {
  // Other kinds answer false, which merely leaves blending as it was set.
  if (kind != 0 && kind != 1) return false;
  const int stride = kStrides[kind];
  const std::uint8_t* vertex = VertexBatch.Mapped + BatchStart;
  for (int i = 0; i < VertexBatch.Count; ++i, vertex += stride) {
    std::uint32_t colour;
    std::memcpy(&colour, vertex + 16, sizeof colour);
    if ((colour >> 24) != 0xFF) return false;
  }
  return true;
}

}  // namespace

// An unknown kind gives stride 0, which the capacity function and Room test before they divide by
// it.
int D3D11VertexKindStride(int kind) { return kind >= 0 && kind < kD3D11VertexKinds ? kStrides[kind] : 0; }
int D3D11VertexKindCapacity(int kind) {
  const int stride = D3D11VertexKindStride(kind);
  return stride > 0 ? kStandardVertexBufferBytes / stride : 0;
}

// Maps the batch's flags to a vertex kind: 2D types 0 to 2 are their own kind, 3D type 0 is kind 3
// and 3D type 1 is kind 4; other values fall back to 0. The stride of the pending vertices is
// derived from this on each call, so changing Is3D or VertexType while Count is above 0 would
// misread them.
int Graphics_D3D11_VertexBatch_Kind() {
  if (VertexBatch.Is3D == 0) return VertexBatch.VertexType >= 0 && VertexBatch.VertexType <= 2 ? VertexBatch.VertexType : 0;
  return VertexBatch.VertexType == 1 ? 4 : VertexBatch.VertexType == 0 ? 3 : 0;
}

// Only creates the buffer. It stays unmapped until MapStandard, Room or a flush maps it.
int Graphics_D3D11_StandardVertexBuffer_Create() {
  WriteLogFormat(u"標準描画用の頂点バッファの作成.... ");
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = kStandardVertexBufferBytes;
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  if (FAILED(D3D11Dev_CreateBuffer(&desc, nullptr, &VertexBatch.StandardBuffer)) ||
      VertexBatch.StandardBuffer == nullptr) {
    VertexBatch.StandardBuffer = nullptr;
    WriteLogFormat(u"失敗\n");
    return -1;
  }
  WriteLogFormat(u"成功\n");
  return 0;
}

// Pending vertices are dropped, not drawn. BatchStart returns to 0 so that the first map of a
// later buffer discards instead of promising to keep contents it never had.
int Graphics_D3D11_StandardVertexBuffer_Release() {
  if (VertexBatch.StandardBuffer != nullptr) {
    if (VertexBatch.Mapped != nullptr) D3D11Ctx_Unmap(VertexBatch.StandardBuffer, 0);
    D3D11Release_Buffer(VertexBatch.StandardBuffer);
  }
  VertexBatch.StandardBuffer = nullptr;
  VertexBatch.Mapped = nullptr;
  VertexBatch.Cursor = nullptr;
  VertexBatch.Count = 0;
  BatchStart = 0;
  return 0;
}

// Does not map again while the buffer is mapped, but moves Cursor back to BatchStart in either
// case. Call it with no vertices pending, as the flush does after zeroing Count; otherwise the
// next vertices would overwrite the pending ones.
int Graphics_D3D11_VertexBatch_MapStandard() {
  if (VertexBatch.StandardBuffer == nullptr) return -1;
  if (VertexBatch.Mapped == nullptr) {
    // Draws still queued read the part before BatchStart: it is left alone.
    if (!MapStandardAs(BatchStart > 0 ? D3D11_MAP_WRITE_NO_OVERWRITE : D3D11_MAP_WRITE_DISCARD)) {
      BatchStart = 0;
      return -1;
    }
  }
  VertexBatch.Cursor = VertexBatch.Mapped + BatchStart;
  return 0;
}

// Returns where count more vertices can be written, without advancing Cursor or Count; that is the
// caller's part. The pending vertices may move to new storage, so pointers from earlier calls must
// not be used afterwards. Pending and new vertices together must fit an empty buffer, since the
// size is not tested again after the move.
void* Graphics_D3D11_VertexBatch_Room(int count) {
  if (VertexBatch.Cursor == nullptr && Graphics_D3D11_VertexBatch_MapStandard() != 0) return nullptr;
  if (VertexBatch.Cursor == nullptr) return nullptr;
  const int stride = D3D11VertexKindStride(Graphics_D3D11_VertexBatch_Kind());
  if (stride <= 0) return nullptr;
  if (VertexBatch.Count == 0) {
    // A new batch: its first vertex is a whole vertex of its kind from the buffer's start.
    BatchStart = (BatchStart + stride - 1) / stride * stride;
    // Draw addresses the buffer in whole vertices, so the start is rounded up to a multiple of the
    // stride: with BatchStart 100 and stride 28 it becomes 127 / 28 * 28 = 112, which is vertex 4.
    VertexBatch.Cursor = VertexBatch.Mapped + BatchStart;
  }
  const int pending = VertexBatch.Count * stride;
  if (BatchStart + pending + count * stride <= kStandardVertexBufferBytes) return VertexBatch.Cursor;
  // The buffer's end: fresh storage, the pending vertices copied to its start.
  std::vector<std::uint8_t> kept(VertexBatch.Mapped + BatchStart, VertexBatch.Mapped + BatchStart + pending);
  // The pending bytes had to be saved before this, because a discarding map returns storage with
  // undefined contents. Draws already queued go on reading the old storage.
  D3D11Ctx_Unmap(VertexBatch.StandardBuffer, 0);
  VertexBatch.Mapped = nullptr;
  VertexBatch.Cursor = nullptr;
  BatchStart = 0;
  if (!MapStandardAs(D3D11_MAP_WRITE_DISCARD)) return nullptr;
  if (pending > 0) std::memcpy(VertexBatch.Mapped, kept.data(), kept.size());
  VertexBatch.Cursor = VertexBatch.Mapped + pending;
  return VertexBatch.Cursor;
}

// Adds count vertices to a 2D triangle-list batch and returns where the caller writes them. Null
// means nothing was added: count is not positive, reaches the kind's capacity, or there is no
// mapped room. This function does not do the first mapping itself; it needs a Cursor left by
// MapStandard, Room or a flush.
void* Graphics_D3D11_VertexBatch_Append(int count) {
  D3D11_FlushPendingModelDraw();
  const int kind = Graphics_D3D11_VertexBatch_Kind();
  if (count <= 0 || count >= D3D11VertexKindCapacity(kind)) return nullptr;
  if (VertexBatch.Is3D != 0 || VertexBatch.Topology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST ||
      VertexBatch.Count + count >= D3D11VertexKindCapacity(kind)) {
    // The flush has to come before the new topology is stored, because it draws the pending
    // vertices with the old one. Its first argument also switches the batch to 2D.
    Graphics_D3D11_VertexBatch_Flush(0, 0);
    VertexBatch.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  }
  if (VertexBatch.Cursor == nullptr) return nullptr;
  void* at = Graphics_D3D11_VertexBatch_Room(count);
  if (at == nullptr) return nullptr;
  // The kind is asked for again because the flush above may have changed Is3D, and with it the
  // stride.
  VertexBatch.Cursor += count * D3D11VertexKindStride(Graphics_D3D11_VertexBatch_Kind());
  VertexBatch.Count += count;
  return at;
}

int Graphics_D3D11_VertexBatch_FlushOnMainThread(int set3D) { return Graphics_D3D11_VertexBatch_Flush(set3D, 0); }

// Draws the pending vertices and starts an empty batch. A set3D of 0 or more becomes the mode of
// the next batch, a negative one keeps the mode. With loaderThread set, the work is handed to the
// main thread, since the batch and the device context are used there.
int Graphics_D3D11_VertexBatch_Flush(int set3D, int loaderThread) {
  if (loaderThread != 0) {
    MainThreadRequest request{};
    request.Function = FlushRequest;
    request.Data = reinterpret_cast<void*>(static_cast<std::intptr_t>(set3D));
    return RequestMainThreadCall(&request);
  }
  if (D3D11NoDevice()) return -1;
  // Count stays above 0 until the end, so a flush entered while this one sets device state would
  // draw the same vertices again; it returns 0 instead.
  if (D3D11BatchFlushing != 0) return 0;
  D3D11BatchFlushing = 1;
  int result = 0;
  // With the window destroyed or Skip set, nothing is drawn, yet the vertices are still discarded
  // below.
  if (VertexBatch.Count > 0 && !WindowDestroyed() && VertexBatch.Skip == 0) {
    const int kind = Graphics_D3D11_VertexBatch_Kind();
    // The alpha test reads the vertices through the mapping, so it has to run before the unmap;
    // the unmap in turn has to precede the draw, as Direct3D 11 does not draw from a mapped
    // buffer.
    const bool fullAlpha = VertexBatch.Mapped != nullptr && EveryVertexAtFullAlpha(kind);
    if (VertexBatch.Mapped != nullptr) {
      D3D11Ctx_Unmap(VertexBatch.StandardBuffer, 0);
      VertexBatch.Mapped = nullptr;
    }
    if (D3D11DeviceState.Topology != VertexBatch.Topology)
      Graphics_D3D11_DeviceState_SetPrimitiveTopology(VertexBatch.Topology);
    bool draw = true;
    if (kind == 5) {
      draw = Graphics_D3D11_Shader_Normal3DDraw_Setup() != 0;
      if (!draw) result = -1;
    } else {
      BindKind(kind);
      if (D3D11DeviceState.GeometryShader != nullptr) Graphics_D3D11_DeviceState_ClearGeometryShader();
    }
    if (draw) {
      if (D3D11DeviceState.VertexBuffer != VertexBatch.StandardBuffer ||
          D3D11DeviceState.VertexStride != static_cast<UINT>(D3D11VertexKindStride(kind)))
        Graphics_D3D11_DeviceState_SetVertexBuffer(VertexBatch.StandardBuffer,
                                                   static_cast<UINT>(D3D11VertexKindStride(kind)));
      // Source alpha over the target with a source alpha of 1 at every pixel writes the source
      // as it is: the same draw with blending off gives the same pixels, and a software GL
      // draws an opaque batch that way at a fraction of the cost (it needs no target read and
      // can drop what the batch covers).
      const D3D11BlendKey blend = D3D11DeviceState.BlendKey;
      const bool unblended = fullAlpha && blend.TableIndex == 1 && blend.KeepDestAlpha == 0 &&
                             Graphics_D3D11_DrawShaderAlphaIsVertexAlpha();
      if (unblended) {
        // The key is changed only for this draw. It is put back afterwards and marked dirty again,
        // so that the next commit applies the blending the caller had chosen.
        D3D11DeviceState.BlendKey.TableIndex = 0;
        D3D11DeviceState.BlendDirty = 1;
      }
      Graphics_D3D11_DeviceState_Commit();
      const int stride = D3D11VertexKindStride(kind);
      // The division is exact because Room aligned BatchStart to this stride. Six vertices of kind
      // 1 at byte 112 are Draw(6, 4), and BatchStart then moves on to 112 + 168 = 280.
      D3D11Ctx_Draw(static_cast<UINT>(VertexBatch.Count), static_cast<UINT>(BatchStart / stride));
      CountDrawCall();
      if (unblended) {
        D3D11DeviceState.BlendKey = blend;
        D3D11DeviceState.BlendDirty = 1;
      }
      // The next vertices go behind these, which the queued draw still reads.
      BatchStart += VertexBatch.Count * stride;
    }
  }
  // Is3D changes only now, because the kind of the vertices just drawn depended on it. Count is
  // zeroed before mapping, which places Cursor at the start of an empty batch.
  if (set3D >= 0) VertexBatch.Is3D = set3D;
  VertexBatch.Count = 0;
  if (VertexBatch.StandardBuffer != nullptr) Graphics_D3D11_VertexBatch_MapStandard();
  D3D11BatchFlushing = 0;
  return result;
}

int Graphics_D3D11_CommonVertexBuffer_Reserve(int bytes) {
  return Reserve(VertexBatch.CommonVertexBuffer, VertexBatch.CommonVertexBytes, bytes, D3D11_BIND_VERTEX_BUFFER,
                 u"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )\n", true, false);
}

// 16-bit and 32-bit indices have separate buffers, so switching between formats does not recreate
// either. Other formats are refused with -1.
int Graphics_D3D11_CommonIndexBuffer_Reserve(int bytes, DXGI_FORMAT format) {
  const bool wide = format == DXGI_FORMAT_R32_UINT;
  if (!wide && format != DXGI_FORMAT_R16_UINT) return -1;
  return Reserve(wide ? VertexBatch.CommonIndex32 : VertexBatch.CommonIndex16,
                 wide ? VertexBatch.CommonIndex32Bytes : VertexBatch.CommonIndex16Bytes, bytes, D3D11_BIND_INDEX_BUFFER,
                 u"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )\n", false, !wide);
}

int Graphics_D3D11_CommonVertexBuffer_Release() {
  if (VertexBatch.CommonVertexBuffer != nullptr) D3D11Release_Buffer(VertexBatch.CommonVertexBuffer);
  VertexBatch.CommonVertexBuffer = nullptr;
  // The size is reset along with the pointer, so the next reserve creates a new buffer.
  VertexBatch.CommonVertexBytes = 0;
  return 0;
}

int Graphics_D3D11_CommonIndexBuffer_Release(DXGI_FORMAT format) {
  const bool wide = format == DXGI_FORMAT_R32_UINT;
  ID3D11Buffer*& buffer = wide ? VertexBatch.CommonIndex32 : VertexBatch.CommonIndex16;
  if (buffer != nullptr) D3D11Release_Buffer(buffer);
  buffer = nullptr;
  (wide ? VertexBatch.CommonIndex32Bytes : VertexBatch.CommonIndex16Bytes) = 0;
  return 0;
}

// The user draws test the reserve: a common buffer that could not be made is never mapped
// or drawn from (-1).
int Graphics_D3D11_DrawUserVertices(int kind, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices, int count) {
  if (D3D11NoDevice() || kind < 0 || kind >= kD3D11VertexKinds || vertices == nullptr || count <= 0) return -1;
  const int stride = D3D11VertexKindStride(kind);
  if (Graphics_D3D11_CommonVertexBuffer_Reserve(count * stride) < 0) return -1;
  // The vertices are copied before the call returns, so the caller may reuse its array straight
  // away.
  if (!CopyInto(VertexBatch.CommonVertexBuffer, vertices, static_cast<std::size_t>(count) * stride)) return -1;
  Graphics_D3D11_DeviceState_SetPrimitiveTopology(topology);
  BindKind(kind);
  Graphics_D3D11_DeviceState_SetVertexBuffer(VertexBatch.CommonVertexBuffer, static_cast<UINT>(stride));
  Graphics_D3D11_DeviceState_ApplyChanges();
  D3D11Ctx_Draw(static_cast<UINT>(count));
  CountDrawCall();
  return 0;
}

// Draws kind 1 vertices as an indexed triangle strip: four indices give two triangles. Each index
// has to be below vertexCount, except 0xFFFF, which Direct3D 11 takes as the end of a strip.
int Graphics_D3D11_DrawUserIndexedVertices(const D3D11Vertex2D* vertices, int vertexCount, const std::uint16_t* indices,
                                           int indexCount) {
  if (D3D11NoDevice() || vertices == nullptr || indices == nullptr || vertexCount <= 0 || indexCount <= 0) return -1;
  if (Graphics_D3D11_CommonVertexBuffer_Reserve(28 * vertexCount) < 0) return -1;
  // Both buffers are reserved and filled before any state is bound, so a failure up to here
  // returns -1 without a draw.
  if (Graphics_D3D11_CommonIndexBuffer_Reserve(2 * indexCount, DXGI_FORMAT_R16_UINT) < 0) return -1;
  if (!CopyInto(VertexBatch.CommonVertexBuffer, vertices, std::size_t{28} * vertexCount)) return -1;
  if (!CopyInto(VertexBatch.CommonIndex16, indices, std::size_t{2} * indexCount)) return -1;
  Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  BindKind(1);
  if (D3D11DeviceState.GeometryShader != nullptr) Graphics_D3D11_DeviceState_ClearGeometryShader();
  Graphics_D3D11_DeviceState_SetVertexBuffer(VertexBatch.CommonVertexBuffer, 28);
  Graphics_D3D11_DeviceState_SetIndexBuffer(VertexBatch.CommonIndex16, DXGI_FORMAT_R16_UINT);
  Graphics_D3D11_DeviceState_ApplyChanges();
  D3D11Ctx_DrawIndexed(static_cast<UINT>(indexCount), 0, 0);
  CountDrawCall();
  return 0;
}

}  // namespace ZeDod
