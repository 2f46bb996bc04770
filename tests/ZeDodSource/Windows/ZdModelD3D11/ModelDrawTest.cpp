// The drawing half of the Direct3D 11 model back end on the recording fake device: which
// lists a mesh draws and how, the pixel-shader keys of the blend modes, the filters of the
// texture slots, the choice of shader pair by the lights, the double-precision matrices,
// instanced batches and a variant that cannot be made.
#include <cstring>
#include <string>
#include <vector>

#include "tests/ZeDodSource/Windows/ZdGraphicsD3D11/D3D11FakeFixture.h"
#include "tests/ZeDodSource/ZdModel/ModelFiles.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateInternal.h"
#include "ZeDodSource/Windows/ZdModelD3D11/ModelD3D11.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace {

using namespace ZeDod;
using Strings = std::vector<std::string>;

class ModelDraw : public zd_test::D3D11BackendOnFake {
 protected:
  void SetUp() override {
    D3D11BackendOnFake::SetUp();
    savedApi_ = GetGraphicsPlatformSettings().GraphicsApi;
    savedShaders_ = GetDraw3DState().Shaders;
    savedView_ = GetDraw3DState().Matrices.View;
    savedViewF_ = GetDraw3DState().Matrices.ViewF;
  }
  void TearDown() override {
    Graphics_D3D11_ShaderPack_CloseModel();
    TerminateModelSystem();
    ResetModelSystemForTest();
    GetModelD3D11State() = {};
    GetDraw3DState().Shaders = savedShaders_;
    GetDraw3DState().Matrices.View = savedView_;
    GetDraw3DState().Matrices.ViewF = savedViewF_;
    GetGraphicsPlatformSettings().GraphicsApi = savedApi_;
    D3D11BackendOnFake::TearDown();
  }
  int StartModels() {
    if (Start() < 0) return -1;
    GetGraphicsPlatformSettings().GraphicsApi = 2;
    GetGraphicsBackendState().HardwareRenderingFlag = 1;
    ResetModelSystemForTest();
    GetModelD3D11State() = {};
    ConnectModelD3D11Backend();
    return InitializeModelSystem();
  }
  // A Model of the written model file, with its buffers built on the fake device.
  ModelRecord* Load(const modeldata::ModelFileSpec& spec, const std::string& name) {
    const auto [base, model] = zd_test::LoadModel(zd_test::WriteAndReadModel(spec, name));
    if (model <= 0 || MV1_D3D11_BuildBaseVertexBuffers(base, 1, 0) != 0) return nullptr;
    ModelRecord* record = MV1_GetModelRecord(model, 0);
    for (int i = 0; i < record->MeshCount; ++i) {
      record->Meshes[i].InheritedOpacity = 1.0f;
      record->Meshes[i].DrawFlag = 1;
    }
    return record;
  }
  static Strings Draws() { return FakeD3D11CallsStartingWith("Context.DrawIndexed"); }
  static const float* Constants(int id, int offset) {
    return reinterpret_cast<const float*>(D3D11ConstantShadow(id) + offset);
  }
  int savedApi_ = 0;
  UserShaderState savedShaders_{};
  MatrixD savedView_{};
  Matrix savedViewF_{};
};

// A frame of one mesh with three one-triangle lists, toon kind 1 with an outline.
modeldata::ModelFileSpec ThreeListToon() {
  modeldata::ModelFileSpec s;
  s.Materials.resize(1);
  s.Materials[0].Kind = 1;
  s.Frames.resize(1);
  modeldata::AddTriangleMesh(s.Frames[0], modeldata::MeshSpec{});
  auto& lists = s.Frames[0].Meshes[0].Lists;
  lists[0].OutlineIndices = {0, 2, 1};
  lists.push_back(lists[0]);
  lists.push_back(lists[0]);
  return s;
}

