// Writes the transparent-run table of a whole 32-bit image from its pixels, as the graphics
// front end's transfer would if it kept one (nothing in the library builds these tables, so
// the run-table walk of the point blit is only reached through this writer).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod::testing_support {

// Kind of one pixel: 0 skip, 1 opaque, 2 partial.
inline int RunKind(const MemImgBase& base, const std::uint8_t* pixel) {
  if (base.PaletteFlag) return *pixel == base.ColorKey ? 0 : 1;
  std::uint32_t v;
  std::memcpy(&v, pixel, 4);
  if (base.AlphaFlag) {
    const std::uint32_t a = v >> 24;
    return a == 0 ? 0 : a == 255 ? 1 : 2;
  }
  return v == base.ColorKey ? 0 : 1;
}

inline std::vector<std::uint8_t> BuildRunCodes(const MEMIMG& image) {
  const MemImgBase& base = *image.Base;
  const int bytes = base.PaletteFlag ? 1 : 4;
  std::vector<std::uint8_t> codes;
  for (int y = 0; y < image.Height; ++y) {
    const std::uint8_t* row = image.Pixels + static_cast<std::ptrdiff_t>(y) * base.Pitch;
    int x = 0;
    while (x < image.Width) {
      const int kind = RunKind(base, row + x * bytes);
      int n = 1;
      while (n < 64 && x + n < image.Width && RunKind(base, row + (x + n) * bytes) == kind) ++n;
      codes.push_back(static_cast<std::uint8_t>(kind << 6 | (n - 1)));
      x += n;
    }
    codes.push_back(0xC0);
  }
  return codes;
}

// Attaches codes (the built ones when none are given) to the image's base as a valid table.
inline void AttachRunTable(MEMIMG& image, const std::vector<std::uint8_t>& given = {}) {
  const std::vector<std::uint8_t> codes = given.empty() ? BuildRunCodes(image) : given;
  MemImgBase& base = *image.Base;
  ZD_FREE(base.RunTable);
  base.RunTable = static_cast<std::uint8_t*>(ZD_MALLOC(codes.size()));
  std::memcpy(base.RunTable, codes.data(), codes.size());
  base.RunTableValid = 1;
}

}  // namespace ZeDod::testing_support
