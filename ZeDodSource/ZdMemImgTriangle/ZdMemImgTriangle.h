// The software renderer's triangle primitive: one triangle drawn into a MEMIMG, textured from
// a source MEMIMG (palette or direct, with or without alpha, through an optional blend image)
// or flat in one colour, under the renderer's blend kind, parameter and brightness, clipped to
// the draw area and to the destination.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

// One vertex: destination pixel x, y and source texel u, v.
struct MemImgTriangleVertex {
  std::int32_t X, Y, U, V;
};

// vertices: three MemImgTriangleVertex records (12 ints) in any order. source null: a flat
// triangle of `colour` (a pixel of the destination's format). Nothing is drawn for mismatched
// colour types, palette or alpha destinations, a zero-area triangle, vertices outside
// -8192..8191, a source larger than 8191 pixels, or a blend image smaller than the source.
void MemImg_RasterTriangle(MEMIMG* destination, const MEMIMG* source, const int* vertices, int transparent,
                           const MEMIMG* blendImage, int colour);

// True when the three points (x1, y1, x2, y2, x3, y3) lie in -8192..8191, where
// MemImg_RasterTriangle takes them.
bool MemImg_TriangleInFixedRange(const int* xy);

// A flat triangle on the points (x1, y1, x2, y2, x3, y3), which may lie anywhere an int holds:
// inside -8192..8191 exactly as MemImg_RasterTriangle draws it, beyond that the rows and columns
// it covers within the draw area, computed exactly (a shape zoomed far beyond the image).
void MemImg_RasterFarTriangle(MEMIMG* destination, const int* xy, int colour);

// True when a triangle on the points (x1, y1, x2, y2, x3, y3) has an edge that runs more than
// two columns a row or more than two rows a column: as flat as a pixel, or a long spike. Where
// pixel centres sit half a pixel apart such a triangle lights other pixels (a whole row, or
// none), not the same ones one off along an edge, so every back end draws it by the centres
// MemImg_RasterTriangleByCentres takes.
inline bool MemImg_TriangleIsThin(const int* xy) {
  for (int e = 0; e < 3; ++e) {
    const int a = e, b = (e + 1) % 3;
    const std::int64_t dx = std::abs(std::int64_t{xy[2 * b]} - xy[2 * a]);
    const std::int64_t dy = std::abs(std::int64_t{xy[2 * b + 1]} - xy[2 * a + 1]);
    if (dx != 0 && dy != 0 && (dx > 2 * dy || dy > 2 * dx)) return true;
  }
  return false;
}

// A flat triangle on the points (x1, y1, x2, y2, x3, y3), anywhere an int holds, drawn by pixel
// centres: the pixels of the draw area whose centres (x + 1/2, y + 1/2) lie inside it, a centre
// on an edge lit only on the span's left end.
void MemImg_RasterTriangleByCentres(MEMIMG* destination, const int* xy, int colour);

// A textured triangle whose x and y may lie anywhere an int holds (u and v, the source and the
// blend image as MemImg_RasterTriangle takes them): inside -8192..8191 exactly as
// MemImg_RasterTriangle draws it, beyond that the pixels MemImg_RasterFarTriangle covers, each
// with the texel of the exact affine map from the vertices' pixels to their texel positions (a
// picture drawn on corners far off the screen).
void MemImg_RasterFarTexturedTriangle(MEMIMG* destination, const MEMIMG* source, const int* vertices,
                                      int transparent, const MEMIMG* blendImage);

}  // namespace ZeDod
