// A 16-bit software screen in a real window under the X server: a picture drawn at alpha 128
// over a known background, and an old screen wiped away through a gradient blend graph the
// way the screen transition drives it (white draw-bright, alpha blend at 255, border range
// 64, the border parameter rising from 0 to 255). What the window shows is read back and
// compared with 5:6:5 results worked out from the blend rules, as the software present's
// present shows them (each channel's bits at the top of its byte, repeated below).
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "tests/support/SoftwareScreenWindow.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

namespace {

using namespace ZeDod;

struct Rgb8 {
  int r, g, b;
};
using Painter = std::function<Rgb8(int x, int y)>;

// An RGB PNG of the given size painted pixel by pixel, encoded with libpng.
std::vector<std::uint8_t> PaintPng(int width, int height, const Painter& paint) {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb8 c = paint(x, y);
      rgb.push_back(static_cast<std::uint8_t>(c.r));
      rgb.push_back(static_cast<std::uint8_t>(c.g));
      rgb.push_back(static_cast<std::uint8_t>(c.b));
    }
  }
  return zd_test::EncodeRgbPng(width, height, rgb);
}

HandleValue LoadPainted(int width, int height, const Painter& paint) {
  const std::vector<std::uint8_t> png = PaintPng(width, height, paint);
  return LoadGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
}

// A 5:6:5 pixel as channels, and as the window shows it.
struct Pixel565 {
  int r, g, b;
};
Pixel565 To565(const Rgb8& c) { return {c.r >> 3, c.g >> 2, c.b >> 3}; }
std::uint32_t Shown(const Pixel565& p) {
  return static_cast<std::uint32_t>(p.r << 3 | p.r >> 2) << 16 | static_cast<std::uint32_t>(p.g << 2 | p.g >> 4) << 8 |
         static_cast<std::uint32_t>(p.b << 3 | p.b >> 2);
}

// Alpha blend of a 16-bit pixel without alpha: each channel moves toward the source by
// p (S - D) / 255, truncated toward the destination.
Pixel565 BlendStep(const Pixel565& s, const Pixel565& d, int p) {
  auto step = [p](int x, int under) { return under + p * (x - under) / 255; };
  return {step(s.r, d.r), step(s.g, d.g), step(s.b, d.b)};
}

// The factor of blend-graph byte b for a border parameter and range 64:
// clamp(256 b / 65 + 256 - P (65536 / 65 + 256) / 256, 0, 255).
int BorderFactor(int b, int borderParam) {
  const int k = borderParam * (65536 / 65 + 256) / 256;
  return std::clamp(256 * b / 65 + 256 - k, 0, 255);
}

// The copy rule through a blend graph at factor f: (S f + D (256 - f)) / 256 per channel.
Pixel565 GraphCopy(const Pixel565& s, const Pixel565& d, int f) {
  auto mix = [f](int x, int under) { return (x * f + under * (256 - f)) / 256; };
  return {mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b)};
}

// The pictures: a striped background, a picture to lay over it at alpha 128, the old and new
// screens of the wipe, and the transition image, grey, dark on the left and bright on the right.
Rgb8 Background(int x, int y) { return (x / 8 + y / 8) % 2 ? Rgb8{240, 200, 16} : Rgb8{24, 60, 232}; }
Rgb8 Picture(int x, int y) { return {x * 4, 255 - y * 5, 128 + x}; }
Rgb8 OldScreen(int x, int y) { return {200, (x + y) * 255 / 278, 255 - x}; }
Rgb8 NewScreen(int x, int y) { return {y * 2, 40, x}; }
int TransitionByte(int x) { return x * 255 / 159; }

constexpr int kBackX = 200, kBackY = 150, kPicX = 240, kPicY = 180;

class SixteenBitScreen : public ::testing::Test {
 protected:
  void SetUp() override { zd_test::OpenSoftwareScreenWindow(u"SixteenBitScreenTest", 640, 480, 16); }
  void TearDown() override { zd_test::CloseSoftwareScreenWindow(u"SixteenBitScreenTest"); }
};