TEST_F(ModelDraw, ASelectorDrawsOnlyItsListInBothPassesAndATransparentMeshNothing) {
  ASSERT_EQ(StartModels(), 0);
  ModelRecord* model = Load(ThreeListToon(), "three_lists");
  ASSERT_NE(model, nullptr);
  ModelMesh& mesh = model->Meshes[0];
  mesh.Material->OutlineWidth = 0.5f;
  const ModelTriangleList& list2 = mesh.BaseMesh->TriangleLists[2];
  ASSERT_EQ(MV1_D3D11_BeginDraw(model), 0);
  FakeD3D11ClearCalls();
  MV1_D3D11_DrawMesh(&mesh, 2);
  EXPECT_EQ(Draws(), (Strings{"Context.DrawIndexed(3, " + std::to_string(list2.FirstIndex) + ", " +
                                  std::to_string(list2.BaseVertex) + ")",
                              "Context.DrawIndexed(3, " + std::to_string(list2.OutlineFirstIndex) + ", " +
                                  std::to_string(list2.BaseVertex) + ")"}));
  // All three lists, twice; the outline pass with the outline width as the model scalar.
  FakeD3D11ClearCalls();
  MV1_D3D11_DrawMesh(&mesh, -1);
  EXPECT_EQ(Draws().size(), 6u);
  EXPECT_GT(D3D11DeviceState.ModelScalar, 0.0f);
  // Zero width and zero minimum: no outline.
  mesh.Material->OutlineWidth = 0.0f;
  FakeD3D11ClearCalls();
  MV1_D3D11_DrawMesh(&mesh, -1);
  EXPECT_EQ(Draws().size(), 3u);
  // A diffuse alpha of 1e-7 draws nothing; just above it draws.
  mesh.Material->Diffuse[3] = 1e-7f;
  FakeD3D11ClearCalls();
  MV1_D3D11_DrawMesh(&mesh, -1);
  EXPECT_TRUE(Draws().empty());
  mesh.Material->Diffuse[3] = 2e-7f;
  MV1_D3D11_DrawMesh(&mesh, -1);
  EXPECT_EQ(Draws().size(), 3u);
  MV1_D3D11_EndDraw();
}

