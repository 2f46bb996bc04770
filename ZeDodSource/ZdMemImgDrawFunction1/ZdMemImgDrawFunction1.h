// The software renderer's point blit: a source MEMIMG drawn into a destination MEMIMG with
// its top-left pixel at a point, clipped to the draw area, under the renderer's blend mode,
// blend parameter and draw-bright colour.
#pragma once

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

// transparentFlag: 0 off, anything else on. blendGraph: a one-byte-per-pixel image laid over
// the source, or null. Reports nothing; a refused or empty call touches no pixel.
void MemImg_BlitAtPoint(MEMIMG* destination, const MEMIMG* source, int x, int y, int transparentFlag,
                        const MEMIMG* blendGraph);

}  // namespace ZeDod
