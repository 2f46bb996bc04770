// The software rasterisers the draw wrappers hand their work to. The stretched and rotated
// rasterisers are not built yet: each draws nothing, so the software
// path leaves the target as it was for those draws rather than drawing something wrong.
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"

namespace ZeDod {

void MemImg_BlitStretched(MEMIMG*, const MEMIMG*, const RECT*, int, const MEMIMG*) {}
void MemImg_BlitRotated(MEMIMG*, const MEMIMG*, int, int, float, float, float, int, int, int, const MEMIMG*) {}

}  // namespace ZeDod
