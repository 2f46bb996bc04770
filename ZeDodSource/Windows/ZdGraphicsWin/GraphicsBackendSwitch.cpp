// The switch family: one small function per device operation, testing GraphicsApi and calling
// the chosen back end's entry with the same arguments. With no device they do nothing.
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"

#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace ZeDod {

namespace {

// Forwards graphics operations by reading the path number afresh on each call: 1 selects the
// Direct3D 9 record, 2 the Direct3D 11 record, and other values take a fallback.
// Graphics_Backend_Device_Setup writes that number before it tries a back end, so a call made
// during the attempt already reaches the record being tried. Macros generate the functions whose
// arguments pass through unchanged; the handwritten ones return nothing, add fixed arguments, pick
// a differently named entry or do work of their own. A result of 0 does not prove that a device
// acted, since the fallback returns it too.
int Api() { return GetGraphicsPlatformSettings().GraphicsApi; }

// Answers of a back end for an operation it does not have.
constexpr int kNone = 0;

}  // namespace

// Both back ends act; no device returns 0.
#define ZD_SWITCH_BOTH(name, params, args)            \
  int Graphics_Backend_##name params {                \
    switch (Api()) {                                  \
      case 1: return Direct3D9Backend().name args;    \
      case 2: return Direct3D11Backend().name args;   \
      default: return 0;                              \
    }                                                 \
  }
// Direct3D 9 alone acts; Direct3D 11 and no device return `other`.
#define ZD_SWITCH_D3D9(name, params, args, other)     \
  int Graphics_Backend_##name params {                \
    if (Api() == 1) return Direct3D9Backend().name args; \
    return other;                                     \
  }

// Each line expands to one function: SetFogMode becomes Graphics_Backend_SetFogMode(int mode),
// which passes mode to the record's SetFogMode entry. The name must therefore match a member of
// the back-end record exactly. Parameters and arguments stay in their own parentheses so that
// their commas do not split the macro's arguments, and both lists must keep the same order,
// because swapped values of one type would still compile.
ZD_SWITCH_BOTH(ReapplyDrawStates, (), ())
ZD_SWITCH_BOTH(SetRenderTargetSlot, (int slot, int graph), (slot, graph))
ZD_SWITCH_BOTH(UpdateDiffuseColour, (), ())
ZD_SWITCH_BOTH(SetTextureFilterMode, (int mode), (mode))
ZD_SWITCH_BOTH(SetAdditiveColour, (int r, int g, int b), (r, g, b))
ZD_SWITCH_BOTH(SetBlendGraph, (int graph, int param, int mode), (graph, param, mode))
ZD_SWITCH_D3D9(SetMaxAnisotropy, (int value), (value), kNone)
ZD_SWITCH_BOTH(SetWorldMatrix, (const void* matrix), (matrix))
ZD_SWITCH_BOTH(SetViewMatrix, (const void* matrix), (matrix))
ZD_SWITCH_BOTH(ApplyProjectionMatrix, (const void* matrix), (matrix))
ZD_SWITCH_BOTH(ApplyWorldMatrix, (const void* matrix), (matrix))
ZD_SWITCH_BOTH(ApplyViewMatrix, (const void* matrix), (matrix))
ZD_SWITCH_BOTH(SetTextureAddressModeUV, (int modeU, int modeV, int sampler), (modeU, modeV, sampler))
ZD_SWITCH_BOTH(SetTextureCoordTransform, (int enable, const void* matrix), (enable, matrix))
ZD_SWITCH_BOTH(SetFogEnable, (int flag), (flag))
ZD_SWITCH_BOTH(SetFogMode, (int mode), (mode))
ZD_SWITCH_BOTH(SetFogColour, (int r, int g, int b), (r, g, b))
ZD_SWITCH_BOTH(SetFogRange, (float start, float end), (start, end))
ZD_SWITCH_BOTH(SyncFogEnable, (), ())
ZD_SWITCH_BOTH(ClearDrawTarget, (const RECT* area), (area))
ZD_SWITCH_BOTH(SetDrawTarget, (int target, int surface, int mipLevel), (target, surface, mipLevel))
ZD_SWITCH_BOTH(SetDrawArea, (int x1, int y1, int x2, int y2), (x1, y1, x2, y2))
ZD_SWITCH_BOTH(LockDrawTarget, (const RECT* area, void* image, int target, int surface, int mipLevel, int readOnly),
               (area, image, target, surface, mipLevel, readOnly))
