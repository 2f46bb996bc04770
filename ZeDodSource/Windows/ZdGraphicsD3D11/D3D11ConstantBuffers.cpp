// Constant buffers (a device buffer with a system-memory copy, uploaded whole when dirty) and
// the input layouts that tie the vertex kinds to the standard vertex shaders.
#include <cstring>
#include <mutex>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateInternal.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

// Keeps the shader constants and the input layouts of the back end. D3D11WriteConstant puts bytes
// into a static shadow and, when a buffer record exists, into its system copy, which it marks
// dirty; the update call then sends that copy to the device. Because the shadows outlive the
// records, buffers made for a new device start from the last written values. The input layouts are
// built from element lists matched to vertex shader code, so the shader packs must hold that code
// first. Device set-up calls the create functions and teardown the release functions; record
// creation and release share one locked list.
D3D11ConstantBufferSet D3D11ConstantBuffers;
ID3D11InputLayout* D3D11InputLayouts[kD3D11VertexKinds];
ID3D11InputLayout* D3D11SimpleTransferLayout;
ID3D11InputLayout* D3D11SimpleTransfer8Layout;

namespace {

D3D11DeviceStateRecord& S = D3D11DeviceState;
// One row per constant buffer id, filled from the front. A row must hold at least
// kD3D11ConstantSizes[id] bytes, since both writing and seeding copy up to that many.
unsigned char Shadows[kConstBufferCount][2592];
ConstantBufferRecord* ListHead = nullptr;
int ListCount = 0;
// Guards the record list: creation may run on a loader thread.
std::mutex& ListLock() {
  // A function-local static is built at the first call, and the language makes that first call
  // thread-safe, so no start-up order matters.
  static std::mutex lock;
  return lock;
}
// Indexed by vertex form (1 has tangent and binormal) and then by skinning form (0 to 2 groups of
// four bones). A null entry means not made yet.
ID3D11InputLayout* ModelLayouts[2][3];

}  // namespace

// Hands out the row itself without a range check. Bytes written through it do not mark a record
// dirty, unlike D3D11WriteConstant.
unsigned char* D3D11ConstantShadow(int id) { return Shadows[id]; }

// Returns a reference to the pointer, so callers can replace or clear the record as well as read
// it. An id without a case lands on the Filter record, so callers must keep the id in range
// themselves.
ConstantBufferRecord*& D3D11ConstantRecord(int id) {
  D3D11ConstantBufferSet& c = D3D11ConstantBuffers;
  switch (id) {
    case kConstLight: return c.Light;
    case kConstTransform: return c.Transform;
    case kConstExtraTransform: return c.ExtraTransform;
    case kConstLocalMatrix: return c.LocalMatrix;
    case kConstPixel2D: return c.Pixel2D;
    case kConstShadowMap: return c.ShadowMap;
    default: return c.Filter;
  }
}

// Works with or without a device: the shadow is written each time, the record's copy when there is
// one. A write that would run past the buffer's size is dropped whole, not cut short.
void D3D11WriteConstant(int id, int offset, const void* data, int size) {
  if (id < 0 || id >= kConstBufferCount || offset < 0 || offset + size > kD3D11ConstantSizes[id]) return;
  std::memcpy(Shadows[id] + offset, data, static_cast<std::size_t>(size));
  ConstantBufferRecord* record = D3D11ConstantRecord(id);
  if (record != nullptr) {
    std::memcpy(static_cast<unsigned char*>(record->SystemCopy) + offset, data, static_cast<std::size_t>(size));
    record->Dirty = 1;
  }
}

// Clears the shadows alone. Records that already exist keep their contents and their dirty marks.
void D3D11ResetConstantShadows() { std::memset(Shadows, 0, sizeof Shadows); }

