// Shared between the two halves of the Direct3D 9 model back end.
#pragma once

#include <cstddef>

#include "platform/d3d9/D3D9.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace ZeDod {

void* ModelD3D9Allocate(std::size_t size);
// The graphics layer draws through the Direct3D 9 device and the device has vertex shaders or
// pixel shader 2.0.
bool ModelD3D9DeviceQualifies();
bool ModelD3D9ShaderUsable();
bool ModelD3D9ElementHasBuffers(const void* element);
// The list's software vertices placed for this draw: shape positions, CPU skinning (once a
// mesh draw); rigid lists without shapes keep their raw values.
void ModelD3D9PlaceSoftwareVertices(const ModelMesh& mesh, ModelTriangleList& list);

// The software vertices' diffuse colours: the material's (`useMaterial`: unlit meshes without
// vertex colours show their material) or the mesh's own again.
void ModelD3D9SetSoftwareColours(const ModelMesh& mesh, ModelTriangleList& list, bool useMaterial,
                                 const D3DCOLORVALUE& material);

// The mesh vertex behind list vertex v.
inline const unsigned char* MeshVertexOf(const ModelBaseMesh& mesh, const ModelTriangleList& list, int v) {
  return static_cast<const unsigned char*>(mesh.Vertices) +
         static_cast<std::size_t>(list.VertexIndices[v]) * static_cast<std::size_t>(mesh.VertexStride);
}

}  // namespace ZeDod
