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

namespace ZeDod {

ModelD3D9State& GetModelD3D9State() {
  static ModelD3D9State state;
  return state;
}

namespace {

ModelD3D9State& S() { return GetModelD3D9State(); }
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

void FreeBlock(void*& block) {
  if (block != nullptr) TaggedFree(block);
  block = nullptr;
}

}  // namespace

void* ModelD3D9Allocate(std::size_t size) {
  if (S().Allocate != nullptr) return S().Allocate(size);
  return ZD_MALLOC(size);
}

// ---------------------------------------------------------------- formats

ModelD3D9VertexLayout MV1_D3D9_VertexLayout(int kind, int normalMap, int sets) {
  ModelD3D9VertexLayout l{};
  l.Position = 0;
  l.BoneIndices[0] = l.BoneIndices[1] = l.Weights[0] = l.Weights[1] = -1;
  l.Tangent = l.Binormal = -1;
  int at = 12;
  if (kind == 1) {
    l.BoneIndices[0] = 12;
    l.Weights[0] = 16;
    at = 32;
  } else if (kind == 2) {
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
  DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | (static_cast<DWORD>(sets) << 8);
  for (int i = 0; i < sets; ++i) fvf |= 2u << (16 + 2 * i);  // four floats a set
  return fvf;
}

int MV1_D3D9_ChainSets(const ModelBaseMesh& mesh) {
  const int sets = std::clamp(mesh.TexCoordCount, 0, 8);
  return sets == 1 ? 2 : sets;
}

bool ModelD3D9DeviceQualifies() {
  if (!GetGraphicsBackendState().HardwareRenderingFlag || D3D9ApiState.Device == nullptr) return false;
  const DWORD vs = D3D9Device.Caps.VertexShaderVersion & 0xFFFF;
  const DWORD ps = D3D9Device.Caps.PixelShaderVersion & 0xFFFF;
  return vs >= 0x100 || ps >= 0x200;
}

bool ModelD3D9ShaderUsable() { return D3D9Shaders.ShaderUsable != 0; }

// ---------------------------------------------------------------- packing

namespace {

// Reads the mesh vertex behind list vertex v.
const unsigned char* MeshVertexOf(const ModelBaseMesh& mesh, const ModelTriangleList& list, int v) {
  return static_cast<const unsigned char*>(mesh.Vertices) +
         static_cast<std::size_t>(list.VertexIndices[v]) * static_cast<std::size_t>(mesh.VertexStride);
}

const float* NormalTableEntry(const ModelBaseMesh& mesh, const unsigned char* mv) {
  static constexpr float kZero[9] = {};
  if (mesh.Frame == nullptr || mesh.Frame->Normals == nullptr) return kZero;
  std::int32_t index;
  std::memcpy(&index, mv + 4, 4);
  return mesh.Frame->Normals + static_cast<std::size_t>(index) * 9;
}

// Coordinate set i of a mesh vertex: its own pair i, else its first pair, else (0, 0), padded
// with 1.0, 1.0.
void CoordinateSet(const ModelBaseMesh& mesh, const unsigned char* mv, int i, float out[4]) {
  out[0] = out[1] = 0.0f;
  out[2] = out[3] = 1.0f;
  const int own = mesh.TexCoordCount;
  if (own <= 0) return;
  const int pair = i < own ? i : 0;
  std::memcpy(out, mv + 20 + 8 * pair, 8);
}

// One device vertex of list vertex v (instance copy k) in the chain's layout.
void PackDeviceVertex(const ModelBaseRecord& base, const ModelBaseMesh& mesh, const ModelTriangleList& list,
                      const ModelD3D9VertexLayout& l, int sets, unsigned char* out, int v, int k, const float* position,
                      const float* normal) {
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
    const float weights[4] = {1, 0, 0, 0};
    std::memcpy(out + l.BoneIndices[0], indices, 4);
    std::memcpy(out + l.Weights[0], weights, 16);
    return;
  }
  const int shift = base.InstancedDraw ? k * list.BoneCount : 0;
  const int blocks = list.VertexKind == 2 ? 2 : 1;
  for (int b = 0; b < blocks; ++b) {
    unsigned char indices[4];
    for (int i = 0; i < 4; ++i) {
      int slot;
      if (list.VertexKind == 1) {
        std::int32_t s32;
        std::memcpy(&s32, raw + 32 + 4 * i, 4);
        slot = s32;
      } else {
        std::uint16_t s16;
        std::memcpy(&s16, raw + 48 + 2 * (4 * b + i), 2);
        slot = s16;
      }
      indices[i] = static_cast<unsigned char>(3 * (slot + shift));
    }
    std::memcpy(out + l.BoneIndices[b], indices, 4);
    std::memcpy(out + l.Weights[b], raw + 16 + 16 * b, 16);
  }
}

void ForEachChain(ModelBaseRecord& base, void (*f)(ModelBaseRecord&, int, int, int, void*), void* context) {
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 2; ++n)
      for (int c = 0; c < 9; ++c) f(base, k, n, c, context);
}

void UnlockElement(ModelD3D9VertexBuffer* e) {
  if (e->SystemVertices != nullptr) D3D9Buf_Unlock(e->DevicePair.Vertices);
  if (e->SystemIndices != nullptr) D3D9Buf_Unlock(e->DevicePair.Indices);
  e->SystemVertices = e->SystemIndices = nullptr;
}

void FreeElement(ModelD3D9VertexBuffer* e) {
  UnlockElement(e);
  if (e->DevicePair.Vertices != nullptr) e->DevicePair.Vertices->Release();
  if (e->DevicePair.Indices != nullptr) e->DevicePair.Indices->Release();
  TaggedFree(e);
}

void FreeAllElements(ModelBaseRecord& base) {
  ForEachChain(
      base,
      [](ModelBaseRecord& b, int k, int n, int c, void*) {
        auto* e = static_cast<ModelD3D9VertexBuffer*>(b.ChainFirst[k][n][c]);
        while (e != nullptr) {
          ModelD3D9VertexBuffer* next = e->Next;
          FreeElement(e);
          e = next;
        }
      },
      nullptr);
  std::memset(base.ChainCounts, 0, sizeof base.ChainCounts);
  std::memset(base.ChainFirst, 0, sizeof base.ChainFirst);
  std::memset(base.ChainLast, 0, sizeof base.ChainLast);
  base.VertexBufferElements = 0;
  for (int i = 0; i < base.TriangleListCount; ++i) {
    ModelTriangleList& list = base.TriangleLists[i];
    list.Element = nullptr;
    list.BaseVertex = list.FirstIndex = list.OutlineFirstIndex = 0;
  }
}

ModelD3D9VertexBuffer* AppendElement(ModelBaseRecord& base, int kind, int normalMap, int sets) {
  auto* e = static_cast<ModelD3D9VertexBuffer*>(ModelD3D9Allocate(sizeof(ModelD3D9VertexBuffer)));
  if (e == nullptr) return nullptr;
  std::memset(e, 0, sizeof *e);
  e->Device = &e->DevicePair;
  e->Stride = MV1_D3D9_VertexLayout(kind, normalMap, sets).Stride;
  if (kind == 0 && !normalMap) e->DevicePair.Fvf = MV1_D3D9_FixedFormat(sets);
  void*& first = base.ChainFirst[kind][normalMap][sets];
  void*& last = base.ChainLast[kind][normalMap][sets];
  e->Prev = static_cast<ModelD3D9VertexBuffer*>(last);
  if (last != nullptr) static_cast<ModelD3D9VertexBuffer*>(last)->Next = e;
  if (first == nullptr) first = e;
  last = e;
  ++base.ChainCounts[kind][normalMap][sets];
  ++base.VertexBufferElements;
  return e;
}

// Writes one list's vertices and indices into its element's locked buffers.
void FillList(const ModelBaseRecord& base, const ModelBaseMesh& mesh, const ModelTriangleList& list) {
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
  const struct {
    const std::uint16_t* from;
    int count, start;
  } blocks[2] = {{list.Indices, list.IndexCount, list.FirstIndex},
                 {list.OutlineIndices, list.OutlineIndexCount, list.OutlineFirstIndex}};
  for (const auto& b : blocks) {
    for (int k = 0; k < copies; ++k) {
      for (int i = 0; i < b.count; ++i) {
        indices[static_cast<std::size_t>(b.start) + static_cast<std::size_t>(k) * b.count + i] =
            static_cast<std::uint16_t>(b.from[i] + k * list.VertexCount);
      }
    }
  }
}

bool ElementHasBuffers(const ModelD3D9VertexBuffer* e) {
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
  if (!ModelD3D9DeviceQualifies()) return 0;
  if (base->VertexBuffersBuilt) return 0;
  base->LastBuildFlag = rebuild;
  std::memset(base->ChainCounts, 0, sizeof base->ChainCounts);
  std::memset(base->ChainFirst, 0, sizeof base->ChainFirst);
  std::memset(base->ChainLast, 0, sizeof base->ChainLast);
  base->VertexBufferElements = 0;
  const auto fail = [base] {
    FreeAllElements(*base);
    return -1;
  };

  // Assignment, each list into the current element of its chain. Counts come from loaded
  // data: they are reckoned in 64 bits, and a total beyond 32 bits fails the build.
  ModelD3D9VertexBuffer* current[3][2][9] = {};
  for (int m = 0; m < base->MeshCount; ++m) {
    const ModelBaseMesh& mesh = base->Meshes[m];
    const int sets = MV1_D3D9_ChainSets(mesh);
    const int normalMap = MV1_MeshNormalMapped(mesh);
    for (int i = 0; i < mesh.TriangleListCount; ++i) {
      ModelTriangleList& list = mesh.TriangleLists[i];
      list.Element = nullptr;
      const int kind = MV1_VertexChainKind(*base, list);
      if (kind < 0) continue;
      const std::int64_t copies = base->InstancedDraw && list.VertexKind != 3 ? list.InstanceCapacity : 1;
      if (list.VertexCount < 0 || list.IndexCount < 0 || list.OutlineIndexCount < 0 || copies < 1) return fail();
      const std::int64_t needVertices = static_cast<std::int64_t>(list.VertexCount) * copies;
      const std::int64_t needIndices = (static_cast<std::int64_t>(list.IndexCount) + list.OutlineIndexCount) * copies;
      ModelD3D9VertexBuffer*& e = current[kind][normalMap][sets];
      if (e == nullptr || ((e->VertexCount > 0 || e->IndexCount > 0) &&
                           (e->IndexCount + needIndices >= ModelD3D9ElementIndexLimit ||
                            e->VertexCount + needVertices >= ModelD3D9ElementVertexLimit))) {
        e = AppendElement(*base, kind, normalMap, sets);
        if (e == nullptr) return fail();
      }
      if (e->VertexCount + needVertices > kMax32 || e->IndexCount + needIndices > kMax32) return fail();
      list.Element = e;
      list.BaseVertex = e->VertexCount;
      list.FirstIndex = e->IndexCount;
      list.OutlineFirstIndex = static_cast<int>(list.FirstIndex + static_cast<std::int64_t>(list.IndexCount) * copies);
      e->VertexCount += static_cast<std::int32_t>(needVertices);
      e->IndexCount += static_cast<std::int32_t>(needIndices);
    }
  }

  // A chain whose last element got no indices loses it.
  for (int k = 0; k < 3; ++k) {
    for (int n = 0; n < 2; ++n) {
      for (int c = 0; c < 9; ++c) {
        auto* last = static_cast<ModelD3D9VertexBuffer*>(base->ChainLast[k][n][c]);
        if (last == nullptr || last->IndexCount > 0) continue;
        for (int i = 0; i < base->TriangleListCount; ++i)
          if (base->TriangleLists[i].Element == last) base->TriangleLists[i].Element = nullptr;
        base->ChainLast[k][n][c] = last->Prev;
        if (last->Prev != nullptr) last->Prev->Next = nullptr;
        if (base->ChainFirst[k][n][c] == last) base->ChainFirst[k][n][c] = nullptr;
        --base->ChainCounts[k][n][c];
        --base->VertexBufferElements;
        FreeElement(last);
      }
    }
  }

  // The device buffers, locked for the fill. Skinned and normal-map chains have buffers only
  // when the shaders can draw them; their lists draw through the fixed-function path otherwise.
  const bool shaders = ModelD3D9ShaderUsable();
  for (int k = 0; k < 3; ++k) {
    for (int n = 0; n < 2; ++n) {
      if ((k != 0 || n != 0) && !shaders) continue;
      for (int c = 0; c < 9; ++c) {
        for (auto* e = static_cast<ModelD3D9VertexBuffer*>(base->ChainFirst[k][n][c]); e != nullptr; e = e->Next) {
          const std::int64_t vertexBytes = static_cast<std::int64_t>(e->Stride) * e->VertexCount;
          const std::int64_t indexBytes = 2 * static_cast<std::int64_t>(e->IndexCount);
          if (vertexBytes <= 0 || indexBytes <= 0 || vertexBytes > kMax32 || indexBytes > kMax32) return fail();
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
      if (ElementHasBuffers(static_cast<const ModelD3D9VertexBuffer*>(list.Element))) FillList(*base, mesh, list);
    }
  }
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 2; ++n)
      for (int c = 0; c < 9; ++c)
        for (auto* e = static_cast<ModelD3D9VertexBuffer*>(base->ChainFirst[k][n][c]); e != nullptr; e = e->Next) {
          if (e->SystemVertices != nullptr) D3D9Buf_Unlock_ASync(e->DevicePair.Vertices, async);
          if (e->SystemIndices != nullptr) D3D9Buf_Unlock_ASync(e->DevicePair.Indices, async);
          e->SystemVertices = e->SystemIndices = nullptr;
        }
  base->VertexBuffersBuilt = 1;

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
  MV1_Backend_ReleaseVertexBuffersOfModels(base);
  return 0;
}

int MV1_D3D9_Terminate() { return 0; }

int MV1_D3D9_ReleaseTriangleListWork(ModelTriangleList* list) {
  if (list == nullptr) return 0;
  FreeBlock(list->Work[0]);
  FreeBlock(list->Work[1]);
  return 0;
}

// ---------------------------------------------------------------- a Model's own buffers

int MV1_D3D9_BuildModelVertexBuffers(HandleValue handle, int async) {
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
        const bool skinned = list.VertexKind != 0 || base.InstancedDraw;
        const bool wanted = skinned ? shaders : qualifies;
        if (wanted && entries[i].DeviceBuffer == nullptr && ElementHasBuffers(element)) {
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
  if (FAILED(D3D9Buf_Lock(buffer, 0, 0, &bytes, D3DLOCK_DISCARD)) || bytes == nullptr) return;
  const int kind = MV1_VertexChainKind(base, list);
  const int sets = MV1_D3D9_ChainSets(mesh);
  const ModelD3D9VertexLayout l = MV1_D3D9_VertexLayout(kind, MV1_MeshNormalMapped(mesh), sets);
  for (int v = 0; v < list.VertexCount; ++v) {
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
  if (list->Work[0] != nullptr) return true;
  const std::int64_t stride = MV1_D3D9_SoftwareStride(mesh);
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
    if (list->VertexKind == 0 || list->VertexKind == 3) {
      std::memcpy(vertex + 12, raw + 16, 12);
    } else {
      std::memcpy(vertex + 12, NormalTableEntry(mesh, mv), 12);
    }
    std::memcpy(vertex + 24, mv + 8, 4);
    std::memcpy(vertex + 28, mv + 12, 4);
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
    if (world != nullptr) {
      // In world space, where the width is measured: the normal made unit length there.
      float wp[3], wn[3], length = 0;
      for (int c = 0; c < 3; ++c) {
        wp[c] = p[0] * world[c] + p[1] * world[4 + c] + p[2] * world[8 + c] + world[12 + c];
        wn[c] = p[3] * world[c] + p[4] * world[4 + c] + p[5] * world[8 + c];
        length += wn[c] * wn[c];
      }
      length = std::sqrt(length);
      for (int c = 0; c < 3; ++c) {
        p[c] = wp[c];
        p[3 + c] = length > 0 ? wn[c] / length : 0.0f;
      }
    }
    for (int c = 0; c < 3; ++c) to[4 * v + c] = p[c] + p[3 + c] * width;
  }
  return true;
}

// ---------------------------------------------------------------- CPU skinning

namespace {

const float (*Rows(const void* m, float*))[4] { return static_cast<const ModelAffine*>(m)->F; }
const double (*Rows(const void* m, double*))[4] { return static_cast<const ModelAffine*>(m)->D; }

// Position and normal of raw vertex v of a skinned list as the weighted sum of its bones'
// matrices applied to them (a first weight of exactly 1 takes its bone alone).
template <typename T>
void SkinOne(const ModelBaseFrame& baseFrame, const ModelFrame& frame, const ModelTriangleList& list, int v,
             const float in[6], float out[6]) {
  const auto* raw = static_cast<const unsigned char*>(list.Vertices) + static_cast<std::size_t>(v) * list.RawStride;
  T m[3][4] = {};
  const auto add = [&](int bone, float weight, bool alone) {
    if (bone < 0 || bone >= baseFrame.BoneCount || frame.BoneMatrices[bone] == nullptr) return false;
    const T(*b)[4] = Rows(frame.BoneMatrices[bone], static_cast<T*>(nullptr));
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = alone ? b[r][c] : m[r][c] + b[r][c] * static_cast<T>(weight);
    return true;
  };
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
      int slot;
      if (list.VertexKind == 1) {
        std::int32_t s32;
        std::memcpy(&s32, raw + 32 + 4 * i, 4);
        slot = s32;
      } else {
        std::uint16_t s16;
        std::memcpy(&s16, raw + 48 + 2 * i, 2);
        slot = s16;
      }
      float weight;
      std::memcpy(&weight, raw + 16 + 4 * i, 4);
      const int bone = list.BoneTable != nullptr && slot >= 0 && slot < list.BoneCount ? list.BoneTable[slot] : -1;
      if (i == 0 && weight == 1.0f) {
        add(bone, weight, true);
        break;
      }
      if (weight != 0.0f) add(bone, weight, false);
    }
  }
  for (int r = 0; r < 3; ++r) {
    out[r] = static_cast<float>(m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2] + m[r][3]);
    out[3 + r] = static_cast<float>(m[r][0] * in[3] + m[r][1] * in[4] + m[r][2] * in[5]);
  }
}

}  // namespace

