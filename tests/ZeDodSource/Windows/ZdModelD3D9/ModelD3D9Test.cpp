// The Direct3D 9 model back end on the recording fake device: the vertex formats of every
// chain read back from the locked buffers against the test's own packer (written from the
// format table: offsets of position, bones, tangent frame, normal, colours and coordinate
// sets, and the strides), which chains get buffers on which devices, totals beyond 32 bits,
// and the CPU toon lighting against hand-worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/D3D9FakeDeviceFixture.h"
#include "tests/ZeDodSource/ZdModel/ModelBackendSlots.h"
#include "tests/ZeDodSource/ZdModel/ModelFiles.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdModelD3D9/ModelD3D9.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace {

using namespace ZeDod;

// Puts the model system on top of the fake device. A test calls StartModels first and stops if it
// fails. TearDown undoes only what StartModels got round to changing, which models_ records.
class ModelD3D9OnFake : public zd_test::D3D9FakeDevice {
 protected:
  // The order matters: the device must be up first, then the model tables and the back end's own
  // state are reset, then the back end joins the fresh tables, and only then is the model system
  // initialised. The shaders argument decides only whether the device record says its shaders are
  // usable.
  bool StartModels(bool shaders) {
    FakeD3D9Setup setup;
    setup.GivesVertexBuffers = true;
    if (!StartDevice(setup)) return false;
    // Kept so that TearDown can put the setting back, since it is global and outlives the test.
    savedApi_ = GetGraphicsPlatformSettings().GraphicsApi;
    GetGraphicsPlatformSettings().GraphicsApi = 1;
    GetGraphicsBackendState().HardwareRenderingFlag = 1;
    ResetModelSystemForTest();
    GetModelD3D9State() = {};
    ConnectModelD3D9Backend();
    D3D9Shaders.ShaderUsable = shaders ? 1 : 0;
    // Set before InitializeModelSystem runs, so that a failed initialisation is still cleaned up
    // by TearDown. When StartDevice fails it stays false and savedApi_, never filled in, is not
    // written back.
    models_ = true;
    return InitializeModelSystem() == 0;
  }
  void TearDown() override {
    if (models_) {
      TerminateModelSystem();
      ResetModelSystemForTest();
      GetModelD3D9State() = {};
      D3D9Shaders.ShaderUsable = 0;
      GetGraphicsPlatformSettings().GraphicsApi = savedApi_;
      GetGraphicsBackendState().HardwareRenderingFlag = 0;
    }
    // The device goes last, so the model system is terminated while the fake device still exists.
    D3D9FakeDevice::TearDown();
  }
  static ModelBaseRecord* Base(HandleValue handle) { return MV1_GetModelBaseRecord(handle, 0); }
  // Counts recorded calls by prefix, so a bare method name counts every call of it, while a text
  // ending in the closing bracket pins down all the arguments.
  static int Calls(const std::string& prefix) { return static_cast<int>(FakeD3D9CallsStartingWith(prefix).size()); }

  int savedApi_ = 0;
  bool models_ = false;
};

// The format table: offsets of each field (-1: none) and the stride without coordinate sets.
struct FormatRow {
  // Byte offsets within one vertex. bones and weights have a second entry only for the kind with
  // eight bones, and sets is where the first coordinate set begins.
  int position, bones[2], weights[2], tangent, binormal, normal, diffuse, specular, sets, stride;
};
// Indexed by vertex kind, then by whether the material has a normal map. Kind 1 without one, for
// example: position at 0, four index bytes at 12, four float weights at 16, normal at 32, the two
// colours at 44 and 48, and coordinate sets from 52.
constexpr FormatRow kFormats[3][2] = {
    {{0, {-1, -1}, {-1, -1}, -1, -1, 12, 24, 28, 32, 64}, {0, {-1, -1}, {-1, -1}, 12, 24, 36, 48, 52, 56, 56}},
    {{0, {12, -1}, {16, -1}, -1, -1, 32, 44, 48, 52, 52}, {0, {12, -1}, {16, -1}, 32, 44, 56, 68, 72, 76, 76}},
    {{0, {12, 16}, {20, 36}, -1, -1, 52, 64, 68, 72, 72}, {0, {12, 16}, {20, 36}, 52, 64, 76, 88, 92, 96, 96}},
};

