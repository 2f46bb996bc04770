// Reads a ".zdmodel" file of ours (tools/modeldata, whose README gives the layout) and fills
// ModelBase and Model records of the model layer with it, as a loader would: frames (a tree
// given by parent indices), materials, textures, meshes with their vertex arrays and triangle
// lists, the frames' tables and shapes, and the change-flag array with a subtree mask for
// every frame. Each record owns one zeroed data block holding all its arrays, so the layer's
// release frees it whole. Bad files give an error text, never a record.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace zd_test {

// Decodes the file's bytes into plain structs, checking indices and counts against the tables they
// refer to, and hands the result out only when the whole file has passed. A ModelBase, and then
// Models of it, are built from those structs by running one carving function twice: first to add
// up the sizes, then to fill the allocated block. The building steps lean on the parser's checks
// instead of repeating them, so they need data that came from a successful parse. A Model points
// straight into its base's arrays, so both must be built from the same data, base first.
struct ModelFileList {
  // RawStride is not stored in the file; ReadList derives it from Kind and MaxBones, and it gives
  // the size of Raw as VertexCount * RawStride bytes.
  int Kind = 0, VertexCount = 0, MaxBones = 0, InstanceCapacity = 1, RawStride = 0;
  std::vector<int> Bones;
  // One entry per list vertex, naming the mesh vertex it stands for. Indices and OutlineIndices
  // below count within this list's own vertices instead, which is why 16 bits are enough for them.
  std::vector<std::uint32_t> VertexIndices;
  std::vector<unsigned char> Raw;
  std::vector<std::uint16_t> Indices, OutlineIndices;
};

struct ModelFileMesh {
  int Frame = 0, Material = 0, BlendMode = -1, BlendParam = -1;
  std::uint32_t Flags = 0;  // 1 vertex diffuse, 2 vertex specular, 4 translucent colours, 8 late, 16 shapes
  // VertexStride is derived as 20 + 8 * TexCoordCount, so a mesh with two coordinate sets has
  // 36-byte vertices.
  int Culling = 0, TexCoordCount = 0, VertexCount = 0, VertexStride = 0;
  std::vector<unsigned char> Vertices;
  std::vector<ModelFileList> Lists;
};

struct ModelFileShapeTarget {
  // Counted within the owning frame's meshes, not over the whole file: add the frame's FirstMesh
  // to get an index into ModelFileData::Meshes.
  int Mesh = 0;
  std::vector<std::int32_t> Vertices;
  std::vector<float> Deltas;  // six a vertex: position, normal
};

struct ModelFileFrame {
  int Parent = -1;
  float Matrix[3][4] = {};
  float BoxMin[3] = {}, BoxMax[3] = {};
  bool NoCulling = false;
  // FirstMesh is not in the file. ParseModelFile sets it to the sum of the MeshCounts of the
  // frames before, so frames with 2, 0 and 3 meshes start at 0, 2 and 2.
  int BoneCount = 0, MeshCount = 0, FirstMesh = 0;
  std::vector<float> Positions;  // three a position
  std::vector<float> Normals;    // nine an entry
  std::vector<std::vector<ModelFileShapeTarget>> Shapes;
};

struct ModelFileMaterial {
  int Kind = 0, NormalMapCount = 0;
  float Diffuse[4] = {};
  int BlendMode = 1, BlendParam = 255, DiffuseTexture = -1;
};

struct ModelFileData {
  std::uint32_t Flags = 0;  // 1 instanced draw, 2 material order
  // ListCount and ShapeCount are the header's totals. The parser compares them with what it really
  // read, because CarveBase sizes its list and shape arrays from them.
  int InstanceBlockMatrices = 0, RigidBodies = 0, Joints = 0, ListCount = 0, ShapeCount = 0;
  std::vector<ModelFileFrame> Frames;
  std::vector<ModelFileMaterial> Materials;
  std::vector<std::uint32_t> Textures;  // 1 alpha, 2 separate alpha has alpha, 4 separate in use
  std::vector<ModelFileMesh> Meshes;
};