void ModelD3D9PlaceSoftwareVertices(const ModelMesh& mesh, ModelTriangleList& list) {
  const ModelBaseMesh& baseMesh = *mesh.BaseMesh;
  const ModelFrame& frame = *mesh.Frame;
  const std::size_t stride = static_cast<std::size_t>(MV1_D3D9_SoftwareStride(baseMesh));
  auto* out = static_cast<unsigned char*>(list.Work[0]);
  const bool skinned = list.VertexKind != 0;
  if (skinned && list.SkinnedThisDraw) return;
  const float* shapes = baseMesh.ShapeFlag ? mesh.ShapeVertices : nullptr;
  if (!skinned && shapes == nullptr) return;  // the raw values stay
  const bool doubles = GetDrawSettings().UseDoubleMatrices != 0;
  for (int v = 0; v < list.VertexCount; ++v) {
    unsigned char* vertex = out + stride * v;
    float in[6];
    const auto* raw = static_cast<const unsigned char*>(list.Vertices) + static_cast<std::size_t>(v) * list.RawStride;
    if (shapes != nullptr) {
      std::memcpy(in, shapes + 6 * static_cast<std::size_t>(list.VertexIndices[v]), sizeof in);
    } else {
      std::memcpy(in, raw, 12);
      if (list.VertexKind == 3) std::memcpy(in + 3, raw + 16, 12);
      else std::memcpy(in + 3, NormalTableEntry(baseMesh, MeshVertexOf(baseMesh, list, v)), 12);
    }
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
  const ModelBaseMesh& baseMesh = *mesh.BaseMesh;
  const std::size_t stride = static_cast<std::size_t>(MV1_D3D9_SoftwareStride(baseMesh));
  auto* out = static_cast<unsigned char*>(list.Work[0]);
  const auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  const std::uint32_t colour = byte(material.a) << 24 | byte(material.r) << 16 | byte(material.g) << 8 | byte(material.b);
  for (int v = 0; v < list.VertexCount; ++v) {
    if (useMaterial) std::memcpy(out + stride * v + 24, &colour, 4);
    else std::memcpy(out + stride * v + 24, MeshVertexOf(baseMesh, list, v) + 8, 4);
  }
}

// ---------------------------------------------------------------- toon lighting

namespace {

std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::clamp(v * 255.0f, 0.0f, 255.0f)); }

