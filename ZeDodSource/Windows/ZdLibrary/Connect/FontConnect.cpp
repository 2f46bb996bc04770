// The font module joins the library (the graphics module starts and ends it): it learns when
// the main window is being destroyed, and the key-input and IME text reach its measuring and
// drawing.
#include "ZeDodSource/Windows/ZdFontWin/ZdFontWin.h"
#include "ZeDodSource/Windows/ZdInputWin/InputHost.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"

namespace ZeDod {

void ConnectFontParts(GraphicsParts&, InputHost& host) {
  SetFontWindowClosingQuery(IsWindowDestroyedFlag);
  host.GetDefaultFontHandle = GetDefaultFontHandle;
  host.GetFontSizeOfHandle = GetFontSizeOfHandle;
  host.GetWideStringWidth = GetWideStringWidth;
  host.DrawWideStringWithFont = DrawWideStringWithFont;
}

}  // namespace ZeDod
