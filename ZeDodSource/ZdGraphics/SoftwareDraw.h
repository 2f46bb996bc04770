// The software draw path: the software screens, the draw-target and blend images the software
// renderer draws with, the thin wrappers that turn each draw of the front end into a call of
// the software rasterisers, the blend-graph size test and the read-back of one draw-screen
// pixel.
#pragma once

#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdMemImgDrawFunction3/ZdMemImgDrawFunction3.h"
#include "ZeDodSource/ZdMemImgTriangle/ZdMemImgTriangle.h"

namespace ZeDod {

// The screen image, the auxiliary image of the same size and the two glyph work records (set
// up without a pixel buffer of their own), from graphics start to graphics end.
struct SoftwareScreens {
  MEMIMG Screen;
  MEMIMG Aux;
  MEMIMG GlyphWork[2];
};
SoftwareScreens& GetSoftwareScreens();

// What the software path asks of the rest of the graphics module. Every slot starts at the
// answer noted, that of a module without draw settings.
struct SoftwareDrawHost {
  // The screen clear colour of the draw settings (black, alpha 0).
  void (*GetScreenClearColour)(int* r, int* g, int* b, int* a) = [](int* r, int* g, int* b, int* a) {
    *r = 0;
    *g = 0;
    *b = 0;
    *a = 0;
  };
  // The current draw area: left, top, right, bottom, right and bottom exclusive (the software
  // renderer's draw area).
  void (*GetDrawArea)(RECT* area) = [](RECT* area) {
    *area = {MemImgDrawArea[0], MemImgDrawArea[1], MemImgDrawArea[2], MemImgDrawArea[3]};
  };
  // The blend parameter of the draw settings (the software renderer's).
  int (*GetBlendParam)() = [] { return MemImgBlendParam; };
};
SoftwareDrawHost& GetSoftwareDrawHost();

// The image software drawing goes into (the screen image unless a graph or the mask screen is
// the target) and the selected blend graph's image (null: none). The graphics module sets
// them when the draw target or the blend graph changes.
MEMIMG* GetSoftwareDrawTarget();
void SetSoftwareDrawTarget(MEMIMG* image);
const MEMIMG* GetSoftwareBlendImage();
void SetSoftwareBlendImage(const MEMIMG* image);
// The draw screen's own image: the draw screen graph's when that is a live graph, else the
// screen image.
MEMIMG* GetDrawScreenMemImg();

// Creates the software screens at the screen size and depth of GraphicsBackendState, clears
// the screen with the clear colour and makes it the draw target: 0, or -1 (logged) when a
// screen cannot be made. ReleaseSoftwareScreens releases all four.
int SetupSoftwareScreens();
void ReleaseSoftwareScreens();

// Table sine and cosine for angles within plus or minus 10 radians, the exact routine beyond.
void FastSinCos(float* sine, float* cosine, float angle);
// The table index FastSinCos reads the sine from (-1 for angles it hands to the exact routine).
int FastSinCosIndex(float angle);

// Called only with a blend graph selected: 0 on a device path; otherwise -1 when the blend
// graph is not a live graph, 1 when it is narrower or lower than the graph, else 0.
int IsBlendGraphTooSmall(const GraphRecord* graph, HandleValue blendGraph);

// The raw pixel at (x, 16) of the draw screen, or -1.
int GetDrawScreenPixel(int x);

// The wrappers: each draws into the current draw target with the current blend image; all
// return 0.
int SoftBlitGraph(int x, int y, const GraphRecord* graph, int transparent);
int SoftBlitGraphStretched(int x1, int y1, int x2, int y2, const GraphRecord* graph, int transparent);
int SoftBlitGraphRotated(float x, float y, const GraphRecord* graph, double scale, double angle);
int SoftBlitGraphRotatedF(const GraphRecord* graph, float x, float y, float scale, float angle);
// vertices: three of {x, y, u, v}.
int SoftDrawTriangle(const int* vertices, const GraphRecord* graph, int transparent, int colour);
int SoftBlitGraphDeformed(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, const GraphRecord* graph,
                          int transparent);
int SoftBlitGraphDeformedF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           const GraphRecord* graph, int transparent);
int SoftFillBox(int x1, int y1, int x2, int y2, int colour);
int SoftDrawBoxFrame(int x1, int y1, int x2, int y2, int colour);
int SoftDrawLine(int x1, int y1, int x2, int y2, int colour);
int SoftDrawCircle(int colour);
int SoftDrawOval(int x, int y, int radiusX, int radiusY, int colour, int fill);
int SoftDrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, int colour, int fill);
int SoftDrawQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int colour);
int SoftDrawLineList(const LineListEntry* list, int count);

// The software rasterisers the wrappers call (the library's MemImg_ routines), through a
// table tests may replace.
struct SoftwareRasterisers {
  void (*BlitAtPoint)(MEMIMG*, const MEMIMG*, int, int, int, const MEMIMG*);
  void (*BlitStretched)(MEMIMG*, const MEMIMG*, const RECT*, int, const MEMIMG*);
  void (*BlitRotated)(MEMIMG*, const MEMIMG*, int, int, float, float, float, int, int, int, const MEMIMG*);
  void (*RasterTriangle)(MEMIMG*, const MEMIMG*, const int*, int, const MEMIMG*, int);
  void (*FillRect)(MEMIMG*, const RECT*, int);
  void (*RasterLine)(MEMIMG*, int, int, int, int, int);
  void (*RasterLineList)(MEMIMG*, const LineListEntry*, int);
  void (*RasterCircle)(MEMIMG*, int, int, int, int, int, int, int);
  void (*RasterOval)(MEMIMG*, int, int, int, int, int, int, int, int);
};
SoftwareRasterisers& GetSoftwareRasterisers();
// Every entry back to the library's own rasteriser.
void ResetSoftwareRasterisers();

void MemImg_BlitStretched(MEMIMG* destination, const MEMIMG* source, const RECT* rect, int transparent,
                          const MEMIMG* blendGraph);
void MemImg_BlitRotated(MEMIMG* destination, const MEMIMG* source, int centreX, int centreY, float angle,
                        float scaleX, float scaleY, int transparent, int, int, const MEMIMG* blendGraph);

}  // namespace ZeDod
