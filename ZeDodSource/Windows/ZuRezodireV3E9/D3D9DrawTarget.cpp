/*
 * Turns the front end's draw screen, depth graph and slot settings into Direct3D 9 surfaces and
 * binds them, and clears the result or sets its visible area. Handles are read through one table
 * of function slots, looked up as graph or shadow-map records, and reduced to a surface that goes
 * to the device-state layer. Changes of target and clears first flush gathered drawing, so that it
 * lands in the surface it was meant for. Depth follows render target 0 and is chosen from the draw
 * screen the front end currently reports. The table, the surface index of each further slot and
 * the last depth surface are kept between calls.
 */
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTarget.h"

#include <algorithm>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9PlatformEntries.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

namespace {

D3D9DrawTargetParts g_parts;

// The surface index each slot 1..7 was bound with (the resolve of its multisample surface).
int g_slotSurfaces[8] = {};
// The depth surface bound last.
IDirect3DSurface9* g_boundDepth = nullptr;

void BindDepth(IDirect3DSurface9* surface) {
  D3D9Dev_SetDepthStencilSurface(surface);
  g_boundDepth = surface;
}

bool HasDevice() { return D3D9_DeviceExists() != 0; }

// Every operation that touches the device first draws what the batch gathered and ends the
// scene.
void FlushAndEndScene() {
  // Both flushes must come before the scene ends and before any rebinding: gathered vertices and a
  // deferred model drawn later would go into the new target.
  Graphics_Backend_VertexBatch_Flush(0);
  g_parts.FlushPendingModelDraw();
  Graphics_D3D9_EndScene();
}

// Only the first piece stands for the graph as a draw target. Null covers a missing graph, missing
// shared data and an empty piece list alike, so callers need one test.
const D3D9TextureObjects* FirstObjects(const GraphRecord* graph) {
  if (graph == nullptr || graph->Shared == nullptr || graph->Shared->PieceCount <= 0) return nullptr;
  return D3D9TextureObjectsOf(&graph->Shared->Pieces[0]);
}

bool IsRenderTarget(const GraphRecord* graph) {
  return graph != nullptr && graph->Shared != nullptr && graph->Shared->Request.DrawTarget != 0 &&
         FirstObjects(graph) != nullptr;
}

// The local gives the table's function a valid place to write even when the caller passes null for
// the surface index.
int DrawScreen(int* surface) {
  int s = 0;
  const int handle = g_parts.DrawScreen(&s);
  if (surface != nullptr) *surface = s;
  return handle;
}

// Screen values are negative, so they give null here and in ShadowMapOf; callers read null from
// both as "the screen".
GraphRecord* GraphOf(int handle) { return handle > 0 ? g_parts.Graph(handle) : nullptr; }
D3D9ShadowMapRecord* ShadowMapOf(int handle) {
  return handle > 0 ? g_parts.ShadowMap(handle) : nullptr;
}

// Null also when the mask is active but has no surface yet, so drawing then goes to the ordinary
// target.
IDirect3DSurface9* MaskSurface() {
  return g_parts.MaskActive() != 0 ? g_parts.MaskDrawSurface() : nullptr;
}

void ApplyDepth() { g_parts.ApplyDrawTargetDepthBuffer(); }

// An index out of range is clamped, not refused: -1 gives surface 0 and 9 gives surface 5.
IDirect3DSurface9* SurfaceAt(const D3D9TextureObjects* o, int surface) {
  return o != nullptr ? o->Surfaces[std::clamp(surface, 0, 5)] : nullptr;
}

// Zeroed first because the table's starting function writes nothing; the area is then empty and
// Graphics_D3D9_SetDrawArea returns -1.
void DrawArea(int area[4]) {
  area[0] = area[1] = area[2] = area[3] = 0;
  g_parts.DrawArea(area);
}

}  // namespace

D3D9DrawTargetParts& GetD3D9DrawTargetParts() { return g_parts; }

// Resets the records only; nothing is unbound on the device or released.
void ResetD3D9DrawTargetsForTest() {
  g_parts = D3D9DrawTargetParts{};
  std::fill(std::begin(g_slotSurfaces), std::end(g_slotSurfaces), 0);
  g_boundDepth = nullptr;
}

