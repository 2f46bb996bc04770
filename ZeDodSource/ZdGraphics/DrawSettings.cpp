// The draw settings: the setters, the blend graph selection, the draw area, the reset, the
// snapshot, the 2D projection, the subtractive-blend emulation and the work buffers.
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/GraphicsModuleInternal.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "ZeDodSource/ZdMask/ZdMask.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

namespace {

DrawSettings& Settings() { return GetDrawSettings(); }
DrawStateExtras& Extras() { return GetDrawStateExtras(); }
bool Device() { return GetGraphicsBackendState().HardwareRenderingFlag != 0; }

int Clamp255(int v) { return std::clamp(v, 0, 255); }

void Changed() { Extras().SettingsChanged = 1; }

// 2D viewport of the draw area: x and y scaled to half the area, centred on it.
void BuildViewport(double* m, double cx, double cy, double w, double h) {
  // Translation sits in elements 12 and 13, and the negative y scale turns upward clip space into
  // downward screen rows. For a 640x480 area at the origin, (-1, 1) maps to (-320 + 320, -240 +
  // 240) = (0, 0).
  std::fill(m, m + 16, 0.0);
  m[0] = w / 2;
  m[5] = -h / 2;
  m[10] = 1;
  m[12] = cx;
  m[13] = cy;
  m[15] = 1;
}

// Inverts just the scale and translation that BuildViewport writes; it is no general matrix
// inverse. A zero scale yields 0 instead of a division by zero.
void InvertViewport(double* out, const double* m) {
  std::fill(out, out + 16, 0.0);
  out[0] = m[0] != 0 ? 1 / m[0] : 0;
  out[5] = m[5] != 0 ? 1 / m[5] : 0;
  out[10] = 1;
  out[12] = -m[12] * out[0];
  out[13] = -m[13] * out[5];
  out[15] = 1;
}

// Finds the size that clip rectangles are limited to, which depends on the current draw target:
// the stored size for target -6, the screen size for the front and back screens, otherwise the
// size of the target graph.
int DrawScreenSizeForClip(int* width, int* height) {
  const DrawSettings& d = Settings();
  const int target = d.DrawTarget;
  if (target == -6) {
    *width = d.DrawTargetWidth;
    *height = d.DrawTargetHeight;
    return 0;
  }
  if (target == BackScreenHandle || target == FrontScreenHandle) return GetScreenSizeOrDefault(width, height);
  if (QueryGraphSize(target, width, height) < 0) return -1;
  // Each mip level halves the size, with a floor of 1. A 100x4 graph at level 3 gives 12x1.
  for (int i = 0; i < d.DrawTargetMipLevel; ++i) {
    *width = *width > 1 ? *width / 2 : 1;
    *height = *height > 1 ? *height / 2 : 1;
  }
  return 0;
}

}  // namespace

// One shared instance, created on the first call, so it can be used whatever the order of static
// initialisation. The reference stays valid, and ResetDrawSettings assigns over the same object.
DrawSettings& GetDrawSettings() {
  static DrawSettings settings{};
  return settings;
}

DrawStateExtras& GetDrawStateExtras() {
  static DrawStateExtras extras{};
  return extras;
}

// The batch is flushed before the fields change, because primitives already queued belong to the
// old blend setting; the flush is skipped when the backend says its batch keeps that setting. The
// early return compares the unclamped parameter, so 300 is stored as 255 and a repeated 300 goes
// through the whole path again.
int SetBlendModeState(int mode, int parameter) {
  DrawSettings& d = Settings();
  if (d.BlendMode == mode && d.BlendParam == parameter) return 0;
  if (!Graphics_Backend_BatchKeepsBlendSetting()) FlushDrawBatch();
  WaitWhileInactiveIfNeeded();
  if (d.BlendMode != mode) Changed();
  d.BlendMode = mode;
  d.BlendParam = Clamp255(parameter);
  // The software side is told in device mode as well, so both renderers hold the same blend mode.
  SetMemImgBlendMode(d.BlendMode, d.BlendParam);
  if (Device()) Graphics_Backend_UpdateDiffuseColour();
  return 0;
}

int GetBlendModeState(int* mode, int* parameter) {
  if (mode) *mode = Settings().BlendMode;
  if (parameter) *parameter = Settings().BlendParam;
  return 0;
}

