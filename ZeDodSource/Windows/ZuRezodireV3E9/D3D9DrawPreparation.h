// The Direct3D 9 draw preparation: a draw's 32-bit flag word and the front end's draw settings
// become calls of the state cache's setters (D3D9DeviceState.h: each compares with its cached
// value before it flushes the batch and reaches the device) and, where the blend part changed,
// a new run of the texture binding (D3D9TextureBinding.h). It reads the front end's draw
// settings, lights and material as they stand.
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

// Applies the flag word and the draw settings; the result of the last setter called (0).
int Graphics_D3D9_DrawPreparation(std::uint32_t flags);
// Whether a preparation for the flag word would leave every state the state cache holds as it
// is (a 2D draw whose changed draw settings came back to the states already set): only then may
// a batch stay pending across it, since the preparation unbinds the shaders before any of its
// setters flushes.
bool Graphics_D3D9_DrawPreparation_KeepsStates(std::uint32_t flags);

// The two alpha flags of a draw (blend mode 0 and 8 keep the texture's own; filter mode 1 is bilinear).
void D3D9AlphaFlags(std::uint32_t flags, int blendMode, int filterMode, int* alphaChannel, int* secondAlpha);

}  // namespace ZeDod
