// The font module joins the library: it starts after the graphics start and ends before the
// graphics end (until the graphics layer calls it itself), it learns when the main window is
// being destroyed, and the key-input and IME text reach its measuring and drawing.
#include "ZeDodSource/Windows/ZdFontWin/ZdFontWin.h"
#include "ZeDodSource/Windows/ZdInputWin/InputHost.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"

namespace ZeDod {

namespace {

int (*graphicsStart)() = nullptr;
int (*graphicsEnd)() = nullptr;

int StartGraphicsWithFonts() {
  const int result = graphicsStart();
  if (result >= 0) StartFontModule();
  return result;
}

int EndGraphicsWithFonts() {
  EndFontModule();
  return graphicsEnd();
}

}  // namespace

void ConnectFontParts(GraphicsParts& graphics, InputHost& host) {
  if (graphics.StartGraphicsModule != StartGraphicsWithFonts) {
    graphicsStart = graphics.StartGraphicsModule;
    graphics.StartGraphicsModule = StartGraphicsWithFonts;
  }
  if (graphics.EndGraphicsModule != EndGraphicsWithFonts) {
    graphicsEnd = graphics.EndGraphicsModule;
    graphics.EndGraphicsModule = EndGraphicsWithFonts;
  }
  SetFontWindowClosingQuery(IsWindowDestroyedFlag);
  host.GetDefaultFontHandle = GetDefaultFontHandle;
  host.GetFontSizeOfHandle = GetFontSizeOfHandle;
  host.GetWideStringWidth = GetWideStringWidth;
  host.DrawWideStringWithFont = DrawWideStringWithFont;
}

}  // namespace ZeDod