TEST_F(ModelDraw, AModelsOwnBufferForAListDrawsFromVertexZero) {
  ASSERT_EQ(StartModels(), 0);
  modeldata::ModelFileSpec spec = modeldata::CubeModel();
  modeldata::AddCubeMesh(spec.Frames[0], modeldata::MeshSpec{});
  ModelRecord* model = Load(spec, "two_cubes");
  ASSERT_NE(model, nullptr);
  ModelMesh& second = model->Meshes[1];
  const ModelTriangleList& list = second.BaseMesh->TriangleLists[0];
  ASSERT_EQ(list.BaseVertex, 24);
  MV1_D3D11_BeginDraw(model);
  FakeD3D11ClearCalls();
  MV1_D3D11_DrawMesh(&second, -1);
  // After the first cube's 36 indices and its 36 outline indices.
  ASSERT_EQ(list.FirstIndex, 72);
  EXPECT_EQ(Draws(), (Strings{"Context.DrawIndexed(36, 72, 24)"}));
  D3D11_BUFFER_DESC desc{64 * 24, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  ID3D11Buffer* own = nullptr;
  ASSERT_EQ(D3D11Dev_CreateBuffer(&desc, nullptr, &own), S_OK);
  second.TriangleListEntries[0].DeviceBuffer = own;
  FakeD3D11ClearCalls();
  MV1_D3D11_DrawMesh(&second, -1);
  EXPECT_EQ(Draws(), (Strings{"Context.DrawIndexed(36, 72, 0)"}));
  EXPECT_EQ(D3D11DeviceState.VertexBuffer, own);
  MV1_D3D11_EndDraw();
  MV1_D3D11_ReleaseModelVertexBuffers(model->Header.Handle);
}

TEST_F(ModelDraw, BlendModesGiveTheirPixelShaderKeys) {
  ASSERT_EQ(StartModels(), 0);
  ModelRecord* model = Load(modeldata::CubeModel(), "cube_keys");
  ASSERT_NE(model, nullptr);
  ModelMesh& mesh = model->Meshes[0];
  struct Case {
    int mode, alphaTest, key;
  };
  // Mode 7 is none of the known ones: the key before it stays.
  const Case cases[] = {{10, 0, 10}, {3, 0, 16}, {1, 1, 17}, {2, 1, 18}, {1, 0, 1}, {2, 0, 2},
                        {0, 1, 0},   {4, 0, 4},  {11, 0, 11}, {14, 1, 14}, {7, 0, 14}};
  for (const Case& c : cases) {
    mesh.BlendModeOverride = c.mode;
    model->AlphaTest = static_cast<std::uint8_t>(c.alphaTest);
    ASSERT_EQ(MV1_D3D11_SetMeshMaterial(&mesh), 1);
    EXPECT_EQ(D3D11DeviceState.BlendKey.TableIndex, c.key) << c.mode << " " << c.alphaTest;
  }
}

TEST_F(ModelDraw, TextureFilterModesMapToTheDeviceFilters) {
  ASSERT_EQ(StartModels(), 0);
  modeldata::ModelFileSpec spec = modeldata::CubeModel();
  spec.Textures.resize(1);
  spec.Materials[0].DiffuseTexture = 0;
  ModelRecord* model = Load(spec, "cube_textured");
  ASSERT_NE(model, nullptr);
  const unsigned expected[8] = {0, 21, 85, 20, 28, 40, 16, 24};
  for (int mode = 0; mode < 8; ++mode) {
    model->Textures[0].FilterMode = mode;
    model->Textures[0].AddressU = 2;
    model->Textures[0].AddressV = 4;
    MV1_D3D11_SetMeshTextures(&model->Meshes[0]);
    EXPECT_EQ(D3D11DeviceState.Samplers[0].Desc.Filter, expected[mode]) << mode;
    EXPECT_EQ(D3D11DeviceState.Samplers[0].Desc.AddressU, 2u);
    EXPECT_EQ(D3D11DeviceState.Samplers[0].Desc.AddressV, 4u);
    EXPECT_EQ(D3D11DeviceState.Samplers[0].Desc.AddressW, 3u);
  }
}

TEST_F(ModelDraw, FourLightsChooseThePerPixelPairAndTwoThePerVertexPair) {
  ASSERT_EQ(StartModels(), 0);
  ModelRecord* model = Load(modeldata::CubeModel(), "cube_lights");
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(Graphics_D3D11_ShaderPack_LoadModel(), 1);
  const ShaderModelCodes& c = D3D11ShaderPacks.ModelCodes;
  const ShaderModelObjects& o = D3D11ShaderPacks.ModelObjects;
  const auto vertex = [&](const ShaderCodeRecord& r) { return o.Vertex[ModelCodeIndex(c, &r)]; };
  const auto pixel = [&](const ShaderCodeRecord& r) { return o.Pixel[ModelCodeIndex(c, &r) - kModelVertexCodeCount]; };
  D3D11LightRecord directional{};
  directional.Type = 3;
  directional.Direction[2] = 1.0f;
  Graphics_D3D11_DeviceState_SetLightingEnable(1);
  for (int i = 0; i < 4; ++i) {
    Graphics_D3D11_DeviceState_SetLight(i, directional);
    Graphics_D3D11_DeviceState_SetLightEnable(i, 1);
  }
  ASSERT_EQ(MV1_D3D11_ShaderSetup(&model->Meshes[0], 0, 0), 1);
  ASSERT_NE(vertex(c.PixelLitVertex[0][0][0][0]), nullptr);
  EXPECT_EQ(D3D11DeviceState.VertexShader, vertex(c.PixelLitVertex[0][0][0][0]));
  EXPECT_EQ(D3D11DeviceState.PixelShader, pixel(c.PixelLitPixel[0][0][0][3][0]));
  // Two directional lights: vertex combination (3, 3, 0) is the 17th of the a >= b >= c
  // enumeration, pixel combination (directional, directional, off) the 8th.
  Graphics_D3D11_DeviceState_SetLightEnable(2, 0);
  Graphics_D3D11_DeviceState_SetLightEnable(3, 0);
  ASSERT_EQ(MV1_D3D11_ShaderSetup(&model->Meshes[0], 0, 0), 1);
  EXPECT_EQ(D3D11DeviceState.VertexShader, vertex(c.VertexLitVertex[0][0][0][0][16]));
  EXPECT_EQ(D3D11DeviceState.PixelShader, pixel(c.VertexLitPixel[0][0][0][7][0]));
  EXPECT_EQ(D3D11DeviceState.InputLayout, Graphics_D3D11_InputLayout_Model(0, 0));
  // The same with the device preferring per-pixel lighting.
  GetModelD3D11State().PreferPixelLighting = 1;
  ASSERT_EQ(MV1_D3D11_ShaderSetup(&model->Meshes[0], 0, 0), 1);
  EXPECT_EQ(D3D11DeviceState.PixelShader, pixel(c.PixelLitPixel[0][0][0][1][0]));
}

TEST_F(ModelDraw, DoublePrecisionAppliesTheViewUnlessAShadowMapIsInUse) {
  ASSERT_EQ(StartModels(), 0);
  ModelRecord* model = Load(modeldata::CubeModel(), "cube_double");
  ASSERT_NE(model, nullptr);
  // The setting outlives a draw-settings reset, so the case puts it back itself.
  GetDrawSettings().UseDoubleMatrices = 1;
  struct SettingBack {
    ~SettingBack() { ZeDod::GetDrawSettings().UseDoubleMatrices = 0; }
  } settingBack;
  ModelAffine& frame = model->Frames[0].LocalToWorld;
  const double frameRows[3][4] = {{0, -1, 0, 100000000.25}, {1, 0, 0, 2}, {0, 0, 1, 3}};
  std::memcpy(frame.D, frameRows, sizeof frameRows);
  MatrixD& view = GetDraw3DState().Matrices.View;
  MatrixIdentityD(&view);
  view.m[3][0] = -100000000.0;
  view.m[3][1] = 20.0;
  view.m[3][2] = 30.0;
  Matrix& viewF = GetDraw3DState().Matrices.ViewF;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) viewF.m[i][j] = static_cast<float>(view.m[i][j]);
  MV1_D3D11_BeginDraw(model);

  // No shadow map: the product in doubles (the frame, then the view's translation), the view
  // set back to the stored float view after the draw.
  GetDraw3DState().Shaders.ShadowMapSlots[0] = 0;
  const float marker[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  Graphics_D3D11_DeviceState_SetViewMatrix(marker);
  MV1_D3D11_DrawMesh(&model->Meshes[0], -1);
  const float product[12] = {0, -1, 0, 0.25f, 1, 0, 0, 22, 0, 0, 1, 33};
  EXPECT_EQ(std::memcmp(Constants(kConstTransform, 176), product, sizeof product), 0);
  const float viewRows[12] = {1, 0, 0, -100000000.0f, 0, 1, 0, 20, 0, 0, 1, 30};
  EXPECT_EQ(std::memcmp(Constants(kConstTransform, 128), viewRows, sizeof viewRows), 0);

  // A shadow map in use: the frame converted as it is, the view untouched.
  GetDraw3DState().Shaders.ShadowMapSlots[0] = 7;
  Graphics_D3D11_DeviceState_SetViewMatrix(marker);
  MV1_D3D11_DrawMesh(&model->Meshes[0], -1);
  // In floats the quarter is lost at this size: only the product in doubles keeps it.
  const float converted[12] = {0, -1, 0, static_cast<float>(100000000.25), 1, 0, 0, 2, 0, 0, 1, 3};
  EXPECT_EQ(std::memcmp(Constants(kConstTransform, 176), converted, sizeof converted), 0);
  const float markerRows[12] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0};
  EXPECT_EQ(std::memcmp(Constants(kConstTransform, 128), markerRows, sizeof markerRows), 0);
  MV1_D3D11_EndDraw();
}