TEST_F(SixteenBitScreen, AlphaPictureAndBlendGraphWipeShowTheirPixels) {
  ASSERT_EQ(IsSoftwareRendering(), 1);
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  const HandleValue background = LoadPainted(160, 120, Background);
  const HandleValue picture = LoadPainted(64, 48, Picture);
  const HandleValue oldScreen = LoadPainted(160, 120, OldScreen);
  const HandleValue newScreen = LoadPainted(160, 120, NewScreen);
  SetGraphCreateAlphaChannel(1);  // the next graph is a blend graph: one byte a pixel
  const HandleValue transition = LoadPainted(160, 120, [](int x, int) {
    const int v = TransitionByte(x);
    return Rgb8{v, v, v};
  });
  SetGraphCreateAlphaChannel(0);
  ASSERT_GE(background, 0);
  ASSERT_GE(picture, 0);
  ASSERT_GE(oldScreen, 0);
  ASSERT_GE(newScreen, 0);
  ASSERT_GE(transition, 0);

  // Start, middle and end of a 60-frame wipe: border parameter 255 - 255 * left / 60.
  for (int framesLeft : {60, 30, 0}) {
    SCOPED_TRACE(framesLeft);
    const int borderParam = 255 - 255 * framesLeft / 60;
    ASSERT_EQ(ClearDrawTarget(), 0);
    SetBrightnessRGB(255, 255, 255);
    SetBlendModeState(0, 255);
    ASSERT_EQ(BlitGraph(kBackX, kBackY, background, 0), 0);
    ASSERT_EQ(BlitGraph(0, 0, newScreen, 0), 0);
    SetBlendModeState(1, 128);
    ASSERT_EQ(BlitGraph(kPicX, kPicY, picture, 0), 0);
    SetBlendModeState(1, 255);
    ASSERT_EQ(BlitGraphThroughBlendGraph(oldScreen, transition, borderParam), 0);
    SetBlendModeState(0, 255);
    ASSERT_EQ(PresentScreen(), 0);

    const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(zd_test::SoftwareScreenWindowHandle());
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 480);
    int wrong = 0;
    // The background with the picture at alpha 128 over it.
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 160; ++x) {
        Pixel565 want = To565(Background(x, y));
        const int px = kBackX + x - kPicX, py = kBackY + y - kPicY;
        if (px >= 0 && px < 64 && py >= 0 && py < 48) want = BlendStep(To565(Picture(px, py)), want, 128);
        const std::uint32_t got = shown.At(kBackX + x, kBackY + y);
        if (got != Shown(want) && ++wrong <= 5) {
          ADD_FAILURE() << "alpha scene (" << x << ", " << y << "): " << std::hex << got << " not " << Shown(want);
        }
      }
    }
    // The old screen over the new one, weighed pixel by pixel through the transition image.
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 160; ++x) {
        const int f = BorderFactor(TransitionByte(x), borderParam);
        const Pixel565 want = GraphCopy(To565(OldScreen(x, y)), To565(NewScreen(x, y)), f);
        const std::uint32_t got = shown.At(x, y);
        if (got != Shown(want) && ++wrong <= 10) {
          ADD_FAILURE() << "wipe (" << x << ", " << y << "): " << std::hex << got << " not " << Shown(want);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(shown.At(170, 10), 0u);  // the cleared rest of the screen
    if (framesLeft == 30) zd_test::SaveShownPng(shown);
  }
  // At the start the old screen is drawn at 255/256 everywhere; at the end only where the
  // transition image is at its brightest does a trace of it remain (factor 1).
  EXPECT_EQ(BorderFactor(0, 0), 255);
  EXPECT_EQ(BorderFactor(255, 255), 1);
  EXPECT_EQ(BorderFactor(254, 255), 0);
  for (HandleValue g : {background, picture, oldScreen, newScreen, transition}) DeleteGraph(g);
}

}  // namespace
