// The operations a device back end (Direct3D 11 or Direct3D 9) offers the front end, as one
// record of entries per back end. The switch (GraphicsBackend.h) is the only caller: each of
// its functions tests GraphicsApi and calls the entry of the same name of the chosen back end.
// A back end that is not in the build answers as "unavailable": its set-up fails, every other
// entry does nothing and returns 0.
#pragma once

#include "platform/base/WinTypes.h"

namespace ZeDod {

// X(name, parameters, arguments). Every entry returns int.
#define ZD_GRAPHICS_DEVICE_ENTRIES(X)                                                                 \
  X(Device_Setup, (), ())                                                                             \
  X(Device_Prepare, (), ())                                                                           \
  X(Device_SetDefaultStates, (), ())                                                                  \
  X(Device_Recreate, (int modeFlag, int width, int height, int colourBits, int refreshRate),          \
    (modeFlag, width, height, colourBits, refreshRate))                                               \
  X(Device_Release, (), ())                                                                           \
  X(Device_Exists, (), ())                                                                            \
  X(Device_CheckLost, (), ())                                                                         \
  X(Terminate, (), ())                                                                                \
  X(Present, (), ())                                                                                  \
  X(SetDialogBoxMode, (int flag), (flag))                                                             \
  X(SetFullscreenState, (int flag), (flag))                                                           \
  X(SysMemTexturePool_Trim, (), ())                                                                   \
  X(SysMemTexturePool_ReleaseAll, (), ())                                                             \
  X(ReapplyDrawStates, (), ())                                                                        \
  X(SetRenderTargetSlot, (int slot, int graph), (slot, graph))                                        \
  X(UpdateDiffuseColour, (), ())                                                                      \
  X(SetTextureFilterMode, (int mode), (mode))                                                         \
  X(SetAdditiveColour, (int r, int g, int b), (r, g, b))                                              \
  X(SetBlendGraph, (int graph, int param, int mode), (graph, param, mode))                            \
  X(SetMaxAnisotropy, (int value), (value))                                                           \
  X(SetWorldMatrix, (const void* matrix), (matrix))                                                   \
  X(SetViewMatrix, (const void* matrix), (matrix))                                                    \
  X(ApplyProjectionMatrix, (const void* matrix), (matrix))                                            \
  X(ApplyWorldMatrix, (const void* matrix), (matrix))                                                 \
  X(ApplyViewMatrix, (const void* matrix), (matrix))                                                  \
  X(SetTextureAddressModeUV, (int modeU, int modeV, int sampler), (modeU, modeV, sampler))            \
  X(SetTextureCoordTransform, (int enable, const void* matrix), (enable, matrix))                     \
  X(SetFogEnable, (int flag), (flag))                                                                 \
  X(SetFogMode, (int mode), (mode))                                                                   \
  X(SetFogColour, (int r, int g, int b), (r, g, b))                                                   \
  X(SetFogRange, (float start, float end), (start, end))                                              \
  X(SyncFogEnable, (), ())                                                                            \
  X(ClearDrawTarget, (const RECT* area), (area))                                                      \
  X(SetDrawTarget, (int target, int surface, int mipLevel), (target, surface, mipLevel))              \
  X(StartFrontScreenTimer, (int drawTarget), (drawTarget))                                            \
  X(SetDrawArea, (int x1, int y1, int x2, int y2), (x1, y1, x2, y2))                                  \
  X(LockDrawTarget, (const RECT* area, void* image, int target, int surface, int mipLevel, int readOnly), \
    (area, image, target, surface, mipLevel, readOnly))                                               \
  X(UnlockDrawTarget, (), ())                                                                         \
  X(SubBackBuffer_Setup, (), ())                                                                      \
  X(ValidateDrawTargetGraph, (void* sharedImage), (sharedImage))                                      \
  X(GetPixel, (int x, int y), (x, y))                                                                 \
  X(CopySurfaceToGraph, (void* sharedImage, const void* surface), (sharedImage, surface))             \
  X(FillGraph, (void* graph, int r, int g, int b, int a), (graph, r, g, b, a))                        \
  X(BltGraphToGraph,                                                                                  \
    (void* destination, void* source, int sourceHandle, int surface, int mipLevel, int x1, int y1,    \
     int x2, int y2, int destX, int destY),                                                           \
    (destination, source, sourceHandle, surface, mipLevel, x1, y1, x2, y2, destX, destY))             \
  X(BltBmpOrBaseImageToGraph3,                                                                        \
    (const RECT* sourceRect, int destX, int destY, int graph, const void* image, const void* alpha,   \
     int blendGraph, int useColourKey, int wholeSharedImage, int onLoaderThread),                     \
    (sourceRect, destX, destY, graph, image, alpha, blendGraph, useColourKey, wholeSharedImage,       \
     onLoaderThread))                                                                                 \
  X(GetGraphTransferFormat, (void* sharedImage, int imageFormat, int alphaFormat, int* decodeImage,   \
                             int* decodeAlpha),                                                       \
    (sharedImage, imageFormat, alphaFormat, decodeImage, decodeAlpha))                                \
  X(GraphTexture_Create, (void* sharedImage, int onLoaderThread), (sharedImage, onLoaderThread))      \
  X(GraphTexture_Release, (void* sharedImage), (sharedImage))                                         \
  X(GraphTexture_LockWhole, (void* sharedImage, void* rows), (sharedImage, rows))                     \
  X(GraphTexture_UnlockWhole, (void* sharedImage), (sharedImage))                                     \
  X(VertexBufferHandle_Terminate, (int handle), (handle))                                             \
  X(VertexBuffer_SetData, (int handle, int start, const void* data, int count),                       \
    (handle, start, data, count))                                                                     \
  X(IndexBuffer_SetData, (int handle, int start, const void* data, int count),                        \
    (handle, start, data, count))                                                                     \
  X(SetLightingEnable, (int flag), (flag))                                                            \
  X(SetLight, (int index, const void* light), (index, light))                                         \
  X(SetLightEnable, (int index, int flag), (index, flag))                                             \
  X(UpdateShadowMapParams, (), ())                                                                    \
  X(UpdateShadowMapTextures, (), ())                                                                  \
  X(UpdateShaderSelect, (), ())                                                                       \
  X(InvalidateDrawStates, (), ())                                                                     \
  X(Shader_Create, (int handle, const void* image, int bytes), (handle, image, bytes))                \
  X(Shader_Release, (int handle), (handle))                                                           \
  X(GetShaderModelVersion, (), ())                                                                    \
  X(ShaderConstantBuffer_Release, (int handle), (handle))                                             \
  X(VertexBatch_Flush, (int onLoaderThread), (onLoaderThread))                                        \
  X(VertexBatch_FlushTarget, (int target, int onLoaderThread), (target, onLoaderThread))              \
  X(BlitGraph, (int x, int y, int graph, int transparent), (x, y, graph, transparent))                \
  X(BlitGraphStretched, (int x1, int y1, int x2, int y2, int graph, int transparent),                 \
    (x1, y1, x2, y2, graph, transparent))                                                             \
  X(BlitGraphDeformed, (const float* corners, int graph, int transparent),                            \
    (corners, graph, transparent))                                                                    \
  X(BlitGraphByParams, (const void* params), (params))                                                \
  X(BlitGraphRotated,                                                                                 \
    (int x, int y, double scale, double angle, int graph, int transparent, int turn, int option1,     \
     int option2, int option3, int option4),                                                          \
    (x, y, scale, angle, graph, transparent, turn, option1, option2, option3, option4))               \
  X(BlitGraphRotatedF,                                                                                \
    (float x, float y, double scale, double angle, int graph, int transparent, int turn, int option1, \
     int option2, int option3, int option4),                                                          \
    (x, y, scale, angle, graph, transparent, turn, option1, option2, option3, option4))               \
  X(FillBox, (int x1, int y1, int x2, int y2, unsigned colour), (x1, y1, x2, y2, colour))             \
  X(DrawBoxFrame, (int x1, int y1, int x2, int y2, unsigned colour), (x1, y1, x2, y2, colour))        \
  X(DrawLine, (int x1, int y1, int x2, int y2, unsigned colour), (x1, y1, x2, y2, colour))            \
  X(DrawTriangle, (int x1, int y1, int x2, int y2, int x3, int y3, unsigned colour, int fill),        \
    (x1, y1, x2, y2, x3, y3, colour, fill))                                                           \
  X(DrawCircle, (unsigned colour), (colour))                                                          \
  X(DrawOval, (int x, int y, int rx, int ry, unsigned colour, int fill, int option1, int option2),    \
    (x, y, rx, ry, colour, fill, option1, option2))                                                   \
  X(DrawQuadrangle, (const float* corners, unsigned colour, int fill), (corners, colour, fill))       \
  X(DrawQuadrangleOption, (const float* corners, unsigned colour, int fill, int option),              \
    (corners, colour, fill, option))                                                                  \
  X(DrawPrimitive,                                                                                    \
    (const void* vertices, int count, int type, int graph, int flags, int option1, int option2),      \
    (vertices, count, type, graph, flags, option1, option2))

// One function pointer per row of the entry list, so the record is a plain table that can be
// copied, or changed one entry at a time. The members have no default values: a record declared
// without an initialiser holds indeterminate pointers, and one made with empty braces holds null
// ones. Callers such as PresentScreenToWindow call straight through the pointer without testing
// it, so every entry has to point at a function before the record is put to use. Starting from
// UnavailableGraphicsDeviceBackend() and then overwriting the entries that are implemented keeps
// that rule.
struct GraphicsDeviceBackend {
// Turns a row into a member: X(Present, (), ()) becomes a pointer named Present to a function that
// takes nothing and returns int, and X(SetFogMode, (int mode), (mode)) one that takes an int. The
// parameter list keeps its own parentheses, so its commas do not split the macro argument and it
// can be pasted directly after the pointer name. The third parameter goes unused in this
// expansion, but it must stay because each row passes three arguments; it serves expansions that
// forward a call and need the bare argument names.
#define ZD_GRAPHICS_DEVICE_SLOT(name, params, args) int(*name) params;
  // The members stand in the order of the rows, which matters to code that fills the record by
  // position. Swapping two rows of the same signature, such as SetViewMatrix and SetWorldMatrix,
  // would still compile there and silently cross the two entries, while a fill by member name is
  // unaffected. The semicolon comes from the slot macro, so nothing separates the rows here. A new
  // row adds a member at once, and whatever fills a record by hand then has to supply that entry
  // too.
  ZD_GRAPHICS_DEVICE_ENTRIES(ZD_GRAPHICS_DEVICE_SLOT)
#undef ZD_GRAPHICS_DEVICE_SLOT
};

// The back end as it answers without a device implementation: Device_Setup -1, all else 0.
GraphicsDeviceBackend UnavailableGraphicsDeviceBackend();

// The two back ends the switch calls (Direct3D 9 and Direct3D 11). Tests replace them with
// fakes; ResetGraphicsDeviceBackends brings both back to what the build offers.
GraphicsDeviceBackend& Direct3D9Backend();
// Both accessors return a reference and not a copy, so an assignment through one changes what
// later callers get, be it the whole record or a single entry such as Direct3D11Backend().Present.
// The two records are separate, and replacing entries of one leaves the other as it was.
// PresentScreenToWindow asks for the record anew at each present, taking this one when GraphicsApi
// is 2 and the Direct3D 9 one when it is 1, so a replaced Present takes effect with the next call.
// Code that stores an entry's pointer for itself does not follow such a change.
GraphicsDeviceBackend& Direct3D11Backend();
// Belongs at the end of a test that has replaced entries, because a replacement stays in force for
// whoever calls the accessors next. It covers both records in one call, so a test need not
// remember which of them it changed.
void ResetGraphicsDeviceBackends();

}  // namespace ZeDod
