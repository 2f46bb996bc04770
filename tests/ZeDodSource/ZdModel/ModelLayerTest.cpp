// Start and end of the model layer, its handles' release, the device hooks and the draw of a
// Model through the model back end (a recording table), on the recording device back end.
#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdModel/ModelTestSupport.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace {

using namespace ZeDod;
using zd_test::BaseOf;
using zd_test::ModelCalls;
using zd_test::ModelOf;
using Strings = std::vector<std::string>;

// Every frame of the Model moved to the screen centre on the z = 0 plane (in view).
void PlaceInView(ModelRecord* model, float z = 0) {
  for (int f = 0; f < model->Base->FrameCount; ++f) {
    model->Frames[f].LocalToWorld.F[0][3] = 320;
    model->Frames[f].LocalToWorld.F[1][3] = 240;
    model->Frames[f].LocalToWorld.F[2][3] = z;
  }
}

class ModelLayer : public zd_test::ModelLayerTest {};

TEST_F(ModelLayer, TheSoftwareRendererStartsNothingAndTheHooksFindNoTypes) {
  UseScreen(false);
  zd_test::InstallRecordingModelBackend();
  EXPECT_EQ(InitializeModelSystem(), 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODELBASE].UsedFlag, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODEL].UsedFlag, 0);
  EXPECT_EQ(GetModelSystemState().Initialized, 0);
  EXPECT_EQ(MV1_RestoreModelVertexBuffers(), -1);
  zd_test::BackendCalls().clear();
  EXPECT_EQ(MV1_ReleaseModelDeviceResources(), 0);
  EXPECT_EQ(MV1_FlushPendingModelDraw(), 0);
  EXPECT_EQ(TerminateModelSystem(), 0);
  EXPECT_TRUE(ModelCalls().empty());
}

TEST_F(ModelLayer, StartRegistersBothTypesOnceAndTheEndTakesEverythingDown) {
  StartOnDevice();
  for (int type : {HANDLETYPE_MODELBASE, HANDLETYPE_MODEL}) {
    EXPECT_EQ(HandleTypeTable[type].UsedFlag, 1) << type;
    EXPECT_EQ(HandleTypeTable[type].MaxCount, 32768) << type;
  }
  EXPECT_EQ(GetModelSystemState().WhiteTexture, -1);
  EXPECT_EQ(GetModelSystemState().StepRampTexture, -1);
  EXPECT_EQ(GetModelSystemState().SmoothRampTexture, -1);
  const HandleValue base = zd_test::MakeTestModelBase(zd_test::CubeSpec());
  ASSERT_GT(base, 0);
  const HandleValue model = zd_test::MakeTestModel(base, zd_test::CubeSpec());
  ASSERT_GT(model, 0);
  // A second start changes nothing: the handles stay.
  EXPECT_EQ(InitializeModelSystem(), 0);
  EXPECT_NE(LookupHandleRecord(model), nullptr);

  EXPECT_EQ(TerminateModelSystem(), 0);
  EXPECT_EQ(ModelCalls(), (Strings{"ReleaseModel", "ReleaseBase", "ReleaseTriangleListWork", "Terminate"}));
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODELBASE].UsedFlag, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODEL].UsedFlag, 0);
  ModelCalls().clear();
  EXPECT_EQ(TerminateModelSystem(), 0);
  EXPECT_TRUE(ModelCalls().empty());
}

TEST_F(ModelLayer, TheDeviceHooksReleaseAndRebuildEveryRecordsBuffers) {
  StartOnDevice();
  const HandleValue base = zd_test::MakeTestModelBase(zd_test::CubeSpec());
  const HandleValue model = zd_test::MakeTestModel(base, zd_test::CubeSpec());
  ASSERT_GT(model, 0);
  EXPECT_EQ(MV1_ReleaseModelDeviceResources(), 0);
  EXPECT_EQ(ModelCalls(), (Strings{"ReleaseBase", "ReleaseModel"}));
  ModelCalls().clear();
  EXPECT_EQ(MV1_RestoreModelVertexBuffers(), 0);
  EXPECT_EQ(ModelCalls(), (Strings{"BuildBase 0"}));
  EXPECT_NE(LookupHandleRecord(model), nullptr);
  EXPECT_NE(LookupHandleRecord(base), nullptr);
}

