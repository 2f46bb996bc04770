#include <gtest/gtest.h>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawPreparation.h"

using namespace ZeDod;

namespace {

// The blend table's "enable" and "kind" columns, rows 0..37.
const std::uint8_t kPrepRowEnable[38] = {0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const std::uint8_t kPrepRowKind[38] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 3, 3, 0, 0, 0, 4, 4,
                                       4, 5, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

D3D11ShaderChoiceInputs PrepInputs() {
  D3D11ShaderChoiceInputs in{};
  in.AlphaTestMode = -1;
  in.HasDrawTexture = 1;
  in.RowBlendEnable = kPrepRowEnable;
  in.RowKind = kPrepRowKind;
  return in;
}

}  // namespace

TEST(D3D11DrawPreparation, TransparencyFlags) {
  struct Case {
    std::uint32_t flags;
    int mode, filter, alphaBlend, alphaTest;
  };
  const Case cases[] = {
      {0x8000 | 0x1 | 0x10000, 0, 1, 1, 0},        // bilinear at fractional positions: blended
      {0x8000 | 0x1 | 0x2 | 0x20000, 0, 0, 0, 1},  // whole pixels, alpha-test texture: tested
      {0x8000 | 0x1 | 0x20000, 0, 1, 1, 0},        // the same filtered: blended instead
      {0x8000 | 0x1 | 0x2 | 0x10000, 8, 1, 1, 0},
      {0x8000 | 0x1 | 0x2 | 0x20000, 2, 0, 1, 0},  // another blend mode blends
      {0x8000 | 0x10000, 0, 1, 0, 0},              // no transparency asked
      {0x8000 | 0x1, 0, 1, 0, 0},                  // a texture without alpha
  };
  for (const Case& c : cases) {
    int blend = -1, test = -1;
    D3D11TransparencyFlags(c.flags, c.mode, c.filter, &blend, &test);
    EXPECT_EQ(blend, c.alphaBlend) << std::hex << c.flags << " mode " << c.mode;
    EXPECT_EQ(test, c.alphaTest) << std::hex << c.flags << " mode " << c.mode;
  }
}

TEST(D3D11DrawPreparation, BlendIndexAlphaTestAndShader) {
  // An alpha graph, transparency on, blend mode 0, bilinear at a fractional position.
  D3D11ShaderChoiceInputs in = PrepInputs();
  in.AlphaBlend = 1;
  D3D11ShaderChoice c = D3D11ChooseShader(in);
  EXPECT_EQ(c.BlendIndex, 1);
  EXPECT_EQ(c.VertexType, 1);
  EXPECT_EQ(c.AlphaTestInUse, 1);  // row 1 blends: comparison 5, reference 0
  EXPECT_EQ(c.AlphaComparison, 5);
  EXPECT_EQ(c.AlphaReference, 0);
  EXPECT_EQ(c.ShaderGroup, D3D11_PS_TEXTURE);
  EXPECT_EQ(c.ShaderIndex, 0);

  // Whole pixels, point filter, alpha-test texture: comparison 5, reference 16, no blending.
  in = PrepInputs();
  in.AlphaTest = 1;
  c = D3D11ChooseShader(in);
  EXPECT_EQ(c.BlendIndex, 0);
  EXPECT_EQ(kPrepRowEnable[c.BlendIndex], 0);
  EXPECT_EQ(c.AlphaComparison, 5);
  EXPECT_EQ(c.AlphaReference, 16);

  // An opaque draw without depth test takes the opacity variant; an explicit alpha test other
  // than GREATER the alpha variant.
  in = PrepInputs();
  c = D3D11ChooseShader(in);
  EXPECT_EQ(c.AlphaTestInUse, 0);
  EXPECT_EQ(c.AlphaReference, -1);
  EXPECT_EQ(c.ShaderIndex, 2);
  in.AlphaTestMode = 7;
  in.AlphaTestRef = 40;
  in.ColourScale = 1;
  c = D3D11ChooseShader(in);
  EXPECT_EQ(c.AlphaReference, 40);
  EXPECT_EQ(c.ShaderIndex, 2 * (2 + 1) + 1);

  // Blend mode 3 is index 16; other modes index themselves; no texture: vertex type 0 and the
  // no-texture group by the row's kind.
  in = PrepInputs();
  in.BlendMode = 3;
  EXPECT_EQ(D3D11ChooseShader(in).BlendIndex, 16);
  in.BlendMode = 17;
  in.HasDrawTexture = 0;
  c = D3D11ChooseShader(in);
  EXPECT_EQ(c.BlendIndex, 17);
  EXPECT_EQ(c.VertexType, 0);
  EXPECT_EQ(c.ShaderGroup, D3D11_PS_NO_TEXTURE);
  EXPECT_EQ(c.ShaderIndex, 2 * 4);
  in = PrepInputs();
  in.SecondFog = 1;
  EXPECT_EQ(D3D11ChooseShader(in).BlendIndex, 14);
}

TEST(D3D11DrawPreparation, BlendGraphKinds) {
  struct Case {
    int param, range;
    int skip;
    float scale, threshold;
  };
  const Case cases[] = {
      {255, 255, 1, 1.0f, -1.0f},         // c = 0: x = -255; the draw is skipped
      {0, 64, 0, 4.0f, 64.0f / 255.0f},   // c = 1280: x = 256 x 64 / 256
      {0, 128, 0, 2.0f, 128.0f / 255.0f}, // c = 768: x = 256 x 128 / 256
  };
  for (const Case& k : cases) {
    D3D11ShaderChoiceInputs in = PrepInputs();
    in.HasBlendTexture = 1;
    in.BlendGraphKind = 1;
    in.BlendGraphParam = k.param;
    in.BlendGraphRange = k.range;
    const D3D11ShaderChoice c = D3D11ChooseShader(in);
    EXPECT_EQ(c.Skip, k.skip) << k.param << "/" << k.range;
    EXPECT_EQ(c.VertexType, 2);
    EXPECT_EQ(c.BlendIndex, 1);
    EXPECT_EQ(c.ShaderGroup, D3D11_PS_BLEND_KIND1);
    ASSERT_TRUE(c.HasBlendConstants);
    EXPECT_FLOAT_EQ(c.BlendConstants[2], k.scale) << k.param << "/" << k.range;
    EXPECT_FLOAT_EQ(c.BlendConstants[3], k.threshold) << k.param << "/" << k.range;
  }
  // P = 128, range 200: c = 512 - trunc(128 x 512 / 255) = 512 - 257 = 255, below 256, so
  // x = -(255 - trunc(255 x 255 / 256)) = -(255 - 254) = -1.
  D3D11ShaderChoiceInputs in = PrepInputs();
  in.HasBlendTexture = 1;
  in.BlendGraphKind = 1;
  in.BlendGraphParam = 128;
  in.BlendGraphRange = 200;
  EXPECT_FLOAT_EQ(D3D11ChooseShader(in).BlendConstants[3], -1.0f / 255.0f);

  // A range of 1 or less: an alpha test GREATER_EQUAL at the border, blend index 0.
  in.BlendGraphRange = 1;
  in.BlendGraphParam = 0;
  in.AlphaBlend = 1;
  D3D11ShaderChoice c = D3D11ChooseShader(in);
  EXPECT_EQ(c.BlendIndex, 0);
  EXPECT_EQ(c.AlphaComparison, 7);
  EXPECT_EQ(c.AlphaReference, 1);

  // Kind 0: constants (1, 1, 1, P / 255); kind 2 none.
  in = PrepInputs();
  in.HasBlendTexture = 1;
  in.BlendGraphKind = 0;
  in.BlendGraphParam = 51;
  c = D3D11ChooseShader(in);
  EXPECT_EQ(c.ShaderGroup, D3D11_PS_BLEND_KIND0);
  EXPECT_FLOAT_EQ(c.BlendConstants[3], 0.2f);
  in.BlendGraphKind = 2;
  c = D3D11ChooseShader(in);
  EXPECT_EQ(c.ShaderGroup, D3D11_PS_BLEND_KIND2);
  EXPECT_FALSE(c.HasBlendConstants);
}

// When the shader without the alpha test draws the same pixels: the test off; or "alpha above
// 0" under a blend that keeps the target for a source alpha of 0 and no depth or stencil
// writes. Anything else keeps the test.
TEST(D3D11DrawPreparation, AlphaTestChangesNothing) {
  // Direct3D 11 numbering: 1 zero, 2 one, 3 source colour, 5 source alpha, 6 its inverse,
  // 11 source alpha saturated; operations 1 add, 2 subtract, 3 reverse subtract, 5 max.
  const D3D11_RENDER_TARGET_BLEND_DESC alpha{TRUE, 5, 6, 1, 1, 6, 1, 0xF};
  const D3D11_RENDER_TARGET_BLEND_DESC opaque{FALSE, 2, 1, 1, 2, 1, 1, 0xF};
  struct Case {
    int inUse, comparison, reference;
    D3D11_RENDER_TARGET_BLEND_DESC blend;
    BOOL alphaToCoverage, depthEnable;
    UINT depthWrite;
    BOOL stencil;
    bool expected;
  };
  const Case cases[] = {
      {0, 5, -1, opaque, FALSE, TRUE, 1, TRUE, true},    // test off: nothing to keep
      {1, 5, 0, alpha, FALSE, FALSE, 0, FALSE, true},    // the picture's draw
      {1, 5, 0, alpha, FALSE, TRUE, 0, FALSE, true},     // depth tested, not written
      {1, 5, 0, {TRUE, 5, 2, 1, 1, 2, 1, 0xF}, FALSE, FALSE, 0, FALSE, true},  // additive
      {1, 5, 0, {TRUE, 11, 6, 3, 1, 2, 3, 0xF}, FALSE, FALSE, 0, FALSE, true},
      {1, 5, 0, {FALSE, 2, 1, 1, 2, 1, 1, 0x0}, FALSE, FALSE, 0, FALSE, true},  // writes nothing
      {1, 5, 0, {TRUE, 2, 1, 1, 5, 6, 1, 0x8}, FALSE, FALSE, 0, FALSE, true},   // alpha only, kept
      {1, 5, 0, opaque, FALSE, FALSE, 0, FALSE, false},  // no blend: a zero alpha is written
      {1, 5, 16, alpha, FALSE, FALSE, 0, FALSE, false},  // a real threshold
      {1, 7, 0, alpha, FALSE, FALSE, 0, FALSE, false},   // at least 0 passes everything else
      {1, 5, 0, alpha, TRUE, FALSE, 0, FALSE, false},    // coverage from alpha
      {1, 5, 0, alpha, FALSE, TRUE, 1, FALSE, false},    // depth written
      {1, 5, 0, alpha, FALSE, FALSE, 0, TRUE, false},    // stencil
      {1, 5, 0, {TRUE, 2, 6, 1, 1, 6, 1, 0xF}, FALSE, FALSE, 0, FALSE, false},  // premultiplied
      {1, 5, 0, {TRUE, 5, 6, 2, 1, 6, 1, 0xF}, FALSE, FALSE, 0, FALSE, false},  // subtract
      {1, 5, 0, {TRUE, 5, 3, 1, 1, 6, 1, 0xF}, FALSE, FALSE, 0, FALSE, false},  // target x source
      {1, 5, 0, {TRUE, 5, 6, 1, 2, 6, 1, 0xF}, FALSE, FALSE, 0, FALSE, false},  // alpha added
      {1, 5, 0, {TRUE, 5, 6, 5, 1, 6, 1, 0xF}, FALSE, FALSE, 0, FALSE, false},  // max
      {1, 5, 0, {TRUE, 2, 1, 1, 5, 6, 1, 0x7}, FALSE, FALSE, 0, FALSE, false},  // colour replaced
  };
  int row = 0;
  for (const Case& c : cases) {
    D3D11ShaderChoice choice{};
    choice.AlphaTestInUse = c.inUse;
    choice.AlphaComparison = c.comparison;
    choice.AlphaReference = c.reference;
    D3D11_BLEND_DESC blend{};
    blend.AlphaToCoverageEnable = c.alphaToCoverage;
    blend.RenderTarget[0] = c.blend;
    D3D11_DEPTH_STENCIL_DESC depth{};
    depth.DepthEnable = c.depthEnable;
    depth.DepthWriteMask = c.depthWrite;
    depth.StencilEnable = c.stencil;
    EXPECT_EQ(D3D11AlphaTestChangesNothing(choice, blend, depth), c.expected) << "case " << row;
    ++row;
  }
}
