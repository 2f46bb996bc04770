// Joins the Direct3D 9 back end to the front end's back-end switch (after the library's own
// connect step and the Direct3D 11 back end's).
#pragma once

#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9PlatformEntries.h"

namespace ZeDod {

void ConnectDirect3D9Backend();
// The drawing half (batch, pools, graph textures), called by ConnectDirect3D9Backend.
void ConnectDirect3D9DrawingHalf();
// Shader handles' device shaders (creation, release, re-creation), called by it too.
void ConnectD3D9ShaderHandles();
// The re-creation's matrices and the state cache's reads of the draw state
// (D3D9DrawStateConnect.cpp), called by it too.
void ConnectD3D9DrawStateParts();
}