float Component(const D3DVECTOR& v, int c) { return c == 0 ? v.x : c == 1 ? v.y : v.z; }
float Channel(const D3DCOLORVALUE& v, int c) { return c == 0 ? v.r : c == 1 ? v.g : v.b; }

// Vertices are lit four at a time: the same float operations as one vertex alone, in the
// lanes of a vector (GCC's vector extension, SSE on x86-64), so the results are the same.
typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
constexpr int kLanes = 4;

F4 Splat(float v) { return F4{v, v, v, v}; }
// std::max and std::min lane by lane (same results, NaN included).
F4 MaxOf(F4 a, F4 b) { return a < b ? b : a; }
F4 MinOf(F4 a, F4 b) { return b < a ? b : a; }

// The lights as the loops take them. Directional lights without a specular part (the usual
// toon lighting) need only N.L and their diffuse colour: those go side by side, their ambient
// parts summed once; the other lights are worked one by one.
struct ToonLights {
  int plainCount = 0;
  float towards[3][8] = {};  // axis, light: the unit vector towards the light
  float diffuse[3][8] = {};  // channel, light (0 for toon kind 2)
  float ambient[3] = {0, 0, 0};

  struct Other {
    const D3DLIGHT9* light;
    float towards[3];
    float cosInner, cosOuter;
    bool shines;  // has a specular colour and the material a power
  };
  int otherCount = 0;
  Other others[8];
  bool anyShines = false;
};

