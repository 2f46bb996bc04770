// The state record's setters: compare, flush on a real change, call the device, store, and keep
// the shader constants that mirror the fixed-function state in step.
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"

#include <cmath>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceStateCommon.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

// Keeps a shadow copy of the Direct3D 9 device's render, sampler, shader, stream and texture-stage
// state, so that a set which changes nothing can skip the device call. A typical setter checks for
// a device, compares with the shadow, draws what is still batched through D3D9FlushForChange, then
// sends and stores the value and marks DrawStateDirty. While Resending() holds, the comparisons
// are bypassed, so a value equal to the shadow still reaches the device. Fog, vertex-colour and
// ambient setters also write shader constants, so shader drawing and fixed-function drawing get
// the same settings. Group settings, such as one filter mode for all samplers, have their own
// summary value, which a single-sampler change must invalidate.
D3D9DeviceStateRecord D3D9DeviceState;

namespace {

// SetRenderState takes only a DWORD, so float states such as the fog start travel as their bit
// pattern: 1.0f goes as 0x3F800000. A numeric cast would send 1 instead, and memcpy reads the bits
// without breaking the aliasing rules.
DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

HRESULT SendRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  return D3D9Dev_SetRenderState(state, value);
}

// The common rule of the plain render states: unchanged (outside a re-send) answers 0 at once;
// a change flushes first; the device gets `sent`, the cache keeps `value`.
int CommonSet(int& field, int value, D3DRENDERSTATETYPE state, DWORD sent, int withoutDevice) {
  // Leaves before the cache is touched, so a value set without a device is not remembered as sent.
  // Callers choose the answer, -1 or 0.
  if (NoDevice()) return withoutDevice;
  // A re-send skips both the comparison and the flush: the value usually equals the cache already,
  // and the point is to reach the device anyway.
  if (!Resending()) {
    if (field == value) return 0;
    D3D9FlushForChange();
  }
  SendRenderState(state, sent);
  field = value;
  S.DrawStateDirty = 1;
  return 0;
}

// Packs the fog settings so that linear fog needs one multiply and one add: first + z * second
// equals (end - z) / (end - start). With start 100 and end 300 the range is 200, the values are
// 1.5 and -0.005, and z = 200 gives 0.5. The density and Euler's number follow for the exponential
// modes. It reads the cached fields, so callers store the new value first.
void WriteFogParameters() {
  const float range = S.FogEnd - S.FogStart;
  const float values[4] = {S.FogEnd / range, -1.0f / range, S.FogDensity, 2.7182817f};
  D3D9SetVertexFloat(10, values, 1);
}

// Which of the per-sampler caches a sampler state is kept in (null: none).
int* SamplerCache(int sampler, D3DSAMPLERSTATETYPE type) {
  // Vertex samplers lie outside this range and so get null, as do sampler states that are not
  // cached. A caller that can pass either has to test the result.
  if (sampler < 0 || sampler >= kD3D9Samplers) return nullptr;
  switch (type) {
    case kD3D9SampAddressU: return &S.AddressU[sampler];
    case kD3D9SampAddressV: return &S.AddressV[sampler];
    case kD3D9SampAddressW: return &S.AddressW[sampler];
    case kD3D9SampMagFilter: return &S.MagFilter[sampler];
    case kD3D9SampMinFilter: return &S.MinFilter[sampler];
    case kD3D9SampMipFilter: return &S.MipFilter[sampler];
    case kD3D9SampMaxAnisotropy: return &S.MaxAnisotropy[sampler];
    default: return nullptr;
  }
}

// The three filters of a filter mode (magnification, minification, mip); false for a mode that
// is not one.
bool FiltersOfMode(int mode, int filters[3]) {
  switch (mode) {
    // The numbers are Direct3D filter types: 1 point, 2 linear, 3 anisotropic. Mode 2 uses
    // anisotropic filtering for minification only and keeps magnification and mip linear.
    case 0: filters[0] = filters[1] = filters[2] = 1; return true;
    case 1: filters[0] = filters[1] = filters[2] = 2; return true;
    case 2: filters[0] = 2, filters[1] = 3, filters[2] = 2; return true;
    default: return false;
  }
}

// The larger of the stages in use and the caller's minimum: with 2 stages in use and a minimum of
// 4 the answer is 4, with 6 in use it is 6. The result may exceed the sampler count, so the loops
// that use it also stop at kD3D9Samplers.
int SamplersInUse(int atLeast) {
  return S.BlendStageCache.StagesInUse > atLeast ? S.BlendStageCache.StagesInUse : atLeast;
}

