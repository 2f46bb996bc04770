// The vertex half of the Direct3D 9 model back end: chains of shared buffers in every vertex
// format (written straight into the locked buffers), a Model's dynamic buffers of the lists
// its shapes move, and the CPU arrays of the fixed-function path with its toon lighting.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdModelD3D9/ModelD3D9.h"
#include "ZeDodSource/Windows/ZdModelD3D9/ModelD3D9Internal.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdModel/ModelChains.h"

namespace ZeDod {

// Turns triangle lists into Direct3D 9 vertex data along three paths. For a base model, lists are
// spread over chains of shared elements, the elements' buffers are created and locked, and
// PackDeviceVertex fills them before they are unlocked. Lists moved by shapes get a dynamic buffer
// per Model, rewritten by the same packer, so its layout must agree with the element whose stride
// and format it borrows. The fixed-function path fills Work[0] once, then places and colours its
// vertices for a draw; outline positions in Work[1] are derived from Work[0], so placing has to
// come first.
ModelD3D9State& GetModelD3D9State() {
  static ModelD3D9State state;
  return state;
}

namespace {

ModelD3D9State& S() { return GetModelD3D9State(); }
// Byte sizes are worked out in 64 bits and compared with this limit before they are narrowed for
// an allocation or a buffer.
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

// Takes the pointer by reference and clears it, so a second release does nothing and the builders,
// which test for null, allocate again.
void FreeBlock(void*& block) {
  if (block != nullptr) TaggedFree(block);
  block = nullptr;
}

// The bone palette slot `i` of a skinned raw vertex: 32-bit slots in a vertex of four bones
// (kind 1), 16-bit ones in a vertex of eight.
int RawBoneSlot(const unsigned char* raw, int vertexKind, int i) {
  // The weights start at byte 16 in both kinds: four floats end at 32, eight end at 48, and the
  // slots follow there. Slot 5 of an eight-bone vertex is thus read at 48 + 2 * 5 = 58.
  if (vertexKind == 1) {
    std::int32_t s32;
    std::memcpy(&s32, raw + 32 + 4 * i, 4);
    return s32;
  }
  std::uint16_t s16;
  std::memcpy(&s16, raw + 48 + 2 * i, 2);
  return s16;
}

}  // namespace

void* ModelD3D9HeapAllocate(std::size_t size) { return ZD_MALLOC(size); }

// Blocks obtained here are given back with TaggedFree, and the result can be null, which the
// callers turn into a failed build.
void* ModelD3D9Allocate(std::size_t size) { return S().Allocate(size); }

// ---------------------------------------------------------------- formats

ModelD3D9VertexLayout MV1_D3D9_VertexLayout(int kind, int normalMap, int sets) {
  // Gives byte offsets in the order position, bone indices and weights, tangent frame, normal,
  // colours, coordinates. For kind 1 with a normal map and 2 sets: indices 12, weights 16, tangent
  // 32, binormal 44, normal 56, diffuse 68, specular 72, coordinates 76, stride 76 + 32 = 108.
  ModelD3D9VertexLayout l{};
  l.Position = 0;
  // An offset of -1 marks a part the format lacks; PackDeviceVertex tests for it before writing
  // the tangent frame or the bones.
  l.BoneIndices[0] = l.BoneIndices[1] = l.Weights[0] = l.Weights[1] = -1;
  l.Tangent = l.Binormal = -1;
  int at = 12;
  if (kind == 1) {
    l.BoneIndices[0] = 12;
    l.Weights[0] = 16;
    at = 32;
  } else if (kind == 2) {
    // Two groups of four byte indices come first, then two groups of four float weights: 12 + 8 +
    // 32 = 52.
    l.BoneIndices[0] = 12;
    l.BoneIndices[1] = 16;
    l.Weights[0] = 20;
    l.Weights[1] = 36;
    at = 52;
  }
  if (normalMap) {
    l.Tangent = at;
    l.Binormal = at + 12;
    at += 24;
  }
  l.Normal = at;
  l.Diffuse = at + 12;
  l.Specular = at + 16;
  l.TexCoords = at + 20;
  // The rigid vertex without a normal map keeps the size of the software vertex: 32 bytes
  // after its coordinate sets that the fixed-function format does not read.
  l.Stride = l.TexCoords + 16 * sets + (kind == 0 && !normalMap ? 32 : 0);
  return l;
}

DWORD MV1_D3D9_FixedFormat(int sets) {
  // Bits 8 and up hold the number of sets, and two bits per set from bit 16 hold its size, where 2
  // means four floats. Two sets give 0x200 and 0xA0000. The field order this format implies is the
  // one MV1_D3D9_VertexLayout yields for a rigid vertex without a normal map, so the two must
  // change together.
  DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | (static_cast<DWORD>(sets) << 8);
  for (int i = 0; i < sets; ++i) fvf |= 2u << (16 + 2 * i);  // four floats a set
  return fvf;
}

int MV1_D3D9_ChainSets(const ModelBaseMesh& mesh) {
  // A mesh with one set is stored with two, so it shares chains with two-set meshes, and
  // CoordinateSet repeats the first pair in the second. The result is 0 or 2 to 8, which fits the
  // nine chain slots per kind.
  const int sets = std::clamp(mesh.TexCoordCount, 0, 8);
  return sets == 1 ? 2 : sets;
}

bool ModelD3D9DeviceQualifies() {
  if (!GetGraphicsBackendState().HardwareRenderingFlag || D3D9ApiState.Device == nullptr) return false;
  // The low word of a shader version holds the major number in its high byte and the minor in its
  // low byte, so 0x100 is 1.0 and 0x200 is 2.0. Either test alone is enough.
  const DWORD vs = D3D9Device.Caps.VertexShaderVersion & 0xFFFF;
  const DWORD ps = D3D9Device.Caps.PixelShaderVersion & 0xFFFF;
  return vs >= 0x100 || ps >= 0x200;
}

// A stricter condition than a qualifying device: chains with bones or a normal map get buffers
// only when this holds.
bool ModelD3D9ShaderUsable() { return D3D9Shaders.ShaderUsable != 0; }

// ---------------------------------------------------------------- packing

namespace {

const float* NormalTableEntry(const ModelBaseMesh& mesh, const unsigned char* mv) {
  static constexpr float kZero[9] = {};
  // Zeros stand in for a missing table, so callers can read nine floats in either case: normal,
  // tangent, binormal.
  if (mesh.Frame == nullptr || mesh.Frame->Normals == nullptr) return kZero;
  std::int32_t index;
  std::memcpy(&index, mv + 4, 4);
  // The index stored at byte 4 of the mesh vertex counts entries of nine floats, so entry 2 starts
  // at float 18. It must lie within the frame's table.
  return mesh.Frame->Normals + static_cast<std::size_t>(index) * 9;
}

// Coordinate set i of a mesh vertex: its own pair i, else its first pair, else (0, 0), padded
// with 1.0, 1.0.
void CoordinateSet(const ModelBaseMesh& mesh, const unsigned char* mv, int i, float out[4]) {
  out[0] = out[1] = 0.0f;
  out[2] = out[3] = 1.0f;
  const int own = mesh.TexCoordCount;
  if (own <= 0) return;
  // With one pair of its own, set 1 falls back to pair 0 at byte 20; with two, it reads byte 28.
  const int pair = i < own ? i : 0;
  std::memcpy(out, mv + 20 + 8 * pair, 8);
}

// One device vertex of list vertex v (instance copy k) in the chain's layout.
void PackDeviceVertex(const ModelBaseRecord& base, const ModelBaseMesh& mesh, const ModelTriangleList& list,
                      const ModelD3D9VertexLayout& l, int sets, unsigned char* out, int v, int k, const float* position,
                      const float* normal) {
  // Gathers one vertex from three sources: position and weights from the raw list vertex, colours
  // and coordinates from the mesh vertex, normal and tangent frame from the frame's table. Shape
  // updates pass their own position and normal, which replace only those two; the tangent and
  // binormal still come from the table.
  const auto* raw = static_cast<const unsigned char*>(list.Vertices) + static_cast<std::size_t>(v) * list.RawStride;
  const unsigned char* mv = MeshVertexOf(mesh, list, v);
  const float* table = NormalTableEntry(mesh, mv);
  std::memcpy(out + l.Position, position != nullptr ? static_cast<const void*>(position) : raw, 12);
  std::memcpy(out + l.Normal, normal != nullptr ? normal : table, 12);
  if (l.Tangent >= 0) {
    std::memcpy(out + l.Tangent, table + 3, 12);
    std::memcpy(out + l.Binormal, table + 6, 12);
  }
  // The colours as the mesh keeps them (blue in the lowest byte), the device's own order.
  std::memcpy(out + l.Diffuse, mv + 8, 4);
  std::memcpy(out + l.Specular, mv + 12, 4);
  for (int i = 0; i < sets; ++i) {
    float set[4];
    CoordinateSet(mesh, mv, i, set);
    std::memcpy(out + l.TexCoords + 16 * i, set, 16);
  }
  if (l.BoneIndices[0] < 0) return;
  if (list.VertexKind == 0) {
    // An instanced rigid vertex: copy k follows matrix k alone.
    const unsigned char indices[4] = {static_cast<unsigned char>(3 * k), 0, 0, 0};
    // The full weight goes to the first index, so the three zero indices have no effect. Indices
    // advance by 3 per matrix: copy 2 uses 6, and a byte reaches no further than matrix 85.
    const float weights[4] = {1, 0, 0, 0};
    std::memcpy(out + l.BoneIndices[0], indices, 4);
    std::memcpy(out + l.Weights[0], weights, 16);
    return;
  }
  // Each copy has its own run of BoneCount matrices. With 10 bones, slot 4 of copy 2 becomes 3 *
  // (4 + 20) = 72, which again has to fit a byte.
  const int shift = base.InstancedDraw ? k * list.BoneCount : 0;
  const int blocks = list.VertexKind == 2 ? 2 : 1;
  // A vertex of eight bones fills two blocks: block 1 takes slots 4 to 7 and the weights from byte
  // 32 of the raw vertex.
  for (int b = 0; b < blocks; ++b) {
    unsigned char indices[4];
    for (int i = 0; i < 4; ++i) {
      const int slot = RawBoneSlot(raw, list.VertexKind, 4 * b + i);
      indices[i] = static_cast<unsigned char>(3 * (slot + shift));
    }
    std::memcpy(out + l.BoneIndices[b], indices, 4);
    std::memcpy(out + l.Weights[b], raw + 16 + 16 * b, 16);
  }
}

void UnlockElement(ModelD3D9VertexBuffer* e) {
  // The mapped pointers double as lock flags: non-null means the buffer is still locked. Clearing
  // them below keeps a later call from unlocking twice.
  if (e->SystemVertices != nullptr) D3D9Buf_Unlock(e->DevicePair.Vertices);
  if (e->SystemIndices != nullptr) D3D9Buf_Unlock(e->DevicePair.Indices);
  e->SystemVertices = e->SystemIndices = nullptr;
}

void FreeElement(ModelD3D9VertexBuffer* e) {
  // Works on a half-built element too, since each buffer may be null or still locked. Locks are
  // undone before the buffers are released.
  UnlockElement(e);
  if (e->DevicePair.Vertices != nullptr) e->DevicePair.Vertices->Release();
  if (e->DevicePair.Indices != nullptr) e->DevicePair.Indices->Release();
  TaggedFree(e);
}

void FreeAllElements(ModelBaseRecord& base) { FreeModelChains<ModelD3D9VertexBuffer>(base, FreeElement); }

ModelD3D9VertexBuffer* AppendElement(ModelBaseRecord& base, int kind, int normalMap, int sets) {
  auto* e = static_cast<ModelD3D9VertexBuffer*>(ModelD3D9Allocate(sizeof(ModelD3D9VertexBuffer)));
  if (e == nullptr) return nullptr;
  // The cleared buffer and mapping pointers are what FreeElement relies on if the build fails
  // before this element gets its buffers.
  std::memset(e, 0, sizeof *e);
  // The element points into itself, so it must stay at its address and not be copied.
  e->Device = &e->DevicePair;
  e->Stride = MV1_D3D9_VertexLayout(kind, normalMap, sets).Stride;
  // Other chains keep a format of 0, because bones and tangent frames are not described by the
  // fixed-function flags built here.
  if (kind == 0 && !normalMap) e->DevicePair.Fvf = MV1_D3D9_FixedFormat(sets);
  LinkModelChainElement(base, e, kind, normalMap, sets);
  return e;
}

// Chains part by coordinate-set count (the fixed-function formats differ by it); a list drawn
// from a Model's own positions (kind 3) is held once even on an instanced base.
constexpr ModelChainRules<ModelD3D9VertexBuffer> kChainRules{
    MV1_D3D9_ChainSets,
    [](const ModelBaseRecord& base, const ModelTriangleList& list) -> std::int64_t {
      // FillList writes this many copies of a list, so its own expression for the count has to
      // stay equal to this one.
      return base.InstancedDraw && list.VertexKind != 3 ? list.InstanceCapacity : 1;
    },
    true,
    ModelD3D9ElementIndexLimit,
    ModelD3D9ElementVertexLimit,
    AppendElement};

// Writes one list's vertices and indices into its element's locked buffers.
void FillList(const ModelBaseRecord& base, const ModelBaseMesh& mesh, const ModelTriangleList& list) {
  // The element has to be locked for both vertices and indices when this runs. Copies lie one
  // after another, so vertex v of copy k lands at BaseVertex + k * VertexCount + v.
  auto* e = static_cast<ModelD3D9VertexBuffer*>(list.Element);
  const int kind = MV1_VertexChainKind(base, list);
  const int sets = MV1_D3D9_ChainSets(mesh);
  const ModelD3D9VertexLayout l = MV1_D3D9_VertexLayout(kind, MV1_MeshNormalMapped(mesh), sets);
  const int copies = base.InstancedDraw && list.VertexKind != 3 ? list.InstanceCapacity : 1;
  const std::size_t stride = static_cast<std::size_t>(e->Stride);
  unsigned char* out =
      static_cast<unsigned char*>(e->SystemVertices) + static_cast<std::size_t>(list.BaseVertex) * stride;
  for (int k = 0; k < copies; ++k) {
    for (int v = 0; v < list.VertexCount; ++v, out += stride) {
      PackDeviceVertex(base, mesh, list, l, sets, out, v, k, nullptr, nullptr);
    }
  }
  auto* indices = static_cast<std::uint16_t*>(e->SystemIndices);
  // The outline has its own index range but refers to the same vertices as the main triangles.
  const struct {
    const std::uint16_t* from;
    int count, start;
  } blocks[2] = {{list.Indices, list.IndexCount, list.FirstIndex},
                 {list.OutlineIndices, list.OutlineIndexCount, list.OutlineFirstIndex}};
  for (const auto& b : blocks) {
    for (int k = 0; k < copies; ++k) {
      for (int i = 0; i < b.count; ++i) {
        // Indices count from the list's first vertex, without BaseVertex. With 100 vertices,
        // source index 7 becomes 207 in copy 2; with 300 indices from FirstIndex 600, that copy
        // starts at 1200. The sum must stay within 16 bits.
        indices[static_cast<std::size_t>(b.start) + static_cast<std::size_t>(k) * b.count + i] =
            static_cast<std::uint16_t>(b.from[i] + k * list.VertexCount);
      }
    }
  }
}

bool ElementHasBuffers(const ModelD3D9VertexBuffer* e) {
  // An element can be in a chain without buffers, as skinned chains are when the shaders cannot be
  // used, so a non-null element alone proves nothing.
  return e != nullptr && e->DevicePair.Vertices != nullptr && e->DevicePair.Indices != nullptr;
}

}  // namespace

bool ModelD3D9ElementHasBuffers(const void* element) {
  return ElementHasBuffers(static_cast<const ModelD3D9VertexBuffer*>(element));
}

// ---------------------------------------------------------------- the base buffers

int MV1_D3D9_BuildBaseVertexBuffers(HandleValue handle, int rebuild, int async) {
  ModelBaseRecord* base = MV1_GetModelBaseRecord(handle, async);
  if (base == nullptr) return -1;
  // A device that does not qualify is no error: the call succeeds, and the base stays without
  // buffers.
  if (!ModelD3D9DeviceQualifies()) return 0;
  if (base->VertexBuffersBuilt) return 0;
  // The flag is only recorded. It does not force a new build, since a base already built has
  // returned above.
  base->LastBuildFlag = rebuild;
  // The chain heads must be null before anything can fail, because the failure path walks them to
  // free elements.
  std::memset(base->ChainCounts, 0, sizeof base->ChainCounts);
  std::memset(base->ChainFirst, 0, sizeof base->ChainFirst);
  std::memset(base->ChainLast, 0, sizeof base->ChainLast);
  base->VertexBufferElements = 0;
  const auto fail = [base] {
    FreeAllElements(*base);
    return -1;
  };

  if (AssignModelChains(*base, kChainRules) != 0) return fail();
  // An element left without vertices would give a size of zero below, which counts as a failure of
  // the whole build.
  DropEmptyModelChainEnds<ModelD3D9VertexBuffer>(*base, FreeElement);

  // The device buffers, locked for the fill. Skinned and normal-map chains have buffers only
  // when the shaders can draw them; their lists draw through the fixed-function path otherwise.
  const bool shaders = ModelD3D9ShaderUsable();
  for (int k = 0; k < 3; ++k) {
    for (int n = 0; n < 2; ++n) {
      if ((k != 0 || n != 0) && !shaders) continue;
      for (int c = 0; c < 9; ++c) {
        for (auto* e = static_cast<ModelD3D9VertexBuffer*>(base->ChainFirst[k][n][c]); e != nullptr; e = e->Next) {
          // The product is formed in 64 bits so that a large stride and count cannot wrap before
          // the range check.
          const std::int64_t vertexBytes = static_cast<std::int64_t>(e->Stride) * e->VertexCount;
          const std::int64_t indexBytes = 2 * static_cast<std::int64_t>(e->IndexCount);
          if (vertexBytes <= 0 || indexBytes <= 0 || vertexBytes > kMax32 || indexBytes > kMax32) return fail();
          // Default-pool resources do not survive a device reset: they have to be released before
          // it and built again afterwards.
          if (D3D9Dev_CreateVertexBuffer_ASync(static_cast<UINT>(vertexBytes), D3DUSAGE_WRITEONLY, e->DevicePair.Fvf,
                                               D3DPOOL_DEFAULT, &e->DevicePair.Vertices, async) < 0 ||
              e->DevicePair.Vertices == nullptr ||
              D3D9Dev_CreateIndexBuffer_ASync(static_cast<UINT>(indexBytes), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                              D3DPOOL_DEFAULT, &e->DevicePair.Indices, async) < 0 ||
              e->DevicePair.Indices == nullptr) {
            return fail();
          }
          void* vertices = nullptr;
          if (FAILED(D3D9Buf_Lock_ASync(e->DevicePair.Vertices, 0, 0, &vertices, 0, async)) || vertices == nullptr)
            return fail();
          // Stored as soon as the lock succeeds, so that a failure in a later step still unlocks
          // this buffer before its release.
          e->SystemVertices = vertices;
          void* indices = nullptr;
          if (FAILED(D3D9Buf_Lock_ASync(e->DevicePair.Indices, 0, 0, &indices, 0, async)) || indices == nullptr)
            return fail();
          e->SystemIndices = indices;
        }
      }
    }
  }

  for (int m = 0; m < base->MeshCount; ++m) {
    const ModelBaseMesh& mesh = base->Meshes[m];
    for (int i = 0; i < mesh.TriangleListCount; ++i) {
      const ModelTriangleList& list = mesh.TriangleLists[i];
      // Lists whose element got no buffers are passed over; there is no locked memory to write to.
      if (ElementHasBuffers(static_cast<const ModelD3D9VertexBuffer*>(list.Element))) FillList(*base, mesh, list);
    }
  }
  // Unlocking waits until all lists are written, because lists from different meshes can share one
  // element.
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 2; ++n)
      for (int c = 0; c < 9; ++c)
        for (auto* e = static_cast<ModelD3D9VertexBuffer*>(base->ChainFirst[k][n][c]); e != nullptr; e = e->Next) {
          if (e->SystemVertices != nullptr) D3D9Buf_Unlock_ASync(e->DevicePair.Vertices, async);
          if (e->SystemIndices != nullptr) D3D9Buf_Unlock_ASync(e->DevicePair.Indices, async);
          e->SystemVertices = e->SystemIndices = nullptr;
        }
  base->VertexBuffersBuilt = 1;

