// What the sample game (written by tools/eventdata) shows in a 640 x 480 window at its first
// frames, as a window read-back: the tiles of its first map and the movie in its corner. The
// movie runs on the wall clock, so comparisons of two reads leave its corner out. And the
// fixture of the cases that play it in a real window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel32/Kernel32Time.h"
#include "platform/user32/User32.h"
#include "tests/support/WindowPixels.h"
#include "tools/eventdata/SampleEventData.h"

namespace zd_test {

inline int ChannelOf(std::uint32_t pixel, int shift) { return static_cast<int>(pixel >> shift & 0xFF); }

inline bool InSampleMovie(int x, int y) {
  return x >= kSampleMovieX && x < kSampleMovieX + 160 * kSampleMovieZoom / 100 && y >= kSampleMovieY &&
         y < kSampleMovieY + 120 * kSampleMovieZoom / 100;
}

// Tile centres of the sample's first map above the opening message (y 304 down) that show the
// colour of their chip.
inline int SampleTilesShown(const WindowPixels& pixels) {
  const MapData sample = SampleMap();
  const std::vector<std::uint32_t> colours = SampleChipColours();
  int shown = 0;
  for (int tx = 0; tx < 20; ++tx)
    for (int ty = 0; ty * 32 + 16 < 304; ++ty) {
      const std::int32_t chip = sample.layers[0][static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)];
      shown += pixels.At(tx * 32 + 16, ty * 32 + 16) == colours[static_cast<std::size_t>(chip)];
    }
  return shown;
}

// The distinct colours of the movie's corner: its bars and ramps give dozens.
inline std::size_t SampleMovieColours(const WindowPixels& pixels) {
  std::set<std::uint32_t> colours;
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x)
      if (InSampleMovie(x, y)) colours.insert(pixels.At(x, y));
  return colours.size();
}

// Pixels of the 640 x 480 read `a` more than 1 apart from `b` in some channel outside the
// movie's corner, the first of them described in `first` ("shows ..., <bName> ..."); -1 when
// a read has another size.
inline int SamplePixelsApart(const WindowPixels& a, const WindowPixels& b, const char* bName, std::string* first) {
  *first = "";
  if (a.width != 640 || a.height != 480 || b.width != 640 || b.height != 480) {
    *first = "a read is " + std::to_string(a.width) + " x " + std::to_string(a.height);
    return -1;
  }
  int apart = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      if (InSampleMovie(x, y)) continue;
      const std::uint32_t p = a.At(x, y), q = b.At(x, y);
      bool far = false;
      for (int shift : {0, 8, 16}) far |= std::abs(ChannelOf(p, shift) - ChannelOf(q, shift)) > 1;
      if (far && apart++ == 0) {
        char text[128];
        std::snprintf(text, sizeof text, "(%d,%d) shows %06X, %s %06X", x, y, p, bName, q);
        *first = text;
      }
    }
  return apart;
}

// Cases that play the sample in a real window (skipped without a display): no sound device,
// message boxes answered without a window, and the local time fixed (the screenshot notice
// names its file by it) so that every run shows the same.
class SampleWindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ZdSetMessageBoxHeadless(true);
    static const SYSTEMTIME fixed{2026, 12, 1, 14, 6, 0, 0, 0};
    ZdClockSetLocalTimeOverride(&fixed);
  }
  void TearDown() override { ZdClockSetLocalTimeOverride(nullptr); }
};

}  // namespace zd_test
