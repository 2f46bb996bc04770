// Start and end of the model layer, its handles' release, the device hooks and the draw of a
// Model through the model back end (a recording table), on the recording device back end.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdModel/ModelTestSupport.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace {

using namespace ZeDod;
using zd_test::BaseOf;
using zd_test::LoadModel;
using zd_test::ModelCalls;
using zd_test::ModelOf;
using zd_test::ReadTestModel;
using zd_test::WriteAndReadModel;
using Strings = std::vector<std::string>;

// Every frame of the Model moved to the screen centre on the z = 0 plane (in view).
void PlaceInView(ModelRecord* model, float z = 0) {
  // Column 3 of the 3x4 matrix holds the translation, so these writes move the frame and leave its
  // rotation and scale alone. They go straight into LocalToWorld, the world matrix, so a child
  // frame needs its own write and does not follow its parent.
  for (int f = 0; f < model->Base->FrameCount; ++f) {
    model->Frames[f].LocalToWorld.F[0][3] = 320;
    model->Frames[f].LocalToWorld.F[1][3] = 240;
    model->Frames[f].LocalToWorld.F[2][3] = z;
  }
}

class ModelLayer : public zd_test::ModelLayerTest {};

// Without a model back end joined, every operation answers 0 and a mesh draw does nothing, on
// either device and on the software path.
TEST(ModelBackendDispatch, AFreshTableAnswersZeroOnEveryPath) {
  // This test uses plain TEST, so no fixture prepares the state. The reset comes first because the
  // model state is shared by the whole process and an earlier test may have left a back end
  // joined.
  ZeDod::ResetModelSystemForTest();
  // The setting is global, so it is kept here and put back after the loop. The checks inside are
  // EXPECTs for that reason: an ASSERT would return early and leave a changed GraphicsApi to later
  // tests.
  const int kept = ZeDod::GetGraphicsPlatformSettings().GraphicsApi;
  for (const int api : {0, 1, 2}) {
    ZeDod::GetGraphicsPlatformSettings().GraphicsApi = api;
    ZeDod::ModelTriangleList list{};
    ZeDod::ModelRecord model{};
    ZeDod::ModelMesh mesh{};
    EXPECT_EQ(ZeDod::MV1_Backend_Terminate(), 0) << api;
    EXPECT_EQ(ZeDod::MV1_Backend_ReleaseTriangleListWork(&list), 0) << api;
    EXPECT_EQ(ZeDod::MV1_Backend_BuildBaseVertexBuffers(1, 0), 0) << api;
    EXPECT_EQ(ZeDod::MV1_Backend_BuildModelVertexBuffers(1, 1), 0) << api;
    EXPECT_EQ(ZeDod::MV1_Backend_ReleaseBaseVertexBuffers(1), 0) << api;
    EXPECT_EQ(ZeDod::MV1_Backend_ReleaseModelVertexBuffers(1), 0) << api;
    EXPECT_EQ(ZeDod::MV1_Backend_UpdateShapeVertices(1), 0) << api;
    EXPECT_EQ(ZeDod::MV1_Backend_BeginDraw(&model), 0) << api;
    EXPECT_EQ(ZeDod::MV1_Backend_EndDraw(), 0) << api;
    // There is no answer to check here. The call passes by returning with a zeroed mesh.
    ZeDod::MV1_Backend_DrawMesh(&mesh);
  }
  ZeDod::GetGraphicsPlatformSettings().GraphicsApi = kept;
}