TEST_F(ModelDraw, TenInstancesAtCapacityFourDrawFourFourAndTwo) {
  ASSERT_EQ(StartModels(), 0);
  ModelRecord* model = Load(modeldata::InstancedBoxModel(), "instanced");
  ASSERT_NE(model, nullptr);
  std::vector<float> matrices(10 * 12);
  for (int k = 0; k < 10; ++k) {
    float* m = &matrices[static_cast<std::size_t>(k) * 12];
    const float rows[12] = {1, 0, 0, static_cast<float>(10 * k), 0, 1, 0, 0, 0, 0, 1, 0};
    std::memcpy(m, rows, sizeof rows);
  }
  model->InstanceMatrices = matrices.data();
  model->InstanceCount = 10;
  MV1_D3D11_BeginDraw(model);
  FakeD3D11ClearCalls();
  MV1_D3D11_DrawMesh(&model->Meshes[0], -1);
  EXPECT_EQ(Draws(), (Strings{"Context.DrawIndexed(144, 0, 0)", "Context.DrawIndexed(144, 0, 0)",
                              "Context.DrawIndexed(72, 0, 0)"}));
  // The last batch: instances 8 and 9 in the first two matrices of the skinning constants.
  EXPECT_EQ(Constants(kConstLocalMatrix, 0)[3], 80.0f);
  EXPECT_EQ(Constants(kConstLocalMatrix, 48)[3], 90.0f);
  MV1_D3D11_EndDraw();
  model->InstanceMatrices = nullptr;
}

