/*
 * Packs a ModelBase's triangle lists into shared Direct3D 11 vertex and index buffers, and
 * rewrites the vertices that shapes or CPU skinning move. The base build runs in stages: lists are
 * assigned to chain elements, each element gets two device buffers and two system arrays, the
 * lists are packed into those arrays, and the arrays are uploaded and freed. ListPacker writes the
 * vertex layout for the base build, the shape rewrite and the first CPU-skinning copy alike, so
 * all three must agree with the element's stride. A list's Element has to be set before a Model's
 * own buffers can be sized or its vertices skinned.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdModelD3D11/ModelD3D11.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdModel/ModelChains.h"

namespace ZeDod {

void* ModelD3D11HeapAllocate(std::size_t size) { return ZD_MALLOC(size); }

ModelD3D11State& GetModelD3D11State() {
  static ModelD3D11State state;
  return state;
}

namespace {

ModelD3D11State& S() { return GetModelD3D11State(); }

// The pointer in the state is read on each call, so a replaced allocator takes effect at once. The
// blocks are released with TaggedFree, which must therefore be able to take what the allocator
// returns.
void* Allocate(std::size_t size) { return S().Allocate(size); }

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void FreeBlock(void*& block) {
  if (block != nullptr) TaggedFree(block);
  block = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- work buffer

int MV1_D3D11_ReserveWorkBuffer(std::size_t size) {
  ModelD3D11State& s = S();
  // A request that fits keeps the present block. A larger one frees it first, so the old contents
  // are lost and a pointer kept from an earlier call goes stale.
  if (s.WorkBufferSize >= size) return 0;
  MV1_D3D11_FreeWorkBuffer();
  // A multiple of 16 with at least 16384 spare bytes, in 64 bits: the request comes from
  // loaded counts.
  const std::uint64_t rounded = (static_cast<std::uint64_t>(size) + 16399) / 16 * 16;
  // A size of 100 gives 16499 / 16 * 16 = 16496 bytes. A result above the 32-bit signed limit is
  // not tried at all and ends in the same failure as a null allocation. The old block is gone by
  // then, leaving a null pointer and size 0, so a later call starts afresh.
  void* block = rounded <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                    ? Allocate(static_cast<std::size_t>(rounded))
                    : nullptr;
  if (block == nullptr) {
    WriteLogFormat(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )\n",
                   static_cast<int>(std::min<std::uint64_t>(rounded, std::numeric_limits<std::int32_t>::max())));
    return -1;
  }
  s.WorkBuffer = block;
  s.WorkBufferSize = static_cast<std::size_t>(rounded);
  return 0;
}

int MV1_D3D11_FreeWorkBuffer() {
  FreeBlock(S().WorkBuffer);
  S().WorkBufferSize = 0;
  return 0;
}

int MV1_D3D11_Terminate() { return MV1_D3D11_FreeWorkBuffer(); }

// Work[0] holds the vertices that MV1_D3D11_SkinOnCpu packs on first use. Once it is freed and
// null, the next skinning of the list allocates and packs it again.
int MV1_D3D11_ReleaseTriangleListWork(ModelTriangleList* list) {
  if (list != nullptr) FreeBlock(list->Work[0]);
  return 0;
}

// The sizes follow what ListPacker::Pack writes: 12 position, 12 normal, 8 colours and 32
// coordinates make 64; tangent and binormal add 24; each bone set adds 4 index bytes and 16 weight
// bytes. Kind 2 with a normal map is 64 + 24 + 40 = 128. Change both together, or neighbouring
// vertices overlap.
int MV1_D3D11_VertexStride(int normalMap, int kind) {
  const int extra = normalMap ? 24 : 0;
  switch (kind) {
    case 1: return 84 + extra;
    case 2: return 104 + extra;
    default: return 64 + extra;  // rigid, and kind 3 drawn as rigid vertices
  }
}

// ---------------------------------------------------------------- the base buffers

namespace {

constexpr int kCoordChain = 2;  // every vertex carries two coordinate sets

// Works on a half-built element as well, since each pointer is tested before it is released. After
// a finished build the two system arrays are already null and only the device buffers and the
// element itself remain to be freed.
void FreeElement(ModelVertexBuffer* e) {
  for (ID3D11Buffer*& buffer : e->DevicePair) {
    if (buffer != nullptr) D3D11Release_Buffer_ASync(buffer, 0);
    buffer = nullptr;
  }
  FreeBlock(e->SystemVertices);
  FreeBlock(e->SystemIndices);
  TaggedFree(e);
}

// Frees every element of every chain with its device buffers and forgets where each list was.
void FreeAllElements(ModelBaseRecord& base) { FreeModelChains<ModelVertexBuffer>(base, FreeElement); }

ModelVertexBuffer* AppendElement(ModelBaseRecord& base, int kind, int normalMap, int sets) {
  auto* e = static_cast<ModelVertexBuffer*>(Allocate(sizeof(ModelVertexBuffer)));
  if (e == nullptr) return nullptr;
  // The zero fill lets FreeElement run on an element whose buffers were never made. Device then
  // points into the element itself, so an element must stay at its address and not be copied.
  std::memset(e, 0, sizeof *e);
  e->Device = e->DevicePair;
  e->Stride = MV1_D3D11_VertexStride(normalMap, kind);
  LinkModelChainElement(base, e, kind, normalMap, sets);
  return e;
}

// Every vertex carries two coordinate sets, so all lists of a kind share one chain; instanced
// bases hold a list once per instance.
constexpr ModelChainRules<ModelVertexBuffer> kChainRules{
    [](const ModelBaseMesh&) { return kCoordChain; },
    [](const ModelBaseRecord& base, const ModelTriangleList& list) -> std::int64_t {
      // FillList writes this same number of copies. The two counts must agree, or an instanced
      // list's vertices would run past the room reserved for it.
      return base.InstancedDraw ? list.InstanceCapacity : 1;
    },
    false,
    ModelElementIndexLimit,
    ModelElementVertexLimit,
    AppendElement};

// Writes a list's vertices in the device layout: position, normal, colours (stored b, g, r, a;
// written r, g, b, a), two coordinate sets padded with 1.0, tangent and binormal with a normal
// map, then the bones (one or two sets of four indices, 3 x slot, and four weights). What
// depends only on the list is worked out once, so a vertex is straight copies.
class ListPacker {
 public:
  // Keeps a reference to the list and pointers into the mesh and its frame, so a packer must not
  // outlive them. A mesh without a frame gets a null normal table, which Pack replaces by zeros.
  ListPacker(const ModelBaseRecord& base, const ModelBaseMesh& mesh, const ModelTriangleList& list)
      : list_(list),
        meshVertices_(static_cast<const unsigned char*>(mesh.Vertices)),
        meshStride_(static_cast<std::size_t>(mesh.VertexStride)),
        normals_(mesh.Frame != nullptr ? mesh.Frame->Normals : nullptr),
        normalMap_(MV1_MeshNormalMapped(mesh) != 0),
        instanced_(base.InstancedDraw != 0) {
    // Coordinate set 0 is the mesh's first pair; set 1 its second, else its first; none: (0, 0).
    const int sets = mesh.TexCoordCount;
    // The offsets are bytes within a mesh vertex. With one coordinate set both entries are 20, so
    // the second device set repeats the first; with two they are 20 and 28; with none both are -1
    // and Pack leaves (0, 0).
    setOffset_[0] = sets >= 1 ? 20 : -1;
    setOffset_[1] = sets >= 2 ? 28 : sets == 1 ? 20 : -1;
    // An instanced rigid list gets one bone set although its own vertices have no bones, because
    // the bone index is what tells its copies apart. Kind 3 stays at 0 and so is written in the
    // rigid layout.
    if (list.VertexKind == 0 && instanced_) boneSets_ = 1;
    else if (list.VertexKind == 1 || list.VertexKind == 2) boneSets_ = list.VertexKind;
  }

  // List vertex v of instance copy k; position and normal from the raw vertex and the frame's
  // table unless given.
  void Pack(unsigned char* out, int v, int k, const float* position = nullptr, const float* normal = nullptr) const {
    // Two sources feed one vertex: the list's raw vertex v has position, weights and bone slots,
    // while the mesh vertex it refers to through VertexIndices has the normal index, colours and
    // coordinates.
    const auto* raw = static_cast<const unsigned char*>(list_.Vertices) + static_cast<std::size_t>(v) * list_.RawStride;
    const unsigned char* mv = meshVertices_ + static_cast<std::size_t>(list_.VertexIndices[v]) * meshStride_;
    static constexpr float kZero[9] = {};
    const float* table = kZero;
    if (normals_ != nullptr) {
      std::int32_t normalIndex;
      std::memcpy(&normalIndex, mv + 4, 4);
      // An entry of the table is nine floats: normal at 0, tangent at 3, binormal at 6. Normal
      // index 2 thus starts at float 18.
      table = normals_ + static_cast<std::size_t>(normalIndex) * 9;
    }
    std::memcpy(out, position != nullptr ? static_cast<const void*>(position) : raw, 12);
    // A normal passed by the caller replaces only these 12 bytes. The tangent and binormal below
    // still come from the frame's table.
    std::memcpy(out + 12, normal != nullptr ? normal : table, 12);
    for (int c = 0; c < 2; ++c) {
      std::uint32_t bgra;
      std::memcpy(&bgra, mv + 8 + 4 * c, 4);
      // b, g, r, a in memory to r, g, b, a: swap the first and third bytes.
      const std::uint32_t rgba = (bgra & 0xFF00FF00u) | ((bgra >> 16) & 0xFFu) | ((bgra & 0xFFu) << 16);
      // The bytes 10, 20, 30, FF read as 0xFF302010 and become 0xFF102030, which is stored as 30,
      // 20, 10, FF.
      std::memcpy(out + 24 + 4 * c, &rgba, 4);
    }
    for (int t = 0; t < 2; ++t) {
      float uv[4] = {0, 0, 1, 1};
      if (setOffset_[t] >= 0) std::memcpy(uv, mv + setOffset_[t], 8);
      std::memcpy(out + 32 + 16 * t, uv, 16);
    }
    unsigned char* at = out + 64;
    if (normalMap_) {
      std::memcpy(at, table + 3, 24);
      at += 24;
    }
    if (boneSets_ == 0) return;
    if (list_.VertexKind == 0) {
      // An instanced rigid vertex: copy k follows frame matrix k alone.
      const unsigned char indices[4] = {static_cast<unsigned char>(3 * k), 0, 0, 0};
      const float weights[4] = {1, 0, 0, 0};
      std::memcpy(at, indices, 4);
      std::memcpy(at + 4, weights, 16);
      return;
    }
    // Each instance copy has its own run of BoneCount matrices. With 10 bones, slot 4 of copy 2
    // becomes 3 * (4 + 20) = 72, which must stay below 256 to fit its byte.
    const int shift = instanced_ ? k * list_.BoneCount : 0;
    for (int b = 0; b < boneSets_; ++b) {
      unsigned char indices[4];
      for (int i = 0; i < 4; ++i) {
        const int slotIndex = 4 * b + i;
        int slot;
        // The two kinds store their slots differently. Kind 1 has four weights at byte 16 and four
        // 32-bit slots at 32; kind 2 has eight weights at 16 and eight 16-bit slots at 48. The
        // weights therefore start at 16 + 16 * b for both.
        if (list_.VertexKind == 1) {
          std::int32_t s32;
          std::memcpy(&s32, raw + 32 + 4 * slotIndex, 4);
          slot = s32;
        } else {
          std::uint16_t s16;
          std::memcpy(&s16, raw + 48 + 2 * slotIndex, 2);
          slot = s16;
        }
        indices[i] = static_cast<unsigned char>(3 * (slot + shift));
      }
      std::memcpy(at, indices, 4);
      std::memcpy(at + 4, raw + 16 + 16 * b, 16);
      at += 20;
    }
  }

 private:
  const ModelTriangleList& list_;
  const unsigned char* meshVertices_;
  std::size_t meshStride_;
  const float* normals_;
  bool normalMap_;
  bool instanced_;
  int setOffset_[2];
  int boneSets_ = 0;
};

// Writes one list's vertices and indices into its element's system arrays.
void FillList(const ModelBaseRecord& base, const ModelBaseMesh& mesh, const ModelTriangleList& list, int kind) {
  auto* e = static_cast<ModelVertexBuffer*>(list.Element);
  const int copies = base.InstancedDraw ? list.InstanceCapacity : 1;
  const int n = list.VertexCount;
  const ListPacker packer(base, mesh, list);
  const std::size_t stride = static_cast<std::size_t>(e->Stride);
  // The list's room starts at BaseVertex, and the copies follow one another without gaps: vertex v
  // of copy k lies at BaseVertex + k * n + v.
  unsigned char* out = static_cast<unsigned char*>(e->SystemVertices) + static_cast<std::size_t>(list.BaseVertex) * stride;
  for (int k = 0; k < copies; ++k) {
    for (int v = 0; v < n; ++v, out += stride) packer.Pack(out, v, k);
  }
  (void)kind;
  auto* indices = static_cast<std::uint16_t*>(e->SystemIndices);
  const struct {
    const std::uint16_t* from;
    int count, start;
  } blocks[2] = {{list.Indices, list.IndexCount, list.FirstIndex},
                 {list.OutlineIndices, list.OutlineIndexCount, list.OutlineFirstIndex}};
  for (const auto& b : blocks) {
    for (int k = 0; k < copies; ++k) {
      for (int i = 0; i < b.count; ++i) {
        // The indices count from the list's own first vertex, not the element's, so BaseVertex is
        // not added. With 24 vertices, index 5 of copy 2 becomes 53. All copies together must stay
        // within 16 bits.
        indices[static_cast<std::size_t>(b.start) + static_cast<std::size_t>(k) * b.count + i] =
            static_cast<std::uint16_t>(b.from[i] + k * n);
      }
    }
  }
}

}  // namespace

// Returns 0 at once when the buffers already exist, whatever `rebuild` says; that value is only
// recorded in LastBuildFlag. A failure returns -1 with VertexBuffersBuilt still 0, so the build
// can be tried again.
int MV1_D3D11_BuildBaseVertexBuffers(HandleValue handle, int rebuild, int async) {
  ModelBaseRecord* base = MV1_GetModelBaseRecord(handle, async);
  if (base == nullptr) return -1;
  if (base->VertexBuffersBuilt) return 0;
  base->LastBuildFlag = rebuild;
  // The chain tables are cleared before anything can fail, because the failure path walks them to
  // free elements and must not meet stale pointers.
  std::memset(base->ChainCounts, 0, sizeof base->ChainCounts);
  std::memset(base->ChainFirst, 0, sizeof base->ChainFirst);
  std::memset(base->ChainLast, 0, sizeof base->ChainLast);
  base->VertexBufferElements = 0;
  const auto fail = [base] {
    FreeAllElements(*base);
    return -1;
  };

  if (AssignModelChains(*base, kChainRules) != 0) return fail();
  DropEmptyModelChainEnds<ModelVertexBuffer>(*base, FreeElement);

  // The device buffers and the system arrays of every element.
  constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
  for (int k = 0; k < 3; ++k) {
    for (int n = 0; n < 2; ++n) {
      // Only the kCoordChain column is visited, which is enough because the chain rules send each
      // list there.
      for (auto* e = static_cast<ModelVertexBuffer*>(base->ChainFirst[k][n][kCoordChain]); e != nullptr; e = e->Next) {
        // The byte counts are worked out in 64 bits and checked before being narrowed to the
        // descriptor's 32-bit field.
        const std::int64_t vertexBytes = static_cast<std::int64_t>(e->Stride) * e->VertexCount;
        const std::int64_t indexBytes = 2 * static_cast<std::int64_t>(e->IndexCount);
        if (vertexBytes > kMax32 || indexBytes > kMax32) return fail();
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = static_cast<UINT>(vertexBytes);
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        if (D3D11Dev_CreateBuffer_ASync(&desc, nullptr, &e->DevicePair[0], async) < 0 || e->DevicePair[0] == nullptr) {
          return fail();
        }
        // Every vertex of the element belongs to one of its lists and is written by the fill.
        e->SystemVertices = Allocate(static_cast<std::size_t>(vertexBytes > 0 ? vertexBytes : 1));
        if (e->SystemVertices == nullptr) return fail();
        desc.ByteWidth = static_cast<UINT>(indexBytes);
        desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
        if (D3D11Dev_CreateBuffer_ASync(&desc, nullptr, &e->DevicePair[1], async) < 0 || e->DevicePair[1] == nullptr) {
          return fail();
        }
        e->SystemIndices = Allocate(static_cast<std::size_t>(indexBytes > 0 ? indexBytes : 1));
        if (e->SystemIndices == nullptr) return fail();
      }
    }
  }

  for (int m = 0; m < base->MeshCount; ++m) {
    const ModelBaseMesh& mesh = base->Meshes[m];
    for (int i = 0; i < mesh.TriangleListCount; ++i) {
      const ModelTriangleList& list = mesh.TriangleLists[i];
      const auto* e = static_cast<const ModelVertexBuffer*>(list.Element);
      // A list that has no element, or whose element lacks a device buffer, has no arrays to fill
      // and is passed over.
      if (e == nullptr || e->DevicePair[0] == nullptr || e->DevicePair[1] == nullptr) continue;
      FillList(*base, mesh, list, MV1_VertexChainKind(*base, list));
    }
  }

  for (int k = 0; k < 3; ++k) {
    for (int n = 0; n < 2; ++n) {
      for (auto* e = static_cast<ModelVertexBuffer*>(base->ChainFirst[k][n][kCoordChain]); e != nullptr; e = e->Next) {
        // For a buffer, left and right are byte offsets, and the other two axes must span 0 to 1.
        // The same box serves the index buffer with right set to two bytes per index.
        D3D11_BOX box{0, 0, 0, static_cast<UINT>(e->Stride * e->VertexCount), 1, 1};
        D3D11Ctx_UpdateSubresource_ASync(e->DevicePair[0], 0, &box, e->SystemVertices, 0, 0, async);
        box.right = static_cast<UINT>(2 * e->IndexCount);
        D3D11Ctx_UpdateSubresource_ASync(e->DevicePair[1], 0, &box, e->SystemIndices, 0, 0, async);
        FreeBlock(e->SystemVertices);
        FreeBlock(e->SystemIndices);
      }
    }
  }
  base->VertexBuffersBuilt = 1;

  // The Models' own buffers come after the base's, as their sizes are taken from the stride of the
  // element each list points to.
  MV1_Backend_BuildVertexBuffersOfModels(base, async);
  return 0;
}

int MV1_D3D11_ReleaseBaseVertexBuffers(HandleValue handle) {
  ModelBaseRecord* base = MV1_GetModelBaseRecord(handle, 0);
  if (base == nullptr) return -1;
  if (base->VertexBuffersBuilt) {
    FreeAllElements(*base);
    base->VertexBuffersBuilt = 0;
  }
  // This runs even if the base itself had nothing built, so Models are asked to let go of their
  // buffers in either case.
  MV1_Backend_ReleaseVertexBuffersOfModels(base);
  return 0;
}

// ---------------------------------------------------------------- a Model's own buffers

int MV1_D3D11_BuildModelVertexBuffers(HandleValue handle, int async) {
  ModelRecord* model = MV1_GetModelRecord(handle, async);
  if (model == nullptr || model->Base == nullptr) return -1;
  const ModelBaseRecord& base = *model->Base;
  for (int f = 0; f < base.FrameCount; ++f) {
    ModelFrame& frame = model->Frames[f];
    // Only lists that shapes can move get storage of their own: the frame must have shapes and the
    // mesh its ShapeFlag. Other lists go on using the base's shared buffers.
    if (frame.BaseFrame->ShapeCount <= 0) continue;
    for (int m = 0; m < frame.BaseFrame->MeshCount; ++m) {
      const ModelBaseMesh& mesh = frame.BaseFrame->Meshes[m];
      ModelListEntry* entries = frame.Meshes[m].TriangleListEntries;
      if (!mesh.ShapeFlag || entries == nullptr) continue;
      for (int i = 0; i < mesh.TriangleListCount; ++i) {
        const ModelTriangleList& list = mesh.TriangleLists[i];
        ModelListEntry& entry = entries[i];
        if (list.VertexKind == 3) {
          // Storage that exists is kept, so a repeated call only fills gaps. A failure returns -1
          // and leaves earlier allocations in their entries, where
          // MV1_D3D11_ReleaseModelVertexBuffers finds them.
          if (entry.Positions == nullptr) {
            entry.Positions = static_cast<float*>(Allocate(12 * static_cast<std::size_t>(list.VertexCount > 0 ? list.VertexCount : 1)));
            if (entry.Positions == nullptr) return -1;
          }
        } else if (entry.DeviceBuffer == nullptr && list.Element != nullptr) {
          // The buffer holds this list alone, one copy of it: 1000 vertices of stride 84 take
          // 84000 bytes.
          const std::int64_t bytes =
              static_cast<std::int64_t>(static_cast<const ModelVertexBuffer*>(list.Element)->Stride) * list.VertexCount;
          if (bytes <= 0 || bytes > std::numeric_limits<std::int32_t>::max()) return -1;
          D3D11_BUFFER_DESC desc{};
          desc.ByteWidth = static_cast<UINT>(bytes);
          desc.Usage = D3D11_USAGE_DEFAULT;
          desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
          ID3D11Buffer* buffer = nullptr;
          if (D3D11Dev_CreateBuffer_ASync(&desc, nullptr, &buffer, async) < 0 || buffer == nullptr) return -1;
          entry.DeviceBuffer = buffer;
        }
        // New storage has no vertices in it yet, so the Model and the frame are marked as changed
        // for the shape update to fill it.
        model->NeedsVertexUpdate = 1;
        frame.ShapeChanged = 1;
      }
    }
  }
  return 0;
}

int MV1_D3D11_ReleaseModelVertexBuffers(HandleValue handle) {
  ModelRecord* model = MV1_GetModelRecord(handle, 0);
  if (model == nullptr) return -1;
  if (model->Base == nullptr || model->TriangleListEntries == nullptr) return 0;
  // Goes through the Model's flat entry array instead of frames and meshes. Clearing both pointers
  // allows the buffers to be built again later.
  for (int i = 0; i < model->Base->TriangleListCount; ++i) {
    ModelListEntry& entry = model->TriangleListEntries[i];
    if (entry.Positions != nullptr) TaggedFree(entry.Positions);
    entry.Positions = nullptr;
    if (entry.DeviceBuffer != nullptr) D3D11Release_Buffer(static_cast<ID3D11Buffer*>(entry.DeviceBuffer));
    entry.DeviceBuffer = nullptr;
  }
  return 0;
}

// ---------------------------------------------------------------- shapes

namespace {

// A list of the Model's own: skinned-on-the-CPU lists keep their shape positions in the
// entry; the others get their device vertices packed again from the work array.
void RewriteShapeList(const ModelBaseRecord& base, const ModelBaseMesh& mesh, const ModelTriangleList& list,
                      ModelListEntry& entry, const float* work) {
  if (list.VertexKind == 3) {
    if (entry.Positions == nullptr) return;
    // The work array has six floats for each mesh position, the position and then the normal, so
    // vertex index 7 starts at float 42. Only the position is kept here; SkinVertices takes the
    // normal from the raw vertex.
    for (int v = 0; v < list.VertexCount; ++v) std::memcpy(entry.Positions + 3 * v, work + 6 * list.VertexIndices[v], 12);
    return;
  }
  const auto* element = static_cast<const ModelVertexBuffer*>(list.Element);
  if (entry.DeviceBuffer == nullptr || element == nullptr) return;
  const std::size_t bytes = static_cast<std::size_t>(element->Stride) * static_cast<std::size_t>(list.VertexCount);
  if (MV1_D3D11_ReserveWorkBuffer(bytes) < 0) return;
  // The pointer is fetched after the reservation, since that call may have replaced the block.
  auto* out = static_cast<unsigned char*>(S().WorkBuffer);
  const ListPacker packer(base, mesh, list);
  for (int v = 0; v < list.VertexCount; ++v) {
    const float* w = work + 6 * static_cast<std::size_t>(list.VertexIndices[v]);
    packer.Pack(out + static_cast<std::size_t>(v) * element->Stride, v, 0, w, w + 3);
  }
  // The entry's buffer begins with this list's vertex 0, so the upload starts at byte 0 and
  // BaseVertex plays no part.
  D3D11_BOX box{0, 0, 0, static_cast<UINT>(bytes), 1, 1};
  D3D11Ctx_UpdateSubresource_ASync(static_cast<ID3D11Buffer*>(entry.DeviceBuffer), 0, &box, out, 0, 0, 0);
}

}  // namespace

int MV1_D3D11_UpdateShapeVertices(HandleValue handle) { return MV1_UpdateShapeLists(handle, RewriteShapeList); }

// ---------------------------------------------------------------- CPU skinning

namespace {

// The bone matrix in the storage the precision setting selects.
const float (*BoneRows(const void* bone, float*))[4] { return static_cast<const ModelAffine*>(bone)->F; }
// The unnamed pointer argument is never read. SkinVertices passes a null T* so that overload
// resolution picks the float or the double rows.
const double (*BoneRows(const void* bone, double*))[4] { return static_cast<const ModelAffine*>(bone)->D; }

// Rewrites the position and normal of each vertex of the list's work array with the weighted
// sum of its bones' matrices applied to it, summed and applied in T; the work array keeps floats.
template <typename T>
void SkinVertices(const ModelBaseFrame& baseFrame, const ModelTriangleList& list, const void* const* bones,
                  const ModelListEntry* entry, std::size_t stride) {
  auto* work = static_cast<unsigned char*>(list.Work[0]);
  for (int v = 0; v < list.VertexCount; ++v) {
    const auto* raw = static_cast<const unsigned char*>(list.Vertices) + static_cast<std::size_t>(v) * list.RawStride;
    float position[3], normal[3];
    // Shape-moved positions take the place of the raw ones when the Model has them, so shapes are
    // applied before the bones.
    if (entry != nullptr && entry->Positions != nullptr) {
      std::memcpy(position, entry->Positions + 3 * v, 12);
    } else {
      std::memcpy(position, raw, 12);
    }
    std::memcpy(normal, raw + 16, 12);
    T m[3][4] = {};
    for (int i = 0; i < list.MaxBonesPerVertex; ++i) {
      std::int32_t slot;
      float weight;
      std::memcpy(&slot, raw + 32 + 8 * i, 4);
      std::memcpy(&weight, raw + 36 + 8 * i, 4);
      // Slot and weight come in pairs of 8 bytes from byte 32, so pair 2 is at 48 and 52. A slot
      // outside the frame's bones ends the vertex's bone list, and later pairs are not read.
      if (slot < 0 || slot >= baseFrame.BoneCount) break;
      const T(*b)[4] = BoneRows(bones[slot], static_cast<T*>(nullptr));
      // A first bone with full weight needs no sum: its matrix is copied and the remaining pairs
      // are ignored. Otherwise weights of 0.75 and 0.25 give 0.75 * b0 + 0.25 * b1; the weights
      // are used as stored, without scaling their total to 1.
      if (i == 0 && weight == 1.0f) {
        std::memcpy(m, b, sizeof m);
        break;
      }
      if (weight == 0.0f) continue;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] += b[r][c] * static_cast<T>(weight);
    }
    float out[6];
    for (int r = 0; r < 3; ++r) {
      out[r] = static_cast<float>(m[r][0] * position[0] + m[r][1] * position[1] + m[r][2] * position[2] + m[r][3]);
      // The normal leaves out the fourth column, as a direction must not be translated. It is not
      // brought back to unit length.
      out[3 + r] = static_cast<float>(m[r][0] * normal[0] + m[r][1] * normal[1] + m[r][2] * normal[2]);
    }
    // Only the first 24 bytes are replaced. Colours, coordinates and any tangents stay as
    // ListPacker wrote them.
    std::memcpy(work + stride * v, out, sizeof out);
  }
}

}  // namespace

int MV1_D3D11_SkinOnCpu(const ModelBaseFrame* baseFrame, ModelTriangleList* list, const ModelFrame* frame,
                        const ModelListEntry* entry) {
  // The flag lets several passes of one draw share the skinned vertices. It has to be cleared
  // before the next draw, or the old pose would be kept.
  if (list->SkinnedThisDraw) return 0;
  auto* element = static_cast<ModelVertexBuffer*>(list->Element);
  if (element == nullptr || frame == nullptr || frame->Model == nullptr || frame->Model->Base == nullptr) return -1;
  const std::size_t stride = static_cast<std::size_t>(element->Stride);
  const ModelBaseMesh* mesh = nullptr;
  for (int m = 0; m < baseFrame->MeshCount && mesh == nullptr; ++m) {
    const ModelBaseMesh& candidate = baseFrame->Meshes[m];
    // The packer needs the mesh that owns the list, which is found by testing whose list array the
    // pointer falls into. The list must therefore be the original element, not a copy.
    if (list >= candidate.TriangleLists && list < candidate.TriangleLists + candidate.TriangleListCount) mesh = &candidate;
  }
  if (mesh == nullptr) return -1;
  if (list->Work[0] == nullptr) {
    // Made once in the rigid layout; each draw rewrites only positions and normals.
    list->Work[0] = Allocate(stride * static_cast<std::size_t>(list->VertexCount > 0 ? list->VertexCount : 1));
    if (list->Work[0] == nullptr) return -1;
    auto* out = static_cast<unsigned char*>(list->Work[0]);
    const ListPacker packer(*frame->Model->Base, *mesh, *list);
    for (int v = 0; v < list->VertexCount; ++v) packer.Pack(out + stride * v, v, 0);
  }
  // Frames with few bones have their matrix pointers copied to a local table first.
  constexpr int kLocalBones = 54;
  const void* local[kLocalBones];
  const void* const* bones = frame->BoneMatrices;
  if (baseFrame->BoneCount < kLocalBones && bones != nullptr) {
    for (int b = 0; b < baseFrame->BoneCount; ++b) local[b] = frame->BoneMatrices[b];
    bones = local;
  }
  if (bones == nullptr) return -1;
  if (GetDrawSettings().UseDoubleMatrices) {
    SkinVertices<double>(*baseFrame, *list, bones, entry, stride);
  } else {
    SkinVertices<float>(*baseFrame, *list, bones, entry, stride);
  }
  list->SkinnedThisDraw = 1;
  // The box covers just this list's part of the element: base vertex 100, 50 vertices and stride
  // 64 give bytes 6400 to 9600. The target is the base's shared buffer, so Models of the same base
  // overwrite one another here, and each must be drawn before the next is skinned.
  D3D11_BOX box{static_cast<UINT>(stride * list->BaseVertex), 0, 0,
                static_cast<UINT>(stride * (static_cast<std::size_t>(list->BaseVertex) + list->VertexCount)), 1, 1};
  D3D11Ctx_UpdateSubresource_ASync(element->DevicePair[0], 0, &box, list->Work[0], 0, 0, 0);
  return 0;
}

void ConnectModelD3D11Backend() {
  MV1BackendTable& t = GetMV1BackendTable(2);
  t.Terminate = MV1_D3D11_Terminate;
  t.ReleaseTriangleListWork = MV1_D3D11_ReleaseTriangleListWork;
  // The table's entry has no rebuild argument, so 1 is passed for it and ends up in LastBuildFlag.
  t.BuildBaseVertexBuffers = [](HandleValue base, int async) { return MV1_D3D11_BuildBaseVertexBuffers(base, 1, async); };
  t.ReleaseBaseVertexBuffers = MV1_D3D11_ReleaseBaseVertexBuffers;
  t.BuildModelVertexBuffers = MV1_D3D11_BuildModelVertexBuffers;
  t.ReleaseModelVertexBuffers = MV1_D3D11_ReleaseModelVertexBuffers;
  t.UpdateShapeVertices = MV1_D3D11_UpdateShapeVertices;
  t.BeginDraw = MV1_D3D11_BeginDraw;
  t.EndDraw = MV1_D3D11_EndDraw;
  t.DrawMesh = [](ModelMesh* mesh) { MV1_D3D11_DrawMesh(mesh, -1); };
}

}  // namespace ZeDod
