// Connects the drawing half of the Direct3D 11 back end (swap chains, present, textures, the
// point blit and image draws) to the device-state half: the set-up's swap-chain and buffer
// slots, the present's shaders and bindings, the texture formats, and the vertex batch the
// blits write into. Also the draw preparation over the device state.
#pragma once

#include <cstdint>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"

namespace ZeDod {

// What the draw preparation reads of the front end (null slots answer as noted).
struct D3D11DrawFrontEnd {
  int (*SettingsChanged)() = nullptr;  // and clears the flag; null: 0
  int (*BlendMode)() = nullptr;        // null: 0
  int (*FilterMode)() = nullptr;       // null: 0
  int (*AlphaTestMode)() = nullptr;    // null: -1
  int (*AlphaTestRef)() = nullptr;     // null: 0
  float (*Depth2D)() = nullptr;        // null: 0
  void (*DrawArea)(int area[4]) = nullptr;  // null: the screen

  // The 3D and fixed-function settings the preparation brings into the device state.
  int (*LightingOff)() = nullptr;    // the front end switched lighting off; null: 1
  int (*LightsChanged)() = nullptr;  // null: 0
  void (*ApplyLights)() = nullptr;   // sends the front end's lights; null: nothing
  // The material when it changed since the last call (the changed flag is cleared): 1, else 0.
  int (*TakeMaterialChange)(D3D11MaterialRecord* material, float extra[3]) = nullptr;
  // The material's vertex-colour source flags (0: the vertex colour is used); null: 0, 0.
  void (*MaterialSources)(int* diffuse, int* specular) = nullptr;
  int (*SpecularOff)() = nullptr;  // null: 0
  // Depth settings (use, write, comparison, bias) of 2D or 3D drawing; null: unused, LESS_EQUAL.
  void (*DepthSettings)(int threeD, int settings[4]) = nullptr;
  int (*FillMode)() = nullptr;         // D3D11 fill mode; null: solid (3)
  int (*FogEnable)() = nullptr;        // null: 0
  int (*SecondFogEnable)() = nullptr;  // null: 0
  std::intptr_t (*ColourScale)() = nullptr;  // null: 0
  int (*KeepDestAlpha)() = nullptr;          // null: 0
  void (*CustomBlend)(int values[7]) = nullptr;  // null: the device state's values
  int (*MaxAnisotropy)() = nullptr;  // null: the device state's value stays
  int (*CullMode)() = nullptr;       // 0 none, 1, 2; null: 0
  // The texture-coordinate transform when it has not been applied yet (recorded as applied):
  // 1 with its enable and matrix, else 0.
  int (*TakeTextureTransform)(int* enable, float matrix[16]) = nullptr;
  // The per-slot U and V address modes (Direct3D numbering); null: clamp everywhere.
  void (*AddressModes)(int u[16], int v[16]) = nullptr;
  int (*ShaderAvailable)() = nullptr;  // null: 1
};
D3D11DrawFrontEnd& GetD3D11DrawFrontEnd();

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

// Fills the set-up parts, the present host, the texture parts and the point-blit batch.
void ConnectD3D11DrawingHalf();

}  // namespace ZeDod
