/*
 * Prepares pixel rows for a texture upload, by repeating an image's last column and row just
 * outside it, and rounds sizes up to a power of two.
 */
#include "ZeDodSource/Windows/ZdGraphicsWin/TextureUploadRows.h"

#include <cstddef>
#include <cstring>

namespace ZeDod {

// The buffer must have room for what is added: a pitch of at least (width + 1) * bytes with
// `column`, and height + 1 rows with `row`. Null rows or an empty size leave everything untouched.
void ExtendImageEdges(std::uint8_t* rows, int pitch, int width, int height, int bytes, bool column, bool row) {
  if (rows == nullptr || width <= 0 || height <= 0 || bytes <= 0) return;
  const auto at = [&](int x, int y) {
    return rows + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * bytes;
  };
  // The column goes first, because the row copy below then takes the extra texel of the last row
  // along and so fills the corner.
  if (column)
    for (int y = 0; y < height; ++y) std::memcpy(at(width, y), at(width - 1, y), static_cast<std::size_t>(bytes));
  if (row)
    std::memcpy(at(0, height), at(0, height - 1), static_cast<std::size_t>(width + (column ? 1 : 0)) * bytes);
}

// 5 gives 8 and 8 stays 8. The value may be at most 1073741824, the largest power of two an int
// can hold.
int NextPowerOfTwo(int value) {
  int p = 1;
  while (p < value) p <<= 1;
  return p;
}

}  // namespace ZeDod
