// Draws that must come out the same on Direct3D 9, Direct3D 11 and the software path, each read
// back from the real window: a transparent graph multiplied onto the screen by each kind of
// blit (its clear texels leave the target alone), and oval outlines of several radii.
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9WindowStart.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"

namespace back_end_agreement_window {

using namespace ZeDod;
using namespace d3d9_window_start;
using d3d9_window_start::Path;

constexpr Path kPaths[] = {Path::Software, Path::Direct3D11, Path::Direct3D9};

// The background every scene starts from, and a pixel that no scene draws on.
constexpr int kBackR = 120, kBackG = 160, kBackB = 200;
constexpr std::uint32_t kBack = 0x78A0C8u;
constexpr int kProbeX = 630, kProbeY = 470;

// An RGBA image of width x height as a PNG file.
std::vector<std::uint8_t> PngOf(const std::vector<std::uint8_t>& rgba, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), width * 4, nullptr);
  std::vector<std::uint8_t> png(size);
  png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), width * 4, nullptr);
  png.resize(size);
  return png;
}

// A 48 x 32 graph in thirds by column: alpha 0 (a dark colour, so a texel that took part
// would darken the target), alpha 128, opaque.
std::vector<std::uint8_t> ThirdsPng() {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      if (x < 16)
        rgba.insert(rgba.end(), {10, 20, 30, 0});
      else if (x < 32)
        rgba.insert(rgba.end(), {100, 150, 200, 128});
      else
        rgba.insert(rgba.end(), {200, 100, 50, 255});
    }
  return PngOf(rgba, 48, 32);
}

// A rectangle of the window (right and bottom exclusive).
struct Area {
  int left, top, right, bottom;
};

// One blit of the graph: how it draws, where its alpha-0 third lands (one pixel in from every
// edge, clear of the filtering at the border) and a pixel of its opaque third. Every back end,
// the software path's turned and transformed rasterisers included, leaves the target under it.
struct MultiplyCase {
  const char* name;
  void (*draw)(HandleValue graph);
  Area clear;
  int opaqueX, opaqueY;
};

const MultiplyCase kMultiplyCases[] = {
    // At (20, 20): columns 20..35 are the clear third.
    {"point", [](HandleValue g) { BlitGraph(20, 20, g, 1); }, {21, 21, 35, 51}, 60, 36},
    // Twice as wide and high over (100, 20)-(196, 84): columns 100..131 are clear.
    {"stretched", [](HandleValue g) { BlitGraphStretched(100, 20, 196, 84, g, 1); }, {101, 21, 131, 83}, 180, 50},
    // Half a turn about (300, 60): the graph's left third lands on the right, 308..323.
    {"turned", [](HandleValue g) { BlitGraphRotated(300.0f, 60.0f, g, 1.0, 3.14159265358979); }, {309, 45, 323, 75},
     280, 60},
    // Its corner (0, 0) at (500, 100), widened twice and turned half round: the clear third's
    // columns 0..15 land on 469..500, its rows above 100.
    {"transformed", [](HandleValue g) { BlitGraphTransformedAt(500, 100, 0, 0, 2.0f, 1.0f, 3.14159265f, g); },
     {470, 70, 499, 99}, 420, 84},
};

// Saves what a back end showed (when ZD_SAVE_WINDOW_PNG names a file) as that file with the
// scene's and the back end's names added, so the three can be looked at side by side.
void SaveShown(const zd_test::WindowPixels& shown, const char* scene, Path path) {
  const char* base = std::getenv("ZD_SAVE_WINDOW_PNG");
  if (base == nullptr) return;
  const std::string keep = base;
  ::setenv("ZD_SAVE_WINDOW_PNG", (keep + "-" + scene + "-" + Name(path) + ".png").c_str(), 1);
  zd_test::SaveShownPng(shown);
  ::setenv("ZD_SAVE_WINDOW_PNG", keep.c_str(), 1);
}

void DrawBackground() {
  SetBlendModeState(0, 255);
  DrawBoxShape(0, 0, 640, 480, MakeScreenColor(kBackR, kBackG, kBackB), 1);
}

class BackEndAgreementWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
};

