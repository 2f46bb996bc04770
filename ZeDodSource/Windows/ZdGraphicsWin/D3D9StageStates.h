// The texture-stage states last handed to the Direct3D 9 device through the layer's wrapper
// (the device's own defaults until then): the device interface reads none back, and a draw of
// the layer's own (the full-screen transfer quad) sets the stages it needs and puts them back,
// so that the back end's stage cache and the device still agree afterwards.
#pragma once

#include "platform/d3d9/D3D9TextureStages.h"

namespace ZeDod {

// Stages 0 to 7, states 0 to 32; 0 for any other.
DWORD D3D9Dev_LastTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type);
// A new device starts from its defaults.
void D3D9Dev_ForgetTextureStageStates();

}  // namespace ZeDod
