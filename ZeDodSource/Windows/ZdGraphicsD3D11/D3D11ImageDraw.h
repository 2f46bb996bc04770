// Graphs on the Direct3D 11 device beyond the point blit: stretched into a rectangle, rotated
// and scaled about a centre, mapped onto four corners, or as the caller's list of quads. Each
// texture tile becomes one quad of the vertex batch (plain or with blend-graph coordinates).
// All return 0 when drawn or nothing to draw, -1 without a device or for a refused argument.
#pragma once

#include <cstdint>

#include "ZeDodSource/Windows/ZdGraphicsWin/DeviceImageDraw.h"

namespace ZeDod {

struct GraphRecord;
struct DrawParamsRecord;

// Front-end settings the image draws read.
using D3D11ImageDrawSettings = DeviceImageSettings;
D3D11ImageDrawSettings& GetD3D11ImageDrawSettings();

int Graphics_D3D11_BlitGraphStretched(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                                      const GraphRecord* graph, const GraphRecord* blendGraph, int transparent,
                                      int wholePixel);
int Graphics_D3D11_BlitGraphRotated(int centreX, int centreY, float centreXF, float centreYF, const GraphRecord* graph,
                                    const GraphRecord* blendGraph, double scale, double angle);
int Graphics_D3D11_BlitGraphRotatedF(float centreX, float centreY, float scale, float angle, const GraphRecord* graph,
                                     const GraphRecord* blendGraph);
// Corners top-left, top-right, bottom-left, bottom-right as x, y pairs.
int Graphics_D3D11_BlitGraphDeformed(const GraphRecord* graph, const GraphRecord* blendGraph, const float corners[8],
                                     std::uint32_t callerFlags);
int Graphics_D3D11_BlitGraphByParams(const DrawParamsRecord& params, const GraphRecord* graph,
                                     const GraphRecord* blendGraph);

}  // namespace ZeDod