ZD_SWITCH_BOTH(UnlockDrawTarget, (), ())
ZD_SWITCH_BOTH(SubBackBuffer_Setup, (), ())
ZD_SWITCH_D3D9(ValidateDrawTargetGraph, (void* sharedImage), (sharedImage), kNone)
ZD_SWITCH_BOTH(GetPixel, (int x, int y), (x, y))
ZD_SWITCH_D3D9(CopySurfaceToGraph, (void* sharedImage, const void* surface), (sharedImage, surface), kNone)
ZD_SWITCH_D3D9(SysMemTexturePool_ReleaseAll, (), (), kNone)
ZD_SWITCH_BOTH(FillGraph, (void* graph, int r, int g, int b, int a), (graph, r, g, b, a))
ZD_SWITCH_BOTH(BltGraphToGraph,
               (void* destination, void* source, int sourceHandle, int surface, int mipLevel, int x1, int y1,
                int x2, int y2, int destX, int destY),
               (destination, source, sourceHandle, surface, mipLevel, x1, y1, x2, y2, destX, destY))
ZD_SWITCH_BOTH(BltBmpOrBaseImageToGraph3,
               (const RECT* sourceRect, int destX, int destY, int graph, const void* image, const void* alpha,
                int blendGraph, int useColourKey, int wholeSharedImage, int onLoaderThread),
               (sourceRect, destX, destY, graph, image, alpha, blendGraph, useColourKey, wholeSharedImage,
                onLoaderThread))
ZD_SWITCH_BOTH(GetGraphTransferFormat,
               (void* sharedImage, int imageFormat, int alphaFormat, int* decodeImage, int* decodeAlpha),
               (sharedImage, imageFormat, alphaFormat, decodeImage, decodeAlpha))
ZD_SWITCH_BOTH(GraphTexture_Create, (void* sharedImage, int onLoaderThread), (sharedImage, onLoaderThread))
ZD_SWITCH_BOTH(GraphTexture_Release, (void* sharedImage), (sharedImage))
ZD_SWITCH_D3D9(GraphTexture_LockWhole, (void* sharedImage, void* rows), (sharedImage, rows), kNone)
ZD_SWITCH_D3D9(GraphTexture_UnlockWhole, (void* sharedImage), (sharedImage), kNone)
ZD_SWITCH_BOTH(VertexBufferHandle_Terminate, (int handle), (handle))
ZD_SWITCH_BOTH(VertexBuffer_SetData, (int handle, int start, const void* data, int count),
               (handle, start, data, count))
ZD_SWITCH_BOTH(SetLightingEnable, (int flag), (flag))
ZD_SWITCH_BOTH(SetLight, (int index, const void* light), (index, light))
ZD_SWITCH_BOTH(SetLightEnable, (int index, int flag), (index, flag))
ZD_SWITCH_D3D9(UpdateShaderSelect, (), (), kNone)
ZD_SWITCH_BOTH(InvalidateDrawStates, (), ())
ZD_SWITCH_BOTH(Shader_Create, (int handle, const void* image, int bytes), (handle, image, bytes))
ZD_SWITCH_BOTH(Shader_Release, (int handle), (handle))
ZD_SWITCH_BOTH(GetShaderModelVersion, (), ())
ZD_SWITCH_BOTH(BlitGraph, (int x, int y, int graph, int transparent), (x, y, graph, transparent))
ZD_SWITCH_BOTH(BlitGraphStretched, (int x1, int y1, int x2, int y2, int graph, int transparent),
               (x1, y1, x2, y2, graph, transparent))
ZD_SWITCH_BOTH(BlitGraphDeformed, (const float* corners, int graph, int transparent), (corners, graph, transparent))
ZD_SWITCH_BOTH(BlitGraphByParams, (const void* params), (params))
ZD_SWITCH_BOTH(FillBox, (int x1, int y1, int x2, int y2, unsigned colour), (x1, y1, x2, y2, colour))
ZD_SWITCH_BOTH(DrawBoxFrame, (int x1, int y1, int x2, int y2, unsigned colour), (x1, y1, x2, y2, colour))
ZD_SWITCH_BOTH(DrawLine, (int x1, int y1, int x2, int y2, unsigned colour), (x1, y1, x2, y2, colour))
ZD_SWITCH_BOTH(DrawTriangle, (int x1, int y1, int x2, int y2, int x3, int y3, unsigned colour, int fill),
               (x1, y1, x2, y2, x3, y3, colour, fill))
