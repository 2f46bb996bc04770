// The shape entries and the graph entries drawn at a point, stretched, rotated, flipped and
// through a blend graph; the transformed, four-corner, tiled and source-rectangle entries are
// in DrawEntryTransform.cpp.
#include "ZeDodSource/ZdGraphics/DrawEntry.h"

#include <algorithm>
#include <cmath>

#include "ZeDodSource/ZdGraphics/DrawEntryFrame.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"

namespace ZeDod {

// Draws lines, boxes, ovals, triangles and graphs by handing a shared runner two callbacks: one
// gives the rectangle touched, the other draws through the device back end or the software path.
// Several entries only rework their arguments and pass on: flips become stretches with swapped
// corners, and odd-width upright or level lines become filled boxes. Slanted and even-width lines
// bypass the runner and do its preparation themselves. The lookup here yields the graph to draw or
// null; on null the caller must read the result, 0 for an empty draw area and -1 for a refusal.
GraphRecord* LookUpGraphForDraw(HandleValue handle, bool checkLibrary, int* result) {
  *result = -1;
  if (checkLibrary && !LibraryInitialised()) return nullptr;
  // Nothing can show in an empty area, so this is reported as 0 rather than as a failure, and
  // before the handle is even looked up.
  if (GetDrawSettings().DrawAreaEmpty) {
    *result = 0;
    return nullptr;
  }
  WaitWhileInactiveIfNeeded();
  GraphRecord* graph = GetGraphRecord(handle, 0);
  if (graph == nullptr || graph->Shared == nullptr) return nullptr;
  // A movie graph shows the frame its movie's clock has reached.
  if (graph->Shared->MovieHandle >= 0) {
    GetGraphicsModuleHost().UpdateMovieFrame(handle);
    // The record is fetched and checked afresh after the host call, so no pointer from before it
    // is used.
    graph = GetGraphRecord(handle, 0);
    if (graph == nullptr || graph->Shared == nullptr) return nullptr;
  }
  const int blend = GetDrawSettings().BlendGraph;
  // The size of the blend graph matters here only for software drawing; the device path skips the
  // test.
  if (blend > 0 && !DeviceRendering() && IsBlendGraphTooSmall(graph, blend) != 0) return nullptr;
  return graph;
}

namespace {

RECT Sorted(int x1, int y1, int x2, int y2) {
  // Stretch corners may come in either order, as a swapped pair mirrors the graph, but a rectangle
  // needs left before right and top before bottom.
  return RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// The bounding box of the graph rotated and scaled about its centre, grown by 5.
RECT RotatedRect(const GraphRecord& g, int centreX, int centreY, double scale, double sine, double cosine) {
  // The second half is the remainder, so odd sizes keep their full extent: a width of 5 gives -2
  // and 3.
  const int xs[2] = {-(g.Width / 2), g.Width - g.Width / 2};
  const int ys[2] = {-(g.Height / 2), g.Height - g.Height / 2};
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  // Bit 0 of i picks the x side and bit 1 the y side. The first corner seeds the bounds, since a
  // box seeded with 0 would stretch to the screen origin.
  for (int i = 0; i < 4; ++i) {
    const double x = xs[i & 1], y = ys[i >> 1];
    const double rx = (x * cosine - y * sine) * scale + centreX;
    const double ry = (y * cosine + x * sine) * scale + centreY;
    if (i == 0 || rx < minX) minX = rx;
    if (i == 0 || ry < minY) minY = ry;
    if (i == 0 || rx > maxX) maxX = rx;
    if (i == 0 || ry > maxY) maxY = ry;
  }
  // The casts cut towards zero, which can move an edge inwards by less than a pixel; the margin
  // covers that.
  return RECT{static_cast<LONG>(minX - 5), static_cast<LONG>(minY - 5), static_cast<LONG>(maxX + 5),
              static_cast<LONG>(maxY + 5)};
}

// The part of the segment (ax, ay)-(bx, by) inside the draw area grown by `margin` on every
// side, cut there in place; false when none of it is.
bool CutToGrownDrawArea(double& ax, double& ay, double& bx, double& by, double margin) {
  const int* area = GetDrawSettings().DrawArea;
  const double low[2] = {area[0] - margin, area[1] - margin}, high[2] = {area[2] + margin, area[3] + margin};
  const double from[2] = {ax, ay}, along[2] = {bx - ax, by - ay};
  // The visible part is kept as a range of the fraction along the segment, narrowed by each axis
  // in turn. With x from -100 to 300 and a grown area from -10 to 210, enter becomes 0.225 and
  // leave 0.775, giving x from -10 to 210.
  double enter = 0.0, leave = 1.0;
  for (int axis = 0; axis < 2; ++axis) {
    // A segment parallel to this axis's limits would divide by zero: it is either outside them
    // altogether or not narrowed by them.
    if (along[axis] == 0.0) {
      if (from[axis] < low[axis] || from[axis] > high[axis]) return false;
      continue;
    }
    double t0 = (low[axis] - from[axis]) / along[axis], t1 = (high[axis] - from[axis]) / along[axis];
    // A segment running towards lower coordinates meets the high limit first.
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  if (enter > leave) return false;
  // The start is saved because ax and ay are overwritten before the far end is worked out from
  // them.
  const double x0 = ax, y0 = ay;
  ax = x0 + along[0] * enter, ay = y0 + along[1] * enter;
  bx = x0 + along[0] * leave, by = y0 + along[1] * leave;
  return true;
}

// The even-thickness (or slanted) line as a quadrangle; it has no frame of its own. Its corners
// are taken in double precision: a float holds a corner millions of pixels out to a pixel or
// worse, which widened a long line's band and at a hundred million pixels left it no width.
int DrawLineQuadrangle(int x1, int y1, int x2, int y2, std::uint32_t colour, int thickness) {
  WaitWhileInactiveIfNeeded();
  const bool device = DeviceRendering();
  if (device) ApplyScreenProjection();
  // Widened before subtracting, so far-apart ends cannot overflow an int. The two differences have
  // opposite senses, which makes (dy, dx) perpendicular to the line.
  const double dx = static_cast<double>(x1) - x2, dy = static_cast<double>(y2) - y1;
  const double length = std::sqrt(dx * dx + dy * dy);
  // A line of no length has no direction to be thick across: nothing to draw.
  if (!(length > 0.0)) return 0;
  // Scales the perpendicular to half the thickness. For (0, 0) to (30, 40) at thickness 10, the
  // length is 50 and k is 0.1, so the offset is (4, -3), 5 long.
  const double k = (1.0 / length) * (thickness * 0.5);
  const double ox = k * dy, oy = k * dx;
  double ax = x1, ay = y1, bx = x2, by = y2;
  // Captures the ends by reference, so calling it again after the cut gives the corners of the
  // shortened line. The offset stays the same because cutting does not change the direction.
  const auto cornersOf = [&](double* c) {
    const double corners[8] = {ax + ox, ay + oy, bx + ox, by + oy, bx - ox, by - oy, ax - ox, ay - oy};
    std::copy(corners, corners + 8, c);
  };
  double c[8];
  cornersOf(c);
  // The devices take the corners as floats and the software triangles as ints: a line reaching
  // beyond what those hold well enough is cut to its part that can show, the draw area grown by
  // more than the half thickness, so the band's cut ends lie outside the area. (The software
  // triangles walk ints anywhere exactly, so a line whose corners an int holds keeps them.)
  const bool intsHold = std::all_of(c, c + 8, [](double v) { return std::abs(v) < 2147483647.0; });
  const double margin = thickness * 0.5 + 2.0;
  const int* area = GetDrawSettings().DrawArea;
  const bool reachesOut = std::min(ax, bx) < area[0] - margin || std::min(ay, by) < area[1] - margin ||
                          std::max(ax, bx) > area[2] + margin || std::max(ay, by) > area[3] + margin;
  if ((device && reachesOut) || !intsHold) {
    // No part of the line comes near the draw area, so there is nothing to draw and that is not an
    // error.
    if (!CutToGrownDrawArea(ax, ay, bx, by, margin)) return 0;
    cornersOf(c);
  }
  if (device) {
    float corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = static_cast<float>(c[i]);
    Graphics_Backend_DrawQuadrangle(corners, colour, 1);
  } else {
    EnsureSoftwareDrawTarget();
    int w[8];
    for (int i = 0; i < 8; ++i) w[i] = static_cast<int>(c[i]);
    SoftDrawQuad(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], static_cast<int>(colour));
  }
  return 0;
}

int DrawThickLine(int x1, int y1, int x2, int y2, std::uint32_t colour, int thickness) {
  // DrawLineShape sends thicknesses above 1 here, and this sends the rest back as 1, so the two
  // cannot call each other endlessly.
  if (thickness <= 1) return DrawLineShape(x1, y1, x2, y2, colour, 1);
  // An odd thickness centres exactly on a pixel column or row: 5 at x 10 fills from 8 to 13. An
  // even one has no middle pixel and goes to the quadrangle.
  if (thickness % 2 == 1) {
    const int half = thickness / 2;
    if (x1 == x2) return FillBoxShape(x1 - half, y1, x1 - half + thickness, y2, colour);
    if (y1 == y2) return FillBoxShape(x1, y1 - half, x2, y1 - half + thickness, colour);
  }
  return DrawLineQuadrangle(x1, y1, x2, y2, colour, thickness);
}

}  // namespace

// ---------------------------------------------------------------- shapes

int DrawLineShape(int x1, int y1, int x2, int y2, std::uint32_t colour, int thickness) {
  if (thickness > 1) return DrawThickLine(x1, y1, x2, y2, colour, thickness);
  return RunShape(
      [&] {
        const int t = thickness;
        // The extra 1 is there because a RECT leaves out its right and bottom edges, while the
        // line's end pixel counts.
        return RECT{std::min(x1, x2) - t, std::min(y1, y2) - t, std::max(x1, x2) + t + 1, std::max(y1, y2) + t + 1};
      },
      [&](bool device) {
        return device ? Graphics_Backend_DrawLine(x1, y1, x2, y2, colour)
                      : SoftDrawLine(x1, y1, x2, y2, static_cast<int>(colour));
      });
}

int DrawThickLineShape(int x1, int y1, int x2, int y2, std::uint32_t colour, int thickness) {
  return DrawThickLine(x1, y1, x2, y2, colour, thickness);
}

int DrawBoxShape(int x1, int y1, int x2, int y2, std::uint32_t colour, int fill) {
  return fill ? FillBoxShape(x1, y1, x2, y2, colour) : DrawBoxFrameShape(x1, y1, x2, y2, colour);
}

int FillBoxShape(int x1, int y1, int x2, int y2, std::uint32_t colour) {
  return RunShape([&] { return RECT{x1, y1, x2, y2}; },
                  [&](bool device) {
                    return device ? Graphics_Backend_FillBox(x1, y1, x2, y2, colour)
                                  : SoftFillBox(x1, y1, x2, y2, static_cast<int>(colour));
                  });
}

int DrawBoxFrameShape(int x1, int y1, int x2, int y2, std::uint32_t colour) {
  return RunShape([&] { return RECT{x1, y1, x2, y2}; },
                  [&](bool device) {
                    return device ? Graphics_Backend_DrawBoxFrame(x1, y1, x2, y2, colour)
                                  : SoftDrawBoxFrame(x1, y1, x2, y2, static_cast<int>(colour));
                  });
}

// The program's one circle: centre (16, 16), radius 10, filled.
int DrawCircleShape(int, int, int, std::uint32_t colour, int) {
  // The disc spans 6 to 26 both ways; this box holds it with a pixel to spare at the left and top.
  return RunShape([] { return RECT{5, 5, 27, 27}; },
                  [&](bool device) {
                    return device ? Graphics_Backend_DrawCircle(colour) : SoftDrawCircle(static_cast<int>(colour));
                  });
}

int DrawOvalShape(int x, int y, int radiusX, int radiusY, std::uint32_t colour, int fill) {
  if (GetDrawSettings().DrawAreaEmpty) return 0;
  // A radius of zero or less draws nothing and still returns 0.
  if (radiusX <= 0 || radiusY <= 0) return 0;
  return RunShape([&] { return RECT{x - radiusX - 1, y - radiusY - 1, x + radiusX + 1, y + radiusY + 1}; },
                  [&](bool device) {
                    return device ? Graphics_Backend_DrawOval(x, y, radiusX, radiusY, colour, fill)
                                  : SoftDrawOval(x, y, radiusX, radiusY, static_cast<int>(colour), fill);
                  });
}

int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour, int fill) {
  return RunShape(
      [&] {
        // The upper bounds start at 0, so corners with negative coordinates give a box that is too
        // large, never one smaller than their span: x values of -30, -10 and -20 give left -30 and
        // right 0.
        RECT r{16777215, 16777215, 0, 0};
        for (const auto& [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}, std::pair{x3, y3}}) {
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x);
          r.bottom = std::max<LONG>(r.bottom, y);
        }
        return r;
      },
      [&](bool device) {
        return device ? Graphics_Backend_DrawTriangle(x1, y1, x2, y2, x3, y3, colour, fill)
                      : SoftDrawTriangleShape(x1, y1, x2, y2, x3, y3, static_cast<int>(colour), fill);
      });
}

