// The Direct3D 9 back end's shader constants in layers. Every user of shader constants (the
// state cache, the texture binding, the graph filters, the user-shader draw, the model draw)
// writes into a set of its own; per register the device sees the value of the highest enabled
// set that uses it. Enabling or disabling sets re-uploads only the registers whose owner
// changed. A copy of what the device holds is kept so that the whole bank can be sent again
// after a device reset.
//
// Sets: 0 the back end's own state (matrices, material, lights, fog, texture factor, additive
// colour), 1 the graph filters and the user-shader draw, 2 and 3 the model draw and the
// user-shader draw.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"

namespace ZeDod {

// The register files, in this order everywhere.
enum D3D9ConstantFile : int {
  kD3D9VertexFloat = 0,
  kD3D9VertexInt = 1,
  kD3D9VertexBool = 2,
  kD3D9PixelFloat = 3,
  kD3D9PixelInt = 4,
  kD3D9PixelBool = 5,
};
inline constexpr int kD3D9ConstantFiles = 6;
inline constexpr int kD3D9ConstantSets = 4;
inline constexpr int kD3D9MaxConstantRegisters = 256;
// Registers and bytes per register of each file.
inline constexpr int kD3D9ConstantRegisterCount[kD3D9ConstantFiles] = {256, 16, 16, 224, 16, 16};
inline constexpr int kD3D9ConstantElementSize[kD3D9ConstantFiles] = {16, 16, 4, 16, 16, 4};

// A half-open run of registers [Start, End).
struct D3D9ConstantRange {
  std::uint16_t Start;
  std::uint16_t End;
};

// One set's registers of one file: the registers it uses (sorted, disjoint, merged where they
// touch) and their values.
struct D3D9ConstantSetBlock {
  D3D9ConstantRange Ranges[kD3D9MaxConstantRegisters];
  int RangeCount;
  int RegisterCount;
  int ElementSize;
  unsigned char Values[kD3D9MaxConstantRegisters * 16];
};

struct D3D9ShaderConstantCache {
  int SetEnabled[kD3D9ConstantSets];
  int EnabledMask;
  D3D9ConstantSetBlock Files[kD3D9ConstantFiles][kD3D9ConstantSets];
  unsigned char UsedMap[kD3D9ConstantFiles][kD3D9ConstantSets][kD3D9MaxConstantRegisters];
  // What was last uploaded to the device, per file.
  D3D9ConstantSetBlock DeviceValues[kD3D9ConstantFiles];
  // The set whose value the device holds for each register; 0xFF for none.
  unsigned char OwnerMap[kD3D9ConstantFiles][kD3D9MaxConstantRegisters];
};
// The back end's one cache.
extern D3D9ShaderConstantCache D3D9ShaderConstants;

// Zeroes the cache, no owners, empty used lists with each file's register count and size.
int Graphics_D3D9_ShaderConstants_Init(D3D9ShaderConstantCache* cache);
// Writes `count` registers of `set` from `first`; records them as used when `recordUse` is set.
// An enabled set takes the registers no higher enabled set holds and uploads the range (with
// the owners' values where a higher set keeps some); a disabled set only stores. 0.
int Graphics_D3D9_ShaderConstants_Set(D3D9ShaderConstantCache* cache, int file, int set, int first,
                                      const void* values, int count, int recordUse);
// The set stops using the registers; each one it owned falls back to the highest lower set
// that uses it (or to none), and the range is uploaded again when any fell back. 0.
int Graphics_D3D9_ShaderConstants_Release(D3D9ShaderConstantCache* cache, int file, int set,
                                          int first, int count);
// Enables the sets of `mask` (bit i = set i) and uploads the runs of registers whose owner
// changed. 0 (at once when the mask is already applied), -1 without a device.
int Graphics_D3D9_ShaderConstants_Apply(D3D9ShaderConstantCache* cache, int mask);
// Sends `count` registers from `first` to the device (when programmable shaders are in use)
// and keeps them as the device's values; null `values` gathers them from the owning sets (0
// where none owns). -1 without a device.
int Graphics_D3D9_ShaderConstants_Upload(D3D9ShaderConstantCache* cache, int file, int first,
                                         const void* values, int count);
// Adds (`add` 1) or cuts out (`add` 0) [start, start + count) in a used-register list.
void Graphics_D3D9_ShaderConstants_UpdateRangeList(D3D9ConstantSetBlock* block, int add, int start,
                                                   int count);
// Writes `set` into every register of the set's used lists (all files) in an owner map.
void Graphics_D3D9_ShaderConstants_FillOwnerMap(
    const D3D9ShaderConstantCache* cache, int set,
    unsigned char ownerMap[kD3D9ConstantFiles][kD3D9MaxConstantRegisters]);
// Sends the device's whole copy of all six files again (after a reset). -1 without a device.
int Graphics_D3D9_ShaderConstants_ResendAll(D3D9ShaderConstantCache* cache);

// Set 0 shortcuts of the back end's own constants (record use 1).
int D3D9SetVertexFloat(int first, const float* values, int count);
int D3D9SetPixelFloat(int first, const float* values, int count);
int D3D9SetVertexBool(int first, const BOOL* values, int count);

}  // namespace ZeDod
