// The software renderer's point blit: a source MEMIMG drawn into a destination MEMIMG with
// its top-left pixel at a point, clipped to the draw area, under the renderer's blend mode,
// blend parameter and draw-bright colour.
#pragma once

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

// transparentFlag: 0 off, anything else on. blendGraph: a one-byte-per-pixel image laid over
// the source, or null; one narrower or lower than the source refuses the blit. Reports
// nothing; a refused or empty call touches no pixel. Drawing clears the destination's
// run-table flag.
void MemImg_BlitAtPoint(MEMIMG* destination, const MEMIMG* source, int x, int y, int transparentFlag,
                        const MEMIMG* blendGraph);

}  // namespace ZeDod