  // The Models come after the base, since their buffers take stride and format from its elements
  // and are made only where an element has buffers.
  MV1_Backend_BuildVertexBuffersOfModels(base, async);
  return 0;
}

int MV1_D3D9_ReleaseBaseVertexBuffers(HandleValue handle) {
  ModelBaseRecord* base = MV1_GetModelBaseRecord(handle, 0);
  if (base == nullptr) return -1;
  if (base->VertexBuffersBuilt) {
    FreeAllElements(*base);
    base->VertexBuffersBuilt = 0;
  }
  // Runs even when the base had no buffers of its own, so the Models' buffers do not depend on the
  // flag above.
  MV1_Backend_ReleaseVertexBuffersOfModels(base);
  return 0;
}

int MV1_D3D9_Terminate() { return 0; }

int MV1_D3D9_ReleaseTriangleListWork(ModelTriangleList* list) {
  if (list == nullptr) return 0;
  // Work[0] holds the software vertices and Work[1] the outline positions. With both null, the
  // next call to their builders makes them afresh.
  FreeBlock(list->Work[0]);
  FreeBlock(list->Work[1]);
  return 0;
}

// ---------------------------------------------------------------- a Model's own buffers

int MV1_D3D9_BuildModelVertexBuffers(HandleValue handle, int async) {
  // Can be called again: entries that already have a buffer keep it. If it fails part way, the
  // buffers made so far stay in their entries, where MV1_D3D9_ReleaseModelVertexBuffers finds
  // them.
  ModelRecord* model = MV1_GetModelRecord(handle, async);
  if (model == nullptr || model->Base == nullptr) return -1;
  const ModelBaseRecord& base = *model->Base;
  const bool qualifies = ModelD3D9DeviceQualifies();
  const bool shaders = ModelD3D9ShaderUsable();
  for (int f = 0; f < base.FrameCount; ++f) {
    ModelFrame& frame = model->Frames[f];
    if (frame.BaseFrame->ShapeCount <= 0) continue;
    for (int m = 0; m < frame.BaseFrame->MeshCount; ++m) {
      const ModelBaseMesh& mesh = frame.BaseFrame->Meshes[m];
      ModelListEntry* entries = frame.Meshes[m].TriangleListEntries;
      if (!mesh.ShapeFlag || entries == nullptr) continue;
      for (int i = 0; i < mesh.TriangleListCount; ++i) {
        const ModelTriangleList& list = mesh.TriangleLists[i];
        const auto* element = static_cast<const ModelD3D9VertexBuffer*>(list.Element);
        // An instanced rigid list counts as skinned, because its vertices carry bone indices that
        // choose the copy's matrix. A rigid list with a normal map needs no test of its own:
        // without shaders its element has no buffers.
        const bool skinned = list.VertexKind != 0 || base.InstancedDraw;
        const bool wanted = skinned ? shaders : qualifies;
        if (wanted && entries[i].DeviceBuffer == nullptr && ElementHasBuffers(element)) {
          // Room for a single copy, matching RewriteShapeList, which packs copy 0 only. A stride
          // of 96 and 500 vertices make 48000 bytes.
          const std::int64_t bytes = static_cast<std::int64_t>(element->Stride) * list.VertexCount;
          if (bytes <= 0 || bytes > kMax32) return -1;
          IDirect3DVertexBuffer9* buffer = nullptr;
          if (D3D9Dev_CreateVertexBuffer_ASync(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                               element->DevicePair.Fvf, D3DPOOL_DEFAULT, &buffer, async) < 0 ||
              buffer == nullptr) {
            return -1;
          }
          entries[i].DeviceBuffer = buffer;
        }
        // Set whether or not a buffer was made: a new buffer has no contents yet, and the
        // fixed-function path also reads the shaped vertices.
        model->NeedsVertexUpdate = 1;
        frame.ShapeChanged = 1;
      }
    }
  }
  return 0;
}

