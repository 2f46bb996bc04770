// Which operations of a device's model back-end table still hold a fresh table's body (the
// answer of a device without a model back end).
#pragma once

#include <string>
#include <vector>

#include "tests/support/SlotTables.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace zd_test {

// api 1: Direct3D 9, 2: Direct3D 11.
inline std::vector<std::string> ModelBackendOperationsAtFreshBody(int api) {
  using ZeDod::MV1BackendTable;
  return SlotsAtFreshBody(
      ZeDod::GetMV1BackendTable(api),
      {ZD_SLOT(MV1BackendTable, Terminate), ZD_SLOT(MV1BackendTable, ReleaseTriangleListWork),
       ZD_SLOT(MV1BackendTable, BuildBaseVertexBuffers), ZD_SLOT(MV1BackendTable, BuildModelVertexBuffers),
       ZD_SLOT(MV1BackendTable, ReleaseBaseVertexBuffers), ZD_SLOT(MV1BackendTable, ReleaseModelVertexBuffers),
       ZD_SLOT(MV1BackendTable, UpdateShapeVertices), ZD_SLOT(MV1BackendTable, BeginDraw),
       ZD_SLOT(MV1BackendTable, EndDraw), ZD_SLOT(MV1BackendTable, DrawMesh)});
}

}  // namespace zd_test
