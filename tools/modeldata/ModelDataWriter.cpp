/*
 * Builds small test models in memory as spec structs and turns them into one little-endian byte
 * stream. A model function fills frames, materials and meshes. The Add...Vertex functions keep
 * each triangle list's raw bytes and vertex indices in step, with the stride that RawStride gives
 * for the list's kind. EncodeModelFile then walks the finished spec front to back and emits counts
 * ahead of the data they size, so a reader can go through the file in one pass. WriteModelFile
 * saves that stream, and WriteTestModels does so for the whole set of models.
 */
#include "tools/modeldata/ModelDataWriter.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace modeldata {

namespace {

// Little-endian output.
class Out {
 public:
  void U8(unsigned v) { bytes_.push_back(static_cast<unsigned char>(v)); }
  void U16(unsigned v) {
    // Shifts rather than a memory copy fix the byte order on any machine: 0x1234 goes out as 34
    // 12. Bits above the sixteenth are dropped.
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) U8((v >> (8 * i)) & 0xFF);
  }
  // The cast keeps the two's complement bits, so the -1 used for "none" or "the material's" goes
  // out as FF FF FF FF.
  void I32(int v) { U32(static_cast<std::uint32_t>(v)); }
  void F32(float v) {
    std::uint32_t bits;
    // Copies the bit pattern, not the value: 1.0f becomes 0x3F800000 and is written as 00 00 80
    // 3F.
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  void Bytes(const std::vector<unsigned char>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  std::vector<unsigned char>& Data() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// The three Put functions overwrite bytes that must already exist. They never lengthen the buffer,
// so Grow has to run first for the vertex.
void PutF32(std::vector<unsigned char>& raw, std::size_t at, float v) { std::memcpy(&raw[at], &v, 4); }
void PutI32(std::vector<unsigned char>& raw, std::size_t at, std::int32_t v) { std::memcpy(&raw[at], &v, 4); }
void PutU16(std::vector<unsigned char>& raw, std::size_t at, std::uint16_t v) { std::memcpy(&raw[at], &v, 2); }

// Raw bytes are laid out in the machine's order (little-endian here), as the records hold them.
std::size_t Grow(TriangleListSpec& list, std::uint32_t meshVertex, const float position[3]) {
  const std::size_t at = list.Raw.size();
  // The new bytes are zero, so padding and bone places that the caller leaves out read as 0. The
  // stride comes from Kind and MaxBones, so both must be set before the first vertex and stay as
  // they are afterwards.
  list.Raw.resize(at + static_cast<std::size_t>(RawStride(list.Kind, list.MaxBones)));
  // Pushed together with the raw bytes, since VertexCount is the length of this table and must
  // equal the number of raw vertices.
  list.VertexIndices.push_back(meshVertex);
  for (int i = 0; i < 3; ++i) PutF32(list.Raw, at + 4 * i, position[i]);
  return at;
}

void WriteShape(Out& o, const ShapeSpec& shape) {
  o.I32(static_cast<int>(shape.Targets.size()));
  for (const ShapeTarget& t : shape.Targets) {
    o.I32(t.Mesh);
    o.I32(static_cast<int>(t.Entries.size()));
    for (const ShapeEntry& e : t.Entries) {
      // An entry has a fixed size of 28 bytes: the vertex index and six floats. Only moved
      // vertices are listed, so vertices without an entry cost nothing.
      o.I32(e.Vertex);
      for (float v : e.PositionDelta) o.F32(v);
      for (float v : e.NormalDelta) o.F32(v);
    }
  }
}

void WriteList(Out& o, const TriangleListSpec& list) {
  o.I32(list.Kind);
  // This one count sizes both the vertex index table and the raw bytes below, neither of which has
  // a length of its own. A reader gets the raw size as count times the stride of the kind and bone
  // maximum: 24 rigid vertices take 24 x 32 = 768 bytes.
  o.I32(list.VertexCount());
  o.I32(list.MaxBones);
  o.I32(list.InstanceCapacity);
  o.I32(static_cast<int>(list.Bones.size()));
  for (int b : list.Bones) o.I32(b);
  for (std::uint32_t v : list.VertexIndices) o.U32(v);
  o.Bytes(list.Raw);
  o.I32(static_cast<int>(list.Indices.size()));
  for (std::uint16_t i : list.Indices) o.U16(i);
  o.I32(static_cast<int>(list.OutlineIndices.size()));
  for (std::uint16_t i : list.OutlineIndices) o.U16(i);
}

void WriteMesh(Out& o, int frame, const MeshSpec& m) {
  // Mesh records stand after the frames in the file, so each names the frame it belongs to.
  o.I32(frame);
  o.I32(m.Material);
  o.I32(m.BlendModeOverride);
  o.I32(m.BlendParamOverride);
  // One bit for each switch, so the reader must test the same values: a mesh that is only late
  // translucent writes 8, one that only has shapes writes 16.
  o.U32((m.VertexDiffuse ? 1u : 0u) | (m.VertexSpecular ? 2u : 0u) | (m.TranslucentVertexColour ? 4u : 0u) |
        (m.LateTranslucent ? 8u : 0u) | (m.Shapes ? 16u : 0u));
  o.I32(m.Culling);
  o.I32(m.TexCoordCount);
  o.I32(static_cast<int>(m.Vertices.size()));
  for (const MeshVertex& v : m.Vertices) {
    o.I32(v.PositionIndex);
    o.I32(v.NormalIndex);
    o.U32(v.Diffuse);
    o.U32(v.Specular);
    o.U32(v.Reserved);
    // Only the first TexCoordCount pairs are written, so the vertex record varies in size: 20
    // bytes with no set, 36 with two. The count must lie in 0..8, the size of the TexCoords array.
    for (int t = 0; t < m.TexCoordCount; ++t) {
      o.F32(v.TexCoords[t][0]);
      o.F32(v.TexCoords[t][1]);
    }
  }
  o.I32(static_cast<int>(m.Lists.size()));
  for (const TriangleListSpec& l : m.Lists) WriteList(o, l);
}

}  // namespace

int RawStride(int kind, int maxBones) {
  // Position and normal each take 16 bytes, the last four of them padding, which makes 32 for a
  // rigid vertex. Four bones: 16 + 16 of weights + 16 of 32-bit slots. Eight bones: 16 + 32 of
  // weights + 16 of 16-bit slots. Any number: the rigid 32 and 8 for each pair, so 80 with six
  // bones.
  switch (kind) {
    case kRigid: return 32;
    case kFourBone: return 48;
    case kEightBone: return 64;
    case kAnyBone: return 32 + 8 * maxBones;
    default: return 0;
  }
}

void AddRigidVertex(TriangleListSpec& list, std::uint32_t meshVertex, const float position[3], const float normal[3]) {
  const std::size_t at = Grow(list, meshVertex, position);
  // The normal starts at 16, not 12, because the position is padded to four floats.
  for (int i = 0; i < 3; ++i) PutF32(list.Raw, at + 16 + 4 * i, normal[i]);
}

void AddSkinnedVertex(TriangleListSpec& list, std::uint32_t meshVertex, const float position[3], const int* slots,
                      const float* weights, int count) {
  const std::size_t at = Grow(list, meshVertex, position);
  // The list must be of the four- or eight-bone kind, as the offsets below fit only those strides.
  // Values past the maximum are ignored; with fewer, the remaining weights and slots keep the
  // zeros from Grow.
  const int max = list.Kind == kEightBone ? 8 : 4;
  for (int i = 0; i < max && i < count; ++i) {
    PutF32(list.Raw, at + 16 + 4 * i, weights[i]);
    if (list.Kind == kEightBone) {
      // Eight weights fill bytes 16 to 47, so the slots start at 48 and are halved to 16 bits;
      // with four weights they start at 32 as full integers.
      PutU16(list.Raw, at + 48 + 2 * i, static_cast<std::uint16_t>(slots[i]));
    } else {
      PutI32(list.Raw, at + 32 + 4 * i, slots[i]);
    }
  }
}

void AddAnyBoneVertex(TriangleListSpec& list, std::uint32_t meshVertex, const float position[3],
                      const float normal[3], const int* slots, const float* weights, int count) {
  const std::size_t at = Grow(list, meshVertex, position);
  for (int i = 0; i < 3; ++i) PutF32(list.Raw, at + 16 + 4 * i, normal[i]);
  // Runs over the list's maximum, not over `count`, so unused pairs become slot -1 with weight 0
  // instead of the zeros from Grow, which would name slot 0. A vertex that uses all MaxBones pairs
  // has no -1 after it, so a reader must stop at the maximum too.
  for (int i = 0; i < list.MaxBones; ++i) {
    PutI32(list.Raw, at + 32 + 8 * i, i < count ? slots[i] : -1);
    PutF32(list.Raw, at + 36 + 8 * i, i < count ? weights[i] : 0.0f);
  }
}

std::vector<unsigned char> EncodeModelFile(const ModelFileSpec& spec) {
  Out o;
  // Exactly eight bytes; the array has no terminating zero.
  for (char c : kMagic) o.U8(static_cast<unsigned char>(c));
  o.U32((spec.InstancedDraw ? 1u : 0u) | (spec.MaterialOrder ? 2u : 0u));
  o.I32(spec.InstanceBlockMatrices);
  o.I32(spec.RigidBodies);
  o.I32(spec.Joints);
  // Totals over all frames go into the header, ahead of the records, so a reader can size its
  // tables at once. SixMeshesModel gives 6 meshes, 6 lists and 0 shapes.
  int meshes = 0, lists = 0, shapes = 0;
  for (const FrameSpec& f : spec.Frames) {
    meshes += static_cast<int>(f.Meshes.size());
    shapes += static_cast<int>(f.Shapes.size());
    for (const MeshSpec& m : f.Meshes) lists += static_cast<int>(m.Lists.size());
  }
  o.I32(static_cast<int>(spec.Frames.size()));
  o.I32(static_cast<int>(spec.Materials.size()));
  o.I32(static_cast<int>(spec.Textures.size()));
  o.I32(meshes);
  o.I32(lists);
  o.I32(shapes);
  for (const FrameSpec& f : spec.Frames) {
    o.I32(f.Parent);
    for (const auto& row : f.Matrix)
      for (float v : row) o.F32(v);
    for (float v : f.BoxMin) o.F32(v);
    for (float v : f.BoxMax) o.F32(v);
    o.U32(f.NoCulling ? 1u : 0u);
    o.I32(f.BoneCount);
    // Just the count here; the meshes themselves follow after the textures.
    o.I32(static_cast<int>(f.Meshes.size()));
    o.I32(static_cast<int>(f.Positions.size()));
    for (const auto& p : f.Positions)
      for (float v : p) o.F32(v);
    o.I32(static_cast<int>(f.Normals.size()));
    for (const auto& n : f.Normals)
      for (float v : n) o.F32(v);
    o.I32(static_cast<int>(f.Shapes.size()));
    for (const ShapeSpec& s : f.Shapes) WriteShape(o, s);
  }
  for (const MaterialSpec& m : spec.Materials) {
    o.I32(m.Kind);
    o.I32(m.NormalMapCount);
    for (float v : m.Diffuse) o.F32(v);
    o.I32(m.BlendMode);
    o.I32(m.BlendParam);
    o.I32(m.DiffuseTexture);
  }
  for (const TextureSpec& t : spec.Textures) {
    o.U32((t.HasAlpha ? 1u : 0u) | (t.HasAlphaSeparate ? 2u : 0u) | (t.UseSeparateAlpha ? 4u : 0u));
  }
  // The same nesting as the counting loop above. Meshes come out grouped by frame in ascending
  // order, so a mesh's place in the file is the number of meshes in earlier frames plus its index
  // in its own frame.
  for (std::size_t f = 0; f < spec.Frames.size(); ++f) {
    for (const MeshSpec& m : spec.Frames[f].Meshes) WriteMesh(o, static_cast<int>(f), m);
  }
  // Data returns a reference to the member, so without the move the whole buffer would be copied.
  return std::move(o.Data());
}

bool WriteModelFile(const std::string& path, const ModelFileSpec& spec) {
  const std::vector<unsigned char> bytes = EncodeModelFile(spec);
  // Binary mode stops newline translation on platforms that do it, which would change bytes of
  // value 10. Truncation drops whatever an older, longer file held.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream buffers its output, so a full disk may show only at the flush; testing the stream
  // afterwards covers the write as well.
  return static_cast<bool>(out.flush());
}

// ---------------------------------------------------------------- the files

void AddCubeMesh(FrameSpec& frame, const MeshSpec& settings) {
  // Corner c has x = bit 0, y = bit 1, z = bit 2 (0: -1, 1: +1).
  if (frame.Positions.size() < 8 || frame.Normals.size() < 6) {
    // Both tables are rebuilt together. Later cubes on the same frame find 8 positions and 6
    // normals and share them instead of adding copies.
    frame.Positions.clear();
    frame.Normals.clear();
    for (int c = 0; c < 8; ++c) {
      // Corner 5 is binary 101, which gives (1, -1, 1).
      frame.Positions.push_back({(c & 1) ? 1.f : -1.f, (c & 2) ? 1.f : -1.f, (c & 4) ? 1.f : -1.f});
    }
  }
  // Faces: the normal's axis and sign; each face's corners in counter-clockwise order seen
  // from outside, with a tangent along the first edge and the binormal completing the frame.
  struct Face {
    // Indices into the frame's positions, using the bit numbering of the corners.
    int corners[4];
    float normal[3], tangent[3], binormal[3];
    std::uint32_t colour;
  };
  static const Face kFaces[6] = {
      {{1, 3, 7, 5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, Bgra(255, 0, 0, 255)},
      {{0, 4, 6, 2}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, Bgra(0, 255, 0, 255)},
      {{2, 6, 7, 3}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, Bgra(0, 0, 255, 255)},
      {{0, 1, 5, 4}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, Bgra(255, 255, 0, 255)},
      {{4, 5, 7, 6}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, Bgra(0, 255, 255, 255)},
      {{0, 2, 3, 1}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, Bgra(255, 0, 255, 255)},
  };
  if (frame.Normals.empty()) {
    for (const Face& f : kFaces) {
      frame.Normals.push_back({f.normal[0], f.normal[1], f.normal[2], f.tangent[0], f.tangent[1], f.tangent[2],
                               f.binormal[0], f.binormal[1], f.binormal[2]});
    }
  }
  MeshSpec mesh = settings;
  // Only the settings are taken over; vertices or lists already in them would shift the indices
  // built below.
  mesh.Vertices.clear();
  mesh.Lists.clear();
  TriangleListSpec list;
  static const float kCornerUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int face = 0; face < 6; ++face) {
    const Face& f = kFaces[face];
    for (int k = 0; k < 4; ++k) {
      MeshVertex v;
      v.PositionIndex = f.corners[k];
      v.NormalIndex = face;
      v.Diffuse = f.colour;
      // Differs for each face and corner, so a mixed-up vertex shows: face 5, corner 3 gives r 80,
      // g 24, b 175.
      v.Specular = Bgra(16 * face, 8 * k, 255 - 16 * face, 255);
      v.Reserved = static_cast<std::uint32_t>(face * 4 + k);
      // Fills all eight sets whatever the mesh's count is, each with its own offset so that sets
      // can be told apart: corner 2 has (1, 0.5) in set 0 and (2, 0.75) in set 1.
      for (int t = 0; t < 8; ++t) {
        v.TexCoords[t][0] = kCornerUv[k][0] + static_cast<float>(t);
        v.TexCoords[t][1] = kCornerUv[k][1] * 0.5f + 0.25f * static_cast<float>(t);
      }
      // Taken before the push, so it is the index of the vertex about to be added.
      const auto index = static_cast<std::uint32_t>(mesh.Vertices.size());
      mesh.Vertices.push_back(v);
      AddRigidVertex(list, index, frame.Positions[f.corners[k]].data(), f.normal);
    }
    // The four corners are split along the diagonal from first to third: face 2 starts at 8 and
    // gives 8, 9, 10 and 8, 10, 11.
    const auto b = static_cast<std::uint16_t>(face * 4);
    for (std::uint16_t i : {b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2), b,
                            static_cast<std::uint16_t>(b + 2), static_cast<std::uint16_t>(b + 3)}) {
      list.Indices.push_back(i);
    }
  }
  // Must be copied before the list is moved into the mesh.
  list.OutlineIndices = list.Indices;
  mesh.Lists.push_back(std::move(list));
  frame.Meshes.push_back(std::move(mesh));
}

void AddTriangleMesh(FrameSpec& frame, const MeshSpec& settings) {
  // A frame whose tables are large enough keeps them, and the triangle then takes its first three
  // positions and first normal.
  if (frame.Positions.size() < 3 || frame.Normals.empty()) {
    frame.Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    frame.Normals = {{0, 0, 1, 1, 0, 0, 0, 1, 0}};
  }
  MeshSpec mesh = settings;
  mesh.TexCoordCount = 0;
  mesh.Vertices.clear();
  mesh.Lists.clear();
  TriangleListSpec list;
  for (int v = 0; v < 3; ++v) {
    MeshVertex mv;
    mv.PositionIndex = v;
    mesh.Vertices.push_back(mv);
    AddRigidVertex(list, static_cast<std::uint32_t>(v), frame.Positions[v].data(), frame.Normals[0].data());
  }
  list.Indices = {0, 1, 2};
  mesh.Lists.push_back(std::move(list));
  frame.Meshes.push_back(std::move(mesh));
}

ModelFileSpec CubeModel() {
  ModelFileSpec s;
  s.Materials.resize(1);
  s.Frames.resize(1);
  AddCubeMesh(s.Frames[0], MeshSpec{});
  return s;
}

ModelFileSpec SixMeshesModel() {
  ModelFileSpec s;
  s.Materials.resize(3);
  s.Materials[1].NormalMapCount = 1;
  s.Frames.resize(2);
  s.Frames[1].Parent = 0;
  struct M {
    int frame, material, blendMode, blendParam;
    bool late;
  };
  // Frame 0: opaque (material 2), translucent (material 0), late translucent (material 1);
  // frame 1: late translucent (material 0), opaque (material 0), translucent (material 1).
  static const M kMeshes[6] = {{0, 2, 1, 255, false}, {0, 0, 1, 128, false}, {0, 1, 2, 255, true},
                               {1, 0, 0, 255, true},  {1, 0, 1, 255, false}, {1, 1, 1, 200, false}};
  // The rows are grouped by frame, so the order of the table is also the order of the meshes in
  // the encoded file.
  for (int i = 0; i < 6; ++i) {
    MeshSpec m;
    m.Material = kMeshes[i].material;
    m.BlendModeOverride = kMeshes[i].blendMode;
    m.BlendParamOverride = kMeshes[i].blendParam;
    m.LateTranslucent = kMeshes[i].late;
    m.TexCoordCount = i % 3;  // none, one and two coordinate sets
    AddCubeMesh(s.Frames[kMeshes[i].frame], m);
  }
  return s;
}

ModelFileSpec DeepTreeModel(int levels) {
  ModelFileSpec s;
  s.Materials.resize(1);
  // One top frame and two for each further level: 1100 levels make 2199 frames. `levels` must be
  // at least 1, since 0 would turn -1 into a huge size.
  s.Frames.resize(static_cast<std::size_t>(2 * levels - 1));
  // Spine frame k (k >= 1) is frame 2k - 1, its leaf frame 2k; every hundredth spine frame
  // carries a one-triangle mesh.
  const auto spine = [](int k) { return k == 0 ? 0 : 2 * k - 1; };
  for (int k = 1; k < levels; ++k) {
    // The spine frame and its leaf hang from the same parent, so they are siblings: for k = 2,
    // frames 3 and 4 both have parent 1. A parent's index is lower than its child's, as FrameSpec
    // requires.
    s.Frames[spine(k)].Parent = spine(k - 1);
    s.Frames[2 * k].Parent = spine(k - 1);
  }
  // Starts at the top frame; with 1100 levels it makes 11 meshes, the second of them on frame 199.
  for (int k = 0; k < levels; k += 100) AddTriangleMesh(s.Frames[spine(k)], MeshSpec{});
  return s;
}

ModelFileSpec InstancedBoxModel() {
  ModelFileSpec s = CubeModel();
  s.InstancedDraw = true;
  s.InstanceBlockMatrices = 1;
  // Relies on CubeModel making exactly one mesh with one list.
  s.Frames[0].Meshes[0].Lists[0].InstanceCapacity = 4;
  return s;
}

ModelFileSpec ShapePlaneModel() {
  ModelFileSpec s;
  s.Materials.resize(1);
  s.Frames.resize(1);
  FrameSpec& f = s.Frames[0];
  f.Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  f.Normals = {{0, 0, 1, 1, 0, 0, 0, 1, 0}};
  MeshSpec mesh;
  // Set by hand: the encoder doesn't derive the mesh's flag from the frame's shape table.
  mesh.Shapes = true;
  TriangleListSpec list;
  for (int v = 0; v < 4; ++v) {
    MeshVertex mv;
    mv.PositionIndex = v;
    mv.Diffuse = Bgra(40 * v, 200, 10, 255);
    mv.TexCoords[0][0] = static_cast<float>(v & 1);
    mv.TexCoords[0][1] = static_cast<float>(v >> 1);
    mesh.Vertices.push_back(mv);
    AddRigidVertex(list, static_cast<std::uint32_t>(v), f.Positions[v].data(), f.Normals[0].data());
  }
  // Two triangles sharing the edge 1-2, both with the same turn.
  list.Indices = {0, 1, 2, 2, 1, 3};
  mesh.Lists.push_back(std::move(list));
  f.Meshes.push_back(std::move(mesh));
  // Shape 0 lifts the far corner and tilts its normal; shape 1 pulls the near edge down.
  f.Shapes.push_back({{{0, {{3, {0, 0, 1}, {0.5f, 0, -0.25f}}}}}});
  // At weight 1, vertex 0 goes to (0, -1, 0) and vertex 1 from (1, 0, 0) to (1.125, -1, 0). The
  // leading 0 picks the frame's first mesh.
  f.Shapes.push_back({{{0, {{0, {0, -1, 0}, {0, 0.25f, 0}}, {1, {0.125f, -1, 0.5f}, {0, 0, 0.75f}}}}}});
  return s;
}

namespace {

// A square of four vertices as the only mesh of a one-frame model, its list of `kind`; the
// raw vertices are added by `fill` (vertex index, position, normal).
template <typename Fill>
ModelFileSpec SquareModel(int kind, int maxBones, int bones, Fill fill) {
  ModelFileSpec s;
  s.Materials.resize(1);
  s.Frames.resize(1);
  FrameSpec& f = s.Frames[0];
  f.BoneCount = bones;
  f.Positions = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
  f.Normals = {{0, 0, 1, 1, 0, 0, 0, 1, 0}, {0.6f, 0, 0.8f, 0.8f, 0, -0.6f, 0, 1, 0}};
  MeshSpec mesh;
  mesh.TexCoordCount = 2;
  TriangleListSpec list;
  // Kind and maximum are set before `fill` runs, as the raw stride depends on them.
  list.Kind = kind;
  list.MaxBones = maxBones;
  // The model has a single frame, so each slot of the bone table points to frame 0; slots differ
  // in number but lead to the same frame.
  for (int b = 0; b < bones; ++b) list.Bones.push_back(0);
  for (int v = 0; v < 4; ++v) {
    MeshVertex mv;
    mv.PositionIndex = v;
    mv.NormalIndex = v & 1;
    mv.Diffuse = Bgra(60 * v, 255 - 60 * v, 30, 200 + v);
    mv.TexCoords[0][0] = static_cast<float>(v & 1);
    mv.TexCoords[0][1] = static_cast<float>(v >> 1);
    mv.TexCoords[1][0] = 0.5f * static_cast<float>(v);
    mv.TexCoords[1][1] = 2.0f;
    mesh.Vertices.push_back(mv);
    // `fill` must append exactly one raw vertex for each call, or the indices below no longer
    // match the list.
    fill(list, v, f.Positions[v].data(), f.Normals[v & 1].data());
  }
  list.Indices = {0, 1, 2, 2, 1, 3};
  // Walks round the square's edge, unlike the triangles above, so the two index tables differ in
  // both length and order.
  list.OutlineIndices = {0, 1, 3, 2};
  mesh.Lists.push_back(std::move(list));
  f.Meshes.push_back(std::move(mesh));
  return s;
}

}  // namespace

ModelFileSpec SkinnedQuadModel() {
  return SquareModel(kFourBone, 0, 4, [](TriangleListSpec& list, int v, const float* p, const float*) {
    // The last slot is fixed at 3, so a slot can occur twice in a vertex: vertex 1 has 1, 2, 3, 3.
    // The weights add up to 1.
    const int slots[4] = {v, (v + 1) % 4, (v + 2) % 4, 3};
    const float weights[4] = {0.5f, 0.25f, 0.125f, 0.125f};
    AddSkinnedVertex(list, static_cast<std::uint32_t>(v), p, slots, weights, 4);
  });
}

ModelFileSpec EightBoneModel() {
  return SquareModel(kEightBone, 0, 8, [](TriangleListSpec& list, int v, const float* p, const float*) {
    int slots[8];
    float weights[8];
    for (int i = 0; i < 8; ++i) {
      // Each vertex starts at its own slot and wraps round: vertex 3 has 3, 4, 5, 6, 7, 0, 1, 2,
      // at equal weights that add up to 1.
      slots[i] = (v + i) % 8;
      weights[i] = 0.125f;
    }
    AddSkinnedVertex(list, static_cast<std::uint32_t>(v), p, slots, weights, 8);
  });
}

ModelFileSpec CpuSkinnedModel() {
  return SquareModel(kAnyBone, 6, 6, [](TriangleListSpec& list, int v, const float* p, const float* n) {
    // Vertex 0: one bone at weight 1 with a second listed (the first alone counts); vertex 1:
    // three bones, the middle one at weight 0; vertex 2: all six; vertex 3: two, then the end.
    static const int kSlots[4][6] = {{2, 4, -1, -1, -1, -1}, {0, 5, 1, -1, -1, -1}, {0, 1, 2, 3, 4, 5},
                                     {3, 1, -1, -1, -1, -1}};
    static const float kWeights[4][6] = {{1.0f, 0.5f}, {0.25f, 0, 0.75f}, {0.5f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
                                         {0.375f, 0.625f}};
    // Counts leave out the -1 entries of the slot table; AddAnyBoneVertex writes the end marks
    // itself. Vertex 2 fills all six pairs and so has none.
    static const int kCounts[4] = {2, 3, 6, 2};
    AddAnyBoneVertex(list, static_cast<std::uint32_t>(v), p, n, kSlots[v], kWeights[v], kCounts[v]);
  });
}

ModelFileSpec LitBoxModel() {
  ModelFileSpec s = CubeModel();
  // Only the colour changes; the fourth component stays 1.
  s.Materials[0].Diffuse[0] = s.Materials[0].Diffuse[1] = s.Materials[0].Diffuse[2] = 0.75f;
  return s;
}

ModelFileSpec ToonSphereModel() {
  ModelFileSpec s;
  s.Materials.resize(1);
  s.Materials[0].Kind = 1;
  s.Frames.resize(1);
  FrameSpec& f = s.Frames[0];
  constexpr int kRings = 24, kSegments = 32;
  constexpr double kPi = 3.14159265358979323846;
  MeshSpec mesh;
  TriangleListSpec list;
  for (int r = 0; r <= kRings; ++r) {
    const double polar = kPi * r / kRings;
    // Runs to kSegments inclusive: the last column repeats the first one's positions but has u =
    // 1, so the texture doesn't run backwards across the seam. That makes 25 x 33 = 825 vertices,
    // well within 16-bit indices.
    for (int k = 0; k <= kSegments; ++k) {
      const double azimuth = 2 * kPi * k / kSegments;
      const float p[3] = {static_cast<float>(std::sin(polar) * std::cos(azimuth)), static_cast<float>(std::cos(polar)),
                          static_cast<float>(std::sin(polar) * std::sin(azimuth))};
      const auto index = static_cast<std::uint32_t>(f.Positions.size());
      f.Positions.push_back({p[0], p[1], p[2]});
      f.Normals.push_back({p[0], p[1], p[2], 1, 0, 0, 0, 1, 0});
      MeshVertex mv;
      mv.PositionIndex = static_cast<int>(index);
      mv.NormalIndex = static_cast<int>(index);
      mv.TexCoords[0][0] = static_cast<float>(k) / kSegments;
      mv.TexCoords[0][1] = static_cast<float>(r) / kRings;
      mesh.Vertices.push_back(mv);
      // On a unit sphere around the origin the position is also the outward normal, so `p` serves
      // as both.
      AddRigidVertex(list, index, p, p);
    }
  }
  // The same turn as the cube's faces seen from outside.
  for (int r = 0; r < kRings; ++r) {
    for (int k = 0; k < kSegments; ++k) {
      // A row holds kSegments + 1 = 33 vertices, so `b` lies straight below `a`: r = 1, k = 0
      // gives 33 and 66, and the triangles 33, 34, 66 and 66, 34, 67. In row 0 both `a` and `a +
      // 1` are the pole, so the first triangle there has no area.
      const auto a = static_cast<std::uint16_t>(r * (kSegments + 1) + k);
      const auto b = static_cast<std::uint16_t>(a + kSegments + 1);
      for (std::uint16_t i : {a, static_cast<std::uint16_t>(a + 1), b, b, static_cast<std::uint16_t>(a + 1),
                              static_cast<std::uint16_t>(b + 1)}) {
        list.Indices.push_back(i);
      }
    }
  }
  list.OutlineIndices = list.Indices;
  mesh.Lists.push_back(std::move(list));
  f.Meshes.push_back(std::move(mesh));
  return s;
}

bool WriteTestModels(const std::string& folder) {
  std::error_code error;
  // The error code overload doesn't throw, and a folder that already exists is no error. If it
  // can't be made, opening the first file fails and the function returns false.
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path dir(folder);
  // The chain stops at the first failure: later models are not built, and files already written
  // stay.
  return WriteModelFile((dir / "cube.zdmodel").string(), CubeModel()) &&
         WriteModelFile((dir / "six_meshes.zdmodel").string(), SixMeshesModel()) &&
         WriteModelFile((dir / "deep_tree.zdmodel").string(), DeepTreeModel()) &&
         WriteModelFile((dir / "instanced_box.zdmodel").string(), InstancedBoxModel()) &&
         WriteModelFile((dir / "shape_plane.zdmodel").string(), ShapePlaneModel()) &&
         WriteModelFile((dir / "skinned_quad.zdmodel").string(), SkinnedQuadModel()) &&
         WriteModelFile((dir / "eight_bone.zdmodel").string(), EightBoneModel()) &&
         WriteModelFile((dir / "cpu_skinned.zdmodel").string(), CpuSkinnedModel()) &&
         WriteModelFile((dir / "lit_box.zdmodel").string(), LitBoxModel()) &&
         WriteModelFile((dir / "toon_sphere.zdmodel").string(), ToonSphereModel());
}

}  // namespace modeldata
