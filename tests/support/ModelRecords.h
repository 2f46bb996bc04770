// Builds ModelBase and Model records of the model layer in memory, as a loader would fill
// them: frames (a tree given by parent indices), materials, meshes with their vertex arrays
// and triangle lists, the change-flag array with a subtree mask for every frame. Each record
// owns one zeroed data block holding all its arrays, so the layer's release frees it whole.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace zd_test {

struct ModelMeshSpec {
  int Material = 0;
  int BlendMode = 1;
  int BlendParam = 255;
  bool LateTranslucent = false;
  bool VertexDiffuse = false;
  bool TranslucentVertexColour = false;
  int DiffuseTexture = -1;  // an index into the textures, -1 none
};

struct ModelFrameSpec {
  int Parent = -1;  // a lower index, or -1 for a top frame
  std::vector<ModelMeshSpec> Meshes;
  float BoxMin[3] = {-1, -1, -1};
  float BoxMax[3] = {1, 1, 1};
  bool NoCulling = false;
};

struct ModelSpec {
  std::vector<ModelFrameSpec> Frames;
  int MaterialCount = 1;
  std::vector<bool> TextureHasAlpha;
  bool Instanced = false;
  bool MaterialOrder = false;
  int RigidBodies = 0;
  int Joints = 0;
  int Shapes = 0;
};

// Hands out 16-byte-aligned pieces of one zeroed block (sized by a first pass).
class BlockCarver {
 public:
  template <typename T>
  T* Take(std::size_t count) {
    const std::size_t at = used_;
    used_ += (count * sizeof(T) + 15) & ~std::size_t{15};
    return block_ != nullptr ? reinterpret_cast<T*>(block_ + at) : nullptr;
  }
  void Allocate() {
    block_ = static_cast<unsigned char*>(ZD_CALLOC(used_ > 0 ? used_ : 16));
    used_ = 0;
  }
  void* Block() const { return block_; }

 private:
  unsigned char* block_ = nullptr;
  std::size_t used_ = 0;
};

inline int CountMeshes(const ModelSpec& spec) {
  int n = 0;
  for (const auto& f : spec.Frames) n += static_cast<int>(f.Meshes.size());
  return n;
}

// Cube-like vertex data of one triangle list a mesh: 8 positions and normals, 12 triangles.
struct TestVertex {
  float Position[3];
  float Normal[3];
};

