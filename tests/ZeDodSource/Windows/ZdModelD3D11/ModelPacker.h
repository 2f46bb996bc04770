// The device bytes of a model file's triangle lists, packed by the tests themselves from the
// vertex layout of the Direct3D 11 model back end (not from its code): per vertex position,
// normal, colours r, g, b, a (the file stores b, g, r, a), two coordinate sets padded with
// 1.0 (set 1 repeats set 0 when the mesh has one, (0, 0) without any), tangent and binormal
// with a normal map, then the bone sets (indices 3 x slot, four weights each).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/ModelFile.h"

namespace zd_test {

inline void Floats(std::string& out, const float* v, int n) { out.append(reinterpret_cast<const char*>(v), 4 * n); }

// The device bytes of one list vertex, written from the layout: position, normal, colours
// r, g, b, a, two coordinate sets (u, v, 1, 1), tangent and binormal with a normal map, then
// per bone set four index bytes (3 x slot) and four weights.
inline std::string PackVertex(const zd_test::ModelFileData& d, const zd_test::ModelFileMesh& mesh,
                       const zd_test::ModelFileList& list, int v, int copy, bool instanced) {
  const zd_test::ModelFileFrame& frame = d.Frames[mesh.Frame];
  const bool normalMap = d.Materials[mesh.Material].NormalMapCount > 0;
  const unsigned char* raw = &list.Raw[static_cast<std::size_t>(v) * list.RawStride];
  const unsigned char* mv = &mesh.Vertices[static_cast<std::size_t>(list.VertexIndices[v]) * mesh.VertexStride];
  int normalIndex;
  std::memcpy(&normalIndex, mv + 4, 4);
  const float* n = &frame.Normals[static_cast<std::size_t>(normalIndex) * 9];
  std::string out;
  out.append(reinterpret_cast<const char*>(raw), 12);
  Floats(out, n, 3);
  for (int c = 0; c < 2; ++c) {
    const unsigned char* bgra = mv + 8 + 4 * c;
    out += {static_cast<char>(bgra[2]), static_cast<char>(bgra[1]), static_cast<char>(bgra[0]),
            static_cast<char>(bgra[3])};
  }
  for (int set = 0; set < 2; ++set) {
    float uv[4] = {0, 0, 1, 1};
    if (mesh.TexCoordCount >= 2) std::memcpy(uv, mv + 20 + 8 * set, 8);
    else if (mesh.TexCoordCount == 1) std::memcpy(uv, mv + 20, 8);
    Floats(out, uv, 4);
  }
  if (normalMap) Floats(out, n + 3, 6);
  if (list.Kind == 0 && instanced) {
    out += {static_cast<char>(3 * copy), 0, 0, 0};
    const float w[4] = {1, 0, 0, 0};
    Floats(out, w, 4);
  } else if (list.Kind == 1 || list.Kind == 2) {
    for (int set = 0; set < list.Kind; ++set) {
      for (int i = 0; i < 4; ++i) {
        const int slot = 4 * set + i;
        int value = 0;
        if (list.Kind == 1) {
          std::memcpy(&value, raw + 32 + 4 * slot, 4);
        } else {
          std::uint16_t s16;
          std::memcpy(&s16, raw + 48 + 2 * slot, 2);
          value = s16;
        }
        if (instanced) value += copy * static_cast<int>(list.Bones.size());
        out += static_cast<char>(3 * value);
      }
      out.append(reinterpret_cast<const char*>(raw + 16 + 16 * set), 16);
    }
  }
  return out;
}

inline void PackIndices(std::string& out, const std::vector<std::uint16_t>& from, int copies, int vertices) {
  for (int k = 0; k < copies; ++k) {
    for (std::uint16_t i : from) {
      const auto v = static_cast<std::uint16_t>(i + k * vertices);
      out.append(reinterpret_cast<const char*>(&v), 2);
    }
  }
}

struct PackedElement {
  std::string vertices, indices;
};

// The elements of one small model (every chain fits one element), in the order the chains are
// kept: rigid without, rigid with a normal map, then 4-bone, then 8-bone.
inline std::vector<PackedElement> PackModel(const zd_test::ModelFileData& d) {
  const bool instanced = (d.Flags & 1u) != 0;
  PackedElement chains[3][2];
  bool used[3][2] = {};
  for (const zd_test::ModelFileMesh& mesh : d.Meshes) {
    const int normalMap = d.Materials[mesh.Material].NormalMapCount > 0 ? 1 : 0;
    for (const zd_test::ModelFileList& list : mesh.Lists) {
      const int kind = list.Kind == 3 ? 0 : list.Kind == 0 && instanced ? 1 : list.Kind;
      const int copies = instanced ? list.InstanceCapacity : 1;
      PackedElement& e = chains[kind][normalMap];
      used[kind][normalMap] = true;
      for (int k = 0; k < copies; ++k)
        for (int v = 0; v < list.VertexCount; ++v) e.vertices += PackVertex(d, mesh, list, v, k, instanced);
      PackIndices(e.indices, list.Indices, copies, list.VertexCount);
      PackIndices(e.indices, list.OutlineIndices, copies, list.VertexCount);
    }
  }
  std::vector<PackedElement> out;
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 2; ++n)
      if (used[k][n]) out.push_back(chains[k][n]);
  return out;
}

}  // namespace zd_test