TEST_F(ModelDraw, AMissingVertexShaderIsLoggedAndOnlyItsListIsSkipped) {
  ASSERT_EQ(StartModels(), 0);
  // The skinned square's mesh with a rigid triangle list after its four-bone list.
  modeldata::ModelFileSpec spec = modeldata::SkinnedQuadModel();
  modeldata::MeshSpec& mesh = spec.Frames[0].Meshes[0];
  modeldata::TriangleListSpec rigid;
  for (int v = 0; v < 3; ++v) {
    const float p[3] = {static_cast<float>(v), 0, 0}, n[3] = {0, 0, 1};
    modeldata::AddRigidVertex(rigid, static_cast<std::uint32_t>(v), p, n);
  }
  rigid.Indices = {0, 1, 2};
  mesh.Lists.push_back(rigid);
  ModelRecord* model = Load(spec, "two_kinds");
  ASSERT_NE(model, nullptr);
  const ModelTriangleList& second = model->Meshes[0].BaseMesh->TriangleLists[1];
  // The four-bone list's vertex shader missing from the pair its state chooses: the per-vertex
  // pair of lighting without lights (combination 0) logs the second message, the per-pixel
  // pair of the plain draw mode the first.
  struct Case {
    const char* name;
    int drawMode;
    const char* message;
  };
  const Case cases[] = {
      {"per-vertex pair", 0, "MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２"},
      {"per-pixel pair", 1, "MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graphics_D3D11_ShaderPack_CloseModel();
    ASSERT_EQ(Graphics_D3D11_ShaderPack_LoadModel(), 1);
    ShaderModelCodes& codes = D3D11ShaderPacks.ModelCodes;
    (c.drawMode == 1 ? codes.PixelLitVertex[0][1][0][0] : codes.VertexLitVertex[0][1][0][0][0]).Code = nullptr;
    GetModelSystemState().DrawModeSelector = c.drawMode;
    log_.clear();
    MV1_D3D11_BeginDraw(model);
    Graphics_D3D11_DeviceState_SetLightingEnable(1);
    FakeD3D11ClearCalls();
    MV1_D3D11_DrawMesh(&model->Meshes[0], -1);
    EXPECT_TRUE(Logged(c.message)) << log_;
    EXPECT_EQ(Draws(), (Strings{"Context.DrawIndexed(3, " + std::to_string(second.FirstIndex) + ", " +
                                std::to_string(second.BaseVertex) + ")"}));
    MV1_D3D11_EndDraw();
  }
  GetModelSystemState().DrawModeSelector = 0;
}

}  // namespace