// With the software renderer, start answers 0 but registers no handle type and leaves Initialized
// at 0. The hooks called afterwards must cope with that: the restore answers -1, while release,
// flush and end answer 0. The recording back end is joined all the same, so the empty log at the
// end shows that not even Terminate was passed on to it.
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
  // Start makes no default textures. The handles stay at -1, meaning not made, until something
  // asks for them.
  EXPECT_EQ(GetModelSystemState().WhiteTexture, -1);
  EXPECT_EQ(GetModelSystemState().StepRampTexture, -1);
  EXPECT_EQ(GetModelSystemState().SmoothRampTexture, -1);
  const auto cube = ReadTestModel("cube");
  const HandleValue base = zd_test::MakeModelBase(cube);
  ASSERT_GT(base, 0);
  const HandleValue model = zd_test::MakeModel(base, cube);
  ASSERT_GT(model, 0);
  // A second start changes nothing: the handles stay.
  EXPECT_EQ(InitializeModelSystem(), 0);
  EXPECT_NE(LookupHandleRecord(model), nullptr);

  EXPECT_EQ(TerminateModelSystem(), 0);
  // The log was not cleared after loading, so this also shows that making the handles and the
  // second start recorded nothing. The Model goes before the base it refers to, the cube's one
  // triangle list gives one ReleaseTriangleListWork, and Terminate comes last, once no record is
  // left that needs the back end.
  EXPECT_EQ(ModelCalls(), (Strings{"ReleaseModel", "ReleaseBase", "ReleaseTriangleListWork", "Terminate"}));
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODELBASE].UsedFlag, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODEL].UsedFlag, 0);
  ModelCalls().clear();
  // A second end answers 0 and must not reach the back end again.
  EXPECT_EQ(TerminateModelSystem(), 0);
  EXPECT_TRUE(ModelCalls().empty());
}

// The end with handles still loaded, as a program that leaves them does: two Models sharing a
// base, a base no Model took and a Model whose base is released first. Each record is given back
// once (the sanitizer builds catch a second free).
TEST_F(ModelLayer, TheEndGivesBackHandlesStillLoadedOnce) {
  StartOnDevice();
  const auto cube = ReadTestModel("cube");
  const HandleValue shared = zd_test::MakeModelBase(cube);
  const HandleValue untaken = zd_test::MakeModelBase(cube);
  const HandleValue first = zd_test::MakeModel(shared, cube);
  const HandleValue second = zd_test::MakeModel(shared, cube);
  ASSERT_GT(untaken, 0);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  // Making a Model adds one holder to its base, so two Models give 2. The base `untaken` has no
  // Model to take it along, so the end has to find it by itself.
  EXPECT_EQ(BaseOf(shared)->ReferenceCount, 2);
  ModelCalls().clear();
  EXPECT_EQ(TerminateModelSystem(), 0);
  const Strings calls = ModelCalls();
  // Releases are counted and not compared as a sequence, because the order among several handles
  // is not the point here. Two Models and two bases must give two of each: a third would be a
  // double release, a missing one a leak.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReleaseModel"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReleaseBase"), 2);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODELBASE].UsedFlag, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODEL].UsedFlag, 0);
  // Started again, the layer takes new handles and ends cleanly once more.
  ASSERT_EQ(InitializeModelSystem(), 0);
  const HandleValue again = zd_test::MakeModel(zd_test::MakeModelBase(cube), cube);
  EXPECT_GT(again, 0);
  EXPECT_EQ(TerminateModelSystem(), 0);
}

