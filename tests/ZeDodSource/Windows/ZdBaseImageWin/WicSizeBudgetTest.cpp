// The picture budget in the platform loader: a GIF image or a WebP canvas whose header
// declares a side over 16384 or more than 64,000,000 pixels is refused before it is decoded;
// one just at the side limit still loads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "platform/com/ComClasses.h"
#include "tools/wicimages/WicTestImages.h"

namespace {

using namespace ZeDod;
using zd_tools::Bytes;

class WicSizeBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureWinApiTable();
    ZdComSetCreationFailingForTest(false);
    ASSERT_EQ(InitializeBaseImage(), 0);
  }
  void TearDown() override { TerminateBaseImage(); }
  // Through the whole pipeline from memory, as graph loading calls it.
  int LoadWhole(const Bytes& file, BaseImage* image) {
    ImageLoadSettings settings;
    CaptureImageLoadSettings(&settings);
    std::memset(image, 0, sizeof *image);
    return LoadBaseImageCore(&settings, nullptr, file.data(), file.size(), 1, 0, 0, 1, image, nullptr, nullptr);
  }
};

void PutLe16At(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A real one-colour GIF of w x h (a valid stream of every pixel).
Bytes WholeGif(int w, int h) {
  zd_tools::GifFrameSpec frame;
  frame.indices.assign(static_cast<std::size_t>(w) * h, 1);
  return zd_tools::MakeGif(w, h, {{10, 20, 30}, {200, 100, 50}}, {frame}, false);
}

// A 4 x 4 GIF whose screen and image descriptor declare w x h.
Bytes DeclaredGif(std::uint32_t w, std::uint32_t h) {
  Bytes gif = WholeGif(4, 4);
  PutLe16At(gif, 6, w);
  PutLe16At(gif, 8, h);
  for (std::size_t i = 13; i + 9 < gif.size(); ++i) {
    // The image descriptor at position 0, 0 of the 4 x 4 image (after the colour map).
    if (gif[i] == 0x2C && gif[i + 1] == 0 && gif[i + 3] == 0 && gif[i + 5] == 4 && gif[i + 7] == 4) {
      PutLe16At(gif, i + 5, w);
      PutLe16At(gif, i + 7, h);
      return gif;
    }
  }
  ADD_FAILURE() << "no image descriptor";
  return gif;
}

// An animation of two 1 x 1 frames (one frame alone is stored as a still image) whose canvas
// (the VP8X chunk) declares w x h.
Bytes DeclaredWebpCanvas(std::uint32_t w, std::uint32_t h) {
  Bytes webp = zd_tools::MakeAnimatedWebp({{10, 20, 30, 255}, {200, 100, 50, 255}}, 1, 1);
  if (webp.size() < 30 || std::memcmp(webp.data() + 12, "VP8X", 4) != 0) {
    ADD_FAILURE() << "no VP8X chunk";
    return webp;
  }
  for (int i = 0; i < 3; ++i) {
    webp[24 + i] = static_cast<std::uint8_t>((w - 1) >> (8 * i));
    webp[27 + i] = static_cast<std::uint8_t>((h - 1) >> (8 * i));
  }
  return webp;
}

TEST_F(WicSizeBudget, GifAndWebpHeadersBeyondTheBudgetAreRefused) {
  struct Case {
    std::string what;
    Bytes file;
    int width;  // 0: refused
  };
  const std::vector<Case> cases = {
      {"GIF 16384 x 1", WholeGif(16384, 1), 16384},
      {"GIF 16385 x 1", WholeGif(16385, 1), 0},
      {"GIF 1 x 16385", WholeGif(1, 16385), 0},
      {"GIF declaring 8000 x 8001", DeclaredGif(8000, 8001), 0},
      {"GIF declaring 65535 x 65535", DeclaredGif(65535, 65535), 0},
      {"WebP canvas 16384 x 1", DeclaredWebpCanvas(16384, 1), 16384},
      {"WebP canvas 16385 x 1", DeclaredWebpCanvas(16385, 1), 0},
      {"WebP canvas 8000 x 8001", DeclaredWebpCanvas(8000, 8001), 0},
      {"WebP canvas 16777216 x 16777216", DeclaredWebpCanvas(16777216, 16777216), 0},
      // A still WebP is at most 16383 pixels a side.
      {"WebP still 16383 x 1", zd_tools::MakeLosslessWebp(std::vector<std::uint8_t>(16383 * 4, 128), 16383, 1), 16383},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.file.empty());
    BaseImage image;
    const int result = LoadWhole(c.file, &image);
    if (c.width == 0) {
      EXPECT_EQ(result, -1);
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(image.Width, c.width);
    EXPECT_EQ(image.Height, 1);
    DisposeBaseImage(&image);
  }
}

}  // namespace
