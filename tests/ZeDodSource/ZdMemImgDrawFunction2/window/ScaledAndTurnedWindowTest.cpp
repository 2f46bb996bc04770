// The software renderer with a real window: graphs drawn zoomed, squeezed, mirrored and
// turned, with every blend kind the software renderer draws, over a known background; what
// the X server shows must equal the naive model's pixels drawn from the same source pixels.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <vector>

#include "tests/ZeDodSource/ZdMemImgDrawFunction2/SoftBlitReference.h"
#include "tests/support/SoftwareGraphicsWindow.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"

namespace {

using namespace ZeDod;

// An RGB PNG made with libpng from a pixel function; the pixels are kept in `pixels` as
// 0x00RRGGBB.
template <class F>
std::vector<std::uint8_t> MakePng(int width, int height, F colour, std::vector<std::uint32_t>* pixels) {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);
      pixels->push_back(c);
      rgb.push_back(static_cast<std::uint8_t>(c >> 16));
      rgb.push_back(static_cast<std::uint8_t>(c >> 8));
      rgb.push_back(static_cast<std::uint8_t>(c));
    }
  }
  return zd_test::EncodeRgbPng(width, height, rgb);
}

// A model image of the screen's depth holding the given 0x00RRGGBB pixels (at 16 bits cut to
// 5:6:5, as the transfer into a 16-bit graph does).
struct ModelImage {
  MEMIMG image{};
  ModelImage(int width, int height, const std::vector<std::uint32_t>& pixels, bool sixteen) {
    SetupMemImg(&image, width, height, 0, sixteen ? MemImgColor565 : MemImgColorXrgb8, 0, 0);
    image.Base->ColorKeyInUse = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t c = pixels[static_cast<std::size_t>(y) * width + x];
        std::uint8_t* at = image.Pixels + y * image.Base->Pitch + x * (sixteen ? 2 : 4);
        if (sixteen) {
          const auto v = static_cast<std::uint16_t>((c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31));
          std::memcpy(at, &v, 2);
        } else {
          std::memcpy(at, &c, 4);
        }
      }
    }
  }
  ~ModelImage() { ReleaseMemImg(&image); }
  // What the window shows for pixel (x, y): at 16 bits each field widened by repeating its high
  // bits below it.
  std::uint32_t Shown(int x, int y) const {
    const std::uint8_t* at = image.Pixels + y * image.Base->Pitch;
    if (image.Base->ColorType == MemImgColor565) {
      std::uint16_t v;
      std::memcpy(&v, at + x * 2, 2);
      const std::uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
      return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    }
    std::uint32_t v;
    std::memcpy(&v, at + x * 4, 4);
    return v & 0xFFFFFF;
  }
};

class ScaledAndTurned : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    window_.Open(u"ScaledAndTurnedTest", GetParam());
  }
  void TearDown() override { window_.Close(); }
  zd_test::SoftwareGraphicsWindow window_;
};

TEST_P(ScaledAndTurned, WindowShowsTheModelsPixels) {
  const bool sixteen = GetParam() == 16;
  ASSERT_EQ(IsSoftwareRendering(), 1);
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  std::vector<std::uint32_t> backgroundPixels, picturePixels;
  const auto background = MakePng(
      640, 480,
      [](int x, int y) {
        return static_cast<std::uint32_t>(((x * 7) & 255) << 16 | ((y * 3) & 255) << 8 | ((x + y) & 255));
      },
      &backgroundPixels);
  // Never black, so no colour key meets it.
  const auto picture = MakePng(
      32, 24,
      [](int x, int y) {
        return static_cast<std::uint32_t>((40 + x * 6) << 16 | (30 + y * 9) << 8 | (200 - x * 3 - y * 2));
      },
      &picturePixels);
  const HandleValue back = LoadGraphFromMemoryImage(background.data(), static_cast<int>(background.size()));
  const HandleValue graph = LoadGraphFromMemoryImage(picture.data(), static_cast<int>(picture.size()));
  ASSERT_GE(back, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(BlitGraph(0, 0, back, 0), 0);

  ModelImage model(640, 480, backgroundPixels, sixteen), source(32, 24, picturePixels, sixteen);
  ModelImage before(640, 480, backgroundPixels, sixteen);
  const softblit_ref::Images images{&model.image, &source.image, nullptr};
  auto stretched = [&](int x1, int y1, int x2, int y2) {
    ASSERT_EQ(BlitGraphStretched(x1, y1, x2, y2, graph, 0), 0);
    const int rect[4] = {x1, y1, x2, y2};
    softblit_ref::Stretched(images, rect, false);
  };
  auto turned = [&](int x, int y, double scale, double angle) {
    ASSERT_EQ(BlitGraphRotated(static_cast<float>(x), static_cast<float>(y), graph, scale, angle), 0);
    softblit_ref::Rotated(images, x, y, static_cast<float>(angle), static_cast<float>(scale),
                          static_cast<float>(scale));
  };
  // The copy: zoom 200, zoom 150 x 75, mirrored, turned by 30 and 90 degrees.
  stretched(20, 20, 84, 68);
  stretched(100, 20, 148, 38);
  stretched(200, 20, 168, 44);
  turned(280, 50, 1.0, M_PI / 6);
  turned(360, 50, 1.5, M_PI / 2);
  // Every other kind, zoomed to 150 and turned by 45 degrees over the background.
  const int kinds[] = {1, 2, 3, 4, 10, 11};
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(SetBlendModeState(kinds[i], 160), 0);
    stretched(20 + i * 100, 120, 68 + i * 100, 156);
    turned(45 + i * 100, 240, 1.0, M_PI / 4);
    stretched(90 + i * 100, 320, 42 + i * 100, 356);  // mirrored too
    turned(60 + i * 100, 420, 1.5, -M_PI / 3);
  }
  ASSERT_EQ(SetBlendModeState(0, 255), 0);
  ASSERT_EQ(PresentScreen(), 0);

  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(zd_test::SoftwareGraphicsWindow::Window());
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 480);
  zd_test::SaveShownPng(shown);
  int wrong = 0, changed = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t expected = model.Shown(x, y);
      if (expected != before.Shown(x, y)) ++changed;
      if (shown.At(x, y) != expected && ++wrong < 10) {
        ADD_FAILURE() << "pixel " << x << "," << y << " shows " << std::hex << shown.At(x, y) << " not " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(changed, 20000);  // the draws did change the picture
}

INSTANTIATE_TEST_SUITE_P(Depths, ScaledAndTurned, ::testing::Values(16, 32));

}  // namespace
