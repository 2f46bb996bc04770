// The Direct3D 9 back end's texture binding and blend setup: one routine turns the blend
// description (blend mode, alpha handling, blend graph, draw texture) into the alpha-test and
// blend render states, the texture factor, the textures of samplers 0..15 and either one of
// the built-in 2D pixel shaders or a fixed-function stage setup from tables. The recording
// setters store the description and flag it dirty; callers with their own stage setup pass a
// request in the layout of the stage cache.
//
// Results: 0, or -1 without a device (and from the binding when nothing is to be done).
//
// The state cache (D3D9DeviceState.h) holds the blend description and the stage cache this
// binding works on; it calls `SetDrawTexture` directly and the binding and the restore of the
// blend description through its hooks, and the binding reaches the cache's flush, re-send flag
// and shader setters through `D3D9TextureBindingHooks`; `ConnectD3D9ShaderParts` joins the two.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"

namespace ZeDod {

// One texture stage and the blend states as the device holds them (also the layout of a
// request): the state cache's own records. In a setup or request -1 in a field means the device
// value stays; a stage setup's `Handle` view of the texture field holds counts and handles.
using TextureStageCache = D3D9TextureStageCache;
using BlendStageCache = D3D9BlendStageCache;

// The binding's own results. The blend description it reads (blend mode, alpha handling,
// blend graph, draw and blend textures, the rebind flags) and the cache of what the device
// holds are the state cache's fields (`D3D9DeviceState`), kept there once.
struct D3D9TextureBindingState {
  // What the draw preparation reads back: the vertex type (0 untextured, 1 textured, 2 with a
  // blend texture) and whether the draw is skipped.
  int VertexType;
  int SkipDraw;
  // The pixel float constant 5 as last written.
  float PixelConstant5[4];
  int PixelConstant5Written;
};
extern D3D9TextureBindingState D3D9TextureBinding;
// Back to the defaults (description dirty, no textures, nothing cached), in the state record too.
void Graphics_D3D9_TextureBinding_SetDefaults();

// The blend-mode table: 38 rows of factors and operations (-1: leave the device value), the
// stage kind, alpha blending, separate alpha and whether the alpha test runs with blending.
struct D3D9BlendRow {
  int SrcBlend, DestBlend, BlendOp, SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;
  int StageKind, AlphaBlend, SeparateAlpha, Unused, AlphaTestWithBlending;
};
inline constexpr int kD3D9BlendRows = 38;
extern const D3D9BlendRow D3D9BlendTable[kD3D9BlendRows];
// Custom blend codes 0..10 as Direct3D 9 factors (codes 0..4 also name operations).
extern const int D3D9CustomBlendCodeMap[11];

// The stage setups of drawing with textures: index = alpha mode + 3 x (A + 2 x (D + 2 x
// (selector + 4 x kind))); entry 0's texture field holds the number of active stages.
inline constexpr int kD3D9StageSetups = 336;
const TextureStageCache* D3D9StageSetup(int index);
inline int D3D9StageSetupIndex(int kind, int selector, int useDiffuse, int useAlpha, int alphaMode) {
  return alphaMode + 3 * (useAlpha + 2 * (useDiffuse + 2 * (selector + 4 * kind)));
}

int Graphics_D3D9_DeviceState_BindTextures(const BlendStageCache* request, int userStages, int resolveHandles,
                                           int allowShader);
int Graphics_D3D9_DeviceState_SetBlendMode(int mode, int customEnable, const int customCodes[6], int secondAlpha,
                                           int alphaChannel);
int Graphics_D3D9_DeviceState_SetIgnoreTextureColour(int flag);
int Graphics_D3D9_DeviceState_SetKeepDestAlpha(int flag);
int Graphics_D3D9_DeviceState_SetAlphaTest(int mode, int reference);
int Graphics_D3D9_DeviceState_SetUseAlphaFlag(int flag);
int Graphics_D3D9_DeviceState_SetUseDiffuseFlag(int flag);
// values: kind 0 the factor; kind 1 position, range.
int Graphics_D3D9_DeviceState_SetBlendGraphParams(int kind, const int* values);
int Graphics_D3D9_DeviceState_SetDrawTexture(IDirect3DTexture9* texture);
int Graphics_D3D9_DeviceState_SetBlendTexture(IDirect3DTexture9* texture, int width, int height);

// The binding's own answers where the state cache is not joined: its record's ResendAll flag
// and dirty mark, and the shaders and constants set on the device directly (the clears and the
// constants only with a device).
int D3D9Binding_OwnResendAll();
void D3D9Binding_OwnSetDrawStateDirty();
int D3D9Binding_OwnSetPixelShader(IDirect3DPixelShader9* shader, int isBase);
int D3D9Binding_OwnClearPixelShader(int keepBase);
int D3D9Binding_OwnClearVertexShader(int keepBase);
int D3D9Binding_OwnSetShaderConstants(int pixel, int reg, const float value[4]);

// What the binding needs of the state cache, the front end and the draw preparation. Every
// slot starts at the binding's answer without it (nothing, 0, none, or its own above), so
// callers never test a slot.
struct D3D9TextureBindingHooks {
  int (*ResendAll)() = D3D9Binding_OwnResendAll;  // the state cache's ResendAll flag
  void (*SetResendAll)(int flag) = [](int) {};
  void (*SetDrawStateDirty)() = D3D9Binding_OwnSetDrawStateDirty;
  void (*Flush)() = [] {};  // the batch flush before a state change
  int (*DepthTestOn)() = [] { return 0; };
  void (*SetVertexType)(int type) = [](int) {};
  void (*SetSkipDraw)(int skip) = [](int) {};  // the batch's skip-draw flag
  void (*ResendFilterAndAnisotropy)() = [] {};
  // A Graph handle's first texture, a ShadowMap handle's texture (waiting for its load).
  IDirect3DBaseTexture9* (*GraphTexture)(int handle) = [](int) -> IDirect3DBaseTexture9* { return nullptr; };
  IDirect3DBaseTexture9* (*ShadowMapTexture)(int handle) = [](int) -> IDirect3DBaseTexture9* { return nullptr; };
  int (*WhiteTextureGraph)() = [] { return 0; };  // 0: none
  // The state cache's shader setters and the constant cache.
  int (*SetPixelShader)(IDirect3DPixelShader9* shader, int isBase) = D3D9Binding_OwnSetPixelShader;
  int (*ClearPixelShader)(int keepBase) = D3D9Binding_OwnClearPixelShader;
  int (*ClearVertexShader)(int keepBase) = D3D9Binding_OwnClearVertexShader;
  int (*SetShaderConstants)(int pixel, int reg, const float value[4]) = D3D9Binding_OwnSetShaderConstants;
};
D3D9TextureBindingHooks& GetD3D9TextureBindingHooks();
// The calls the shader set and the declarations make through the hooks.
void D3D9Binding_ClearVertexShader(int keepBase);
void D3D9Binding_ClearPixelShader(int keepBase);
void D3D9Binding_SetShaderConstants(int pixel, int reg, const float value[4]);

}  // namespace ZeDod