IDirect3DSurface9* D3D9BoundDepthSurface() { return g_boundDepth; }

IDirect3DSurface9* D3D9ScreenSurface() {
  return D3D9Device.SubBackBufferSurface != nullptr ? D3D9Device.SubBackBufferSurface : D3D9Device.BackBufferSurface;
}

// A shadow map wins over a graph, and a graph without device objects falls through to the screen
// surface. With a multisample surface the index plays no part in binding; it matters only when
// resolving.
IDirect3DSurface9* D3D9DrawScreenSurface(const GraphRecord* graph, int surface, const D3D9ShadowMapRecord* shadowMap) {
  if (shadowMap != nullptr) return shadowMap->Surface;
  if (const D3D9TextureObjects* o = FirstObjects(graph)) {
    return o->MultisampleSurface != nullptr ? o->MultisampleSurface : SurfaceAt(o, surface);
  }
  return D3D9ScreenSurface();
}

IDirect3DSurface9* D3D9CurrentDrawTargetSurface() {
  if (IDirect3DSurface9* mask = MaskSurface()) return mask;
  int surface = 0;
  const int screen = DrawScreen(&surface);
  return D3D9DrawScreenSurface(GraphOf(screen), surface, ShadowMapOf(screen));
}

// Does no flush or device check itself, so callers must do both first. A graph without a
// multisample surface needs no copy and also gives 0.
int Graphics_D3D9_ResolveMultisampleSurface(const GraphRecord* graph, int surface) {
  const D3D9TextureObjects* o = FirstObjects(graph);
  if (o == nullptr || o->MultisampleSurface == nullptr) return 0;
  D3D9Dev_StretchRect(o->MultisampleSurface, nullptr, SurfaceAt(o, surface), nullptr, D3DTEXF_NONE);
  return 0;
}

int Graphics_D3D9_SetDrawTarget(int surface, const GraphRecord* target, const GraphRecord* previous,
                                const D3D9ShadowMapRecord* shadowMap) {
  if (!HasDevice()) return -1;
  FlushAndEndScene();
  // Direct3D 9 does not allow a texture to be sampled while it is the render target, so the draw
  // texture is let go before the new target is bound.
  Graphics_D3D9_DeviceState_SetDrawTexture(nullptr);
  if (previous != nullptr) Graphics_D3D9_ResolveMultisampleSurface(previous, surface);
  if (IDirect3DSurface9* mask = MaskSurface()) {
    Graphics_D3D9_DeviceState_SetRenderTarget(mask, 0);
    ApplyDepth();
    return 0;
  }
  Graphics_D3D9_DeviceState_SetRenderTarget(D3D9DrawScreenSurface(target, surface, shadowMap), 0);
  // The depth choice asks the table for the draw screen instead of using this call's arguments, so
  // the front end must already report the new screen by now.
  ApplyDepth();
  return 0;
}

// Picks depth in order: a shadow map's own, the default Z buffer under a mask, a large enough
// depth graph, the target's own, then the default Z buffer if it is large enough. For a 512x512
// graph without depth of its own and a 640x480 Z buffer, the height 512 exceeds 480, so null is
// bound.
int Graphics_D3D9_ApplyDepthBuffer() {
  if (!HasDevice()) return -1;
  const int screen = DrawScreen(nullptr);
  if (const D3D9ShadowMapRecord* map = ShadowMapOf(screen)) {
    BindDepth(map->DepthSurface);
    return 0;
  }
  const GraphRecord* target = GraphOf(screen);
  const int depthHandle = g_parts.DepthGraph();
  const GraphRecord* depth = GraphOf(depthHandle);
  const D3D9TextureObjects* depthObjects = FirstObjects(depth);
  IDirect3DSurface9* chosen = D3D9Device.ZBufferSurface;
  if (MaskSurface() != nullptr) {
    chosen = D3D9Device.ZBufferSurface;
  } else if (target != nullptr) {
    const D3D9TextureObjects* own = FirstObjects(target);
    // Direct3D 9 needs a depth surface at least as large as the render target, so both sides are
    // compared; equal sizes pass.
    if (depthObjects != nullptr && depth->Width >= target->Width && depth->Height >= target->Height) {
      chosen = depthObjects->MultisampleDepth;
    } else if (own != nullptr && own->MultisampleDepth != nullptr) {
      chosen = own->MultisampleDepth;
    } else if (target->Width > D3D9Device.ZBufferWidth || target->Height > D3D9Device.ZBufferHeight) {
      // The default Z buffer cannot serve a larger target: drawn without depth.
      chosen = nullptr;
    }
  } else {
    int width = 0, height = 0;
    g_parts.DrawScreenSize(&width, &height);
    // A depth graph smaller than the screen is passed over and the default Z buffer stays chosen.
    if (depthObjects != nullptr && depth->Width >= width && depth->Height >= height)
      chosen = depthObjects->MultisampleDepth;
  }
  BindDepth(chosen);
  return 0;
}