// Held at 1 or more, so that clamping to it can never produce 0, even when the capability record
// is still zeroed.
int DeviceMaxAnisotropy() {
  const int maximum = static_cast<int>(D3D9Device.Caps.MaxAnisotropy);
  return maximum < 1 ? 1 : maximum;
}

// One address axis: the cache of the axis and its sampler state.
struct AddressAxis {
  // Points at the first element of the axis's array, so it is indexed by sampler number.
  int* cache;
  D3DSAMPLERSTATETYPE state;
};
AddressAxis Axis(int axis) {
  switch (axis) {
    case 0: return {S.AddressU, kD3D9SampAddressU};
    case 1: return {S.AddressV, kD3D9SampAddressV};
    // Any axis other than 0 or 1 lands on W; nothing here rejects a bad number.
    default: return {S.AddressW, kD3D9SampAddressW};
  }
}

// The single-axis address setter (axis 0 U, 1 V, 2 W).
int SetAddressAxis(int axis, int mode, int sampler) {
  if (NoDevice()) return 0;
  const AddressAxis a = Axis(axis);
  if (sampler >= 0 && sampler < kD3D9Samplers) {
    if (a.cache[sampler] == mode && !Resending()) return 0;
    D3D9FlushForChange();
    a.cache[sampler] = mode;
    S.DrawStateDirty = 1;
    return D3D9Dev_SetSamplerState(static_cast<DWORD>(sampler), a.state,
                                   static_cast<DWORD>(mode)) == S_OK
               ? 0
               : -1;
  }
  if (sampler != -1) return -1;
  // The all-sampler form is skipped only when every sampler already has the mode. One that differs
  // causes all of them to be sent, including those that match.
  bool same = true;
  for (int i = 0; i < kD3D9Samplers; ++i) same = same && a.cache[i] == mode;
  if (same && !Resending()) return 0;
  D3D9FlushForChange();
  for (int i = 0; i < kD3D9Samplers; ++i) a.cache[i] = mode;
  S.DrawStateDirty = 1;
  for (int i = 0; i < kD3D9Samplers; ++i)
    D3D9Dev_SetSamplerState(static_cast<DWORD>(i), a.state, static_cast<DWORD>(mode));
  return 0;
}

}  // namespace

// Has to run before the device receives the new state, because the batched vertices were queued
// under the old one and would otherwise be drawn with the new setting.
void D3D9FlushForChange() {
  // An empty batch has nothing to draw under the old state: most changes come between draws
  // that have already gone out, and they skip the call through the front end's switch.
  if (D3D9VertexBatch.PendingCount != 0) Graphics_Backend_VertexBatch_Flush(0);
  // The model layer's deferred draw (no model system fills it yet: the hook's own answer, nothing).
  GetD3D9ApiHooks().FlushPendingModelDraw();
}

// ---------------------------------------------------------------- render states

int Graphics_D3D9_DeviceState_SetZEnable(int value) {
  // Only 1 turns the Z test on. A value of 2 reaches the device as 0, while the cache keeps the 2,
  // so asking for 2 again is still recognised as unchanged.
  return CommonSet(S.ZEnable, value, kD3D9RsZEnable, value == 1 ? 1 : 0, -1);
}
int Graphics_D3D9_DeviceState_SetZWriteEnable(int flag) {
  return CommonSet(S.ZWriteEnable, flag, kD3D9RsZWriteEnable, static_cast<DWORD>(flag), -1);
}
int Graphics_D3D9_DeviceState_SetZFunc(int func) {
  return CommonSet(S.ZFunc, func, kD3D9RsZFunc, static_cast<DWORD>(func), -1);
}
// Direct3D reads this state as a float's bit pattern, so the caller passes the bits already
// converted and they go through unaltered. The comparison is therefore on bits, not on float
// values.
int Graphics_D3D9_DeviceState_SetDepthBias(int bits) {
  return CommonSet(S.DepthBias, bits, kD3D9RsDepthBias, static_cast<DWORD>(bits), -1);
}
int Graphics_D3D9_DeviceState_SetFillMode(int mode) {
  return CommonSet(S.FillMode, mode, kD3D9RsFillMode, static_cast<DWORD>(mode), -1);
}
int Graphics_D3D9_DeviceState_SetCullMode(int mode) {
  // None, counter-clockwise, clockwise; any other non-zero value culls counter-clockwise.
  const DWORD sent = mode == 0 ? 1 : mode == 2 ? 2 : 3;
  return CommonSet(S.CullMode, mode, kD3D9RsCullMode, sent, 0);
}
// Without a device this setter answers 0, like the cull and specular setters, whereas the Z,
// depth-bias and fill setters answer -1.
int Graphics_D3D9_DeviceState_SetShadeMode(int mode) {
  return CommonSet(S.ShadeMode, mode, kD3D9RsShadeMode, static_cast<DWORD>(mode), 0);
}
int Graphics_D3D9_DeviceState_SetSpecularEnable(int flag) {
  return CommonSet(S.SpecularEnable, flag, kD3D9RsSpecularEnable, static_cast<DWORD>(flag), 0);
}

