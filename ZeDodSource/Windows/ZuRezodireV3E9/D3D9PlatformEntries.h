// The small Direct3D 9 entries behind the front end's switch that hand draw settings to the
// state cache, the texture binding and the shader constants (vertex colour, filter, additive
// colour, blend graph, anisotropy, matrices and projection, address modes, texture transform,
// fog, lights, shader selection, the re-send after a present), and the device half of shadow
// maps: their texture, surface and depth surface, and the two constant blocks the shaders read.
//
// Results: 0 unless noted; -1 without a device where noted.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"

namespace ZeDod {

struct GraphRecord;

// ---------------------------------------------------------------- draw settings

// What the entries read of the front end. Every slot starts at the answer without a front end
// (noted at each), so callers never test a slot.
struct D3D9EntryParts {
  // Blend mode and parameter, the draw bright (0x00RRGGBB) and the additive colour (0..255
  // each) of the draw settings (at the start: 0, 0, white, black; the mode, parameter and
  // colour are handed in holding that answer).
  void (*BlendModeAndParam)(int* mode, int* param) = [](int*, int*) {};
  std::uint32_t (*Brightness)() = [] { return std::uint32_t{0xFFFFFF}; };
  void (*AdditiveColour)(int rgb[3]) = [](int*) {};
  // The blend graph's selection: the blend graph becomes -1 (the graph is not texture-backed).
  void (*ClearBlendGraph)() = [] {};
  // The front end's fog-enable setting (at the start: 0).
  int (*FogEnable)() = [] { return 0; };
  // The three shadow-map slots' ShadowMap handles (0: none, as handed in), and the first three
  // enabled lights with the shadow-map slots each uses (a bit per slot; at the start: none).
  void (*ShadowMapSlots)(int handles[3]) = [](int*) {};
  int (*EnabledLights)(int lights[3], int slotUse[3]) = [](int*, int*) { return 0; };
};
D3D9EntryParts& GetD3D9EntryParts();

// The batch colour: alpha << 24 | draw bright; alpha is the blend parameter unless the blend
// mode is 0 (none), then 255.
int Graphics_D3D9_UpdateDiffuseColour();
int Graphics_D3D9_SetTextureFilterMode(int mode);
// Unless ResendAll is set, flushes first; (0, r, g, b) / 255 into pixel float register 22.
int Graphics_D3D9_SetAdditiveColour();
// A texture-backed graph becomes the blend texture with its border values (kind 0 cross-fade:
// values[0] the factor; kind 1: position, range); otherwise the blend graph is dropped.
int Graphics_D3D9_SetBlendGraph(const GraphRecord* graph, int kind, const int* values);
int Graphics_D3D9_SetMaxAnisotropy(int value);
int Graphics_D3D9_SetWorldMatrix(const float matrix[16]);
int Graphics_D3D9_SetViewMatrix(const float matrix[16]);
// The projection the device applies: the identity while 2D drawing uses the screen projection
// (a null matrix), else the given one (camera space to draw-screen pixels), each times the
// draw-area adjustment (the viewport's pixels to clip space); kept for the re-send after a
// draw-area change, which adjusts it to the new area.
int Graphics_D3D9_ApplyProjectionMatrix(const float* matrix);
int Graphics_D3D9_ResendProjectionMatrix();
int Graphics_D3D9_SetTextureAddressModeUV(int modeU, int modeV, int sampler);
int Graphics_D3D9_SetTextureCoordTransform(int enable, const float matrix[16], int stage);
int Graphics_D3D9_SetFogEnable(int flag);
// Linear fog only (mode 3); the front end asks for nothing else.
int Graphics_D3D9_SetFogMode(int mode);
int Graphics_D3D9_SetFogColour(unsigned colour);
int Graphics_D3D9_SetFogRange(float start, float end);
int Graphics_D3D9_SyncFogEnable();
// After every present: the cached states, the texture binding's inputs and the draw
// preparation sent again. -1 without a device.
int Graphics_D3D9_ReapplyDrawStates();
int Graphics_D3D9_SetLightingEnable(int flag);
int Graphics_D3D9_SetLight(int index, const D3DLIGHT9& light);
int Graphics_D3D9_SetLightEnable(int index, int flag);
int Graphics_D3D9_UpdateShaderSelect();
int Graphics_D3D9_InvalidateDrawStates();

// ---------------------------------------------------------------- shadow maps

// The device part of a ShadowMap handle. No ShadowMap handle is made by the player; tests
// drive these directly.
struct D3D9ShadowMapRecord {
  int Width, Height;
  int BitDepth;   // 16 or 32
  int FloatFlag;  // keep depth in a float format
  int FormatIndex, DepthFormatIndex;
  float Matrix[16];  // the light's view-projection
  float Params[2];   // depth adjustment and gradation
  IDirect3DTexture9* Texture;
  IDirect3DSurface9* Surface;
  IDirect3DSurface9* DepthSurface;
};
int Graphics_D3D9_ShadowMap_Create(D3D9ShadowMapRecord* map);
int Graphics_D3D9_ShadowMap_Release(D3D9ShadowMapRecord* map);
struct ShadowMapHandleRecord;
// The Direct3D 9 part of a ShadowMap handle's record, its size, formats and matrix brought up
// to the record's.
D3D9ShadowMapRecord* D3D9ShadowMapPartOf(ShadowMapHandleRecord* record);
// Every ShadowMap handle's device objects: released before a teardown (the handle marked
// lost), made again after.
int Graphics_D3D9_ShadowMaps_ReleaseAll();
int Graphics_D3D9_ShadowMaps_RestoreAll();
// The slots' matrices (transposed; the default matrix for an empty slot) into vertex float
// registers 44.., and the slots' parameters into pixel float registers 18..21.
int Graphics_D3D9_UpdateShadowMapParams();
int Graphics_D3D9_UpdateShadowMapTextures();
// Where the shaders read each slot's values in the 16 floats from pixel register 18: per light
// 0..2 whether it is shadowed by the slot (1.0, or 0.0 for an enabled light that does not use
// it), and the slot's two parameters.
struct D3D9ShadowMapConstantPlace {
  int Lights[3];
  int Params[2];
};
extern const D3D9ShadowMapConstantPlace kD3D9ShadowMapPlaces[3];
extern const float kD3D9DefaultShadowMapMatrix[16];

}  // namespace ZeDod