inline void CarveBase(BlockCarver& c, const ModelSpec& spec, ZeDod::ModelBaseRecord* base) {
  using namespace ZeDod;
  const int frames = static_cast<int>(spec.Frames.size());
  const int meshes = CountMeshes(spec);
  auto* baseFrames = c.Take<ModelBaseFrame>(frames);
  auto* materials = c.Take<ModelBaseMaterial>(spec.MaterialCount);
  auto* textures = c.Take<ModelBaseTexture>(spec.TextureHasAlpha.size());
  auto* baseMeshes = c.Take<ModelBaseMesh>(meshes);
  auto* lists = c.Take<ModelTriangleList>(meshes);
  auto* vertices = c.Take<TestVertex>(8);
  auto* indices = c.Take<std::uint16_t>(36);
  auto* shapes = c.Take<ModelOwnedEntry>(spec.Shapes);
  if (base == nullptr) return;
  static constexpr std::uint16_t kCube[36] = {0, 1, 2, 2, 1, 3, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5,
                                              2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 1, 5, 3, 3, 5, 7};
  for (int i = 0; i < 8; ++i) {
    vertices[i] = {{(i & 1) ? 1.f : -1.f, (i & 2) ? 1.f : -1.f, (i & 4) ? 1.f : -1.f},
                   {(i & 1) ? 1.f : -1.f, (i & 2) ? 1.f : -1.f, (i & 4) ? 1.f : -1.f}};
  }
  std::memcpy(indices, kCube, sizeof kCube);
  base->FrameCount = frames;
  base->Frames = baseFrames;
  base->MaterialCount = spec.MaterialCount;
  base->Materials = materials;
  base->TextureCount = static_cast<int>(spec.TextureHasAlpha.size());
  base->Textures = textures;
  for (std::size_t t = 0; t < spec.TextureHasAlpha.size(); ++t) {
    textures[t].Graph = 0;
    textures[t].HasAlpha = spec.TextureHasAlpha[t] ? 1 : 0;
  }
  base->MeshCount = meshes;
  base->Meshes = baseMeshes;
  base->TriangleListCount = meshes;
  base->TriangleLists = lists;
  base->ShapeCount = spec.Shapes;
  base->Shapes = shapes;
  base->InstancedDraw = spec.Instanced ? 1 : 0;
  base->MaterialOrder = spec.MaterialOrder ? 1 : 0;
  base->RigidBodyCount = spec.RigidBodies;
  base->JointCount = spec.Joints;
  int m = 0;
  for (int f = 0; f < frames; ++f) {
    const ModelFrameSpec& fs = spec.Frames[f];
    ModelBaseFrame& bf = baseFrames[f];
    bf.MeshCount = static_cast<int>(fs.Meshes.size());
    bf.Meshes = &baseMeshes[m];
    std::memcpy(bf.BoxMin, fs.BoxMin, sizeof bf.BoxMin);
    std::memcpy(bf.BoxMax, fs.BoxMax, sizeof bf.BoxMax);
    bf.NoCulling = fs.NoCulling ? 1 : 0;
    bf.Positions = &vertices[0].Position[0];
    bf.PositionStride = sizeof(TestVertex);
    bf.Normals = &vertices[0].Normal[0];
    for (const ModelMeshSpec& ms : fs.Meshes) {
      ModelBaseMesh& bm = baseMeshes[m];
      bm.Frame = &bf;
      bm.Material = &materials[ms.Material];
      bm.MaterialIndex = ms.Material;
      bm.Vertices = vertices;
      bm.VertexStride = sizeof(TestVertex);
      bm.VertexCount = 8;
      bm.UseVertexDiffuse = ms.VertexDiffuse ? 1 : 0;
      bm.HasTranslucentVertexColour = ms.TranslucentVertexColour ? 1 : 0;
      bm.TriangleListCount = 1;
      bm.TriangleLists = &lists[m];
      bm.LateTranslucent = ms.LateTranslucent ? 1 : 0;
      lists[m].VertexCount = 8;
      lists[m].IndexCount = 36;
      lists[m].Vertices = vertices;
      lists[m].Indices = indices;
      ++m;
    }
  }
}

// A ModelBase handle holding `spec` (reference count 0 until Models take it), or -1.
inline ZeDod::HandleValue MakeTestModelBase(const ModelSpec& spec) {
  using namespace ZeDod;
  const HandleValue handle = NewHandle(HANDLETYPE_MODELBASE, 0, -1);
  if (handle < 0) return -1;
  auto* base = reinterpret_cast<ModelBaseRecord*>(LookupHandleRecord(handle));
  BlockCarver carver;
  CarveBase(carver, spec, nullptr);
  carver.Allocate();
  CarveBase(carver, spec, base);
  base->DataBlock = carver.Block();
  return handle;
}

struct ModelLayout {
  int Words;
  std::vector<int> FrameBit;  // bit numbers; bit 0 is the whole model
  std::vector<int> MeshBit;
};

inline ModelLayout LayOutBits(const ModelSpec& spec) {
  ModelLayout l;
  int bit = 1;
  for (const auto& f : spec.Frames) {
    l.FrameBit.push_back(bit++);
    for (std::size_t i = 0; i < f.Meshes.size(); ++i) l.MeshBit.push_back(bit++);
  }
  l.Words = (bit + 31) / 32;
  return l;
}

