// Saves what a window showed (zd_test::ReadWindowPixels) as a PNG when ZD_SAVE_WINDOW_PNG
// names a file, so a person can look at a graphics test's result; and encodes test images as
// PNG files with libpng. Link Zd::PNG.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/WindowPixels.h"

namespace zd_test {

// A PNG file (libpng) of width x height pixels given as R, G, B bytes, rows from the top.
inline std::vector<std::uint8_t> EncodeRgbPng(int width, int height, const std::vector<std::uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), width * 3, nullptr);
  std::vector<std::uint8_t> png(size);
  png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), width * 3, nullptr);
  png.resize(size);
  return png;
}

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

// Saves a window read-back as <ZD_SAVE_WINDOW_PNG>-<tag>.png when that variable is set, for a
// test that keeps several reads.
inline void SaveShownPngAs(const WindowPixels& shown, const std::string& tag) {
  const char* base = std::getenv("ZD_SAVE_WINDOW_PNG");
  if (base == nullptr || shown.pixels.empty()) return;
  std::vector<std::uint8_t> rgb;
  for (std::uint32_t p : shown.pixels) rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
  const std::vector<std::uint8_t> png = EncodeRgbPng(shown.width, shown.height, rgb);
  std::ofstream(std::string(base) + "-" + tag + ".png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

}  // namespace zd_test
