// Choosing what the Direct3D 9 device draws into: render target 0 (a render-target graph, a
// shadow map or the screen: the sub back buffer when it exists, else the back buffer), the
// depth surface that goes with it, the further render-target slots of user shaders, clearing
// the target and the draw area. While the mask screen is in use and its back end holds a mask
// drawing surface, drawing goes into that surface and a clear switches to the real target for
// its time.
//
// Results: 0, -1 without a device unless noted.
#pragma once

#include "platform/d3d9/D3D9.h"

namespace ZeDod {

struct GraphRecord;
struct D3D9ShadowMapRecord;

int Graphics_D3D9_ApplyDepthBuffer();

// What the draw targets read of the front end. Every slot starts at the answer of a back end
// without a front end (noted at each), so callers never test a slot; the connect step fills
// them, tests replace them.
struct D3D9DrawTargetParts {
  // The draw screen: a Graph or ShadowMap handle or a screen value (-2, -4, -3, -16), and the
  // surface index (cube face) of render target 0 (at the start: the back screen, surface 0).
  int (*DrawScreen)(int* surface) = [](int* surface) {
    *surface = 0;
    return -2;
  };
  // A Graph handle's record once its pending load has ended (none: no graph); the same for a
  // ShadowMap handle's device part.
  GraphRecord* (*Graph)(int handle) = [](int) -> GraphRecord* { return nullptr; };
  D3D9ShadowMapRecord* (*ShadowMap)(int handle) = [](int) -> D3D9ShadowMapRecord* { return nullptr; };
  // The graph whose depth surface serves as the Z buffer (-1 or -2: none).
  int (*DepthGraph)() = [] { return -1; };
  // The draw screen's size, the draw area (left, top, right, bottom) and the background colour
  // as red, green, blue, alpha (at the start: 0 x 0, empty, opaque black; each is handed in
  // already holding that answer).
  void (*DrawScreenSize)(int* width, int* height) = [](int*, int*) {};
  void (*DrawArea)(int area[4]) = [](int*) {};
  void (*BackgroundColour)(int rgba[4]) = [](int*) {};
  // Render-target slots 1..7 of the draw settings: the graph (0: none) and surface index, and
  // the store of a slot (at the start: none held, handed in as 0; nothing stored).
  void (*RenderTargetSlot)(int slot, int* graph, int* surface) = [](int, int*, int*) {};
  void (*StoreRenderTargetSlot)(int slot, int graph, int surface) = [](int, int, int) {};
  // The draw settings' DrawTargetAlpha flag (at the start: 0) and the settings-changed mark.
  int (*DrawTargetAlpha)() = [] { return 0; };
  void (*SetDrawTargetAlpha)(int flag) = [](int) {};
  void (*MarkSettingsChanged)() = [] {};
  // The 2D screen projection is to be sent again (after a draw-area change).
  void (*Mark2DProjectionChanged)() = [] {};
  // The mask screen: in use (at the start: 0), and the mask back end's drawing surface (at the
  // start: none; the mask back end fills it).
  int (*MaskActive)() = [] { return 0; };
  IDirect3DSurface9* (*MaskDrawSurface)() = []() -> IDirect3DSurface9* { return nullptr; };
  // Binds the depth surface of the draw target (at the start: directly, without the front end).
  int (*ApplyDrawTargetDepthBuffer)() = Graphics_D3D9_ApplyDepthBuffer;
  // The deferred model draw (at the start: none pending).
  int (*FlushPendingModelDraw)() = [] { return 0; };
};
D3D9DrawTargetParts& GetD3D9DrawTargetParts();

// The surface the draw screen names: a shadow map's colour surface; a graph's multisample
// surface when it has one, else its surface (surface index) of its first texture; anything
// else the sub back buffer, else the back buffer.
IDirect3DSurface9* D3D9DrawScreenSurface(const GraphRecord* graph, int surface, const D3D9ShadowMapRecord* shadowMap);
IDirect3DSurface9* D3D9ScreenSurface();
// What render target 0 is while the draw screen is bound: the mask screen's drawing surface
// while the mask is in use, else the surface the draw screen names (as the draw-target change
// binds them).
IDirect3DSurface9* D3D9CurrentDrawTargetSurface();

// Binds render target 0 for the new target (graph, shadow map or the screen) and its depth
// surface; the previous target graph's multisample surface is resolved first.
int Graphics_D3D9_SetDrawTarget(int surface, const GraphRecord* target, const GraphRecord* previous,
                                const D3D9ShadowMapRecord* shadowMap);
// Render-target slot 1..7: a graph (0 or -1: none) bound as render target n, or the slot
// cleared. -1 without shaders or a device, and for a graph that is no render target.
int Graphics_D3D9_SetRenderTargetSlot(int slot, int graph, int surface);
// Binds the depth surface of the current draw target (no flush): declared above the table.
// 0 for none; -1 for a graph that is no render target or has no depth surface; else 0.
int Graphics_D3D9_ValidateDepthGraph(const GraphRecord* graph);
// Recomputes DrawTargetAlpha; a change marks the blend description and the settings changed.
int Graphics_D3D9_UpdateDrawTargetAlphaFlag();
// Clears colour and depth of the draw target (the rectangle or all) to the background colour;
// 0, also without a device.
int Graphics_D3D9_ClearDrawTarget(const RECT* rect);
// Viewport and scissor rectangle on the draw area, the projection sent again. -1 without a
// device or with an empty area.
int Graphics_D3D9_SetDrawArea();
// The multisample surface of a texture piece stretched onto its surface (surface index).
int Graphics_D3D9_ResolveMultisampleSurface(const GraphRecord* graph, int surface);

// The depth surface the last ApplyDepthBuffer bound (null: none).
IDirect3DSurface9* D3D9BoundDepthSurface();
// Back to a fresh process (tests).
void ResetD3D9DrawTargetsForTest();

}  // namespace ZeDod
