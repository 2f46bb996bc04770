// The Direct3D 11 back end's one state record: every pipeline setting it sends to the
// immediate context is kept here first. A setter compares with the cached value and returns
// at once when they are equal; otherwise it flushes the pending vertex batch, stores the
// value and raises the dirty flags of what depends on it. State objects are made only by the
// apply steps before a draw (the state caches); constant buffers are uploaded there too.
//
// All setters return 0, or -1 without a device or for a slot out of range.
#pragma once

#include <cstdint>

#include "platform/d3d11/D3D11.h"

namespace ZeDod {

inline constexpr int kD3D11SamplerSlots = 16;
inline constexpr int kD3D11ConstantSlots = 14;
inline constexpr int kD3D11RenderTargets = 8;
inline constexpr int kD3D11Lights = 6;
inline constexpr int kD3D11VertexKinds = 8;

// Cache sizes of the four state-object tables.
inline constexpr int kD3D11SamplerCacheSize = 11664;
inline constexpr int kD3D11RasterizerCacheSize = 64;
inline constexpr int kD3D11DepthStencilCacheSize = 36;
inline constexpr int kD3D11BlendCacheSize = 76;
inline constexpr int kD3D11BlendTableRows = 38;
inline constexpr int kD3D11CustomBlendIndex = 32;

// One row of the blend table the draw preparation indexes: the pixel-shader blend kind, the
// render-target blend description (Direct3D 11 numbering) and the discard-transparent flag.
struct D3D11BlendTableRow {
  int Kind;
  D3D11_RENDER_TARGET_BLEND_DESC Desc;
  int Discard;
};
extern const D3D11BlendTableRow D3D11BlendTable[kD3D11BlendTableRows];

// A light in the front end's layout.
struct D3D11LightRecord {
  int Type;  // 1 point, 2 spot, 3 directional
  float Diffuse[4], Specular[4], Ambient[4];
  float Position[3], Direction[3];
  float Range, Falloff;
  float Attenuation0, Attenuation1, Attenuation2;
  float Theta, Phi;  // inner and outer cone angles
};

struct D3D11MaterialRecord {
  float Diffuse[4], Ambient[4], Specular[4], Emissive[4];
  float Power;
};

// The blend key of the blend cache: table index (-1: the stored full description; 32: the
// seven custom values), the custom values and the keep-destination-alpha flag.
struct D3D11BlendKey {
  int TableIndex;
  int Custom[7];
  int KeepDestAlpha;
};

struct D3D11SamplerSlot {
  int Dirty;
  D3D11_SAMPLER_DESC Desc;
  ID3D11SamplerState* Bound;
  int OneOff;
};

// A constant buffer with its system-memory copy (the bytes after the record) and a dirty
// flag; uploaded whole before a draw.
struct ConstantBufferRecord {
  int Size;
  ID3D11Buffer* Buffer;
  void* SystemCopy;
  int Dirty;
  ConstantBufferRecord* Next;
  ConstantBufferRecord* Previous;
};

struct D3D11RenderTargetBinding {
  ID3D11Texture2D* Texture;
  ID3D11RenderTargetView* View;
  D3D11_TEXTURE2D_DESC Desc;
};

struct D3D11FogRecord {
  int Enable, Mode;
  unsigned Colour;  // 0xRRGGBB
  float Start, End, Density, Density2;
};

struct D3D11DeviceStateRecord {
  // Control flags.
  int ResendFlag;
  int DrawPreparationNeeded;
  int ShaderChoiceNeeded;
  int TextureChanged;
  std::uint32_t LastFlagWord;

