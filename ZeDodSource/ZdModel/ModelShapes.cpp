// What both device model back ends share of shapes and matrices: a frame's shape weights
// applied to its meshes' work arrays, and a frame or bone matrix as the device takes it.
#include <cstring>

#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace ZeDod {

float MV1_ShapeWeight(const ModelRecord& model, int frameIndex, const ModelShapeWeight& entry, int shape) {
  if (entry.Mode == 1) return entry.Weight;
  if (entry.Mode != 0) return 0.0f;
  float weight = entry.Weight;
  if (model.BlendTable != nullptr) {
    for (int slot = 0; slot < model.AnimSlotCount; ++slot) {
      const ModelAnimSlot& s = model.BlendTable[frameIndex * model.AnimSlotCount + slot];
      if (s.Used && !s.ExcludeShapes && s.ShapeWeights != nullptr) weight += s.ShapeWeights[shape] * s.BlendWeight;
    }
  }
  return weight;
}

void MV1_FillShapeWork(ModelRecord& model, int frameIndex) {
  ModelFrame& frame = model.Frames[frameIndex];
  const ModelBaseFrame& bf = *frame.BaseFrame;
  // The work arrays from the frame's tables.
  for (int m = 0; m < bf.MeshCount; ++m) {
    const ModelBaseMesh& mesh = bf.Meshes[m];
    float* work = frame.Meshes[m].ShapeVertices;
    if (!mesh.ShapeFlag || work == nullptr) continue;
    for (int v = 0; v < mesh.VertexCount; ++v) {
      const auto* mv = static_cast<const unsigned char*>(mesh.Vertices) + static_cast<std::size_t>(v) * mesh.VertexStride;
      std::int32_t position, normal;
      std::memcpy(&position, mv, 4);
      std::memcpy(&normal, mv + 4, 4);
      std::memcpy(work + 6 * v, bf.Positions + static_cast<std::size_t>(position) * 3, 12);
      std::memcpy(work + 6 * v + 3, bf.Normals + static_cast<std::size_t>(normal) * 9, 12);
    }
  }
  if (model.ShapeDisabled || bf.Shapes == nullptr || frame.ShapeWeights == nullptr) return;
  for (int k = 0; k < bf.ShapeCount; ++k) {
    const float weight = MV1_ShapeWeight(model, frameIndex, frame.ShapeWeights[k], k);
    if (weight < 1e-7f) continue;
    const ModelBaseShape& shape = bf.Shapes[k];
    for (int t = 0; t < shape.TargetCount; ++t) {
      const ModelShapeTarget& target = shape.Targets[t];
      float* work = frame.Meshes[target.Mesh].ShapeVertices;
      if (work == nullptr) continue;
      for (int e = 0; e < target.EntryCount; ++e) {
        const ModelShapeEntry& entry = target.Entries[e];
        float* vertex = work + 6 * static_cast<std::size_t>(entry.Vertex);
        for (int c = 0; c < 3; ++c) {
          vertex[c] += weight * entry.PositionDelta[c];
          vertex[3 + c] += weight * entry.NormalDelta[c];
        }
      }
    }
  }
}

void MV1_DeviceAffineRows(const ModelAffine& matrix, int keepView, float out[12]) {
  if (!GetDrawSettings().UseDoubleMatrices) {
    std::memcpy(out, matrix.F, 12 * sizeof(float));
    return;
  }
  double rows[3][4];
  if (keepView) {
    std::memcpy(rows, matrix.D, sizeof rows);
  } else {
    double view[3][4];
    MatrixToAffine3x4D(view, GetDraw3DState().Matrices.View.m);
    MatrixMultiply3x4D(rows, matrix.D, view);
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out[r * 4 + c] = static_cast<float>(rows[r][c]);
}

}  // namespace ZeDod
