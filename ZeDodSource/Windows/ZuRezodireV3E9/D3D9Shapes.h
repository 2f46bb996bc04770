// Untextured shapes in one colour on the Direct3D 9 device, and the draws of caller-built
// vertices. Shapes sit on whole pixels (Direct3D 9's pixel centres); only the circle's and the
// oval's row spans add the pixel-centre offsets the device's probe measured, and outline points
// sit at (x, y) exactly. Boxes, frames, lines and triangles are batched; quadrangles, circles,
// ovals and the primitive draws flush and draw at once. All return 0 when drawn or when there
// is nothing to draw, -1 without a device (and as noted).
#pragma once

#include <cstdint>

namespace ZeDod {

struct GraphRecord;

int Graphics_D3D9_FillBox(int x1, int y1, int x2, int y2, std::uint32_t colour);
int Graphics_D3D9_DrawBoxFrame(int x1, int y1, int x2, int y2, std::uint32_t colour);
int Graphics_D3D9_DrawLine(int x1, int y1, int x2, int y2, std::uint32_t colour);
// The front end's one circle: centre (16, 16), radius 10, filled (the pixel-centre probe).
int Graphics_D3D9_DrawCircle(std::uint32_t colour);
// -1 also for a zero radius; a negative radius draws as its absolute value.
int Graphics_D3D9_DrawOval(int centreX, int centreY, int radiusX, int radiusY, std::uint32_t colour, int fill);
int Graphics_D3D9_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour, int fill);
// Corners in order around the shape, drawn as one strip of two triangles.
int Graphics_D3D9_DrawQuadrangle(std::uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3,
                                 float x4, float y4);
// The caller's 28-byte vertices (x, y, z, rhw, colour, u, v) of a primitive type, with a tile of
// a graph as the texture or none.
int Graphics_D3D9_DrawPrimitive(const void* vertices, int count, int primitiveType, const GraphRecord* graph,
                                std::uint32_t extraFlags, int is3D, int tile);
// Four 28-byte vertices as a strip of two triangles (the graph filters' pass).
int Graphics_D3D9_DrawTexturedQuadStrip(const void* vertices, const GraphRecord* graph, int tile);

// The vertex colour of a shape: the colour value's channels scaled by the batch's diffuse
// colour, with its alpha.
std::uint32_t D3D9ShapeColour(std::uint32_t colour);

}  // namespace ZeDod
