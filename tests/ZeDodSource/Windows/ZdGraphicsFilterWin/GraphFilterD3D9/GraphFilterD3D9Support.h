// The library started in a real window on Direct3D 9 with the graph filters joined as the
// player joins them, and the comparison of filtered graphs with the references of the
// software forms.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/gpu/Gpu.h"
#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9WindowStart.h"
#include "tests/ZeDodSource/ZdGraphFilter/ColorReference.h"
#include "tests/ZeDodSource/ZdGraphFilter/GaussReference.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/GraphFilterConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/D3D9GraphFilter.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterShaderCache.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"

namespace graph_filter_d3d9 {

using zd_filter_test::Pixels;

// Fixture and helpers for tests that run graph filters on a live Direct3D 9 device. The fixture
// clears the filter state, starts the library in a window and joins the filter back ends, so a
// test body runs only once the filter shaders are reported available. MapReference builds the
// expected picture and ChannelsOff counts how far a read-back strays from it.
class Direct3D9Filters : public ::testing::Test {
 protected:
  // The display and GPU checks come first, so a skipped test leaves started_ empty. The back ends
  // are joined only after the library has started, and the API and shader asserts confirm the path
  // before any filter runs.
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
    ZeDod::ResetGraphFilterD3D9ForTest();
    ZeDod::ResetFilterShaderCacheForTest();
    started_.emplace();
    ASSERT_EQ(d3d9_window_start::StartLibraryInWindow(d3d9_window_start::Path::Direct3D9, "filters9"), 0);
    ZeDod::ConnectGraphFilterBackEnds();
    ASSERT_EQ(ZeDod::GetGraphicsApi(), 1);
    ASSERT_EQ(ZeDod::IsFilterShaderAvailable(), 1);
    ZeDod::ResetGaussWeightCacheForTest();
    ZeDod::ResetLevelCurvesForTest();
  }
  // Also runs after a skip or a failed assert in SetUp; resetting an empty optional does nothing.
  void TearDown() override { started_.reset(); }

  std::optional<d3d9_window_start::StartedLibrary> started_;
};

// Channels (alpha included) of two pixel sets that differ by more than the tolerance.
inline int ChannelsOff(const Pixels& got, const Pixels& want, int tolerance, const char* what) {
  // A size mismatch gives -1, not a count, so callers should compare with 0 exactly; an upper
  // bound alone would let it pass.
  if (got.Width != want.Width || got.Height != want.Height) return -1;
  int off = 0;
  for (int y = 0; y < want.Height; ++y) {
    for (int x = 0; x < want.Width; ++x) {
      for (int ch = 0; ch < 4; ++ch) {
        const int d = static_cast<int>(got.Channel(x, y, ch)) - static_cast<int>(want.Channel(x, y, ch));
        if (d > tolerance || d < -tolerance) {
          // Only the first four differences are printed, while the count goes on.
          if (off < 4 && std::getenv("ZD_FILTER_DEBUG") != nullptr) {
            std::printf("%s (%d,%d) channel %d got %08x want %08x\n", what, x, y, ch, got.At(x, y), want.At(x, y));
          }
          ++off;
        }
      }
    }
  }
  return off;
}

// Every pixel through a per-pixel reference (bytes blue, green, red, alpha).
inline Pixels MapReference(const Pixels& in, const std::function<zd_filter_ref::Px(const zd_filter_ref::Px&)>& f) {
  Pixels out = in;
  for (std::uint32_t& w : out.Words) {
    // 0x80402010 unpacks to {16, 32, 64, 128}.
    const zd_filter_ref::Px p{static_cast<int>(w & 255), static_cast<int>(w >> 8 & 255),
                              static_cast<int>(w >> 16 & 255), static_cast<int>(w >> 24)};
    const zd_filter_ref::Px o = f(p);
    // Nothing is masked here, so f must return 0..255: a green of 256 would set red's lowest bit.
    w = static_cast<std::uint32_t>(o[3]) << 24 | static_cast<std::uint32_t>(o[2]) << 16 |
        static_cast<std::uint32_t>(o[1]) << 8 | static_cast<std::uint32_t>(o[0]);
  }
  return out;
}

}  // namespace graph_filter_d3d9