int SetBrightnessRGB(int red, int green, int blue) {
  DrawSettings& d = Settings();
  // Brightness is packed as 0xRRGGBB, so (255, 128, 0) is 0xFF8000.
  const int r = (d.Brightness >> 16) & 0xFF, g = (d.Brightness >> 8) & 0xFF, b = d.Brightness & 0xFF;
  if (r == red && g == green && b == blue) return 0;
  if (!Graphics_Backend_BatchKeepsDrawSettings()) FlushDrawBatch();
  d.Brightness = (static_cast<std::uint32_t>(Clamp255(red)) << 16) |
                 (static_cast<std::uint32_t>(Clamp255(green)) << 8) | static_cast<std::uint32_t>(Clamp255(blue));
  // The device carries brightness in the diffuse colour, while the software renderer takes the
  // packed word.
  if (Device()) {
    Graphics_Backend_UpdateDiffuseColour();
  } else {
    SetMemImgDrawBright(d.Brightness);
  }
  return 0;
}

int GetBrightnessRGB(int* red, int* green, int* blue) {
  const std::uint32_t v = Settings().Brightness;
  if (red) *red = static_cast<int>((v >> 16) & 0xFF);
  if (green) *green = static_cast<int>((v >> 8) & 0xFF);
  if (blue) *blue = static_cast<int>(v & 0xFF);
  return 0;
}

// Has no equality test, so each call flushes the batch. The values are stored unclamped, and
// AdditiveF holds them divided by 255, so 51 becomes 0.2.
int SetAdditiveColourRGB(int red, int green, int blue) {
  DrawSettings& d = Settings();
  FlushDrawBatch();
  d.Additive[0] = red;
  d.Additive[1] = green;
  d.Additive[2] = blue;
  for (int i = 0; i < 3; ++i) d.AdditiveF[i] = static_cast<float>(d.Additive[i]) / 255.0f;
  if (Device()) Graphics_Backend_SetAdditiveColour(red, green, blue);
  return 0;
}

int GetAdditiveColourRGB(int* red, int* green, int* blue) {
  if (red) *red = Settings().Additive[0];
  if (green) *green = Settings().Additive[1];
  if (blue) *blue = Settings().Additive[2];
  return 0;
}

// Follows the same order as the blend setter: compare, flush, store, mark as changed, then tell
// the device. The reference is clamped to 0..255 when stored.
int SetAlphaTestState(int mode, int reference) {
  DrawSettings& d = Settings();
  if (d.AlphaTestMode == mode && d.AlphaTestRef == reference) return 0;
  FlushDrawBatch();
  WaitWhileInactiveIfNeeded();
  d.AlphaTestMode = mode;
  d.AlphaTestRef = Clamp255(reference);
  Changed();
  if (Device()) Graphics_Backend_UpdateDiffuseColour();
  return 0;
}

int SetTextureFilterMode(int mode) {
  if (Settings().SamplingMode == mode) return 0;
  FlushDrawBatch();
  Settings().SamplingMode = mode;
  Changed();
  if (Device()) Graphics_Backend_SetTextureFilterMode(mode);
  return 0;
}

int SetSamplerAnisotropyLimit(int maximum) {
  if (Settings().MaxAnisotropy == maximum) return 0;
  FlushDrawBatch();
  Settings().MaxAnisotropy = maximum;
  Changed();
  if (Device()) Graphics_Backend_SetMaxAnisotropy(maximum);
  return 0;
}

// Only records the flag and marks the settings as changed; no backend call is made here.
int SetUseZBuffer3D(int flag) {
  if (Settings().Depth3D[0] == flag) return 0;
  FlushDrawBatch();
  Settings().Depth3D[0] = flag;
  Changed();
  return 0;
}

int SetCullMode(int mode) {
  if (Settings().CullMode == mode) return 0;
  Settings().CullMode = mode;
  Changed();
  return 0;
}

