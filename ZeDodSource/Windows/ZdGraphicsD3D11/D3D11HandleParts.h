// The Direct3D 11 parts of the front end's Shader, VertexBuffer, IndexBuffer,
// ShaderConstantBuffer and ShadowMap handle records: each lives in its record's device area.
// The switch entries that take those handles, the shadow-map slots the device reads, and the
// release and refill of every part around a device re-creation.
#pragma once

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11PlatformEntries.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"

namespace ZeDod {

// The part of a live handle of the right type (no wait for loads: the record callbacks call
// these while their handle goes), or null. The buffer part takes its element count, size and
// system copy from the front end's record.
D3D11BufferHandleRecord* D3D11BufferPartOf(HandleValue buffer);
D3D11ShaderHandleRecord* D3D11ShaderPartOf(HandleValue shader);
D3D11ShaderConstantBufferHandleRecord* D3D11ShaderConstantBufferPartOf(HandleValue buffer);
D3D11ShadowMapRecord* D3D11ShadowMapPartOf(ShadowMapHandleRecord* record);

// Switch entries over handle values.
int Graphics_D3D11_VertexBuffer_SetDataOfHandle(int handle, int start, const void* data, int count);
int Graphics_D3D11_IndexBuffer_SetDataOfHandle(int handle, int start, const void* data, int count);
int Graphics_D3D11_VertexBufferHandle_TerminateOfHandle(int handle);
int Graphics_D3D11_Shader_CreateOfHandle(int handle, const void* bytecode, int size);
int Graphics_D3D11_Shader_ReleaseOfHandle(int handle);
int Graphics_D3D11_ShaderConstantBuffer_ReleaseOfHandle(int handle);
// Fills GetD3D11ShadowMapUse from the front end's three shadow-map slots.
void FillD3D11ShadowMapUse();
// The device objects of a shadow map go (the front end's release callback).
void ReleaseD3D11ShadowMapDevice(ShadowMapHandleRecord* record);

// Around a device re-creation: the device parts of every buffer, shader and shadow map go
// before the old device, and come back on the new one (buffers refilled from their system
// copies through SetVertexBufferData / SetIndexBufferData, shaders from their kept code).
void Graphics_D3D11_HandleParts_ReleaseAll();
int Graphics_D3D11_HandleParts_RestoreAll();

}  // namespace ZeDod
