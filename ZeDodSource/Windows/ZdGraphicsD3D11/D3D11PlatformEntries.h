// The rest of the Direct3D 11 entries behind the front end's switch: render-target slots,
// matrices and projection, sampler address modes, the texture-coordinate transform, fog
// re-sync, lights, the sub back buffer on demand, vertex and index buffer handles, shadow maps,
// user shaders and shader constant buffers. Most of them pass a value on to the device state.
#pragma once

#include <cstdint>

#include "platform/d3d11/D3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"

namespace ZeDod {

struct GraphSharedImage;

// ---------------------------------------------------------------- render targets

// Binds a render-target graph's view of (face x mip count + mip) in render-target slot 1..7
// (slot 0 binds the draw target again). A null graph clears and unbinds the slot; a graph that
// is not a render target gives -1, and so does a device without shaders.
int Graphics_D3D11_SetRenderTargetSlot(int slot, const GraphSharedImage* graph, int face, int mipLevel);
// Resolves the multisample textures of a render-target graph into its textures (every face and
// mip level); 0, or -1 without a device.
int Graphics_D3D11_ResolveGraph(const GraphSharedImage* graph);
// The graph last bound in a slot (tests and the slot's next change).
const GraphSharedImage* Graphics_D3D11_RenderTargetSlotGraph(int slot);

// ---------------------------------------------------------------- matrices and samplers

int Graphics_D3D11_SetWorldMatrix(const float matrix[16]);
int Graphics_D3D11_SetViewMatrix(const float matrix[16]);
// The projection the 3D shaders read: with 2D drawing on, the identity (the draw-area matrix of
// the viewport already maps target pixels to clip space); else the given projection.
int Graphics_D3D11_ApplyProjectionMatrix(const float* projection, int twoD);
// U and V address modes (Direct3D numbering) of one sampler slot, or of all with slot -1.
int Graphics_D3D11_SetTextureAddressModeUV(int modeU, int modeV, int slot);
int Graphics_D3D11_SetTextureCoordTransform(int enable, const float matrix[16]);
// Sends the front end's fog and second-fog enables where the device state differs.
int Graphics_D3D11_SyncFogEnable(int fogEnable, int secondFogEnable);
int Graphics_D3D11_SetLight(int index, const D3D11LightRecord* light);
// Makes the sub back buffer in full-screen mode with a non-zero resolution kind; always 0.
int Graphics_D3D11_SubBackBuffer_Setup();

// ---------------------------------------------------------------- buffer handles

// The device part of a VertexBuffer or IndexBuffer handle: element count and size, the
// system-memory copy of the elements, and the device buffer.
struct D3D11BufferHandleRecord {
  int ElementCount;
  int ElementSize;
  void* SystemCopy;
  ID3D11Buffer* Buffer;
};
// Makes the default-usage buffer of count x size bytes (vertex or index binding); with refill
// the system-memory copy goes into it. 0, or -1 with a log line.
int Graphics_D3D11_VertexBufferHandle_CreateBuffer(D3D11BufferHandleRecord* record, int refill);
int Graphics_D3D11_IndexBufferHandle_CreateBuffer(D3D11BufferHandleRecord* record, int refill);
// Releases the device buffer (either kind).
int Graphics_D3D11_VertexBufferHandle_Terminate(D3D11BufferHandleRecord* record);
// Writes count elements from first into the device buffer. 0, or -1 for a range outside it.
int Graphics_D3D11_Buffer_SetData(D3D11BufferHandleRecord* record, int first, const void* data, int count);

// ---------------------------------------------------------------- shadow maps

struct D3D11ShadowMapRecord {
  int Width, Height;
  int FloatFlag;  // the map keeps depth in a float format
  int BitDepth;   // 16 or 32
  int FormatSlot, DepthRow;
  float ViewProjection[16];
  float DepthAdjust, Gradation;
  int LightUse[3];  // the lights 0..2 that use the map
  ID3D11Texture2D* Texture;
  ID3D11ShaderResourceView* ResourceView;
  ID3D11RenderTargetView* TargetView;
  ID3D11Texture2D* DepthTexture;
  ID3D11DepthStencilView* DepthView;
};
// The shadow maps the front end uses (three slots); tests and the front end fill them.
inline constexpr int kD3D11ShadowMapSlots = 3;
struct D3D11ShadowMapUse {
  D3D11ShadowMapRecord* Maps[kD3D11ShadowMapSlots];
  int Count;
};
D3D11ShadowMapUse& GetD3D11ShadowMapUse();

int Graphics_D3D11_ShadowMap_Create(D3D11ShadowMapRecord* map);
int Graphics_D3D11_ShadowMap_Release(D3D11ShadowMapRecord* map);
// Writes each slot's view-projection (transposed; identity for an empty slot) into the extra
// transform constants, and its depth adjustment, gradation and light use into the shadow-map
// constants.
int Graphics_D3D11_UpdateShadowMapParams();
int Graphics_D3D11_UpdateShadowMapTextures();

// ---------------------------------------------------------------- user shaders and constants

// The device part of a Shader handle: its kind (0 vertex, 1 pixel, 2 geometry), a copy of the
// bytecode and the shader object.
struct D3D11ShaderHandleRecord {
  int Kind;
  void* Bytecode;
  int Size;
  void* Object;
};
// Makes the shader of the kind from the bytecode, keeping a copy of it. 0, or -1 with a log
// line (nothing made stays).
int Graphics_D3D11_Shader_Create(D3D11ShaderHandleRecord* record, int kind, const void* bytecode, int size);
int Graphics_D3D11_Shader_Release(D3D11ShaderHandleRecord* record);

// The device part of a ShaderConstantBuffer handle.
struct D3D11ShaderConstantBufferHandleRecord {
  ConstantBufferRecord* Constants;
};
int Graphics_D3D11_ShaderConstantBuffer_Release(D3D11ShaderConstantBufferHandleRecord* record);

}  // namespace ZeDod
