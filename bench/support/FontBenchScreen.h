// The font module drawing into an 800 x 600 32-bit screen in memory: what the text benchmarks
// draw on, with no window or device under it.
#pragma once

#include <cstdint>
#include <vector>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFont/FontGraphics.h"
#include "ZeDodSource/ZdFont/ZdFont.h"

namespace zd_bench {

inline constexpr int kFontScreenWidth = 800, kFontScreenHeight = 600;
inline std::vector<std::uint32_t> g_fontScreen(kFontScreenWidth * kFontScreenHeight);

// Starts the font module (UTF-8 strings) with the memory screen as its draw target and area.
inline void StartFontsOnMemoryScreen() {
  ZeDod::UseUtf8CharCode();
  ZeDod::GetFontGraphics().GetDrawTargetPixels = [](ZeDod::FontPixelTarget* t) {
    *t = {reinterpret_cast<std::uint8_t*>(g_fontScreen.data()), kFontScreenWidth * 4, kFontScreenWidth,
          kFontScreenHeight, 4};
    return 0;
  };
  ZeDod::GetFontGraphics().GetDrawArea = [](int* r) {
    r[0] = r[1] = 0;
    r[2] = kFontScreenWidth;
    r[3] = kFontScreenHeight;
  };
  ZeDod::StartFontModule();
}

}  // namespace zd_bench
