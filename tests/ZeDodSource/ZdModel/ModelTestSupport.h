// The model layer on the recording device back end, with a recording model back-end table:
// every call of the table is written to Calls() as a short line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdModel/ModelFiles.h"
#include "tests/ZeDodSource/ZdGraphics/GraphicsModuleFixture.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace zd_test {

inline std::vector<std::string>& ModelCalls() {
  static std::vector<std::string> calls;
  return calls;
}

inline ZeDod::ModelRecord*& RecordedModel() {
  static ZeDod::ModelRecord* model = nullptr;
  return model;
}

// The recording table of the Direct3D 11 model back end. A drawn mesh is written as
// "mesh <index in the Model's mesh array>".
inline void InstallRecordingModelBackend() {
  using namespace ZeDod;
  MV1BackendTable& t = GetMV1BackendTable(2);
  t.Terminate = [] { ModelCalls().push_back("Terminate"); return 0; };
  t.ReleaseTriangleListWork = [](ModelTriangleList*) { ModelCalls().push_back("ReleaseTriangleListWork"); return 0; };
  t.BuildBaseVertexBuffers = [](HandleValue, int async) {
    ModelCalls().push_back("BuildBase " + std::to_string(async));
    return 0;
  };
  t.BuildModelVertexBuffers = [](HandleValue, int) { ModelCalls().push_back("BuildModel"); return 0; };
  t.ReleaseBaseVertexBuffers = [](HandleValue) { ModelCalls().push_back("ReleaseBase"); return 0; };
  t.ReleaseModelVertexBuffers = [](HandleValue) { ModelCalls().push_back("ReleaseModel"); return 0; };
  t.UpdateShapeVertices = [](HandleValue) { ModelCalls().push_back("UpdateShapes"); return 0; };
  t.BeginDraw = [](ModelRecord* m) {
    RecordedModel() = m;
    ModelCalls().push_back("BeginDraw");
    return 0;
  };
  t.EndDraw = [] { ModelCalls().push_back("EndDraw"); return 0; };
  t.DrawMesh = [](ModelMesh* mesh) {
    ModelCalls().push_back("mesh " + std::to_string(mesh - RecordedModel()->Meshes));
  };
}

class ModelLayerTest : public GraphicsModuleTest {
 protected:
  void SetUp() override {
    GraphicsModuleTest::SetUp();
    ZeDod::ResetModelSystemForTest();
    ModelCalls().clear();
  }
  void TearDown() override {
    ZeDod::TerminateModelSystem();
    ZeDod::ResetModelSystemForTest();
    ZeDod::UnregisterDraw3DHandleTypes();
    GraphicsModuleTest::TearDown();
  }
  // The layer started on the recording device, the camera of the 640 x 480 back screen.
  void StartOnDevice() {
    ZeDod::RegisterDraw3DHandleTypes();
    UseScreen(true);
    ASSERT_EQ(ZeDod::ResetDrawSettings(), 0);
    ASSERT_EQ(ZeDod::SetDrawTarget(ZeDod::BackScreenHandle), 0);
    InstallRecordingModelBackend();
    ASSERT_EQ(ZeDod::InitializeModelSystem(), 0);
    ModelCalls().clear();
  }
  static std::vector<std::string> DrawnMeshes() {
    std::vector<std::string> out;
    for (const auto& c : ModelCalls())
      if (c.rfind("mesh ", 0) == 0) out.push_back(c);
    return out;
  }
};

inline ZeDod::ModelRecord* ModelOf(ZeDod::HandleValue h) {
  return reinterpret_cast<ZeDod::ModelRecord*>(ZeDod::LookupHandleRecord(h));
}
inline ZeDod::ModelBaseRecord* BaseOf(ZeDod::HandleValue h) {
  return reinterpret_cast<ZeDod::ModelBaseRecord*>(ZeDod::LookupHandleRecord(h));
}

}  // namespace zd_test
