// What the font module asks of the graphics front end: the device and screen facts that size
// a glyph cache, the graphs of texture caches and of the fallback sheet, and the draw calls
// of the string drawer. Every slot of a fresh table answers as a front end without graphs
// (no device texture, graph creation -1), so fonts keep their glyphs in memory images;
// the front end fills the slots when it runs, tests fill them with fakes.
#pragma once

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdFont/StringDraw.h"

namespace ZeDod {

struct FontGraphics {
  // 1 when glyph caches are textures (a hardware back end that is not in its software mode).
  int (*UsesTextureCache)() = [] { return 0; };
  int (*DeviceExists)() = [] { return 1; };
  int (*ScreenColourBits)() = [] { return 32; };
  void (*ScreenSize)(int* width, int* height) = [](int* width, int* height) {
    *width = 640;
    *height = 480;
  };
  int (*MaxTextureSize)() = [] { return 8192; };
  // A graph for a texture cache of that size (bits 16 or 32, alpha for antialiased types); -1.
  int (*CreateCacheGraph)(int width, int height, int bits, int alpha, int async) = [](int, int, int, int, int) {
    return -1;
  };
  int (*CutGraph)(int x, int y, int width, int height, int graph) = [](int, int, int, int, int) { return -1; };
  int (*QueryGraphSize)(int graph, int* width, int* height) = [](int, int*, int*) { return -1; };
  int (*QueryGraphTextureSize)(int graph, int* width, int* height) = [](int, int*, int*) { return -1; };
  int (*SetGraphLostFlagPointer)(int graph, int* flag) = [](int, int*) { return -1; };
  int (*TransferImageToGraphRect)(const BaseImage* image, const int* rect, int x, int y, int graph) =
      [](const BaseImage*, const int*, int, int, int) { return -1; };
  int (*ReleaseGraph)(int graph) = [](int) { return -1; };
  // The 8 x 16 fallback sheet as 128 graphs, 16 across and 8 down; -1.
  int (*LoadFallbackSheet)(const void* image, int size, int* handles) = [](const void*, int, int*) { return -1; };
  // Drawing: the draw bright colour (0x00RRGGBB), the draw area (left, top, right, bottom)
  // and the blits of a cache cell or an image glyph at a point, with transparency.
  unsigned (*GetDrawBright)() = [] { return 0xFFFFFFu; };
  void (*SetDrawBright)(unsigned rgb) = [](unsigned) {};
  void (*GetDrawArea)(int* rect) = [](int* rect) {
    rect[0] = rect[1] = 0;
    rect[2] = 640;
    rect[3] = 480;
  };
  int (*BlitGraphRect)(int x, int y, int sourceX, int sourceY, int width, int height, int graph) =
      [](int, int, int, int, int, int, int) { return -1; };
  int (*BlitGraph)(int x, int y, int graph) = [](int, int, int) { return -1; };
  // The software draw target as pixels (memory-image fonts draw into it); -1 for none.
  int (*GetDrawTargetPixels)(FontPixelTarget* target) = [](FontPixelTarget*) { return -1; };
  // The scaled and turned texture-cache blits: a cell stretched to float corners, an image
  // glyph stretched, one quad of {x, y, u, v} (top-left, top-right, bottom-left,
  // bottom-right), an image glyph on four corners {x, y} (clockwise from top-left).
  int (*BlitGraphRectStretchedF)(float x1, float y1, float x2, float y2, int sourceX, int sourceY, int width,
                                 int height, int graph) = [](float, float, float, float, int, int, int, int, int) {
    return -1;
  };
  int (*BlitGraphStretchedF)(float x1, float y1, float x2, float y2, int graph) = [](float, float, float, float,
                                                                                      int) { return -1; };
  int (*BlitGraphQuad)(const float* vertices, int graph) = [](const float*, int) { return -1; };
  int (*BlitGraphCorners)(const float* corners, int graph) = [](const float*, int) { return -1; };
  // 1 when the device puts pixel centres on integers (no half-pixel shift needed).
  int (*HasNoHalfPixelOffset)() = [] { return 1; };
  // The blend mode and its parameter of the draw settings.
  int (*GetBlendMode)(int* parameter) = [](int* parameter) {
    *parameter = 255;
    return 0;
  };
  // One of the front end's two screen-sized font screens (1: the one of antialiased types)
  // as pixels with its transparent colour; -1 when there is none.
  int (*GetFontScreen)(int antialiased, FontPixelTarget* target, unsigned* transparent) =
      [](int, FontPixelTarget*, unsigned*) { return -1; };
  void (*SetFontScreenTransparent)(int antialiased, unsigned transparent) = [](int, unsigned) {};
  // An image glyph's graph written into a font screen at (x, y), clipped to clip (left, top,
  // right, bottom), its colour multiplied by tint (0x00RRGGBB); -1 when either is missing.
  int (*BlitGraphIntoFontScreen)(int antialiased, int graph, int x, int y, const int* clip, unsigned tint) =
      [](int, int, int, int, const int*, unsigned) { return -1; };
  // Blits a font screen into the software draw target with transparency and the blend image,
  // white draw bright and the blit's own clip, then puts the draw area and bright back.
  int (*BlitFontScreen)(const FontScreenBlit& blit) = [](const FontScreenBlit&) { return -1; };
  // The draw preamble: waiting while the window is inactive, the device's 2D transform, and
  // the wrappers for subtractive blending without device support and for the mask screen
  // (rect: left, top, right, bottom).
  void (*WaitWhileInactive)() = [] {};
  void (*ApplyScreenProjection)() = [] {};
  int (*NeedsSubtractEmulation)() = [] { return 0; };
  void (*BeginSubtractEmulation)(const int* rect) = [](const int*) {};
  void (*EndSubtractEmulation)(const int* rect) = [](const int*) {};
  int (*MaskScreenInUse)() = [] { return 0; };
  void (*BeginMaskedDraw)(const int* rect) = [](const int*) {};
  void (*EndMaskedDraw)(const int* rect) = [](const int*) {};
};

FontGraphics& GetFontGraphics();
// Every slot back to its answer without graphs.
void ResetFontGraphics();

}  // namespace ZeDod
