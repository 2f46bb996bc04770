// The Direct3D 9 model back end: a ModelBase's triangle lists packed into chains of shared
// vertex and index buffers (vertex kind, normal-map use and coordinate-set count), each
// Model's own dynamic buffers of the lists its shapes move, and the draw of a mesh either
// through the model shaders or, when a list cannot use them, through the fixed-function
// pipeline from system memory: vertices skinned, shape-moved and (for the toon kinds) lit on
// the CPU, outlines drawn from positions pushed out along the normals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9/D3D9.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace ZeDod {

// One element of a buffer chain. While it is being built its two buffers are locked and the
// system pointers are the locked bytes.
struct ModelD3D9VertexBuffer {
  std::int32_t VertexCount;
  std::int32_t IndexCount;
  void* SystemVertices;
  void* SystemIndices;
  std::int32_t Stride;
  void* Device;  // the pair below
  ModelD3D9VertexBuffer* Next;
  ModelD3D9VertexBuffer* Prev;
  struct {
    DWORD Fvf;  // the fixed-function format of rigid chains without a normal map, else 0
    IDirect3DVertexBuffer9* Vertices;
    IDirect3DIndexBuffer9* Indices;
  } DevicePair;
};

inline constexpr int ModelD3D9ElementIndexLimit = 786432;
inline constexpr int ModelD3D9ElementVertexLimit = 393216;

// Offsets of a chain's vertex (-1: the chain has no such field) and its stride.
struct ModelD3D9VertexLayout {
  int Position, BoneIndices[2], Weights[2], Tangent, Binormal, Normal, Diffuse, Specular, TexCoords, Stride;
};
// kind 0 rigid, 1 4-bone, 2 8-bone; `sets` 0 to 8.
ModelD3D9VertexLayout MV1_D3D9_VertexLayout(int kind, int normalMap, int sets);
// The fixed-function format of `sets` coordinate sets of four floats after position, normal
// and the two colours.
DWORD MV1_D3D9_FixedFormat(int sets);
// The chain's coordinate-set count of a mesh: its own, a single set counted as two.
int MV1_D3D9_ChainSets(const ModelBaseMesh& mesh);

// What a mesh's material asks of the draw.
struct ModelD3D9DrawParams {
  int AlphaTestEnable, AlphaFunc, AlphaRef;
  int BlendMode, BlendParam;
};
// The four values the model shader choice takes.
struct ModelD3D9ShaderKey {
  int VertexCode, VertexFallback, PixelCode, PixelFallback;
};

// The library heap's block: where the back end's CPU arrays and elements come from.
void* ModelD3D9HeapAllocate(std::size_t size);

struct ModelD3D9State {
  // Allocations of the CPU arrays and elements (tests make them fail; at the start: the heap).
  void* (*Allocate)(std::size_t size) = ModelD3D9HeapAllocate;
  // The model shader choice (tests put shaders in; at the start: the shader pack's).
  int (*CreateModelShaders)(int vertexCode, int vertexFallback, int pixelCode, int pixelFallback) =
      Graphics_D3D9_Shader_CreateModelShaders;
  // The world transform last put on the device by the fixed-function path (1: identity).
  const ModelFrame* FixedWorldFrame = nullptr;
  // Draw calls made by the model draws (tests).
  int DrawCalls = 0;
};
ModelD3D9State& GetModelD3D9State();

int MV1_D3D9_Terminate();
int MV1_D3D9_ReleaseTriangleListWork(ModelTriangleList* list);
// 0 also when the device path does not qualify (nothing is built); -1 on a bad handle or a
// failed build, which leaves nothing behind.
int MV1_D3D9_BuildBaseVertexBuffers(HandleValue base, int rebuild, int async);
int MV1_D3D9_ReleaseBaseVertexBuffers(HandleValue base);
int MV1_D3D9_BuildModelVertexBuffers(HandleValue model, int async);
int MV1_D3D9_ReleaseModelVertexBuffers(HandleValue model);
int MV1_D3D9_UpdateShapeVertices(HandleValue model);
// The list's system-memory vertices of the fixed-function path ((sets + 4) x 16 bytes a vertex:
// position, normal, the two colours, the coordinate sets, then two gradation coordinate sets);
// false when memory runs out or the size does not fit.
bool MV1_D3D9_BuildSoftwareVertices(const ModelBaseMesh& mesh, ModelTriangleList* list);
// The list's outline positions (16 bytes a vertex): each software vertex's position plus its
// normal times `width`; with `world` (4 x 4 of row vectors) both are taken to world space
// first, where the width is measured, and the normal made unit length.
bool MV1_D3D9_BuildOutlinePositions(const ModelBaseMesh& mesh, ModelTriangleList* list, float width,
                                    const float* world = nullptr);
// Lights the software vertices of a toon list on the CPU with the device's lights and the
// mesh's material: vertex colours keep the light's hue at full brightness, the gradation
// coordinates take the brightness. `world` (4 x 4 of row vectors, or null) takes normals and
// positions to world space first; `renormalise` makes the normals unit length after it.
int MV1_D3D9_LightToonVertices(const ModelMesh& mesh, ModelTriangleList* list, int renormalise, const float* world);
int MV1_D3D9_BeginDraw(ModelRecord* model);
int MV1_D3D9_SetMeshMaterial(ModelMesh* mesh, ModelD3D9DrawParams* params, ModelD3D9ShaderKey* key);
void MV1_D3D9_SetMeshTextures(const ModelD3D9DrawParams& params, ModelMesh* mesh, int shaderPath, int specular);
void MV1_D3D9_SetOutlineTextures(const ModelD3D9DrawParams& params, ModelMesh* mesh, int shaderPath);
void MV1_D3D9_DrawMesh(ModelMesh* mesh, int selector);

// The software vertex stride of a list of the mesh.
inline int MV1_D3D9_SoftwareStride(const ModelBaseMesh& mesh) { return (MV1_D3D9_ChainSets(mesh) + 4) * 16; }

// Fills the Direct3D 9 model back-end table.
void ConnectModelD3D9Backend();

}  // namespace ZeDod
