/*
 * Turns stored shader blobs into usable code and builds the index tables that number light
 * combinations. A blob passes through two decoders, six-bit text to bytes and then LZ to an image,
 * and each is run twice: once without an output buffer to learn the size, once to fill a buffer of
 * that size. The decoded bytes stay in the pack for later expansions, while each expansion makes a
 * new image that belongs to the caller. The table walk then sets records that point into such an
 * image, so the image must outlive them. The light tables are shared global state and must be
 * built before they are read.
 */
#include "ZeDodSource/Windows/ZdGraphicsWin/ShaderPackCommon.h"

#include <cstring>

#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {

// All zero until Graphics_D3D11_BuildLightTables has run, so an earlier lookup yields ordinal 0
// for any combination.
D3D11LightCombinationTables D3D11LightTables;

namespace {

// With allocFailures at 0 the hook is idle and allocSkip is ignored.
int allocSkip = 0, allocFailures = 0;

// Skips are used up before failures: after (2, 1) the first two calls allocate as usual, the third
// returns null and the fourth allocates again.
void* ImageAlloc(std::size_t size) {
  if (allocFailures > 0) {
    if (allocSkip > 0) {
      --allocSkip;
    } else {
      --allocFailures;
      return nullptr;
    }
  }
  return ZD_MALLOC(size);
}

}  // namespace

// Replaces whatever is left of an earlier setting. The buffer for a pack's decoded text is
// allocated directly from the heap, so it neither fails through this nor uses up a skip.
void SetShaderPackAllocFailuresForTest(int skip, int count) {
  allocSkip = skip;
  allocFailures = count;
}

// Each inner loop runs only up to the value of the loop around it, which yields exactly the tuples
// in falling order, in rising order of their index number. Slots of unsorted tuples stay 0, the
// same value as the tuple of no lights, so a caller has to sort the types before a lookup.
void Graphics_D3D11_BuildLightTables() {
  D3D11LightCombinationTables& t = D3D11LightTables;
  // Also clears the three counters, which serve as write positions below; without this a second
  // call would write past the reverse tables.
  std::memset(&t, 0, sizeof t);
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b <= a; ++b)
      for (int c = 0; c <= b; ++c) {
        // For types 2, 1, 0 the index is (2 * 4 + 1) * 4 + 0 = 36. The tuples 000, 100, 110, 111
        // and 200 come before it, so its ordinal is 5.
        t.ThreeLight[(a * 4 + b) * 4 + c] = static_cast<std::uint16_t>(t.ThreeCount);
        t.ThreeLightTypes[t.ThreeCount][0] = static_cast<std::uint8_t>(a);
        t.ThreeLightTypes[t.ThreeCount][1] = static_cast<std::uint8_t>(b);
        t.ThreeLightTypes[t.ThreeCount][2] = static_cast<std::uint8_t>(c);
        ++t.ThreeCount;
        for (int d = 0; d <= c; ++d)
          for (int e = 0; e <= d; ++e)
            for (int f = 0; f <= e; ++f) {
              // The same scheme with six digits: 1, 0, 0, 0, 0, 0 has index 1024 and ordinal 1,
              // and six times 3 has index 4095 and ordinal 83, the last row of the reverse table.
              t.SixLight[((((a * 4 + b) * 4 + c) * 4 + d) * 4 + e) * 4 + f] = static_cast<std::uint16_t>(t.SixCount);
              const int types[6] = {a, b, c, d, e, f};
              for (int k = 0; k < 6; ++k) t.SixLightTypes[t.SixCount][k] = static_cast<std::uint8_t>(types[k]);
              ++t.SixCount;
            }
      }
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b <= a; ++b)
      for (int c = 0; c <= b; ++c) {
        // Base 3 here: classes 2, 1, 0 give index 21 and ordinal 5, and the reverse row reads 3,
        // 1, 0 because class 2 is written back as light type 3.
        t.ReducedThreeLight[a * 9 + b * 3 + c] = static_cast<std::uint16_t>(t.ReducedCount);
        const int types[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) t.ReducedThreeLightTypes[t.ReducedCount][k] = static_cast<std::uint8_t>(types[k] == 2 ? 3 : types[k]);
        ++t.ReducedCount;
      }
}

// The caller owns the returned image and frees it with ZD_FREE. On failure the size stays 0.
std::uint8_t* Graphics_D3D11_ShaderPack_Expand(ShaderPack& pack, std::size_t* size) {
  *size = 0;
  if (pack.TextDecoded == 0) {
    const std::int64_t count = DecodeSixBitText(pack.Text, pack.TextLength, nullptr, 0);
    if (count <= 0) return nullptr;
    auto* bytes = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(count)));
    if (bytes == nullptr) return nullptr;
    // The second pass must yield the size announced by the first. The pack is changed only after
    // that, so a failed decode leaves it untouched and the next call starts again from the text.
    if (DecodeSixBitText(pack.Text, pack.TextLength, bytes, static_cast<std::size_t>(count)) != count) {
      ZD_FREE(bytes);
      return nullptr;
    }
    pack.Bytes = bytes;
    pack.ByteCount = static_cast<std::size_t>(count);
    pack.TextDecoded = 1;
  }
  // From here on only the decoded bytes are read, so later calls for the same pack skip the text
  // stage.
  const std::int64_t expanded = DecodeLz(pack.Bytes, pack.ByteCount, nullptr, 0);
  if (expanded <= 0) return nullptr;
  auto* image = static_cast<std::uint8_t*>(ImageAlloc(static_cast<std::size_t>(expanded)));
  if (image == nullptr) return nullptr;
  if (DecodeLz(pack.Bytes, pack.ByteCount, image, static_cast<std::size_t>(expanded)) != expanded) {
    ZD_FREE(image);
    return nullptr;
  }
  *size = static_cast<std::size_t>(expanded);
  return image;
}

bool Graphics_D3D11_ShaderPack_WalkCodeTable(const std::uint8_t* image, std::size_t size, int count,
                                             ShaderCodeRecord* records) {
  // Two bytes per table entry, low byte first. With a count of 2 and the bytes 03 00 00 00, the
  // codes start at offset 4, record 0 gets 3 bytes there and record 1 is left alone. The count
  // must not be negative, as it is cast to an unsigned size.
  const std::size_t header = static_cast<std::size_t>(count) * 2;
  if (image == nullptr || size < header) return false;
  std::size_t at = header;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t bytes = image[i * 2] | (static_cast<std::uint32_t>(image[i * 2 + 1]) << 8);
    if (bytes == 0) continue;
    // Records set before the short entry was met keep their values, so on false the caller should
    // use none of them.
    if (at + bytes > size) return false;
    records[i] = {image + at, bytes};
    at += bytes;
  }
  return true;
}

}  // namespace ZeDod
