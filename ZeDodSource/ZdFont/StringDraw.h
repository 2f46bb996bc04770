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
  // 4-byte pixels holding a 5:6:5 colour in the low word and the alpha in the third byte.
  int Colour565 = 0;
};

// How a font screen reaches the draw target: at a point, stretched over a rectangle, or a
// view of part of it turned about a centre.
struct FontScreenBlit {
  enum Kind { AtPoint, Stretched, Rotated };
  Kind How = AtPoint;
  int Antialiased = 0;
  int Clip[4] = {0, 0, 0, 0};  // the draw area during the blit
  int X = 0, Y = 0;            // at a point: the top-left
  int Rect[4] = {0, 0, 0, 0};  // stretched: destination x1, y1, x2, y2
  int View[4] = {0, 0, 0, 0};  // the part of the font screen drawn (x, y, width, height); width 0: all
  int CentreX = 0, CentreY = 0;  // rotated: where the view's centre lands
  float Angle = 0, ScaleX = 1, ScaleY = 1;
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
  // The target is the font screen of this kind (1: the antialiased types'), or -1 when it is
  // not a font screen.
  int FontScreen = -1;
  int Clip[4] = {0, 0, 0, 0};
  int Vertical = 0;
  int* SizeOut = nullptr;  // width, height
};

// The measured width, or -1 (texture cache without a device, a scaled or rotated request on
// the memory-image path, no working memory).
int DrawStringCore(const StringDrawRequest& request);

// The drawing paths by cache kind, each ending in DrawStringCore; all return 0. The texture
// paths do nothing for a memory-image font. The memory-image paths go through a font screen
// when the blend mode or an antialiased type needs the whole string blended at once.
struct StringPathArgs {
  int X = 0, Y = 0;
  float XF = 0, YF = 0;
  int IntegerPosition = 1;
  double ScaleX = 1, ScaleY = 1;
  float CentreX = 0, CentreY = 0;
  double Angle = 0;
  const WCHAR* Text = nullptr;
  int Length = -1;
  unsigned Colour = 0xFFFFFF, EdgeColour = 0;
  FontHandleRecord* Font = nullptr;
  int Vertical = 0;
};
int DrawStringFromTextureCache(const StringPathArgs& a);
int DrawExtendedStringFromTextureCache(const StringPathArgs& a);
int DrawRotatedStringFromTextureCache(const StringPathArgs& a);
int DrawStringThroughMemImage(const StringPathArgs& a);
int DrawExtendedStringThroughMemImage(const StringPathArgs& a);
int DrawRotatedStringThroughMemImage(const StringPathArgs& a);

// What RenderStringToFontScreen leaves: which screen, the string's size, its rectangle on the
// screen and the draw area in force before.
struct FontScreenRender {
  int Antialiased = 0;
  int Size[2] = {0, 0};
  int Rect[4] = {0, 0, 0, 0};
  int SavedArea[4] = {0, 0, 0, 0};
};
// Draws the string horizontally at (0, 0) of the font screen of its kind over a background
// of the screen's transparent colour; -1 when there is no font screen.
int RenderStringToFontScreen(const StringPathArgs& a, FontScreenRender* out);

// An 0x00RRGGBB colour as a raw pixel value of the target (5:6:5 on 16-bit colour).
std::uint32_t PackFontColour(const FontPixelTarget& target, unsigned rgb);

// Set while a string is being drawn or measured.
int IsStringDrawInProgress();

}  // namespace ZeDod
