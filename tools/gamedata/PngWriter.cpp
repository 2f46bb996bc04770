/*
 * Repacks RGBA bytes into the 0xAARRGGBB words of an RgbaImage and encodes that; pixels past the
 * end of a short byte vector stay 0, fully transparent.
 */
#include "tools/gamedata/PngWriter.h"

#include "tools/images/PngWriter.h"

namespace gamedata {

std::vector<std::uint8_t> EncodePngRgba(int width, int height, const std::vector<std::uint8_t>& rgba) {
  RgbaImage image(width, height);
  for (std::size_t i = 0; i < image.pixels.size() && i * 4 + 3 < rgba.size(); ++i) {
    const std::uint8_t* p = &rgba[i * 4];
    image.pixels[i] = static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[0]) << 16 |
                      static_cast<std::uint32_t>(p[1]) << 8 | p[2];
  }
  return EncodePng(image);
}

}  // namespace gamedata
