// The software renderer's global draw state and the lookup tables that replace divisions
// by 63 and 255 in its blends.
#include <algorithm>
#include <cstring>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

int MemImgDefaultColorType = MemImgColorXrgb8;
int MemImgDrawArea[4] = {0, 0, 0, 0};
int MemImgBlendMode = 0;
int MemImgBlendParam = 255;
std::uint32_t MemImgDrawBright = 0xFFFFFF;
std::uint8_t MemImgBorderTable[256];

std::uint8_t MemImgLerp6Table[64][64][64];
int MemImgMulTable[256][256];
int MemImgSignedMulTable[256][512];

int InitializeMemImgTables() {
  for (int a = 0; a < 64; ++a) {
    for (int s = 0; s < 64; ++s) {
      for (int d = 0; d < 64; ++d) MemImgLerp6Table[a][s][d] = static_cast<std::uint8_t>((a * s + (63 - a) * d) / 63);
    }
  }
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 256; ++j) MemImgMulTable[i][j] = i * j / 255;
    MemImgSignedMulTable[i][0] = 0;
    // C++ division truncates toward zero, as the table wants for negative differences.
    for (int d = -255; d <= 255; ++d) MemImgSignedMulTable[i][256 + d] = i * d / 255;
  }
  return 0;
}

int SetMemImgDefaultColorType(int colorType) {
  MemImgDefaultColorType = colorType;
  return 0;
}

int SetMemImgDrawArea(const int* area) {
  std::memcpy(MemImgDrawArea, area, sizeof MemImgDrawArea);
  return 0;
}

int SetMemImgBlendMode(int blendMode, int blendParam) {
  MemImgBlendMode = blendMode;
  MemImgBlendParam = blendParam;
  return 0;
}

int SetMemImgDrawBright(std::uint32_t color) {
  MemImgDrawBright = color;
  return 0;
}

void SetMemImgBlendGraphBorder(int borderParam, int borderRange) {
  // The one caller clamps both; out-of-range values are clamped here too so that a range of
  // -1 cannot divide by zero.
  borderParam = std::clamp(borderParam, 0, 255);
  borderRange = std::clamp(borderRange, 0, 255);
  const int r = borderRange + 1;
  const int t = borderParam * (65536 / r + 256) / 256;
  for (int i = 0; i < 256; ++i) MemImgBorderTable[i] = static_cast<std::uint8_t>(std::clamp(i * 256 / r + 256 - t, 0, 255));
}

}  // namespace ZeDod
