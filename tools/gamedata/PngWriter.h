// PNG images from RGBA bytes for the test data and the sample game's images (tools/images
// encodes them).
#pragma once

#include <cstdint>
#include <vector>

namespace gamedata {

// rgba holds width x height pixels, four bytes each, rows from the top.
std::vector<std::uint8_t> EncodePngRgba(int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace gamedata
