// What the state record's setters share across their files (D3D9DeviceState.cpp: render
// states, samplers, shaders and the texture binding's device calls; D3D9DeviceStateTransforms.cpp:
// transforms, lights, material, viewport, scissor and render targets). Included by those two only.
#pragma once

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"

namespace ZeDod {

namespace {

D3D9DeviceStateRecord& S = D3D9DeviceState;

inline bool NoDevice() { return D3D9ApiState.Device == nullptr; }
inline bool Resending() { return S.ResendAll != 0; }
inline D3D9DeviceStateHooks& Hooks() { return GetD3D9DeviceStateHooks(); }

inline bool ShadersInUse() { return Hooks().ShadersInUse() != 0; }
inline void UpdateShaderSelect() { Graphics_D3D9_DeviceState_UpdateShaderSelect(); }
inline void EndScene() { GetD3D9ApiHooks().EndScene(); }

inline int DeviceStages() {
  const int stages = D3D9Device.TextureBlendStages;
  return stages > kD3D9Stages ? kD3D9Stages : stages;
}

}  // namespace

}  // namespace ZeDod