namespace model_file_detail {

// A cursor over the bytes that does not own them, so the buffer must outlive it. Each read returns
// false on failure, and callers pass that straight up; the cursor moves only when the bytes asked
// for are there.
class In {
 public:
  In(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  bool Bytes(void* out, std::size_t n) {
    // Compared with what is left rather than as at_ + n > size_, which could wrap for a huge n.
    // at_ never passes size_, so the subtraction cannot go below zero.
    if (n > size_ - at_) return Fail("the file ends early");
    // With n == 0 the pointers may be null (an empty vector's data()), which memcpy does not allow
    // even for zero bytes.
    if (n > 0) std::memcpy(out, data_ + at_, n);
    at_ += n;
    return true;
  }
  bool I32(int* v) {
    // Builds the value from little-endian bytes whatever the host's order is: 01 02 00 00 gives 1
    // + 2 * 256 = 513. The bytes are widened to unsigned first, so that shifting the top one by 24
    // cannot overflow a signed int.
    unsigned char b[4];
    if (!Bytes(b, 4)) return false;
    *v = static_cast<int>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                          static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
    return true;
  }
  bool U32(std::uint32_t* v) {
    int i;
    if (!I32(&i)) return false;
    *v = static_cast<std::uint32_t>(i);
    return true;
  }
  bool F32(float* v) {
    std::uint32_t bits;
    if (!U32(&bits)) return false;
    std::memcpy(v, &bits, 4);
    return true;
  }
  bool U16(std::uint16_t* v) {
    unsigned char b[2];
    if (!Bytes(b, 2)) return false;
    *v = static_cast<std::uint16_t>(b[0] | b[1] << 8);
    return true;
  }
  // A count of items of at least `itemBytes` bytes each that the rest of the file can hold.
  bool Count(int* n, std::size_t itemBytes, const char* what) {
    if (!I32(n)) return false;
    // Bounds the count before the caller resizes a vector by it, so a damaged count cannot ask for
    // far more memory than the file could fill. With 100 bytes left and items of 36, a count of 2
    // passes and 3 fails. itemBytes is a lower limit for items of varying length; the reads that
    // follow still check their own bytes.
    if (*n < 0 || static_cast<std::size_t>(*n) > (size_ - at_) / (itemBytes > 0 ? itemBytes : 1)) {
      return Fail(std::string("bad ") + what + " count");
    }
    return true;
  }
  bool Floats(std::vector<float>& out, std::size_t n) {
    out.resize(n);
    for (float& f : out)
      if (!F32(&f)) return false;
    return true;
  }
  bool Fail(const std::string& why) {
    // The first reason is kept, since later ones would only follow from it. The result is always
    // false so that a caller can write "return in.Fail(...)".
    if (error_.empty()) error_ = why;
    return false;
  }
  bool AtEnd() const { return at_ == size_; }
  const std::string& Error() const { return error_; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::string error_;
};

// Bytes per raw vertex, or 0 for a combination that is not accepted; real strides start at 32, so
// 0 cannot be mistaken for one. maxBones matters only for kind 3, where 4 gives 32 + 8 * 4 = 64.
inline int RawStrideOf(int kind, int maxBones) {
  switch (kind) {
    case 0: return 32;
    case 1: return 48;
    case 2: return 64;
    case 3: return maxBones >= 1 && maxBones <= 64 ? 32 + 8 * maxBones : 0;
    default: return 0;
  }
}

inline bool ReadList(In& in, const ModelFileData& d, const ModelFileMesh& mesh, ModelFileList& l) {
  if (!in.I32(&l.Kind) || !in.I32(&l.VertexCount) || !in.I32(&l.MaxBones) || !in.I32(&l.InstanceCapacity)) return false;
  l.RawStride = RawStrideOf(l.Kind, l.MaxBones);
  if (l.RawStride == 0) return in.Fail("bad vertex kind");
  if (l.InstanceCapacity < 1) return in.Fail("bad instance capacity");
  // 65536 vertices is the most that 16-bit indices can address (0 to 65535). The limit also bounds
  // the two resizes below, which take their size from this count and not from a Count check.
  if (l.VertexCount < 0 || l.VertexCount > 65536) return in.Fail("bad list vertex count");
  int bones;
  if (!in.Count(&bones, 4, "bone")) return false;
  l.Bones.resize(static_cast<std::size_t>(bones));
  for (int& b : l.Bones) {
    if (!in.I32(&b)) return false;
    // Bones are indices into the whole file's frames, so all frames must have been read before any
    // mesh.
    if (b < 0 || b >= static_cast<int>(d.Frames.size())) return in.Fail("bone frame out of range");
  }
  l.VertexIndices.resize(static_cast<std::size_t>(l.VertexCount));
  for (std::uint32_t& v : l.VertexIndices) {
    if (!in.U32(&v)) return false;
    // mesh.VertexCount is already known and not negative here, as ReadMesh reads the vertices
    // before the lists; the cast therefore keeps its value.
    if (v >= static_cast<std::uint32_t>(mesh.VertexCount)) return in.Fail("list vertex out of the mesh");
  }
  l.Raw.resize(static_cast<std::size_t>(l.VertexCount) * static_cast<std::size_t>(l.RawStride));
  if (!in.Bytes(l.Raw.data(), l.Raw.size())) return false;
  // The two index arrays follow each other in the file in this order, each with its own count, and
  // both must stay inside this list's vertices. Either may be empty.
  for (auto* indices : {&l.Indices, &l.OutlineIndices}) {
    int n;
    if (!in.Count(&n, 2, "index")) return false;
    indices->resize(static_cast<std::size_t>(n));
    for (std::uint16_t& i : *indices) {
      if (!in.U16(&i)) return false;
      if (i >= l.VertexCount) return in.Fail("index out of the list");
    }
  }
  return true;
}

inline bool ReadMesh(In& in, ModelFileData& d, ModelFileMesh& m) {
  if (!in.I32(&m.Frame) || !in.I32(&m.Material) || !in.I32(&m.BlendMode) || !in.I32(&m.BlendParam) ||
      !in.U32(&m.Flags) || !in.I32(&m.Culling) || !in.I32(&m.TexCoordCount)) {
    return false;
  }
  if (m.Frame < 0 || m.Frame >= static_cast<int>(d.Frames.size())) return in.Fail("mesh frame out of range");
  if (m.Material < 0 || m.Material >= static_cast<int>(d.Materials.size())) return in.Fail("mesh material out of range");
  if (m.TexCoordCount < 0 || m.TexCoordCount > 8) return in.Fail("bad coordinate-set count");
  if (m.Culling < 0 || m.Culling > 2) return in.Fail("bad culling");
  // Two 4-byte indices (position, normal), three more words, and two words per coordinate set: 8 +
  // 12 + 8 * TexCoordCount. The loop over 3 + 2 * TexCoordCount words below must agree with this,
  // or it would write past the vertex.
  m.VertexStride = 20 + 8 * m.TexCoordCount;
  if (!in.Count(&m.VertexCount, static_cast<std::size_t>(m.VertexStride), "mesh vertex")) return false;
  m.Vertices.resize(static_cast<std::size_t>(m.VertexCount) * static_cast<std::size_t>(m.VertexStride));
  const ModelFileFrame& frame = d.Frames[static_cast<std::size_t>(m.Frame)];
  for (int v = 0; v < m.VertexCount; ++v) {
    unsigned char* out = &m.Vertices[static_cast<std::size_t>(v) * static_cast<std::size_t>(m.VertexStride)];
    int position, normal;
    if (!in.I32(&position) || !in.I32(&normal)) return false;
    // The position and normal are indices into the tables of the mesh's frame, which hold 3 floats
    // a position and 9 an entry of normals. With 12 floats in Positions, indices 0 to 3 are valid.
    if (position < 0 || static_cast<std::size_t>(position) >= frame.Positions.size() / 3) {
      return in.Fail("position index out of the frame's table");
    }
    if (normal < 0 || static_cast<std::size_t>(normal) >= frame.Normals.size() / 9) {
      return in.Fail("normal index out of the frame's table");
    }
    std::memcpy(out, &position, 4);
    std::memcpy(out + 4, &normal, 4);
    // These words are copied as bit patterns without being interpreted, so floats and packed
    // values pass through unchanged. They are decoded from little-endian and stored in the host's
    // order, like the two indices before them.
    for (int w = 0; w < 3 + 2 * m.TexCoordCount; ++w) {
      std::uint32_t word;
      if (!in.U32(&word)) return false;
      std::memcpy(out + 8 + 4 * w, &word, 4);
    }
  }
  int lists;
  // 28 bytes is the least a list takes: four ints, the bone count and the two index counts, with
  // every array empty.
  if (!in.Count(&lists, 28, "triangle list")) return false;
  m.Lists.resize(static_cast<std::size_t>(lists));
  for (ModelFileList& l : m.Lists)
    if (!ReadList(in, d, m, l)) return false;
  return true;
}

inline bool ReadFrame(In& in, ModelFileData& d, int index, ModelFileFrame& f) {
  if (!in.I32(&f.Parent)) return false;
  // Parents before children rules out cycles and makes the frame order usable as a tree order.
  // CarveModel depends on this when it merges subtree bits from the last frame to the first.
  if (f.Parent < -1 || f.Parent >= index) return in.Fail("a frame's parent must come before it");
  for (auto& row : f.Matrix)
    for (float& v : row)
      if (!in.F32(&v)) return false;
  for (float& v : f.BoxMin)
    if (!in.F32(&v)) return false;
  for (float& v : f.BoxMax)
    if (!in.F32(&v)) return false;
  std::uint32_t flags;
  int positions, normals, shapes;
  if (!in.U32(&flags) || !in.I32(&f.BoneCount) || !in.Count(&f.MeshCount, 36, "frame mesh")) return false;
  f.NoCulling = (flags & 1u) != 0;
  if (f.BoneCount < 0) return in.Fail("bad bone count");
  if (!in.Count(&positions, 12, "position") || !in.Floats(f.Positions, static_cast<std::size_t>(positions) * 3)) {
    return false;
  }
  if (!in.Count(&normals, 36, "normal") || !in.Floats(f.Normals, static_cast<std::size_t>(normals) * 9)) return false;
  if (!in.Count(&shapes, 4, "shape")) return false;
  f.Shapes.resize(static_cast<std::size_t>(shapes));
  for (auto& targets : f.Shapes) {
    int n;
    if (!in.Count(&n, 8, "shape target")) return false;
    targets.resize(static_cast<std::size_t>(n));
    for (ModelFileShapeTarget& t : targets) {
      int entries;
      if (!in.I32(&t.Mesh) || !in.Count(&entries, 28, "shape entry")) return false;
      // Only the mesh number can be checked at this point, against the frame's own count. The
      // meshes are read later, so ParseModelFile checks the vertex numbers once they are known.
      if (t.Mesh < 0 || t.Mesh >= f.MeshCount) return in.Fail("shape target out of the frame's meshes");
      t.Vertices.resize(static_cast<std::size_t>(entries));
      t.Deltas.resize(static_cast<std::size_t>(entries) * 6);
      for (int e = 0; e < entries; ++e) {
        if (!in.I32(&t.Vertices[static_cast<std::size_t>(e)])) return false;
        for (int k = 0; k < 6; ++k)
          if (!in.F32(&t.Deltas[static_cast<std::size_t>(e) * 6 + k])) return false;
      }
    }
  }
  return true;
}

}  // namespace model_file_detail

// Parses a whole file; false with `error` set when it is not one of ours or is inconsistent.
inline bool ParseModelFile(const unsigned char* data, std::size_t size, ModelFileData* out, std::string* error) {
  using namespace model_file_detail;
  // `d` is filled privately and moved to `out` only at the very end, so a failed parse leaves the
  // caller's data as it was.
  In in(data, size);
  ModelFileData d;
  // Reports the reader's first error and returns false. Checks made directly in this function call
  // in.Fail first, so that their text is the one reported.
  const auto fail = [&] {
    if (error != nullptr) *error = in.Error().empty() ? "bad file" : in.Error();
    return false;
  };
  char magic[8];
  if (!in.Bytes(magic, 8)) return fail();
  if (std::memcmp(magic, "ZDMODEL1", 8) != 0) {
    in.Fail("not a model file of ours");
    return fail();
  }
  int frames, materials, textures, meshes;
  // The sizes given to Count are lower limits for one record. A mesh, for example, takes at least
  // 36 bytes: seven words, a vertex count and a list count.
  if (!in.U32(&d.Flags) || !in.I32(&d.InstanceBlockMatrices) || !in.I32(&d.RigidBodies) || !in.I32(&d.Joints) ||
      !in.Count(&frames, 96, "frame") || !in.Count(&materials, 36, "material") || !in.Count(&textures, 4, "texture") ||
      !in.Count(&meshes, 36, "mesh") || !in.I32(&d.ListCount) || !in.I32(&d.ShapeCount)) {
    return fail();
  }
  if (d.RigidBodies < 0 || d.RigidBodies > 4096 || d.Joints < 0 || d.Joints > 4096 || d.InstanceBlockMatrices < 0) {
    in.Fail("bad physics or instance counts");
    return fail();
  }
  d.Frames.resize(static_cast<std::size_t>(frames));
  int meshTotal = 0, shapeTotal = 0;
  for (int f = 0; f < frames; ++f) {
    if (!ReadFrame(in, d, f, d.Frames[static_cast<std::size_t>(f)])) return fail();
    // A running sum, so each frame owns the range from FirstMesh up to FirstMesh + MeshCount, and
    // the ranges of all frames follow each other without gaps.
    d.Frames[static_cast<std::size_t>(f)].FirstMesh = meshTotal;
    meshTotal += d.Frames[static_cast<std::size_t>(f)].MeshCount;
    shapeTotal += static_cast<int>(d.Frames[static_cast<std::size_t>(f)].Shapes.size());
  }
  // With the totals equal, the frames' ranges cover the mesh array exactly, and FirstMesh plus a
  // number inside the frame is a valid mesh index everywhere below.
  if (meshTotal != meshes || shapeTotal != d.ShapeCount) {
    in.Fail("the frames' mesh or shape counts differ from the header");
    return fail();
  }
  d.Materials.resize(static_cast<std::size_t>(materials));
  for (ModelFileMaterial& m : d.Materials) {
    if (!in.I32(&m.Kind) || !in.I32(&m.NormalMapCount)) return fail();
    for (float& v : m.Diffuse)
      if (!in.F32(&v)) return fail();
    if (!in.I32(&m.BlendMode) || !in.I32(&m.BlendParam) || !in.I32(&m.DiffuseTexture)) return fail();
    if (m.DiffuseTexture < -1 || m.DiffuseTexture >= textures) {
      in.Fail("diffuse texture out of range");
      return fail();
    }
  }
  d.Textures.resize(static_cast<std::size_t>(textures));
  for (std::uint32_t& t : d.Textures)
    if (!in.U32(&t)) return fail();
  d.Meshes.resize(static_cast<std::size_t>(meshes));
  int lists = 0;
  for (int m = 0; m < meshes; ++m) {
    ModelFileMesh& mesh = d.Meshes[static_cast<std::size_t>(m)];
    if (!ReadMesh(in, d, mesh)) return fail();
    const ModelFileFrame& frame = d.Frames[static_cast<std::size_t>(mesh.Frame)];
    // A mesh must name the frame whose range it lies in, because the records give a frame its
    // meshes as one contiguous slice. With ranges 0-1, empty and 2-4, mesh 2 has to name the third
    // frame.
    if (m < frame.FirstMesh || m >= frame.FirstMesh + frame.MeshCount) {
      in.Fail("meshes are not grouped by frame");
      return fail();
    }
    lists += static_cast<int>(mesh.Lists.size());
  }
  if (lists != d.ListCount) {
    in.Fail("the triangle-list count differs from the header");
    return fail();
  }
  // The check ReadFrame had to put off: shape vertices against the vertex counts of their meshes.
  // It must come after the mesh loop, when VertexCount has been filled in.
  for (const ModelFileFrame& f : d.Frames) {
    for (const auto& targets : f.Shapes) {
      for (const ModelFileShapeTarget& t : targets) {
        for (std::int32_t v : t.Vertices) {
          if (v < 0 || v >= d.Meshes[static_cast<std::size_t>(f.FirstMesh + t.Mesh)].VertexCount) {
            in.Fail("shape vertex out of its mesh");
            return fail();
          }
        }
      }
    }
  }
  if (!in.AtEnd()) {
    in.Fail("bytes after the last mesh");
    return fail();
  }
  *out = std::move(d);
  return true;
}

inline bool ReadModelFile(const std::string& path, ModelFileData* out, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error != nullptr) *error = "cannot open " + path;
    return false;
  }
  // The whole file is read into memory first, since the parser needs the total size for its count
  // checks. An empty file fails at the magic with "the file ends early".
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return ParseModelFile(bytes.data(), bytes.size(), out, error);
}

