// The vertex half of the Direct3D 11 model back end on the recording fake device: strides,
// the work buffer, the chains of shared buffers a ModelBase's lists go into, and the bytes
// uploaded into them against a packer of the test's own, written from the vertex layout.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/ZeDodSource/Windows/ZdGraphicsD3D11/D3D11FakeFixture.h"
#include "tests/ZeDodSource/Windows/ZdModelD3D11/ModelPacker.h"
#include "tests/ZeDodSource/ZdModel/ModelBackendSlots.h"
#include "tests/ZeDodSource/ZdModel/ModelFiles.h"
#include "ZeDodSource/Windows/ZdModelD3D11/ModelD3D11.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace {

using namespace ZeDod;
using zd_test::PackedElement;
using zd_test::PackModel;
using zd_test::PackVertex;

struct Upload {
  UINT left, right;
  std::string bytes;
};

class ModelVertexData : public zd_test::D3D11BackendOnFake {
 protected:
  void SetUp() override {
    D3D11BackendOnFake::SetUp();
    savedApi_ = GetGraphicsPlatformSettings().GraphicsApi;
  }
  // The fake device started, the model layer started on it with this back end's table.
  int StartModels(const FakeD3D11Setup& setup = {}) {
    if (Start(setup) < 0) return -1;
    GetGraphicsPlatformSettings().GraphicsApi = 2;
    GetGraphicsBackendState().HardwareRenderingFlag = 1;
    ResetModelSystemForTest();
    GetModelD3D11State() = {};
    ConnectModelD3D11Backend();
    if (InitializeModelSystem() < 0) return -1;
    FakeD3D11SetUploadObserver([this](UINT, const D3D11_BOX* box, const void* data, UINT) {
      uploads_.push_back({box->left, box->right, std::string(static_cast<const char*>(data), box->right - box->left)});
    });
    return 0;
  }
  void TearDown() override {
    FakeD3D11SetUploadObserver({});
    GetDrawSettings().UseDoubleMatrices = 0;
    TerminateModelSystem();
    ResetModelSystemForTest();
    GetModelD3D11State() = {};
    GetGraphicsPlatformSettings().GraphicsApi = savedApi_;
    D3D11BackendOnFake::TearDown();
  }
  std::vector<Upload> uploads_;
  int savedApi_ = 0;
};

// Joining the back end fills every operation of the Direct3D 11 model table.
TEST(ModelD3D11Backend, JoiningLeavesNoOperationAtAFreshTablesBody) {
  ResetModelSystemForTest();
  EXPECT_EQ(zd_test::ModelBackendOperationsAtFreshBody(2).size(), 10u);
  ConnectModelD3D11Backend();
  EXPECT_EQ(zd_test::ModelBackendOperationsAtFreshBody(2), std::vector<std::string>{});
  ResetModelSystemForTest();
}

TEST(ModelD3D11Strides, ByKindAndNormalMap) {
  struct Case {
    int kind, normalMap, stride;
  };
  const Case cases[] = {{0, 0, 64}, {0, 1, 88}, {3, 0, 64}, {3, 1, 88}, {1, 0, 84}, {1, 1, 108}, {2, 0, 104}, {2, 1, 128}};
  for (const Case& c : cases) EXPECT_EQ(MV1_D3D11_VertexStride(c.normalMap, c.kind), c.stride) << c.kind << c.normalMap;
}