// The model of a vertex kind with `sets` coordinate sets and distinct values everywhere.
modeldata::ModelFileSpec FormatModel(int kind, int normalMap, int sets) {
  modeldata::ModelFileSpec spec = kind == 0   ? modeldata::CubeModel()
                                  : kind == 1 ? modeldata::SkinnedQuadModel()
                                              : modeldata::EightBoneModel();
  modeldata::FrameSpec& frame = spec.Frames[0];
  // Nine floats per entry: normal, tangent, binormal. They differ within an entry, so a swapped
  // vector shows up: entry 2 holds 2.125, 2.25, 2.375 as its normal and starts its tangent at 2.5.
  // Eighths are exact in a float, which allows comparison byte by byte.
  for (std::size_t i = 0; i < frame.Normals.size(); ++i)
    for (int c = 0; c < 9; ++c) frame.Normals[i][c] = static_cast<float>(i) + 0.125f * static_cast<float>(c + 1);
  modeldata::MeshSpec& mesh = frame.Meshes[0];
  mesh.TexCoordCount = sets;
  for (std::size_t v = 0; v < mesh.Vertices.size(); ++v) {
    const int i = static_cast<int>(v);
    mesh.Vertices[v].Diffuse = modeldata::Bgra(i, 2 * i, 3 * i, 200);
    mesh.Vertices[v].Specular = modeldata::Bgra(250 - i, i, 7, 100);
    // All eight pairs are filled whatever the set count is, so a pair beyond the count that slips
    // into a buffer is noticed. Vertex 3, pair 2 gets 32 and 32.5.
    for (int s = 0; s < 8; ++s) {
      mesh.Vertices[v].TexCoords[s][0] = static_cast<float>(10 * i + s);
      mesh.Vertices[v].TexCoords[s][1] = static_cast<float>(10 * i + s) + 0.5f;
    }
  }
  // The normal map count of the mesh's material is what moves the mesh between the two format
  // columns.
  spec.Materials[static_cast<std::size_t>(mesh.Material)].NormalMapCount = normalMap;
  return spec;
}

void Expect(const unsigned char* got, int offset, const void* want, int bytes, const std::string& what) {
  // A negative offset means the format has no such field, so there is nothing to compare.
  if (offset < 0) return;
  EXPECT_EQ(std::memcmp(got + offset, want, static_cast<std::size_t>(bytes)), 0) << what;
}

// Joining the back end fills every operation of the Direct3D 9 model table.
TEST(ModelD3D9Backend, JoiningLeavesNoOperationAtAFreshTablesBody) {
  ResetModelSystemForTest();
  // Shows that the check can see unfilled operations at all; without it the empty list below could
  // pass for the wrong reason.
  EXPECT_EQ(zd_test::ModelBackendOperationsAtFreshBody(1).size(), 10u);
  ConnectModelD3D9Backend();
  EXPECT_EQ(zd_test::ModelBackendOperationsAtFreshBody(1), std::vector<std::string>{});
  // Leaves the global table unjoined for whichever test runs next.
  ResetModelSystemForTest();
}