// ---------------------------------------------------------------- records

// Hands out 16-byte-aligned pieces of one zeroed block (sized by a first pass).
class BlockCarver {
 public:
  template <typename T>
  T* Take(std::size_t count) {
    // Before Allocate, this only adds up sizes and returns null; afterwards it returns the piece
    // at the same offset. Both passes must therefore take the same types and counts in the same
    // order. Sizes are rounded up to 16, so 20 bytes use 32, and a count of 0 uses none and yields
    // the address of whatever piece comes next.
    const std::size_t at = used_;
    used_ += (count * sizeof(T) + 15) & ~std::size_t{15};
    return block_ != nullptr ? reinterpret_cast<T*>(block_ + at) : nullptr;
  }
  template <typename T>
  T* Copy(const std::vector<T>& from) {
    T* to = Take<T>(from.size());
    if (to != nullptr && !from.empty()) std::memcpy(to, from.data(), from.size() * sizeof(T));
    return to;
  }
  // Ends the sizing pass: allocates the sum and starts again at offset 0. An empty sum still asks
  // for 16 bytes. The carver never frees the block; whoever stores Block() takes it over.
  void Allocate() {
    block_ = static_cast<unsigned char*>(ZD_CALLOC(used_ > 0 ? used_ : 16));
    used_ = 0;
  }
  void* Block() const { return block_; }