// ---------------------------------------------------------------- graphs

int BlitGraph(int x, int y, HandleValue graph, int transparent) {
  return RunGraph(
      graph, true, true, [&](const GraphRecord& g) { return RECT{x, y, x + g.Width, y + g.Height}; },
      [&](GraphRecord* g, bool device) {
        // The device back end takes the handle, the software path the record already looked up.
        return device ? Graphics_Backend_BlitGraph(x, y, graph, transparent) : SoftBlitGraph(x, y, g, transparent);
      });
}

int BlitGraphF(float x, float y, HandleValue graph, int transparent) {
  // Cut towards zero, so there is no placement between pixels: 2.9 becomes 2 and -0.5 becomes 0.
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  return RunGraph(
      graph, false, true, [&](const GraphRecord& g) { return RECT{ix, iy, ix + g.Width, iy + g.Height}; },
      [&](GraphRecord* g, bool device) {
        return device ? Graphics_Backend_BlitGraph(ix, iy, graph, transparent) : SoftBlitGraph(ix, iy, g, transparent);
      });
}

int BlitGraphStretched(int x1, int y1, int x2, int y2, HandleValue graph, int transparent) {
  // Only the rectangle is sorted. The drawing calls get the corners as given, because their order
  // carries the mirroring that BlitGraphFlipped relies on.
  return RunGraph(
      graph, false, true, [&](const GraphRecord&) { return Sorted(x1, y1, x2, y2); },
      [&](GraphRecord* g, bool device) {
        return device ? Graphics_Backend_BlitGraphStretched(x1, y1, x2, y2, graph, transparent)
                      : SoftBlitGraphStretched(x1, y1, x2, y2, g, transparent);
      });
}

