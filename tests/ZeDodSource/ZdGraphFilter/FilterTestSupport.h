// The graphics module on the software path with a 640 x 480 32-bit software screen as draw
// screen, and helpers that make graphs of known pixels and read graphs back as ARGB words.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>
#include <gtest/gtest.h>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"

namespace zd_filter_test {

// Pixels as 0xAARRGGBB words, row by row.
struct Pixels {
  // Words holds Width * Height entries, so the index is y * Width + x. A default Pixels is 0 x 0
  // with no words, and At does no range check.
  int Width = 0, Height = 0;
  std::vector<std::uint32_t> Words;
  std::uint32_t& At(int x, int y) { return Words[static_cast<std::size_t>(y) * Width + x]; }
  std::uint32_t At(int x, int y) const { return Words[static_cast<std::size_t>(y) * Width + x]; }
  // Channel 0 is blue, 1 green, 2 red and 3 alpha: for the word 0x11223344, channel 0 is 0x44 and
  // channel 3 is 0x11.
  std::uint8_t Channel(int x, int y, int ch) const { return static_cast<std::uint8_t>(At(x, y) >> (8 * ch)); }
};

// The same seed gives the same pixels on every run, so a failure can be repeated. Without opaque
// the alpha is random too, which lets a test see how a filter treats it.
inline Pixels RandomPixels(int width, int height, unsigned seed, bool opaque = false) {
  Pixels p{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  std::mt19937 rng(seed);
  for (auto& w : p.Words) w = static_cast<std::uint32_t>(rng()) | (opaque ? 0xFF000000u : 0u);
  return p;
}

// The caller owns the returned image and must pass it to DisposeBaseImage, as GraphOf does.
inline ZeDod::BaseImage ImageOf(const Pixels& p) {
  ZeDod::BaseImage image{};
  ZeDod::CreateArgb8BaseImage(p.Width, p.Height, &image);
  // Pitch is the row step in bytes and need not equal Width * 4, so rows are copied one at a time.
  for (int y = 0; y < p.Height; ++y) std::memcpy(image.Data + y * image.Pitch, &p.Words[y * p.Width], p.Width * 4);
  return image;
}

inline Pixels PixelsOf(const ZeDod::BaseImage& image) {
  Pixels p{image.Width, image.Height, std::vector<std::uint32_t>(static_cast<std::size_t>(image.Width) * image.Height)};
  // Each pixel is taken as four bytes, so only 32-bit images may be passed in.
  for (int y = 0; y < p.Height; ++y) std::memcpy(&p.Words[y * p.Width], image.Data + y * image.Pitch, p.Width * 4);
  return p;
}

// A graph with alpha holding the pixels.
inline ZeDod::HandleValue GraphOf(const Pixels& p) {
  ZeDod::BaseImage image = ImageOf(p);
  const ZeDod::HandleValue graph = ZeDod::MakeGraphFromBaseImage(&image);
  ZeDod::DisposeBaseImage(&image);
  return graph;
}

inline Pixels ReadGraph(ZeDod::HandleValue graph) {
  ZeDod::BaseImage image{};
  // The null rectangle asks for the whole graph. On failure the result is an empty 0 x 0 Pixels,
  // so check its size before calling At if the handle may be bad.
  if (ZeDod::LockGraphForFilter(graph, &image, nullptr) < 0) return {};
  Pixels p = PixelsOf(image);
  ZeDod::DisposeBaseImage(&image);
  return p;
}

class SoftwareFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resets come first so that nothing left by an earlier test, such as an installed filter
    // device or cached Gauss weights, reaches this one.
    ZeDod::ResetGraphicsBackendForTest();
    ZeDod::ResetGraphicsModuleForTest();
    ZeDod::ResetGraphCreateOptionsForTest();
    ZeDod::ResetGraphFilterDeviceForTest();
    ZeDod::ResetGaussWeightCacheForTest();
    ZeDod::ResetLevelCurvesForTest();
    ZeDod::GetGraphicsBackendState().ScreenColourBits = 32;
    ZeDod::InitializeMemImgTables();
    // TearDown does not shut the base image module down, so from the second test in a process on
    // it may already be started.
    if (!ZeDod::IsBaseImageStarted()) ZeDod::InitializeBaseImage();  // the alpha tables
    ASSERT_EQ(ZeDod::InitializeGraphHandle(), 0);
    ASSERT_EQ(ZeDod::SetupSoftwareScreens(), 0);
    ZeDod::GetGraphicsState().Started = 1;
    ZeDod::GetDrawSettings().DrawTarget = ZeDod::BackScreenHandle;
    ZeDod::GetDrawSettings().Brightness = 0x00FFFFFF;
    ZeDod::GetDrawSettings().BlendGraph = -1;
    ZeDod::SetMemImgDrawBright(0x00FFFFFF);
    ZeDod::SetMemImgBlendMode(0, 0);
    ZeDod::SetDrawClipRect(0, 0, 640, 480);
    ZeDod::SetSoftwareDrawTarget(&ZeDod::GetSoftwareScreens().Screen);
  }
  void TearDown() override {
    // The draw target points at the Screen inside the software screens, so it is cleared before
    // they are released.
    ZeDod::SetSoftwareDrawTarget(nullptr);
    ZeDod::ReleaseSoftwareScreens();
    ZeDod::TerminateGraphHandle();
    ZeDod::ResetGraphFilterDeviceForTest();
    ZeDod::ResetGraphicsModuleForTest();
    ZeDod::ResetGraphicsBackendForTest();
  }
};

}  // namespace zd_filter_test