TEST_F(ModelLayer, AModelBaseHeldByTwoModelsGoesWithTheSecond) {
  StartOnDevice();
  const auto spec = zd_test::CubeSpec();
  const HandleValue base = zd_test::MakeTestModelBase(spec);
  const HandleValue first = zd_test::MakeTestModel(base, spec);
  const HandleValue second = zd_test::MakeTestModel(base, spec);
  ASSERT_GT(second, 0);
  EXPECT_EQ(BaseOf(base)->ReferenceCount, 2);
  EXPECT_EQ(BaseOf(base)->FirstModel, ModelOf(first));
  EXPECT_EQ(BaseOf(base)->LastModel, ModelOf(second));
  EXPECT_EQ(ReleaseHandle(first, 0, 0), 0);
  ASSERT_NE(BaseOf(base), nullptr);
  EXPECT_EQ(BaseOf(base)->ReferenceCount, 1);
  EXPECT_EQ(BaseOf(base)->ModelCount, 1);
  EXPECT_EQ(BaseOf(base)->FirstModel, ModelOf(second));
  EXPECT_EQ(ModelOf(second)->Prev, nullptr);
  // A release with holders left answers 1 and keeps the record.
  ++BaseOf(base)->ReferenceCount;
  EXPECT_EQ(ReleaseModelBaseRecord(&BaseOf(base)->Header), 1);
  EXPECT_EQ(ReleaseHandle(second, 0, 0), 0);
  EXPECT_EQ(ModelCalls(), (Strings{"ReleaseModel", "ReleaseModel", "ReleaseBase", "ReleaseTriangleListWork"}));
  EXPECT_EQ(BaseOf(base), nullptr);

  // A Model never set up frees only its own block; no ModelBase is touched.
  const HandleValue bare = NewHandle(HANDLETYPE_MODEL, 0, -1);
  ModelOf(bare)->DataBlock = ZD_MALLOC(64);
  ModelCalls().clear();
  EXPECT_EQ(ReleaseHandle(bare, 0, 0), 0);
  EXPECT_TRUE(ModelCalls().empty());
}

struct OrderCase {
  const char* name;
  int selector;
  bool materialOrder;
  Strings drawn;
};

TEST_F(ModelLayer, SixMeshesAreListedOpaqueTranslucentLateOrByMaterial) {
  StartOnDevice();
  const OrderCase cases[] = {
      {"all lists", 0, false, {"mesh 0", "mesh 4", "mesh 1", "mesh 5", "mesh 2", "mesh 3"}},
      {"translucent only", 1, false, {"mesh 1", "mesh 5", "mesh 2", "mesh 3"}},
      {"opaque only", 2, false, {"mesh 0", "mesh 4"}},
      // Materials 2, 0, 1 in frame 0 and 0, 0, 1 in frame 1: equal ones keep frame and mesh order.
      {"material order", 0, true, {"mesh 1", "mesh 3", "mesh 4", "mesh 2", "mesh 5", "mesh 0"}},
  };
  for (const OrderCase& c : cases) {
    auto spec = zd_test::SixMeshesSpec();
    spec.MaterialOrder = c.materialOrder;
    const HandleValue base = zd_test::MakeTestModelBase(spec);
    const HandleValue model = zd_test::MakeTestModel(base, spec);
    PlaceInView(ModelOf(model));
    GetModelSystemState().TranslucentDrawSelector = c.selector;
    ModelCalls().clear();
    EXPECT_EQ(MV1_DrawModelRecord(ModelOf(model)), 0) << c.name;
    EXPECT_EQ(DrawnMeshes(), c.drawn) << c.name;
    EXPECT_EQ(ModelCalls().front(), "BeginDraw") << c.name;
    EXPECT_EQ(ModelCalls().back(), "EndDraw") << c.name;
    DeleteAllModels();
    DeleteAllModelBases();
  }
}