  // Blend and pixel-shader inputs (read by the pixel-shader choice).
  int BlendMode;
  int CustomBlend[7];
  int AlphaBlendTexture, AlphaTestTexture;
  int AlphaTestMode, AlphaTestRef;
  int KeepDestAlpha;
  std::intptr_t ColourScale;
  int PixelFlag, PixelIntFlag36, PixelIntFlag40;
  int BlendGraphKind, BlendGraphParam, BlendGraphBorder, BlendGraphRange;
  ID3D11Texture2D* DrawTexture;
  ID3D11ShaderResourceView* DrawTextureView;
  ID3D11Texture2D* BlendTexture;
  ID3D11ShaderResourceView* BlendTextureView;
  int BlendTextureWidth, BlendTextureHeight;
  float BlendTextureInvWidth, BlendTextureInvHeight;

  // Samplers.
  int AppliedFilterMode;  // the front end's mode, -1 when none is applied
  int AppliedAnisotropy;  // -1 when the slots differ
  int AnySamplerDirty;
  D3D11SamplerSlot Samplers[kD3D11SamplerSlots];
  ID3D11SamplerState* SamplerCache[kD3D11SamplerCacheSize];

  // Rasterizer.
  D3D11_VIEWPORT Viewport;
  int RasterizerDirty;
  D3D11_RASTERIZER_DESC RasterizerDesc;
  ID3D11RasterizerState* Rasterizer;
  int RasterizerOneOff;
  ID3D11RasterizerState* RasterizerCache[kD3D11RasterizerCacheSize];

  // Depth-stencil.
  int DepthStencilDirty;
  D3D11_DEPTH_STENCIL_DESC DepthStencilDesc;
  ID3D11DepthStencilState* DepthStencil;
  int DepthStencilOneOff;
  ID3D11DepthStencilState* DepthStencilCache[kD3D11DepthStencilCacheSize];

  // Blend.
  D3D11BlendKey BlendKey;
  int BlendDirty;
  D3D11_BLEND_DESC BlendDesc;
  ID3D11BlendState* Blend;
  int BlendOneOff;
  ID3D11BlendState* BlendCache[kD3D11BlendCacheSize];

  // Bound objects.
  D3D11_PRIMITIVE_TOPOLOGY Topology;
  ID3D11Buffer* VSConstantBuffers[kD3D11ConstantSlots];
  ID3D11Buffer* PSConstantBuffers[kD3D11ConstantSlots];
  ID3D11ShaderResourceView* ShaderResources[kD3D11SamplerSlots];
  ID3D11VertexShader* VertexShader;
  int VertexShaderSetByDraw;
  ID3D11GeometryShader* GeometryShader;
  ID3D11PixelShader* PixelShader;
  int PixelShaderSetByDraw;
  ID3D11Buffer* IndexBuffer;
  DXGI_FORMAT IndexFormat;
  ID3D11InputLayout* InputLayout;
  ID3D11Buffer* VertexBuffer;
  UINT VertexStride;
  D3D11RenderTargetBinding RenderTargets[kD3D11RenderTargets];
  ID3D11Texture2D* DepthTexture;
  D3D11_TEXTURE2D_DESC DepthDesc;
  ID3D11DepthStencilView* DepthView;