// Goes through all 54 combinations of three kinds, two normal map states and nought to eight sets,
// with a model of its own for each, and rebuilds every vertex from the base model's source arrays.
TEST_F(ModelD3D9OnFake, EveryChainsVertexFormatMatchesTheTestsPacker) {
  ASSERT_TRUE(StartModels(true));
  for (int kind = 0; kind < 3; ++kind) {
    for (int normalMap = 0; normalMap < 2; ++normalMap) {
      for (int sets = 0; sets <= 8; ++sets) {
        const std::string name = "format_" + std::to_string(kind) + std::to_string(normalMap) + std::to_string(sets);
        SCOPED_TRACE(name);
        const zd_test::ModelFileData data = zd_test::WriteAndReadModel(FormatModel(kind, normalMap, sets), name);
        const HandleValue handle = zd_test::MakeModelBase(data);
        ASSERT_GT(handle, 0);
        // Drops the calls recorded so far, so that the count of CreateVertexBuffer below covers
        // this build alone.
        FakeD3D9ClearCalls();
        ASSERT_EQ(MV1_D3D9_BuildBaseVertexBuffers(handle, 1, 0), 0);
        ModelBaseRecord& base = *Base(handle);
        // One set counts as two.
        const int chain = sets == 1 ? 2 : sets;
        EXPECT_EQ(base.ChainCounts[kind][normalMap][chain], 1);
        EXPECT_EQ(base.VertexBufferElements, 1);
        const auto* element = static_cast<const ModelD3D9VertexBuffer*>(base.ChainFirst[kind][normalMap][chain]);
        ASSERT_NE(element, nullptr);
        const FormatRow& row = kFormats[kind][normalMap];
        // Each coordinate set takes four floats. Kind 2 with a normal map and three sets gives 96
        // + 48 = 144 bytes.
        const int stride = row.stride + 16 * chain;
        ASSERT_EQ(element->Stride, stride);
        const ModelBaseMesh& mesh = base.Meshes[0];
        const ModelTriangleList& list = mesh.TriangleLists[0];
        if (kind == 0 && normalMap == 0) {
          // Position, normal, both colours and `chain` sets of four floats.
          DWORD fvf = 0x002 | 0x010 | 0x040 | 0x080 | static_cast<DWORD>(chain) << 8;
          // The size of each set is a two-bit field from bit 16 up, where 2 stands for four
          // floats. With two sets the whole code is 0xD2 | 0x200 | 0xA0000 = 0xA02D2.
          for (int s = 0; s < chain; ++s) fvf |= 2u << (16 + 2 * s);
          char call[96];
          std::snprintf(call, sizeof call, "Device.CreateVertexBuffer(%d, 0x8, 0x%x, 0)", stride * list.VertexCount, fvf);
          EXPECT_EQ(Calls(call), 1) << call;
        }
        void* locked = nullptr;
        ASSERT_EQ(element->DevicePair.Vertices->Lock(0, 0, &locked, D3DLOCK_READONLY), S_OK);
        for (int v = 0; v < list.VertexCount; ++v) {
          // The list starts at BaseVertex in the buffer, while its raw vertices are counted from
          // 0.
          const auto* got = static_cast<const unsigned char*>(locked) + static_cast<std::size_t>(list.BaseVertex + v) * stride;
          const auto* raw = static_cast<const unsigned char*>(list.Vertices) + static_cast<std::size_t>(v) * list.RawStride;
          // Raw vertices carry position, weights and bone indices; colours and the normal index
          // come from the mesh vertex that VertexIndices names for this list vertex.
          const auto* mv = static_cast<const unsigned char*>(mesh.Vertices) +
                           static_cast<std::size_t>(list.VertexIndices[v]) * static_cast<std::size_t>(mesh.VertexStride);
          std::int32_t normalIndex;
          std::memcpy(&normalIndex, mv + 4, 4);
          // A normal index counts whole entries of nine floats, hence the factor and the + 3 and +
          // 6 for tangent and binormal below.
          const float* table = mesh.Frame->Normals + static_cast<std::size_t>(normalIndex) * 9;
          Expect(got, row.position, raw, 12, "position");
          Expect(got, row.normal, table, 12, "normal");
          Expect(got, row.tangent, table + 3, 12, "tangent");
          Expect(got, row.binormal, table + 6, 12, "binormal");
          Expect(got, row.diffuse, mv + 8, 4, "diffuse as stored");
          Expect(got, row.specular, mv + 12, 4, "specular as stored");
          for (int b = 0; b < 2 && kind != 0; ++b) {
            if (row.bones[b] < 0) continue;
            unsigned char indices[4];
            for (int i = 0; i < 4; ++i) {
              int slot;
              // The raw layouts differ: kind 1 has four 32-bit indices at 32 after one group of
              // weights, kind 2 has eight 16-bit indices at 48 after two groups.
              if (kind == 1) {
                std::int32_t s32;
                std::memcpy(&s32, raw + 32 + 4 * i, 4);
                slot = s32;
              } else {
                std::uint16_t s16;
                std::memcpy(&s16, raw + 48 + 2 * (4 * b + i), 2);
                slot = s16;
              }
              // The buffer holds three times the slot in one byte, so slot 5 is stored as 15 and
              // 85 is the last slot that fits.
              indices[i] = static_cast<unsigned char>(3 * slot);
            }
            Expect(got, row.bones[b], indices, 4, "bone indices");
            Expect(got, row.weights[b], raw + 16 + 16 * b, 16, "weights");
          }
          for (int s = 0; s < chain; ++s) {
            // Its own pair s, else its first pair, padded with 1.0, 1.0.
            const int pair = s < sets ? s : 0;
            // With one set the chain has two, and both come from pair 0: mesh vertex 3 gives 30,
            // 30.5, 1, 1 twice.
            float want[4] = {static_cast<float>(10 * static_cast<int>(list.VertexIndices[v]) + pair),
                             static_cast<float>(10 * static_cast<int>(list.VertexIndices[v]) + pair) + 0.5f, 1.0f, 1.0f};
            Expect(got, row.sets + 16 * s, want, 16, "set " + std::to_string(s));
          }
        }
        element->DevicePair.Vertices->Unlock();
        EXPECT_EQ(ReleaseHandle(handle, 0, 0), 0);
      }
    }
  }
}

