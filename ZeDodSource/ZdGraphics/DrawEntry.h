// The 2D draw entries: shapes and graphs drawn at a point, stretched, rotated, flipped,
// transformed, mapped to four corners, tiled, cut to a source rectangle or drawn through a
// blend graph. Each draws into the current draw screen under the current draw settings,
// through the device back end when the graph (or, for shapes, the device path) is on the
// device, else through the software draw path. 0 when the draw area is empty, -1 for a bad
// graph handle or a refused draw, else the drawing operation's result.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {

struct DrawParamsRecord {
  int QuadCount;
  const float* Vertices;  // 4 per quad: x, y, u, v; top-left, top-right, bottom-left, bottom-right
  int Graph;
  int Flag;
};

struct Vertex2D {
  float X, Y, Z, Rhw;
  std::uint8_t Blue, Green, Red, Alpha;
  float U, V;
};
static_assert(sizeof(Vertex2D) == 28);

inline constexpr int NoGraphForPrimitive = -5;

// Shapes.
int DrawLineShape(int x1, int y1, int x2, int y2, std::uint32_t colour, int thickness);
int DrawThickLineShape(int x1, int y1, int x2, int y2, std::uint32_t colour, int thickness);
int DrawBoxShape(int x1, int y1, int x2, int y2, std::uint32_t colour, int fill);
int FillBoxShape(int x1, int y1, int x2, int y2, std::uint32_t colour);
int DrawBoxFrameShape(int x1, int y1, int x2, int y2, std::uint32_t colour);
// The program's one circle, kept in that one form: the disc of radius 10 about (16, 16),
// filled, in the colour; the centre, radius and fill arguments are not used.
int DrawCircleShape(int x, int y, int radius, std::uint32_t colour, int fill);
int DrawOvalShape(int x, int y, int radiusX, int radiusY, std::uint32_t colour, int fill);
int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour, int fill);

// Graphs.
int BlitGraph(int x, int y, HandleValue graph, int transparent);
int BlitGraphF(float x, float y, HandleValue graph, int transparent);
int BlitGraphStretched(int x1, int y1, int x2, int y2, HandleValue graph, int transparent);
int BlitGraphStretchedF(float x1, float y1, float x2, float y2, HandleValue graph, int transparent);
int BlitGraphRotated(float x, float y, HandleValue graph, double scale, double angle);
int BlitGraphRotatedF(float x, float y, float scale, float angle, HandleValue graph);
int BlitGraphFlipped(int x, int y, HandleValue graph, int transparent, int flipX, int flipY);
int BlitGraphFlippedF(float x, float y, HandleValue graph, int transparent, int flipX, int flipY);
int BlitGraphTransformed(int x, int y, HandleValue graph, double scaleX, double scaleY, double angle);
int BlitGraphTransformedF(float x, float y, float originX, float originY, HandleValue graph, double scaleX,
                          double scaleY, double angle);
int BlitGraphTransformedAt(int x, int y, int originX, int originY, float scaleX, float scaleY, float angle,
                           HandleValue graph);
int BlitGraphTransformedAtF(float x, float y, float originX, float originY, float scaleX, float scaleY,
                            float angle, HandleValue graph);
// Corners in the order top-left, top-right, bottom-right, bottom-left (x, y each).
int BlitGraphDeformedF(const float* corners, HandleValue graph, int transparent, int flag);
int BlitGraphDeformedAt(const float* corners, HandleValue graph);
int TileGraphInRect(int x1, int y1, int x2, int y2, int scrollX, int scrollY, HandleValue graph, double scale,
                    double angle);
int BlitGraphRect(int x, int y, int sourceX, int sourceY, int width, int height, HandleValue graph,
                  int transparent);
int BlitGraphRectF(float x, float y, int sourceX, int sourceY, int width, int height, HandleValue graph);
int BlitGraphRectStretchedF(float x1, float y1, float x2, float y2, int sourceX, int sourceY, int width,
                            int height, HandleValue graph);
int BlitGraphThroughBlendGraph(HandleValue graph, HandleValue blendGraph, int borderParam);
int BlitGraphByParams(const DrawParamsRecord* params);
int DrawGraphPrimitive(const Vertex2D* vertices, HandleValue graph);

}  // namespace ZeDod