int Graphics_D3D9_DeviceState_SetLighting(int flag) {
  if (NoDevice() || (S.LightingEnable == flag && !Resending())) return 0;
  S.LightingEnable = flag;
  S.DrawStateDirty = 1;
  UpdateShaderSelect();
  return SendRenderState(kD3D9RsLighting, static_cast<DWORD>(flag)) == S_OK ? 0 : -1;
}

namespace {
// A vertex-colour source under the common rule; the two flags also ride in vertex float 43.
int SetVertexColourSource(int& field, int flag, D3DRENDERSTATETYPE state, DWORD sentWhenOn) {
  if (NoDevice()) return -1;
  if (!Resending()) {
    if (field == flag) return 0;
    D3D9FlushForChange();
  }
  // Must come before the values are built, since they read the same flag back through the record.
  // With diffuse switched on and specular off the register becomes (1, 0, 0, 0).
  field = flag;
  S.DrawStateDirty = 1;
  const float values[4] = {S.UseVertexDiffuse ? 1.0f : 0.0f, S.UseVertexSpecular ? 1.0f : 0.0f,
                           0.0f, 0.0f};
  D3D9SetVertexFloat(43, values, 1);
  SendRenderState(state, flag ? sentWhenOn : 0);
  return 0;
}
}  // namespace

// Material sources: colour 1 for the diffuse, colour 2 for the specular, else the material.
int Graphics_D3D9_DeviceState_SetUseVertexDiffuse(int flag) {
  return SetVertexColourSource(S.UseVertexDiffuse, flag, kD3D9RsDiffuseMaterialSource, 1);
}

int Graphics_D3D9_DeviceState_SetUseVertexSpecular(int flag) {
  return SetVertexColourSource(S.UseVertexSpecular, flag, kD3D9RsSpecularMaterialSource, 2);
}

int Graphics_D3D9_DeviceState_SetFogEnable(int flag) {
  if (NoDevice() || (S.FogEnable == flag && !Resending())) return 0;
  D3D9FlushForChange();
  S.FogEnable = flag;
  S.DrawStateDirty = 1;
  UpdateShaderSelect();
  // Shader booleans want a plain true or false, so any non-zero flag is normalised here; the
  // render state below gets the flag as given.
  const BOOL on = flag != 0;
  D3D9SetVertexBool(3, &on, 1);
  return SendRenderState(kD3D9RsFogEnable, static_cast<DWORD>(flag)) == S_OK ? 0 : -1;
}

int Graphics_D3D9_DeviceState_SetFogMode(int mode) {
  if (NoDevice() || (S.FogMode == mode && !Resending())) return 0;
  D3D9FlushForChange();
  if (ShadersInUse()) {
    // One boolean for each kind of fog, then one for fog at all, using Direct3D's numbering: 1
    // exponential, 2 exponential squared, 3 linear. Mode 3 gives true, false, false, true; mode 0
    // gives four times false.
    const BOOL kinds[4] = {mode == 3, mode == 1, mode == 2, mode != 0};
    D3D9SetVertexBool(0, kinds, 4);
  }
  S.FogMode = mode;
  UpdateShaderSelect();
  return SendRenderState(kD3D9RsFogVertexMode, static_cast<DWORD>(mode)) == S_OK ? 0 : -1;
}

int Graphics_D3D9_DeviceState_SetFogColour(unsigned colour) {
  if (NoDevice() || (S.FogColour == colour && !Resending())) return 0;
  D3D9FlushForChange();
  // Splits the packed colour into red, green and blue from 0 to 1: 0x00FF8000 gives 1.0, about
  // 0.502 and 0. The top byte is left out of the constant, whose alpha is fixed at 1, but the
  // device still gets the whole colour.
  const float values[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(colour & 0xFF) / 255.0f, 1.0f};
  D3D9SetPixelFloat(8, values, 1);
  S.FogColour = colour;
  return SendRenderState(kD3D9RsFogColor, colour) == S_OK ? 0 : -1;
}