  // 3D state.
  int LightingEnable, SpecularEnable;
  D3D11LightRecord Lights[kD3D11Lights];
  int LightEnable[kD3D11Lights];
  int HighestLight;
  float GlobalAmbient[4];
  D3D11MaterialRecord Material;
  float MaterialExtra[3];
  int UseVertexDiffuse, UseVertexSpecular;
  D3D11FogRecord Fog, SecondFog;
  int TextureTransformEnable;
  float TextureTransform[16];
  float ModelScalar;
};
extern D3D11DeviceStateRecord D3D11DeviceState;

// The seven constant buffers of the back end (null until created).
struct D3D11ConstantBufferSet {
  ConstantBufferRecord* Light;           // 864 bytes, vertex and pixel slot 0
  ConstantBufferRecord* Transform;       // 256, vertex slot 1
  ConstantBufferRecord* ExtraTransform;  // 288, vertex slot 2
  ConstantBufferRecord* LocalMatrix;     // 2592, vertex slot 3
  ConstantBufferRecord* Pixel2D;         // 80, pixel slot 1
  ConstantBufferRecord* ShadowMap;       // 96, pixel slot 2
  ConstantBufferRecord* Filter;          // 1280, pixel slot 3
};
extern D3D11ConstantBufferSet D3D11ConstantBuffers;

// The model layer sits above this back end (it draws through it), so the back end reaches it
// through these slots, filled when the model layer is joined: its deferred draw, and its
// device resources around a teardown and a re-creation (null: no model layer).
struct D3D11BackendHooks {
  int (*FlushPendingModelDraw)() = nullptr;
  int (*ReleaseModelDeviceResources)() = nullptr;
  int (*RestoreModelVertexBuffers)() = nullptr;
  // The shader the device draws with for the one the state asks for: the mask screen's masked
  // twin while the mask is in use (null: the shader asked for).
  ID3D11PixelShader* (*DrawnPixelShader)(ID3D11PixelShader* requested) = nullptr;
};
D3D11BackendHooks& GetD3D11BackendHooks();

// Back to a fresh process (tests): the record, caches and hooks.
void ResetD3D11DeviceStateForTest();

// ---------------------------------------------------------------- setters
int Graphics_D3D11_DeviceState_SetSamplerFilter(UINT filter, int slot);
int Graphics_D3D11_DeviceState_SetTextureFilterMode(int mode);
int Graphics_D3D11_DeviceState_SetTextureAddress(UINT mode, int slot);
int Graphics_D3D11_DeviceState_SetTextureAddressU(UINT mode, int slot);
int Graphics_D3D11_DeviceState_SetTextureAddressV(UINT mode, int slot);
int Graphics_D3D11_DeviceState_SetTextureAddressW(UINT mode, int slot);
int Graphics_D3D11_DeviceState_SetTextureAddressUVW(UINT u, UINT v, UINT w, int slot);
int Graphics_D3D11_DeviceState_SetMaxAnisotropy(int value, int slot);
int Graphics_D3D11_DeviceState_SetDepthEnable(int enable);
int Graphics_D3D11_DeviceState_SetDepthWriteEnable(int flag);
int Graphics_D3D11_DeviceState_SetDepthFunc(UINT func);
int Graphics_D3D11_DeviceState_SetDepthBias(int bias);
int Graphics_D3D11_DeviceState_SetFillMode(UINT mode);
int Graphics_D3D11_DeviceState_SetCullMode(int mode);
int Graphics_D3D11_DeviceState_SetViewport(float left, float top, float width, float height, float minDepth,
                                           float maxDepth);
int Graphics_D3D11_DeviceState_SetViewportRect(int left, int top, int right, int bottom);
int Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
int Graphics_D3D11_DeviceState_SetInputLayout(ID3D11InputLayout* layout);
int Graphics_D3D11_DeviceState_SetVertexShader(ID3D11VertexShader* shader, int setByDraw);
int Graphics_D3D11_DeviceState_SetPixelShader(ID3D11PixelShader* shader, int setByDraw);
int Graphics_D3D11_DeviceState_SetGeometryShader(ID3D11GeometryShader* shader);
int Graphics_D3D11_DeviceState_ClearGeometryShader();
int Graphics_D3D11_DeviceState_ClearVertexShader();
int Graphics_D3D11_DeviceState_ClearPixelShader();
int Graphics_D3D11_DeviceState_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride);
int Graphics_D3D11_DeviceState_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format);
int Graphics_D3D11_DeviceState_SetVSConstantBuffer(int slot, ID3D11Buffer* buffer);
int Graphics_D3D11_DeviceState_SetPSConstantBuffer(int slot, ID3D11Buffer* buffer);
int Graphics_D3D11_DeviceState_SetShaderResources(int startSlot, int count, ID3D11ShaderResourceView* const* views);
int Graphics_D3D11_DeviceState_SetRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot);
int Graphics_D3D11_DeviceState_SetDepthStencilView(ID3D11Texture2D* texture, ID3D11DepthStencilView* view);
int Graphics_D3D11_DeviceState_SetDrawTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view);
int Graphics_D3D11_DeviceState_SetBlendTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width,
                                               int height);
