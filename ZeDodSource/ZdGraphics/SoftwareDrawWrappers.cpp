// The software wrappers: each draw of the front end becomes one rasteriser call on the current
// draw-target image with the current blend image.
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"

#include <algorithm>

#include "ZeDodSource/ZdMemImgDrawFunction1/ZdMemImgDrawFunction1.h"

namespace ZeDod {

namespace {

// The constant table stays untouched as the source for ResetSoftwareRasterisers; the wrappers call
// through the changeable copy below it.
const SoftwareRasterisers LibraryRasterisers = {
    MemImg_BlitAtPoint, MemImg_BlitStretched, MemImg_BlitRotated, MemImg_RasterTriangle, MemImg_FillRect,
    MemImg_RasterLine,  MemImg_RasterLineList, MemImg_RasterCircle, MemImg_RasterOval};
SoftwareRasterisers Rasterisers = LibraryRasterisers;

// The target, or null when there is nothing set up to draw into.
MEMIMG* Target() {
  MEMIMG* target = GetSoftwareDrawTarget();
  return target != nullptr && CheckValidMemImg(target) ? target : nullptr;
}

// Null covers both a missing graph and one without a valid image. The blit wrappers take it as a
// reason to draw nothing.
const MEMIMG* ImageOf(const GraphRecord* graph) {
  return graph != nullptr && CheckValidMemImg(&graph->Image) ? &graph->Image : nullptr;
}

int CurrentBlendParam() {
  const SoftwareDrawHost& host = GetSoftwareDrawHost();
  return host.GetBlendParam();
}

}  // namespace

SoftwareRasterisers& GetSoftwareRasterisers() { return Rasterisers; }
void ResetSoftwareRasterisers() { Rasterisers = LibraryRasterisers; }

// Like the other wrappers, it returns 0 even when a missing target or source means nothing was
// drawn, so the result says nothing about success.
int SoftBlitGraph(int x, int y, const GraphRecord* graph, int transparent) {
  MEMIMG* target = Target();
  const MEMIMG* source = ImageOf(graph);
  if (target != nullptr && source != nullptr) {
    Rasterisers.BlitAtPoint(target, source, x, y, transparent, GetSoftwareBlendImage());
  }
  return 0;
}

int SoftBlitGraphStretched(int x1, int y1, int x2, int y2, const GraphRecord* graph, int transparent) {
  MEMIMG* target = Target();
  const MEMIMG* source = ImageOf(graph);
  if (target != nullptr && source != nullptr) {
    const RECT rect{x1, y1, x2, y2};  // unsorted: reversed corners mirror
    Rasterisers.BlitStretched(target, source, &rect, transparent, GetSoftwareBlendImage());
  }
  return 0;
}

// The centre is cut to whole pixels towards zero, so 10.9 becomes 10 and -0.5 becomes 0. One scale
// serves both axes, and transparency is always requested.
int SoftBlitGraphRotated(float x, float y, const GraphRecord* graph, double scale, double angle) {
  MEMIMG* target = Target();
  const MEMIMG* source = ImageOf(graph);
  if (target != nullptr && source != nullptr) {
    const float s = static_cast<float>(scale);
    Rasterisers.BlitRotated(target, source, static_cast<int>(x), static_cast<int>(y), static_cast<float>(angle), s, s,
                            1, 0, 0, GetSoftwareBlendImage());
  }
  return 0;
}

// Scale and angle widen to double and are narrowed back to float in the call, which loses nothing.
int SoftBlitGraphRotatedF(const GraphRecord* graph, float x, float y, float scale, float angle) {
  return SoftBlitGraphRotated(x, y, graph, scale, angle);
}

// A null graph means a flat shape in the given colour; otherwise the u and v of each vertex select
// the part of the graph. The range test picks the routine, and both routes draw into the same
// target.
int SoftDrawTriangle(const int* vertices, const GraphRecord* graph, int transparent, int colour) {
  MEMIMG* target = Target();
  if (target == nullptr) return 0;
  // A shape or a graph beyond the triangle primitive's fixed-point range (zoomed far past the
  // screen, or a corner slid far off it) is clipped to the draw area by the rasteriser for such
  // triangles.
  const int xy[6] = {vertices[0], vertices[1], vertices[4], vertices[5], vertices[8], vertices[9]};
  if (!MemImg_TriangleInFixedRange(xy)) {
    if (graph == nullptr) {
      // The far routines are called directly, not through the Rasterisers table, so a replaced
      // RasterTriangle entry doesn't see these triangles.
      MemImg_RasterFarTriangle(target, xy, colour);
    } else if (const MEMIMG* source = ImageOf(graph)) {
      MemImg_RasterFarTexturedTriangle(target, source, vertices, transparent, GetSoftwareBlendImage());
    }
  } else {
    Rasterisers.RasterTriangle(target, ImageOf(graph), vertices, transparent, GetSoftwareBlendImage(), colour);
  }
  return 0;
}

// Corners come in rows: 1 and 2 take the top edge of the graph, 3 and 4 the bottom. The two
// triangles share the edge from 2 to 3. For a 64 by 32 graph the first covers (0, 0), (64, 0), (0,
// 32) and the second (64, 0), (0, 32), (64, 32).
int SoftBlitGraphDeformed(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, const GraphRecord* graph,
                          int transparent) {
  if (graph == nullptr) return 0;
  const int w = graph->Width, h = graph->Height;
  const int first[12] = {x1, y1, 0, 0, x2, y2, w, 0, x3, y3, 0, h};
  const int second[12] = {x2, y2, w, 0, x3, y3, 0, h, x4, y4, w, h};
  SoftDrawTriangle(first, graph, transparent, 0);
  SoftDrawTriangle(second, graph, transparent, 0);
  return 0;
}

int SoftBlitGraphDeformedF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           const GraphRecord* graph, int transparent) {
  // Whole pixels, truncated; a corner beyond what an int holds stops at its end (converting it
  // as it stands has no defined result).
  const auto whole = [](float v) {
    // Only a NaN differs from itself; it becomes 0 because clamp would let it through to the
    // conversion.
    if (!(v == v)) return 0;
    // The clamp is done in double because float cannot hold 2147483647 exactly. A corner at
    // 3000000000 therefore ends at 2147483647.
    return static_cast<int>(std::clamp(static_cast<double>(v), -2147483648.0, 2147483647.0));
  };
  return SoftBlitGraphDeformed(whole(x1), whole(y1), whole(x2), whole(y2), whole(x3), whole(y3), whole(x4), whole(y4),
                               graph, transparent);
}