// Stage -1 sets all 16 stages, 0 to 15 set one, and any other stage returns 0 without a change.
// For -1 the early return needs every stage to match already, since a single differing stage must
// still be written.
int SetTextureAddressModeUV(int modeU, int modeV, int stage) {
  DrawSettings& d = Settings();
  if (stage == -1) {
    bool same = true;
    for (int i = 0; i < 16 && same; ++i) same = d.AddressU[i] == modeU && d.AddressV[i] == modeV;
    if (same) return 0;
    FlushDrawBatch();
    for (int i = 0; i < 16; ++i) {
      d.AddressU[i] = modeU;
      d.AddressV[i] = modeV;
    }
  } else {
    if (stage < 0 || stage > 15) return 0;
    if (d.AddressU[stage] == modeU && d.AddressV[stage] == modeV) return 0;
    FlushDrawBatch();
    d.AddressU[stage] = modeU;
    d.AddressV[stage] = modeV;
  }
  Changed();
  if (Device()) Graphics_Backend_SetTextureAddressModeUV(modeU, modeV, stage);
  return 0;
}

// Selects the blend graph for later draws; a handle of zero or less selects none and is stored as
// -1. The type and the handle are checked before anything is written, so a failed call leaves the
// previous selection in place.
int SelectBlendGraphCore(int graph, int type, const int* arguments) {
  if (type < 0 || type > 2) return -1;
  GraphRecord* record = nullptr;
  if (graph > 0) {
    record = GetGraphRecord(graph, 0);
    if (record == nullptr) return -1;
  } else {
    graph = -1;
  }
  DrawSettings& d = Settings();
  FlushDrawBatch();
  d.BlendGraph = graph;
  WaitWhileInactiveIfNeeded();
  int clamped[2] = {0, 0};
  if (record != nullptr) {
    // Type 0 uses one argument, type 1 two and type 2 none. A null argument pointer counts as
    // zeros, and without a graph the arguments are ignored.
    if (type == 0) {
      clamped[0] = Clamp255(arguments ? arguments[0] : 0);
    } else if (type == 1) {
      clamped[0] = Clamp255(arguments ? arguments[0] : 0);
      clamped[1] = Clamp255(arguments ? arguments[1] : 0);
      d.BlendGraphBorderParam = clamped[0];
      d.BlendGraphBorderRange = clamped[1];
      if (!Device()) SetMemImgBlendGraphBorder(clamped[0], clamped[1]);
    }
  }
  if (Device()) {
    Graphics_Backend_SetBlendGraph(graph, clamped[0], type);
  } else {
    // The software renderer gets the address of the image inside the graph record, or null when
    // there is no graph or its pixels live in a device texture.
    SetSoftwareBlendImage(record != nullptr && record->Shared != nullptr && !record->Shared->Request.DeviceTexture
                              ? &record->Image
                              : nullptr);
  }
  return 0;
}

int SelectBlendGraphVa(int graph, int type, ...) {
  if (type < 0 || type > 2) return -1;
  int arguments[2] = {0, 0};
  va_list list;
  va_start(list, type);
  // The number of arguments read depends on the type. The caller must pass exactly that many ints
  // or more, because reading an argument that was not passed is undefined behaviour.
  if (type == 0) arguments[0] = va_arg(list, int);
  if (type == 1) {
    arguments[0] = va_arg(list, int);
    arguments[1] = va_arg(list, int);
  }
  va_end(list);
  return SelectBlendGraphCore(graph, type, arguments);
}

int SelectBlendGraph(int graph, int borderParam, int borderRange) {
  const int arguments[2] = {borderParam, borderRange};
  return SelectBlendGraphCore(graph, 1, arguments);
}