ToonLights PrepareToonLights(const D3D9DeviceStateRecord& d, int kind, float power) {
  ToonLights out;
  int count = 0;
  for (int i = 0; i <= d.HighestEnabledLight && i < kD3D9Lights && count < 8; ++i) {
    const D3DLIGHT9& light = d.Lights[i];
    if (!d.LightEnabled[i] || light.Type < 1 || light.Type > 3) continue;
    ++count;
    float towards[3], length = 0;
    for (int c = 0; c < 3; ++c) {
      towards[c] = -Component(light.Direction, c);
      length += towards[c] * towards[c];
    }
    length = std::sqrt(length);
    if (length > 0) for (float& c : towards) c /= length;
    const bool shines = (light.Specular.r > 0 || light.Specular.g > 0 || light.Specular.b > 0) && power > 0;
    out.anyShines = out.anyShines || shines;
    if (light.Type == 3 && !shines) {
      const int at = out.plainCount++;
      for (int c = 0; c < 3; ++c) {
        out.towards[c][at] = towards[c];
        // Toon kind 2 sums the diffuse factors as one intensity instead.
        out.diffuse[c][at] = kind == 2 ? 0.0f : Channel(light.Diffuse, c);
        out.ambient[c] += Channel(light.Ambient, c);
      }
      continue;
    }
    ToonLights::Other& o = out.others[out.otherCount++];
    o.light = &light;
    std::memcpy(o.towards, towards, sizeof towards);
    o.cosInner = std::cos(light.Theta * 0.5f);
    o.cosOuter = std::cos(light.Phi * 0.5f);
    o.shines = shines;
  }
  return out;
}