inline void CarveModel(BlockCarver& c, const ModelSpec& spec, const ModelLayout& l, ZeDod::ModelBaseRecord* base,
                       ZeDod::ModelRecord* model) {
  using namespace ZeDod;
  const int frames = static_cast<int>(spec.Frames.size());
  const int meshes = CountMeshes(spec);
  auto* flags = c.Take<std::uint32_t>(l.Words);
  auto* modelFrames = c.Take<ModelFrame>(frames);
  auto* modelMeshes = c.Take<ModelMesh>(meshes);
  auto* materials = c.Take<ModelMaterial>(spec.MaterialCount);
  auto* textures = c.Take<ModelTexture>(spec.TextureHasAlpha.size());
  auto* descriptors = c.Take<ChangeFlagDescriptor>(frames + meshes);
  auto* masks = c.Take<std::uint32_t>(static_cast<std::size_t>(frames) * l.Words);
  auto* bodies = c.Take<ModelRigidBodyState>(spec.RigidBodies);
  auto* joints = c.Take<ModelJointState>(spec.Joints);
  if (model == nullptr) return;
  model->ChangeFlags = flags;
  model->ChangeFlagsSize = l.Words * 4;
  model->Frames = modelFrames;
  model->Meshes = modelMeshes;
  model->MeshCount = meshes;
  model->Textures = textures;
  model->TextureCount = static_cast<int>(spec.TextureHasAlpha.size());
  model->RigidBodies = bodies;
  model->Joints = joints;
  model->Visible = 1;
  model->Opacity = 1.0f;
  for (int i = 0; i < 16; ++i) model->ColourScale[i] = 1.0f;
  for (int i = 0; i < spec.MaterialCount; ++i) {
    materials[i].BaseMaterial = &base->Materials[i];
    materials[i].Diffuse[3] = 1.0f;
    materials[i].BlendMode = 1;
    materials[i].BlendParam = 255;
    materials[i].DiffuseTexture = -1;
  }
  for (std::size_t t = 0; t < spec.TextureHasAlpha.size(); ++t) {
    textures[t].BaseTexture = &base->Textures[t];
    textures[t].Graph = -1;
  }
  // Subtree bits: a frame's own bit, its meshes' bits and those of every frame below it.
  std::vector<std::vector<std::uint32_t>> subtree(frames, std::vector<std::uint32_t>(l.Words));
  int m = 0;
  std::vector<int> firstMesh(frames);
  for (int f = 0; f < frames; ++f) {
    firstMesh[f] = m;
    m += static_cast<int>(spec.Frames[f].Meshes.size());
  }
  for (int f = frames - 1; f >= 0; --f) {
    auto& s = subtree[f];
    s[l.FrameBit[f] / 32] |= 1u << (l.FrameBit[f] % 32);
    for (std::size_t i = 0; i < spec.Frames[f].Meshes.size(); ++i) {
      const int b = l.MeshBit[firstMesh[f] + i];
      s[b / 32] |= 1u << (b % 32);
    }
    const int parent = spec.Frames[f].Parent;
    if (parent >= 0) {
      for (int w = 0; w < l.Words; ++w) subtree[parent][w] |= s[w];
    }
  }
  for (int f = 0; f < frames; ++f) {
    const ModelFrameSpec& fs = spec.Frames[f];
    ModelFrame& frame = modelFrames[f];
    frame.Model = model;
    frame.BaseFrame = &base->Frames[f];
    frame.Parent = fs.Parent >= 0 ? &modelFrames[fs.Parent] : nullptr;
    frame.LocalToWorld.F[0][0] = frame.LocalToWorld.F[1][1] = frame.LocalToWorld.F[2][2] = 1.0f;
    frame.Meshes = &modelMeshes[firstMesh[f]];
    frame.Visible = 1;
    frame.Opacity = 1.0f;
    for (int i = 0; i < 16; ++i) frame.ColourScale[i] = 1.0f;
    const int word = l.FrameBit[f] / 32;
    ChangeFlagDescriptor& d = descriptors[f];
    d.Bit = 1u << (l.FrameBit[f] % 32);
    d.Masks = &masks[static_cast<std::size_t>(f) * l.Words];
    d.MaskWords = l.Words - word;
    for (int w = word; w < l.Words; ++w) masks[static_cast<std::size_t>(f) * l.Words + (w - word)] = subtree[f][w];
    frame.Change = {&d, &flags[word]};
    for (std::size_t i = 0; i < fs.Meshes.size(); ++i) {
      const ModelMeshSpec& ms = fs.Meshes[i];
      const int index = firstMesh[f] + static_cast<int>(i);
      ModelMesh& mesh = modelMeshes[index];
      mesh.Frame = &frame;
      mesh.BaseMesh = &base->Meshes[index];
      mesh.Material = &materials[ms.Material];
      ChangeFlagDescriptor& md = descriptors[frames + index];
      md.Bit = 1u << (l.MeshBit[index] % 32);
      mesh.Change = {&md, &flags[l.MeshBit[index] / 32]};
      mesh.Visible = 1;
      mesh.Opacity = 1.0f;
      for (int k = 0; k < 16; ++k) mesh.ColourScale[k] = 1.0f;
      mesh.BlendModeOverride = ms.BlendMode;
      mesh.BlendParamOverride = ms.BlendParam;
      if (ms.DiffuseTexture >= 0) {
        // Each textured mesh gets the material of its index; the texture goes on it.
        mesh.Material->DiffuseTextureCount = 1;
        mesh.Material->DiffuseTexture = ms.DiffuseTexture;
      }
    }
  }
  for (int f = 0; f < frames; ++f) {
    ModelFrame& frame = modelFrames[f];
    if (frame.Parent == nullptr) continue;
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
    if (spec.Frames[f].Parent >= 0) continue;
    for (int w = 0; w < l.Words; ++w) flags[w] |= subtree[f][w];
  }
}