ZD_SWITCH_BOTH(DrawCircle, (unsigned colour), (colour))

#undef ZD_SWITCH_BOTH
#undef ZD_SWITCH_D3D9

// The Direct3D 11 present calls this after it has re-bound its states.
int Graphics_Backend_ReapplyDrawStatesAfterPresent() { return Graphics_Backend_ReapplyDrawStates(); }

// Returns nothing, unlike the macro-made functions, which is why the graphics table reaches it
// through a wrapper that supplies the 0.
void Graphics_Backend_SysMemTexturePool_Trim() {
  if (Api() == 1) Direct3D9Backend().SysMemTexturePool_Trim();
}

// Direct3D 11 keeps vertex and index data in one kind of buffer with one writing entry.
int Graphics_Backend_IndexBuffer_SetData(int handle, int start, const void* data, int count) {
  // Handle, start and count go on unconverted on both paths, so the caller's units must suit
  // either entry.
  switch (Api()) {
    case 1: return Direct3D9Backend().IndexBuffer_SetData(handle, start, data, count);
    // The vertex entry is intended here: the handle still names an index buffer, and nothing at
    // this level checks its kind.
    case 2: return Direct3D11Backend().VertexBuffer_SetData(handle, start, data, count);
    default: return 0;
  }
}

// The two tests exclude each other, since the path number holds one value at a time; with 0 both
// fail and the call has no effect.
void Graphics_Backend_UpdateShadowMapParams() {
  if (Api() == 1) Direct3D9Backend().UpdateShadowMapParams();
  if (Api() == 2) Direct3D11Backend().UpdateShadowMapParams();
}

void Graphics_Backend_UpdateShadowMapTextures() {
  if (Api() == 1) Direct3D9Backend().UpdateShadowMapTextures();
  if (Api() == 2) Direct3D11Backend().UpdateShadowMapTextures();
}

// Direct3D 9 keeps no device buffer for constant-buffer handles.
int Graphics_Backend_ShaderConstantBuffer_Release(int handle) {
  // The three paths answer differently: -1 under Direct3D 9, the back end's own result under
  // Direct3D 11, and 0 with no device. A caller that treats a negative result as failure will see
  // one on each Direct3D 9 call.
  switch (Api()) {
    case 1: return -1;
    case 2: return Direct3D11Backend().ShaderConstantBuffer_Release(handle);
    default: return 0;
  }
}

// True for Direct3D 11 alone. Under Direct3D 9 this gives 0 while
// Graphics_Backend_BatchKeepsBlendSetting gives 1, so the two answers cannot stand in for each
// other.
int Graphics_Backend_BatchKeepsDrawSettings() { return Api() == 2 ? 1 : 0; }

// Both device back ends write the blend parameter into each vertex as it is appended, and their
// preparations flush what is pending before a blend state it was gathered under changes: a blend
// setting alone breaks no batch. (Direct3D 9 keeps the flush on a bright change: its preparation
// runs on changed settings, which a bright change does not mark.)
int Graphics_Backend_BatchKeepsBlendSetting() { return Api() == 1 || Api() == 2 ? 1 : 0; }

// Only the loader-thread flag comes from the caller; the back ends differ in the entry that does
// the flush.
int Graphics_Backend_VertexBatch_Flush(int onLoaderThread) {
  switch (Api()) {
    case 1: return Direct3D9Backend().VertexBatch_Flush(onLoaderThread);
    // Direct3D 11 flushes through an entry that also takes a target, and this switch passes -1 for
    // it on each call.
    case 2: return Direct3D11Backend().VertexBatch_FlushTarget(-1, onLoaderThread);
    default: return 0;
  }
}

