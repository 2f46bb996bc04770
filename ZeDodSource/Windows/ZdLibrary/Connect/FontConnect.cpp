// The font module joins the library (the graphics module starts and ends it): it learns when
// the main window is being destroyed, the key-input and IME text reach its measuring and
// drawing, and its drawing paths reach the front end's font screens, the software blits and
// the draw wrappers.
#include <algorithm>

#include "ZeDodSource/Windows/ZdFontWin/ZdFontWin.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdInputWin/InputHost.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdFont/FontGraphics.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "ZeDodSource/ZdMask/ZdMask.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/ZdMemImgDrawFunction1.h"
#include "ZeDodSource/ZdMemImgDrawFunction2/ZdMemImgDrawFunction2.h"

namespace ZeDod {

namespace {

// The font screens are the software screens' two glyph work images (the second has alpha).
MEMIMG* FontScreen(int antialiased) {
  if (GetGraphicsBackendState().HardwareRenderingFlag || !IsGraphicsStarted()) return nullptr;
  MEMIMG* screen = &GetSoftwareScreens().GlyphWork[antialiased ? 1 : 0];
  return CheckValidMemImg(screen) ? screen : nullptr;
}

// A font screen (or a view of part of it) into the draw target with white draw bright and
// the blit's clip; the renderer's draw area and bright are put back after.
int BlitFontScreen(const FontScreenBlit& blit) {
  MEMIMG* screen = FontScreen(blit.Antialiased);
  MEMIMG* target = GetSoftwareDrawTarget();
  if (screen == nullptr || target == nullptr || !CheckValidMemImg(target)) return -1;
  if (blit.Clip[0] >= blit.Clip[2] || blit.Clip[1] >= blit.Clip[3]) return 0;
  int savedArea[4];
  std::copy(MemImgDrawArea, MemImgDrawArea + 4, savedArea);
  const std::uint32_t savedBright = MemImgDrawBright;
  SetMemImgDrawArea(blit.Clip);
  SetMemImgDrawBright(0xFFFFFF);
  MEMIMG view{};
  const MEMIMG* source = screen;
  if (blit.View[2] > 0) {
    DeriveMemImg(&view, screen, blit.View[0], blit.View[1], blit.View[2], blit.View[3]);
    source = view.Marker == MemImgSetupMarker ? &view : nullptr;
  }
  const MEMIMG* blend = GetSoftwareBlendImage();
  if (source != nullptr) {
    switch (blit.How) {
      case FontScreenBlit::AtPoint:
        MemImg_BlitAtPoint(target, source, blit.X, blit.Y, 1, blend);
        break;
      case FontScreenBlit::Stretched: {
        const RECT rect{blit.Rect[0], blit.Rect[1], blit.Rect[2], blit.Rect[3]};
        MemImg_BlitStretched(target, source, &rect, 1, blend);
        break;
      }
      case FontScreenBlit::Rotated:
        MemImg_BlitRotated(target, source, blit.CentreX, blit.CentreY, blit.Angle, blit.ScaleX, blit.ScaleY, 1, 0, 0,
                           blend);
        break;
    }
  }
  // The view holds a use of the font screen's pixels: without its release they never go.
  if (source == &view) ReleaseMemImg(&view);
  SetMemImgDrawArea(savedArea);
  SetMemImgDrawBright(savedBright);
  return 0;
}

// The scaled and turned texture blits, the memory-image paths' font screens and the draw
// preamble's wrappers.
void ConnectFontDrawPaths(FontGraphics& f) {
  f.BlitGraphRectStretchedF = [](float x1, float y1, float x2, float y2, int sourceX, int sourceY, int width,
                                 int height, int graph) {
    return BlitGraphRectStretchedF(x1, y1, x2, y2, sourceX, sourceY, width, height, graph);
  };
  f.BlitGraphStretchedF = [](float x1, float y1, float x2, float y2, int graph) {
    return BlitGraphStretchedF(x1, y1, x2, y2, graph, 1);
  };
  f.BlitGraphQuad = [](const float* vertices, int graph) {
    const DrawParamsRecord params{1, vertices, graph, 1};
    return BlitGraphByParams(&params);
  };
  f.BlitGraphCorners = [](const float* corners, int graph) { return BlitGraphDeformedAt(corners, graph); };
  f.HasNoHalfPixelOffset = HasNoHalfPixelOffset;
  f.GetBlendMode = [](int* parameter) {
    int mode = 0;
    GetBlendModeState(&mode, parameter);
    return mode;
  };
  f.GetFontScreen = [](int antialiased, FontPixelTarget* target, unsigned* transparent) {
    MEMIMG* screen = FontScreen(antialiased);
    if (screen == nullptr) return -1;
    target->Pixels = screen->Pixels;
    target->Pitch = screen->Base->Pitch;
    target->Width = screen->Width;
    target->Height = screen->Height;
    target->BytesPerPixel = GetMemImgPixelBytes(screen);
    target->Colour565 = screen->Base->ColorType == MemImgColor565 && target->BytesPerPixel == 4 ? 1 : 0;
    *transparent = screen->Base->ColorKey;
    return 0;
  };
  f.SetFontScreenTransparent = [](int antialiased, unsigned transparent) {
    if (MEMIMG* screen = FontScreen(antialiased)) {
      screen->Base->ColorKeyInUse = 1;
      screen->Base->ColorKey = transparent;
    }
  };
  f.BlitFontScreen = BlitFontScreen;
  f.WaitWhileInactive = [] {
    if (!IsAppActive()) WaitWhileInactive();
  };
  f.ApplyScreenProjection = [] { ApplyScreenProjection(); };
  f.NeedsSubtractEmulation = [] { return GetGraphicsBackendState().BlendOperationCapability == 0 ? 1 : 0; };
  f.BeginSubtractEmulation = [](const int* r) {
    const RECT rect{r[0], r[1], r[2], r[3]};
    BeginSubtractBlendEmulation(&rect);
  };
  f.EndSubtractEmulation = [](const int* r) {
    const RECT rect{r[0], r[1], r[2], r[3]};
    EndSubtractBlendEmulation(&rect);
  };
  f.MaskScreenInUse = IsMaskScreenActive;
  f.BeginMaskedDraw = [](const int* r) { BeginMaskedDraw(RECT{r[0], r[1], r[2], r[3]}); };
  f.EndMaskedDraw = [](const int* r) { EndMaskedDraw(RECT{r[0], r[1], r[2], r[3]}); };
}

}  // namespace

void ConnectFontParts(GraphicsParts&, InputHost& host) {
  SetFontWindowClosingQuery(IsWindowDestroyedFlag);
  host.GetDefaultFontHandle = GetDefaultFontHandle;
  host.GetFontSizeOfHandle = GetFontSizeOfHandle;
  host.GetWideStringWidth = GetWideStringWidth;
  host.DrawWideStringWithFont = DrawWideStringWithFont;
  ConnectFontDrawPaths(GetFontGraphics());
}

}  // namespace ZeDod