TEST_F(ModelVertexData, TheWorkBufferGrowsWithSpareRoomAndLogsAFailure) {
  ASSERT_EQ(StartModels(), 0);
  ModelD3D11State& s = GetModelD3D11State();
  EXPECT_EQ(MV1_D3D11_ReserveWorkBuffer(100), 0);
  EXPECT_EQ(s.WorkBufferSize, 16496u);
  void* block = s.WorkBuffer;
  EXPECT_EQ(MV1_D3D11_ReserveWorkBuffer(50), 0);
  EXPECT_EQ(s.WorkBuffer, block);
  EXPECT_EQ(MV1_D3D11_ReserveWorkBuffer(16496), 0);
  EXPECT_EQ(s.WorkBuffer, block);
  s.Allocate = [](std::size_t) -> void* { return nullptr; };
  EXPECT_EQ(MV1_D3D11_ReserveWorkBuffer(16497), -1);
  EXPECT_TRUE(Logged("モデル処理用の汎用バッファの作成に失敗しました( サイズ 32896 byte )")) << log_;
  EXPECT_EQ(s.WorkBuffer, nullptr);
  s.Allocate = &MV1_D3D11_HeapAllocate;
  // The end of the model layer frees it through the back end's terminate.
  EXPECT_EQ(MV1_D3D11_ReserveWorkBuffer(100), 0);
  EXPECT_EQ(TerminateModelSystem(), 0);
  EXPECT_EQ(s.WorkBuffer, nullptr);
  EXPECT_EQ(s.WorkBufferSize, 0u);
}

TEST_F(ModelVertexData, TheUploadedBytesAreTheFilesDataInTheDeviceLayout) {
  ASSERT_EQ(StartModels(), 0);
  struct Case {
    const char* name;
    zd_test::ModelFileData data;
  };
  const Case cases[] = {
      {"cube", zd_test::ReadTestModel("cube")},
      {"six_meshes", zd_test::ReadTestModel("six_meshes")},
      {"instanced_box", zd_test::ReadTestModel("instanced_box")},
      {"skinned_quad", zd_test::ReadTestModel("skinned_quad")},
      {"eight_bone", zd_test::ReadTestModel("eight_bone")},
      {"cpu_skinned", zd_test::ReadTestModel("cpu_skinned")},
  };
  for (const Case& c : cases) {
    uploads_.clear();
    const HandleValue base = zd_test::MakeModelBase(c.data);
    ASSERT_GT(base, 0) << c.name;
    ASSERT_EQ(MV1_D3D11_BuildBaseVertexBuffers(base, 1, 0), 0) << c.name;
    const std::vector<PackedElement> expected = PackModel(c.data);
    ASSERT_EQ(uploads_.size(), 2 * expected.size()) << c.name;
    for (std::size_t e = 0; e < expected.size(); ++e) {
      EXPECT_EQ(uploads_[2 * e].left, 0u) << c.name;
      EXPECT_TRUE(uploads_[2 * e].bytes == expected[e].vertices) << c.name << " element " << e << " vertices";
      EXPECT_TRUE(uploads_[2 * e + 1].bytes == expected[e].indices) << c.name << " element " << e << " indices";
    }
    const ModelBaseRecord& b = *reinterpret_cast<ModelBaseRecord*>(LookupHandleRecord(base));
    EXPECT_EQ(b.VertexBufferElements, static_cast<int>(expected.size())) << c.name;
    EXPECT_EQ(b.VertexBuffersBuilt, 1) << c.name;
    // A second build finds the buffers built.
    uploads_.clear();
    EXPECT_EQ(MV1_D3D11_BuildBaseVertexBuffers(base, 1, 0), 0);
    EXPECT_TRUE(uploads_.empty());
    EXPECT_EQ(ReleaseHandle(base, 0, 0), 0);
  }
  // The instanced box: n = 24 vertices, capacity 4, so 96 vertices of the 4-bone layout.
  const auto box = zd_test::ReadTestModel("instanced_box");
  const HandleValue base = zd_test::MakeModelBase(box);
  ASSERT_EQ(MV1_D3D11_BuildBaseVertexBuffers(base, 1, 0), 0);
  const ModelBaseRecord& b = *reinterpret_cast<ModelBaseRecord*>(LookupHandleRecord(base));
  const auto* e = static_cast<const ModelVertexBuffer*>(b.ChainFirst[1][0][2]);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->VertexCount, 96);
  EXPECT_EQ(e->IndexCount, 4 * 72);
  EXPECT_EQ(e->Stride, 84);
  EXPECT_EQ(b.TriangleLists[0].OutlineFirstIndex, 4 * 36);
}

