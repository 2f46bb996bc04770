// The Direct3D 9 back end's one state record: every render, sampler and texture-stage state,
// transform, light, material, fog setting, viewport, render target and shader the back end
// sets goes through a setter here. A setter compares with the cached value and returns at
// once when nothing changes; otherwise it flushes the pending vertex batch (and a deferred
// model draw) first, so that what is pending draws with the old state, then calls the device
// and records the value. While `ResendAll` is set every setter sends its value even when it is
// unchanged. The record also keeps what the device itself forgets (lights, material, texture
// transforms, fog), so the whole state can be sent again after the device is re-created, and
// it mirrors the fixed-function state into the shader constants (set 0, D3D9ShaderConstants.h)
// that the built-in shaders read.
//
// Setters return 0 on success; without a device they change nothing and return -1 (or 0 where
// noted). With no device almost every setter returns at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9/D3D9.h"

namespace ZeDod {

// ---------------------------------------------------------------- Direct3D 9 numbers
// Render states.
inline constexpr D3DRENDERSTATETYPE kD3D9RsZEnable = 7;
inline constexpr D3DRENDERSTATETYPE kD3D9RsFillMode = 8;
inline constexpr D3DRENDERSTATETYPE kD3D9RsShadeMode = 9;
inline constexpr D3DRENDERSTATETYPE kD3D9RsZWriteEnable = 14;
inline constexpr D3DRENDERSTATETYPE kD3D9RsAlphaTestEnable = 15;
inline constexpr D3DRENDERSTATETYPE kD3D9RsSrcBlend = 19;
inline constexpr D3DRENDERSTATETYPE kD3D9RsDestBlend = 20;
inline constexpr D3DRENDERSTATETYPE kD3D9RsCullMode = 22;
inline constexpr D3DRENDERSTATETYPE kD3D9RsZFunc = 23;
inline constexpr D3DRENDERSTATETYPE kD3D9RsAlphaRef = 24;
inline constexpr D3DRENDERSTATETYPE kD3D9RsAlphaFunc = 25;
inline constexpr D3DRENDERSTATETYPE kD3D9RsDitherEnable = 26;
inline constexpr D3DRENDERSTATETYPE kD3D9RsAlphaBlendEnable = 27;
inline constexpr D3DRENDERSTATETYPE kD3D9RsFogEnable = 28;
inline constexpr D3DRENDERSTATETYPE kD3D9RsSpecularEnable = 29;
inline constexpr D3DRENDERSTATETYPE kD3D9RsFogColor = 34;
inline constexpr D3DRENDERSTATETYPE kD3D9RsFogTableMode = 35;
inline constexpr D3DRENDERSTATETYPE kD3D9RsFogStart = 36;
inline constexpr D3DRENDERSTATETYPE kD3D9RsFogEnd = 37;
inline constexpr D3DRENDERSTATETYPE kD3D9RsFogDensity = 38;
inline constexpr D3DRENDERSTATETYPE kD3D9RsTextureFactor = 60;
inline constexpr D3DRENDERSTATETYPE kD3D9RsLighting = 137;
inline constexpr D3DRENDERSTATETYPE kD3D9RsAmbient = 139;
inline constexpr D3DRENDERSTATETYPE kD3D9RsFogVertexMode = 140;
inline constexpr D3DRENDERSTATETYPE kD3D9RsNormalizeNormals = 143;
inline constexpr D3DRENDERSTATETYPE kD3D9RsDiffuseMaterialSource = 145;
inline constexpr D3DRENDERSTATETYPE kD3D9RsSpecularMaterialSource = 146;
inline constexpr D3DRENDERSTATETYPE kD3D9RsAmbientMaterialSource = 147;
inline constexpr D3DRENDERSTATETYPE kD3D9RsBlendOp = 171;
inline constexpr D3DRENDERSTATETYPE kD3D9RsScissorTestEnable = 174;
inline constexpr D3DRENDERSTATETYPE kD3D9RsDepthBias = 195;
inline constexpr D3DRENDERSTATETYPE kD3D9RsSeparateAlphaBlendEnable = 206;
inline constexpr D3DRENDERSTATETYPE kD3D9RsSrcBlendAlpha = 207;
inline constexpr D3DRENDERSTATETYPE kD3D9RsDestBlendAlpha = 208;
inline constexpr D3DRENDERSTATETYPE kD3D9RsBlendOpAlpha = 209;
// Sampler states.
inline constexpr D3DSAMPLERSTATETYPE kD3D9SampAddressU = 1;
inline constexpr D3DSAMPLERSTATETYPE kD3D9SampAddressV = 2;
inline constexpr D3DSAMPLERSTATETYPE kD3D9SampAddressW = 3;
inline constexpr D3DSAMPLERSTATETYPE kD3D9SampMagFilter = 5;
inline constexpr D3DSAMPLERSTATETYPE kD3D9SampMinFilter = 6;
inline constexpr D3DSAMPLERSTATETYPE kD3D9SampMipFilter = 7;
inline constexpr D3DSAMPLERSTATETYPE kD3D9SampMaxAnisotropy = 10;
// The first vertex-texture sampler (257..260 mirror samplers 0..3).
inline constexpr DWORD kD3D9VertexSampler0 = 257;
// Texture-stage states.
inline constexpr D3DTEXTURESTAGESTATETYPE kD3D9TssColorOp = 1;
inline constexpr D3DTEXTURESTAGESTATETYPE kD3D9TssColorArg1 = 2;
inline constexpr D3DTEXTURESTAGESTATETYPE kD3D9TssColorArg2 = 3;
inline constexpr D3DTEXTURESTAGESTATETYPE kD3D9TssAlphaOp = 4;
inline constexpr D3DTEXTURESTAGESTATETYPE kD3D9TssAlphaArg1 = 5;
inline constexpr D3DTEXTURESTAGESTATETYPE kD3D9TssAlphaArg2 = 6;
inline constexpr D3DTEXTURESTAGESTATETYPE kD3D9TssTexCoordIndex = 11;
inline constexpr D3DTEXTURESTAGESTATETYPE kD3D9TssTextureTransformFlags = 24;
inline constexpr D3DTEXTURESTAGESTATETYPE kD3D9TssResultArg = 28;
// Texture-stage arguments.
inline constexpr int kD3D9TaDiffuse = 0;
inline constexpr int kD3D9TaCurrent = 1;
inline constexpr int kD3D9TaTexture = 2;
inline constexpr int kD3D9TaTFactor = 3;
inline constexpr int kD3D9TaSpecular = 4;
inline constexpr int kD3D9TaTemp = 5;
// Transforms.
inline constexpr D3DTRANSFORMSTATETYPE kD3D9TsView = 2;
inline constexpr D3DTRANSFORMSTATETYPE kD3D9TsProjection = 3;
inline constexpr D3DTRANSFORMSTATETYPE kD3D9TsTexture0 = 16;
inline constexpr D3DTRANSFORMSTATETYPE kD3D9TsWorld = 256;

inline constexpr int kD3D9Samplers = 16;
inline constexpr int kD3D9Stages = 16;
inline constexpr int kD3D9Lights = 256;
inline constexpr int kD3D9RenderTargets = 8;
inline constexpr int kD3D9VertexKinds = 10;
inline constexpr int kD3D9VertexDeclarationKinds = 12;

// ---------------------------------------------------------------- the record

// What the device holds for one texture stage. In a stage setup (a binding request or a table
// entry) -1 in a field leaves the device value as it is. A request whose textures are handles
// carries the handle in `Handle`.
struct D3D9TextureStageCache {
  union {
    IDirect3DBaseTexture9* Texture;
    std::intptr_t Handle;
  };
  int TexCoordIndex;
  int ResultArg;  // 0: current, otherwise the temporary register
  std::int16_t AlphaArg1, AlphaArg2, AlphaOp;
  std::int16_t ColorArg1, ColorArg2, ColorOp;
};

// The twelve blend render states by their place in `D3D9BlendStageCache`.
enum D3D9BlendStateIndex : int {
  kD3D9BlendAlphaTestEnable = 0,
  kD3D9BlendAlphaRef,
  kD3D9BlendAlphaFunc,
  kD3D9BlendAlphaBlendEnable,
  kD3D9BlendSeparateAlphaBlendEnable,
  kD3D9BlendTextureFactor,
  kD3D9BlendSrcBlend,
  kD3D9BlendDestBlend,
  kD3D9BlendBlendOp,
  kD3D9BlendSrcBlendAlpha,
  kD3D9BlendDestBlendAlpha,
  kD3D9BlendBlendOpAlpha,
  kD3D9BlendStateCount
};
// The render state each of the twelve is sent as.
inline constexpr D3DRENDERSTATETYPE kD3D9BlendStateRenderState[kD3D9BlendStateCount] = {
    kD3D9RsAlphaTestEnable,
    kD3D9RsAlphaRef,
    kD3D9RsAlphaFunc,
    kD3D9RsAlphaBlendEnable,
    kD3D9RsSeparateAlphaBlendEnable,
    kD3D9RsTextureFactor,
    kD3D9RsSrcBlend,
    kD3D9RsDestBlend,
    kD3D9RsBlendOp,
    kD3D9RsSrcBlendAlpha,
    kD3D9RsDestBlendAlpha,
    kD3D9RsBlendOpAlpha};

// The blend render states and the texture stages as the device holds them; a binding request
// has the same layout. The twelve states are reached by index (D3D9BlendStateIndex) or by name.
struct D3D9BlendStageCache {
  union {
    int States[kD3D9BlendStateCount];
    struct {
      int AlphaTestEnable, AlphaRef, AlphaFunc, AlphaBlendEnable, SeparateAlphaBlendEnable;
      int TextureFactor;  // 0xAARRGGBB
      int SrcBlend, DestBlend, BlendOp, SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;
    };
  };
  int StagesInUse;
  D3D9TextureStageCache Stages[kD3D9Stages];
};
static_assert(offsetof(D3D9BlendStageCache, BlendOpAlpha) ==
              offsetof(D3D9BlendStageCache, States) + sizeof(int) * kD3D9BlendBlendOpAlpha);

struct D3D9DeviceStateRecord {
  // Vertex declarations (made by the declaration set): the fixed vertex kinds and the model
  // formats.
  IDirect3DVertexDeclaration9* VertexDeclarationByKind[kD3D9VertexDeclarationKinds];
  IDirect3DVertexDeclaration9* ModelVertexDeclarations[2][3][9];
  // The draw preparation's last flag word; the preparation runs again while the dirty flag is set.
  std::uint32_t LastDrawFlags;
  int DrawStateDirty;

