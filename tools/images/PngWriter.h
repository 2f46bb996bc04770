// PNG files for test data: 8-bit RGBA, one IDAT chunk, no filtering. Pixels are 0xAARRGGBB,
// top row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbaImage {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;

  RgbaImage() = default;
  RgbaImage(std::int32_t w, std::int32_t h, std::uint32_t fill = 0)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
  std::uint32_t& At(std::int32_t x, std::int32_t y) {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
  void FillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour);
};

std::vector<std::uint8_t> EncodePng(const RgbaImage& image);
bool WritePngFile(const std::string& path, const RgbaImage& image);

// A base tileset of 8 chips per row of `tile` pixels, chip c filled with colours[c] (opaque).
RgbaImage FlatTileset(std::int32_t tile, const std::vector<std::uint32_t>& colours);
// An autotile of `frames` frames (tile wide, 5 tiles tall each), frame f filled with colours[f].
RgbaImage FlatAutotile(std::int32_t tile, const std::vector<std::uint32_t>& colours);
// A chara chip of columns x 4 cells of cellW x cellH, every cell `colour` with a transparent
// border of `border` pixels round it.
RgbaImage FlatCharaChip(std::int32_t columns, std::int32_t cellW, std::int32_t cellH, std::uint32_t colour,
                        std::int32_t border);
