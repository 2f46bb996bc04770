// The vertex declarations of the Direct3D 9 back end: every one it can need, made in one go
// at device set-up.
#include <initializer_list>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"

namespace ZeDod {

// Builds Direct3D 9 vertex declarations from element tables written out by hand and keeps them in
// one global set. Creating first releases the old set, then fills a scratch array for each of 54
// model layouts and 12 numbered kinds and hands it to the device. Both creating and releasing end
// by copying the pointers into the device state record, so the two stay in step. The byte offsets
// are a contract with the code that writes vertices: kinds 1, 2, 3, 5 and 6 end at 20, 28, 40, 16
// and 24 bytes, the vertex batch's strides.
D3D9VertexDeclarationSet D3D9VertexDeclarations;

namespace {

// Direct3D 9's element types and usages.
enum : int { kFloat2 = 1, kFloat3 = 2, kFloat4 = 3, kColour = 4, kUByte4 = 5, kUnused = 17 };
// kColour above is an element type (4) and kColor here a usage (10); both are plain ints, so the
// compiler does not catch a swap.
enum : int {
  kPosition = 0,
  kBlendWeight = 1,
  kBlendIndices = 2,
  kNormal = 3,
  kTexCoord = 5,
  kTangent = 6,
  kBinormal = 7,
  kColor = 10
};

struct Element {
  int offset, type, usage, index;
};

// Writes the listed elements, then extraFloat4 texture coordinates of 16 bytes each from byte
// extraFrom, then the end marker. The result counts the marker too, and counting goes on past
// capacity: a result above capacity means the list was cut and has no end marker.
int Fill(std::initializer_list<Element> elements, D3DVERTEXELEMENT9* out, int capacity, int extraFloat4 = 0,
         int extraFrom = 0) {
  int n = 0;
  for (const Element& e : elements) {
    if (n < capacity) out[n] = Graphics_D3D9_MakeVertexElement(0, e.offset, e.type, 0, e.usage, e.index);
    ++n;
  }
  for (int i = 0; i < extraFloat4; ++i) {
    // The usage index restarts at 0, so a list that uses these extras must not name texture
    // coordinates of its own.
    if (n < capacity) out[n] = Graphics_D3D9_MakeVertexElement(0, extraFrom + i * 16, kFloat4, 0, kTexCoord, i);
    ++n;
  }
  // Direct3D finds the end of the array by this entry (stream 0xFF, type unused), as no length is
  // passed when a declaration is created.
  if (n < capacity) out[n] = {0xFF, 0, kUnused, 0, 0, 0};
  return n + 1;
}

// Nulling the slot lets a repeated release skip it instead of dropping a second reference.
template <typename Slot>
void ReleaseSlot(Slot*& slot) {
  if (slot != nullptr) slot->Release();
  slot = nullptr;
}

// The state cache binds the declarations from its own record.
void MirrorIntoStateCache() {
  const D3D9VertexDeclarationSet& set = D3D9VertexDeclarations;
  for (int kind = 0; kind < kD3D9VertexDeclarationKinds; ++kind) D3D9DeviceState.VertexDeclarationByKind[kind] = set.ByKind[kind];
  // The model array is flat with c running fastest: a=1, b=2, c=8 gives 8 + 18 + 27 = 53, the last
  // of 54.
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 9; ++c) D3D9DeviceState.ModelVertexDeclarations[a][b][c] = set.Model[c + 9 * b + 27 * a];
}

}  // namespace

D3DVERTEXELEMENT9 Graphics_D3D9_MakeVertexElement(int stream, int offset, int type, int ignored, int usage,
                                                  int usageIndex) {
  D3DVERTEXELEMENT9 e{};
  e.Stream = static_cast<WORD>(stream & 0xFF);
  // Only the low byte is kept, so offsets must stay below 256. The largest used here is 96 + 7 *
  // 16 = 208.
  e.Offset = static_cast<WORD>(offset & 0xFF);
  e.Type = static_cast<BYTE>(type);
  e.Method = 0;
  e.Usage = static_cast<BYTE>(usage);
  e.UsageIndex = static_cast<BYTE>(usageIndex);
  return e;
}