// One light that is not plain directional on one vertex (position p, normal n in world
// space): its diffuse and ambient parts into `diffuse`, its specular part into `specular`, its
// diffuse factor into `intensity`.
void AddOtherLight(const ToonLights::Other& o, int kind, float power, const float eye[3], const float p[3],
                   const float n[3], float diffuse[3], float specular[3], float& intensity) {
  const D3DLIGHT9& l = *o.light;
  float toLight[3];
  float attenuation = 1.0f;
  if (l.Type == 3) {
    for (int c = 0; c < 3; ++c) toLight[c] = o.towards[c];
  } else {
    float distance2 = 0;
    for (int c = 0; c < 3; ++c) {
      toLight[c] = Component(l.Position, c) - p[c];
      distance2 += toLight[c] * toLight[c];
    }
    const float distance = std::sqrt(distance2);
    if (distance > l.Range) return;
    if (distance > 0) for (float& c : toLight) c /= distance;
    const float divisor = l.Attenuation0 + l.Attenuation1 * distance + l.Attenuation2 * distance2;
    attenuation = divisor > 0 ? 1.0f / divisor : 1.0f;
    if (l.Type == 2) {
      float rho = 0, length = 0;
      for (int c = 0; c < 3; ++c) length += Component(l.Direction, c) * Component(l.Direction, c);
      length = std::sqrt(length);
      for (int c = 0; c < 3; ++c) rho -= toLight[c] * Component(l.Direction, c) / (length > 0 ? length : 1.0f);
      if (rho <= o.cosOuter) {
        attenuation = 0;
      } else if (rho < o.cosInner) {
        const float span = o.cosInner - o.cosOuter;
        attenuation *= std::pow((rho - o.cosOuter) / (span > 0 ? span : 1.0f), l.Falloff);
      }
    }
  }
  const float nl = std::max(0.0f, n[0] * toLight[0] + n[1] * toLight[1] + n[2] * toLight[2]) * attenuation;
  intensity += nl;
  float spec = 0.0f;
  if (nl > 0 && o.shines) {
    // The half vector between the eye and the light.
    float h[3], toEye[3], eyeLength = 0;
    for (int c = 0; c < 3; ++c) {
      toEye[c] = eye[c] - p[c];
      eyeLength += toEye[c] * toEye[c];
    }
    eyeLength = std::sqrt(eyeLength);
    float hLength = 0;
    for (int c = 0; c < 3; ++c) {
      h[c] = (eyeLength > 0 ? toEye[c] / eyeLength : 0.0f) + toLight[c];
      hLength += h[c] * h[c];
    }
    hLength = std::sqrt(hLength);
    const float nh = hLength > 0 ? std::max(0.0f, (n[0] * h[0] + n[1] * h[1] + n[2] * h[2]) / hLength) : 0.0f;
    spec = std::pow(nh, power) * attenuation;
  }
  for (int c = 0; c < 3; ++c) {
    if (kind != 2) diffuse[c] += Channel(l.Diffuse, c) * nl;
    diffuse[c] += Channel(l.Ambient, c) * attenuation;
    specular[c] += Channel(l.Specular, c) * spec;
  }
}