struct ShapeCase {
  const char* name;
  ModelShapeWeight weights[2];
  bool slots;     // two animation slots on the frame: one used, one excluding shapes
  bool disabled;  // the Model's shape-disabled flag
  float applied[2];
};

TEST_F(ModelVertexData, ShapeWeightsRewriteTheModelsOwnBuffer) {
  ASSERT_EQ(StartModels(), 0);
  const auto plane = zd_test::ReadTestModel("shape_plane");
  const HandleValue base = zd_test::MakeModelBase(plane);
  const HandleValue handle = zd_test::MakeModel(base, plane);
  ASSERT_GT(handle, 0);
  // The base build makes the Model's own buffer of the shaped list.
  ASSERT_EQ(MV1_D3D11_BuildBaseVertexBuffers(base, 1, 0), 0);
  ModelRecord& model = *reinterpret_cast<ModelRecord*>(LookupHandleRecord(handle));
  ASSERT_NE(model.TriangleListEntries[0].DeviceBuffer, nullptr);
  EXPECT_EQ(model.NeedsVertexUpdate, 1);
  EXPECT_EQ(model.Frames[0].ShapeChanged, 1);

  const ShapeCase cases[] = {
      {"below the threshold", {{0, 1, 0.00000009f}, {1, 1, 0}}, false, false, {0, 0}},
      {"at the threshold", {{0, 1, 0.0000001f}, {1, 1, 0}}, false, false, {0.0000001f, 0}},
      {"mode 1", {{0, 1, 0.5f}, {1, 1, 0.25f}}, false, false, {0.5f, 0.25f}},
      // 0.25 + 0.5 x 0.5 and 0 + 1.0 x 0.5; the excluding slot adds nothing.
      {"mode 0 with the slots", {{0, 0, 0.25f}, {1, 0, 0}}, true, false, {0.5f, 0.5f}},
      {"mode 0 without slots", {{0, 0, 0.25f}, {1, 0, 0}}, false, false, {0.25f, 0}},
      {"another mode", {{0, 2, 0.5f}, {1, 7, 0.5f}}, false, false, {0, 0}},
      {"shapes disabled", {{0, 1, 0.5f}, {1, 1, 0.25f}}, false, true, {0, 0}},
  };
  const float slotWeights[2] = {0.5f, 1.0f}, excludedWeights[2] = {8.0f, 8.0f};
  ModelAnimSlot table[2] = {};
  table[0].Used = 1;
  table[0].BlendWeight = 0.5f;
  table[0].ShapeWeights = slotWeights;
  table[1].Used = 1;
  table[1].BlendWeight = 1.0f;
  table[1].ExcludeShapes = 1;
  table[1].ShapeWeights = excludedWeights;
  const zd_test::ModelFileMesh& mesh = plane.Meshes[0];
  const zd_test::ModelFileList& list = mesh.Lists[0];
  for (const ShapeCase& c : cases) {
    model.Frames[0].ShapeWeights[0] = c.weights[0];
    model.Frames[0].ShapeWeights[1] = c.weights[1];
    model.ShapeDisabled = c.disabled ? 1 : 0;
    model.AnimSlotCount = c.slots ? 2 : 0;
    model.BlendTable = c.slots ? table : nullptr;
    model.NeedsVertexUpdate = 1;
    model.Frames[0].ShapeChanged = 1;
    uploads_.clear();
    ASSERT_EQ(MV1_D3D11_UpdateShapeVertices(handle), 0) << c.name;
    EXPECT_EQ(model.NeedsVertexUpdate, 0);
    EXPECT_EQ(model.Frames[0].ShapeChanged, 0);
    // The test's own sum: the frame's tables plus each applied weight times the deltas.
    std::vector<float> sums;
    for (int v = 0; v < mesh.VertexCount; ++v) {
      int position;
      std::memcpy(&position, &mesh.Vertices[static_cast<std::size_t>(v) * mesh.VertexStride], 4);
      for (int k = 0; k < 3; ++k) sums.push_back(plane.Frames[0].Positions[position * 3 + k]);
      for (int k = 0; k < 3; ++k) sums.push_back(plane.Frames[0].Normals[k]);
    }
    for (int k = 0; k < 2; ++k) {
      if (c.applied[k] == 0) continue;
      for (const zd_test::ModelFileShapeTarget& t : plane.Frames[0].Shapes[k]) {
        for (std::size_t e = 0; e < t.Vertices.size(); ++e) {
          for (int i = 0; i < 6; ++i) sums[t.Vertices[e] * 6 + i] += c.applied[k] * t.Deltas[e * 6 + i];
        }
      }
    }
    std::string expected;
    for (int v = 0; v < list.VertexCount; ++v) {
      std::string packed = PackVertex(plane, mesh, list, v, 0, false);
      std::memcpy(packed.data(), &sums[list.VertexIndices[v] * 6], 24);
      expected += packed;
    }
    ASSERT_EQ(uploads_.size(), 1u) << c.name;
    EXPECT_EQ(uploads_[0].left, 0u) << c.name;
    EXPECT_TRUE(uploads_[0].bytes == expected) << c.name;
  }
  model.AnimSlotCount = 0;
  model.BlendTable = nullptr;
  // A work buffer that cannot be had skips the list (logged by the reservation).
  MV1_D3D11_FreeWorkBuffer();
  GetModelD3D11State().Allocate = [](std::size_t) -> void* { return nullptr; };
  model.NeedsVertexUpdate = 1;
  model.Frames[0].ShapeChanged = 1;
  uploads_.clear();
  EXPECT_EQ(MV1_D3D11_UpdateShapeVertices(handle), 0);
  EXPECT_TRUE(uploads_.empty());
  EXPECT_TRUE(Logged("モデル処理用の汎用バッファの作成に失敗しました( サイズ 16640 byte )")) << log_;
  GetModelD3D11State().Allocate = &MV1_D3D11_HeapAllocate;
  // Without the needs-update flag nothing is rewritten.
  uploads_.clear();
  EXPECT_EQ(MV1_D3D11_UpdateShapeVertices(handle), 0);
  EXPECT_TRUE(uploads_.empty());
  EXPECT_EQ(MV1_D3D11_UpdateShapeVertices(handle + 1), -1);
}

