// The software rasterisers the draw wrappers hand their work to. The stretched, rotated,
// triangle, fill and line rasterisers are not built yet: each draws nothing, so the software
// path leaves the target as it was for those draws rather than drawing something wrong.
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"

namespace ZeDod {

void MemImg_RasterTriangle(MEMIMG*, const MEMIMG*, const int*, int, const MEMIMG*, int) {}
void MemImg_FillRect(MEMIMG*, const RECT*, int) {}
void MemImg_RasterLine(MEMIMG*, int, int, int, int, int) {}
void MemImg_RasterLineList(MEMIMG*, const LineListEntry*, int) {}
void MemImg_RasterCircle(MEMIMG*, int, int, int, int, int, int, int) {}
void MemImg_RasterOval(MEMIMG*, int, int, int, int, int, int, int, int) {}

}  // namespace ZeDod