// Sets the draw area and everything derived from it. Queued primitives and an open masked draw are
// finished first because they belong to the old area. If the target's size cannot be found it
// returns -1, with the request recorded but the draw area unchanged.
int SetDrawClipRect(int x1, int y1, int x2, int y2) {
  DrawSettings& d = Settings();
  FlushDrawBatch();
  MaskScreen& mask = GetMaskScreen();
  if (mask.OpenMaskedDraw) CloseOpenMaskedDraw();
  d.RequestedClip[0] = x1;
  d.RequestedClip[1] = y1;
  d.RequestedClip[2] = x2;
  d.RequestedClip[3] = y2;
  int width = 0, height = 0;
  if (DrawScreenSizeForClip(&width, &height) < 0) return -1;
  // Corners may come in any order and lie off the screen. On a 640x480 target, (700, -10) and
  // (100, 200) become 100, 0, 640, 200.
  d.DrawArea[0] = std::clamp(std::min(x1, x2), 0, width);
  d.DrawArea[1] = std::clamp(std::min(y1, y2), 0, height);
  d.DrawArea[2] = std::clamp(std::max(x1, x2), 0, width);
  d.DrawArea[3] = std::clamp(std::max(y1, y2), 0, height);
  for (int i = 0; i < 4; ++i) d.DrawAreaF[i] = static_cast<float>(d.DrawArea[i]);
  SetMemImgDrawArea(d.DrawArea);
  // An empty area leaves the old viewport and projection alone, since a zero width or height would
  // give no usable scale. RunShape tests the flag and skips its draws.
  if (d.DrawArea[0] == d.DrawArea[2] || d.DrawArea[1] == d.DrawArea[3]) {
    d.DrawAreaEmpty = 1;
    return 0;
  }
  d.DrawAreaEmpty = 0;
  const int left = d.DrawArea[0], top = d.DrawArea[1], right = d.DrawArea[2], bottom = d.DrawArea[3];
  BuildViewport(Extras().Viewport, (right - left) * 0.5 + left, 0.5 * (bottom - top) + top, right - left,
                bottom - top);
  InvertViewport(Extras().ViewportInverse, Extras().Viewport);
  // The new area makes each projection already sent out of date; clearing the flags makes
  // ApplyScreenProjection send it again on its next call.
  d.Projection2DCurrent = 0;
  d.Projection3DSent = 0;
  d.TransformsSent = 0;
  if (Device()) Graphics_Backend_SetDrawArea(left, top, right, bottom);
  return 0;
}

int GetDrawArea(int* left, int* top, int* right, int* bottom) {
  const DrawSettings& d = Settings();
  if (left) *left = d.DrawArea[0];
  if (top) *top = d.DrawArea[1];
  if (right) *right = d.DrawArea[2];
  if (bottom) *bottom = d.DrawArea[3];
  return 0;
}

int SetScreenClearColour(int red, int green, int blue, int alpha) {
  DrawStateExtras& e = Extras();
  e.ClearColour[0] = red;
  e.ClearColour[1] = green;
  e.ClearColour[2] = blue;
  e.ClearColour[3] = alpha;
  // Records that a colour was set explicitly. RestoreDrawStateSnapshot goes through here too, so a
  // restore also raises it.
  e.ClearColourGiven = 1;
  return 0;
}

// Puts the settings back to their defaults and passes them to the renderers. The clip request and
// the matrix precision choice are carried across the wholesale assignment, though the request
// becomes the full target once its size is known.
int ResetDrawSettings() {
  DrawSettings& d = Settings();
  int requested[4];
  std::copy(d.RequestedClip, d.RequestedClip + 4, requested);
  const int useDoubleMatrices = d.UseDoubleMatrices;
  d = DrawSettings{};
  ClearCameraRecord();
  std::copy(requested, requested + 4, d.RequestedClip);
  d.UseDoubleMatrices = useDoubleMatrices;
  for (int i = 0; i < 16; ++i) {
    d.AddressU[i] = 3;
    d.AddressV[i] = 3;
    d.AddressW[i] = 3;
  }
  d.BlendGraph = -1;
  d.Depth2D[2] = d.Depth3D[2] = 4;
  d.FillMode = 3;
  d.CullMode = 0;
  d.Depth2DValue = 0.2f;
  d.SamplingMode = 0;
  d.MaxAnisotropy = 1;
  d.BlendMode = 0;
  d.BlendParam = 0;
  d.AlphaTestMode = -1;
  // The blend fields were just written directly, so SetBlendModeState would see no difference and
  // return early; the software side is therefore told by hand.
  SetMemImgBlendMode(0, 0);
  SetSoftwareBlendImage(nullptr);
  Changed();
  // Compared with the stored bytes, so the reset word must differ to take.
  d.Brightness = 0;
  SetBrightnessRGB(255, 255, 255);
  SetAdditiveColourRGB(0, 0, 0);
  d.FogMode = 3;
  d.FogColour = -1;
  d.FogStart = 0.0f;
  d.FogEnd = 1500.0f;
  // Must follow the four fog assignments, so that what is sent reflects the defaults.
  SendFogStateToDevice();
  SetMaskScreenUse(1);
  d.DrawTarget = BackScreenHandle;
  d.DrawTargetSurface = 0;
  d.DrawTargetMipLevel = 0;
  GraphDrawTargetSlots()[0] = BackScreenHandle;
  SetDrawTarget(FrontScreenHandle);
  int width = 0, height = 0;
  // The size depends on the draw target, so the full-screen clip is set after the target has been
  // chosen.
  if (DrawScreenSizeForClip(&width, &height) == 0) SetDrawClipRect(0, 0, width, height);
  ResetDraw3DState();
  return 0;
}