  // Texture-binding inputs: the one copy of the blend description, kept by the texture
  // binding's recording setters (D3D9TextureBinding.h) and read by its binding.
  int AlphaChannelFlag;
  int SecondAlphaFlag;
  int AlphaTestMode, AlphaTestRef;  // mode -1: the blend mode decides
  int BlendMode;
  int CustomBlendEnable;
  int CustomBlendValues[6];
  int BlendDescriptionDirty;
  int TexturesChanged;
  int KeepDestAlpha;
  int IgnoreTextureColour;
  int UseDiffuseFlag;
  int UseAlphaFlag;
  int ShadowMapFlag;
  int BlendGraphKind;  // 0 cross-fade, 1 border wipe, 2 blend texture as is
  int BlendGraphFactor;
  int BlendBorderPosition, BlendBorderRange;
  float BlendTextureSize[4];  // width, height, 1 / width, 1 / height
  IDirect3DTexture9* DrawTexture;
  IDirect3DTexture9* BlendTexture;

  int ResendAll;

  D3D9BlendStageCache BlendStageCache;
  int CullMode;                  // 0 none, 1 counter-clockwise, 2 clockwise
  int DepthBias;                 // float bits
  int FilterModeAll;             // 0 point, 1 linear, 2 anisotropic, 3 set per sampler
  float TextureFactorColour[4];  // blue, green, red, alpha in 0..1
  int FillMode;
  int FogEnable;
  int FogMode;
  unsigned FogColour;
  float FogStart, FogEnd, FogDensity;
  float AmbientColour[4];
  int HighestEnabledLight;
  int LightEnabled[kD3D9Lights];
  D3DLIGHT9 Lights[kD3D9Lights];  // Type 0: never set
  int LightingEnable;
  D3DMATERIAL9 Material;
  float MaterialExtra[4];
  int UseVertexDiffuse, UseVertexSpecular;
  int MaxAnisotropyAll;  // -1 after a per-sampler change
  int MaxAnisotropy[kD3D9Samplers];
  int MagFilter[kD3D9Samplers], MinFilter[kD3D9Samplers], MipFilter[kD3D9Samplers];
  RECT ScissorRect;
  int FVF;  // 0 while a declaration is bound
  IDirect3DIndexBuffer9* IndexBuffer;
  int VertexShaderIsBase, PixelShaderIsBase;
  IDirect3DPixelShader9* PixelShader;
  IDirect3DVertexDeclaration9* VertexDeclaration;
  IDirect3DVertexShader9* VertexShader;
  IDirect3DVertexBuffer9* StreamSource;
  int StreamStride;
  int ShadeMode;
  IDirect3DSurface9* RenderTargets[kD3D9RenderTargets];
  int AddressU[kD3D9Samplers], AddressV[kD3D9Samplers], AddressW[kD3D9Samplers];
  int TexTransformEnable[kD3D9Stages];
  float TexTransform[8][16];
  int SpecularEnable;
  D3DVIEWPORT9 Viewport;
  int ZEnable;  // only 1 means on
  int ZFunc;
  int ZWriteEnable;
  // The view matrix last sent: the lights' view-space positions and directions use it.
  float ViewMatrix[16];
};
extern D3D9DeviceStateRecord D3D9DeviceState;

// The state's own draw target where the front end gives none: the sub back buffer, or else the
// back buffer.
IDirect3DSurface9* D3D9State_OwnCurrentTargetSurface();

// What the state asks of the parts a test replaces and of the front end; the draw texture's
// setter, the shader selection and the batch's own resets it calls directly. Every slot starts
// at the answer of a state without that part (noted with each), so callers never test a slot;
// the back end's connect step fills them, tests replace them.
struct D3D9DeviceStateHooks {
  // The texture binding (without it: nothing is bound, -1).
  int (*BindTextures)(const D3D9BlendStageCache* request, int userStages, int resolveHandles,
                      int allowShader) = [](const D3D9BlendStageCache*, int, int, int) { return -1; };
  // The blend description's restore: blend mode, ignore-texture-colour and keep-destination-
  // alpha settings sent again with their cached values (without it: nothing beyond the dirty
  // flag the restore raises itself).
  int (*RestoreBlendDescription)() = [] { return 0; };
  // The shader set: whether programmable shaders are in use (without it: 0, fixed function), the
  // base 2D vertex shader (none), and a Shader handle's device shader with its kind (0 vertex,
  // 1 pixel) once its load has ended (-1: none).
  int (*ShadersInUse)() = [] { return 0; };
  IDirect3DVertexShader9* (*BaseVertexShader)() = []() -> IDirect3DVertexShader9* { return nullptr; };
  int (*ResolveShaderHandle)(int handle, int* kind, IUnknown** shader) = [](int, int*, IUnknown**) { return -1; };
  // The start of a new batch in the current vertex type's array with 3D flag 0 and primitive
  // type 1, and the draw preparation (without them: nothing, 0).
  int (*StartBatch)() = [] { return 0; };
  int (*DrawPreparation)(std::uint32_t flags) = [](std::uint32_t) { return 0; };
  // The surface the back end draws into now (the state's own answer above; joined: what the
  // draw screen binds as render target 0).
  IDirect3DSurface9* (*CurrentTargetSurface)() = D3D9State_OwnCurrentTargetSurface;
  // The front end: its state-cache invalidation (without it: nothing), its per-sampler address
  // settings of an axis (0 U, 1 V, 2 W; 16 ints the defaults may change; none: every sampler
  // clamps), the four values after the material in its draw settings (all 0), the shader-vertex
  // setting and whether the 2D screen projection is active (0). The front end keeps no material
  // extension values nor shader-vertex setting, so those two keep their answers when joined.
  int (*InvalidateStateCache)() = [] { return 0; };
  int* (*FrontAddressModes)(int axis) = [](int) -> int* { return nullptr; };
  void (*GetMaterialExtra)(float extra[4]) = [](float*) {};
  int (*ShaderVertexSetting)() = [] { return 0; };
  int (*ScreenProjectionActive)() = [] { return 0; };
  // The pixel shader the device draws with for the one the state asks for (null: fixed
  // function): the mask screen's masked twin while the mask is in use (without the mask: the
  // one asked for).
  IDirect3DPixelShader9* (*DrawnPixelShader)(IDirect3DPixelShader9* requested) =
      [](IDirect3DPixelShader9* requested) { return requested; };
};
D3D9DeviceStateHooks& GetD3D9DeviceStateHooks();

// Back to a fresh process (tests): the record, the hooks and the shader constants.
void ResetD3D9DeviceStateForTest();
// A new device holds no bindings: the cached shaders, declaration, stream source and index
// buffer are forgotten, and the vertex-colour sources are set so that the first call sends.
int Graphics_D3D9_DeviceState_ClearBindings();
// Flushes the pending batch (through the front end's switch) and a deferred model draw.
void D3D9FlushForChange();

// ---------------------------------------------------------------- render states
int Graphics_D3D9_DeviceState_SetZEnable(int value);
int Graphics_D3D9_DeviceState_SetZWriteEnable(int flag);
int Graphics_D3D9_DeviceState_SetZFunc(int func);
int Graphics_D3D9_DeviceState_SetDepthBias(int bits);
int Graphics_D3D9_DeviceState_SetFillMode(int mode);
int Graphics_D3D9_DeviceState_SetCullMode(int mode);        // without a device: 0
int Graphics_D3D9_DeviceState_SetShadeMode(int mode);       // without a device: 0
int Graphics_D3D9_DeviceState_SetSpecularEnable(int flag);  // without a device: 0
int Graphics_D3D9_DeviceState_SetLighting(int flag);
int Graphics_D3D9_DeviceState_SetUseVertexDiffuse(int flag);
int Graphics_D3D9_DeviceState_SetUseVertexSpecular(int flag);
int Graphics_D3D9_DeviceState_SetFogEnable(int flag);
int Graphics_D3D9_DeviceState_SetFogMode(int mode);
int Graphics_D3D9_DeviceState_SetFogColour(unsigned colour);  // 0xRRGGBB
int Graphics_D3D9_DeviceState_SetFogRange(float start, float end);
int Graphics_D3D9_DeviceState_SetFogDensity(float density);
int Graphics_D3D9_DeviceState_SetAmbientColour(unsigned colour);  // 0xAARRGGBB

// ---------------------------------------------------------------- samplers
// kind 16 magnification, 17 minification, 18 mip.
int Graphics_D3D9_DeviceState_SetSamplerFilter(int sampler, int kind, int filter);
int Graphics_D3D9_DeviceState_SetFilterMode(int mode);
// sampler < 0: all samplers.
int Graphics_D3D9_DeviceState_SetMaxAnisotropy(int value, int sampler);
// sampler -1: all sixteen.
int Graphics_D3D9_DeviceState_SetTextureAddressU(int mode, int sampler);
int Graphics_D3D9_DeviceState_SetTextureAddressV(int mode, int sampler);
int Graphics_D3D9_DeviceState_SetTextureAddressW(int mode, int sampler);
int Graphics_D3D9_DeviceState_SetTextureAddress(int mode, int sampler);
int Graphics_D3D9_DeviceState_SetTextureAddressUVW(int u, int v, int w, int sampler);

// ---------------------------------------------------------------- transforms, lights, material
// stage -1: stages 0..3 together.
int Graphics_D3D9_DeviceState_SetTextureCoordTransform(int enable, const float matrix[16],
                                                       int stage);
int Graphics_D3D9_DeviceState_SetWorldMatrix(const float matrix[16]);
int Graphics_D3D9_DeviceState_SetViewMatrix(const float matrix[16]);
int Graphics_D3D9_DeviceState_SetProjectionMatrix(const float matrix[16]);
int Graphics_D3D9_DeviceState_SetMaterial(const D3DMATERIAL9& material);
int Graphics_D3D9_DeviceState_SetLight(int index, const D3DLIGHT9& light);
int Graphics_D3D9_DeviceState_SetLightEnable(int index, int flag);
int Graphics_D3D9_DeviceState_UpdateAmbientConstants();
// The seven registers of a light's constant block from a light record and a view matrix.
void D3D9BuildLightBlock(const D3DLIGHT9& light, const float view[16], float block[7][4]);

// ---------------------------------------------------------------- viewport, scissor, targets
int Graphics_D3D9_DeviceState_SetViewport(const D3DVIEWPORT9& viewport);
int Graphics_D3D9_DeviceState_SetViewportRect(int left, int top, int right, int bottom);
int Graphics_D3D9_DeviceState_SetScissorRect(const RECT& rect);
int Graphics_D3D9_DeviceState_SetRenderTarget(IDirect3DSurface9* surface, int slot);

// ---------------------------------------------------------------- vertex formats and shaders
// The FVF code of each vertex kind, and whether the kind is drawn with the FVF only.
inline constexpr DWORD kD3D9VertexKindFvf[kD3D9VertexKinds] = {0x144, 0x044, 0x144, 0x2C4, 0x2C4,
                                                               0x042, 0x142, 0x2D2, 0x2D2, 0x844};
inline constexpr int kD3D9VertexKindFvfOnly[kD3D9VertexKinds] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 0};
int Graphics_D3D9_DeviceState_SetVertexType(int kind);
int Graphics_D3D9_DeviceState_SetFVF(DWORD code);
int Graphics_D3D9_DeviceState_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
int Graphics_D3D9_DeviceState_SetVertexDeclarationByIndex(int a, int b, int c);
int Graphics_D3D9_DeviceState_SetVertexShader(IDirect3DVertexShader9* shader, int isBase);
int Graphics_D3D9_DeviceState_SetPixelShader(IDirect3DPixelShader9* shader, int isBase);
int Graphics_D3D9_DeviceState_SetUserVertexShader(int handle);
int Graphics_D3D9_DeviceState_SetUserPixelShader(int handle);
int Graphics_D3D9_DeviceState_ClearVertexShader(int keepBase);
int Graphics_D3D9_DeviceState_ClearPixelShader(int keepBase);
int Graphics_D3D9_DeviceState_SetStreamSource(IDirect3DVertexBuffer9* buffer, int stride);
int Graphics_D3D9_DeviceState_SetIndices(IDirect3DIndexBuffer9* buffer);

