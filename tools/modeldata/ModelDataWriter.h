// Writes small ".zdmodel" files of our own: the records of the library's model layer (frames,
// materials, textures, meshes with their vertex arrays, triangle lists with raw vertices of
// their kind, index and bone tables, the frames' position and normal tables, shapes), so that
// tests can load ModelBase and Model handles through a reader of their own. The library and
// the player never read these files. The byte layout is in README.md beside this file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace modeldata {

inline constexpr char kMagic[8] = {'Z', 'D', 'M', 'O', 'D', 'E', 'L', '1'};

// One vertex of a shape's target mesh moved by the shape at weight 1.
struct ShapeEntry {
  int Vertex = 0;  // into the target mesh's vertex array
  float PositionDelta[3] = {0, 0, 0};
  float NormalDelta[3] = {0, 0, 0};
};

struct ShapeTarget {
  int Mesh = 0;  // among the frame's meshes
  std::vector<ShapeEntry> Entries;
};

struct ShapeSpec {
  std::vector<ShapeTarget> Targets;
};

// One vertex of a mesh's vertex array: indices into its frame's tables, two colours stored
// with blue in the lowest byte (b, g, r, a in memory), a reserved word and up to eight
// coordinate pairs (the mesh's coordinate count says how many are written).
struct MeshVertex {
  int PositionIndex = 0;
  int NormalIndex = 0;
  std::uint32_t Diffuse = 0xFFFFFFFFu;
  std::uint32_t Specular = 0xFF000000u;
  std::uint32_t Reserved = 0;
  float TexCoords[8][2] = {};
};

// The colour r, g, b, a as a mesh vertex stores it (blue in the lowest byte).
constexpr std::uint32_t Bgra(int r, int g, int b, int a) {
  return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
         static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

// Vertex kinds of a triangle list and the bytes of one raw vertex of each.
enum VertexKind { kRigid = 0, kFourBone = 1, kEightBone = 2, kAnyBone = 3 };
int RawStride(int kind, int maxBones);

struct TriangleListSpec {
  int Kind = kRigid;
  int MaxBones = 0;          // kind 3: the bone pairs a raw vertex holds
  int InstanceCapacity = 1;  // instances one draw of the list carries (instanced models)
  std::vector<int> Bones;    // the list's bone table: frame indices
  std::vector<std::uint32_t> VertexIndices;  // list vertex -> mesh vertex
  std::vector<unsigned char> Raw;            // vertex count x RawStride bytes
  std::vector<std::uint16_t> Indices;        // triangles, from the list's first vertex
  std::vector<std::uint16_t> OutlineIndices;
  int VertexCount() const { return static_cast<int>(VertexIndices.size()); }
};

// Appends one raw vertex: rigid (position, normal), four or eight bones (position, slots and
// weights), or any number (position, normal, pairs of slot and weight ended by slot -1).
void AddRigidVertex(TriangleListSpec& list, std::uint32_t meshVertex, const float position[3], const float normal[3]);
void AddSkinnedVertex(TriangleListSpec& list, std::uint32_t meshVertex, const float position[3], const int* slots,
                      const float* weights, int count);
void AddAnyBoneVertex(TriangleListSpec& list, std::uint32_t meshVertex, const float position[3],
                      const float normal[3], const int* slots, const float* weights, int count);

struct MeshSpec {
  int Material = 0;
  int BlendModeOverride = -1;   // -1: the material's
  int BlendParamOverride = -1;  // -1: the material's
  bool VertexDiffuse = false;
  bool VertexSpecular = false;
  bool TranslucentVertexColour = false;
  bool LateTranslucent = false;
  bool Shapes = false;
  int Culling = 1;  // 0 none, 1 counter-clockwise, 2 clockwise
  int TexCoordCount = 1;
  std::vector<MeshVertex> Vertices;
  std::vector<TriangleListSpec> Lists;
};

struct FrameSpec {
  int Parent = -1;  // a lower frame index, or -1 for a top frame
  float Matrix[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};  // local to world, translation fourth
  float BoxMin[3] = {-1, -1, -1};
  float BoxMax[3] = {1, 1, 1};
  bool NoCulling = false;
  int BoneCount = 0;
  std::vector<std::array<float, 3>> Positions;
  std::vector<std::array<float, 9>> Normals;  // normal, tangent, binormal
  std::vector<ShapeSpec> Shapes;
  std::vector<MeshSpec> Meshes;
};

struct MaterialSpec {
  int Kind = 0;  // 0 plain lighting, 1 and 2 toon, 3..8 further kinds
  int NormalMapCount = 0;
  float Diffuse[4] = {1, 1, 1, 1};
  int BlendMode = 1;
  int BlendParam = 255;
  int DiffuseTexture = -1;  // a texture index, -1 none
};

struct TextureSpec {
  bool HasAlpha = false;
  bool HasAlphaSeparate = false;
  bool UseSeparateAlpha = false;
};

struct ModelFileSpec {
  bool InstancedDraw = false;
  bool MaterialOrder = false;
  int InstanceBlockMatrices = 0;
  int RigidBodies = 0;
  int Joints = 0;
  std::vector<FrameSpec> Frames;
  std::vector<MaterialSpec> Materials;
  std::vector<TextureSpec> Textures;
};

std::vector<unsigned char> EncodeModelFile(const ModelFileSpec& spec);
bool WriteModelFile(const std::string& path, const ModelFileSpec& spec);

// A 2 x 2 x 2 cube around the origin as one mesh of the frame (its corners and face normals
// go into the frame's tables the first time): 24 vertices, one rigid list of 12 triangles with
// the same triangles as its outline. Each face has a colour of its own.
void AddCubeMesh(FrameSpec& frame, const MeshSpec& settings);
// One triangle in the z = 0 plane as a mesh of the frame (with a table of three positions and
// one normal the first time), no coordinate sets.
void AddTriangleMesh(FrameSpec& frame, const MeshSpec& settings);

// The files of ours: one cube; six meshes over two frames (opaque, translucent and late
// translucent ones over three materials); a spine of `levels` frames with a leaf beside each
// spine frame below the first, so the frame tree is as deep as it is wide.
ModelFileSpec CubeModel();
ModelFileSpec SixMeshesModel();
ModelFileSpec DeepTreeModel(int levels = 1100);
// The cube drawn as instances: the instanced-draw flag, its list's capacity 4.
ModelFileSpec InstancedBoxModel();
// A square of four vertices in a frame with two shapes over it.
ModelFileSpec ShapePlaneModel();
// A square of four vertices skinned by four bones a vertex (kind 1), by eight (kind 2), and
// by one to six bones of six (kind 3, skinned on the CPU).
ModelFileSpec SkinnedQuadModel();
ModelFileSpec EightBoneModel();
ModelFileSpec CpuSkinnedModel();
// The cube with a grey (0.75) material, for lighting; a sphere of radius 1 (24 rings of 32
// segments, normals along the radius, its triangles also its outline) of toon kind 1.
ModelFileSpec LitBoxModel();
ModelFileSpec ToonSphereModel();
// Writes cube, six_meshes, deep_tree, instanced_box, shape_plane, skinned_quad, eight_bone,
// cpu_skinned, lit_box and toon_sphere (".zdmodel") into the folder (made when missing); false
// when one cannot be written.
bool WriteTestModels(const std::string& folder);

}  // namespace modeldata
