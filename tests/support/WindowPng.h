// Saves what a window showed (zd_test::ReadWindowPixels) as a PNG when ZD_SAVE_WINDOW_PNG
// names a file, so a person can look at a graphics test's result. Link Zd::PNG.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/support/WindowPixels.h"

namespace zd_test {

inline void SaveShownPng(const WindowPixels& shown) {
  const char* path = std::getenv("ZD_SAVE_WINDOW_PNG");
  if (path == nullptr || shown.pixels.empty()) return;
  std::vector<std::uint8_t> rgb;
  for (std::uint32_t p : shown.pixels) {
    rgb.push_back(static_cast<std::uint8_t>(p >> 16));
    rgb.push_back(static_cast<std::uint8_t>(p >> 8));
    rgb.push_back(static_cast<std::uint8_t>(p));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(shown.width);
  image.height = static_cast<png_uint_32>(shown.height);
  image.format = PNG_FORMAT_RGB;
  png_image_write_to_file(&image, path, 0, rgb.data(), shown.width * 3, nullptr);
}

}  // namespace zd_test