TEST_F(ModelD3D9OnFake, ADeviceWithoutShadersBuildsNothingAndSkinnedChainsWaitForShaders) {
  ASSERT_TRUE(StartModels(false));
  const HandleValue cube = zd_test::MakeModelBase(zd_test::ReadTestModel("cube"));
  const HandleValue quad = zd_test::MakeModelBase(zd_test::ReadTestModel("skinned_quad"));
  ASSERT_GT(cube, 0);
  ASSERT_GT(quad, 0);
  // Pixel shader 1.4 is below what the back end accepts. The build then returns 0 without
  // building, so this is not an error for the caller; only a bad handle gives -1.
  D3D9Device.Caps.VertexShaderVersion = 0;
  D3D9Device.Caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
  FakeD3D9ClearCalls();
  EXPECT_EQ(MV1_D3D9_BuildBaseVertexBuffers(cube, 1, 0), 0);
  EXPECT_EQ(Base(cube)->VertexBuffersBuilt, 0);
  EXPECT_EQ(Base(cube)->VertexBufferElements, 0);
  EXPECT_EQ(Calls("Device.CreateVertexBuffer"), 0);
  EXPECT_EQ(MV1_D3D9_BuildBaseVertexBuffers(0x7FFFFFF, 1, 0), -1) << "no ModelBase handle";

  // Pixel shader 2.0 qualifies; without usable shaders the skinned chain keeps its element
  // without buffers, the rigid chain has its buffers.
  D3D9Device.Caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
  EXPECT_EQ(MV1_D3D9_BuildBaseVertexBuffers(cube, 1, 0), 0);
  EXPECT_EQ(MV1_D3D9_BuildBaseVertexBuffers(quad, 1, 0), 0);
  const auto* rigid = static_cast<const ModelD3D9VertexBuffer*>(Base(cube)->Meshes[0].TriangleLists[0].Element);
  const auto* skinned = static_cast<const ModelD3D9VertexBuffer*>(Base(quad)->Meshes[0].TriangleLists[0].Element);
  ASSERT_NE(rigid, nullptr);
  ASSERT_NE(skinned, nullptr);
  EXPECT_NE(rigid->DevicePair.Vertices, nullptr);
  EXPECT_EQ(skinned->DevicePair.Vertices, nullptr);
  EXPECT_EQ(skinned->DevicePair.Indices, nullptr);
  // The skinned mesh is still counted in its chain although it has no buffers, so an element must
  // not be taken as proof that its buffers exist.
  EXPECT_EQ(Base(quad)->ChainCounts[1][0][MV1_D3D9_ChainSets(Base(quad)->Meshes[0])], 1);
  // Releasing must also cope with an element whose buffers were never created.
  EXPECT_EQ(MV1_D3D9_ReleaseBaseVertexBuffers(quad), 0);
  EXPECT_EQ(Base(quad)->VertexBufferElements, 0);
  EXPECT_EQ(MV1_D3D9_ReleaseBaseVertexBuffers(0x7FFFFFF), -1);
}