TEST_F(ModelVertexData, CpuSkinningIsTheWeightedSumOfTheBoneMatricesOnceADraw) {
  ASSERT_EQ(StartModels(), 0);
  // cpu_skinned with a rigid triangle before its list, so that the list starts at vertex 3.
  auto spec = modeldata::CpuSkinnedModel();
  modeldata::MeshSpec triangle;
  triangle.TexCoordCount = 0;
  modeldata::TriangleListSpec rigid;
  for (int v = 0; v < 3; ++v) {
    modeldata::MeshVertex mv;
    mv.PositionIndex = v;
    triangle.Vertices.push_back(mv);
    modeldata::AddRigidVertex(rigid, static_cast<std::uint32_t>(v), spec.Frames[0].Positions[v].data(),
                              spec.Frames[0].Normals[0].data());
  }
  rigid.Indices = {0, 1, 2};
  triangle.Lists.push_back(rigid);
  spec.Frames[0].Meshes.insert(spec.Frames[0].Meshes.begin(), triangle);
  const auto data = zd_test::WriteAndReadModel(spec, "cpu_skinned_after_a_triangle");
  const HandleValue base = zd_test::MakeModelBase(data);
  const HandleValue handle = zd_test::MakeModel(base, data);
  ASSERT_EQ(MV1_D3D11_BuildBaseVertexBuffers(base, 1, 0), 0);
  ModelRecord& model = *reinterpret_cast<ModelRecord*>(LookupHandleRecord(handle));
  ModelBaseRecord& b = *model.Base;
  ModelTriangleList& list = b.TriangleLists[1];
  ASSERT_EQ(list.VertexKind, 3);
  ASSERT_EQ(list.BaseVertex, 3);
  // Each precision: the bones' matrices in the storage it reads, and how close a coordinate
  // comes to the test's own sum in doubles. In doubles the bones also carry K x s (slot) on the
  // diagonal and in the translation, with s chosen so that every vertex's weights cancel it
  // (slot 2 stands alone at weight 1): summed in floats those terms would leave errors of
  // about 0.1, summed in doubles only the float rounding of the result remains.
  struct Precision {
    const char* name;
    int useDouble;
    double tolerance;  // absolute, scaled by the coordinate's size in doubles
  };
  const Precision precisions[] = {{"floats", 0, 1e-5}, {"doubles", 1, 1.2e-7}};
  constexpr double K = 100000.0;
  const double cancelling[6] = {-9, 3, 0, -5, 20, 27};
  ModelAffine bones[6];
  double want[6][3][4];
  void* pointers[6];
  for (const Precision& precision : precisions) {
    SCOPED_TRACE(precision.name);
    GetDrawSettings().UseDoubleMatrices = precision.useDouble;
    for (int i = 0; i < 6; ++i) {
      const float f = static_cast<float>(i);
      const float m[3][4] = {{1 + 0.1f * f, 0.2f, 0, f}, {-0.1f * f, 1, 0.3f, 2 * f}, {0, 0.05f * f, 1 - 0.05f * f, -f}};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) want[i][r][c] = m[r][c];
      if (precision.useDouble) {
        for (int r = 0; r < 3; ++r) {
          want[i][r][r] += K * cancelling[i];
          want[i][r][3] += K * cancelling[i];
        }
        std::memcpy(bones[i].D, want[i], sizeof want[i]);
      } else {
        std::memcpy(bones[i].F, m, sizeof m);
      }
      pointers[i] = &bones[i];
    }
    model.Frames[0].BoneMatrices = pointers;

    list.SkinnedThisDraw = 0;
    uploads_.clear();
    ASSERT_EQ(MV1_D3D11_SkinOnCpu(&b.Frames[0], &list, &model.Frames[0], &model.TriangleListEntries[1]), 0);
    ASSERT_EQ(uploads_.size(), 1u);
    EXPECT_EQ(uploads_[0].left, 3u * 64);
    EXPECT_EQ(uploads_[0].right, 7u * 64);
    const zd_test::ModelFileMesh& mesh = data.Meshes[1];
    const zd_test::ModelFileList& fileList = mesh.Lists[0];
    for (int v = 0; v < 4; ++v) {
      // The test's own sum, in doubles: the listed bones weighted (weight 0 skipped, the list
      // ended by slot -1), or the first bone alone when its weight is exactly 1.
      const unsigned char* raw = &fileList.Raw[static_cast<std::size_t>(v) * fileList.RawStride];
      double m[3][4] = {};
      for (int i = 0; i < fileList.MaxBones; ++i) {
        int slot;
        float weight;
        std::memcpy(&slot, raw + 32 + 8 * i, 4);
        std::memcpy(&weight, raw + 36 + 8 * i, 4);
        if (slot < 0) break;
        const double w = i == 0 && weight == 1.0f ? 1.0 : weight;
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 4; ++c) m[r][c] += w * want[slot][r][c];
        if (i == 0 && weight == 1.0f) break;
      }
      float p[3], n[3];
      std::memcpy(p, raw, 12);
      std::memcpy(n, raw + 16, 12);
      const std::string& bytes = uploads_[0].bytes;
      for (int r = 0; r < 3; ++r) {
        const double wantP = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
        const double wantN = m[r][0] * n[0] + m[r][1] * n[1] + m[r][2] * n[2];
        float gotP, gotN;
        std::memcpy(&gotP, bytes.data() + v * 64 + 4 * r, 4);
        std::memcpy(&gotN, bytes.data() + v * 64 + 12 + 4 * r, 4);
        const double scaleP = precision.useDouble ? std::max(1.0, std::fabs(wantP)) : 1.0;
        const double scaleN = precision.useDouble ? std::max(1.0, std::fabs(wantN)) : 1.0;
        EXPECT_NEAR(gotP, wantP, precision.tolerance * scaleP) << v << " " << r;
        EXPECT_NEAR(gotN, wantN, precision.tolerance * scaleN) << v << " " << r;
      }
      // The rest of the vertex is the rigid layout of the base build.
      const std::string rigidLayout = PackVertex(data, mesh, fileList, v, 0, false);
      EXPECT_TRUE(bytes.compare(v * 64 + 24, 40, rigidLayout, 24, 40) == 0) << v;
    }
  }
  // Once a draw: the second pass reuses it until the draw clears the byte.
  uploads_.clear();
  ASSERT_EQ(MV1_D3D11_SkinOnCpu(&b.Frames[0], &list, &model.Frames[0], &model.TriangleListEntries[1]), 0);
  EXPECT_TRUE(uploads_.empty());
  list.SkinnedThisDraw = 0;
  ASSERT_EQ(MV1_D3D11_SkinOnCpu(&b.Frames[0], &list, &model.Frames[0], &model.TriangleListEntries[1]), 0);
  EXPECT_EQ(uploads_.size(), 1u);
  GetDrawSettings().UseDoubleMatrices = 0;
  model.Frames[0].BoneMatrices = nullptr;
}

