#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace ZeDod {

// Draws an image through a graph made for it and deleted again.
int DrawBaseImage(int x, int y, const BaseImage* image) {
  if (image == nullptr) return -1;
  const HandleValue graph = MakeGraphFromBaseImage(image);
  if (graph < 0) return -1;
  const int result = BlitGraph(x, y, graph, PixelFormatHasAlpha(image->Format) ? 1 : 0);
  DeleteGraph(graph);
  return result;
}

}  // namespace ZeDod
