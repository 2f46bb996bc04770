// The red and blue exchange of the software GL's present: every pixel of every row turned from
// red, green, blue, alpha bytes into a 0xAARRGGBB word, the words past each row left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gpu/GpuWindowSurface.h"

namespace {

// Pixel i of row y: the bytes (r, g, b, a) = (i, 100 + y, 200 - i, 255 - i - y), as the GL reads
// them into memory; as a 0xAARRGGBB word that is a << 24 | r << 16 | g << 8 | b.
std::uint8_t Red(int i, int) { return static_cast<std::uint8_t>(i); }
std::uint8_t Green(int, int y) { return static_cast<std::uint8_t>(100 + y); }
std::uint8_t Blue(int i, int) { return static_cast<std::uint8_t>(200 - i); }
std::uint8_t Alpha(int i, int y) { return static_cast<std::uint8_t>(255 - i - y); }

TEST(SwapRedAndBlue, RowsOfEveryWidthBecomeWindowWordsAndThePaddingStays) {
  constexpr std::uint32_t kPadding = 0xDEADBEEF;
  struct Case {
    int width, height, rowWords;
  };
  // Widths around the eight-pixel step (none, a tail alone, a step and a tail), rows packed
  // and padded.
  for (const Case c : {Case{0, 2, 4}, Case{1, 3, 1}, Case{7, 2, 9}, Case{8, 2, 8}, Case{9, 3, 12},
                       Case{16, 1, 16}, Case{17, 2, 20}, Case{31, 4, 33}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", rows " << c.rowWords << " words apart");
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.rowWords) * c.height, kPadding);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const std::uint8_t bytes[4] = {Red(x, y), Green(x, y), Blue(x, y), Alpha(x, y)};
        std::memcpy(&pixels[static_cast<std::size_t>(y) * c.rowWords + x], bytes, 4);
      }
    }
    zd_gpu::SwapRedAndBlue(pixels.data(), c.width, c.height, c.rowWords);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.rowWords; ++x) {
        const std::uint32_t expected =
            x < c.width ? (std::uint32_t{Alpha(x, y)} << 24 | std::uint32_t{Red(x, y)} << 16 |
                           std::uint32_t{Green(x, y)} << 8 | Blue(x, y))
                        : kPadding;
        ASSERT_EQ(pixels[static_cast<std::size_t>(y) * c.rowWords + x], expected) << x << "," << y;
      }
    }
  }
}

}  // namespace