// A build from a loader thread.
HandleValue gLoaderBase = -1;
std::atomic<int> gLoaderStage{0};
std::atomic<int> gLoaderResult{-2};

void BuildFromLoader(AsyncLoadRecord*) {
  gLoaderResult = MV1_D3D11_BuildBaseVertexBuffers(gLoaderBase, 1, 1);
  gLoaderStage = 1;
}

TEST_F(ModelVertexData, ABuildOnALoaderThreadMakesEveryDeviceCallOnTheMainThread) {
  ASSERT_EQ(StartModels(), 0);
  const auto six = zd_test::ReadTestModel("six_meshes");
  gLoaderBase = zd_test::MakeModelBase(six);
  ASSERT_GT(gLoaderBase, 0);
  // The ModelBase is still loading (by this very load): the build must not wait for it.
  HandleHeader* header = LookupHandleRecord(gLoaderBase);
  header->LoadCount = 1;
  std::mutex lock;
  std::vector<std::thread::id> uploadThreads;
  FakeD3D11SetUploadObserver([&](UINT, const D3D11_BOX*, const void*, UINT) {
    std::lock_guard<std::mutex> hold(lock);
    uploadThreads.push_back(std::this_thread::get_id());
  });
  const bool prepared = IsASyncLoaderPrepared() != 0;
  if (!prepared) {
    ASSERT_EQ(PrepareASyncLoader(), 0);
  }
  const std::thread::id mainThread = std::this_thread::get_id();
  gLoaderStage = 0;
  FakeD3D11ClearCalls();
  ASSERT_EQ(LaunchASyncLoadThreads(2), 0);
  AsyncLoadRecord* record = CreateASyncLoadRecord(8);
  record->Procedure = BuildFromLoader;
  ASSERT_EQ(QueueASyncLoadRecord(record), 0);
  while (gLoaderStage == 0) {
    ServeMainThreadRequests();
    std::this_thread::yield();
  }
  while (CountQueuedASyncLoads() > 0) ServeMainThreadRequests();
  HaltASyncLoadThreads();
  if (!prepared) DisposeASyncLoader();
  header->LoadCount = 0;
  EXPECT_EQ(gLoaderResult, 0);
  EXPECT_EQ(Count("Device.CreateBuffer"), 4);
  EXPECT_EQ(FakeD3D11LastCallThread(), mainThread);
  ASSERT_EQ(uploadThreads.size(), 4u);
  for (const std::thread::id& id : uploadThreads) EXPECT_EQ(id, mainThread);
  EXPECT_EQ(reinterpret_cast<ModelBaseRecord*>(header)->VertexBufferElements, 2);
}

