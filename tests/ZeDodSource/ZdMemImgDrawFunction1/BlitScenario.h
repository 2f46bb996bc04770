// One point blit with random images, run through the library and through the plain model of
// ReferenceBlit.h: the test sweeps every combination of the call's variants with it, the fuzz
// target lets its input choose everything.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/ZdMemImgDrawFunction1.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction1/ReferenceBlit.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction1/RunTableWriter.h"

namespace ZeDod::testing_support {

// Where the scenario's choices come from: a seeded generator or the fuzzer's bytes.
class ScenarioPicker {
 public:
  virtual ~ScenarioPicker() = default;
  virtual std::uint32_t Next() = 0;
  std::uint32_t Below(std::uint32_t bound) { return bound == 0 ? 0 : Next() % bound; }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }
};

// The variants of one call; the sweep sets them, the picker fills the rest.
struct BlitVariant {
  int colorType;   // 0 or 1
  int sourceKind;  // 0 direct, 1 direct with alpha, 2 palette
  int mode;
  int param;          // may lie outside 0..255
  bool graph;         // a blend graph is passed
  std::uint32_t bright;
  int flag;           // transparency flag as passed
};

// Source pixels come from a small pool so that the colour key, runs and repeated values
// are frequent; alphas favour 0 and 255.
inline std::uint32_t PickScenarioPixel(ScenarioPicker& pick, const BlitVariant& v, std::uint32_t key,
                                       const std::vector<std::uint32_t>& pool) {
  if (v.sourceKind == 2) return pick.OneIn(4) ? key & 0xFF : pick.Below(256);
  std::uint32_t color = pick.OneIn(4) ? key : pool[pick.Below(static_cast<std::uint32_t>(pool.size()))];
  if (v.sourceKind == 1) {
    const std::uint32_t r = pick.Below(4);
    const std::uint32_t a = r == 0 ? 0 : r == 1 ? 255 : pick.Below(256);
    if (v.colorType == 1) return (color & 0xFFFFFF) | a << 24;
    return (color & 0xFFFF) | a << 16 | pick.Below(256) << 24;  // byte 3 carries nothing
  }
  return v.colorType == 1 ? color : color & 0xFFFF;
}

inline void StoreScenarioPixel(MEMIMG& image, int x, int y, std::uint32_t v) {
  const int bytes = GetMemImgPixelBytes(&image);
  std::memcpy(image.Pixels + static_cast<std::ptrdiff_t>(y) * image.Base->Pitch + x * bytes, &v,
              static_cast<std::size_t>(bytes));
}

inline std::uint32_t LoadScenarioPixel(const MEMIMG& image, int x, int y) {
  std::uint32_t v = 0;
  const int bytes = GetMemImgPixelBytes(&image);
  std::memcpy(&v, image.Pixels + static_cast<std::ptrdiff_t>(y) * image.Base->Pitch + x * bytes,
              static_cast<std::size_t>(bytes));
  return v;
}