int MV1_D3D9_ReleaseModelVertexBuffers(HandleValue handle) {
  ModelRecord* model = MV1_GetModelRecord(handle, 0);
  if (model == nullptr) return -1;
  if (model->Base == nullptr || model->TriangleListEntries == nullptr) return 0;
  // Goes over the Model's flat entry array instead of its frames. No shape test is needed, as
  // entries without a buffer hold null.
  for (int i = 0; i < model->Base->TriangleListCount; ++i) {
    ModelListEntry& entry = model->TriangleListEntries[i];
    if (entry.DeviceBuffer != nullptr) static_cast<IDirect3DVertexBuffer9*>(entry.DeviceBuffer)->Release();
    entry.DeviceBuffer = nullptr;
  }
  return 0;
}

// ---------------------------------------------------------------- shapes

namespace {

// A list with a buffer of the Model's own gets its vertices rewritten from the work array with
// the discard lock; the fixed-function path reads the work arrays at draw time.
void RewriteShapeList(const ModelBaseRecord& base, const ModelBaseMesh& mesh, const ModelTriangleList& list,
                      ModelListEntry& entry, const float* work) {
  const auto* element = static_cast<const ModelD3D9VertexBuffer*>(list.Element);
  auto* buffer = static_cast<IDirect3DVertexBuffer9*>(entry.DeviceBuffer);
  if (buffer == nullptr || element == nullptr || list.VertexKind == 3) return;
  void* bytes = nullptr;
  // Discarding hands out fresh memory while the device may still read the old, so the former
  // contents are gone. That is why colours, coordinates and bones are packed again along with the
  // moved values. If the lock fails, the buffer is left as it was.
  if (FAILED(D3D9Buf_Lock(buffer, 0, 0, &bytes, D3DLOCK_DISCARD)) || bytes == nullptr) return;
  const int kind = MV1_VertexChainKind(base, list);
  const int sets = MV1_D3D9_ChainSets(mesh);
  const ModelD3D9VertexLayout l = MV1_D3D9_VertexLayout(kind, MV1_MeshNormalMapped(mesh), sets);
  for (int v = 0; v < list.VertexCount; ++v) {
    // The work array holds six floats per vertex, position then normal, and is addressed through
    // VertexIndices: index 10 starts at float 60.
    const float* w = work + 6 * static_cast<std::size_t>(list.VertexIndices[v]);
    PackDeviceVertex(base, mesh, list, l, sets, static_cast<unsigned char*>(bytes) + static_cast<std::size_t>(v) * element->Stride,
                     v, 0, w, w + 3);
  }
  D3D9Buf_Unlock(buffer);
}

}  // namespace

