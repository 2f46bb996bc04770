// The built-in shader sets of the Direct3D 11 back end and the shader objects made from them.
// A set is stored in the program's data as six-bit text of an LZ-compressed image; opening it
// turns the text into bytes once (in place), expands the image and walks it either as a code
// table (16-bit sizes, then the codes in table order) or as an archive of named members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ZeDodSource/Windows/ZdGraphicsWin/ShaderPackCommon.h"
#include "ZeDodSource/ZdArchive/ZdArchive.h"
#include "platform/d3d11/D3D11.h"

namespace ZeDod {

// The groups of the base 2D code table, in table order.
inline constexpr int kBase2DStandardVertex = 8;
inline constexpr int kBase2DPixelNoTexture = 14;
inline constexpr int kBase2DPixelTexture = 224;
inline constexpr int kBase2DCodeCount = 259;

struct ShaderBase2DCodes {
  ShaderCodeRecord StandardVertex[kBase2DStandardVertex];
  ShaderCodeRecord PixelNoTexture[kBase2DPixelNoTexture];
  ShaderCodeRecord PixelTexture[kBase2DPixelTexture];  // four groups of 56
  ShaderCodeRecord Mask[1];
  ShaderCodeRecord ReverseMask[1];
  ShaderCodeRecord MaskChannel[4];
  ShaderCodeRecord ReverseMaskChannel[4];
  ShaderCodeRecord SimpleTransferVertex[1];
  ShaderCodeRecord SimpleTransfer8Vertex[1];
  ShaderCodeRecord SimpleTransferPixel[1];
};

// The shader objects made from the base set at device set-up.
struct ShaderBase2DObjects {
  ID3D11VertexShader* StandardVertex[kBase2DStandardVertex];
  ID3D11PixelShader* PixelNoTexture[kBase2DPixelNoTexture];
  ID3D11PixelShader* PixelTexture[kBase2DPixelTexture];
  ID3D11PixelShader* Mask[1];
  ID3D11PixelShader* ReverseMask[1];
  ID3D11PixelShader* MaskChannel[4];
  ID3D11PixelShader* ReverseMaskChannel[4];
  ID3D11VertexShader* SimpleTransferVertex[1];
  ID3D11VertexShader* SimpleTransfer8Vertex[1];
  ID3D11PixelShader* SimpleTransferPixel[1];
  // The fixed-function shaders of alpha index 0 again without the alpha test, at the same
  // indices (odd indices stay null): drawn while the test is off or can change no pixel, so a
  // software GL can take its fast paths, which a shader that may discard rules out. Null
  // where one could not be made; the shader with the test then draws.
  ID3D11PixelShader* PixelNoTextureUntested[kBase2DPixelNoTexture];
  ID3D11PixelShader* PixelTextureUntested[kBase2DPixelTexture];
};

// The GLSL of a fixed-function pixel shader with its alpha test compiled out (the define
// ZD_ALPHA_TEST_OFF after the version line); empty when the code has no version line.
std::string WithoutAlphaTest(const void* code, std::size_t size);

// The model shader set's code table, in table order: the vertex groups, then the pixel
// groups, each indexed by its keys outermost first (K vertex kind, B normal map, F fog mode,
// D shadow maps in use, A alpha-test variant, S second-texture mode, G1/G2 the toon
// gradation flags, E the toon extra-texture mode).
struct ShaderModelCodes {
  ShaderCodeRecord OutlineShadowVertex[3][2];        // K, B
  ShaderCodeRecord OutlineVertex[3][2][4];           // K, B, F
  ShaderCodeRecord ShadowVertex[3][2];               // K, B
  ShaderCodeRecord VertexLitVertex[2][3][2][4][20];  // D, K, B, F, vertex-lighting combination
  ShaderCodeRecord PixelLitVertex[2][3][2][4];       // D, K, B, F
  ShaderCodeRecord UnlitVertex[3][2][4];             // K, B, F
  ShaderCodeRecord ShadowToon1Pixel[2][2];           // G1, A
  ShaderCodeRecord ShadowToon2Pixel[3][2];           // E, A
  ShaderCodeRecord ShadowPixel[2];                   // A
  ShaderCodeRecord KindPixel[6][2];                  // material kind 3-8, A
  ShaderCodeRecord PlainModePixel[2];                // B
  ShaderCodeRecord VertexLitToon1Pixel[2][2][2][2][10][2];  // D, G1, G2, B, pixel-lighting combination, A
  ShaderCodeRecord VertexLitToon2Pixel[2][3][10][2];        // D, E, combination, A
  ShaderCodeRecord VertexLitPixel[2][5][2][10][2];          // D, S, B, combination, A
  ShaderCodeRecord PixelLitToon1Pixel[2][2][2][2][6][2];    // D, G1, G2, B, light count - 1, A
  ShaderCodeRecord PixelLitToon2Pixel[2][3][6][2];          // D, E, light count - 1, A
  ShaderCodeRecord PixelLitPixel[2][5][2][6][2];            // D, S, B, light count - 1, A
  ShaderCodeRecord UnlitToon1Pixel[2][2];                   // G1, A
  ShaderCodeRecord UnlitToon2Pixel[2];                      // A
  ShaderCodeRecord UnlitPixel[5][2];                        // S, A
};
inline constexpr int kModelVertexCodeCount = 6 + 24 + 6 + 960 + 48 + 24;
inline constexpr int kModelCodeCount = static_cast<int>(sizeof(ShaderModelCodes) / sizeof(ShaderCodeRecord));
inline constexpr int kModelPixelCodeCount = kModelCodeCount - kModelVertexCodeCount;

// The shader objects of the model set, made on first use: entry i of the code table is
// Vertex[i] (vertex groups) or Pixel[i - kModelVertexCodeCount].
struct ShaderModelObjects {
  ID3D11VertexShader* Vertex[kModelVertexCodeCount];
  ID3D11PixelShader* Pixel[kModelPixelCodeCount];
};
// The table index of a record of the model code table.
inline int ModelCodeIndex(const ShaderModelCodes& codes, const ShaderCodeRecord* record) {
  return static_cast<int>(record - reinterpret_cast<const ShaderCodeRecord*>(&codes));
}

struct D3D11ShaderPackState {
  // Base 2D: the code table blob and the graph-filter archive blob.
  ShaderPack Base2DTable;
  ShaderPack Base2DArchive;
  int Base2DOpen;
  std::uint8_t* Base2DTableImage;
  std::uint8_t* Base2DArchiveImage;
  std::size_t Base2DArchiveSize;
  int Base2DArchiveOpen;
  MountedArchive FilterArchive;
  ShaderBase2DCodes Base2D;
  ShaderBase2DObjects Objects;
  // Lit 3D set: not shipped (its blob is empty, so opening it fails). Model set: ours,
  // opened on the first model draw.
  ShaderPack Normal3D;
  ShaderPack Model;
  int Normal3DOpen, ModelOpen;
  std::uint8_t* ModelTableImage;
  ShaderModelCodes ModelCodes;
  ShaderModelObjects ModelObjects;
};
extern D3D11ShaderPackState D3D11ShaderPacks;

// The program's built-in blobs (generated at build time by the shader packer).
struct BuiltInShaderBlobs {
  const char* Base2DTable;
  std::size_t Base2DTableLength;
  const char* Base2DArchive;
  std::size_t Base2DArchiveLength;
};
const BuiltInShaderBlobs& GetBuiltInShaderBlobs();
// Tests put blobs of their own in place (null: the built-in ones); resets the pack state.
void SetShaderBlobsForTest(const BuiltInShaderBlobs* blobs);

// Tests put a model set of their own in place (null: the built-in one); closes the set.
void SetModelShaderBlobForTest(const char* text, std::size_t length);

int Graphics_D3D11_ShaderPack_LoadBase2D();
int Graphics_D3D11_ShaderPack_LoadNormal3D();
int Graphics_D3D11_ShaderPack_LoadModel();
int Graphics_D3D11_ShaderPack_CloseBase2D();
// Closes the 2D set and frees its decoded bytes (at the back end's end; the text stays).
int Graphics_D3D11_ShaderPack_ReleaseDecoded();
int Graphics_D3D11_ShaderPack_CloseNormal3D();
int Graphics_D3D11_ShaderPack_CloseModel();
// Reads a graph-filter pixel shader by member name from the base set's archive.
int Graphics_D3D11_Filter_LoadShader(const char* name, const void** code, int* size);

int Graphics_D3D11_Shader_CreateBase();
int Graphics_D3D11_Shader_ReleaseAll();
// Releases the model set's shader objects made so far (with the others at the device's end).
int Graphics_D3D11_Shader_ReleaseModel();
int Graphics_D3D11_Shader_CreateVertexShaders(const ShaderCodeRecord* codes, ID3D11VertexShader** objects, int count);
int Graphics_D3D11_Shader_CreatePixelShaders(const ShaderCodeRecord* codes, ID3D11PixelShader** objects, int count);
int Graphics_D3D11_Shader_Normal3DDraw_Setup();
int Graphics_D3D11_GetAlphaIndex(int alphaTestInUse, int comparison);
int Graphics_D3D11_UsesBlendShader(int blendMode);
int Graphics_D3D11_GetShaderModelVersion();

// The shaders-usable flag of the front end (1 while the base shaders exist).
extern int ShaderAvailableFlag;

}  // namespace ZeDod