int Graphics_D3D9_ValidateDepthGraph(const GraphRecord* graph) {
  if (graph == nullptr) return 0;
  const D3D9TextureObjects* o = FirstObjects(graph);
  // IsRenderTarget has to be tested first: it proves that o is not null before its depth surface
  // is read.
  if (!IsRenderTarget(graph) || o->MultisampleDepth == nullptr) return -1;
  return 0;
}

int Graphics_D3D9_SetRenderTargetSlot(int slot, int graph, int surface) {
  if (!HasDevice() || D3D9Shaders.ShaderUsable == 0) return -1;
  // Slot 0 is refused because render target 0 belongs to Graphics_D3D9_SetDrawTarget.
  if (slot < 1 || slot >= kD3D9RenderTargets) return -1;
  FlushAndEndScene();
  Graphics_D3D9_DeviceState_SetDrawTexture(nullptr);
  // The resolve below takes the held graph from the settings but its surface index from
  // g_slotSurfaces, the index given when the slot was bound.
  int heldGraph = 0, heldSurface = 0;
  g_parts.RenderTargetSlot(slot, &heldGraph, &heldSurface);
  // What was drawn into a multisample graph becomes readable once it leaves its slot.
  if (const GraphRecord* held = GraphOf(heldGraph)) Graphics_D3D9_ResolveMultisampleSurface(held, g_slotSurfaces[slot]);
  if (const GraphRecord* record = GraphOf(graph)) {
    // A refusal here comes after the flush and the resolve, but the slot's binding and recorded
    // index stay as they were.
    if (!IsRenderTarget(record)) return -1;
    const D3D9TextureObjects* o = FirstObjects(record);
    IDirect3DSurface9* bound = o->MultisampleSurface != nullptr ? o->MultisampleSurface : SurfaceAt(o, surface);
    // Only the index is recorded when binding; the graph handle is not stored in the settings
    // here, whereas clearing a slot stores 0 for both.
    g_slotSurfaces[slot] = surface;
    Graphics_D3D9_DeviceState_SetRenderTarget(bound, slot);
    return 0;
  }
  g_parts.StoreRenderTargetSlot(slot, 0, 0);
  g_slotSurfaces[slot] = 0;
  Graphics_D3D9_DeviceState_SetRenderTarget(nullptr, slot);
  return 0;
}

// The flag is 1 only when no further slot holds a graph and render target 0 is a graph requested
// as a device texture with an alpha channel. One occupied slot ends the search with 0, and so does
// the screen.
int Graphics_D3D9_UpdateDrawTargetAlphaFlag() {
  int value = 1;
  for (int slot = 1; slot < kD3D9RenderTargets && value != 0; ++slot) {
    int graph = 0, surface = 0;
    g_parts.RenderTargetSlot(slot, &graph, &surface);
    if (graph > 0) value = 0;
  }
  if (value != 0) {
    const GraphRecord* target = GraphOf(DrawScreen(nullptr));
    value = target != nullptr && target->Shared != nullptr && target->Shared->Request.DeviceTexture != 0 &&
                    target->Shared->Request.AlphaChannel != 0
                ? 1
                : 0;
  }
  const int held = g_parts.DrawTargetAlpha();
  // An unchanged flag leaves early, so the blend description is not marked for rebuilding without
  // need.
  if (value == held) return 0;
  g_parts.SetDrawTargetAlpha(value);
  D3D9DeviceState.BlendDescriptionDirty = 1;
  g_parts.MarkSettingsChanged();
  return 0;
}