int Graphics_D3D11_DeviceState_SetBlendInputs(int mode, const int custom[7], int alphaTestTexture,
                                              int alphaBlendTexture);
int Graphics_D3D11_DeviceState_SetAlphaTest(int mode, int reference);
int Graphics_D3D11_DeviceState_SetKeepDestAlpha(int flag);
int Graphics_D3D11_DeviceState_SetBlendGraphMode(int kind, int param, int range);
int Graphics_D3D11_DeviceState_SetDrawShaderKey(int tableIndex, const int custom[7], int keepDestAlpha);
int Graphics_D3D11_DeviceState_SetAlphaTestMode(int comparison);
int Graphics_D3D11_DeviceState_SetAlphaTestRef(int reference);
int Graphics_D3D11_DeviceState_SetAlphaTestEnable(int flag);
int Graphics_D3D11_DeviceState_SetBlendGraphParams(float a, float b, float c, float d);
int Graphics_D3D11_DeviceState_SetColourScaleFlag(std::intptr_t value);
int Graphics_D3D11_DeviceState_SetPixelFlag60(int flag);
int Graphics_D3D11_DeviceState_SetPixelIntFlag36(int flag);
int Graphics_D3D11_DeviceState_SetPixelIntFlag40(int flag);
int Graphics_D3D11_DeviceState_SetWorldMatrix(const float matrix[16]);
int Graphics_D3D11_DeviceState_SetViewMatrix(const float matrix[16]);
int Graphics_D3D11_DeviceState_SetProjectionMatrix(const float matrix[16]);
int Graphics_D3D11_DeviceState_SetViewportMatrix(const float matrix[16]);
int Graphics_D3D11_DeviceState_SetTextureCoordTransform(int enable, const float matrix[16]);
int Graphics_D3D11_DeviceState_SetLightingEnable(int flag);
int Graphics_D3D11_DeviceState_SetLight(int slot, const D3D11LightRecord& light);
int Graphics_D3D11_DeviceState_SetLightEnable(int slot, int flag);
int Graphics_D3D11_DeviceState_SetAmbientLight(float r, float g, float b, float a);
int Graphics_D3D11_DeviceState_SetMaterial(const D3D11MaterialRecord& material, const float extra[3]);
int Graphics_D3D11_DeviceState_SetSpecularEnable(int flag);
int Graphics_D3D11_DeviceState_SetUseVertexDiffuse(int flag);
int Graphics_D3D11_DeviceState_SetUseVertexSpecular(int flag);
int Graphics_D3D11_DeviceState_SetModelScalar(float value);
int Graphics_D3D11_DeviceState_SetFogEnable(int flag);
int Graphics_D3D11_DeviceState_SetFogMode(int mode);
int Graphics_D3D11_DeviceState_SetFogColour(unsigned colour);
int Graphics_D3D11_DeviceState_SetFogRange(float start, float end);
int Graphics_D3D11_DeviceState_SetFogDensity(float density);
int Graphics_D3D11_DeviceState_SetSecondFogEnable(int flag);
int Graphics_D3D11_DeviceState_SetSecondFogMode(int mode);
int Graphics_D3D11_DeviceState_SetSecondFogColour(unsigned colour);
int Graphics_D3D11_DeviceState_SetSecondFogRange(float start, float end);
int Graphics_D3D11_DeviceState_SetSecondFogDensity(float density, float density2);
int Graphics_D3D11_DeviceState_UpdateLightConstants();
int Graphics_D3D11_DeviceState_UpdateFogConstants();
int Graphics_D3D11_DeviceState_UpdateSecondFogConstants();