int MV1_D3D9_UpdateShapeVertices(HandleValue handle) { return MV1_UpdateShapeLists(handle, RewriteShapeList); }

// ---------------------------------------------------------------- the fixed-function arrays

bool MV1_D3D9_BuildSoftwareVertices(const ModelBaseMesh& mesh, ModelTriangleList* list) {
  // Built once per list and then kept; later draws only overwrite positions, normals and diffuse
  // colours.
  if (list->Work[0] != nullptr) return true;
  const std::int64_t stride = MV1_D3D9_SoftwareStride(mesh);
  // An empty list still gets room for one vertex, so Work[0] becomes non-null and the list counts
  // as built.
  const std::int64_t bytes = stride * std::max(list->VertexCount, 1);
  if (list->VertexCount < 0 || bytes > kMax32) return false;
  auto* out = static_cast<unsigned char*>(ModelD3D9Allocate(static_cast<std::size_t>(bytes)));
  if (out == nullptr) return false;
  std::memset(out, 0, static_cast<std::size_t>(bytes));
  const int sets = MV1_D3D9_ChainSets(mesh);
  for (int v = 0; v < list->VertexCount; ++v) {
    unsigned char* vertex = out + static_cast<std::size_t>(v) * static_cast<std::size_t>(stride);
    const auto* raw = static_cast<const unsigned char*>(list->Vertices) + static_cast<std::size_t>(v) * list->RawStride;
    const unsigned char* mv = MeshVertexOf(mesh, *list, v);
    // Rigid lists keep their raw position and normal; skinned lists get theirs at each draw
    // (until then the frame's normal).
    std::memcpy(vertex, raw, 12);
    // Kinds 0 and 3 carry a normal in the raw vertex at byte 16. In the other kinds that place
    // holds weights, so the normal comes from the frame's table.
    if (list->VertexKind == 0 || list->VertexKind == 3) {
      std::memcpy(vertex + 12, raw + 16, 12);
    } else {
      std::memcpy(vertex + 12, NormalTableEntry(mesh, mv), 12);
    }
    std::memcpy(vertex + 24, mv + 8, 4);
    std::memcpy(vertex + 28, mv + 12, 4);
    // Two sets beyond the chain's own are filled with (0, 0, 1, 1). With 2 sets, the four start at
    // bytes 32, 48, 64 and 80.
    for (int i = 0; i < sets + 2; ++i) {
      float set[4] = {0, 0, 1, 1};
      if (i < sets) CoordinateSet(mesh, mv, i, set);
      std::memcpy(vertex + 32 + 16 * i, set, 16);
    }
  }
  list->Work[0] = out;
  return true;
}