// The two ends are compared and sent separately, so moving only one costs one device call and one
// constant write. When both move, the first constant write still pairs the new start with the old
// end, and the second write replaces it with the final pair. A failure on either makes the result
// -1, but the other is still handled.
int Graphics_D3D9_DeviceState_SetFogRange(float start, float end) {
  if (NoDevice()) return 0;
  D3D9FlushForChange();
  int result = 0;
  // A NaN never equals the cache, so it is sent.
  if (!(start == S.FogStart) || Resending()) {
    if (SendRenderState(kD3D9RsFogStart, FloatBits(start)) != S_OK) result = -1;
    S.FogStart = start;
    WriteFogParameters();
  }
  if (!(end == S.FogEnd) || Resending()) {
    if (SendRenderState(kD3D9RsFogEnd, FloatBits(end)) != S_OK) result = -1;
    S.FogEnd = end;
    WriteFogParameters();
  }
  return result;
}

int Graphics_D3D9_DeviceState_SetFogDensity(float density) {
  if (NoDevice() || (S.FogDensity == density && !Resending())) return 0;
  D3D9FlushForChange();
  S.FogDensity = density;
  WriteFogParameters();
  return SendRenderState(kD3D9RsFogDensity, FloatBits(density)) == S_OK ? 0 : -1;
}

// Has no comparison with the cache, so each call flushes and sends. Unlike the fog colour, the top
// byte is kept, as the fourth component.
int Graphics_D3D9_DeviceState_SetAmbientColour(unsigned colour) {
  if (NoDevice()) return 0;
  D3D9FlushForChange();
  S.AmbientColour[0] = static_cast<float>((colour >> 16) & 255) / 255.0f;
  S.AmbientColour[1] = static_cast<float>((colour >> 8) & 255) / 255.0f;
  S.AmbientColour[2] = static_cast<float>(colour & 255) / 255.0f;
  S.AmbientColour[3] = static_cast<float>(colour >> 24) / 255.0f;
  // Runs after the four components are stored and before the device call, so the shader side is
  // updated even when the device refuses the state.
  Graphics_D3D9_DeviceState_UpdateAmbientConstants();
  return SendRenderState(kD3D9RsAmbient, colour) == S_OK ? 0 : -1;
}

// ---------------------------------------------------------------- samplers

int Graphics_D3D9_DeviceState_SetSamplerFilter(int sampler, int kind, int filter) {
  if (NoDevice() || sampler < 0 || sampler >= kD3D9Samplers) return 0;
  // FiltersOfMode knows only modes 0 to 2, so 3 marks the samplers as no longer sharing one mode.
  // Without it, a later SetFilterMode with the former mode would exit early and leave this sampler
  // with its own filter.
  S.FilterModeAll = 3;
  S.DrawStateDirty = 1;
  D3DSAMPLERSTATETYPE state;
  switch (kind) {
    case 16: state = kD3D9SampMagFilter; break;
    case 17: state = kD3D9SampMinFilter; break;
    case 18: state = kD3D9SampMipFilter; break;
    default: return 0;
  }
  // Cannot be null here: the sampler range was checked above, and the switch lets through only the
  // three filter states, all of which are cached.
  int* cache = SamplerCache(sampler, state);
  if (*cache != filter) {
    D3D9Dev_SetSamplerState(static_cast<DWORD>(sampler), state, static_cast<DWORD>(filter));
    *cache = filter;
  }
  return 0;
}

int Graphics_D3D9_DeviceState_SetFilterMode(int mode) {
  if (NoDevice()) return -1;
  if (S.FilterModeAll == mode && !Resending()) return 0;
  int filters[3];
  // The mode is checked before the flush and before the first device call, so an unknown mode
  // answers -1 and leaves everything as it was.
  if (!FiltersOfMode(mode, filters)) return -1;
  if (!Resending()) D3D9FlushForChange();
  const D3DSAMPLERSTATETYPE states[3] = {kD3D9SampMagFilter, kD3D9SampMinFilter,
                                         kD3D9SampMipFilter};
  // With the full sampler count as the minimum, the loop covers every pixel sampler, whatever
  // number of stages is in use.
  const int samplers = SamplersInUse(kD3D9Samplers);
  for (int i = 0; i < samplers && i < kD3D9Samplers; ++i) {
    for (int k = 0; k < 3; ++k) {
      int* cache = SamplerCache(i, states[k]);
      if (*cache == filters[k] && !Resending()) continue;
      D3D9Dev_SetSamplerState(static_cast<DWORD>(i), states[k], static_cast<DWORD>(filters[k]));
      *cache = filters[k];
    }
  }
  S.FilterModeAll = mode;
  S.DrawStateDirty = 1;
  return 0;
}

