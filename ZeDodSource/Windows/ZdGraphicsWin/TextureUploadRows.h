// Row work shared by the device back ends' texture uploads: the one-texel border an image
// part gets where it ends short of its texture's edge, and the power-of-two work size of
// generated mip levels.
#pragma once

#include <cstdint>

namespace ZeDod {

// Bilinear sampling at an image's border reads one texel past it: rows of width x height
// pixels (`bytes` each) get their last column copied into the column after it (`column`),
// their last row into the row after it (`row`, with the extra column when both), so the
// corner takes its diagonal neighbour.
void ExtendImageEdges(std::uint8_t* rows, int pitch, int width, int height, int bytes, bool column, bool row);

// The smallest power of two at least `value` (1 for 0 and less).
int NextPowerOfTwo(int value);

}  // namespace ZeDod
