// Untextured shapes in one colour on the Direct3D 11 device: filled rectangles, one-pixel
// outlines, lines, circles, ellipses, triangles, quadrangles, and caller vertex lists.
// Rectangles, outlines, lines, triangles and quadrangles go through the vertex batch;
// circles and ellipses gather horizontal spans (or points) and draw them at once.
// All return 0 when drawn or when there is nothing to draw, -1 without a device.
#pragma once

#include <cstdint>

namespace ZeDod {

struct Vertex2D;

int Graphics_D3D11_FillBox(int x1, int y1, int x2, int y2, std::uint32_t colour);
int Graphics_D3D11_DrawBoxFrame(int x1, int y1, int x2, int y2, std::uint32_t colour);
int Graphics_D3D11_DrawLine(int x1, int y1, int x2, int y2, std::uint32_t colour);
int Graphics_D3D11_DrawCircle(int centreX, int centreY, int radius, std::uint32_t colour, int fill);
int Graphics_D3D11_DrawOval(int centreX, int centreY, int radiusX, int radiusY, std::uint32_t colour, int fill);
int Graphics_D3D11_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour, int fill);
// Corners in order around the shape.
int Graphics_D3D11_DrawQuadrangle(std::uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3,
                                  float x4, float y4);
// A caller's Vertex2D list; texture is the tile's texture or null, with its two format flags.
int Graphics_D3D11_DrawPrimitive(Vertex2D* vertices, int count, int topology, const void* texture,
                                 int textureHasAlpha, int textureAlphaTest, std::uint32_t callerFlags, int is3D);

// The packed vertex colour of a shape: the colour value's channels scaled by the batch colour.
std::uint32_t D3D11ShapeColour(std::uint32_t colour);

}  // namespace ZeDod
