// What both device model back ends share of shapes, matrices and outlines: a frame's shape
// weights applied to its meshes' work arrays and the walk over the lists they move, a frame
// or bone matrix as the device takes it, the width of a toon mesh's outline, and the vertex
// chain and layout a list's vertices take in the device buffers.
#include <cmath>
#include <cstring>

#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace ZeDod {

// The result is the first index into the base's chain tables. Instanced drawing moves kind 0 from
// chain 0 to chain 1, while kind 3 stays in chain 0 either way. AssignModelChains skips a list
// that gets -1, so an unknown kind leaves it without an element.
int MV1_VertexChainKind(const ModelBaseRecord& base, const ModelTriangleList& list) {
  switch (list.VertexKind) {
    case 0: return base.InstancedDraw ? 1 : 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    default: return -1;
  }
}

// Gives exactly 0 or 1 because AssignModelChains uses it as an array index; a mesh without a
// material counts as 0.
int MV1_MeshNormalMapped(const ModelBaseMesh& mesh) {
  return mesh.Material != nullptr && mesh.Material->NormalMapCount > 0 ? 1 : 0;
}

float MV1_ShapeWeight(const ModelRecord& model, int frameIndex, const ModelShapeWeight& entry, int shape) {
  if (entry.Mode == 1) return entry.Weight;
  if (entry.Mode != 0) return 0.0f;
  float weight = entry.Weight;
  if (model.BlendTable != nullptr) {
    for (int slot = 0; slot < model.AnimSlotCount; ++slot) {
      // The table holds one row of AnimSlotCount entries per frame: with 4 slots, slot 1 of frame
      // 2 is entry 9.
      const ModelAnimSlot& s = model.BlendTable[frameIndex * model.AnimSlotCount + slot];
      if (s.Used && !s.ExcludeShapes && s.ShapeWeights != nullptr) weight += s.ShapeWeights[shape] * s.BlendWeight;
    }
  }
  return weight;
}

// Starts again from the base's tables on each call, so shape offsets from an earlier call never
// pile up. A work array holds six floats a vertex, position and then normal.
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
      // A mesh vertex begins with two 32-bit indices, position and then normal; memcpy reads them
      // whatever the stride does to their alignment.
      std::int32_t position, normal;
      std::memcpy(&position, mv, 4);
      std::memcpy(&normal, mv + 4, 4);
      std::memcpy(work + 6 * v, bf.Positions + static_cast<std::size_t>(position) * 3, 12);
      // The normal table advances nine floats an entry, of which the first three are copied.
      std::memcpy(work + 6 * v + 3, bf.Normals + static_cast<std::size_t>(normal) * 9, 12);
    }
  }
  // Leaving here, after the copy, gives the undeformed shape rather than the last deformed one.
  if (model.ShapeDisabled || bf.Shapes == nullptr || frame.ShapeWeights == nullptr) return;
  for (int k = 0; k < bf.ShapeCount; ++k) {
    const float weight = MV1_ShapeWeight(model, frameIndex, frame.ShapeWeights[k], k);
    // Negative weights fall under this test too, so a shape is never applied in reverse.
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

// NeedsVertexUpdate gates the whole model and ShapeChanged each frame, so whoever changes a weight
// must raise both. update is called once for each triangle list of a moved mesh, with the freshly
// filled work array.
int MV1_UpdateShapeLists(HandleValue handle, ModelShapeListUpdate update) {
  ModelRecord* model = MV1_GetModelRecord(handle, 0);
  if (model == nullptr || model->Base == nullptr) return -1;
  if (!model->NeedsVertexUpdate) return 0;
  model->NeedsVertexUpdate = 0;
  const ModelBaseRecord& base = *model->Base;
  for (int f = 0; f < base.FrameCount; ++f) {
    ModelFrame& frame = model->Frames[f];
    const ModelBaseFrame& bf = *frame.BaseFrame;
    if (bf.ShapeCount <= 0 || !frame.ShapeChanged) continue;
    frame.ShapeChanged = 0;
    MV1_FillShapeWork(*model, f);
    for (int m = 0; m < bf.MeshCount; ++m) {
      const ModelBaseMesh& mesh = bf.Meshes[m];
      const float* work = frame.Meshes[m].ShapeVertices;
      ModelListEntry* entries = frame.Meshes[m].TriangleListEntries;
      if (!mesh.ShapeFlag || work == nullptr || entries == nullptr) continue;
      for (int i = 0; i < mesh.TriangleListCount; ++i) update(base, mesh, mesh.TriangleLists[i], entries[i], work);
    }
  }
  return 0;
}

// On false the width is left unwritten, so the caller must test the result before reading it.
bool MV1_OutlineWidth(const ModelMesh& mesh, double* width) {
  const ModelFrame& frame = *mesh.Frame;
  const ModelRecord& model = *frame.Model;
  const ModelSystemState& ms = GetModelSystemState();
  const ModelMaterial& m = *mesh.Material;
  const int kind = m.BaseMaterial != nullptr ? m.BaseMaterial->Kind : 0;
  // Each shader selector has its own off switch; a selector other than 0 or 1 gives no outline at
  // all.
  const bool wanted = (!model.OutlineOff && ms.UserShaderSelector == 0) ||
                      (!model.OutlineOffWithUserShaders && ms.UserShaderSelector == 1);
  if (!wanted || (kind != 1 && kind != 2) || GetDraw3DState().ShadowDraw.Active != 0 ||
      !(m.OutlineWidth > 1e-6f || m.OutlineMinWidth > 1e-6f)) {
    return false;
  }
  const MatrixD& view = GetDraw3DState().Matrices.View;
  Vector3D origin;
  if (GetDrawSettings().UseDoubleMatrices) {
    origin = {frame.LocalToWorld.D[0][3], frame.LocalToWorld.D[1][3], frame.LocalToWorld.D[2][3]};
  } else {
    origin = {frame.LocalToWorld.F[0][3], frame.LocalToWorld.F[1][3], frame.LocalToWorld.F[2][3]};
  }
  double w = m.OutlineWidth;
  // The first column of the view matrix is the camera's right axis in world space, so the
  // outline's width shows up as a sideways shift on the screen.
  const Vector3D moved{origin.x + w * view.m[0][0], origin.y + w * view.m[1][0], origin.z + w * view.m[2][0]};
  const double projected = std::fabs(ProjectToScreen(moved).x - ProjectToScreen(origin).x);
  const double minimum = m.OutlineMinWidth < 1e-7f ? 1.125 : m.OutlineMinWidth;
  // Widens the outline until it reaches the minimum on screen: a width of 0.1 that projects to 0.5
  // against a minimum of 1.125 becomes 0.1 * 2.25 = 0.225. The tiny-projection case avoids a
  // division by zero.
  if (minimum > projected) w *= projected < 1e-8 ? 10000000.0 : minimum / projected;
  *width = w;
  return true;
}

// Writes three rows of four floats with the translation in the fourth column. keepView matters
// only with double matrices; the float form is copied as it stands.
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
    // Applies the model matrix first and the view second. The product is formed in double and
    // narrowed afterwards, so large world and camera offsets cancel before precision is lost.
    MatrixMultiply3x4D(rows, matrix.D, view);
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out[r * 4 + c] = static_cast<float>(rows[r][c]);
}

}  // namespace ZeDod
