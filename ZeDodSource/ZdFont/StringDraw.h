// The string drawing core: lays out a UTF-16 string in one font with a pen (advance,
// character spacing, kerning, line feeds) and measures it or draws it, from the texture cache
// through the graphics front end or from the memory-image cache into a pixel target.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdFont/FontRecord.h"

namespace ZeDod {

// A software image the memory-image path writes into (1, 2 or 4 bytes per pixel; 2 is
// 5:6:5, 4 is 8:8:8 with the alpha byte on top).
struct FontPixelTarget {
  std::uint8_t* Pixels;
  int Pitch;
  int Width;
  int Height;
  int BytesPerPixel;
};

struct StringDrawRequest {
  int Draw = 0;  // 1 draws, else measures
  int X = 0, Y = 0;
  float XF = 0, YF = 0;
  int IntegerPosition = 1;
  int Scaled = 0;
  double ScaleX = 1, ScaleY = 1;
  int Rotated = 0;
  float CentreX = 0, CentreY = 0;
  double Angle = 0;
  const WCHAR* Text = nullptr;
  int Length = -1;  // UTF-16 units, negative: up to the terminator
  unsigned Colour = 0xFFFFFF, EdgeColour = 0;  // 0x00RRGGBB
  FontHandleRecord* Font = nullptr;
  FontPixelTarget* Target = nullptr;  // memory-image destination, or null
  int Clip[4] = {0, 0, 0, 0};
  int Vertical = 0;
  int* SizeOut = nullptr;  // width, height
};

// The measured width, or -1 (texture cache without a device, a scaled or rotated request on
// the memory-image path, no working memory).
int DrawStringCore(const StringDrawRequest& request);

// Set while a string is being drawn or measured.
int IsStringDrawInProgress();

}  // namespace ZeDod
