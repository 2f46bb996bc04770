// The vertex half of the Direct3D 11 model back end: a ModelBase's triangle lists packed into
// chains of shared vertex and index buffers (one chain for each vertex kind, normal-map use and
// coordinate-set count), each Model's own buffers of the lists its shapes move, the shape
// weights applied to them, and the growable work buffer of every vertex rewrite.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d11/D3D11.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace ZeDod {

// One element of a buffer chain: many triangle lists share its two device buffers. The
// system arrays live only while the element is being built.
struct ModelVertexBuffer {
  std::int32_t VertexCount;
  std::int32_t IndexCount;
  void* SystemVertices;
  void* SystemIndices;
  std::int32_t Stride;
  ID3D11Buffer** Device;  // the pair below: vertex buffer, index buffer
  ModelVertexBuffer* Next;
  ModelVertexBuffer* Prev;
  ID3D11Buffer* DevicePair[2];
};

// An element holds fewer indices and vertices than these.
inline constexpr int ModelElementIndexLimit = 786432;
inline constexpr int ModelElementVertexLimit = 393216;

// The library heap's block: where the work buffer and the elements come from.
void* ModelD3D11HeapAllocate(std::size_t size);

struct ModelD3D11State {
  void* WorkBuffer = nullptr;
  std::size_t WorkBufferSize = 0;
  // The allocations of the work buffer and of the elements (tests make them fail; at the start:
  // the heap).
  void* (*Allocate)(std::size_t size) = ModelD3D11HeapAllocate;
  // The device's preference for per-pixel lighting: nothing in the library turns it on. (The
  // double-precision matrix setting is the front end's DrawSettings::UseDoubleMatrices.)
  int PreferPixelLighting = 0;
};
ModelD3D11State& GetModelD3D11State();

int MV1_D3D11_ReserveWorkBuffer(std::size_t size);
int MV1_D3D11_FreeWorkBuffer();
int MV1_D3D11_Terminate();
int MV1_D3D11_ReleaseTriangleListWork(ModelTriangleList* list);
int MV1_D3D11_VertexStride(int normalMap, int kind);
int MV1_D3D11_BuildBaseVertexBuffers(HandleValue base, int rebuild, int async);
int MV1_D3D11_ReleaseBaseVertexBuffers(HandleValue base);
// A Model's own buffers of the lists its shapes change, and the shape weights applied to them.
int MV1_D3D11_BuildModelVertexBuffers(HandleValue model, int async);
int MV1_D3D11_ReleaseModelVertexBuffers(HandleValue model);
int MV1_D3D11_UpdateShapeVertices(HandleValue model);
// Skins a list of any number of bones a vertex on the CPU with the frame's bone matrices and
// uploads it into its element; once a draw (the list's skinned-this-draw byte).
int MV1_D3D11_SkinOnCpu(const ModelBaseFrame* baseFrame, ModelTriangleList* list, const ModelFrame* frame,
                        const ModelListEntry* entry);

// ---------------------------------------------------------------- drawing

// The draw of one Model: its states at the start, every mesh (`selector` -1: all its triangle
// lists, else only that one) in a main pass and, for the toon kinds, an outline pass; the
// float world matrix back at the end.
int MV1_D3D11_BeginDraw(ModelRecord* model);
int MV1_D3D11_EndDraw();
void MV1_D3D11_DrawMesh(ModelMesh* mesh, int selector);
// 1 when the mesh is to be drawn, 0 when it is fully transparent.
int MV1_D3D11_SetMeshMaterial(ModelMesh* mesh);
void MV1_D3D11_SetOutlineMaterial(ModelMesh* mesh, float width);
void MV1_D3D11_SetMeshTextures(ModelMesh* mesh);
void MV1_D3D11_SetOutlineTextures();
// Binds the built-in shader pair for the mesh and vertex kind (or the user's shaders) and the
// input layout; 1 when set, 0 on failure (logged).
int MV1_D3D11_ShaderSetup(ModelMesh* mesh, int kind, int outline);
void MV1_D3D11_SetFrameWorldMatrix(const ModelAffine& matrix, int keepView);
void MV1_D3D11_SetSkinningMatrices(const ModelFrame* frame, const ModelTriangleList* list, int keepView);
// Shader resource views, null when the handle is not valid.
ID3D11ShaderResourceView* MV1_D3D11_GraphTextureView(HandleValue graph);
ID3D11ShaderResourceView* MV1_D3D11_ShadowMapTextureView(HandleValue shadowMap);
ID3D11ShaderResourceView* MV1_D3D11_ModelTextureView(const ModelTexture* texture);
ID3D11ShaderResourceView* MV1_D3D11_WhiteTextureView();
// The Direct3D 11 filter of a model texture's filter mode (0 to 7).
unsigned MV1_D3D11_FilterOf(int mode);

// Fills the Direct3D 11 model back-end table with the entries built so far.
void ConnectModelD3D11Backend();

}  // namespace ZeDod