int SoftFillBox(int x1, int y1, int x2, int y2, int colour) {
  MEMIMG* target = Target();
  if (target != nullptr) {
    const RECT rect{x1, y1, x2, y2};
    Rasterisers.FillRect(target, &rect, colour);
  }
  return 0;
}

// The right and bottom edges are exclusive, hence the - 1: a box from 10 to 20 draws its lines at
// 10 and 19. The four lines run corner to corner and close where they began, all carrying the same
// blend parameter.
int SoftDrawBoxFrame(int x1, int y1, int x2, int y2, int colour) {
  const int param = CurrentBlendParam();
  const LineListEntry lines[4] = {{x1, y1, x2 - 1, y1, colour, param},
                                  {x2 - 1, y1, x2 - 1, y2 - 1, colour, param},
                                  {x2 - 1, y2 - 1, x1, y2 - 1, colour, param},
                                  {x1, y2 - 1, x1, y1, colour, param}};
  return SoftDrawLineList(lines, 4);
}

int SoftDrawLine(int x1, int y1, int x2, int y2, int colour) {
  MEMIMG* target = Target();
  if (target != nullptr) Rasterisers.RasterLine(target, x1, y1, x2, y2, colour);
  return 0;
}

// Only the colour varies; the other rasteriser arguments are fixed here.
int SoftDrawCircle(int colour) {
  MEMIMG* target = Target();
  if (target != nullptr) Rasterisers.RasterCircle(target, 16, 16, 10, colour, 1, 0, 0);
  return 0;
}

int SoftDrawOval(int x, int y, int radiusX, int radiusY, int colour, int fill) {
  MEMIMG* target = Target();
  if (target != nullptr) Rasterisers.RasterOval(target, x, y, radiusX, radiusY, colour, fill, 0, 0);
  return 0;
}

// Only a fill of exactly 1 gives a solid triangle; any other value draws the three edges as a line
// list.
int SoftDrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, int colour, int fill) {
  if (fill == 1) {
    const int xy[6] = {x1, y1, x2, y2, x3, y3};
    // Thin triangles go to a routine of their own, outside the Rasterisers table, and return
    // before the ordinary path so they aren't drawn twice.
    if (MemImg_TriangleIsThin(xy)) {
      MEMIMG* target = Target();
      if (target != nullptr) MemImg_RasterTriangleByCentres(target, xy, colour);
      return 0;
    }
    // The texture coordinates are zero because the null graph passed below makes this a flat
    // shape.
    const int vertices[12] = {x1, y1, 0, 0, x2, y2, 0, 0, x3, y3, 0, 0};
    return SoftDrawTriangle(vertices, nullptr, 0, colour);
  }
  const int param = CurrentBlendParam();
  const LineListEntry lines[3] = {
      {x1, y1, x2, y2, colour, param}, {x2, y2, x3, y3, colour, param}, {x3, y3, x1, y1, colour, param}};
  return SoftDrawLineList(lines, 3);
}

// Here the corners run around the outline, unlike the row order of SoftBlitGraphDeformed, and the
// split is from 2 to 4. The square (0, 0), (10, 0), (10, 10), (0, 10) becomes one triangle at (0,
// 0) and one at (10, 10), sharing the other two corners.
int SoftDrawQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int colour) {
  const int first[12] = {x1, y1, 0, 0, x2, y2, 0, 0, x4, y4, 0, 0};
  const int second[12] = {x3, y3, 0, 0, x4, y4, 0, 0, x2, y2, 0, 0};
  SoftDrawTriangle(first, nullptr, 0, colour);
  SoftDrawTriangle(second, nullptr, 0, colour);
  return 0;
}

int SoftDrawLineList(const LineListEntry* list, int count) {
  MEMIMG* target = Target();
  // A null or empty list never reaches the rasteriser. The box frame and the triangle outline also
  // end here, so they share this check and the target test.
  if (target != nullptr && list != nullptr && count > 0) Rasterisers.RasterLineList(target, list, count);
  return 0;
}

}  // namespace ZeDod
