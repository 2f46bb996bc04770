// The model files of ours: what the written files hold once read into records, and the
// reader's refusal of damaged files.
#include <cstring>
#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdModel/ModelTestSupport.h"

namespace {

using namespace ZeDod;
using zd_test::BaseOf;
using zd_test::LoadModel;
using zd_test::ModelOf;
using zd_test::ReadTestModel;

class ModelFiles : public zd_test::ModelLayerTest {};

std::uint32_t WordAt(const void* base, std::size_t offset) {
  std::uint32_t v;
  std::memcpy(&v, static_cast<const unsigned char*>(base) + offset, 4);
  return v;
}

float FloatAt(const void* base, std::size_t offset) {
  float v;
  std::memcpy(&v, static_cast<const unsigned char*>(base) + offset, 4);
  return v;
}

TEST_F(ModelFiles, TheWrittenFilesReadIntoTheRecordsTheyDescribe) {
  StartOnDevice();
  // The cube: eight corners, six face normals, four vertices a face, one rigid list.
  const auto cube = LoadModel(ReadTestModel("cube"));
  ASSERT_GT(cube.Model, 0);
  const ModelBaseRecord& b = *BaseOf(cube.Base);
  ASSERT_EQ(b.FrameCount, 1);
  ASSERT_EQ(b.MeshCount, 1);
  ASSERT_EQ(b.TriangleListCount, 1);
  const ModelBaseMesh& mesh = b.Meshes[0];
  EXPECT_EQ(mesh.VertexCount, 24);
  EXPECT_EQ(mesh.TexCoordCount, 1);
  EXPECT_EQ(mesh.VertexStride, 28);
  const ModelTriangleList& list = mesh.TriangleLists[0];
  EXPECT_EQ(list.VertexKind, 0);
  EXPECT_EQ(list.RawStride, 32);
  EXPECT_EQ(list.VertexCount, 24);
  EXPECT_EQ(list.IndexCount, 36);
  EXPECT_EQ(list.OutlineIndexCount, 36);
  EXPECT_EQ(list.InstanceCapacity, 1);
  for (int v = 0; v < 24; ++v) {
    // Every list vertex's raw position is its mesh vertex's corner of the frame's table, and
    // its raw normal the face's normal.
    const std::uint32_t meshVertex = list.VertexIndices[v];
    const auto* mv = static_cast<const unsigned char*>(mesh.Vertices) + meshVertex * 28;
    const int corner = static_cast<int>(WordAt(mv, 0));
    const int face = static_cast<int>(WordAt(mv, 4));
    ASSERT_EQ(face, v / 4);
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(FloatAt(list.Vertices, v * 32 + 4 * k), b.Frames[0].Positions[corner * 3 + k]) << v;
      ASSERT_EQ(FloatAt(list.Vertices, v * 32 + 16 + 4 * k), b.Frames[0].Normals[face * 9 + k]) << v;
    }
    // The corner lies on the face: its coordinate along the normal's axis has the normal's sign.
    float along = 0;
    for (int k = 0; k < 3; ++k) along += b.Frames[0].Positions[corner * 3 + k] * b.Frames[0].Normals[face * 9 + k];
    ASSERT_EQ(along, 1.0f) << v;
  }
  // The first face is red: stored b, g, r, a.
  const auto* first = static_cast<const unsigned char*>(mesh.Vertices);
  EXPECT_EQ(std::vector<int>(first + 8, first + 12), (std::vector<int>{0, 0, 255, 255}));

  // Six meshes over two frames, coordinate sets 0, 1, 2, 0, 1, 2, the second material with a normal map.
  const auto six = LoadModel(ReadTestModel("six_meshes"));
  ASSERT_GT(six.Model, 0);
  const ModelBaseRecord& s = *BaseOf(six.Base);
  ASSERT_EQ(s.FrameCount, 2);
  ASSERT_EQ(s.MeshCount, 6);
  EXPECT_EQ(ModelOf(six.Model)->Frames[1].Parent, &ModelOf(six.Model)->Frames[0]);
  EXPECT_EQ(s.Materials[1].NormalMapCount, 1);
  for (int m = 0; m < 6; ++m) {
    EXPECT_EQ(s.Meshes[m].TexCoordCount, m % 3) << m;
    EXPECT_EQ(s.Meshes[m].Frame, &s.Frames[m / 3]) << m;
  }
  EXPECT_EQ(s.Meshes[2].LateTranslucent, 1);
  EXPECT_EQ(ModelOf(six.Model)->Meshes[1].BlendParamOverride, 128);