 private:
  unsigned char* block_ = nullptr;
  std::size_t used_ = 0;
};

namespace model_file_detail {

// A null `base` means the sizing pass. Every Take and Copy must run in both passes, so the null
// checks may skip writes but never a Take; one skipped in sizing only would make the filling pass
// run past the block.
inline void CarveBase(BlockCarver& c, const ModelFileData& d, ZeDod::ModelBaseRecord* base) {
  using namespace ZeDod;
  const int frames = static_cast<int>(d.Frames.size());
  const int meshes = static_cast<int>(d.Meshes.size());
  auto* baseFrames = c.Take<ModelBaseFrame>(d.Frames.size());
  auto* materials = c.Take<ModelBaseMaterial>(d.Materials.size());
  auto* textures = c.Take<ModelBaseTexture>(d.Textures.size());
  auto* baseMeshes = c.Take<ModelBaseMesh>(d.Meshes.size());
  auto* lists = c.Take<ModelTriangleList>(static_cast<std::size_t>(d.ListCount));
  auto* shapes = c.Take<ModelOwnedEntry>(static_cast<std::size_t>(d.ShapeCount));
  if (base != nullptr) {
    base->FrameCount = frames;
    base->Frames = baseFrames;
    base->MaterialCount = static_cast<int>(d.Materials.size());
    base->Materials = materials;
    base->TextureCount = static_cast<int>(d.Textures.size());
    base->Textures = textures;
    base->MeshCount = meshes;
    base->Meshes = baseMeshes;
    base->TriangleListCount = d.ListCount;
    base->TriangleLists = lists;
    base->ShapeCount = d.ShapeCount;
    base->Shapes = shapes;
    base->InstancedDraw = (d.Flags & 1u) ? 1 : 0;
    base->MaterialOrder = (d.Flags & 2u) ? 1 : 0;
    base->InstanceBlockMatrices = d.InstanceBlockMatrices;
    base->RigidBodyCount = d.RigidBodies;
    base->JointCount = d.Joints;
    for (std::size_t i = 0; i < d.Materials.size(); ++i) {
      materials[i].Kind = d.Materials[i].Kind;
      materials[i].NormalMapCount = d.Materials[i].NormalMapCount;
    }
    for (std::size_t i = 0; i < d.Textures.size(); ++i) {
      textures[i].Graph = 0;
      textures[i].HasAlpha = (d.Textures[i] & 1u) ? 1 : 0;
      textures[i].HasAlphaSeparate = (d.Textures[i] & 2u) ? 1 : 0;
      textures[i].UseSeparateAlpha = (d.Textures[i] & 4u) ? 1 : 0;
    }
  }
  // Counts shapes across all frames, so the base's flat shape array lists them in frame order.
  int shape = 0;
  for (int f = 0; f < frames; ++f) {
    const ModelFileFrame& ff = d.Frames[static_cast<std::size_t>(f)];
    float* positions = c.Copy(ff.Positions);
    float* normals = c.Copy(ff.Normals);
    auto* frameShapes = c.Take<ModelBaseShape>(ff.Shapes.size());
    for (std::size_t k = 0; k < ff.Shapes.size(); ++k) {
      const auto& targets = ff.Shapes[k];
      auto* shapeTargets = c.Take<ModelShapeTarget>(targets.size());
      for (std::size_t t = 0; t < targets.size(); ++t) {
        const ModelFileShapeTarget& ft = targets[t];
        auto* entries = c.Take<ModelShapeEntry>(ft.Vertices.size());
        // The entries have been taken by now, so sizing loses nothing by skipping the writes.
        if (base == nullptr) continue;
        for (std::size_t e = 0; e < ft.Vertices.size(); ++e) {
          entries[e].Vertex = ft.Vertices[e];
          // Six floats an entry in the file data: the first three (12 bytes) are the position
          // delta, the next three the normal delta.
          std::memcpy(entries[e].PositionDelta, &ft.Deltas[e * 6], 12);
          std::memcpy(entries[e].NormalDelta, &ft.Deltas[e * 6 + 3], 12);
        }
        shapeTargets[t] = {ft.Mesh, static_cast<int>(ft.Vertices.size()), entries};
      }
      if (base == nullptr) continue;
      frameShapes[k] = {static_cast<int>(targets.size()), shapeTargets};
      // The ModelBase's shape entries name the shapes; none owns its buffer.
      shapes[shape] = {&frameShapes[k], 0};
      ++shape;
    }
    if (base == nullptr) continue;
    ModelBaseFrame& bf = baseFrames[f];
    bf.MeshCount = ff.MeshCount;
    // Points into the base's shared mesh array. For a frame without meshes this is the next
    // frame's first mesh or the array's end, so MeshCount must be looked at first.
    bf.Meshes = &baseMeshes[ff.FirstMesh];
    std::memcpy(bf.BoxMin, ff.BoxMin, sizeof bf.BoxMin);
    std::memcpy(bf.BoxMax, ff.BoxMax, sizeof bf.BoxMax);
    bf.NoCulling = ff.NoCulling ? 1 : 0;
    bf.BoneCount = ff.BoneCount;
    bf.Positions = positions;
    bf.PositionStride = 12;
    bf.Normals = normals;
    bf.ShapeCount = static_cast<int>(ff.Shapes.size());
    bf.Shapes = frameShapes;
  }
  // Runs over the lists of all meshes, so each mesh's lists form one slice of the flat array,
  // starting at the value `list` has when the mesh is reached.
  int list = 0;
  for (int m = 0; m < meshes; ++m) {
    const ModelFileMesh& fm = d.Meshes[static_cast<std::size_t>(m)];
    const unsigned char* vertices = c.Copy(fm.Vertices);
    if (base != nullptr) {
      ModelBaseMesh& bm = baseMeshes[m];
      bm.Frame = &baseFrames[fm.Frame];
      bm.Material = &materials[fm.Material];
      bm.MaterialIndex = fm.Material;
      bm.Vertices = vertices;
      bm.VertexStride = fm.VertexStride;
      bm.VertexCount = fm.VertexCount;
      bm.TexCoordCount = fm.TexCoordCount;
      bm.UseVertexDiffuse = (fm.Flags & 1u) ? 1 : 0;
      bm.UseVertexSpecular = (fm.Flags & 2u) ? 1 : 0;
      bm.HasTranslucentVertexColour = (fm.Flags & 4u) ? 1 : 0;
      bm.LateTranslucent = (fm.Flags & 8u) ? 1 : 0;
      bm.ShapeFlag = (fm.Flags & 16u) ? 1 : 0;
      bm.Culling = static_cast<std::uint8_t>(fm.Culling);
      bm.TriangleListCount = static_cast<int>(fm.Lists.size());
      bm.TriangleLists = &lists[list];
    }
    for (const ModelFileList& fl : fm.Lists) {
      const unsigned char* raw = c.Copy(fl.Raw);
      const std::uint16_t* indices = c.Copy(fl.Indices);
      const std::uint16_t* outline = c.Copy(fl.OutlineIndices);
      const std::uint32_t* vertexIndices = c.Copy(fl.VertexIndices);
      const int* bones = c.Copy(fl.Bones);
      if (base != nullptr) {
        ModelTriangleList& l = lists[list];
        l.VertexKind = fl.Kind;
        l.RawStride = fl.RawStride;
        l.VertexCount = fl.VertexCount;
        l.Vertices = raw;
        l.IndexCount = static_cast<int>(fl.Indices.size());
        l.Indices = indices;
        l.OutlineIndexCount = static_cast<int>(fl.OutlineIndices.size());
        l.OutlineIndices = outline;
        l.VertexIndices = vertexIndices;
        l.BoneTable = bones;
        l.BoneCount = static_cast<int>(fl.Bones.size());
        l.MaxBonesPerVertex = fl.MaxBones;
        l.InstanceCapacity = fl.InstanceCapacity;
      }
      ++list;
    }
  }
}

}  // namespace model_file_detail