bool MV1_D3D9_BuildOutlinePositions(const ModelBaseMesh& mesh, ModelTriangleList* list, float width, const float* world) {
  // Pushes each vertex along its normal by the width, four floats per vertex of which the last
  // stays 0. The block is reused, but the positions are computed on every call. They start from
  // Work[0] as it stands, so a skinned list must already be placed.
  const std::int64_t bytes = 16 * static_cast<std::int64_t>(std::max(list->VertexCount, 1));
  if (list->VertexCount < 0 || bytes > kMax32) return false;
  if (!MV1_D3D9_BuildSoftwareVertices(mesh, list)) return false;
  if (list->Work[1] == nullptr) {
    list->Work[1] = ModelD3D9Allocate(static_cast<std::size_t>(bytes));
    if (list->Work[1] == nullptr) return false;
    std::memset(list->Work[1], 0, static_cast<std::size_t>(bytes));
  }
  const std::size_t stride = static_cast<std::size_t>(MV1_D3D9_SoftwareStride(mesh));
  const auto* from = static_cast<const unsigned char*>(list->Work[0]);
  auto* to = static_cast<float*>(list->Work[1]);
  for (int v = 0; v < list->VertexCount; ++v) {
    float p[6];
    std::memcpy(p, from + stride * v, sizeof p);
    // Without a matrix the normal is used at the length it has, so the width scales with that
    // length.
    if (world != nullptr) {
      // In world space, where the width is measured: the normal made unit length there.
      float wp[3], wn[3], length = 0;
      for (int c = 0; c < 3; ++c) {
        // Points are row vectors: the translation sits in elements 12 to 14 and is left out for
        // the normal.
        wp[c] = p[0] * world[c] + p[1] * world[4 + c] + p[2] * world[8 + c] + world[12 + c];
        wn[c] = p[3] * world[c] + p[4] * world[4 + c] + p[5] * world[8 + c];
        length += wn[c] * wn[c];
      }
      length = std::sqrt(length);
      for (int c = 0; c < 3; ++c) {
        p[c] = wp[c];
        // A zero normal leaves the vertex where it is instead of dividing by zero.
        p[3 + c] = length > 0 ? wn[c] / length : 0.0f;
      }
    }
    // With x = 2, a normal x of 1 and a width of 0.5, the result is 2.5.
    for (int c = 0; c < 3; ++c) to[4 * v + c] = p[c] + p[3 + c] * width;
  }
  return true;
}