// A Model of `baseHandle` (which it holds one reference of), set up, or -1.
inline ZeDod::HandleValue MakeTestModel(ZeDod::HandleValue baseHandle, const ModelSpec& spec) {
  using namespace ZeDod;
  auto* base = reinterpret_cast<ModelBaseRecord*>(LookupHandleRecord(baseHandle));
  if (base == nullptr) return -1;
  const HandleValue handle = NewHandle(HANDLETYPE_MODEL, 0, -1);
  if (handle < 0) return -1;
  auto* model = reinterpret_cast<ModelRecord*>(LookupHandleRecord(handle));
  const ModelLayout layout = LayOutBits(spec);
  BlockCarver carver;
  CarveModel(carver, spec, layout, base, nullptr);
  carver.Allocate();
  CarveModel(carver, spec, layout, base, model);
  model->DataBlock = carver.Block();
  model->BaseHandle = baseHandle;
  model->Base = base;
  model->Prev = base->LastModel;
  if (base->LastModel != nullptr) base->LastModel->Next = model;
  base->LastModel = model;
  if (base->FirstModel == nullptr) base->FirstModel = model;
  ++base->ModelCount;
  ++base->ReferenceCount;
  return handle;
}

// The three files of ours: a cube; six meshes over two frames (opaque, translucent and late
// translucent ones); a chain of `depth` frames.
inline ModelSpec CubeSpec() {
  ModelSpec s;
  s.Frames.push_back({});
  s.Frames[0].Meshes.push_back({});
  return s;
}

inline ModelSpec SixMeshesSpec() {
  ModelSpec s;
  s.MaterialCount = 3;
  s.Frames.resize(2);
  s.Frames[1].Parent = 0;
  // frame 0: opaque (mat 2), translucent (mat 0), late translucent (mat 1)
  s.Frames[0].Meshes = {{2, 1, 255}, {0, 1, 128}, {1, 2, 255, true}};
  // frame 1: late translucent (mat 0), opaque (mat 0), translucent (mat 1)
  s.Frames[1].Meshes = {{0, 0, 255, true}, {0, 1, 255}, {1, 1, 200}};
  return s;
}

// A spine of `levels` frames, each spine frame below the first with a leaf beside it: the
// walk keeps one pending sibling a level, so its stack fills with the depth (a bare chain
// never would). Spine frame k (k >= 1) is frame 2k - 1, its leaf frame 2k.
inline ModelSpec DeepTreeSpec(int levels) {
  ModelSpec s;
  s.Frames.resize(static_cast<std::size_t>(2 * levels - 1));
  s.Frames[0].Meshes.push_back({});
  for (int k = 1; k < levels; ++k) {
    const int parent = k == 1 ? 0 : 2 * k - 3;
    s.Frames[2 * k - 1].Parent = parent;
    s.Frames[2 * k].Parent = parent;
    s.Frames[2 * k - 1].Meshes.push_back({});
  }
  return s;
}

}  // namespace zd_test
