// The point blit.
#include "ZeDodSource/ZdMemImgDrawFunction1/ZdMemImgDrawFunction1.h"

namespace ZeDod {

void MemImg_BlitAtPoint(MEMIMG* destination, const MEMIMG* source, int x, int y, int transparentFlag,
                        const MEMIMG* blendGraph) {}

}  // namespace ZeDod
