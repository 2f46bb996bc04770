// What both device back ends' built-in shader sets share: a stored blob (six-bit text of an
// LZ-compressed image, turned into bytes once and in place), its expansion into a tagged
// image, the walk of a code table (16-bit sizes, then the codes in table order) and the
// light-combination index tables by which lit shader variants are chosen.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZeDod {

// One stored blob: its six-bit text and whether that text has been turned into bytes (then
// `Bytes` holds them).
struct ShaderPack {
  const char* Text;
  std::size_t TextLength;
  int TextDecoded;
  std::uint8_t* Bytes;
  std::size_t ByteCount;
};

// A code record: where one shader's code lies in an expanded image (null: absent).
struct ShaderCodeRecord {
  const void* Code;
  std::uint32_t Size;
};

// The light-combination index tables. A light type is 0 none, 1 point, 2 spot, 3
// directional; a tuple is counted only with its types in falling order, outer light first.
//   SixLight: base-4 number of six types -> ordinal (84 tuples), SixLightTypes the reverse.
//   ThreeLight: L0 x 16 + L1 x 4 + L2 -> ordinal (20 tuples), ThreeLightTypes the reverse.
//   ReducedThreeLight: classes Q0 x 9 + Q1 x 3 + Q2 (0 none, 1 point or spot, 2
//   directional) -> ordinal (10 tuples); the reverse keeps 3 where the class is 2.
struct D3D11LightCombinationTables {
  std::uint16_t SixLight[4096];
  std::uint8_t SixLightTypes[84][6];
  std::uint16_t ThreeLight[64];
  std::uint8_t ThreeLightTypes[20][3];
  std::uint16_t ReducedThreeLight[27];
  std::uint8_t ReducedThreeLightTypes[10][3];
  int SixCount, ThreeCount, ReducedCount;
};
extern D3D11LightCombinationTables D3D11LightTables;
void Graphics_D3D11_BuildLightTables();

// Expands one blob (decoding its text the first time); the image comes from the tagged heap
// and its size is stored. Null on failure (nothing is kept of a failed expansion but the
// decoded text).
std::uint8_t* Graphics_D3D11_ShaderPack_Expand(ShaderPack& pack, std::size_t* size);
// Walks a code table of `count` sizes into the records (a size of 0 leaves its record as it
// is); false when the image is too short for the sizes or the codes.
bool Graphics_D3D11_ShaderPack_WalkCodeTable(const std::uint8_t* image, std::size_t size, int count,
                                             ShaderCodeRecord* records);

// Tests: the next `count` image allocations of the expansion after `skip` successful ones
// fail (0, 0: none fails).
void SetShaderPackAllocFailuresForTest(int skip, int count);

}  // namespace ZeDod
