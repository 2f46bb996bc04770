// The decisions of the Direct3D 11 draw preparation that turn the front end's draw settings and
// the draw's flag word into the device's blend, alpha-test and pixel-shader choice: the two
// transparency flags, the blend table index, the vertex type, the alpha test, the blend-graph
// constants and the pixel shader of the built-in 2D set. They read and write no device state;
// the preparation sends what they choose through the state setters, which skip unchanged values.
#pragma once

#include <cstdint>

#include "platform/d3d11/D3D11.h"

namespace ZeDod {

// Bits of the draw flag word.
inline constexpr std::uint32_t kDrawFlagTransparent = 0x1;
inline constexpr std::uint32_t kDrawFlagWholePixel = 0x2;
inline constexpr std::uint32_t kDrawFlagFog = 0x80;
inline constexpr std::uint32_t kDrawFlagOwnShader = 0x100;
inline constexpr std::uint32_t kDrawFlagLighting = 0x200;
inline constexpr std::uint32_t kDrawFlagSpecular = 0x400;
inline constexpr std::uint32_t kDrawFlagDepth3D = 0x800;
inline constexpr std::uint32_t kDrawFlagAddressModes = 0x1000;
inline constexpr std::uint32_t kDrawFlagCull = 0x4000;
inline constexpr std::uint32_t kDrawFlagTexture = 0x8000;
inline constexpr std::uint32_t kDrawFlagTextureAlpha = 0x10000;
inline constexpr std::uint32_t kDrawFlagTextureAlphaTest = 0x20000;

// Alpha-blend-texture and alpha-test-texture of a draw (filter mode 1 is bilinear).
void D3D11TransparencyFlags(std::uint32_t flags, int blendMode, int filterMode, int* alphaBlend, int* alphaTest);

struct D3D11ShaderChoiceInputs {
  int BlendMode;
  int SecondFog;
  int AlphaBlend, AlphaTest;            // the transparency flags
  int AlphaTestMode, AlphaTestRef;      // mode -1: the default
  int HasDrawTexture, HasBlendTexture;
  int BlendGraphKind, BlendGraphParam, BlendGraphRange;
  int ColourScale;                      // the colour-scale value is non-zero
  int DepthTest;                        // the depth test is on
  const std::uint8_t* RowBlendEnable;   // per blend table row
  const std::uint8_t* RowKind;          // the pixel-shader blend kind per row
};

// Pixel-shader groups of the built-in 2D set.
enum D3D11PixelShaderGroup : int {
  D3D11_PS_NO_TEXTURE,
  D3D11_PS_TEXTURE,
  D3D11_PS_BLEND_KIND0,
  D3D11_PS_BLEND_KIND1,
  D3D11_PS_BLEND_KIND2,
};

struct D3D11ShaderChoice {
  int BlendIndex;
  int VertexType;  // 0 no texture, 1 texture, 2 texture and blend texture
  int Skip;        // the draw shows nothing
  int AlphaTestInUse, AlphaComparison, AlphaReference;
  int HasBlendConstants;
  float BlendConstants[4];
  int ShaderGroup, ShaderIndex;
};

D3D11ShaderChoice D3D11ChooseShader(const D3D11ShaderChoiceInputs& in);

// Whether the choice's alpha test can change no pixel of a draw with this blend and
// depth-stencil state, so the shader without the test draws the same: the test is off, or it
// passes alpha above 0 (the default of every blended row) while a source alpha of 0 leaves
// every written channel of the target as it was and the draw writes no depth or stencil.
bool D3D11AlphaTestChangesNothing(const D3D11ShaderChoice& choice, const D3D11_BLEND_DESC& blend,
                                  const D3D11_DEPTH_STENCIL_DESC& depthStencil);

}  // namespace ZeDod