// A ModelBase handle holding the file's records (reference count 0 until Models take it), or -1.
inline ZeDod::HandleValue MakeModelBase(const ModelFileData& d) {
  using namespace ZeDod;
  const HandleValue handle = NewHandle(HANDLETYPE_MODELBASE, 0, -1);
  if (handle < 0) return -1;
  auto* base = reinterpret_cast<ModelBaseRecord*>(LookupHandleRecord(handle));
  BlockCarver carver;
  // Sizing pass, allocation, filling pass: the order the carver needs. The record then keeps the
  // block through DataBlock, because the carver is gone when this function returns.
  model_file_detail::CarveBase(carver, d, nullptr);
  carver.Allocate();
  model_file_detail::CarveBase(carver, d, base);
  base->DataBlock = carver.Block();
  return handle;
}

// The change-flag bits of a Model: bit 0 is the whole model, then each frame followed by its meshes.
struct ModelLayout {
  // 32-bit words needed for all bits. FrameBit is indexed by frame and MeshBit by mesh number over
  // the whole file.
  int Words;
  std::vector<int> FrameBit;
  std::vector<int> MeshBit;
};

inline ModelLayout LayOutBits(const ModelFileData& d) {
  ModelLayout l;
  // Frames with 2 and 1 meshes get bits 1 and 4, their meshes 2, 3 and 5; the count ends at 6 and
  // Words is (6 + 31) / 32 = 1. Words is at least 1 even without frames, because bit 0 is always
  // there.
  int bit = 1;
  for (const ModelFileFrame& f : d.Frames) {
    l.FrameBit.push_back(bit++);
    for (int i = 0; i < f.MeshCount; ++i) l.MeshBit.push_back(bit++);
  }
  l.Words = (bit + 31) / 32;
  return l;
}

