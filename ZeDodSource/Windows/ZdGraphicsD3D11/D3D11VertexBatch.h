// The vertex formats, the standard vertex buffer, the vertex batch and the growing common
// vertex and index buffers of the Direct3D 11 back end. Consecutive draws write their
// vertices straight into one mapped dynamic buffer; one Draw sends them when a state change,
// a full buffer or a present forces it. After a Draw the next vertices go on behind the drawn
// ones (mapped without discarding); only when the buffer's end is reached is it discarded,
// the pending vertices moving to the start of the fresh storage.
#pragma once

#include <cstdint>

#include "platform/d3d11/D3D11.h"

namespace ZeDod {

inline constexpr int kStandardVertexBufferBytes = 65536;

// Kind 1, 28 bytes.
struct D3D11Vertex2D {
  float x, y, z, rhw;
  std::uint32_t colour;
  float u, v;
};
// Kind 0, 20 bytes.
struct Vertex2DNoTexture {
  float x, y, z, rhw;
  std::uint32_t colour;
};
// Kinds 2 and 7, 40 bytes.
struct Vertex2DBlend {
  float x, y, z, rhw;
  std::uint32_t colour, colour2;
  float blendU, blendV, u, v;
};

int D3D11VertexKindStride(int kind);
int D3D11VertexKindCapacity(int kind);  // 65536 / stride

struct VertexBatchRecord {
  std::uint8_t* Mapped;
  std::uint8_t* Cursor;
  ID3D11Buffer* StandardBuffer;
  int Count;
  int Is3D;
  int VertexType;  // 0 no texture, 1 texture, 2 blend texture
  D3D11_PRIMITIVE_TOPOLOGY Topology;
  std::uint32_t Colour;
  int Skip;
  ID3D11Buffer* CommonVertexBuffer;
  int CommonVertexBytes;
  ID3D11Buffer* CommonIndex16;
  int CommonIndex16Bytes;
  ID3D11Buffer* CommonIndex32;
  int CommonIndex32Bytes;
  int ViewportChanged;
};
extern VertexBatchRecord VertexBatch;

// The vertex kind the batch's 3D flag and vertex type give.
int Graphics_D3D11_VertexBatch_Kind();

int Graphics_D3D11_StandardVertexBuffer_Create();
int Graphics_D3D11_StandardVertexBuffer_Release();
// Maps the standard buffer when it is not mapped and puts the cursor where the pending
// vertices begin (the start of the buffer until something was drawn from it).
int Graphics_D3D11_VertexBatch_MapStandard();
// Makes room for `count` more vertices of the current kind behind the pending ones (a new
// batch starts on a whole vertex; at the buffer's end the pending vertices move to fresh
// storage) and returns the cursor; null when the buffer cannot be mapped. The caller has
// made sure the batch itself holds them (flushing when full).
void* Graphics_D3D11_VertexBatch_Room(int count);
// The append rule of every batching draw: makes room for `count` vertices of the current
// vertex type (flushing first when needed) and returns where to write them; the caller
// writes them and the count is taken as written. Null when no buffer is mapped.
void* Graphics_D3D11_VertexBatch_Append(int count);

int Graphics_D3D11_VertexBatch_Flush(int set3D, int loaderThread);
int Graphics_D3D11_VertexBatch_FlushOnMainThread(int set3D);

int Graphics_D3D11_CommonVertexBuffer_Reserve(int bytes);
int Graphics_D3D11_CommonIndexBuffer_Reserve(int bytes, DXGI_FORMAT format);
int Graphics_D3D11_CommonVertexBuffer_Release();
int Graphics_D3D11_CommonIndexBuffer_Release(DXGI_FORMAT format);
int Graphics_D3D11_DrawUserVertices(int kind, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices, int count);
int Graphics_D3D11_DrawUserIndexedVertices(const D3D11Vertex2D* vertices, int vertexCount, const std::uint16_t* indices,
                                           int indexCount);

}  // namespace ZeDod