// Counts from loaded data: a list whose instanced copies pass 32 bits fails the build, which
// leaves no element behind; software and outline arrays beyond 32 bits are refused.
TEST_F(ModelD3D9OnFake, TotalsBeyond32BitsFailAndLeaveNothing) {
  ASSERT_TRUE(StartModels(true));
  const HandleValue handle = zd_test::MakeModelBase(zd_test::ReadTestModel("cube"));
  ASSERT_GT(handle, 0);
  ModelBaseRecord& base = *Base(handle);
  ModelTriangleList& list = base.Meshes[0].TriangleLists[0];
  const int liveBefore = FakeD3D9LiveObjects();
  base.InstancedDraw = 1;
  // Three vertices are already enough to overflow: 3 x 0x7FFFFFFF is 6442450941, above the 32-bit
  // limit of 4294967295 even before the stride is applied.
  list.InstanceCapacity = 0x7FFFFFFF;
  EXPECT_EQ(MV1_D3D9_BuildBaseVertexBuffers(handle, 1, 0), -1);
  EXPECT_EQ(base.VertexBuffersBuilt, 0);
  EXPECT_EQ(base.VertexBufferElements, 0);
  EXPECT_EQ(list.Element, nullptr);
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 2; ++n)
      for (int c = 0; c < 9; ++c) EXPECT_EQ(base.ChainFirst[k][n][c], nullptr);
  EXPECT_EQ(FakeD3D9LiveObjects(), liveBefore);
  // The same base builds once the counts are sensible again, so a failed build does not spoil it
  // for later ones.
  base.InstancedDraw = 0;
  list.InstanceCapacity = 1;
  EXPECT_EQ(MV1_D3D9_BuildBaseVertexBuffers(handle, 1, 0), 0);

  const int vertices = list.VertexCount;
  // Only the count is changed, not the arrays behind it, so the refusal has to come before any
  // vertex is read. Both products here and below have their low 32 bits at zero, so a size cut to
  // 32 bits would look like an empty array.
  list.VertexCount = 0x08000000;  // (2 + 4) x 16 bytes each: 12 GiB
  EXPECT_FALSE(MV1_D3D9_BuildSoftwareVertices(base.Meshes[0], &list));
  EXPECT_EQ(list.Work[0], nullptr);
  list.VertexCount = 0x10000000;  // 16 bytes each: 4 GiB
  EXPECT_FALSE(MV1_D3D9_BuildOutlinePositions(base.Meshes[0], &list, 1.0f));
  EXPECT_EQ(list.Work[1], nullptr);
  // The true count has to be back before the outline is built, because that build and the loop
  // below walk the real arrays.
  list.VertexCount = vertices;
  EXPECT_TRUE(MV1_D3D9_BuildOutlinePositions(base.Meshes[0], &list, 0.5f));
  // Each outline position: the raw position plus the raw normal times the width.
  for (int v = 0; v < list.VertexCount; ++v) {
    // Raw position and normal each take four floats, so the normal starts at raw[4]. A position of
    // 1 with a normal of 1 and width 0.5 comes out as 1.5.
    float raw[8], out[4];
    std::memcpy(raw, static_cast<const unsigned char*>(list.Vertices) + static_cast<std::size_t>(v) * list.RawStride, 32);
    std::memcpy(out, static_cast<const float*>(list.Work[1]) + 4 * v, 16);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out[c], raw[c] + 0.5f * raw[4 + c]) << v;
  }
  MV1_D3D9_ReleaseTriangleListWork(&list);
  EXPECT_EQ(list.Work[0], nullptr);
  EXPECT_EQ(list.Work[1], nullptr);
}