// The summed light colours of the lanes brought to full brightness: the largest channel is
// the brightness (returned); each channel over the largest (1 when all sums are below 0.00001
// or the channels differ by less than that) scales the lane's colour (b, g, r, a; alpha kept),
// rounded half up.
F4 ScaleLanes(const F4 sum[3], I4 colours, I4& out) {
  const F4 largest = MaxOf(MaxOf(sum[0], sum[1]), sum[2]);
  const F4 smallest = MinOf(MinOf(sum[0], sum[1]), sum[2]);
  const I4 flat = (largest < Splat(0.00001f)) | (largest - smallest < Splat(0.00001f));
  const F4 inverse = Splat(1.0f) / (flat ? Splat(1.0f) : largest);
  I4 colour = colours & I4{-0x1000000, -0x1000000, -0x1000000, -0x1000000};  // alpha
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;  // red, green, blue
    const F4 factor = flat ? Splat(1.0f) : sum[c] * inverse;
    const F4 scaled = __builtin_convertvector((colours >> shift) & 0xFF, F4) * factor;
    colour |= __builtin_convertvector(MaxOf(Splat(0.0f), MinOf(scaled, Splat(255.0f))) + Splat(0.5f), I4) << shift;
  }
  out = colour;
  return largest;
}

// What the lighting of one list takes, fixed for all its vertices.
struct ToonList {
  const ModelBaseMesh* mesh;
  const ModelTriangleList* list;
  const float* world;  // 4 x 4 of row vectors, or null
  ToonLights lights;
  int kind;
  float power;
  float eye[3];
  std::uint32_t materialDiffuse, materialSpecular;
};