// ---------------------------------------------------------------- CPU skinning

namespace {

// The unused pointer argument only selects the overload, so SkinOne can ask for float or double
// rows by its own type.
const float (*Rows(const void* m, float*))[4] { return static_cast<const ModelAffine*>(m)->F; }
const double (*Rows(const void* m, double*))[4] { return static_cast<const ModelAffine*>(m)->D; }

// Position and normal of raw vertex v of a skinned list as the weighted sum of its bones'
// matrices applied to them (a first weight of exactly 1 takes its bone alone).
template <typename T>
void SkinOne(const ModelBaseFrame& baseFrame, const ModelFrame& frame, const ModelTriangleList& list, int v,
             const float in[6], float out[6]) {
  const auto* raw = static_cast<const unsigned char*>(list.Vertices) + static_cast<std::size_t>(v) * list.RawStride;
  // The blended matrix starts at zero, so a vertex for which no bone can be used ends up at the
  // origin.
  T m[3][4] = {};
  const auto add = [&](int bone, float weight, bool alone) {
    // A bone out of range or without a matrix adds nothing, and the other weights are not scaled
    // up to make good for it.
    if (bone < 0 || bone >= baseFrame.BoneCount || frame.BoneMatrices[bone] == nullptr) return false;
    const T(*b)[4] = Rows(frame.BoneMatrices[bone], static_cast<T*>(nullptr));
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = alone ? b[r][c] : m[r][c] + b[r][c] * static_cast<T>(weight);
    return true;
  };
  // Kind 3 stores pairs of slot and weight, eight bytes each from byte 32, so pair 1 is read at 40
  // and 44. Its slots index the frame's bones directly, and a negative one ends the list.
  if (list.VertexKind == 3) {
    for (int i = 0; i < list.MaxBonesPerVertex; ++i) {
      std::int32_t slot;
      float weight;
      std::memcpy(&slot, raw + 32 + 8 * i, 4);
      std::memcpy(&weight, raw + 36 + 8 * i, 4);
      if (slot < 0) break;
      if (i == 0 && weight == 1.0f) {
        add(slot, weight, true);
        break;
      }
      if (weight != 0.0f) add(slot, weight, false);
    }
  } else {
    const int count = list.VertexKind == 2 ? 8 : 4;
    for (int i = 0; i < count; ++i) {
      const int slot = RawBoneSlot(raw, list.VertexKind, i);
      float weight;
      std::memcpy(&weight, raw + 16 + 4 * i, 4);
      // These slots are local to the list and pass through BoneTable to reach a bone of the frame.
      // A slot outside the table gives -1, which add turns away.
      const int bone = list.BoneTable != nullptr && slot >= 0 && slot < list.BoneCount ? list.BoneTable[slot] : -1;
      if (i == 0 && weight == 1.0f) {
        add(bone, weight, true);
        break;
      }
      if (weight != 0.0f) add(bone, weight, false);
    }
  }
  // The normal skips the translation column and is not made unit length again. Two bones of weight
  // 0.5 that only move x by 2 and by 4 shift the position by 3 and leave the normal unchanged.
  for (int r = 0; r < 3; ++r) {
    out[r] = static_cast<float>(m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2] + m[r][3]);
    out[3 + r] = static_cast<float>(m[r][0] * in[3] + m[r][1] * in[4] + m[r][2] * in[5]);
  }
}

}  // namespace