TEST_F(ModelLayer, AFrameHiddenSinceTheLastDrawIsSkippedInTheSameDraw) {
  StartOnDevice();
  const auto spec = zd_test::SixMeshesSpec();
  const HandleValue model = zd_test::MakeTestModel(zd_test::MakeTestModelBase(spec), spec);
  ModelRecord* m = ModelOf(model);
  PlaceInView(m);
  ASSERT_EQ(MV1_DrawModelRecord(m), 0);
  EXPECT_EQ(DrawnMeshes().size(), 6u);
  m->Frames[1].Visible = 0;
  ChangeFlags_Raise(m->Frames[1].Change);
  ModelCalls().clear();
  ASSERT_EQ(MV1_DrawModelRecord(m), 0);
  EXPECT_EQ(DrawnMeshes(), (Strings{"mesh 0", "mesh 1", "mesh 2"}));
  // The additive colour of the draw settings is put back after the draw.
  SetAdditiveColourRGB(10, 20, 30);
  ASSERT_EQ(MV1_DrawModelRecord(m), 0);
  int r, g, b;
  GetAdditiveColourRGB(&r, &g, &b);
  EXPECT_EQ(r * 10000 + g * 100 + b, 102030);
}

TEST_F(ModelLayer, AUserGraphOnATextureAdvancesItsMovieAtEachDraw) {
  StartOnDevice();
  auto spec = zd_test::CubeSpec();
  spec.TextureHasAlpha = {false, false};
  const HandleValue model = zd_test::MakeTestModel(zd_test::MakeTestModelBase(spec), spec);
  ModelRecord* m = ModelOf(model);
  m->Textures[1].UserGraphFlag = 1;
  m->Textures[1].UserGraph = 0x04000123;
  static std::vector<int> updated;
  updated.clear();
  GetGraphicsModuleHost().UpdateMovieFrame = [](int graph) { updated.push_back(graph); };
  ASSERT_EQ(MV1_DrawModelRecord(m), 0);
  ASSERT_EQ(MV1_DrawModelRecord(m), 0);
  EXPECT_EQ(updated, (std::vector<int>{0x04000123, 0x04000123}));
}

TEST_F(ModelLayer, AFrameBehindTheCameraIsCulledUnlessInstancedOrNoCulling) {
  StartOnDevice();
  struct Case {
    const char* name;
    bool instanced, noCulling, behind;
    std::size_t drawn;
  };
  const Case cases[] = {{"in view", false, false, false, 1},
                        {"behind", false, false, true, 0},
                        {"behind, instanced", true, false, true, 1},
                        {"behind, no culling", false, true, true, 1}};
  const double d = 240 / 0.57735026;  // the camera's distance in front of the z = 0 plane
  for (const Case& c : cases) {
    auto spec = zd_test::CubeSpec();
    spec.Instanced = c.instanced;
    spec.Frames[0].NoCulling = c.noCulling;
    const HandleValue model = zd_test::MakeTestModel(zd_test::MakeTestModelBase(spec), spec);
    PlaceInView(ModelOf(model), c.behind ? static_cast<float>(-d - 500) : 0.0f);
    ModelCalls().clear();
    EXPECT_EQ(MV1_DrawModelRecord(ModelOf(model)), 0) << c.name;
    EXPECT_EQ(DrawnMeshes().size(), c.drawn) << c.name;
    DeleteAllModels();
    DeleteAllModelBases();
  }
}

