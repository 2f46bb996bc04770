// The key-input fields and the IME composition draw through the graphics front end: their
// boxes (cursor, selection, composition and clause fills, candidate window) are the front
// end's box shapes, their colours are made in the current screen's pixel format, and they lay
// themselves out in, and clip to, the front end's draw area.
#include "ZeDodSource/Windows/ZdInputWin/InputHost.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace ZeDod {

void ConnectInputDrawing(InputHost& host) {
  host.DrawBoxShape = [](int x1, int y1, int x2, int y2, unsigned int colour, int fill) {
    return DrawBoxShape(x1, y1, x2, y2, colour, fill);
  };
  host.MakeScreenColor = [](int r, int g, int b) -> unsigned int { return MakeScreenColor(r, g, b); };
  host.GetDrawArea = [](int* left, int* top, int* right, int* bottom) { return GetDrawArea(left, top, right, bottom); };
  host.SetDrawClipRect = [](int left, int top, int right, int bottom) {
    return SetDrawClipRect(left, top, right, bottom);
  };
}

}  // namespace ZeDod