void ModelD3D9PlaceSoftwareVertices(const ModelMesh& mesh, ModelTriangleList& list) {
  // Overwrites the first 24 bytes of each vertex in Work[0], which must have been built; colours
  // and coordinates stay.
  const ModelBaseMesh& baseMesh = *mesh.BaseMesh;
  const ModelFrame& frame = *mesh.Frame;
  const std::size_t stride = static_cast<std::size_t>(MV1_D3D9_SoftwareStride(baseMesh));
  auto* out = static_cast<unsigned char*>(list.Work[0]);
  const bool skinned = list.VertexKind != 0;
  // Spares a skinned list a second pass over the same pose. The flag has to be cleared before the
  // list is placed for another pose.
  if (skinned && list.SkinnedThisDraw) return;
  const float* shapes = baseMesh.ShapeFlag ? mesh.ShapeVertices : nullptr;
  if (!skinned && shapes == nullptr) return;  // the raw values stay
  // Decides which member of ModelAffine is read, so it has to agree with the precision in which
  // the bone matrices were written.
  const bool doubles = GetDrawSettings().UseDoubleMatrices != 0;
  for (int v = 0; v < list.VertexCount; ++v) {
    unsigned char* vertex = out + stride * v;
    float in[6];
    const auto* raw = static_cast<const unsigned char*>(list.Vertices) + static_cast<std::size_t>(v) * list.RawStride;
    // Shapes are applied before bones: the shaped position and normal replace the raw ones as
    // input to the skinning.
    if (shapes != nullptr) {
      std::memcpy(in, shapes + 6 * static_cast<std::size_t>(list.VertexIndices[v]), sizeof in);
    } else {
      std::memcpy(in, raw, 12);
      if (list.VertexKind == 3) std::memcpy(in + 3, raw + 16, 12);
      else std::memcpy(in + 3, NormalTableEntry(baseMesh, MeshVertexOf(baseMesh, list, v)), 12);
    }
    // Without bone matrices a skinned list keeps its unposed input values.
    if (!skinned || frame.BoneMatrices == nullptr) {
      std::memcpy(vertex, in, sizeof in);
      continue;
    }
    float placed[6];
    if (doubles) SkinOne<double>(*baseMesh.Frame, frame, list, v, in, placed);
    else SkinOne<float>(*baseMesh.Frame, frame, list, v, in, placed);
    std::memcpy(vertex, placed, sizeof placed);
  }
  if (skinned) list.SkinnedThisDraw = 1;
}

void ModelD3D9SetSoftwareColours(const ModelMesh& mesh, ModelTriangleList& list, bool useMaterial,
                                 const D3DCOLORVALUE& material) {
  // Touches only the diffuse colour at byte 24; the specular colour at 28 stays. Without a
  // material, the mesh's own colours are written back, which undoes an earlier material colour in
  // the shared array.
  const ModelBaseMesh& baseMesh = *mesh.BaseMesh;
  const std::size_t stride = static_cast<std::size_t>(MV1_D3D9_SoftwareStride(baseMesh));
  auto* out = static_cast<unsigned char*>(list.Work[0]);
  // Clamping first keeps a channel from spilling into its neighbour. Rounding takes 0.5 to 128, so
  // alpha 1, red 0.5 and no green or blue pack to 0xFF800000.
  const auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  const std::uint32_t colour = byte(material.a) << 24 | byte(material.r) << 16 | byte(material.g) << 8 | byte(material.b);
  for (int v = 0; v < list.VertexCount; ++v) {
    if (useMaterial) std::memcpy(out + stride * v + 24, &colour, 4);
    else std::memcpy(out + stride * v + 24, MeshVertexOf(baseMesh, list, v) + 8, 4);
  }
}

}  // namespace ZeDod