// Makes a record with its system copy in one allocation, creates the device buffer, and links the
// record at the head of the list. The size must be a positive multiple of 16, as Direct3D 11 asks
// of constant buffers: 32 passes, 40 is refused. Every failure answers null and leaves the list
// untouched.
ConstantBufferRecord* Graphics_D3D11_ConstantBuffer_Create(int size, int loaderThread) {
  std::lock_guard<std::mutex> guard(ListLock());
  if (size <= 0 || size % 16 != 0) {
    WriteLogFormat(u"定数バッファのサイズは１６の倍数である必要があります\n");
    return nullptr;
  }
  auto* record = static_cast<ConstantBufferRecord*>(ZD_MALLOC(sizeof(ConstantBufferRecord) + size));
  if (record == nullptr) {
    WriteLogFormat(u"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
    return nullptr;
  }
  // Clears the copy as well as the header, so bytes that nobody writes are uploaded as zero.
  std::memset(record, 0, sizeof(ConstantBufferRecord) + size);
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = static_cast<UINT>(size);
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  if (FAILED(D3D11Dev_CreateBuffer_ASync(&desc, nullptr, &record->Buffer, loaderThread)) || record->Buffer == nullptr) {
    WriteLogFormat(u"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
    ZD_FREE(record);
    return nullptr;
  }
  record->Size = size;
  // The copy begins right behind the header in the same block, so freeing the record frees it too.
  record->SystemCopy = record + 1;
  // A new record counts as clean, so its contents reach the device only after a writer sets Dirty.
  record->Dirty = 0;
  record->Next = ListHead;
  record->Previous = nullptr;
  if (ListHead != nullptr) ListHead->Previous = record;
  ListHead = record;
  ++ListCount;
  return record;
}

// Takes the record out of the list and frees it. The caller's pointer dangles afterwards, which is
// why ReleaseAll clears each one. Null is accepted and does nothing.
int Graphics_D3D11_ConstantBuffer_Release(ConstantBufferRecord* record) {
  if (record == nullptr) return 0;
  std::lock_guard<std::mutex> guard(ListLock());
  // The device-state record remembers raw buffer pointers. They are cleared while the buffer still
  // exists, so no slot goes on naming a released buffer.
  for (int slot = 0; slot < kD3D11ConstantSlots; ++slot) {
    if (S.VSConstantBuffers[slot] == record->Buffer) S.VSConstantBuffers[slot] = nullptr;
    if (S.PSConstantBuffers[slot] == record->Buffer) S.PSConstantBuffers[slot] = nullptr;
  }
  if (record->Buffer != nullptr) D3D11Release_Buffer(record->Buffer);
  if (record->Previous != nullptr) record->Previous->Next = record->Next;
  if (record->Next != nullptr) record->Next->Previous = record->Previous;
  if (ListHead == record) ListHead = record->Next;
  --ListCount;
  ZD_FREE(record);
  return 0;
}

int Graphics_D3D11_ConstantBuffer_Count() { return ListCount; }

int Graphics_D3D11_ConstantBuffer_Update(ConstantBufferRecord* record) {
  if (record == nullptr || record->Dirty == 0) return 0;
  // The null box sends the whole buffer, however few bytes changed. Several writes between two
  // updates therefore cost one upload.
  D3D11Ctx_UpdateSubresource(record->Buffer, 0, nullptr, record->SystemCopy, 0, 0);
  record->Dirty = 0;
  return 0;
}

// Makes one record per id. It overwrites the stored pointers without releasing what they held, so
// ReleaseAll has to come before a second call.
int Graphics_D3D11_ConstantBuffers_CreateAll() {
  WriteLogFormat(u"各種シェーダー用定数バッファの作成.... ");
  for (int id = 0; id < kConstBufferCount; ++id) {
    ConstantBufferRecord* record = Graphics_D3D11_ConstantBuffer_Create(kD3D11ConstantSizes[id], 0);
    if (record == nullptr) {
      WriteLogFormat(u"失敗\n");
      // The failed creation has already let go of the list lock, so the releases can take it
      // again. Ids not reached yet hold null or an older record, and null is skipped.
      Graphics_D3D11_ConstantBuffers_ReleaseAll();
      return -1;
    }
    // Seeds the buffer with what was written before it existed. The dirty mark that follows makes
    // the first update upload it.
    std::memcpy(record->SystemCopy, Shadows[id], static_cast<std::size_t>(kD3D11ConstantSizes[id]));
    record->Dirty = 1;
    D3D11ConstantRecord(id) = record;
  }
  WriteLogFormat(u"成功\n");
  return 0;
}

int Graphics_D3D11_ConstantBuffers_ReleaseAll() {
  for (int id = 0; id < kConstBufferCount; ++id) {
    Graphics_D3D11_ConstantBuffer_Release(D3D11ConstantRecord(id));
    D3D11ConstantRecord(id) = nullptr;
  }
  return 0;
}

// A null record unbinds the slot. The slot is checked here before anything is passed on, and -1
// reports one outside the range.
int Graphics_D3D11_DeviceState_BindVSConstantBuffer(int slot, ConstantBufferRecord* record) {
  if (slot < 0 || slot >= kD3D11ConstantSlots) return -1;
  return Graphics_D3D11_DeviceState_SetVSConstantBuffer(slot, record != nullptr ? record->Buffer : nullptr);
}
int Graphics_D3D11_DeviceState_BindPSConstantBuffer(int slot, ConstantBufferRecord* record) {
  if (slot < 0 || slot >= kD3D11ConstantSlots) return -1;
  return Graphics_D3D11_DeviceState_SetPSConstantBuffer(slot, record != nullptr ? record->Buffer : nullptr);
}
// The form without a stage in its name goes to the pixel stage; the vertex stage is not touched.
int Graphics_D3D11_DeviceState_SetConstantBuffer(int slot, ConstantBufferRecord* record) {
  return Graphics_D3D11_DeviceState_BindPSConstantBuffer(slot, record);
}

// ---------------------------------------------------------------- input layouts

void Graphics_D3D11_InputElement_Fill(D3D11_INPUT_ELEMENT_DESC* element, const char* semantic, UINT index,
                                      DXGI_FORMAT format, UINT offset) {
  *element = {semantic, index, format, 0, offset, 0, 0};
}

// Fills the element list of one vertex kind and returns its length, 0 for an unknown kind. The
// offsets are byte positions and must follow the vertex structs exactly. For kind 5, position 0 to
// 11, normal 12 to 23, colours at 24 and 28, and coordinates at 32 and 40 make 48 bytes. The
// longest list, kind 6, needs room for nine elements.
int D3D11VertexKindElements(int kind, int bgrColours, D3D11_INPUT_ELEMENT_DESC* out) {
  // The byte order of the colours is the one difference a caller can choose; the offsets stay the
  // same because both formats take four bytes.
  const DXGI_FORMAT colour = bgrColours != 0 ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM;
  constexpr DXGI_FORMAT f4 = DXGI_FORMAT_R32G32B32A32_FLOAT, f3 = DXGI_FORMAT_R32G32B32_FLOAT,
                        f2 = DXGI_FORMAT_R32G32_FLOAT;
  int n = 0;
  const auto add = [&](const char* name, UINT index, DXGI_FORMAT format, UINT offset) {
    Graphics_D3D11_InputElement_Fill(&out[n++], name, index, format, offset);
  };
  switch (kind) {
    case 0: add("POSITION", 0, f4, 0); add("COLOR", 0, colour, 16); break;
    case 1: add("POSITION", 0, f4, 0); add("COLOR", 0, colour, 16); add("TEXCOORD", 0, f2, 20); break;
    case 2:
    case 7:
      add("POSITION", 0, f4, 0); add("COLOR", 0, colour, 16); add("COLOR", 1, colour, 20);
      add("TEXCOORD", 0, f2, 24); add("TEXCOORD", 1, f2, 32);
      break;
    case 3: add("POSITION", 0, f3, 0); add("COLOR", 0, colour, 12); break;
    case 4: add("POSITION", 0, f3, 0); add("COLOR", 0, colour, 12); add("TEXCOORD", 0, f2, 16); break;
    case 5:
      add("POSITION", 0, f3, 0); add("NORMAL", 0, f3, 12); add("COLOR", 0, colour, 24); add("COLOR", 1, colour, 28);
      add("TEXCOORD", 0, f2, 32); add("TEXCOORD", 1, f2, 40);
      break;
    case 6:
      add("POSITION", 0, f3, 0); add("POSITION", 1, f4, 12); add("NORMAL", 0, f3, 28); add("TANGENT", 0, f3, 40);
      add("BINORMAL", 0, f3, 52); add("COLOR", 0, colour, 64); add("COLOR", 1, colour, 68);
      add("TEXCOORD", 0, f2, 72); add("TEXCOORD", 1, f2, 80);
      break;
    default: break;
  }
  return n;
}

// Releases the old layouts first, so it can be run again. A failure leaves the layouts made so far
// in place, and the release call collects them.
int Graphics_D3D11_InputLayouts_Create() {
  Graphics_D3D11_InputLayouts_Release();
  WriteLogFormat(u"各種 ID3D11InputLayout の作成.... ");
  const ShaderBase2DCodes& codes = D3D11ShaderPacks.Base2D;
  for (int kind = 0; kind < kD3D11VertexKinds; ++kind) {
    D3D11_INPUT_ELEMENT_DESC elements[16];
    const int count = D3D11VertexKindElements(kind, D3D11Limits.VertexColourBgr, elements);
    const ShaderCodeRecord& code = codes.StandardVertex[kind];
    // Direct3D checks the elements against the input signature in the shader's code, so a changed
    // vertex kind and its standard shader must change together.
    if (FAILED(D3D11Dev_CreateInputLayout(elements, static_cast<UINT>(count), code.Code, code.Size,
                                          &D3D11InputLayouts[kind]))) {
      D3D11InputLayouts[kind] = nullptr;
      WriteLogFormat(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
      return -1;
    }
  }
  D3D11_INPUT_ELEMENT_DESC transfer[9];
  Graphics_D3D11_InputElement_Fill(&transfer[0], "POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0);
  Graphics_D3D11_InputElement_Fill(&transfer[1], "TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 8);
  Graphics_D3D11_InputElement_Fill(&transfer[2], "TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 16);
  const ShaderCodeRecord& simple = codes.SimpleTransferVertex[0];
  if (FAILED(D3D11Dev_CreateInputLayout(transfer, 3, simple.Code, simple.Size, &D3D11SimpleTransferLayout))) {
    D3D11SimpleTransferLayout = nullptr;
    WriteLogFormat(u"単純転送用の ID3D11InputLayout の作成に失敗\n");
    return -1;
  }
  // Element 0, the position, is kept from the three-element layout; entries 1 to 8 are written
  // anew. The offsets run from 8 to 8 + 8 * 7 = 64, so a vertex takes 72 bytes.
  for (UINT i = 0; i < 8; ++i)
    Graphics_D3D11_InputElement_Fill(&transfer[1 + i], "TEXCOORD", i, DXGI_FORMAT_R32G32_FLOAT, 8 + 8 * i);
  const ShaderCodeRecord& eight = codes.SimpleTransfer8Vertex[0];
  if (FAILED(D3D11Dev_CreateInputLayout(transfer, 9, eight.Code, eight.Size, &D3D11SimpleTransfer8Layout))) {
    D3D11SimpleTransfer8Layout = nullptr;
    WriteLogFormat(u"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
    return -1;
  }
  WriteLogFormat(u"成功\n");
  return 0;
}

int Graphics_D3D11_InputLayouts_Release() {
  for (ID3D11InputLayout*& layout : D3D11InputLayouts) {
    if (layout != nullptr) D3D11Release_InputLayout(layout);
    layout = nullptr;
  }
  if (D3D11SimpleTransferLayout != nullptr) D3D11Release_InputLayout(D3D11SimpleTransferLayout);
  if (D3D11SimpleTransfer8Layout != nullptr) D3D11Release_InputLayout(D3D11SimpleTransfer8Layout);
  D3D11SimpleTransferLayout = D3D11SimpleTransfer8Layout = nullptr;
  return 0;
}

// The model vertex (ZdModelD3D11 writes it): position, normal, two colours (r, g, b, a bytes),
// two four-float coordinate sets, with a normal map a tangent and a binormal, then per four
// bones a word of register indices (bytes) and four weights. The signature is that of the
// model set's unlit vertex shader of the same form.
int Graphics_D3D11_InputLayout_Model_Create(int vertexForm, int skinningForm) {
  if (vertexForm < 0 || vertexForm > 1 || skinningForm < 0 || skinningForm > 2) return -1;
  // A layout that exists is kept and reported as success, so callers may ask before every use.
  if (ModelLayouts[vertexForm][skinningForm] != nullptr) return 0;
  const ShaderCodeRecord* code = nullptr;
  // The shader table is indexed by skinning form first and the layout table by vertex form first.
  if (Graphics_D3D11_ShaderPack_LoadModel() != 0) code = &D3D11ShaderPacks.ModelCodes.UnlitVertex[skinningForm][vertexForm][0];
  if (code == nullptr || code->Code == nullptr) {
    WriteLogFormat(u"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
    return -1;
  }
  constexpr DXGI_FORMAT f4 = DXGI_FORMAT_R32G32B32A32_FLOAT, f3 = DXGI_FORMAT_R32G32B32_FLOAT,
                        colour = DXGI_FORMAT_R8G8B8A8_UNORM, bytes = DXGI_FORMAT_R8G8B8A8_UINT;
  // The fullest form uses all twelve: six common elements, two for the normal map, and two for
  // each of two bone groups.
  D3D11_INPUT_ELEMENT_DESC elements[12];
  UINT n = 0;
  const auto add = [&](const char* name, UINT index, DXGI_FORMAT format, UINT offset) {
    Graphics_D3D11_InputElement_Fill(&elements[n++], name, index, format, offset);
  };
  add("POSITION", 0, f3, 0);
  add("NORMAL", 0, f3, 12);
  add("COLOR", 0, colour, 24);
  add("COLOR", 1, colour, 28);
  add("TEXCOORD", 0, f4, 32);
  add("TEXCOORD", 1, f4, 48);
  // Running byte offset of the bone data. With a normal map and two groups, the indices lie at 88
  // and 108 and the weights at 92 and 112, for 128 bytes in all.
  UINT at = 64;
  if (vertexForm == 1) {
    add("TANGENT", 0, f3, 64);
    add("BINORMAL", 0, f3, 76);
    at = 88;
  }
  for (int set = 0; set < skinningForm; ++set) {
    add("BLENDINDICES", static_cast<UINT>(set), bytes, at);
    add("BLENDWEIGHT", static_cast<UINT>(set), f4, at + 4);
    at += 20;
  }
  if (FAILED(D3D11Dev_CreateInputLayout(elements, n, code->Code, code->Size, &ModelLayouts[vertexForm][skinningForm]))) {
    ModelLayouts[vertexForm][skinningForm] = nullptr;
    return -1;
  }
  return 0;
}

// Does not create anything: null means a form out of range or a layout that
// Graphics_D3D11_InputLayout_Model_Create has not made.
ID3D11InputLayout* Graphics_D3D11_InputLayout_Model(int vertexForm, int skinningForm) {
  if (vertexForm < 0 || vertexForm > 1 || skinningForm < 0 || skinningForm > 2) return nullptr;
  return ModelLayouts[vertexForm][skinningForm];
}

// Clearing the entries matters as much as releasing them, since a non-null entry would stop the
// create call from making the layout on a new device.
int Graphics_D3D11_InputLayouts_Model_Release() {
  for (auto& row : ModelLayouts)
    for (ID3D11InputLayout*& layout : row) {
      if (layout != nullptr) D3D11Release_InputLayout(layout);
      layout = nullptr;
    }
  return 0;
}

}  // namespace ZeDod