int BlitGraphStretchedF(float x1, float y1, float x2, float y2, HandleValue graph, int transparent) {
  return BlitGraphStretched(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2),
                            graph, transparent);
}

int BlitGraphRotated(float x, float y, HandleValue graph, double scale, double angle) {
  return RunGraph(
      graph, false, true,
      [&](const GraphRecord& g) {
        return RotatedRect(g, static_cast<int>(x), static_cast<int>(y), scale, std::sin(angle), std::cos(angle));
      },
      [&](GraphRecord* g, bool device) {
        // The device gets the centre cut to whole pixels, matching the rectangle above, while the
        // software path gets the fractions.
        return device ? Graphics_Backend_BlitGraphRotated(static_cast<int>(x), static_cast<int>(y), scale, angle,
                                                          graph, 1, 0)
                      : SoftBlitGraphRotated(x, y, g, scale, angle);
      });
}

int BlitGraphRotatedF(float x, float y, float scale, float angle, HandleValue graph) {
  return RunGraph(
      graph, false, true,
      [&](const GraphRecord& g) {
        // Uses the same rectangle helper as BlitGraphRotated, but with sine and cosine from
        // FastSinCos; here both drawing paths receive the unrounded centre.
        float sine = 0, cosine = 1;
        FastSinCos(&sine, &cosine, angle);
        return RotatedRect(g, static_cast<int>(x), static_cast<int>(y), scale, sine, cosine);
      },
      [&](GraphRecord* g, bool device) {
        return device ? Graphics_Backend_BlitGraphRotatedF(x, y, scale, angle, graph, 1, 0)
                      : SoftBlitGraphRotatedF(g, x, y, scale, angle);
      });
}