// The value is first clamped to 1 up to the device's limit: with a limit of 16, a request for 32
// becomes 16 and 0 becomes 1. The comparisons use the clamped value, so asking for 32 twice sends
// it once. Any negative sampler selects the group form.
int Graphics_D3D9_DeviceState_SetMaxAnisotropy(int value, int sampler) {
  if (NoDevice()) return 0;
  if (value < 1) value = 1;
  if (value > DeviceMaxAnisotropy()) value = DeviceMaxAnisotropy();
  if (sampler >= kD3D9Samplers) return 0;
  if (sampler >= 0) {
    if (S.MaxAnisotropy[sampler] == value && !Resending()) return 0;
    D3D9Dev_SetSamplerState(static_cast<DWORD>(sampler), kD3D9SampMaxAnisotropy,
                            static_cast<DWORD>(value));
    S.MaxAnisotropy[sampler] = value;
    // A clamped value is at least 1 and so never equals -1; the next group request therefore
    // cannot take the early exit and will look at each sampler.
    S.MaxAnisotropyAll = -1;
    S.DrawStateDirty = 1;
    return 0;
  }
  if (S.MaxAnisotropyAll == value && !Resending()) return 0;
  D3D9FlushForChange();
  // The group form reaches at least the first four samplers, and more when more stages are in use.
  const int samplers = SamplersInUse(4);
  for (int i = 0; i < samplers && i < kD3D9Samplers; ++i) {
    if (S.MaxAnisotropy[i] == value && !Resending()) continue;
    D3D9Dev_SetSamplerState(static_cast<DWORD>(i), kD3D9SampMaxAnisotropy,
                            static_cast<DWORD>(value));
    S.MaxAnisotropy[i] = value;
  }
  S.MaxAnisotropyAll = value;
  S.DrawStateDirty = 1;
  return 0;
}

int Graphics_D3D9_DeviceState_SetTextureAddressU(int mode, int sampler) {
  return SetAddressAxis(0, mode, sampler);
}
int Graphics_D3D9_DeviceState_SetTextureAddressV(int mode, int sampler) {
  return SetAddressAxis(1, mode, sampler);
}
int Graphics_D3D9_DeviceState_SetTextureAddressW(int mode, int sampler) {
  return SetAddressAxis(2, mode, sampler);
}

// Sets all three axes together, for one sampler or, with -1, for all. One flush covers the whole
// change, and nothing is sent if every axis of every chosen sampler already matches. Device
// failures are reported only for a single sampler.
int Graphics_D3D9_DeviceState_SetTextureAddress(int mode, int sampler) {
  if (NoDevice()) return 0;
  if (sampler < -1 || sampler >= kD3D9Samplers) return -1;
  const int first = sampler < 0 ? 0 : sampler;
  const int last = sampler < 0 ? kD3D9Samplers - 1 : sampler;
  bool same = true;
  for (int i = first; i <= last; ++i)
    same = same && S.AddressU[i] == mode && S.AddressV[i] == mode && S.AddressW[i] == mode;
  if (same && !Resending()) return 0;
  D3D9FlushForChange();
  int result = 0;
  for (int i = first; i <= last; ++i) {
    S.AddressU[i] = S.AddressV[i] = S.AddressW[i] = mode;
    for (int axis = 0; axis < 3; ++axis)
      if (D3D9Dev_SetSamplerState(static_cast<DWORD>(i), Axis(axis).state,
                                  static_cast<DWORD>(mode)) != S_OK)
        result = -1;
  }
  S.DrawStateDirty = 1;
  return sampler < 0 ? 0 : result;
}

// All three axes are attempted before the results are combined, so a failure on U does not stop V
// and W from being set.
int Graphics_D3D9_DeviceState_SetTextureAddressUVW(int u, int v, int w, int sampler) {
  const int a = Graphics_D3D9_DeviceState_SetTextureAddressU(u, sampler);
  const int b = Graphics_D3D9_DeviceState_SetTextureAddressV(v, sampler);
  const int c = Graphics_D3D9_DeviceState_SetTextureAddressW(w, sampler);
  return a < 0 || b < 0 || c < 0 ? -1 : 0;
}

// ---------------------------------------------------------------- vertex formats and shaders

int Graphics_D3D9_DeviceState_SetVertexType(int kind) {
  if (kind < 0 || kind >= kD3D9VertexKinds) return -1;
  D3D9DeviceStateHooks& h = Hooks();
  const bool shaderPath = ShadersInUse() && h.ShaderVertexSetting() != 0 &&
                          h.ScreenProjectionActive() != 0 && kD3D9VertexKindFvfOnly[kind] == 0;
  if (!shaderPath) return Graphics_D3D9_DeviceState_SetFVF(kD3D9VertexKindFvf[kind]);
  Graphics_D3D9_DeviceState_SetVertexShader(h.BaseVertexShader(), 1);
  return Graphics_D3D9_DeviceState_SetVertexDeclaration(S.VertexDeclarationByKind[kind]);
}