TEST_F(BackEndAgreementWindow, MultiplyLeavesTheTargetUnderClearTexelsOnEveryBackEnd) {
  const std::vector<std::uint8_t> png = ThirdsPng();
  for (Path path : kPaths) {
    SCOPED_TRACE(Name(path));
    StartedLibrary started;
    ASSERT_EQ(StartLibraryInWindow(path, "agree-mul"), 0);
    ASSERT_EQ(GetGraphicsApi(), ApiOf(path));
    const HandleValue graph = LoadGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
    ASSERT_NE(graph, -1);
    DrawBackground();
    SetBlendModeState(4, 200);
    for (const MultiplyCase& c : kMultiplyCases) c.draw(graph);
    SetBlendModeState(0, 255);
    ShowFrame(path);
    const zd_test::WindowPixels shown = ShownWhen(kProbeX, kProbeY, kBack);
    ASSERT_EQ(shown.width, 640);
    SaveShown(shown, "multiply", path);
    for (const MultiplyCase& c : kMultiplyCases) {
      int changed = 0;
      for (int y = c.clear.top; y < c.clear.bottom; ++y)
        for (int x = c.clear.left; x < c.clear.right; ++x) changed += shown.At(x, y) != kBack;
      EXPECT_EQ(changed, 0) << c.name << ": clear texels changed the target";
      // The opaque third did draw: multiplied by (200, 100, 50) the background darkens.
      EXPECT_NE(shown.At(c.opaqueX, c.opaqueY), kBack) << c.name;
    }
  }
}

// Outlines of several radii, round, tall, flat and of radius 1, each away from the others.
void DrawOutlines() {
  const std::uint32_t white = MakeScreenColor(255, 255, 255);
  DrawOvalShape(170, 260, 60, 30, white, 0);
  DrawOvalShape(40, 40, 1, 1, white, 0);
  DrawOvalShape(80, 40, 1, 6, white, 0);
  DrawOvalShape(140, 40, 25, 1, white, 0);
  DrawOvalShape(220, 40, 20, 20, white, 0);
  DrawOvalShape(300, 50, 5, 30, white, 0);
  DrawOvalShape(450, 60, 120, 2, white, 0);
  DrawOvalShape(450, 200, 90, 70, white, 0);
  DrawOvalShape(320, 400, 300, 40, white, 0);
  DrawOvalShape(40, 200, 3, 5, white, 0);
}

TEST_F(BackEndAgreementWindow, OvalOutlinesAreTheSamePixelsOnEveryBackEnd) {
  std::vector<zd_test::WindowPixels> seen;
  for (Path path : kPaths) {
    SCOPED_TRACE(Name(path));
    StartedLibrary started;
    ASSERT_EQ(StartLibraryInWindow(path, "agree-oval"), 0);
    ASSERT_EQ(GetGraphicsApi(), ApiOf(path));
    SetBlendModeState(0, 255);
    DrawBoxShape(0, 0, 640, 480, MakeScreenColor(0, 0, 0), 1);
    DrawOutlines();
    DrawBoxShape(630, 470, 640, 480, MakeScreenColor(255, 255, 255), 1);
    ShowFrame(path);
    seen.push_back(ShownWhen(kProbeX, kProbeY, 0xFFFFFFu));
    ASSERT_EQ(seen.back().width, 640);
    SaveShown(seen.back(), "ovals", path);
  }
  // The outline of radii 60 x 30 is a closed ring: every row from 230 to 290 has its two ends
  // lit and the pixels between them dark, and 60 + 30 gives well over 122 lit pixels.
  const zd_test::WindowPixels& soft = seen[0];
  int ring = 0;
  for (int y = 225; y < 296; ++y)
    for (int x = 100; x < 240; ++x) ring += soft.At(x, y) != 0;
  EXPECT_GT(ring, 300);
  EXPECT_EQ(soft.At(170, 230), 0xFFFFFFu);
  EXPECT_EQ(soft.At(170, 290), 0xFFFFFFu);
  EXPECT_EQ(soft.At(110, 260), 0xFFFFFFu);
  EXPECT_EQ(soft.At(230, 260), 0xFFFFFFu);
  EXPECT_EQ(soft.At(170, 260), 0u);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    int apart = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) apart += seen[i].At(x, y) != soft.At(x, y);
    EXPECT_EQ(apart, 0) << Name(kPaths[i]) << " against software";
  }
}