int BlitGraphFlipped(int x, int y, HandleValue graph, int transparent, int flipX, int flipY) {
  if (!flipX && !flipY) return BlitGraph(x, y, graph, transparent);
  int w = 0, h = 0;
  // The size is needed to find the opposite corner, so a graph whose size cannot be read is
  // refused with -1.
  if (QueryGraphSize(graph, &w, &h) < 0) return -1;
  if (flipX && flipY) return BlitGraphStretched(x + w, y + h, x, y, graph, transparent);
  if (flipY) return BlitGraphStretched(x, y + h, x + w, y, graph, transparent);
  // Swapped x corners mirror the graph: at x 100 with width 32 it is stretched from 132 to 100, so
  // its left edge lands on the right.
  return BlitGraphStretched(x + w, y, x, y + h, graph, transparent);
}

int BlitGraphFlippedF(float x, float y, HandleValue graph, int transparent, int flipX, int flipY) {
  if (!flipX && !flipY) return BlitGraphF(x, y, graph, transparent);
  GraphRecord* record = GetGraphRecord(graph, 0);
  if (record == nullptr) return -1;
  // The float size is added before BlitGraphStretchedF cuts the corners to ints, so the fraction
  // of the position takes part in both edges.
  const float w = record->WidthF, h = record->HeightF;
  if (flipX && flipY) return BlitGraphStretchedF(x + w, y + h, x, y, graph, transparent);
  if (flipY) return BlitGraphStretchedF(x, y + h, x + w, y, graph, transparent);
  return BlitGraphStretchedF(x + w, y, x, y + h, graph, transparent);
}