int Graphics_D3D9_ClearDrawTarget(const RECT* rect) {
  if (!HasDevice()) return 0;
  int surface = 0;
  const int screen = DrawScreen(&surface);
  const GraphRecord* graph = GraphOf(screen);
  const D3D9ShadowMapRecord* map = ShadowMapOf(screen);
  FlushAndEndScene();
  // This surface is bound only while a mask surface is in use; otherwise the clear acts on
  // whatever render target 0 already is.
  IDirect3DSurface9* target = map != nullptr ? map->Surface : nullptr;
  if (target == nullptr) {
    const D3D9TextureObjects* o = FirstObjects(graph);
    target = o != nullptr ? SurfaceAt(o, surface) : D3D9ScreenSurface();
  }
  IDirect3DSurface9* mask = MaskSurface();
  // The mask surface takes the drawing; the clear goes to the real target.
  if (mask != nullptr) Graphics_D3D9_DeviceState_SetRenderTarget(target, 0);
  int width = 0, height = 0;
  g_parts.DrawScreenSize(&width, &height);
  // A Direct3D 9 clear is clipped to the viewport, so it is widened from the draw area to the
  // whole draw screen. Negative sizes become 0 because the cast to DWORD would wrap them to huge
  // values.
  Graphics_D3D9_DeviceState_SetViewport(
      D3DVIEWPORT9{0, 0, static_cast<DWORD>(std::max(width, 0)), static_cast<DWORD>(std::max(height, 0)), 0.0f, 1.0f});
  int rgba[4] = {0, 0, 0, 255};
  g_parts.BackgroundColour(rgba);
  // Packed as 0xAARRGGBB with each part cut to 8 bits: red 255, green 128, blue 0, alpha 255 gives
  // 0xFFFF8000.
  const DWORD colour = static_cast<DWORD>((rgba[3] & 0xFF) << 24 | (rgba[0] & 0xFF) << 16 | (rgba[1] & 0xFF) << 8 |
                                          (rgba[2] & 0xFF));
  D3DRECT area{};
  if (rect != nullptr) area = {rect->left, rect->top, rect->right, rect->bottom};
  // A count of 0 with a null rectangle makes Direct3D 9 clear the whole viewport.
  const DWORD count = rect != nullptr ? 1 : 0;
  D3D9Dev_Clear(count, rect != nullptr ? &area : nullptr, D3DCLEAR_TARGET, colour, 1.0f);
  // Depth is cleared in a call of its own, since Direct3D 9 fails a clear that names the Z buffer
  // when no depth surface is bound, and the colour would be lost with it. 1.0 is the farthest
  // depth.
  if (D3D9Device.ZBufferSurface != nullptr) D3D9Dev_Clear(count, rect != nullptr ? &area : nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f);
  if (mask != nullptr) Graphics_D3D9_DeviceState_SetRenderTarget(mask, 0);
  int drawArea[4];
  // Comes after the mask is bound again, because Direct3D 9 resets the viewport to the full
  // surface when render target 0 is set.
  DrawArea(drawArea);
  Graphics_D3D9_DeviceState_SetViewportRect(drawArea[0], drawArea[1], drawArea[2], drawArea[3]);
  return 0;
}

int Graphics_D3D9_SetDrawArea() {
  int area[4];
  DrawArea(area);
  // Right and bottom are exclusive, so left 10 with right 10 is already empty. The refusal comes
  // before any device state is touched, which leaves the former viewport and scissor rectangle in
  // force.
  if (!HasDevice() || area[2] <= area[0] || area[3] <= area[1]) return -1;
  Graphics_D3D9_DeviceState_SetViewportRect(area[0], area[1], area[2], area[3]);
  Graphics_D3D9_DeviceState_SetScissorRect(RECT{area[0], area[1], area[2], area[3]});
  Graphics_D3D9_ResendProjectionMatrix();
  g_parts.Mark2DProjectionChanged();
  return 0;
}

}  // namespace ZeDod