// Returns the element count with the end marker, or 0 for an unknown kind, in which case out is
// left untouched.
int D3D9KindDeclarationElements(int kind, D3DVERTEXELEMENT9* out, int capacity) {
  switch (kind) {
    case 0:
    case 2: return Fill({{0, kFloat4, kPosition, 0}, {16, kColour, kColor, 0}, {20, kFloat2, kTexCoord, 0}}, out, capacity);
    case 1: return Fill({{0, kFloat4, kPosition, 0}, {16, kColour, kColor, 0}}, out, capacity);
    case 3:
    case 4:
      return Fill({{0, kFloat4, kPosition, 0},
                   {16, kColour, kColor, 0},
                   {20, kColour, kColor, 1},
                   {24, kFloat2, kTexCoord, 0},
                   {32, kFloat2, kTexCoord, 1}},
                  out, capacity);
    case 5: return Fill({{0, kFloat3, kPosition, 0}, {12, kColour, kColor, 0}}, out, capacity);
    case 6: return Fill({{0, kFloat3, kPosition, 0}, {12, kColour, kColor, 0}, {16, kFloat2, kTexCoord, 0}}, out, capacity);
    case 7:
    case 10:
      return Fill({{0, kFloat3, kPosition, 0},
                   {12, kFloat3, kNormal, 0},
                   {24, kColour, kColor, 0},
                   {28, kColour, kColor, 1},
                   {32, kFloat2, kTexCoord, 0},
                   {40, kFloat2, kTexCoord, 1}},
                  out, capacity);
    case 8:
    case 11:
      return Fill({{0, kFloat3, kPosition, 0},
                   {12, kFloat4, kPosition, 1},
                   {28, kFloat3, kNormal, 0},
                   {40, kFloat3, kTangent, 0},
                   {52, kFloat3, kBinormal, 0},
                   {64, kColour, kColor, 0},
                   {68, kColour, kColor, 1},
                   {72, kFloat2, kTexCoord, 0},
                   {80, kFloat2, kTexCoord, 1}},
                  out, capacity);
    case 9:
      return Fill({{0, kFloat4, kPosition, 0},
                   {16, kColour, kColor, 0},
                   {20, kFloat2, kTexCoord, 0},
                   {28, kFloat2, kTexCoord, 1},
                   {36, kFloat2, kTexCoord, 2},
                   {44, kFloat2, kTexCoord, 3},
                   {52, kFloat2, kTexCoord, 4},
                   {60, kFloat2, kTexCoord, 5},
                   {68, kFloat2, kTexCoord, 6},
                   {76, kFloat2, kTexCoord, 7}},
                  out, capacity);
    default: return 0;
  }
}