int Graphics_D3D9_DeviceState_SetFVF(DWORD code) {
  if (NoDevice()) return -1;
  // FVF codes and declarations replace each other on the device, so the declaration is cleared
  // first. If one was bound, clearing it also zeroes the cached FVF, which makes the comparison
  // below send the code again even if it was the last one used.
  Graphics_D3D9_DeviceState_SetVertexDeclaration(nullptr);
  if (static_cast<DWORD>(S.FVF) != code || Resending()) {
    D3D9Dev_SetFVF(code);
    S.FVF = static_cast<int>(code);
  }
  return 0;
}

int Graphics_D3D9_DeviceState_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  if (NoDevice()) return -1;
  if (S.VertexDeclaration == declaration && !Resending()) return 0;
  D3D9Dev_SetVertexDeclaration(declaration);
  S.VertexDeclaration = declaration;
  // The device's FVF no longer applies once a declaration is set, so the cached code is dropped;
  // otherwise a later SetFVF with the same code would be skipped.
  S.FVF = 0;
  S.DrawStateDirty = 1;
  return 0;
}

int Graphics_D3D9_DeviceState_SetVertexDeclarationByIndex(int a, int b, int c) {
  // These limits are the ones this function accepts for the three indices of
  // ModelVertexDeclarations; anything outside answers -1 before the array is read.
  if (a < 0 || a >= 2 || b < 0 || b >= 3 || c < 0 || c >= 9) return -1;
  return Graphics_D3D9_DeviceState_SetVertexDeclaration(S.ModelVertexDeclarations[a][b][c]);
}

// An unchanged shader answers 0 even without a device, because the comparison comes first. The
// isBase flag is what later lets ClearVertexShader keep the shader bound.
int Graphics_D3D9_DeviceState_SetVertexShader(IDirect3DVertexShader9* shader, int isBase) {
  if (S.VertexShader == shader && !Resending()) return 0;
  if (NoDevice()) return -1;
  D3D9Dev_SetVertexShader(shader);
  S.VertexShader = shader;
  S.DrawStateDirty = 1;
  S.VertexShaderIsBase = isBase;
  return 0;
}

int Graphics_D3D9_DeviceState_SetPixelShader(IDirect3DPixelShader9* shader, int isBase) {
  if (S.PixelShader == shader && !Resending()) return 0;
  if (NoDevice()) return -1;
  // The device gets whatever the hook returns for this shader, while the cache keeps the shader
  // that was asked for. Comparisons therefore work on the request, not on the substitute.
  D3D9Dev_SetPixelShader(Hooks().DrawnPixelShader(shader));
  S.PixelShader = shader;
  // Binding the base pixel shader does not mark the draw state dirty; binding any other one does.
  if (isBase == 0) S.DrawStateDirty = 1;
  S.PixelShaderIsBase = isBase;
  return 0;
}

namespace {
// A Shader handle's device shader of the wanted kind (null when the handle does not give one).
IUnknown* UserShader(int handle, int wantedKind) {
  // Starts at -1, which matches neither wanted kind (0 vertex, 1 pixel), so a resolver that leaves
  // it unset counts as a mismatch. The kind check is also what makes the callers' downcasts from
  // IUnknown valid.
  int kind = -1;
  IUnknown* shader = nullptr;
  if (Hooks().ResolveShaderHandle(handle, &kind, &shader) < 0 || kind != wantedKind) return nullptr;
  return shader;
}
}  // namespace

int Graphics_D3D9_DeviceState_SetUserVertexShader(int handle) {
  IUnknown* shader = UserShader(handle, 0);
  if (shader == nullptr) return -1;
  // Passing 0 marks the shader as not the base one, so ClearVertexShader removes it even when
  // asked to keep the base.
  return Graphics_D3D9_DeviceState_SetVertexShader(static_cast<IDirect3DVertexShader9*>(shader), 0);
}

int Graphics_D3D9_DeviceState_SetUserPixelShader(int handle) {
  IUnknown* shader = UserShader(handle, 1);
  if (shader == nullptr) return -1;
  return Graphics_D3D9_DeviceState_SetPixelShader(static_cast<IDirect3DPixelShader9*>(shader), 0);
}

