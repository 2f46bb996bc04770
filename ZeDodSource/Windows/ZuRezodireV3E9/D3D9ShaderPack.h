// The Direct3D 9 back end's built-in shader set and its shaders: the three stored blocks
// (base archive, code table, filter archive) loaded once per run, the base shaders of 2D
// drawing and of the mask screen made from the base archive, the decision whether
// programmable shaders are used at all (`ShaderUsable`), the variant index tables of lit
// and model shaders, the device shaders of user Shader handles and the device's shader model.
//
// Our shader blobs: a version token (pixel 0xFFFF0300, vertex 0xFFFE0300), the token "ZGLS",
// then GLSL text ending in a zero byte (see tools/shaderpack).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZeDodSource/Windows/ZdGraphicsWin/ShaderPackCommon.h"
#include "ZeDodSource/ZdArchive/ZdArchive.h"
#include "platform/d3d9/D3D9.h"

namespace ZeDod {

inline constexpr int kD3D9CodeTableEntries = 512;

struct D3D9ShaderPackState {
  int Loaded;
  // The stored blocks in load order: base archive, code table, filter archive.
  ShaderPack Blocks[3];
  MountedArchive BaseArchive;
  int BaseArchiveOpen;
  std::uint8_t* BaseImage;
  std::size_t BaseImageSize;
  std::uint8_t* CodeTableImage;
  std::size_t CodeTableSize;
  const void* Codes[kD3D9CodeTableEntries];  // null where the size is 0
  std::uint32_t CodeSizes[kD3D9CodeTableEntries];
  MountedArchive FilterArchive;
  int FilterArchiveOpen;
  std::uint8_t* FilterImage;
  std::size_t FilterImageSize;
  // Spare code images: nothing loads them, so model shader variants find no code.
  struct SpareCode {
    int Loaded;
    void* Buffer;
  } SpareCode1, SpareCode2;
};
extern D3D9ShaderPackState D3D9ShaderPack;

inline constexpr int kD3D9NoTexturePixelShaders = 14;
inline constexpr int kD3D9BlendPixelShaders = 224;
// The arrays kept for the filters and 3D drawing, and for models, in their release order.
inline constexpr int kD3D9Filter3DArrays = 8;
inline constexpr int kD3D9ModelArrays = 15;
inline constexpr int kD3D9Filter3DArraySizes[kD3D9Filter3DArrays] = {8, 2352, 2, 4, 640, 1, 7, 560};
inline constexpr int kD3D9ModelArraySizes[kD3D9ModelArrays] = {48, 32256, 6720, 9,   12,   3,    12,  3840,
                                                              1,  12,    1,    4, 5,  7680, 1600};

struct D3D9ShaderObjects {
  int ShaderUsable;
  IDirect3DVertexShader9* Base2DVertexShader;
  IDirect3DPixelShader9* NoTexturePixelShaders[kD3D9NoTexturePixelShaders];  // type x 2 + ach
  // blend x 56 + type x 8 + igcolor x 4 + igtalpha x 2 + ach
  IDirect3DPixelShader9* BlendPixelShaders[kD3D9BlendPixelShaders];
  IDirect3DPixelShader9* MaskBlendPixelShader;
  IDirect3DPixelShader9* MaskChannelPixelShaders[4];  // channels a, r, g, b
  IDirect3DPixelShader9* MaskChannelReversePixelShaders[4];
  IUnknown** Filter3D[kD3D9Filter3DArrays];  // allocated on first use; null: all empty
  IUnknown** Model[kD3D9ModelArrays];
  // Shader-model selection values (read by the model back end).
  int VertexVariantBase, LightingVertexVariantBase, FogShadowVariant, PixelVariantBase;
  int ManyLights;
};
extern D3D9ShaderObjects D3D9Shaders;

// What the selection values are computed from (the state cache and the draw settings fill it).
struct D3D9ShaderSelectInputs {
  int Lighting;          // lighting render state on
  int LightEnabled[6];
  int LightType[6];      // D3DLIGHT9 type: 1 point, 2 spot, 3 directional
  int ShadowMapSlots[3]; // values above 0 count
  int DrawingShadowMap;  // the draw target is a shadow map
  int FogEnable, FogMode;
};
// Where Graphics_D3D9_DeviceState_UpdateShaderSelect reads its inputs (null: nothing is
// computed).
extern void (*D3D9ShaderSelectSource)(D3D9ShaderSelectInputs* inputs);

int Graphics_D3D9_ShaderPack_Load();
int Graphics_D3D9_ShaderPack_Release();
// A graph-filter pixel shader of the loaded set's filter archive by member name (our shader
// blob); -1 when the set is not loaded or holds no such member.
int Graphics_D3D9_ShaderPack_FilterMember(const char* name, const void** code, int* size);
// A member of the loaded set's base archive by name (the mask screen makes its masked twins of
// the 2D pixel shaders from them); -1 when the set is not loaded or holds no such member.
int Graphics_D3D9_ShaderPack_BaseMember(const char* name, const void** code, int* size);
// The release, and the decoded text of the blocks freed as well (at the back end's end).
int Graphics_D3D9_ShaderPack_ReleaseDecoded();
int Graphics_D3D9_Shader_CreateBase();
int Graphics_D3D9_Shader_ReleaseBase();
void Graphics_D3D9_ReleaseShaderArray(int count, IUnknown** array);
int Graphics_D3D9_DeviceState_UpdateShaderSelect();
void Graphics_D3D9_ComputeShaderSelect(const D3D9ShaderSelectInputs& in);
int Graphics_D3D9_Shader_CreateModelShaders(int vertexCode, int vertexFallback, int pixelCode, int pixelFallback);
int Graphics_D3D9_SpareShaderCode1_Release();
int Graphics_D3D9_SpareShaderCode2_Release();
int Graphics_D3D9_GetShaderModelVersion();

// A Shader handle's device part.
struct D3D9ShaderHandlePart {
  int Kind;  // 0 vertex, 1 pixel
  void* Code;  // owned copy
  int Size;
  IUnknown* Object;
  int ConstantCount;
  const void* ConstantDescriptions;  // inside the copy, or null
};
D3D9ShaderHandlePart* D3D9ShaderPartOf(int handle);
int Graphics_D3D9_Shader_Create(int handle, int kind, const void* code, int size, int freeCode, int asyncFlag);
int Graphics_D3D9_Shader_Release(D3D9ShaderHandlePart* part);
// The constant table of bytecode: the comment block after the version token carries the
// count 24 bytes in and the descriptions from 40 bytes in; a block that does not fit inside
// the code counts as none (count 0, null).
void D3D9ShaderConstantTable(const void* code, int size, int* count, const void** descriptions);

// The vertex declarations (made at device set-up, released before the device goes): twelve
// for the fixed vertex kinds and 54 for the model vertex formats, [a][b][c] at c + 9b + 27a.
struct D3D9VertexDeclarationSet {
  IDirect3DVertexDeclaration9* ByKind[12];
  IDirect3DVertexDeclaration9* Model[54];
};
extern D3D9VertexDeclarationSet D3D9VertexDeclarations;
D3DVERTEXELEMENT9 Graphics_D3D9_MakeVertexElement(int stream, int offset, int type, int ignored, int usage,
                                                  int usageIndex);
// The elements of a declaration, the terminating one included (tables and tests).
int D3D9KindDeclarationElements(int kind, D3DVERTEXELEMENT9* out, int capacity);
int D3D9ModelDeclarationElements(int a, int b, int c, D3DVERTEXELEMENT9* out, int capacity);
int Graphics_D3D9_VertexDeclarations_Create();
int Graphics_D3D9_VertexDeclarations_Release();

// Joins the texture binding to the state cache (both ways); the device's set-up and teardown
// call the shader set directly.
void ConnectD3D9ShaderParts();
void ConnectD3D9BindingToStateCache();
// Back to a fresh process (tests): objects forgotten, the pack closed, blobs (null: built in).
struct D3D9BuiltInShaderBlobs {
  const char* Text[3];
  std::size_t Length[3];
};
const D3D9BuiltInShaderBlobs& GetD3D9BuiltInShaderBlobs();
void SetD3D9ShaderBlobsForTest(const D3D9BuiltInShaderBlobs* blobs);

}  // namespace ZeDod
