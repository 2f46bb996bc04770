// The layered shader constants: per register the device holds the value of the highest enabled
// set that uses it; only registers whose owner changes are uploaded again.
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"

#include <algorithm>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"

namespace ZeDod {

D3D9ShaderConstantCache D3D9ShaderConstants;

namespace {

// Cannot clash with a set index, since those run 0..3. It also loses no comparison by accident:
// code that compares owners tests for it first, because as a number it is higher than every set.
constexpr unsigned char kNoOwner = 0xFF;

bool NoDevice() { return D3D9ApiState.Device == nullptr; }

bool ShadersInUse() { return GetD3D9DeviceStateHooks().ShadersInUse() != 0; }

// Guards the fixed arrays behind the public calls. For the pixel floats (224 registers) first 220
// with count 4 passes, as 224 <= 224, and count 5 is refused; a count of 0 is refused too.
bool ValidRange(int file, int first, int count) {
  return file >= 0 && file < kD3D9ConstantFiles && first >= 0 && count > 0 &&
         first + count <= kD3D9ConstantRegisterCount[file];
}

// The device call of a file.
void SendToDevice(int file, int first, const unsigned char* values, int count) {
  const UINT start = static_cast<UINT>(first), n = static_cast<UINT>(count);
  switch (file) {
    case kD3D9VertexFloat:
      D3D9Dev_SetVertexShaderConstantF(start, reinterpret_cast<const float*>(values), n);
      break;
    case kD3D9VertexInt:
      D3D9Dev_SetVertexShaderConstantI(start, reinterpret_cast<const int*>(values), n);
      break;
    case kD3D9VertexBool:
      D3D9Dev_SetVertexShaderConstantB(start, reinterpret_cast<const BOOL*>(values), n);
      break;
    case kD3D9PixelFloat:
      D3D9Dev_SetPixelShaderConstantF(start, reinterpret_cast<const float*>(values), n);
      break;
    case kD3D9PixelInt:
      D3D9Dev_SetPixelShaderConstantI(start, reinterpret_cast<const int*>(values), n);
      break;
    // Reached for the pixel booleans; callers pass a file that was range-checked or comes from a
    // loop over the six files.
    default:
      D3D9Dev_SetPixelShaderConstantB(start, reinterpret_cast<const BOOL*>(values), n);
      break;
  }
}

// The values of [first, first + count) gathered from each register's owner (0 for none).
void Gather(const D3D9ShaderConstantCache& cache, int file, int first, int count,
            unsigned char* out) {
  // Output is packed from the start of the range, so register r lands at (r - first) * size. With
  // first 44 and 16-byte registers, register 46 goes to byte 32.
  const int size = kD3D9ConstantElementSize[file];
  for (int r = first; r < first + count; ++r) {
    unsigned char* to = out + static_cast<std::size_t>(r - first) * static_cast<std::size_t>(size);
    const unsigned char owner = cache.OwnerMap[file][r];
    // A range sent in one device call may include registers without an owner; zeros fill them so
    // that no stack contents reach the device.
    if (owner == kNoOwner) {
      std::memset(to, 0, static_cast<std::size_t>(size));
    } else {
      std::memcpy(to,
                  cache.Files[file][owner].Values +
                      static_cast<std::size_t>(r) * static_cast<std::size_t>(size),
                  static_cast<std::size_t>(size));
    }
  }
}

void KeepDeviceValues(D3D9ShaderConstantCache& cache, int file, int first,
                      const unsigned char* values, int count) {
  const std::size_t size = static_cast<std::size_t>(kD3D9ConstantElementSize[file]);
  unsigned char* to = cache.DeviceValues[file].Values + static_cast<std::size_t>(first) * size;
  // The resend passes this very copy as its source, so there is nothing to move then.
  if (to != values) std::memmove(to, values, static_cast<std::size_t>(count) * size);
}

void InitBlock(D3D9ConstantSetBlock& block, int file) {
  block.RangeCount = 0;
  block.RegisterCount = kD3D9ConstantRegisterCount[file];
  block.ElementSize = kD3D9ConstantElementSize[file];
}

}  // namespace

int Graphics_D3D9_ShaderConstants_Init(D3D9ShaderConstantCache* cache) {
  std::memset(cache, 0, sizeof *cache);
  // Has to follow the zeroing above: a zero in the owner map would mean that set 0 owns the
  // register.
  std::memset(cache->OwnerMap, kNoOwner, sizeof cache->OwnerMap);
  for (int file = 0; file < kD3D9ConstantFiles; ++file) {
    for (int set = 0; set < kD3D9ConstantSets; ++set) InitBlock(cache->Files[file][set], file);
    InitBlock(cache->DeviceValues[file], file);
  }
  return 0;
}

// Rebuilds the list into a local array in one pass and copies it back, so entries can be split or
// merged without shifting the list in place. Empty or negative requests leave it as it was, and
// the end is cut at 256.
void Graphics_D3D9_ShaderConstants_UpdateRangeList(D3D9ConstantSetBlock* block, int add, int start,
                                                   int count) {
  if (count <= 0 || start < 0) return;
  const int end = std::min(start + count, kD3D9MaxConstantRegisters);
  if (start >= end) return;
  D3D9ConstantRange kept[kD3D9MaxConstantRegisters + 1];
  int n = 0;
  const auto keep = [&](int s, int e) {
    // Drops empty pieces, which lets the cutting branch below offer both remainders without
    // testing them, and stops at the 256 entries the block can hold.
    if (s < e && n < kD3D9MaxConstantRegisters) {
      kept[n++] = {static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(e)};
    }
  };
  if (add) {
    int s = start, e = end;
    bool placed = false;
    for (int i = 0; i < block->RangeCount; ++i) {
      const D3D9ConstantRange r = block->Ranges[i];
      // The strict comparisons make touching ranges merge. Adding [4, 8) to [0, 4) [8, 12) first
      // grows it to [0, 8), then to [0, 12), leaving one entry.
      if (r.End < s) {
        keep(r.Start, r.End);
      } else if (r.Start > e) {
        // The grown range goes in just before the first entry lying wholly after it, which keeps
        // the list sorted; if no such entry exists it is appended after the loop.
        if (!placed) {
          keep(s, e);
          placed = true;
        }
        keep(r.Start, r.End);
      } else {  // overlaps or touches: merge
        s = std::min<int>(s, r.Start);
        e = std::max<int>(e, r.End);
      }
    }
    if (!placed) keep(s, e);
  } else {
    for (int i = 0; i < block->RangeCount; ++i) {
      const D3D9ConstantRange r = block->Ranges[i];
      if (r.End <= start || r.Start >= end) {
        keep(r.Start, r.End);
        continue;
      }
      // Up to two pieces survive a cut: taking [4, 8) out of [0, 12) leaves [0, 4) and [8, 12).
      keep(r.Start, start);
      keep(end, r.End);
    }
  }
  std::memcpy(block->Ranges, kept, sizeof(D3D9ConstantRange) * static_cast<std::size_t>(n));
  block->RangeCount = n;
}

// Overwrites whatever the map already holds, so the caller's order decides who wins; calling it
// for rising set numbers gives each register to the highest set.
void Graphics_D3D9_ShaderConstants_FillOwnerMap(
    const D3D9ShaderConstantCache* cache, int set,
    unsigned char ownerMap[kD3D9ConstantFiles][kD3D9MaxConstantRegisters]) {
  for (int file = 0; file < kD3D9ConstantFiles; ++file) {
    const D3D9ConstantSetBlock& block = cache->Files[file][set];
    for (int i = 0; i < block.RangeCount; ++i) {
      // The range lists are limited to 256 for every file, while the integer and boolean files
      // have 16 registers.
      const int end = std::min<int>(block.Ranges[i].End, kD3D9ConstantRegisterCount[file]);
      for (int r = block.Ranges[i].Start; r < end; ++r)
        ownerMap[file][r] = static_cast<unsigned char>(set);
    }
  }
}

int Graphics_D3D9_ShaderConstants_Upload(D3D9ShaderConstantCache* cache, int file, int first,
                                         const void* values, int count) {
  if (NoDevice()) return -1;
  if (!ValidRange(file, first, count)) return -1;
  unsigned char gathered[kD3D9MaxConstantRegisters * 16];
  const unsigned char* data = static_cast<const unsigned char*>(values);
  // Gathering uses the owner map as it stands, so callers change owners before they ask for it.
  if (data == nullptr) {
    Gather(*cache, file, first, count, gathered);
    data = gathered;
  }
  // Without shaders in use the values are still recorded below, so a later resend can deliver
  // them.
  if (ShadersInUse()) SendToDevice(file, first, data, count);
  KeepDeviceValues(*cache, file, first, data, count);
  return 0;
}

int Graphics_D3D9_ShaderConstants_Set(D3D9ShaderConstantCache* cache, int file, int set, int first,
                                      const void* values, int count, int recordUse) {
  if (!ValidRange(file, first, count) || set < 0 || set >= kD3D9ConstantSets || values == nullptr)
    return -1;
  D3D9ConstantSetBlock& block = cache->Files[file][set];
  // The range list is what Apply builds its owner map from, so registers stored without recording
  // gain no owner through this call when the set is enabled later.
  if (recordUse) Graphics_D3D9_ShaderConstants_UpdateRangeList(&block, 1, first, count);
  const std::size_t size = static_cast<std::size_t>(kD3D9ConstantElementSize[file]);
  std::memcpy(block.Values + static_cast<std::size_t>(first) * size, values,
              static_cast<std::size_t>(count) * size);
  const bool enabled = cache->SetEnabled[set] != 0;
  bool higherKeeps = false;
  for (int r = first; r < first + count; ++r) {
    cache->UsedMap[file][set][r] = 1;
    if (!enabled) continue;
    const unsigned char owner = cache->OwnerMap[file][r];
    // An equal or lower owner gives way. If set 1 writes a register held by set 0 it takes it
    // over; if set 2 holds it, set 2 stays the owner and the written value waits in set 1's block.
    if (owner == kNoOwner || owner <= set) {
      cache->OwnerMap[file][r] = static_cast<unsigned char>(set);
    } else {
      higherKeeps = true;
    }
  }
  // When a higher set keeps part of the range, the caller's values must not be sent as they are,
  // so null makes the upload collect each register from its owner. The upload's result is not
  // passed on: the values are stored even without a device.
  if (enabled)
    Graphics_D3D9_ShaderConstants_Upload(cache, file, first, higherKeeps ? nullptr : values, count);
  return 0;
}

int Graphics_D3D9_ShaderConstants_Release(D3D9ShaderConstantCache* cache, int file, int set,
                                          int first, int count) {
  if (!ValidRange(file, first, count) || set < 0 || set >= kD3D9ConstantSets) return -1;
  Graphics_D3D9_ShaderConstants_UpdateRangeList(&cache->Files[file][set], 0, first, count);
  bool fellBack = false;
  for (int r = first; r < first + count; ++r) {
    cache->UsedMap[file][set][r] = 0;
    // A register held by another set, or by none, keeps its owner; the search below is for those
    // this set held.
    if (cache->OwnerMap[file][r] != set) continue;
    unsigned char owner = kNoOwner;
    for (int lower = set - 1; lower >= 0; --lower) {
      if (cache->UsedMap[file][lower][r] != 0) {
        owner = static_cast<unsigned char>(lower);
        break;
      }
    }
    cache->OwnerMap[file][r] = owner;
    if (owner != kNoOwner) fellBack = true;
  }
  // The whole range is gathered, so in a mixed range the registers left without an owner are sent
  // as 0. If none fell back, nothing is sent and the device keeps the old values.
  if (fellBack) Graphics_D3D9_ShaderConstants_Upload(cache, file, first, nullptr, count);
  return 0;
}

int Graphics_D3D9_ShaderConstants_Apply(D3D9ShaderConstantCache* cache, int mask) {
  if (NoDevice()) return -1;
  if (mask == cache->EnabledMask) return 0;
  cache->EnabledMask = mask;
  for (int set = 0; set < kD3D9ConstantSets; ++set) cache->SetEnabled[set] = (mask >> set) & 1;
  unsigned char owners[kD3D9ConstantFiles][kD3D9MaxConstantRegisters];
  std::memset(owners, kNoOwner, sizeof owners);
  // Rising order matters, since each fill overwrites the one before: with mask 5, set 2 replaces
  // set 0 wherever both use a register.
  for (int set = 0; set < kD3D9ConstantSets; ++set)
    if (cache->SetEnabled[set]) Graphics_D3D9_ShaderConstants_FillOwnerMap(cache, set, owners);

  // The runs of registers that change owner, found against the old map before it goes.
  struct Run {
    int file, start, end;
  };
  // Runs are separated by at least one unchanged register, so 256 registers give at most 128 runs
  // per file; the array has room for 129.
  Run runs[kD3D9ConstantFiles * (kD3D9MaxConstantRegisters / 2 + 1)];
  int runCount = 0;
  for (int file = 0; file < kD3D9ConstantFiles; ++file) {
    const int registers = kD3D9ConstantRegisterCount[file];
    int r = 0;
    while (r < registers) {
      const auto changes = [&](int i) {
        // A register that loses its last owner does not count as a change: there is no value to
        // send for it, and the device keeps the old one.
        return owners[file][i] != kNoOwner && owners[file][i] != cache->OwnerMap[file][i];
      };
      if (!changes(r)) {
        ++r;
        continue;
      }
      const int start = r;
      while (r < registers && changes(r)) ++r;
      runs[runCount++] = {file, start, r};
    }
  }
  // Must come before the gathering below, which reads the new owners from the cache.
  std::memcpy(cache->OwnerMap, owners, sizeof owners);

  unsigned char values[kD3D9MaxConstantRegisters * 16];
  for (int i = 0; i < runCount; ++i) {
    const Run& run = runs[i];
    const int count = run.end - run.start;
    Gather(*cache, run.file, run.start, count, values);
    SendToDevice(run.file, run.start, values, count);
    KeepDeviceValues(*cache, run.file, run.start, values, count);
  }
  return 0;
}

int Graphics_D3D9_ShaderConstants_ResendAll(D3D9ShaderConstantCache* cache) {
  if (NoDevice()) return -1;
  // Goes by the kept copy and not by the owners, so registers without an owner get back the value
  // the device last had.
  for (int file = 0; file < kD3D9ConstantFiles; ++file)
    Graphics_D3D9_ShaderConstants_Upload(cache, file, 0, cache->DeviceValues[file].Values,
                                         kD3D9ConstantRegisterCount[file]);
  return 0;
}

// Set 0 is the lowest layer, so a register that a higher enabled set holds keeps that set's value
// on the device; this one is stored beneath it.
int D3D9SetVertexFloat(int first, const float* values, int count) {
  return Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, kD3D9VertexFloat, 0, first, values,
                                           count, 1);
}
int D3D9SetPixelFloat(int first, const float* values, int count) {
  return Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, kD3D9PixelFloat, 0, first, values,
                                           count, 1);
}
int D3D9SetVertexBool(int first, const BOOL* values, int count) {
  return Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, kD3D9VertexBool, 0, first, values,
                                           count, 1);
}

}  // namespace ZeDod