TEST_F(ModelLayer, AWorkBufferThatCannotBeHadFailsTheDrawBeforeItsBegin) {
  StartOnDevice();
  const auto spec = zd_test::SixMeshesSpec();
  const HandleValue model = zd_test::MakeTestModel(zd_test::MakeTestModelBase(spec), spec);
  GetModelSystemState().AllocateWork = [](std::size_t) -> void* { return nullptr; };
  EXPECT_EQ(MV1_DrawModelRecord(ModelOf(model)), -1);
  EXPECT_TRUE(ModelCalls().empty());
  GetModelSystemState().AllocateWork = nullptr;
  EXPECT_EQ(MV1_DrawModelRecord(ModelOf(model)), 0);
  // Without the layer started nothing is drawn.
  TerminateModelSystem();
  ModelRecord stray{};
  EXPECT_EQ(MV1_DrawModelRecord(&stray), -1);
}

TEST_F(ModelLayer, TheDeferredDrawIsClearedBeforeItRuns) {
  StartOnDevice();
  const auto spec = zd_test::CubeSpec();
  const HandleValue model = zd_test::MakeTestModel(zd_test::MakeTestModelBase(spec), spec);
  PlaceInView(ModelOf(model));
  GetModelSystemState().DeferredDraw = ModelOf(model);
  // The back end's begin flushes again: the Model must not be drawn twice.
  GetMV1BackendTable(2).BeginDraw = [](ModelRecord* m) {
    zd_test::RecordedModel() = m;
    ModelCalls().push_back("BeginDraw");
    return MV1_FlushPendingModelDraw();
  };
  EXPECT_EQ(MV1_FlushPendingModelDraw(), 0);
  EXPECT_EQ(DrawnMeshes(), (Strings{"mesh 0"}));
  EXPECT_EQ(GetModelSystemState().DeferredDraw, nullptr);
}

struct TranslucencyCase {
  const char* name;
  zd_test::ModelMeshSpec mesh;
  bool textureAlpha;
  int expected;
};

TEST_F(ModelLayer, TranslucencyOfAMeshIsDecidedByBlendColoursAndTexture) {
  StartOnDevice();
  const TranslucencyCase cases[] = {
      {"opaque", {0, 1, 255}, false, 0},
      {"blend mode 0", {0, 0, 255}, false, 1},
      {"blend parameter 254", {0, 1, 254}, false, 1},
      {"translucent vertex colours", {0, 1, 255, false, true, true}, false, 1},
      {"opaque vertex colours", {0, 1, 255, false, true, false}, false, 0},
      {"diffuse texture with alpha", {0, 1, 255, false, false, false, 0}, true, 1},
      {"diffuse texture without alpha", {0, 1, 255, false, false, false, 0}, false, 0},
  };
  for (const TranslucencyCase& c : cases) {
    zd_test::ModelSpec spec = zd_test::CubeSpec();
    spec.Frames[0].Meshes[0] = c.mesh;
    spec.TextureHasAlpha = {c.textureAlpha};
    const HandleValue model = zd_test::MakeTestModel(zd_test::MakeTestModelBase(spec), spec);
    EXPECT_EQ(MV1_IsMeshTranslucent(model, 0), c.expected) << c.name;
    DeleteAllModels();
    DeleteAllModelBases();
  }
  // The answer is kept until a refresh; bad indices and handles answer -1.
  const auto spec = zd_test::CubeSpec();
  const HandleValue model = zd_test::MakeTestModel(zd_test::MakeTestModelBase(spec), spec);
  ModelRecord* m = ModelOf(model);
  EXPECT_EQ(MV1_IsMeshTranslucent(model, 0), 0);
  m->Meshes[0].Opacity = 0.5f;
  EXPECT_EQ(MV1_IsMeshTranslucent(model, 0), 0);
  ChangeFlags_Raise(m->Meshes[0].Change);
  EXPECT_EQ(MV1_IsMeshTranslucent(model, 0), 1);
  EXPECT_EQ(MV1_IsMeshTranslucent(model, 1), -1);
  EXPECT_EQ(MV1_IsMeshTranslucent(model, -1), -1);
  EXPECT_EQ(MV1_IsMeshTranslucent(model + 1, 0), -1);
}

}  // namespace