// Callers can set the values up to turn; the four that follow are fixed here as 1, 0, 0, 0 and are
// the same for both back ends. Changing them for one path only would make the same call draw
// differently on the two devices.
int Graphics_Backend_BlitGraphRotated(int x, int y, double scale, double angle, int graph, int transparent,
                                      int turn) {
  switch (Api()) {
    case 1: return Direct3D9Backend().BlitGraphRotated(x, y, scale, angle, graph, transparent, turn, 1, 0, 0, 0);
    case 2: return Direct3D11Backend().BlitGraphRotated(x, y, scale, angle, graph, transparent, turn, 1, 0, 0, 0);
    default: return 0;
  }
}

int Graphics_Backend_BlitGraphRotatedF(float x, float y, double scale, double angle, int graph, int transparent,
                                       int turn) {
  switch (Api()) {
    case 1: return Direct3D9Backend().BlitGraphRotatedF(x, y, scale, angle, graph, transparent, turn, 1, 0, 0, 0);
    case 2:
      return Direct3D11Backend().BlitGraphRotatedF(x, y, scale, angle, graph, transparent, turn, 1, 0, 0, 0);
    default: return 0;
  }
}

// The two closing zeros are fixed by the switch, so callers of this function cannot vary them.
int Graphics_Backend_DrawOval(int x, int y, int rx, int ry, unsigned colour, int fill) {
  switch (Api()) {
    case 1: return Direct3D9Backend().DrawOval(x, y, rx, ry, colour, fill, 0, 0);
    case 2: return Direct3D11Backend().DrawOval(x, y, rx, ry, colour, fill, 0, 0);
    default: return 0;
  }
}

// The corners go on as a bare pointer with no count, so the caller must supply as many floats as
// the back end reads.
int Graphics_Backend_DrawQuadrangle(const float* corners, unsigned colour, int fill) {
  switch (Api()) {
    case 1: return Direct3D9Backend().DrawQuadrangle(corners, colour, fill);
    // Direct3D 11 is reached through its option entry, with the extra argument held at 1; the
    // Direct3D 9 entry has no such argument.
    case 2: return Direct3D11Backend().DrawQuadrangleOption(corners, colour, fill, 1);
    default: return 0;
  }
}

// The vertex data is untyped here, so its layout has to agree with type and count before the call;
// the switch checks none of them. The last two arguments are held at 0 on both paths.
int Graphics_Backend_DrawPrimitive(const void* vertices, int count, int type, int graph, int flags) {
  switch (Api()) {
    case 1: return Direct3D9Backend().DrawPrimitive(vertices, count, type, graph, flags, 0, 0);
    case 2: return Direct3D11Backend().DrawPrimitive(vertices, count, type, graph, flags, 0, 0);
    default: return 0;
  }
}

// Direct3D 9 and the software path get 0 without any work, so 0 does not mean that the screen
// state changed.
int Graphics_Backend_SetFullscreenState(int flag) {
  return Api() == 2 ? Direct3D11Backend().SetFullscreenState(flag) : 0;
}

// Without a device the front screen is redrawn from a window timer of its own.
int Graphics_Backend_StartFrontScreenTimer(int drawTarget) {
  // Both device cases return at once, so the window timer below is set only when neither back end
  // is chosen.
  switch (Api()) {
    case 1: return Direct3D9Backend().StartFrontScreenTimer(drawTarget);
    case 2: return Direct3D11Backend().StartFrontScreenTimer(drawTarget);
    default: break;
  }
  // Other draw targets set no timer and still return 0.
  if (drawTarget == -4) {
    // The table has to be filled before SetTimerFunc is read from it.
    EnsureWinApiTable();
    GraphicsBackendHost& host = GetGraphicsBackendHost();
    HWND window = host.GetLibraryWindowHandle();
    // The window test matters because SetTimer with a null window makes a timer tied to no window
    // and ignores the given id.
    if (WinApiTable.SetTimerFunc != nullptr && window != nullptr) {
      // With no callback, the timer arrives as WM_TIMER messages for the library window, whose
      // handler must recognise id 0x7FFF. The interval is 32 ms, about 31 messages a second at
      // most. Setting the same id on the same window again replaces the running timer, so repeated
      // calls do not pile up timers.
      WinApiTable.SetTimerFunc(window, 0x7FFF, 32, nullptr);
    }
  }
  // Reached whether or not a timer was set, and SetTimer's own result is dropped, so the caller
  // learns nothing of a failure.
  return 0;
}

}  // namespace ZeDod
