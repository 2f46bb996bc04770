// The software renderer's shape rasterisers: filled rectangles, lines and line lists, filled
// circles and ovals (outlined or filled), each in one colour through the renderer's blend
// mode, blend parameter and draw-bright colour, clipped to the draw area and to the
// destination's own size. Colours are packed pixels of the destination's format (16-bit 5:6:5
// or 32-bit); other colour types draw nothing. None of them reports anything.
#pragma once

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

// One element of a line list: end points, colour, and a value the list does not read.
struct LineListEntry {
  int X1, Y1, X2, Y2;
  int Colour;
  int BlendParam;
};

// Corners in any order; right and bottom after ordering lie outside. Null: the whole image.
// Palette and alpha destinations are left unchanged.
void MemImg_FillRect(MEMIMG* destination, const RECT* rect, int colour);
// (x1, y1) is drawn, (x2, y2) never.
void MemImg_RasterLine(MEMIMG* destination, int x1, int y1, int x2, int y2, int colour);
void MemImg_RasterLineList(MEMIMG* destination, const LineListEntry* list, int count);
// Filled circle (the fill flag and the last two values are not read).
void MemImg_RasterCircle(MEMIMG* destination, int x, int y, int radius, int colour, int fill, int, int);
// Oval outline (fill 0) or filled oval (any other fill); negative radii draw as their
// absolute values, a zero radius nothing.
void MemImg_RasterOval(MEMIMG* destination, int x, int y, int radiusX, int radiusY, int colour, int fill, int, int);

}  // namespace ZeDod