// Lights every vertex of the list's software array, four lanes at a time. The world
// transform and the renormalisation are chosen once for the list, not per vertex.
template <bool kWorld, bool kRenormalise>
void LightToonList(const ToonList& t) {
  const ModelBaseMesh& baseMesh = *t.mesh;
  const ModelTriangleList& list = *t.list;
  const ToonLights& lights = t.lights;
  const bool vertexDiffuse = baseMesh.UseVertexDiffuse != 0, vertexSpecular = baseMesh.UseVertexSpecular != 0;
  const std::size_t stride = static_cast<std::size_t>(MV1_D3D9_SoftwareStride(baseMesh));
  const std::size_t setsAt = 32 + 16 * static_cast<std::size_t>(MV1_D3D9_ChainSets(baseMesh));
  F4 w[3][3] = {};
  if constexpr (kWorld)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) w[r][c] = Splat(t.world[r * 4 + c]);
  F4 towards[8][3], colour[8][3];
  for (int i = 0; i < lights.plainCount; ++i) {
    for (int c = 0; c < 3; ++c) {
      towards[i][c] = Splat(lights.towards[c][i]);
      colour[i][c] = Splat(lights.diffuse[c][i]);
    }
  }
  const F4 ambient[3] = {Splat(lights.ambient[0]), Splat(lights.ambient[1]), Splat(lights.ambient[2])};
  const std::int32_t materialDiffuse = static_cast<std::int32_t>(t.materialDiffuse);
  const std::int32_t materialSpecular = static_cast<std::int32_t>(t.materialSpecular);
  auto* out = static_cast<unsigned char*>(list.Work[0]);

  for (int first = 0; first < list.VertexCount; first += kLanes) {
    const int lanes = std::min(kLanes, list.VertexCount - first);
    unsigned char* const block = out + stride * static_cast<std::size_t>(first);
    // The lanes past the list's end hold zeros and are never written back.
    float normals[kLanes][3] = {};
    std::int32_t colours[kLanes], speculars[kLanes];
    for (int j = 0; j < lanes; ++j) {
      std::memcpy(normals[j], block + stride * j + 12, 12);
      colours[j] = materialDiffuse;
      speculars[j] = materialSpecular;
      if (!vertexDiffuse && !vertexSpecular) continue;
      const unsigned char* mv = MeshVertexOf(baseMesh, list, first + j);
      if (vertexDiffuse) std::memcpy(&colours[j], mv + 8, 4);
      if (vertexSpecular) std::memcpy(&speculars[j], mv + 12, 4);
    }
    for (int j = lanes; j < kLanes; ++j) colours[j] = speculars[j] = 0;
    F4 n[3];
    for (int c = 0; c < 3; ++c) n[c] = F4{normals[0][c], normals[1][c], normals[2][c], normals[3][c]};
    if constexpr (kWorld) {
      const F4 x = n[0], y = n[1], z = n[2];
      for (int c = 0; c < 3; ++c) n[c] = x * w[0][c] + y * w[1][c] + z * w[2][c];
    }
    if constexpr (kRenormalise) {
      F4 length = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
      for (int j = 0; j < kLanes; ++j) length[j] = std::sqrt(length[j]);
      const F4 divisor = length > Splat(0.0f) ? length : Splat(1.0f);
      for (F4& c : n) c /= divisor;
    }
    // Directional lights without a specular part; their ambient sum is the same everywhere.
    F4 diffuse[3] = {ambient[0], ambient[1], ambient[2]}, specular[3] = {};
    F4 intensity = Splat(0.0f);
    for (int i = 0; i < lights.plainCount; ++i) {
      const F4 nl = MaxOf(Splat(0.0f), n[0] * towards[i][0] + n[1] * towards[i][1] + n[2] * towards[i][2]);
      intensity += nl;
      for (int c = 0; c < 3; ++c) diffuse[c] += colour[i][c] * nl;
    }
    // The other lights, vertex by vertex, need the position in world space too.
    if (lights.otherCount > 0) {
      for (int j = 0; j < lanes; ++j) {
        float p[3];
        std::memcpy(p, block + stride * j, 12);
        if constexpr (kWorld) {
          const float* m = t.world;
          float wp[3];
          for (int c = 0; c < 3; ++c) wp[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
          std::memcpy(p, wp, sizeof p);
        }
        const float normal[3] = {n[0][j], n[1][j], n[2][j]};
        float dsum[3] = {diffuse[0][j], diffuse[1][j], diffuse[2][j]}, ssum[3] = {0, 0, 0};
        float lit = intensity[j];
        for (int i = 0; i < lights.otherCount; ++i)
          AddOtherLight(lights.others[i], t.kind, t.power, t.eye, p, normal, dsum, ssum, lit);
        intensity[j] = lit;
        for (int c = 0; c < 3; ++c) {
          diffuse[c][j] = dsum[c];
          specular[c][j] = ssum[c];
        }
      }
    }
    if (t.kind == 2)
      for (F4& c : diffuse) c += intensity;
    I4 litColours, litSpeculars = I4{speculars[0], speculars[1], speculars[2], speculars[3]};
    const F4 brightness = ScaleLanes(diffuse, I4{colours[0], colours[1], colours[2], colours[3]}, litColours);
    const F4 specularBrightness =
        lights.anyShines ? ScaleLanes(specular, litSpeculars, litSpeculars) : Splat(0.0f);
    for (int j = 0; j < lanes; ++j) {
      unsigned char* vertex = block + stride * j;
      const std::int32_t values[2] = {litColours[j], litSpeculars[j]};
      std::memcpy(vertex + 24, values, sizeof values);
      // Float by float: a block put together on the stack and copied at once would stall on
      // its partial stores.
      const float sets[8] = {brightness[j], brightness[j], 1, 1, specularBrightness[j], specularBrightness[j], 1, 1};
      for (int k = 0; k < 8; ++k) std::memcpy(vertex + setsAt + 4 * k, &sets[k], 4);
    }
  }
}

}  // namespace