// ---------------------------------------------------------------- whole-state operations
int Graphics_D3D11_DeviceState_SetDefaults();
int Graphics_D3D11_DeviceState_Resend();
int Graphics_D3D11_DeviceState_Restore();
int Graphics_D3D11_DeviceState_ApplyStateObjects();
int Graphics_D3D11_DeviceState_Commit();
int Graphics_D3D11_DeviceState_ApplyChanges();
// Forgets every cached binding without releasing it (teardown).
void Graphics_D3D11_DeviceState_ForgetBindings();

// ---------------------------------------------------------------- state caches
int Graphics_D3D11_SamplerStates_Apply();
int Graphics_D3D11_RasterizerState_Apply();
int Graphics_D3D11_DepthStencilState_Apply();
int Graphics_D3D11_BlendState_Apply();
int Graphics_D3D11_SamplerStates_Release();
int Graphics_D3D11_RasterizerState_Release();
int Graphics_D3D11_DepthStencilState_Release();
int Graphics_D3D11_BlendState_Release();
// The cache keys; -1 when the description is not cacheable (a one-off object).
int D3D11SamplerCacheKey(const D3D11_SAMPLER_DESC& desc);
int D3D11RasterizerCacheKey(const D3D11_RASTERIZER_DESC& desc);
int D3D11DepthStencilCacheKey(const D3D11_DEPTH_STENCIL_DESC& desc);
int D3D11BlendCacheKey(const D3D11BlendKey& key);
// The blend description a key stands for (index -1: the stored description).
void D3D11BuildBlendDesc(const D3D11BlendKey& key, D3D11_BLEND_DESC* desc);

// ---------------------------------------------------------------- constant buffers, layouts
ConstantBufferRecord* Graphics_D3D11_ConstantBuffer_Create(int size, int loaderThread);
int Graphics_D3D11_ConstantBuffer_Release(ConstantBufferRecord* record);
int Graphics_D3D11_ConstantBuffer_Update(ConstantBufferRecord* record);
int Graphics_D3D11_ConstantBuffers_CreateAll();
int Graphics_D3D11_ConstantBuffers_ReleaseAll();
int Graphics_D3D11_ConstantBuffer_Count();
int Graphics_D3D11_DeviceState_BindVSConstantBuffer(int slot, ConstantBufferRecord* record);
int Graphics_D3D11_DeviceState_BindPSConstantBuffer(int slot, ConstantBufferRecord* record);
// The pixel-side bind under the name the filter and mask back ends call.
int Graphics_D3D11_DeviceState_SetConstantBuffer(int slot, ConstantBufferRecord* record);

void Graphics_D3D11_InputElement_Fill(D3D11_INPUT_ELEMENT_DESC* element, const char* semantic, UINT index,
                                      DXGI_FORMAT format, UINT offset);
int Graphics_D3D11_InputLayouts_Create();
int Graphics_D3D11_InputLayouts_Release();
int Graphics_D3D11_InputLayout_Model_Create(int vertexForm, int skinningForm);
// The model layout of (normal map, vertex kind) made so far, or null.
ID3D11InputLayout* Graphics_D3D11_InputLayout_Model(int vertexForm, int skinningForm);
int Graphics_D3D11_InputLayouts_Model_Release();
// The standard input layouts (vertex kinds 0..7), the simple-transfer and eight-coordinate ones.
extern ID3D11InputLayout* D3D11InputLayouts[kD3D11VertexKinds];
extern ID3D11InputLayout* D3D11SimpleTransferLayout;
extern ID3D11InputLayout* D3D11SimpleTransfer8Layout;
// The element list of a vertex kind as the layouts declare it (colour order patched as the
// device asks); returns the element count.
int D3D11VertexKindElements(int kind, int bgrColours, D3D11_INPUT_ELEMENT_DESC* out);

}  // namespace ZeDod