TEST_F(ModelLayer, TheDeviceHooksReleaseAndRebuildEveryRecordsBuffers) {
  StartOnDevice();
  // The binding follows the declaration order of LoadedModel, Base and then Model. Both have the
  // same type, so swapping those fields would swap the names here without a compile error.
  const auto [base, model] = LoadModel(ReadTestModel("cube"));
  ASSERT_GT(model, 0);
  // Only the device side goes: the handles and their records outlive the release, as the two
  // lookups at the end check. The restore then has records to build from, and for the cube it asks
  // for one base build and no Model build.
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
  const auto cube = ReadTestModel("cube");
  const HandleValue base = zd_test::MakeModelBase(cube);
  const HandleValue first = zd_test::MakeModel(base, cube);
  const HandleValue second = zd_test::MakeModel(base, cube);
  ASSERT_GT(second, 0);
  // The base keeps its Models in a linked list in the order they were made. Releasing `first` must
  // unlink it, which makes `second` the head with no Prev and brings both counts from 2 to 1.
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
  // The count was 1 and is raised to 2 by hand, as if someone else held the base. This release
  // takes it back to 1, which is the answer, and the record stays. Releasing `second` then brings
  // it to 0 and takes the base with it, so the log holds a single ReleaseBase.
  EXPECT_EQ(ReleaseModelBaseRecord(&BaseOf(base)->Header), 1);
  EXPECT_EQ(ReleaseHandle(second, 0, 0), 0);
  EXPECT_EQ(ModelCalls(), (Strings{"ReleaseModel", "ReleaseModel", "ReleaseBase", "ReleaseTriangleListWork"}));
  EXPECT_EQ(BaseOf(base), nullptr);

  // A Model never set up frees only its own block; no ModelBase is touched.
  const HandleValue bare = NewHandle(HANDLETYPE_MODEL, 0, -1);
  // The block has to come from the library's own heap, because the release of the handle gives it
  // back there.
  ModelOf(bare)->DataBlock = ZD_MALLOC(64);
  ModelCalls().clear();
  EXPECT_EQ(ReleaseHandle(bare, 0, 0), 0);
  EXPECT_TRUE(ModelCalls().empty());
}

// `selector` goes into TranslucentDrawSelector, `materialOrder` picks the file to load, and
// `drawn` is the exact sequence of mesh draws expected.
struct OrderCase {
  const char* name;
  int selector;
  bool materialOrder;
  Strings drawn;
};

TEST_F(ModelLayer, SixMeshesAreListedOpaqueTranslucentLateOrByMaterial) {
  StartOnDevice();
  // Meshes 0 and 4 are opaque, 1 and 5 translucent, 2 and 3 late translucent. Selector 0 draws the
  // three groups in that order, 1 leaves out the opaque group and 2 draws nothing else. Within a
  // group the mesh order is kept, so the full sequence is 0, 4, 1, 5, 2, 3.
  const OrderCase cases[] = {
      {"all lists", 0, false, {"mesh 0", "mesh 4", "mesh 1", "mesh 5", "mesh 2", "mesh 3"}},
      {"translucent only", 1, false, {"mesh 1", "mesh 5", "mesh 2", "mesh 3"}},
      {"opaque only", 2, false, {"mesh 0", "mesh 4"}},
      // Materials 2, 0, 1 in frame 0 and 0, 0, 1 in frame 1: equal ones keep frame and mesh order.
      {"material order", 0, true, {"mesh 1", "mesh 3", "mesh 4", "mesh 2", "mesh 5", "mesh 0"}},
  };
  // The material order is a flag in the model file, so it needs a file of its own. The name
  // differs from six_meshes because the folder is shared by the whole process and other tests read
  // that file.
  auto byMaterial = modeldata::SixMeshesModel();
  byMaterial.MaterialOrder = true;
  const auto sixByMaterial = WriteAndReadModel(byMaterial, "six_meshes_by_material");
  const auto six = ReadTestModel("six_meshes");
  for (const OrderCase& c : cases) {
    const HandleValue model = LoadModel(c.materialOrder ? sixByMaterial : six).Model;
    PlaceInView(ModelOf(model));
    GetModelSystemState().TranslucentDrawSelector = c.selector;
    ModelCalls().clear();
    EXPECT_EQ(MV1_DrawModelRecord(ModelOf(model)), 0) << c.name;
    EXPECT_EQ(DrawnMeshes(), c.drawn) << c.name;
    EXPECT_EQ(ModelCalls().front(), "BeginDraw") << c.name;
    EXPECT_EQ(ModelCalls().back(), "EndDraw") << c.name;
    // Models go before the bases they hold. The releases are recorded too, which is why the log is
    // cleared again before the next draw.
    DeleteAllModels();
    DeleteAllModelBases();
  }
}

