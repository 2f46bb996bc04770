// One mesh of one rigid triangle list as the Direct3D 9 model back end's CPU toon lighting
// reads it, with the software array it lights: shared by the lighting's test and benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdModelD3D9/ModelD3D9.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace zd_test {

// A mesh vertex as the model files keep it: position and normal table indices, the two
// colours (blue in the lowest byte), a reserved word and one coordinate pair.
struct ToonMeshVertex {
  std::int32_t position, normal;
  std::uint32_t diffuse, specular, reserved;
  float uv[2];
};

// `count` mesh vertices (white, black specular) of material kind `kind`, list vertex v taking
// mesh vertex v, and a zeroed software array of one record a list vertex that the list's
// first work array points at (the lighting reads positions and normals from it and writes its
// colours and coordinates into it). The records point into each other: not copied or moved.
struct ToonLightMesh {
  ToonLightMesh(int count, int kind, bool vertexColours)
      : meshVertices(static_cast<std::size_t>(count),
                     ToonMeshVertex{0, 0, 0xFFFFFFFFu, 0xFF000000u, 0, {0, 0}}),
        indices(static_cast<std::size_t>(count)) {
    for (int v = 0; v < count; ++v)
      indices[static_cast<std::size_t>(v)] = static_cast<std::uint32_t>(v);
    baseMaterial.Kind = kind;
    baseMesh.Material = &baseMaterial;
    baseMesh.Vertices = meshVertices.data();
    baseMesh.VertexStride = sizeof(ToonMeshVertex);
    baseMesh.VertexCount = count;
    baseMesh.TexCoordCount = 1;
    baseMesh.UseVertexDiffuse = vertexColours ? 1 : 0;
    list.VertexCount = count;
    list.VertexIndices = indices.data();
    stride = ZeDod::MV1_D3D9_SoftwareStride(baseMesh);
    software.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(count), 0);
    list.Work[0] = software.data();
    material.BaseMaterial = &baseMaterial;
    mesh.BaseMesh = &baseMesh;
    mesh.Material = &material;
  }
  ~ToonLightMesh() { list.Work[0] = nullptr; }
  ToonLightMesh(const ToonLightMesh&) = delete;
  ToonLightMesh& operator=(const ToonLightMesh&) = delete;

  // The software record of list vertex v: position at 0, normal at 12 (three floats each).
  unsigned char* Record(int v) {
    return software.data() + static_cast<std::size_t>(v) * static_cast<std::size_t>(stride);
  }
  void SetPosition(int v, const float p[3]) { std::memcpy(Record(v), p, 12); }
  void SetNormal(int v, const float n[3]) { std::memcpy(Record(v) + 12, n, 12); }

  std::vector<ToonMeshVertex> meshVertices;
  std::vector<std::uint32_t> indices;
  ZeDod::ModelBaseMaterial baseMaterial{};
  ZeDod::ModelBaseMesh baseMesh{};
  ZeDod::ModelTriangleList list{};
  int stride = 0;
  std::vector<unsigned char> software;
  ZeDod::ModelMaterial material{};
  ZeDod::ModelMesh mesh{};
};

}  // namespace zd_test
