// The fallback glyph sheet built into the program: 128 glyphs of 8 x 16 pixels for the codes
// 0-127, 16 across and 8 down, as an image file packed in the library's LZ format and kept
// as six-bit text.
#pragma once

#include <cstdint>
#include <vector>

namespace ZeDod {

// The LZ-packed image, decoded from its text form; 0, or -1 when the program has none.
int DecodeFallbackSheet(std::vector<std::uint8_t>& lz);

}  // namespace ZeDod