TEST_F(ModelVertexData, ListsFillElementsUpToTheLimitsAndAnEmptyLastElementGoes) {
  ASSERT_EQ(StartModels(), 0);
  // One frame, one mesh of one vertex; its lists are generated here.
  const auto make = [](const std::vector<std::pair<int, int>>& lists, int kindOfLast) {
    modeldata::ModelFileSpec spec;
    spec.Materials.resize(1);
    spec.Frames.resize(1);
    spec.Frames[0].Positions = {{0, 0, 0}};
    spec.Frames[0].Normals = {{0, 0, 1, 1, 0, 0, 0, 1, 0}};
    modeldata::MeshSpec mesh;
    mesh.Vertices.resize(1);
    for (std::size_t i = 0; i < lists.size(); ++i) {
      modeldata::TriangleListSpec list;
      list.Kind = i + 1 == lists.size() ? kindOfLast : modeldata::kRigid;
      list.MaxBones = list.Kind == modeldata::kAnyBone ? 1 : 0;
      const float p[3] = {0, 0, 0}, n[3] = {0, 0, 1};
      const int slot = 0;
      const float weight = 1;
      for (int v = 0; v < lists[i].first; ++v) {
        if (list.Kind == modeldata::kAnyBone) modeldata::AddAnyBoneVertex(list, 0, p, n, &slot, &weight, 1);
        else modeldata::AddRigidVertex(list, 0, p, n);
      }
      list.Indices.assign(static_cast<std::size_t>(lists[i].second), 0);
      mesh.Lists.push_back(std::move(list));
    }
    spec.Frames[0].Meshes.push_back(std::move(mesh));
    const auto bytes = modeldata::EncodeModelFile(spec);
    zd_test::ModelFileData d;
    std::string error;
    EXPECT_TRUE(zd_test::ParseModelFile(bytes.data(), bytes.size(), &d, &error)) << error;
    return d;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> lists;  // vertices, indices
    int kindOfLast;
    int elements;
    int lastListElement;  // -1: none
    int lastListBase;
  };
  const std::pair<int, int> bigIndices{3, 131072}, bigVertices{65536, 0};
  const Case cases[] = {
      // Five lists of 131072 indices hold 655360; the sixth would reach 786432.
      {"index limit", {bigIndices, bigIndices, bigIndices, bigIndices, bigIndices, bigIndices}, 0, 2, 1, 0},
      // Five lists of 65536 vertices (the first with indices); the sixth would reach 393216.
      {"vertex limit", {{65536, 3}, bigVertices, bigVertices, bigVertices, bigVertices, {65536, 3}}, 0, 2, 1, 0},
      {"empty last element", {{65536, 3}, bigVertices, bigVertices, bigVertices, bigVertices, bigVertices}, 0, 1, -1,
       0},
      // A list of any number of bones goes with the rigid ones.
      {"kind 3 with the rigid lists", {{10, 3}, {10, 6}}, 3, 1, 0, 10},
  };
  for (const Case& c : cases) {
    const auto data = make(c.lists, c.kindOfLast);
    const HandleValue base = zd_test::MakeModelBase(data);
    ASSERT_GT(base, 0) << c.name;
    ASSERT_EQ(MV1_D3D11_BuildBaseVertexBuffers(base, 1, 0), 0) << c.name;
    const ModelBaseRecord& b = *reinterpret_cast<ModelBaseRecord*>(LookupHandleRecord(base));
    EXPECT_EQ(b.VertexBufferElements, c.elements) << c.name;
    EXPECT_EQ(b.ChainCounts[0][0][2], c.elements) << c.name;
    const auto* first = static_cast<const ModelVertexBuffer*>(b.ChainFirst[0][0][2]);
    ASSERT_NE(first, nullptr) << c.name;
    const ModelTriangleList& last = b.TriangleLists[b.TriangleListCount - 1];
    if (c.lastListElement < 0) {
      EXPECT_EQ(last.Element, nullptr) << c.name;
    } else {
      const auto* e = first;
      for (int i = 0; i < c.lastListElement; ++i) e = e->Next;
      EXPECT_EQ(last.Element, e) << c.name;
      EXPECT_EQ(last.BaseVertex, c.lastListBase) << c.name;
    }
    EXPECT_EQ(b.TriangleLists[0].Element, first) << c.name;
    EXPECT_EQ(ReleaseHandle(base, 0, 0), 0);
  }
}