namespace model_file_detail {

inline void CarveModel(BlockCarver& c, const ModelFileData& d, const ModelLayout& l, ZeDod::ModelBaseRecord* base,
                       ZeDod::ModelRecord* model) {
  using namespace ZeDod;
  const int frames = static_cast<int>(d.Frames.size());
  const int meshes = static_cast<int>(d.Meshes.size());
  auto* flags = c.Take<std::uint32_t>(static_cast<std::size_t>(l.Words));
  auto* modelFrames = c.Take<ModelFrame>(d.Frames.size());
  auto* modelMeshes = c.Take<ModelMesh>(d.Meshes.size());
  auto* materials = c.Take<ModelMaterial>(d.Materials.size());
  auto* textures = c.Take<ModelTexture>(d.Textures.size());
  // Frame descriptors come first and mesh descriptors after them, so mesh i uses entry frames + i.
  auto* descriptors = c.Take<ChangeFlagDescriptor>(d.Frames.size() + d.Meshes.size());
  auto* masks = c.Take<std::uint32_t>(d.Frames.size() * static_cast<std::size_t>(l.Words));
  auto* bodies = c.Take<ModelRigidBodyState>(static_cast<std::size_t>(d.RigidBodies));
  auto* joints = c.Take<ModelJointState>(static_cast<std::size_t>(d.Joints));
  auto* listEntries = c.Take<ModelListEntry>(static_cast<std::size_t>(d.ListCount));
  std::vector<ModelShapeWeight*> shapeWeights;
  for (const ModelFileFrame& ff : d.Frames) shapeWeights.push_back(c.Take<ModelShapeWeight>(ff.Shapes.size()));
  std::vector<float*> shapeVertices;
  for (const ModelFileMesh& fm : d.Meshes) {
    // Only meshes with flag 16 get room for shaped vertices, six floats each. The others keep a
    // null pointer, and the choice depends on the file data alone, so both passes agree.
    shapeVertices.push_back((fm.Flags & 16u) ? c.Take<float>(static_cast<std::size_t>(fm.VertexCount) * 6) : nullptr);
  }
  // All pieces are taken above this line, so the sizing pass can simply stop here. Any new array
  // must be taken above it too.
  if (model == nullptr) return;
  model->TriangleListEntries = listEntries;
  model->ChangeFlags = flags;
  model->ChangeFlagsSize = l.Words * 4;
  model->Frames = modelFrames;
  model->Meshes = modelMeshes;
  model->MeshCount = meshes;
  model->Textures = textures;
  model->TextureCount = static_cast<int>(d.Textures.size());
  model->RigidBodies = bodies;
  model->Joints = joints;
  model->Visible = 1;
  model->Opacity = 1.0f;
  for (float& s : model->ColourScale) s = 1.0f;
  for (std::size_t i = 0; i < d.Materials.size(); ++i) {
    const ModelFileMaterial& fm = d.Materials[i];
    materials[i].BaseMaterial = &base->Materials[i];
    std::memcpy(materials[i].Diffuse, fm.Diffuse, sizeof fm.Diffuse);
    materials[i].BlendMode = fm.BlendMode;
    materials[i].BlendParam = fm.BlendParam;
    materials[i].DiffuseTextureCount = fm.DiffuseTexture >= 0 ? 1 : 0;
    materials[i].DiffuseTexture = fm.DiffuseTexture;
    materials[i].NormalMapTexture = materials[i].SpecularMapTexture = materials[i].ExtraTexture = -1;
  }
  for (std::size_t t = 0; t < d.Textures.size(); ++t) {
    textures[t].BaseTexture = &base->Textures[t];
    textures[t].Graph = -1;
  }
  // Subtree bits: a frame's own bit, its meshes' bits and those of every frame below it.
  std::vector<std::vector<std::uint32_t>> subtree(d.Frames.size(), std::vector<std::uint32_t>(l.Words));
  // Goes backwards because children have higher numbers than their parent: a frame is complete
  // before it is merged upwards. With parents -1, 0, 1, frame 2 goes into 1, and then 1, with 2 in
  // it, into 0.
  for (int f = frames - 1; f >= 0; --f) {
    const ModelFileFrame& ff = d.Frames[static_cast<std::size_t>(f)];
    auto& s = subtree[static_cast<std::size_t>(f)];
    s[l.FrameBit[f] / 32] |= 1u << (l.FrameBit[f] % 32);
    for (int i = 0; i < ff.MeshCount; ++i) {
      const int b = l.MeshBit[ff.FirstMesh + i];
      s[b / 32] |= 1u << (b % 32);
    }
    if (ff.Parent >= 0) {
      for (int w = 0; w < l.Words; ++w) subtree[static_cast<std::size_t>(ff.Parent)][w] |= s[w];
    }
  }
  std::vector<int> firstList;
  for (int m = 0, list = 0; m < meshes; ++m) {
    // The first list of each mesh in the flat array, counted in the same order as in CarveBase, so
    // that the Model's list entries line up with the base's triangle lists.
    firstList.push_back(list);
    list += static_cast<int>(d.Meshes[static_cast<std::size_t>(m)].Lists.size());
  }
  for (int f = 0; f < frames; ++f) {
    const ModelFileFrame& ff = d.Frames[static_cast<std::size_t>(f)];
    ModelFrame& frame = modelFrames[f];
    frame.Model = model;
    frame.BaseFrame = &base->Frames[f];
    frame.Parent = ff.Parent >= 0 ? &modelFrames[ff.Parent] : nullptr;
    // The file's matrix is taken as the world matrix as it stands; nothing here combines it with
    // the parent's.
    std::memcpy(frame.LocalToWorld.F, ff.Matrix, sizeof ff.Matrix);
    frame.Meshes = &modelMeshes[ff.FirstMesh];
    frame.Visible = 1;
    frame.Opacity = 1.0f;
    for (float& s : frame.ColourScale) s = 1.0f;
    // A frame's own bit is the lowest in its subtree, so earlier words are always empty and the
    // mask starts at the word holding that bit. With Words 3 and frame bit 40, word is 1, Bit is 1
    // << 8, and MaskWords is 2: Masks[0] belongs to flags[1] and Masks[1] to flags[2].
    const int word = l.FrameBit[f] / 32;
    ChangeFlagDescriptor& fd = descriptors[f];
    fd.Bit = 1u << (l.FrameBit[f] % 32);
    fd.Masks = &masks[static_cast<std::size_t>(f) * l.Words];
    fd.MaskWords = l.Words - word;
    for (int w = word; w < l.Words; ++w) {
      masks[static_cast<std::size_t>(f) * l.Words + (w - word)] = subtree[static_cast<std::size_t>(f)][w];
    }
    frame.Change = {&fd, &flags[word]};
    frame.ShapeWeights = shapeWeights[static_cast<std::size_t>(f)];
    for (std::size_t k = 0; k < ff.Shapes.size(); ++k) frame.ShapeWeights[k] = {static_cast<int>(k), 1, 0.0f};
    for (int i = 0; i < ff.MeshCount; ++i) {
      const int index = ff.FirstMesh + i;
      const ModelFileMesh& fm = d.Meshes[static_cast<std::size_t>(index)];
      ModelMesh& mesh = modelMeshes[index];
      mesh.Frame = &frame;
      mesh.BaseMesh = &base->Meshes[index];
      mesh.Material = &materials[fm.Material];
      // Only Bit is set. Masks and MaskWords keep the block's zeroes, as a mesh has nothing below
      // it.
      ChangeFlagDescriptor& md = descriptors[frames + index];
      md.Bit = 1u << (l.MeshBit[index] % 32);
      mesh.Change = {&md, &flags[l.MeshBit[index] / 32]};
      mesh.Visible = 1;
      mesh.Opacity = 1.0f;
      for (float& s : mesh.ColourScale) s = 1.0f;
      mesh.BlendModeOverride = fm.BlendMode;
      mesh.BlendParamOverride = fm.BlendParam;
      mesh.ShapeVertices = shapeVertices[static_cast<std::size_t>(index)];
      mesh.TriangleListEntries = &listEntries[firstList[static_cast<std::size_t>(index)]];
    }
  }
  for (int f = 0; f < frames; ++f) {
    ModelFrame& frame = modelFrames[f];
    if (frame.Parent == nullptr) continue;
    // Walks to the end of the parent's child list before linking, so children keep the file's
    // order. It relies on the zeroed block for null FirstChild and NextSibling. With frames 1 and
    // 2 under 0, FirstChild of 0 is 1 and NextSibling of 1 is 2.
    ModelFrame** link = &frame.Parent->FirstChild;
    while (*link != nullptr) link = &(*link)->NextSibling;
    *link = &frame;
  }
  // Top frames are siblings of the first one.
  ModelFrame* lastTop = nullptr;
  for (int f = 0; f < frames; ++f) {
    if (modelFrames[f].Parent != nullptr) continue;
    if (lastTop != nullptr) lastTop->NextSibling = &modelFrames[f];
    lastTop = &modelFrames[f];
  }
  // Everything to be computed at the first use: the whole-model bit and every object's bit.
  flags[0] |= 1u;
  for (int f = 0; f < frames; ++f) {
    // The subtrees of the top frames together hold every frame and mesh bit, so the other frames
    // can be skipped. Unused bits above the last object stay clear.
    if (d.Frames[static_cast<std::size_t>(f)].Parent >= 0) continue;
    for (int w = 0; w < l.Words; ++w) flags[w] |= subtree[static_cast<std::size_t>(f)][w];
  }
}

}  // namespace model_file_detail