// Makes the 2D projection current on the device, and costs nothing when it already is or in
// software mode. Queued primitives are flushed first because they were built for the earlier
// projection, and the 3D flags are cleared because those matrices must be sent again.
int ApplyScreenProjection() {
  DrawSettings& d = Settings();
  if (!Device() || d.Projection2DCurrent) return 0;
  FlushDrawBatch();
  d.Projection2DCurrent = 1;
  d.Projection3DSent = 0;
  d.TransformsSent = 0;
  return Graphics_Backend_ApplyProjectionMatrix(nullptr);
}

// Copies values rather than references, so later setting changes do not alter the snapshot.
// Brightness, additive colour, alpha test and fog are not part of it and stay as they are across a
// restore.
int CaptureDrawStateSnapshot(DrawStateSnapshot* snapshot) {
  if (snapshot == nullptr) return -1;
  const DrawSettings& d = Settings();
  snapshot->HardwareRendering = GetUseHardwareRendering();
  std::copy(Extras().ClearColour, Extras().ClearColour + 4, snapshot->ClearColour);
  snapshot->BlendMode = d.BlendMode;
  snapshot->BlendParam = d.BlendParam;
  snapshot->SamplingMode = d.SamplingMode;
  snapshot->VSyncWait = GetVSyncWait();
  snapshot->DrawTarget = GetDrawTarget();
  const Draw3DState& state = GetDraw3DState();
  snapshot->View = state.Matrices.View;
  snapshot->Projection = state.Matrices.Projection;
  snapshot->World = state.Matrices.World;
  const CameraState& camera = state.Camera;
  snapshot->ProjectionKind = camera.ProjectionKind;
  snapshot->FieldOfView = camera.FieldOfView;
  snapshot->OrthoSize = camera.OrthoSize;
  snapshot->Near = camera.Near;
  snapshot->Far = camera.Far;
  snapshot->DotAspect = camera.DotAspect;
  snapshot->UserProjection = camera.UserProjection;
  GetDrawArea(&snapshot->DrawArea[0], &snapshot->DrawArea[1], &snapshot->DrawArea[2], &snapshot->DrawArea[3]);
  std::copy(d.AddressU, d.AddressU + 16, snapshot->AddressU);
  std::copy(d.AddressV, d.AddressV + 16, snapshot->AddressV);
  snapshot->MaxAnisotropy = d.MaxAnisotropy;
  snapshot->CullMode = d.CullMode;
  return 0;
}

// Restores through the public setters, so flushing, change marks and device updates happen as for
// any other change.
int RestoreDrawStateSnapshot(const DrawStateSnapshot* snapshot) {
  if (snapshot == nullptr) return -1;
  const int* c = snapshot->ClearColour;
  SetScreenClearColour(c[0], c[1], c[2], c[3]);
  SetBlendModeState(snapshot->BlendMode, snapshot->BlendParam);
  SetTextureFilterMode(snapshot->SamplingMode);
  SetVSyncWait(snapshot->VSyncWait);
  SetDrawTarget(snapshot->DrawTarget);
  SetUseHardwareRendering(snapshot->HardwareRendering);
  const int* a = snapshot->DrawArea;
  // Comes after the draw target, because the rectangle is clamped to the size of the target
  // current at that moment.
  SetDrawClipRect(a[0], a[1], a[2], a[3]);
  SetWorldMatrixD(&snapshot->World);
  SetViewMatrixD(&snapshot->View);
  // Kind 0 restores a field of view, kind 1 an orthographic size, and any other kind the user
  // matrix.
  if (snapshot->ProjectionKind == 0) {
    SetCameraPerspectiveD(snapshot->FieldOfView);
  } else if (snapshot->ProjectionKind == 1) {
    SetCameraOrthoD(snapshot->OrthoSize);
  } else {
    double user[16];
    std::memcpy(user, snapshot->UserProjection.m, sizeof user);
    SetCameraUserProjectionD(user);
  }
  SetCameraNearFarD(snapshot->Near, snapshot->Far);
  SetCameraDotAspectD(snapshot->DotAspect);
  // The captured matrix is set after the camera calls, so it has the last word over anything they
  // derive.
  SetProjectionMatrixD(&snapshot->Projection);
  // Stages can differ, so each is restored separately; a stage that already matches returns early
  // without a flush.
  for (int i = 0; i < 16; ++i) SetTextureAddressModeUV(snapshot->AddressU[i], snapshot->AddressV[i], i);
  SetCullMode(snapshot->CullMode);
  SetSamplerAnisotropyLimit(snapshot->MaxAnisotropy);
  return 0;
}

