// Small surfaces and a clean renderer state for the point-blit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod::testing_support {

// A surface that releases itself.
struct Surface {
  MEMIMG image{};
  Surface(int width, int height, int colorType = 1, int palette = 0, int alpha = 0, std::uint32_t key = 0) {
    EXPECT_EQ(SetupMemImg(&image, width, height, key, colorType, palette, alpha), 0);
  }
  ~Surface() { ReleaseMemImg(&image); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  MemImgBase& base() { return *image.Base; }
  std::uint8_t* at(int x, int y) {
    return image.Pixels + static_cast<std::ptrdiff_t>(y) * image.Base->Pitch + x * GetMemImgPixelBytes(&image);
  }
  std::uint32_t get(int x, int y) {
    std::uint32_t v = 0;
    std::memcpy(&v, at(x, y), static_cast<std::size_t>(GetMemImgPixelBytes(&image)));
    return v;
  }
  void set(int x, int y, std::uint32_t v) { std::memcpy(at(x, y), &v, static_cast<std::size_t>(GetMemImgPixelBytes(&image))); }
  void fill(std::uint32_t v) { FillMemImgRect(&image, nullptr, v); }
  std::vector<std::uint32_t> all() {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < image.Height; ++y) {
      for (int x = 0; x < image.Width; ++x) out.push_back(get(x, y));
    }
    return out;
  }
};

// The renderer's state as the front end leaves it before a plain draw.
class BlitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitializeMemImgTables(); }
  void SetUp() override {
    const int area[4] = {0, 0, 1 << 20, 1 << 20};
    SetMemImgDrawArea(area);
    SetMemImgBlendMode(0, 255);
    SetMemImgDrawBright(0xFFFFFF);
  }
  static void Area(int left, int top, int right, int bottom) {
    const int area[4] = {left, top, right, bottom};
    SetMemImgDrawArea(area);
  }
};

// A 32-bit word from blue, green, red and the fourth byte.
constexpr std::uint32_t Bgrx(std::uint32_t b, std::uint32_t g, std::uint32_t r, std::uint32_t x = 0) {
  return b | g << 8 | r << 16 | x << 24;
}

}  // namespace ZeDod::testing_support