// a = 1 adds a tangent and a binormal (24 bytes), b is the number of blend index and weight sets
// (20 bytes each), and c the number of float4 texture coordinates at the end. For a=1, b=1, c=2
// the fixed part is 32 + 24 + 20 = 76 bytes and the vertex 76 + 32 = 108. Out-of-range arguments
// give 0 and write nothing.
int D3D9ModelDeclarationElements(int a, int b, int c, D3DVERTEXELEMENT9* out, int capacity) {
  if (a < 0 || a > 1 || b < 0 || b > 2 || c < 0 || c > 8) return 0;
  switch (a * 3 + b) {
    case 0:
      return Fill({{0, kFloat3, kPosition, 0}, {12, kFloat3, kNormal, 0}, {24, kColour, kColor, 0}, {28, kColour, kColor, 1}},
                  out, capacity, c, 32);
    case 1:
      return Fill({{0, kFloat3, kPosition, 0},
                   {12, kUByte4, kBlendIndices, 0},
                   {16, kFloat4, kBlendWeight, 0},
                   {32, kFloat3, kNormal, 0},
                   {44, kColour, kColor, 0},
                   {48, kColour, kColor, 1}},
                  out, capacity, c, 52);
    case 2:
      return Fill({{0, kFloat3, kPosition, 0},
                   {12, kUByte4, kBlendIndices, 0},
                   {16, kUByte4, kBlendIndices, 1},
                   {20, kFloat4, kBlendWeight, 0},
                   {36, kFloat4, kBlendWeight, 1},
                   {52, kFloat3, kNormal, 0},
                   {64, kColour, kColor, 0},
                   {68, kColour, kColor, 1}},
                  out, capacity, c, 72);
    case 3:
      return Fill({{0, kFloat3, kPosition, 0},
                   {12, kFloat3, kTangent, 0},
                   {24, kFloat3, kBinormal, 0},
                   {36, kFloat3, kNormal, 0},
                   {48, kColour, kColor, 0},
                   {52, kColour, kColor, 1}},
                  out, capacity, c, 56);
    case 4:
      return Fill({{0, kFloat3, kPosition, 0},
                   {12, kUByte4, kBlendIndices, 0},
                   {16, kFloat4, kBlendWeight, 0},
                   {32, kFloat3, kTangent, 0},
                   {44, kFloat3, kBinormal, 0},
                   {56, kFloat3, kNormal, 0},
                   {68, kColour, kColor, 0},
                   {72, kColour, kColor, 1}},
                  out, capacity, c, 76);
    // Only a=1, b=2 gets here, since the range check limits a * 3 + b to 0 through 5.
    default:
      return Fill({{0, kFloat3, kPosition, 0},
                   {12, kUByte4, kBlendIndices, 0},
                   {16, kUByte4, kBlendIndices, 1},
                   {20, kFloat4, kBlendWeight, 0},
                   {36, kFloat4, kBlendWeight, 1},
                   {52, kFloat3, kTangent, 0},
                   {64, kFloat3, kBinormal, 0},
                   {76, kFloat3, kNormal, 0},
                   {88, kColour, kColor, 0},
                   {92, kColour, kColor, 1}},
                  out, capacity, c, 96);
  }
}

// Returns 0 even when single declarations fail; a failure shows only as a null slot, and the rest
// are still made.
int Graphics_D3D9_VertexDeclarations_Create() {
  Graphics_D3D9_VertexDeclarations_Release();
  D3D9VertexDeclarationSet& set = D3D9VertexDeclarations;
  // The longest list is a=1, b=2, c=8: 10 fixed elements, 8 texture coordinates and the end marker
  // make 19, so 24 leaves room. A longer layout must keep within this.
  D3DVERTEXELEMENT9 elements[24];
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 9; ++c) {
        D3D9ModelDeclarationElements(a, b, c, elements, 24);
        IDirect3DVertexDeclaration9*& slot = set.Model[c + 9 * b + 27 * a];
        if (FAILED(D3D9Dev_CreateVertexDeclaration(elements, &slot))) slot = nullptr;
      }
  for (int kind = 0; kind < 12; ++kind) {
    D3D9KindDeclarationElements(kind, elements, 24);
    if (FAILED(D3D9Dev_CreateVertexDeclaration(elements, &set.ByKind[kind]))) set.ByKind[kind] = nullptr;
  }
  MirrorIntoStateCache();
  return 0;
}

// Without a device it returns at once and leaves the set and the state record as they are.
int Graphics_D3D9_VertexDeclarations_Release() {
  if (D3D9ApiState.Device == nullptr) return 0;
  // Both clears run ahead of the first Release, while the declarations still exist.
  D3D9Binding_ClearVertexShader(0);
  D3D9Binding_ClearPixelShader(0);
  D3D9VertexDeclarationSet& set = D3D9VertexDeclarations;
  for (IDirect3DVertexDeclaration9*& slot : set.Model) ReleaseSlot(slot);
  for (IDirect3DVertexDeclaration9*& slot : set.ByKind) ReleaseSlot(slot);
  // Copies the nulls now in the set, so the state record lets go of the old pointers as well.
  MirrorIntoStateCache();
  return 0;
}

}  // namespace ZeDod
