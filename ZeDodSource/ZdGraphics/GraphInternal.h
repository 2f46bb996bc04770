// Graphs the library makes for itself, made on first use and again after a device loss, and
// small queries on graph records.
#pragma once

#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

// 8 x 8, every byte 255.
HandleValue GetWhiteTextureGraph();
// 4 x 4 of four float channels: red, green and blue one noise value per pixel, alpha 1.0.
HandleValue GetSsaoNoiseGraph();
// 1 when the graph is device-backed and asks for multisampling, else 0.
int TestGraphImageFlag(HandleValue graph);

}  // namespace ZeDod
