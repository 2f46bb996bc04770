// Small surfaces and a clean renderer state for the point-blit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/ZdMemImgDrawFunction1.h"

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

// A 5:6:5 word from red, green and blue.
constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r << 11 | g << 5 | b; }

// One source pixel drawn over one destination pixel under the given blend state.
struct RuleCase {
  const char* what;
  int mode, param;
  std::uint32_t bright;
  int alphaFlag, transparent;
  std::uint32_t source, destination, expected;
};

// The destination pixel after the case's blit into a 1 x 1 image of the colour type; with a
// factor of 0 to 255, through a blend graph whose every byte maps to that factor.
inline std::uint32_t DrawOnePixel(int colorType, const RuleCase& c, int factor = -1) {
  Surface source(1, 1, colorType, 0, c.alphaFlag, 0xDEADBEEF);
  Surface destination(1, 1, colorType);
  Surface graph(1, 1, MemImgColorSingle8);
  source.set(0, 0, c.source);
  destination.set(0, 0, c.destination);
  graph.set(0, 0, 77);
  std::memset(MemImgBorderTable, factor, sizeof MemImgBorderTable);
  SetMemImgBlendMode(c.mode, c.param);
  SetMemImgDrawBright(c.bright);
  MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, c.transparent, factor >= 0 ? &graph.image : nullptr);
  return destination.get(0, 0);
}

}  // namespace ZeDod::testing_support
