// Connects the drawing half of the Direct3D 11 back end (swap chains, present, textures, the
// point blit and image draws) to the device-state half: the set-up's swap-chain and buffer
// slots, the present's shaders and bindings, the texture formats, and the vertex batch the
// blits write into. Also the draw preparation over the device state.
#pragma once

#include <cstdint>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"

namespace ZeDod {

// Runs the 2D draw preparation for the flag word: the blend inputs and alpha test from the
// front end, then the pixel-shader choice when the device state asks for it.
std::uint32_t Graphics_D3D11_DrawPreparation(std::uint32_t flags);
// The pixel-shader choice over the device state; 0, or -1 without a device.
int Graphics_D3D11_DrawPreparation_SelectShader();

// The draw area (left, top, right, bottom; right and bottom exclusive) as the viewport, with the
// 2D projection: target pixel (x, y) lands on pixel (x, y), origin top-left, no half-pixel
// offset. An empty area is refused (-1) and the viewport stays.
int Graphics_D3D11_SetDrawArea(int left, int top, int right, int bottom);

// Re-sends every cached state, stores the blend inputs again and runs the preparation with
// flag word 0 (after every present). 0, or -1 without a device.
int Graphics_D3D11_ReapplyDrawStates();
// Makes the next draw prepare and choose its shader again.
int Graphics_D3D11_InvalidateDrawStates();
// Whether the bound pixel shader is the draw's own built-in choice and its alpha is the vertex
// colour's alone: the shader without texture, or the plain-texture shader that ignores the
// texture's alpha (the texture has none) with no blend texture.
bool Graphics_D3D11_DrawShaderAlphaIsVertexAlpha();

// Fills the set-up parts, the present host, the texture parts and the point-blit batch.
void ConnectD3D11DrawingHalf();

}  // namespace ZeDod