// A flat oval of radii 1,000,000 x 1 takes a walk as long as its outline, not its radius squared
// over its height: the call returns (and lights the rows through its centre).
TEST_F(BackEndAgreementWindow, AHugeFlatOvalReturnsOnEveryBackEnd) {
  for (Path path : kPaths) {
    SCOPED_TRACE(Name(path));
    StartedLibrary started;
    ASSERT_EQ(StartLibraryInWindow(path, "agree-flat"), 0);
    SetBlendModeState(0, 255);
    DrawBoxShape(0, 0, 640, 480, MakeScreenColor(0, 0, 0), 1);
    const std::uint32_t white = MakeScreenColor(255, 255, 255);
    EXPECT_EQ(DrawOvalShape(320, 100, 1000000, 1, white, 0), 0);
    EXPECT_EQ(DrawOvalShape(320, 300, 1000000, 1, white, 1), 0);
    DrawBoxShape(630, 470, 640, 480, white, 1);
    ShowFrame(path);
    const zd_test::WindowPixels shown = ShownWhen(kProbeX, kProbeY, 0xFFFFFFu);
    ASSERT_EQ(shown.width, 640);
    EXPECT_EQ(shown.At(5, 100), 0xFFFFFFu);
    EXPECT_EQ(shown.At(630, 100), 0xFFFFFFu);
    EXPECT_EQ(shown.At(5, 300), 0xFFFFFFu);
    EXPECT_EQ(shown.At(320, 200), 0u);
  }
}

// The centroid of a square of the window about (x, y), each pixel weighed by its red channel
// (a white draw on black).
struct Centroid {
  double x, y;
};
Centroid LitCentroid(const zd_test::WindowPixels& shown, int x, int y, int reach) {
  double sum = 0, sumX = 0, sumY = 0;
  for (int py = y - reach; py <= y + reach; ++py)
    for (int px = x - reach; px <= x + reach; ++px) {
      const double lit = (shown.At(px, py) >> 16) & 0xFF;
      sum += lit;
      sumX += lit * px;
      sumY += lit * py;
    }
  return sum > 0 ? Centroid{sumX / sum, sumY / sum} : Centroid{-1, -1};
}

// A 41 x 41 white graph turned by 30 degrees about whole positions, point filtered about
// (160, 240) and bilinear about (440, 240), found again by the centroid of its lit pixels. A
// device turns the quad about the graph's middle: point filtered, an odd graph's middle pixel
// lands on the centre pixel (its centroid the centre itself, Direct3D 9's rule); bilinear, the
// middle lands on the float centre, the corner of four pixels: half a pixel up-left. The
// software path samples nearest (whatever the filter) at pixel corners turned about the
// graph's corner point (20, 20), which lands on the centre: the middle (20.5, 20.5) lies that
// half pixel turned by 30 degrees, (0.5 cos - 0.5 sin, 0.5 sin + 0.5 cos), from the centre.
TEST_F(BackEndAgreementWindow, AnOddGraphTurnedCentresAsTheFilterSaysOnEveryBackEnd) {
  const std::vector<std::uint8_t> png = PngOf(std::vector<std::uint8_t>(41 * 41 * 4, 255), 41, 41);
  const double angle = std::acos(-1.0) / 6;
  const double turnX = 0.5 * std::cos(angle) - 0.5 * std::sin(angle);
  const double turnY = 0.5 * std::sin(angle) + 0.5 * std::cos(angle);
  struct Expected {
    Path path;
    Centroid point, bilinear;
  };
  const Expected expected[] = {
      {Path::Software, {160 + turnX, 240 + turnY}, {440 + turnX, 240 + turnY}},
      {Path::Direct3D11, {160, 240}, {439.5, 239.5}},
      {Path::Direct3D9, {160, 240}, {439.5, 239.5}},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(Name(e.path));
    StartedLibrary started;
    ASSERT_EQ(StartLibraryInWindow(e.path, "agree-turn"), 0);
    ASSERT_EQ(GetGraphicsApi(), ApiOf(e.path));
    const HandleValue graph = LoadGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
    ASSERT_NE(graph, -1);
    SetBlendModeState(0, 255);
    DrawBoxShape(0, 0, 640, 480, MakeScreenColor(0, 0, 0), 1);
    SetTextureFilterMode(0);
    BlitGraphRotated(160.0f, 240.0f, graph, 1.0, angle);
    SetTextureFilterMode(1);
    BlitGraphRotated(440.0f, 240.0f, graph, 1.0, angle);
    SetTextureFilterMode(0);
    DrawBoxShape(630, 470, 640, 480, MakeScreenColor(255, 255, 255), 1);
    ShowFrame(e.path);
    const zd_test::WindowPixels shown = ShownWhen(kProbeX, kProbeY, 0xFFFFFFu);
    ASSERT_EQ(shown.width, 640);
    SaveShown(shown, "turned", e.path);
    const Centroid point = LitCentroid(shown, 160, 240, 40), bilinear = LitCentroid(shown, 440, 240, 40);
    EXPECT_NEAR(point.x, e.point.x, 0.25);
    EXPECT_NEAR(point.y, e.point.y, 0.25);
    EXPECT_NEAR(bilinear.x, e.bilinear.x, 0.25);
    EXPECT_NEAR(bilinear.y, e.bilinear.y, 0.25);
  }
}