  const auto deep = LoadModel(ReadTestModel("deep_tree"));
  ASSERT_GT(deep.Model, 0);
  EXPECT_EQ(BaseOf(deep.Base)->FrameCount, 2199);
}

// Damaged copies of six_meshes: every one is refused with an error, none read past its end.
TEST(ModelFileReader, RefusesDamagedFiles) {
  const std::vector<unsigned char> good = modeldata::EncodeModelFile(modeldata::SixMeshesModel());
  zd_test::ModelFileData data;
  std::string error;
  ASSERT_TRUE(zd_test::ParseModelFile(good.data(), good.size(), &data, &error)) << error;
  // Every shorter length.
  for (std::size_t n = 0; n < good.size(); n += (n < 200 ? 1 : 37)) {
    std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_FALSE(zd_test::ParseModelFile(cut.data(), cut.size(), &data, &error)) << n;
    ASSERT_FALSE(error.empty()) << n;
  }
  struct Damage {
    const char* name;
    std::size_t offset;
    std::uint32_t value;
    const char* error;
  };
  // Header offsets; the first frame starts at 48 (its parent), the second at 48 + its size.
  const Damage damages[] = {
      {"magic", 0, 0x58444d5a, "not a model file of ours"},
      {"frame count", 24, 0x7FFFFFFF, "bad frame count"},
      {"mesh count", 36, 5, "the frames' mesh or shape counts differ from the header"},
      {"list count", 40, 7, "the triangle-list count differs from the header"},
      {"first frame's parent", 48, 0, "a frame's parent must come before it"},
  };
  for (const Damage& d : damages) {
    std::vector<unsigned char> bad = good;
    std::memcpy(&bad[d.offset], &d.value, 4);
    EXPECT_FALSE(zd_test::ParseModelFile(bad.data(), bad.size(), &data, &error)) << d.name;
    EXPECT_EQ(error, d.error) << d.name;
  }
  // Out-of-range indices in the data itself.
  struct Edit {
    const char* name;
    void (*edit)(modeldata::ModelFileSpec&);
    const char* error;
  };
  const Edit edits[] = {
      {"triangle index", [](modeldata::ModelFileSpec& s) { s.Frames[0].Meshes[0].Lists[0].Indices[5] = 24; },
       "index out of the list"},
      {"mesh vertex", [](modeldata::ModelFileSpec& s) { s.Frames[0].Meshes[0].Lists[0].VertexIndices[0] = 24; },
       "list vertex out of the mesh"},
      {"position", [](modeldata::ModelFileSpec& s) { s.Frames[1].Meshes[0].Vertices[3].PositionIndex = 8; },
       "position index out of the frame's table"},
      {"material", [](modeldata::ModelFileSpec& s) { s.Frames[1].Meshes[2].Material = 3; },
       "mesh material out of range"},
      {"vertex kind", [](modeldata::ModelFileSpec& s) { s.Frames[0].Meshes[1].Lists[0].Kind = 4; }, "bad vertex kind"},
      {"bone", [](modeldata::ModelFileSpec& s) { s.Frames[0].Meshes[1].Lists[0].Bones = {2}; },
       "bone frame out of range"},
      {"shape vertex",
       [](modeldata::ModelFileSpec& s) {
         s.Frames[0].Shapes.push_back({{{1, {{24, {0, 0, 0}, {0, 0, 0}}}}}});
       },
       "shape vertex out of its mesh"},
      {"diffuse texture", [](modeldata::ModelFileSpec& s) { s.Materials[0].DiffuseTexture = 0; },
       "diffuse texture out of range"},
  };
  for (const Edit& e : edits) {
    auto spec = modeldata::SixMeshesModel();
    e.edit(spec);
    const auto bytes = modeldata::EncodeModelFile(spec);
    EXPECT_FALSE(zd_test::ParseModelFile(bytes.data(), bytes.size(), &data, &error)) << e.name;
    EXPECT_EQ(error, e.error) << e.name;
  }
}

}  // namespace