namespace {

// One inversion of the rectangle: a white box at blend mode 3 with full brightness; the blend
// mode afterwards is `nextMode` with the remembered parameter.
void InvertRect(const RECT* rect, int nextMode) {
  DrawSettings& d = Settings();
  const std::uint32_t white = MakeScreenColor(255, 255, 255);
  const std::uint32_t brightness = d.Brightness;
  // Read before the mode switch below, which overwrites BlendParam with 255.
  const int parameter = d.BlendParam;
  // The box must be pure white to invert fully, and a lower brightness would darken it through the
  // diffuse colour.
  if (brightness != 0x00FFFFFFu) {
    d.Brightness = 0x00FFFFFFu;
    Graphics_Backend_UpdateDiffuseColour();
  }
  SetBlendModeState(3, 255);
  // Calls the backend directly rather than a shape entry, so the fill cannot start another
  // emulation bracket.
  Graphics_Backend_FillBox(rect->left, rect->top, rect->right, rect->bottom, white);
  // Brightness differs from the saved value here exactly when it was raised to white above.
  if (brightness != d.Brightness) {
    d.Brightness = brightness;
    Graphics_Backend_UpdateDiffuseColour();
  }
  SetBlendModeState(nextMode, parameter);
}

}  // namespace

// Emulates subtraction by inverting the target, drawing in mode 5 and inverting again in
// EndSubtractBlendEmulation. When the draw in between adds, a target of 200 and a source of 50
// give 255 - (55 + 50) = 150. Each call needs its matching end with the same rectangle, or the
// area stays inverted.
int BeginSubtractBlendEmulation(const RECT* rect) {
  if (rect == nullptr) return -1;
  InvertRect(rect, 5);
  return 0;
}

int EndSubtractBlendEmulation(const RECT* rect) {
  if (rect == nullptr) return -1;
  // Leaves mode 3 selected again, so the next draw still sees the mode the caller chose.
  InvertRect(rect, 3);
  return 0;
}

int SyncRenderTargetAlphaFlag() { return 0; }

// Buffers only grow here, and a request that already fits returns at once. Growing keeps the
// contents but may move the block, so pointers taken earlier must be read again from WorkBuffers.
int EnsureWorkBufferSize(int index, int size) {
  if (index < 0 || index > 2) return -1;
  DrawStateExtras& e = Extras();
  if (e.WorkBufferSizes[index] >= size) return 0;
  void* grown = std::realloc(e.WorkBuffers[index], static_cast<std::size_t>(size));
  if (grown == nullptr) {
    // A failed realloc leaves the old block allocated, so it is freed here and its size set to 0;
    // the old contents are lost.
    std::free(e.WorkBuffers[index]);
    e.WorkBuffers[index] = nullptr;
    e.WorkBufferSizes[index] = 0;
    return -1;
  }
  e.WorkBuffers[index] = grown;
  e.WorkBufferSizes[index] = size;
  return 0;
}

void FreeWorkBuffers() {
  DrawStateExtras& e = Extras();
  for (int i = 0; i < 3; ++i) {
    std::free(e.WorkBuffers[i]);
    e.WorkBuffers[i] = nullptr;
    // A size of 0 with a null pointer makes the next EnsureWorkBufferSize allocate afresh, as
    // realloc of null acts like malloc.
    e.WorkBufferSizes[i] = 0;
  }
}

int InvalidateStateCache() { return 0; }

}  // namespace ZeDod