// Counts from loaded data whose totals do not fit 32 bits fail the build as any failed build,
// instead of a short buffer that the fill would overrun.
TEST_F(ModelVertexData, TotalsBeyond32BitsFailTheBuild) {
  ASSERT_EQ(StartModels(), 0);
  auto spec = modeldata::InstancedBoxModel();
  spec.Frames[0].Meshes[0].Lists[0].InstanceCapacity = 100000000;  // 24 vertices a copy
  const HandleValue base = zd_test::MakeModelBase(zd_test::WriteAndReadModel(spec, "instanced_box_huge"));
  const int buffers = Count("Device.CreateBuffer");
  EXPECT_EQ(MV1_D3D11_BuildBaseVertexBuffers(base, 1, 0), -1);
  const ModelBaseRecord& b = *reinterpret_cast<ModelBaseRecord*>(LookupHandleRecord(base));
  EXPECT_EQ(b.VertexBufferElements, 0);
  EXPECT_EQ(b.TriangleLists[0].Element, nullptr);
  EXPECT_EQ(Count("Device.CreateBuffer"), buffers);
  EXPECT_TRUE(uploads_.empty());
}

TEST_F(ModelVertexData, AFailingBufferCreationLeavesNoElements) {
  // How many buffers the device's own start makes: the model's second one comes after them.
  FakeD3D11Install({});
  ASSERT_EQ(Graphics_D3D11_Device_Setup(), 0);
  Graphics_D3D11_Device_SetDefaultStates();
  Graphics_D3D11_DeviceState_Commit();
  const int made = Count("Device.CreateBuffer");
  Graphics_D3D11_Terminate();
  ResetD3D11DeviceStateForTest();
  FakeD3D11Setup setup;
  setup.RefuseCall = "Device.CreateBuffer";
  setup.RefuseAt = made + 1;
  ASSERT_EQ(StartModels(setup), 0);
  const int before = FakeD3D11LiveObjects();
  const auto six = zd_test::ReadTestModel("six_meshes");
  const HandleValue base = zd_test::MakeModelBase(six);
  EXPECT_EQ(MV1_D3D11_BuildBaseVertexBuffers(base, 1, 0), -1);
  const ModelBaseRecord& b = *reinterpret_cast<ModelBaseRecord*>(LookupHandleRecord(base));
  EXPECT_EQ(b.VertexBufferElements, 0);
  EXPECT_EQ(b.VertexBuffersBuilt, 0);
  for (int i = 0; i < b.TriangleListCount; ++i) EXPECT_EQ(b.TriangleLists[i].Element, nullptr) << i;
  EXPECT_EQ(b.ChainFirst[0][0][2], nullptr);
  EXPECT_EQ(FakeD3D11LiveObjects(), before);
  EXPECT_TRUE(uploads_.empty());
}

}  // namespace