int MV1_D3D9_LightToonVertices(const ModelMesh& mesh, ModelTriangleList* list, int renormalise, const float* world) {
  if (list->Work[0] == nullptr) return 0;
  const ModelMaterial& m = *mesh.Material;
  ToonList t{};
  t.mesh = mesh.BaseMesh;
  t.list = list;
  t.world = world;
  t.kind = m.BaseMaterial != nullptr ? m.BaseMaterial->Kind : 0;
  t.power = m.Power;
  // The material's colours as bytes, with the inherited colour scale.
  const auto bytes = [&](const float* colour, int which) {
    std::uint8_t c[4];
    for (int i = 0; i < 4; ++i) {
      const float s = mesh.InheritedHasColourScale ? mesh.InheritedColourScale[which * 4 + i] : 1.0f;
      c[i] = ToByte(colour[i] * s);
    }
    return static_cast<std::uint32_t>(c[3]) << 24 | static_cast<std::uint32_t>(c[0]) << 16 |
           static_cast<std::uint32_t>(c[1]) << 8 | static_cast<std::uint32_t>(c[2]);
  };
  t.materialDiffuse = bytes(m.Diffuse, 0);
  t.materialSpecular = bytes(m.Specular, 2);
  const D3D9DeviceStateRecord& d = D3D9DeviceState;
  t.lights = PrepareToonLights(d, t.kind, m.Power);
  // The eye in world space: the inverse of the view's rotation applied to minus its translation.
  const float* view = d.ViewMatrix;
  for (int c = 0; c < 3; ++c)
    t.eye[c] = -(view[12] * view[c * 4 + 0] + view[13] * view[c * 4 + 1] + view[14] * view[c * 4 + 2]);
  if (world != nullptr) {
    if (renormalise) LightToonList<true, true>(t);
    else LightToonList<true, false>(t);
  } else {
    if (renormalise) LightToonList<false, true>(t);
    else LightToonList<false, false>(t);
  }
  return 0;
}

}  // namespace ZeDod
