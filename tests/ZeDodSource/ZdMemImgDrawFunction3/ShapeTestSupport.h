// Changed-pixel sets and the shape tests' fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "ZeDodSource/ZdMemImgDrawFunction3/ZdMemImgDrawFunction3.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction3/ShapeModel.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction1/BlitTestSupport.h"

namespace ZeDod::testing_support {

using PixelSet = std::set<std::pair<int, int>>;  // (x, y)

// The pixels whose value differs between two snapshots of the same surface.
inline PixelSet ChangedPixels(Surface& s, const std::vector<std::uint32_t>& before) {
  PixelSet out;
  const auto after = s.all();
  for (int y = 0; y < s.image.Height; ++y) {
    for (int x = 0; x < s.image.Width; ++x) {
      const auto i = static_cast<std::size_t>(y) * static_cast<std::size_t>(s.image.Width) + static_cast<std::size_t>(x);
      if (after[i] != before[i]) out.insert({x, y});
    }
  }
  return out;
}

// Every pixel of rows y with columns x0..x1 (inclusive).
inline void AddRow(PixelSet* set, int y, int x0, int x1) {
  for (int x = x0; x <= x1; ++x) set->insert({x, y});
}

class ShapeTest : public BlitTest {};

}  // namespace ZeDod::testing_support