// The CPU toon lighting of the cube's face towards +z against hand-worked values: the summed
// light colour's largest channel is the gradation coordinate, the colour keeps the light's hue
// at full brightness; kind 2 sums the lights' diffuse factors into one intensity; a frame
// scaled by 2 lights as scale 1 once its normals are renormalised.
TEST_F(ModelD3D9OnFake, ToonLightingGivesTheGradationCoordinateAndTheHue) {
  ASSERT_TRUE(StartModels(true));
  const auto [baseHandle, modelHandle] = zd_test::LoadModel(zd_test::ReadTestModel("cube"));
  ASSERT_GT(modelHandle, 0);
  ModelRecord& model = *MV1_GetModelRecord(modelHandle, 0);
  ModelMesh& mesh = model.Meshes[0];
  ModelTriangleList& list = mesh.BaseMesh->TriangleLists[0];
  // The lighting writes its results into these software vertices, so they must exist before the
  // first case.
  ASSERT_TRUE(MV1_D3D9_BuildSoftwareVertices(*mesh.BaseMesh, &list));
  const int stride = MV1_D3D9_SoftwareStride(*mesh.BaseMesh);
  const int sets = MV1_D3D9_ChainSets(*mesh.BaseMesh);
  int facing = -1;
  for (int v = 0; v < list.VertexCount && facing < 0; ++v) {
    float n[3];
    // The normal follows the 12 bytes of position. Any one vertex facing exactly +z will do, as
    // its N.L with the lights below is exactly 1.
    std::memcpy(n, static_cast<const unsigned char*>(list.Work[0]) + static_cast<std::size_t>(v) * stride + 12, 12);
    if (n[0] == 0 && n[1] == 0 && n[2] == 1) facing = v;
  }
  ASSERT_GE(facing, 0);

  struct Light {
    float r, g, b;
  };
  struct Case {
    const char* name;
    int kind;
    std::vector<Light> lights;
    float material[4];
    float scale;
    int renormalise;
    float brightness;
    std::uint32_t colour;  // a, r, g, b
  };
  // Orange on white: the largest channel is 0.5, so the hue is 1, 0.5, 0 and 127.5 rounds up to
  // 0x80. Red and blue under kind 2 each add an intensity of 1 to all channels, which gives 2 and
  // white. A scale of 2 without renormalising doubles the normal and with it the brightness.
  const Case cases[] = {
      {"white on red", 1, {{1, 1, 1}}, {1, 0, 0, 1}, 1, 0, 1.0f, 0xFFFF0000u},
      {"orange light on white", 1, {{0.5f, 0.25f, 0}}, {1, 1, 1, 1}, 1, 0, 0.5f, 0xFFFF8000u},
      {"red and blue, kind 1", 1, {{1, 0, 0}, {0, 0, 1}}, {1, 1, 1, 1}, 1, 0, 1.0f, 0xFFFF00FFu},
      {"red and blue, kind 2", 2, {{1, 0, 0}, {0, 0, 1}}, {1, 1, 1, 1}, 1, 0, 2.0f, 0xFFFFFFFFu},
      {"scaled, renormalised", 1, {{1, 1, 1}}, {1, 0, 0, 1}, 2, 1, 1.0f, 0xFFFF0000u},
      {"scaled, as it is", 1, {{1, 1, 1}}, {1, 0, 0, 1}, 2, 0, 2.0f, 0xFFFF0000u},
  };
  ModelBaseMaterial* baseMaterial = mesh.Material->BaseMaterial;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    baseMaterial->Kind = c.kind;
    std::memcpy(mesh.Material->Diffuse, c.material, sizeof c.material);
    D3D9DeviceStateRecord& d = D3D9DeviceState;
    // Clears the lights of the previous case, which may have used more than this one.
    for (int i = 0; i < 8; ++i) d.LightEnabled[i] = 0;
    for (std::size_t i = 0; i < c.lights.size(); ++i) {
      D3DLIGHT9 light{};
      light.Type = 3;
      // Type 3 is a directional light, and its direction is the way the light travels; pointing to
      // -z it meets the +z face head on.
      light.Direction = {0, 0, -1};
      light.Diffuse = {c.lights[i].r, c.lights[i].g, c.lights[i].b, 1};
      d.Lights[i] = light;
      d.LightEnabled[i] = 1;
    }
    // An index, not a count: two lights give 1.
    d.HighestEnabledLight = static_cast<int>(c.lights.size()) - 1;
    const float world[16] = {c.scale, 0, 0, 0, 0, c.scale, 0, 0, 0, 0, c.scale, 0, 0, 0, 0, 1};
    EXPECT_EQ(MV1_D3D9_LightToonVertices(mesh, &list, c.renormalise, world), 0);
    const auto* vertex = static_cast<const unsigned char*>(list.Work[0]) + static_cast<std::size_t>(facing) * stride;
    float set[4];
    // The gradation coordinate lies behind the 32 bytes of position, normal and colours and all
    // the ordinary coordinate sets; its first two floats both hold the brightness.
    std::memcpy(set, vertex + 32 + 16 * sets, 16);
    EXPECT_FLOAT_EQ(set[0], c.brightness);
    EXPECT_FLOAT_EQ(set[1], c.brightness);
    std::uint32_t colour;
    std::memcpy(&colour, vertex + 24, 4);
    EXPECT_EQ(colour, c.colour) << std::hex << colour;
  }
  // -1 stands for no enabled light, so the global device state does not carry this test's lights
  // into the next.
  D3D9DeviceState.HighestEnabledLight = -1;
}

}  // namespace
