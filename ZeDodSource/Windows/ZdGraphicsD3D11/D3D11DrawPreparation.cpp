/*
 * Turns a draw's flag word and settings into numbers the device setters can take.
 * D3D11TransparencyFlags yields the two transparency flags, which D3D11ChooseShader takes as
 * inputs with the blend mode, textures and blend graph to pick a blend row, an alpha test and a
 * shader index. D3D11AlphaTestChangesNothing then judges that choice against the blend and
 * depth-stencil descriptions. Nothing is kept between calls, so each result depends on the
 * arguments alone.
 */
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawPreparation.h"

namespace ZeDod {

namespace {

constexpr int kComparisonGreater = 5;
constexpr int kComparisonGreaterEqual = 7;

// The border constants of a blend graph of kind 1: the steps of its range band.
void BorderConstants(int border, int range, float* scale, float* threshold) {
  // Integer division truncates at each step, so the order of the operations matters. With border
  // 128 and range 64, c = 1280 - 642 = 638, which is below 1024, so x = -(255 - 158) = -97 and the
  // threshold is about -0.38. Border 0 gives x = 64 and border 255 gives x = -255.
  int numerator, denominator, step;
  if (range <= 64) {
    *scale = 4.0f, numerator = 1280, denominator = 1024, step = 64;
  } else if (range <= 128) {
    *scale = 2.0f, numerator = 768, denominator = 512, step = 128;
  } else {
    *scale = 1.0f, numerator = 512, denominator = 256, step = 255;
  }
  const int c = numerator - border * numerator / 255;
  const int x = c < denominator ? -(255 - c * 255 / denominator) : (c - denominator) * step / 256;
  *threshold = static_cast<float>(x) / 255.0f;
}

// A channel group the blend leaves as it was where the source alpha is 0: the source term is
// scaled by 0 (zero, the source alpha or its saturated form) and the target's by 1 (one or one
// minus the source alpha), added or subtracted from the target (Direct3D 11 numbering).
bool ZeroAlphaKeeps(UINT source, UINT target, UINT op) {
  constexpr UINT kZero = 1, kOne = 2, kSourceAlpha = 5, kInverseSourceAlpha = 6, kSourceAlphaSaturate = 11;
  constexpr UINT kAdd = 1, kReverseSubtract = 3;
  const bool zeroSource = source == kZero || source == kSourceAlpha || source == kSourceAlphaSaturate;
  const bool keptTarget = target == kOne || target == kInverseSourceAlpha;
  // A plain subtract would give source minus target, and minimum and maximum ignore the factors,
  // so none of them counts as keeping the target.
  return zeroSource && keptTarget && (op == kAdd || op == kReverseSubtract);
}

}  // namespace

bool D3D11AlphaTestChangesNothing(const D3D11ShaderChoice& choice, const D3D11_BLEND_DESC& blend,
                                  const D3D11_DEPTH_STENCIL_DESC& depthStencil) {
  if (!choice.AlphaTestInUse) return true;
  if (choice.AlphaComparison != kComparisonGreater || choice.AlphaReference != 0) return false;
  if (blend.AlphaToCoverageEnable) return false;
  // A pixel the test rejects writes no depth or stencil either; without the test it would, even
  // where its colour is invisible.
  if ((depthStencil.DepthEnable && depthStencil.DepthWriteMask != 0) || depthStencil.StencilEnable) return false;
  const D3D11_RENDER_TARGET_BLEND_DESC& b = blend.RenderTarget[0];
  // The low three mask bits are red, green and blue, and bit 8 is alpha. A group that is not
  // written needs no check.
  const bool colour = (b.RenderTargetWriteMask & 7) != 0, alpha = (b.RenderTargetWriteMask & 8) != 0;
  if (!colour && !alpha) return true;
  // Without blending, a pixel of alpha 0 overwrites the target, so the test matters.
  if (!b.BlendEnable) return false;
  return (!colour || ZeroAlphaKeeps(b.SrcBlend, b.DestBlend, b.BlendOp)) &&
         (!alpha || ZeroAlphaKeeps(b.SrcBlendAlpha, b.DestBlendAlpha, b.BlendOpAlpha));
}

void D3D11TransparencyFlags(std::uint32_t flags, int blendMode, int filterMode, int* alphaBlend, int* alphaTest) {
  *alphaBlend = 0;
  *alphaTest = 0;
  const bool textured = (flags & kDrawFlagTexture) && (flags & kDrawFlagTransparent);
  if (!textured || !(flags & (kDrawFlagTextureAlpha | kDrawFlagTextureAlphaTest))) return;
  // For the other blend modes the texture's alpha is always blended and the test stays off, even
  // when the flags ask for the test alone.
  if (blendMode != 0 && blendMode != 8) {
    *alphaBlend = 1;
    return;
  }
  if (!(flags & kDrawFlagWholePixel) && filterMode == 1) {
    // Bilinear sampling at fractional positions mixes the edge texels: an all-or-nothing alpha
    // would leave a fringe, so the edge is blended.
    *alphaBlend = 1;
    return;
  }
  *alphaBlend = (flags & kDrawFlagTextureAlpha) ? 1 : 0;
  *alphaTest = (flags & kDrawFlagTextureAlphaTest) ? 1 : 0;
}

D3D11ShaderChoice D3D11ChooseShader(const D3D11ShaderChoiceInputs& in) {
  D3D11ShaderChoice out{};
  const bool eitherTransparency = in.AlphaBlend || in.AlphaTest;
  int b;
  if (in.BlendMode == 0) {
    // Row 14 stays only while no transparency applies: the cases below replace it with row 1.
    b = in.SecondFog ? 14 : 0;
    if (in.HasDrawTexture) {
      if (!in.HasBlendTexture) {
        if (in.AlphaBlend) b = 1;
      } else if (in.BlendGraphKind == 1 || eitherTransparency) {
        b = 1;
      }
    }
  } else if (in.BlendMode == 3) {
    b = 16;
  } else {
    b = in.BlendMode;
  }
  // A non-null table must reach rows 14 and 16 as well as the plain blend modes, because b indexes
  // it directly.
  const bool rowBlends = in.RowBlendEnable != nullptr && in.RowBlendEnable[b] != 0;
  // An explicit test wins: each default test further down is set only when this is false.
  const bool explicitTest = in.AlphaTestMode != -1;
  const auto useTest = [&](int comparison, int reference) {
    out.AlphaTestInUse = 1;
    out.AlphaComparison = comparison;
    out.AlphaReference = reference;
  };
  if (explicitTest) useTest(in.AlphaTestMode, in.AlphaTestRef);

  if (!in.HasDrawTexture) {
    out.VertexType = 0;
    out.ShaderGroup = D3D11_PS_NO_TEXTURE;
  } else if (!in.HasBlendTexture) {
    out.VertexType = 1;
    out.ShaderGroup = D3D11_PS_TEXTURE;
    if (!explicitTest) {
      // The test flag cuts at alpha above 16, while a row that merely blends drops alpha 0 alone.
      if (in.AlphaTest)
        useTest(kComparisonGreater, 16);
      else if (rowBlends)
        useTest(kComparisonGreater, 0);
    }
  } else {
    out.VertexType = 2;
    if (in.BlendGraphKind == 1) {
      out.ShaderGroup = D3D11_PS_BLEND_KIND1;
      out.Skip = in.BlendGraphParam == 255 ? 1 : 0;
      out.HasBlendConstants = 1;
      float s, t;
      if (in.BlendGraphRange <= 1) {
        // With no band to fade over, the border is a hard cut at alpha >= parameter. Parameter 0
        // would let every alpha pass, so with transparency the reference becomes 1 and alpha 0 is
        // still dropped.
        const int reference = in.BlendGraphParam == 0 && eitherTransparency ? 1 : in.BlendGraphParam;
        if (!explicitTest) useTest(kComparisonGreaterEqual, reference);
        // The hard cut needs no blending, so row 0 replaces the row chosen above; this must come
        // before b is stored and used for the shader kind.
        b = 0;
        s = 1.0f;
        t = 0.0f;
      } else {
        BorderConstants(in.BlendGraphParam, in.BlendGraphRange, &s, &t);
      }
      out.BlendConstants[0] = 0.0f;
      out.BlendConstants[1] = 0.0f;
      out.BlendConstants[2] = s;
      out.BlendConstants[3] = t;
    } else if (in.BlendGraphKind == 2) {
      out.ShaderGroup = D3D11_PS_BLEND_KIND2;
      if (!explicitTest && rowBlends) useTest(kComparisonGreater, 0);
    } else {
      out.ShaderGroup = D3D11_PS_BLEND_KIND0;
      if (!explicitTest && (eitherTransparency || rowBlends)) useTest(kComparisonGreater, 0);
      out.HasBlendConstants = 1;
      out.BlendConstants[0] = out.BlendConstants[1] = out.BlendConstants[2] = 1.0f;
      out.BlendConstants[3] = static_cast<float>(in.BlendGraphParam) / 255.0f;
    }
  }
  if (!out.AlphaTestInUse) {
    // Stands for no test: every alpha is greater than -1.
    out.AlphaComparison = kComparisonGreater;
    out.AlphaReference = -1;
  }
  out.BlendIndex = b;
  // Shaders come in pairs, the odd one for a comparison other than greater.
  const int alphaIndex = out.AlphaTestInUse && out.AlphaComparison != kComparisonGreater ? 1 : 0;
  const int kind = in.RowKind != nullptr ? in.RowKind[b] : 0;
  if (out.ShaderGroup == D3D11_PS_NO_TEXTURE) {
    out.ShaderIndex = alphaIndex + 2 * kind;
  } else {
    const int opacity = !in.AlphaBlend && !in.AlphaTest && (!in.DepthTest || in.HasBlendTexture) ? 1 : 0;
    // Each kind spans eight shaders. Kind 1 with colour scale, no opacity and a greater-or-equal
    // test gives 2 * (4 + 2 + 0) + 1 = 13.
    out.ShaderIndex = 2 * (4 * kind + 2 * (in.ColourScale ? 1 : 0) + opacity) + alphaIndex;
  }
  return out;
}

}  // namespace ZeDod