// Ovals far larger than the screen, their centres millions of pixels off it (a flat picture
// oval zoomed a hundredfold), outlined and filled: each shows the few columns and rows that
// reach the screen, the same pixels on every back end.
void DrawFarOvals(int fill) {
  const std::uint32_t white = MakeScreenColor(255, 255, 255);
  const int far = 50000000;
  // Centre far right, left tip at column 100; centre far left, right tip at column 540.
  DrawOvalShape(far + 100, 60 + 200 * fill, far, 100, white, fill);
  DrawOvalShape(540 - far, 120 + 200 * fill, far, 100, white, fill);
  // The centre on the screen, the ends millions of pixels off both sides.
  DrawOvalShape(320, 180 + 200 * fill, far, 30, white, fill);
  // Taller than wide: the centre far below, the top tip at row 20.
  DrawOvalShape(60 + 500 * fill, far + 20, 40, far, white, fill);
  // Off a corner on both axes, its edge (at (a cos 45, b sin 45) from its centre, sloping by
  // about 0.4) crossing (50, 50) as an outline and (590, 430) filled.
  if (fill)
    DrawOvalShape(590 + 707107, 430 + 282843, 1000000, 400000, white, 1);
  else
    DrawOvalShape(50 - 707107, 50 - 282843, 1000000, 400000, white, 0);
}

TEST_F(BackEndAgreementWindow, FarCentredOvalsAreTheSamePixelsOnEveryBackEnd) {
  std::vector<zd_test::WindowPixels> seen;
  for (Path path : kPaths) {
    SCOPED_TRACE(Name(path));
    StartedLibrary started;
    ASSERT_EQ(StartLibraryInWindow(path, "agree-far-oval"), 0);
    ASSERT_EQ(GetGraphicsApi(), ApiOf(path));
    SetBlendModeState(0, 255);
    DrawBoxShape(0, 0, 640, 480, MakeScreenColor(0, 0, 0), 1);
    DrawFarOvals(0);
    DrawFarOvals(1);
    DrawBoxShape(630, 470, 640, 480, MakeScreenColor(255, 255, 255), 1);
    ShowFrame(path);
    seen.push_back(ShownWhen(kProbeX, kProbeY, 0xFFFFFFu));
    ASSERT_EQ(seen.back().width, 640);
    SaveShown(seen.back(), "far-ovals", path);
  }
  // The software path shows the tips and the rows through the centres: the flat outline's row
  // through its centre is lit from the tip on, the filled one's rows beside it too.
  const zd_test::WindowPixels& soft = seen[0];
  EXPECT_EQ(soft.At(100, 60), 0xFFFFFFu);
  EXPECT_EQ(soft.At(99, 60), 0u);
  EXPECT_EQ(soft.At(600, 60), 0xFFFFFFu);
  EXPECT_EQ(soft.At(540, 120), 0xFFFFFFu);
  EXPECT_EQ(soft.At(541, 120), 0u);
  EXPECT_EQ(soft.At(100, 260), 0xFFFFFFu);
  EXPECT_EQ(soft.At(99, 260), 0u);
  EXPECT_EQ(soft.At(320, 350), 0xFFFFFFu);
  EXPECT_EQ(soft.At(320, 380), 0xFFFFFFu);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    int apart = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) apart += seen[i].At(x, y) != soft.At(x, y);
    EXPECT_EQ(apart, 0) << Name(kPaths[i]) << " against software";
  }
}

}  // namespace back_end_agreement_window
