// The font module joins the library (the graphics module starts and ends it): it learns when
// the main window is being destroyed, the key-input and IME text reach its measuring and
// drawing, and its drawing paths reach the front end's font screens, the software blits and
// the draw wrappers.
#include <algorithm>
#include <cstring>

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
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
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

// One pixel of a software image as 0x00RRGGBB and its alpha; false for a transparent one.
bool ReadImagePixel(const MEMIMG& image, int x, int y, unsigned* rgb, int* alpha) {
  const MemImgBase& base = *image.Base;
  const int bytes = GetMemImgPixelBytes(&image);
  const std::uint8_t* p = image.Pixels + static_cast<std::ptrdiff_t>(y) * base.Pitch + static_cast<std::ptrdiff_t>(x) * bytes;
  std::uint32_t value = 0;
  std::memcpy(&value, p, static_cast<std::size_t>(std::min(bytes, 4)));
  if (base.ColorType == MemImgColorXrgb8) {
    *rgb = value & 0xFFFFFF;
    *alpha = base.AlphaFlag ? static_cast<int>(value >> 24) : 255;
    if (!base.AlphaFlag && base.ColorKeyInUse && *rgb == (base.ColorKey & 0xFFFFFF)) return false;
  } else if (base.ColorType == MemImgColor565) {
    const std::uint32_t c = value & 0xFFFF;
    const unsigned r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    *rgb = ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
    *alpha = base.AlphaFlag ? static_cast<int>((value >> 16) & 0xFF) : 255;
    if (!base.AlphaFlag && base.ColorKeyInUse && c == (base.ColorKey & 0xFFFF)) return false;
  } else {
    return false;
  }
  return *alpha != 0;
}

// An image glyph into a font screen. The screen of the plain types takes it through the point
// blit (the tint as draw bright, unblended); the antialiased types' screen keeps an alpha byte,
// which the point blit does not write, so each pixel goes in with its own alpha.
int BlitGraphIntoFontScreen(int antialiased, int graph, int x, int y, const int* clip, unsigned tint) {
  MEMIMG* screen = FontScreen(antialiased);
  GraphRecord* record = GetGraphRecord(graph, 0);
  if (screen == nullptr || record == nullptr || !CheckValidMemImg(&record->Image)) return -1;
  const MEMIMG& image = record->Image;
  if (!antialiased) {
    int savedArea[4];
    std::copy(MemImgDrawArea, MemImgDrawArea + 4, savedArea);
    const std::uint32_t savedBright = MemImgDrawBright;
    const int savedMode = MemImgBlendMode, savedParam = MemImgBlendParam;
    SetMemImgDrawArea(clip);
    SetMemImgDrawBright(tint & 0xFFFFFF);
    SetMemImgBlendMode(0, 255);
    MemImg_BlitAtPoint(screen, &image, x, y, 1, nullptr);
    SetMemImgBlendMode(savedMode, savedParam);
    SetMemImgDrawArea(savedArea);
    SetMemImgDrawBright(savedBright);
    return 0;
  }
  const int bytes = GetMemImgPixelBytes(screen);
  const bool colour565 = screen->Base->ColorType == MemImgColor565;
  const int left = std::max({x, clip[0], 0}), top = std::max({y, clip[1], 0});
  const int right = std::min({x + image.Width, clip[2], screen->Width});
  const int bottom = std::min({y + image.Height, clip[3], screen->Height});
  for (int py = top; py < bottom; ++py) {
    std::uint8_t* row = screen->Pixels + static_cast<std::ptrdiff_t>(py) * screen->Base->Pitch;
    for (int px = left; px < right; ++px) {
      unsigned rgb = 0;
      int alpha = 0;
      if (!ReadImagePixel(image, px - x, py - y, &rgb, &alpha)) continue;
      unsigned tinted = 0;
      for (int shift = 0; shift <= 16; shift += 8)
        tinted |= (((rgb >> shift) & 0xFF) * ((tint >> shift) & 0xFF) / 255) << shift;
      std::uint32_t value = 0;
      if (colour565) {
        value = ((tinted >> 19) & 31) << 11 | ((tinted >> 10) & 63) << 5 | ((tinted >> 3) & 31);
        value |= static_cast<std::uint32_t>(alpha) << 16;
      } else {
        value = tinted | static_cast<std::uint32_t>(alpha) << 24;
      }
      std::memcpy(row + static_cast<std::ptrdiff_t>(px) * bytes, &value, static_cast<std::size_t>(std::min(bytes, 4)));
    }
  }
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
  f.BlitGraphIntoFontScreen = BlitGraphIntoFontScreen;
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