// Builds the images, runs the blit and the model, and returns an empty string when they
// agree, otherwise a description of the first differing pixel.
inline std::string RunBlitScenario(const BlitVariant& v, ScenarioPicker& pick) {
  const int sourceWidth = pick.OneIn(6) ? 60 + static_cast<int>(pick.Below(20)) : 1 + static_cast<int>(pick.Below(9));
  const int sourceHeight = 1 + static_cast<int>(pick.Below(6));
  const bool alpha = v.sourceKind == 1;
  const bool palette = v.sourceKind == 2;
  // A key that no pixel can equal now and then (upper bits of a narrow source set).
  const std::uint32_t keyMask = palette ? 0xFF : v.colorType == 1 ? 0xFFFFFFFF : 0xFFFF;
  const std::uint32_t key = pick.Next() & (pick.OneIn(8) ? 0xFFFFFFFF : keyMask);
  // Sometimes the source is a view into a larger image, which must not take the run walk.
  const bool view = pick.OneIn(6);
  MEMIMG whole{}, source{}, destination{}, graph{};
  const int extra = view ? 2 : 0;
  SetupMemImg(&whole, sourceWidth + extra, sourceHeight + extra, key, v.colorType, palette ? 1 : 0, alpha ? 1 : 0);
  whole.Base->ColorKeyInUse = pick.OneIn(5) ? 0 : 1;
  // A palette source never takes part in alpha, whatever its alpha flag says.
  if (palette && pick.OneIn(3)) whole.Base->AlphaFlag = 1;

  std::vector<std::uint32_t> pool;
  for (int i = 0; i < 6; ++i) pool.push_back(pick.Next());
  for (int y = 0; y < whole.Height; ++y) {
    for (int x = 0; x < whole.Width; ++x) StoreScenarioPixel(whole, x, y, PickScenarioPixel(pick, v, key, pool));
  }
  if (palette) {
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t entry = pick.Next();
      if (v.colorType == 1) {
        std::memcpy(static_cast<std::uint8_t*>(whole.Base->Palette) + 4 * i, &entry, 4);
      } else {
        const std::uint16_t e = static_cast<std::uint16_t>(entry);
        std::memcpy(static_cast<std::uint8_t*>(whole.Base->Palette) + 2 * i, &e, 2);
      }
    }
  }
  if (view) {
    DeriveMemImg(&source, &whole, 1, 1, sourceWidth, sourceHeight);
  } else {
    DeriveMemImg(&source, &whole, 0, 0, whole.Width, whole.Height);
  }
  // A run table that matches the whole image, as a full transfer leaves it.
  if (!pick.OneIn(3)) {
    AttachRunTable(whole);
  }

  const int dw = 1 + static_cast<int>(pick.Below(sourceWidth > 50 ? 90 : 14));
  const int dh = 1 + static_cast<int>(pick.Below(10));
  SetupMemImg(&destination, dw, dh, 0, v.colorType, 0, 0);
  // Now and then a destination the blit must refuse: one that says it carries alpha.
  if (pick.OneIn(40)) destination.Base->AlphaFlag = 1;
  std::vector<std::uint32_t> expected;
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      std::uint32_t w = pick.OneIn(3) ? pool[pick.Below(6)] : pick.Next();
      if (v.colorType == 0) w &= 0xFFFF;
      StoreScenarioPixel(destination, x, y, w);
      expected.push_back(w);
    }
  }

  // A blend graph at least as large as the source, sometimes larger; rarely too small.
  if (v.graph) {
    const bool small = pick.OneIn(20);
    const int gw = small ? sourceWidth - 1 : sourceWidth + static_cast<int>(pick.Below(3));
    const int gh = small ? sourceHeight : sourceHeight + static_cast<int>(pick.Below(3));
    SetupMemImg(&graph, gw < 1 ? 1 : gw, gh, 0, MemImgColorSingle8, 0, 0);
    if (gw < 1) graph.Width = 0;
    for (int y = 0; y < gh; ++y) {
      for (int x = 0; x < graph.Width; ++x) graph.Pixels[static_cast<std::ptrdiff_t>(y) * graph.Base->Pitch + x] =
          static_cast<std::uint8_t>(pick.Below(256));
    }
    if (pick.OneIn(2)) {
      SetMemImgBlendGraphBorder(static_cast<int>(pick.Below(256)), static_cast<int>(pick.Below(256)));
    } else {
      for (std::uint8_t& f : MemImgBorderTable) f = static_cast<std::uint8_t>(pick.OneIn(4) ? 255 * pick.Below(2) : pick.Below(256));
    }
  }

  // A draw area inside the destination, usually all of it; a position that often clips.
  int area[4] = {0, 0, dw, dh};
  if (pick.OneIn(3)) {
    area[0] = static_cast<int>(pick.Below(static_cast<std::uint32_t>(dw)));
    area[1] = static_cast<int>(pick.Below(static_cast<std::uint32_t>(dh)));
    area[2] = area[0] + static_cast<int>(pick.Below(static_cast<std::uint32_t>(dw - area[0] + 1)));
    area[3] = area[1] + static_cast<int>(pick.Below(static_cast<std::uint32_t>(dh - area[1] + 1)));
  }
  const int px = pick.OneIn(2) ? 0 : static_cast<int>(pick.Below(static_cast<std::uint32_t>(dw + sourceWidth))) - sourceWidth;
  const int py = pick.OneIn(2) ? 0 : static_cast<int>(pick.Below(static_cast<std::uint32_t>(dh + sourceHeight))) - sourceHeight;

  SetMemImgDrawArea(area);
  SetMemImgBlendMode(v.mode, v.param);
  SetMemImgDrawBright(v.bright);
  RefState st{v.mode, v.param, v.bright, {area[0], area[1], area[2], area[3]}, MemImgBorderTable};
  const MEMIMG* graphArg = v.graph ? &graph : nullptr;
  ReferenceBlit(st, destination, expected, source, px, py, v.flag, graphArg);
  MemImg_BlitAtPoint(&destination, &source, px, py, v.flag, graphArg);

  std::string failure;
  for (int y = 0; y < dh && failure.empty(); ++y) {
    for (int x = 0; x < dw; ++x) {
      const std::uint32_t got = LoadScenarioPixel(destination, x, y);
      const std::uint32_t want = expected[static_cast<std::size_t>(y * dw + x)];
      if (got != want) {
        std::ostringstream out;
        out << std::hex << "pixel (" << std::dec << x << ", " << y << ") of " << dw << " x " << dh << ": blit 0x"
            << std::hex << got << ", model 0x" << want << std::dec << "; source " << sourceWidth << " x "
            << sourceHeight << (view ? " (view)" : "") << " at " << px << ", " << py << ", area " << area[0] << ","
            << area[1] << "," << area[2] << "," << area[3] << ", key in use " << whole.Base->ColorKeyInUse
            << ", run table " << whole.Base->RunTableValid;
        failure = out.str();
        break;
      }
    }
  }
  ReleaseMemImg(&source);
  ReleaseMemImg(&whole);
  ReleaseMemImg(&destination);
  if (v.graph) ReleaseMemImg(&graph);
  return failure;
}

}  // namespace ZeDod::testing_support