// A Model of `baseHandle` (made from the same file; it holds one reference of it), set up, or -1.
inline ZeDod::HandleValue MakeModel(ZeDod::HandleValue baseHandle, const ModelFileData& d) {
  using namespace ZeDod;
  auto* base = reinterpret_cast<ModelBaseRecord*>(LookupHandleRecord(baseHandle));
  // Only the frame count is compared here. The rest of `d` must match as well, since its mesh,
  // material and texture numbers are used directly as indices into the base's arrays.
  if (base == nullptr || base->FrameCount != static_cast<int>(d.Frames.size())) return -1;
  const HandleValue handle = NewHandle(HANDLETYPE_MODEL, 0, -1);
  if (handle < 0) return -1;
  auto* model = reinterpret_cast<ModelRecord*>(LookupHandleRecord(handle));
  const ModelLayout layout = LayOutBits(d);
  BlockCarver carver;
  model_file_detail::CarveModel(carver, d, layout, base, nullptr);
  carver.Allocate();
  model_file_detail::CarveModel(carver, d, layout, base, model);
  model->DataBlock = carver.Block();
  model->BaseHandle = baseHandle;
  model->Base = base;
  // Appends the Model to the end of the base's doubly linked list; in an empty list it becomes the
  // first as well as the last. The links are plain record addresses, so a Model has to be unlinked
  // before its record goes away.
  model->Prev = base->LastModel;
  if (base->LastModel != nullptr) base->LastModel->Next = model;
  base->LastModel = model;
  if (base->FirstModel == nullptr) base->FirstModel = model;
  ++base->ModelCount;
  ++base->ReferenceCount;
  return handle;
}

}  // namespace zd_test