// Returns to drawing without a vertex shader or declaration. With keepBase set and the base shader
// bound, nothing happens outside a re-send; otherwise it is skipped only when both are already
// null, since a declaration can remain without a shader.
int Graphics_D3D9_DeviceState_ClearVertexShader(int keepBase) {
  // The base vertex shader stays bound from draw to draw; only a re-send clears it.
  if (S.VertexShaderIsBase && keepBase) {
    if (!Resending()) return 0;
  } else if (!Resending() && S.VertexShader == nullptr && S.VertexDeclaration == nullptr) {
    return 0;
  }
  if (NoDevice()) return -1;
  if (S.VertexShader != nullptr || Resending()) {
    D3D9Dev_SetVertexShader(nullptr);
    S.VertexShader = nullptr;
  }
  if (S.VertexDeclaration != nullptr || Resending()) {
    D3D9Dev_SetVertexDeclaration(nullptr);
    S.VertexDeclaration = nullptr;
  }
  S.VertexShaderIsBase = 0;
  // Forgets the FVF code, so the next SetFVF with a non-zero code is sent to the device.
  S.FVF = 0;
  S.DrawStateDirty = 1;
  return 0;
}

// The pixel counterpart of ClearVertexShader, without a declaration to look after. Null also
// passes through the DrawnPixelShader hook, so the device may receive a shader in its place.
int Graphics_D3D9_DeviceState_ClearPixelShader(int keepBase) {
  if (S.PixelShaderIsBase && keepBase) {
    if (!Resending()) return 0;
  } else if (!Resending() && S.PixelShader == nullptr) {
    return 0;
  }
  if (NoDevice()) return -1;
  if (S.PixelShader != nullptr || Resending()) {
    D3D9Dev_SetPixelShader(Hooks().DrawnPixelShader(nullptr));
    S.PixelShader = nullptr;
  }
  S.PixelShaderIsBase = 0;
  S.DrawStateDirty = 1;
  return 0;
}

int Graphics_D3D9_DeviceState_SetStreamSource(IDirect3DVertexBuffer9* buffer, int stride) {
  if (S.StreamSource == buffer && S.StreamStride == stride && !Resending()) return 0;
  if (NoDevice()) return -1;
  // A null buffer is only recorded and not sent, so the device keeps its former stream. The next
  // real buffer differs from the cached null and is therefore sent, even if it is the same one as
  // before.
  if (buffer != nullptr) D3D9Dev_SetStreamSource(buffer, static_cast<UINT>(stride));
  S.StreamSource = buffer;
  S.StreamStride = stride;
  return 0;
}

int Graphics_D3D9_DeviceState_SetIndices(IDirect3DIndexBuffer9* buffer) {
  if (S.IndexBuffer == buffer && !Resending()) return 0;
  if (NoDevice()) return -1;
  if (buffer != nullptr) D3D9Dev_SetIndices(buffer);
  S.IndexBuffer = buffer;
  return 0;
}

// ---------------------------------------------------------------- the texture binding's device calls

int Graphics_D3D9_DeviceState_SetTexture(int stage, IDirect3DBaseTexture9* texture) {
  if (NoDevice() || stage < 0 || stage >= kD3D9Stages) return -1;
  D3D9TextureStageCache& cache = S.BlendStageCache.Stages[stage];
  if (cache.Texture == texture && !Resending()) return 0;
  D3D9Dev_SetTexture(static_cast<DWORD>(stage), texture);
  // The first four stages are mirrored to the four vertex texture samplers, so a vertex shader can
  // read the same textures. The cache has one entry for both bindings, so they must be set
  // together.
  if (stage < 4) D3D9Dev_SetTexture(kD3D9VertexSampler0 + static_cast<DWORD>(stage), texture);
  cache.Texture = texture;
  return 0;
}