TEST_F(ModelLayer, AFrameHiddenSinceTheLastDrawIsSkippedInTheSameDraw) {
  StartOnDevice();
  const HandleValue model = LoadModel(ReadTestModel("six_meshes")).Model;
  ModelRecord* m = ModelOf(model);
  PlaceInView(m);
  // The first draw works out the inherited visibility, so the second one has a stored result that
  // the hidden frame must overturn.
  ASSERT_EQ(MV1_DrawModelRecord(m), 0);
  EXPECT_EQ(DrawnMeshes().size(), 6u);
  m->Frames[1].Visible = 0;
  // Writing Visible does not by itself tell the draw that anything changed. Raising the bits makes
  // the next draw refresh frame 1 and its meshes 3 to 5, which leaves 0, 1 and 2.
  ChangeFlags_Raise(m->Frames[1].Change);
  ModelCalls().clear();
  ASSERT_EQ(MV1_DrawModelRecord(m), 0);
  EXPECT_EQ(DrawnMeshes(), (Strings{"mesh 0", "mesh 1", "mesh 2"}));
  // The additive colour of the draw settings is put back after the draw.
  SetAdditiveColourRGB(10, 20, 30);
  ASSERT_EQ(MV1_DrawModelRecord(m), 0);
  int r, g, b;
  GetAdditiveColourRGB(&r, &g, &b);
  // The three colours are packed into one number for a single check: 10 * 10000 + 20 * 100 + 30 =
  // 102030.
  EXPECT_EQ(r * 10000 + g * 100 + b, 102030);
}