// ---------------------------------------------------------------- the texture binding's device calls
// These compare with `BlendStageCache` (or the per-sampler caches) and send only what differs,
// or everything under `ResendAll`. They do not flush: the binding runs in the draw
// preparation, whose caller has flushed, or after `Graphics_D3D9_DeviceState_SetTextures`.
// Stage 0..15; stages 0..3 are mirrored on the vertex samplers 257..260.
int Graphics_D3D9_DeviceState_SetTexture(int stage, IDirect3DBaseTexture9* texture);
// Stage 0..15; a value of -1 sends nothing. COLOROP .. ALPHAARG2, TEXCOORDINDEX and RESULTARG
// are compared with the stage cache (RESULTARG recorded as 0 for current); other types are sent.
int Graphics_D3D9_DeviceState_SetTextureStageState(int stage, D3DTEXTURESTAGESTATETYPE type,
                                                   int value);
// Sampler 0..15 or 257..260; the address, filter and anisotropy states of samplers 0..15 are
// compared with their caches, anything else is sent.
int Graphics_D3D9_DeviceState_SetSamplerState(int sampler, D3DSAMPLERSTATETYPE type, int value);
// One of the twelve blend render states (D3D9BlendStateIndex).
int Graphics_D3D9_DeviceState_SetBlendState(int index, int value);
// A render state the record does not cache (sent as it is).
int Graphics_D3D9_DeviceState_SetRenderState(D3DRENDERSTATETYPE state, int value);
// Flush, bind (the texture binding), then raise every dirty flag.
int Graphics_D3D9_DeviceState_SetTextures(const D3D9BlendStageCache* request, int userStages,
                                          int resolveHandles, int allowShader);
int Graphics_D3D9_DeviceState_ResetTexCoordIndex();

// ---------------------------------------------------------------- whole-state operations
int Graphics_D3D9_DeviceState_ApplyBaseStates();
int Graphics_D3D9_DeviceState_SetDefaults();
int Graphics_D3D9_DeviceState_Resend();
int Graphics_D3D9_DeviceState_Restore();

}  // namespace ZeDod