int Graphics_D3D9_DeviceState_SetTextureStageState(int stage, D3DTEXTURESTAGESTATETYPE type,
                                                   int value) {
  if (NoDevice() || stage < 0 || stage >= kD3D9Stages) return -1;
  // -1 means leave this state alone, which counts as success.
  if (value == -1) return 0;
  D3D9TextureStageCache& cache = S.BlendStageCache.Stages[stage];
  std::int16_t* shortField = nullptr;
  int* intField = nullptr;
  int recorded = value;
  switch (type) {
    case kD3D9TssColorOp: shortField = &cache.ColorOp; break;
    case kD3D9TssColorArg1: shortField = &cache.ColorArg1; break;
    case kD3D9TssColorArg2: shortField = &cache.ColorArg2; break;
    case kD3D9TssAlphaOp: shortField = &cache.AlphaOp; break;
    case kD3D9TssAlphaArg1: shortField = &cache.AlphaArg1; break;
    case kD3D9TssAlphaArg2: shortField = &cache.AlphaArg2; break;
    case kD3D9TssTexCoordIndex: intField = &cache.TexCoordIndex; break;
    case kD3D9TssResultArg:
      intField = &cache.ResultArg;
      // The current register is recorded as 0, so the cache compares against that form, while the
      // device still receives the original value.
      recorded = value == kD3D9TaCurrent ? 0 : value;
      break;
    // A type without a cache field leaves both pointers null, skips the comparison and is sent on
    // each call.
    default: break;
  }
  if (shortField != nullptr) {
    if (*shortField == static_cast<std::int16_t>(recorded) && !Resending()) return 0;
    *shortField = static_cast<std::int16_t>(recorded);
  } else if (intField != nullptr) {
    if (*intField == recorded && !Resending()) return 0;
    *intField = recorded;
  }
  D3D9Dev_SetTextureStageState(static_cast<DWORD>(stage), type, static_cast<DWORD>(value));
  return 0;
}

int Graphics_D3D9_DeviceState_SetSamplerState(int sampler, D3DSAMPLERSTATETYPE type, int value) {
  if (NoDevice()) return -1;
  const bool vertexSampler = sampler >= static_cast<int>(kD3D9VertexSampler0) &&
                             sampler < static_cast<int>(kD3D9VertexSampler0) + 4;
  if (!vertexSampler && (sampler < 0 || sampler >= kD3D9Samplers)) return -1;
  // Null for the vertex samplers and for uncached states; those are sent without a comparison and
  // do not mark the draw state dirty.
  int* cache = SamplerCache(sampler, type);
  if (cache != nullptr) {
    if (*cache == value && !Resending()) return 0;
    *cache = value;
    if (type == kD3D9SampMagFilter || type == kD3D9SampMinFilter || type == kD3D9SampMipFilter)
      S.FilterModeAll = 3;
    // Invalidates the group value, as SetMaxAnisotropy does for a single sampler, so that the next
    // group request is not skipped.
    if (type == kD3D9SampMaxAnisotropy) S.MaxAnisotropyAll = -1;
    S.DrawStateDirty = 1;
  }
  D3D9Dev_SetSamplerState(static_cast<DWORD>(sampler), type, static_cast<DWORD>(value));
  return 0;
}

int Graphics_D3D9_DeviceState_SetBlendState(int index, int value) {
  if (NoDevice() || index < 0 || index >= kD3D9BlendStateCount) return -1;
  int& cache = S.BlendStageCache.States[index];
  if (cache == value && !Resending()) return 0;
  // The table turns the cache index into the device's render state, so its order must match that
  // of the States array.
  SendRenderState(kD3D9BlendStateRenderState[index], static_cast<DWORD>(value));
  cache = value;
  return 0;
}

// Passes straight to the device without reading or writing the cache. Use it for states that have
// no setter of their own here; for the others the cache would no longer match the device.
int Graphics_D3D9_DeviceState_SetRenderState(D3DRENDERSTATETYPE state, int value) {
  if (NoDevice()) return -1;
  return SendRenderState(state, static_cast<DWORD>(value)) == S_OK ? 0 : -1;
}

int Graphics_D3D9_DeviceState_SetTextures(const D3D9BlendStageCache* request, int userStages,
                                          int resolveHandles, int allowShader) {
  if (NoDevice()) return -1;
  // Flushes without comparing, because the request is resolved only inside the hook, and vertices
  // still batched must be drawn with the old textures.
  D3D9FlushForChange();
  const int result = Hooks().BindTextures(request, userStages, resolveHandles, allowShader);
  // The three marks are set whatever the hook answers, so a binding that failed part way is still
  // looked at again.
  S.BlendDescriptionDirty = 1;
  S.TexturesChanged = 1;
  S.DrawStateDirty = 1;
  return result;
}

// Gives each stage the texture coordinate set of its own number: stage 0 reads set 0, stage 1
// reads set 1. Only stages that differ are sent, except during a re-send.
int Graphics_D3D9_DeviceState_ResetTexCoordIndex() {
  if (NoDevice()) return -1;
  const int stages = DeviceStages();
  for (int i = 0; i < stages; ++i) {
    int& cache = S.BlendStageCache.Stages[i].TexCoordIndex;
    if (cache == i && !Resending()) continue;
    D3D9Dev_SetTextureStageState(static_cast<DWORD>(i), kD3D9TssTexCoordIndex,
                                 static_cast<DWORD>(i));
    cache = i;
  }
  return 0;
}

}  // namespace ZeDod