TEST_F(ModelLayer, AUserGraphOnATextureAdvancesItsMovieAtEachDraw) {
  StartOnDevice();
  auto spec = modeldata::CubeModel();
  spec.Textures.resize(2);
  const HandleValue model = LoadModel(WriteAndReadModel(spec, "cube_two_textures")).Model;
  ModelRecord* m = ModelOf(model);
  ASSERT_EQ(m->TextureCount, 2);
  m->Textures[1].UserGraphFlag = 1;
  m->Textures[1].UserGraph = 0x04000123;
  // A lambda without captures can use this vector only because it is static. It therefore outlives
  // the test, and the clear keeps a repeated run in the same process from seeing old entries.
  static std::vector<int> updated;
  updated.clear();
  GetGraphicsModuleHost().UpdateMovieFrame = [](int graph) { updated.push_back(graph); };
  ASSERT_EQ(MV1_DrawModelRecord(m), 0);
  ASSERT_EQ(MV1_DrawModelRecord(m), 0);
  // Two draws give two entries. Texture 0 has no user graph and adds none.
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
  // The distance is half of a 480 high screen over the tangent of 30 degrees, about 415.7. The
  // frame behind the camera is put at z = -d - 500, about -915.7, which is 500 further back than
  // the camera.
  const double d = 240 / 0.57735026;  // the camera's distance in front of the z = 0 plane
  for (const Case& c : cases) {
    auto spec = modeldata::CubeModel();
    // Instancing is a flag of the whole model and NoCulling one of a single frame; both come from
    // the file. The same file name is written anew for each case, which works because its data is
    // read back before the next write.
    spec.InstancedDraw = c.instanced;
    spec.Frames[0].NoCulling = c.noCulling;
    const HandleValue model = LoadModel(WriteAndReadModel(spec, "cube_culling")).Model;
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
  const HandleValue model = LoadModel(ReadTestModel("six_meshes")).Model;
  // The hook stands in for the allocator of the draw's work buffer. The draw must fail before
  // BeginDraw, since a begin without its end would leave the back end in the middle of a draw.
  // Setting the hook to nullptr brings the usual allocation back.
  GetModelSystemState().AllocateWork = [](std::size_t) -> void* { return nullptr; };
  EXPECT_EQ(MV1_DrawModelRecord(ModelOf(model)), -1);
  EXPECT_TRUE(ModelCalls().empty());
  GetModelSystemState().AllocateWork = nullptr;
  EXPECT_EQ(MV1_DrawModelRecord(ModelOf(model)), 0);
  // Without the layer started nothing is drawn.
  TerminateModelSystem();
  // The zeroed record has no Base, so the -1 must come from the check that the layer is started,
  // before the draw follows that pointer.
  ModelRecord stray{};
  EXPECT_EQ(MV1_DrawModelRecord(&stray), -1);
}

TEST_F(ModelLayer, TheDeferredDrawIsClearedBeforeItRuns) {
  StartOnDevice();
  const HandleValue model = LoadModel(ReadTestModel("cube")).Model;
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
  int blendMode, blendParam;
  bool vertexDiffuse, translucentColours, textured, textureAlpha;
  int expected;
};

TEST_F(ModelLayer, TranslucencyOfAMeshIsDecidedByBlendColoursAndTexture) {
  StartOnDevice();
  // The first row is opaque, with blend mode 1 and parameter 255, and the rows after it vary from
  // it. Translucent vertex colours are paired with VertexDiffuse, which makes the mesh use them,
  // and texture alpha with a material that refers to the texture.
  const TranslucencyCase cases[] = {
      {"opaque", 1, 255, false, false, false, false, 0},
      {"blend mode 0", 0, 255, false, false, false, false, 1},
      {"blend parameter 254", 1, 254, false, false, false, false, 1},
      {"translucent vertex colours", 1, 255, true, true, false, false, 1},
      {"opaque vertex colours", 1, 255, true, false, false, false, 0},
      {"diffuse texture with alpha", 1, 255, false, false, true, true, 1},
      {"diffuse texture without alpha", 1, 255, false, false, true, false, 0},
  };
  for (const TranslucencyCase& c : cases) {
    modeldata::ModelFileSpec spec;
    spec.Materials.resize(1);
    spec.Textures.resize(1);
    // The texture is in the file in every case. Its alpha can matter only when the material below
    // names it as its diffuse texture.
    spec.Textures[0].HasAlpha = c.textureAlpha;
    if (c.textured) spec.Materials[0].DiffuseTexture = 0;
    spec.Frames.resize(1);
    modeldata::MeshSpec mesh;
    mesh.BlendModeOverride = c.blendMode;
    mesh.BlendParamOverride = c.blendParam;
    mesh.VertexDiffuse = c.vertexDiffuse;
    mesh.TranslucentVertexColour = c.translucentColours;
    modeldata::AddCubeMesh(spec.Frames[0], mesh);
    const HandleValue model = LoadModel(WriteAndReadModel(spec, "cube_translucency")).Model;
    EXPECT_EQ(MV1_IsMeshTranslucent(model, 0), c.expected) << c.name;
    DeleteAllModels();
    DeleteAllModelBases();
  }
  // The answer is kept until a refresh; bad indices and handles answer -1.
  const HandleValue model = LoadModel(ReadTestModel("cube")).Model;
  ModelRecord* m = ModelOf(model);
  EXPECT_EQ(MV1_IsMeshTranslucent(model, 0), 0);
  // The new opacity alone leaves the stored answer at 0. Raising the mesh's change bits makes the
  // next question compute it again, and 0.5 then gives 1.
  m->Meshes[0].Opacity = 0.5f;
  EXPECT_EQ(MV1_IsMeshTranslucent(model, 0), 0);
  ChangeFlags_Raise(m->Meshes[0].Change);
  EXPECT_EQ(MV1_IsMeshTranslucent(model, 0), 1);
  EXPECT_EQ(MV1_IsMeshTranslucent(model, 1), -1);
  EXPECT_EQ(MV1_IsMeshTranslucent(model, -1), -1);
  EXPECT_EQ(MV1_IsMeshTranslucent(model + 1, 0), -1);
}

}  // namespace
