// Joins the Direct3D 9 back end to the front end's back-end switch (after the library's own
// connect step and the Direct3D 11 back end's).
#pragma once

namespace ZeDod {
struct D3D9ShadowMapRecord;
struct ShadowMapHandleRecord;

void ConnectDirect3D9Backend();
// The drawing half (batch, pools, graph textures), called by ConnectDirect3D9Backend.
void ConnectDirect3D9DrawingHalf();
// Shader handles' device shaders (creation, release, re-creation), called by it too.
void ConnectD3D9ShaderHandles();
// The re-creation's matrices and lights, the render-target count and the driver's strings
// (D3D9DrawStateConnect.cpp), called by it too.
void ConnectD3D9DrawStateParts();
// The Direct3D 9 part of a ShadowMap handle's record, its size, formats and matrix brought up
// to the record's.
D3D9ShadowMapRecord* D3D9ShadowMapPartOf(ShadowMapHandleRecord* record);
}