int BlitGraphThroughBlendGraph(HandleValue graph, HandleValue blendGraph, int borderParam) {
  const DrawSettings& d = GetDrawSettings();
  // The blend graph is a shared draw setting, so the caller's choice is saved here and put back
  // after the blit; otherwise later draws would go through this one.
  const int savedGraph = d.BlendGraph, savedParam = d.BlendGraphBorderParam, savedRange = d.BlendGraphBorderRange;
  SelectBlendGraph(blendGraph, borderParam, 64);
  BlitGraph(0, 0, graph, 0);
  SelectBlendGraph(savedGraph, savedParam, savedRange);
  return 0;
}

int BlitGraphByParams(const DrawParamsRecord* params) {
  if (params == nullptr || params->QuadCount < 0) return -1;
  return RunGraph(
      params->Graph, true, false,
      [&](const GraphRecord&) {
        RECT r{268435455, 268435455, 0, 0};
        // Each vertex is four floats, x, y, u, v, of which only x and y count here. Two quads give
        // 8 vertices, so the array must hold 32 floats.
        for (int i = 0; i < params->QuadCount * 4; ++i) {
          const int x = static_cast<int>(params->Vertices[i * 4]), y = static_cast<int>(params->Vertices[i * 4 + 1]);
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x);
          r.bottom = std::max<LONG>(r.bottom, y);
        }
        // Grown by 1 on each side because the coordinates above were cut to ints.
        return RECT{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
      },
      [&](GraphRecord*, bool device) { return device ? Graphics_Backend_BlitGraphByParams(params) : 0; });
}

int DrawGraphPrimitive(const Vertex2D* vertices, HandleValue graph) {
  if (vertices == nullptr) return -1;
  WaitWhileInactiveIfNeeded();
  bool device = DeviceRendering();
  // With a graph, its own texture decides the path rather than the general setting. The no-graph
  // value is -5, so a failed handle of -1 is still looked up instead of passing for an untextured
  // draw.
  if (graph != NoGraphForPrimitive) {
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr || record->Shared == nullptr) return -1;
    device = record->Shared->Request.DeviceTexture != 0;
  }
  // There is no software form of this draw, so it ends quietly with 0.
  if (!device) return 0;
  const DrawSettings& d = GetDrawSettings();
  const int br = (d.Brightness >> 16) & 0xFF, bg = (d.Brightness >> 8) & 0xFF, bb = d.Brightness & 0xFF;
  // The colour-modulated copy lives on the stack: four vertices need no buffer that can fail.
  Vertex2D modulated[4];
  // The caller's array is drawn directly when nothing needs modulating, and is never written to.
  // It must hold four vertices.
  const Vertex2D* drawn = vertices;
  // Full brightness in all three channels changes nothing, nor does a blend parameter of 255, so
  // the copy is made only when one of them is lower or different.
  if (br != 255 || bg != 255 || bb != 255 || (d.BlendMode != 0 && d.BlendParam != 255)) {
    for (int i = 0; i < 4; ++i) {
      modulated[i] = vertices[i];
      modulated[i].Blue = static_cast<std::uint8_t>(MemImgMulTable[bb][vertices[i].Blue]);
      modulated[i].Green = static_cast<std::uint8_t>(MemImgMulTable[bg][vertices[i].Green]);
      modulated[i].Red = static_cast<std::uint8_t>(MemImgMulTable[br][vertices[i].Red]);
      // With no blend mode the vertex alpha stays as given, even if brightness forced the copy.
      if (d.BlendMode != 0) {
        modulated[i].Alpha = static_cast<std::uint8_t>(MemImgMulTable[d.BlendParam][vertices[i].Alpha]);
      }
    }
    drawn = modulated;
  }
  return RunBracketed(
      true, false,
      [&] {
        // The bounds of the vertices are not worked out; the whole draw area is given as the
        // touched rectangle.
        const int* a = d.DrawArea;
        return RECT{a[0], a[1], a[2], a[3]};
      },
      [&](bool) {
        // The back end is given -1 for no graph, so the -5 marker is translated here.
        return Graphics_Backend_DrawPrimitive(drawn, 4, 5, graph == NoGraphForPrimitive ? -1 : graph, 0);
      });
}

}  // namespace ZeDod
