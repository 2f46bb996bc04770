// Graphs on the Direct3D 9 device beyond the point blit: stretched into a rectangle, rotated
// and scaled about a centre, mapped onto four corners (with a blend graph by two affine maps
// per tile), or as the caller's list of quads. Each texture tile becomes one quad of six
// vertices in the vertex batch, placed half a pixel up-left of its float position (Direct3D 9
// samples texel centres at whole positions), coloured at the first vertex of each triangle.
// All return 0 when drawn or nothing to draw, -1 without a device or for a refused argument.
#pragma once

#include <cstdint>

#include "ZeDodSource/Windows/ZdGraphicsWin/DeviceImageDraw.h"

namespace ZeDod {

struct DrawParamsRecord;
struct GraphRecord;

// Front-end settings the Direct3D 9 image draws and shapes read.
struct D3D9DrawSettingsView {
  DeviceImageSettings Image;
  int (*CullMode)() = nullptr;  // the 3D cull setting (null: 0)
  // While set, the blits and boxes skip their clip tests. Nothing in the front end sets it.
  int NoClip = 0;
};
D3D9DrawSettingsView& GetD3D9DrawSettingsView();

int Graphics_D3D9_BlitGraphStretched(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                                     const GraphRecord* graph, const GraphRecord* blendGraph, int transparent,
                                     int wholePixel);
// The centre as ints (the float centre truncated) and as floats; scale and angle in radians.
int Graphics_D3D9_BlitGraphRotated(int centreX, int centreY, float centreXF, float centreYF, const GraphRecord* graph,
                                   const GraphRecord* blendGraph, double scale, double angle);
int Graphics_D3D9_BlitGraphRotatedF(float centreX, float centreY, float scale, float angle, const GraphRecord* graph,
                                    const GraphRecord* blendGraph);
// Corners top-left, top-right, bottom-left, bottom-right as x, y pairs. With a blend graph the
// corners are truncated and the draw goes to Graphics_D3D9_BlitGraphDeformedBlend.
int Graphics_D3D9_BlitGraphDeformed(const float corners[8], const GraphRecord* graph, const GraphRecord* blendGraph,
                                    int transparent);
int Graphics_D3D9_BlitGraphDeformedBlend(const int corners[8], const GraphRecord* graph,
                                         const GraphRecord* blendGraph);
int Graphics_D3D9_BlitGraphByParams(const DrawParamsRecord& params, const GraphRecord* graph,
                                    const GraphRecord* blendGraph);
// A grid of columns x rows 28-byte vertices (row by row) as joined triangle strips with 16-bit
// indices, at once; -1 for fewer than 2 columns or rows.
int Graphics_D3D9_DrawGridMesh(const void* vertices, int columns, int rows);

}  // namespace ZeDod
