// The Direct3D 9 draw preparation: a draw's 32-bit flag word and the front end's draw settings
// become calls of the cached state setters (each compares with its cached value before it
// flushes the batch and reaches the device) and, where the blend part changed, a new run of the
// texture binding. It reads the front end and sets the device state through two records of
// slots, filled by the back end's connect step.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"

namespace ZeDod {

// Bits of the draw flag word.
inline constexpr std::uint32_t kD3D9DrawTransparent = 0x1;
inline constexpr std::uint32_t kD3D9DrawWholePixel = 0x2;
inline constexpr std::uint32_t kD3D9DrawGouraud = 0x8;
inline constexpr std::uint32_t kD3D9DrawVertexColour = 0x20;
inline constexpr std::uint32_t kD3D9DrawAlwaysAlpha = 0x40;
inline constexpr std::uint32_t kD3D9DrawFog = 0x80;
inline constexpr std::uint32_t kD3D9DrawKeepBlend = 0x100;
inline constexpr std::uint32_t kD3D9DrawLighting = 0x200;
inline constexpr std::uint32_t kD3D9DrawSpecular = 0x400;
inline constexpr std::uint32_t kD3D9DrawDepth3D = 0x800;
inline constexpr std::uint32_t kD3D9DrawAddress3D = 0x1000;
inline constexpr std::uint32_t kD3D9DrawKeepShaders = 0x2000;
inline constexpr std::uint32_t kD3D9DrawCull = 0x4000;
inline constexpr std::uint32_t kD3D9DrawGraph = 0x8000;
inline constexpr std::uint32_t kD3D9DrawTextureAlpha = 0x10000;
inline constexpr std::uint32_t kD3D9DrawTextureAlphaTest = 0x20000;

// The blend part of the preparation as the device state records it for the texture binding.
struct D3D9BlendInputs {
  int AlphaChannel, SecondAlpha;  // the two alpha flags
  int UseDiffuse, UseAlpha;
  int Mirror[2];                  // the two further draw-settings values the binding reads
  int BlendMode;
  int CustomBlend[7];
  int AlphaTestMode, AlphaTestRef;
};

// The front end as the preparation reads it (null slots answer as noted).
struct D3D9DrawFrontEnd {
  int (*SettingsChanged)() = nullptr;       // null: 0
  void (*ClearSettingsChanged)() = nullptr;
  int (*BlendMode)() = nullptr;             // null: 0
  std::uint32_t (*Brightness)() = nullptr;  // 0xRRGGBB; null: white
  int (*FilterMode)() = nullptr;            // null: 0 (nearest)
  int (*MaxAnisotropy)() = nullptr;         // null: 1
  int (*AlphaTestMode)() = nullptr;         // null: -1
  int (*AlphaTestRef)() = nullptr;          // null: 0
  void (*CustomBlend)(int values[7]) = nullptr;  // null: zeros
  void (*Mirror)(int values[2]) = nullptr;       // null: zeros
  int (*TextDrawing)() = nullptr;           // null: 0
  int (*LightingOff)() = nullptr;           // null: 1
  int (*AnyLightEnabled)() = nullptr;       // null: 0
  void (*ApplyLights)() = nullptr;
  int (*TakeMaterialChange)(D3DMATERIAL9* material) = nullptr;  // 1 when it changed (flag cleared)
  void (*MaterialSources)(int* diffuse, int* specular) = nullptr;
  int (*SpecularOff)() = nullptr;                              // null: 0
  void (*DepthSettings)(int threeD, int settings[4]) = nullptr;  // enable, write, function, bias; null: off
  int (*FillMode)() = nullptr;                                 // null: solid (3)
  int (*FogEnable)() = nullptr;                                // null: 0
  int (*CullMode)() = nullptr;                                 // null: 1 (none)
  // The texture transform when it has not been applied yet (recorded as applied): 1, else 0.
  int (*TakeTextureTransform)(int* enable, float matrix[16]) = nullptr;
  void (*AddressModes)(int u[8], int v[8]) = nullptr;           // null: clamp
};
D3D9DrawFrontEnd& GetD3D9DrawFrontEnd();

// The cached state setters the preparation calls (null slots: the state is set on the device
// directly, for the few states a 2D draw needs; the others are skipped).
struct D3D9DrawStateSetters {
  void (*ClearStateDirty)() = nullptr;  // the device state's dirty flag
  void (*UnbindShaders)() = nullptr;
  void (*UnbindBuffers)() = nullptr;  // index buffer and stream 0
  int (*SetLightingEnable)(int enable) = nullptr;
  int (*SetMaterial)(const D3DMATERIAL9& material) = nullptr;
  int (*SetMaterialSources)(int useVertexDiffuse, int useVertexSpecular) = nullptr;
  int (*SetSpecularEnable)(int enable) = nullptr;
  int (*SetDepthEnable)(int enable) = nullptr;
  int (*SetDepthWriteEnable)(int enable) = nullptr;
  int (*SetDepthFunc)(int function) = nullptr;
  int (*SetDepthBias)(int bias) = nullptr;
  int (*SetFillMode)(int mode) = nullptr;
  int (*SetFogEnable)(int enable) = nullptr;
  // Stores the blend inputs that differ from the device state's copy (marking the blend
  // description dirty); the binding then runs when that or the binding is dirty.
  int (*StoreBlendInputs)(const D3D9BlendInputs& inputs) = nullptr;
  int (*BlendOrBindingDirty)() = nullptr;  // null: 0
  // The texture binding with no texture list and the current textures; ownShaders: the back
  // end's own pixel shaders may be used.
  int (*BindTextures)(int ownShaders) = nullptr;
  int (*ShadersUsable)() = nullptr;        // null: 0
  int (*OwnPixelShaderBound)() = nullptr;  // null: 0
  int (*SetShadeMode)(int mode) = nullptr;
  int (*SetTextureFilter)(int filterMode) = nullptr;  // every sampler
  int (*SetMaxAnisotropy)(int value) = nullptr;       // every sampler
  int (*SetCullMode)(int mode) = nullptr;
  int (*SetTextureTransform)(int enable, const float matrix[16]) = nullptr;  // every stage
  int (*GetAddress)(int sampler, int* u, int* v) = nullptr;
  int (*SetAddress)(int sampler, int u, int v, int w) = nullptr;
};
D3D9DrawStateSetters& GetD3D9DrawStateSetters();

// Applies the flag word and the draw settings; the result of the last setter called (0).
int Graphics_D3D9_DrawPreparation(std::uint32_t flags);

// The two alpha flags of a draw (blend mode 0 and 8 keep the texture's own; filter mode 1 is bilinear).
void D3D9AlphaFlags(std::uint32_t flags, int blendMode, int filterMode, int* alphaChannel, int* secondAlpha);

}  // namespace ZeDod
