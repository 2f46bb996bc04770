// The draw preparation on the recording device through the state cache: shading, culling,
// sampler addressing and depth by the flag word and the front end's draw settings, the two
// alpha flags, and when (and on which path) the texture binding runs again.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/D3D9StateFake.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawPreparation.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace d3d9_draw_preparation {

using namespace ZeDod;

class D3D9DrawPreparationCalls : public d3d9_state_test::StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    keptSettings_ = GetDrawSettings();
    DrawSettings& d = GetDrawSettings();
    d = DrawSettings{};
    d.Brightness = 0xFFFFFF;
    d.MaxAnisotropy = 1;
    d.AlphaTestMode = -1;
    d.FillMode = 3;
    d.CullMode = 1;  // counter-clockwise
    d.Depth2D[2] = d.Depth3D[2] = 4;
    for (int i = 0; i < 16; ++i) d.AddressU[i] = d.AddressV[i] = i == 5 ? 2 : 1;
    for (int i = 0; i < kD3D9Samplers; ++i) D3D9DeviceState.AddressU[i] = D3D9DeviceState.AddressV[i] = 3;
    D3D9Shaders.ShaderUsable = 0;
  }
  void TearDown() override {
    GetDrawSettings() = keptSettings_;
    D3D9Shaders.ShaderUsable = 0;
    StateFixture::TearDown();
  }
  // The logged lines that start with one of the prefixes, in order.
  std::vector<std::string> Starting(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& line : Take())
      for (const char* prefix : prefixes)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  // The address states of samplers 0..15 as "Address(sampler, u, v, w)", one per sampler sent
  // (every state is sent while the cache re-sends).
  std::vector<std::string> Addresses() {
    std::vector<std::string> out;
    int sampler = -1, value[3] = {};
    for (const std::string& line : Take()) {
      int s = 0, type = 0, v = 0;
      if (std::sscanf(line.c_str(), "SS %d %d %d", &s, &type, &v) != 3 || s >= 16 || type < 1 || type > 3) continue;
      sampler = s;
      value[type - 1] = v;
      if (type == 3)
        out.push_back("Address(" + std::to_string(sampler) + ", " + std::to_string(value[0]) + ", " +
                      std::to_string(value[1]) + ", " + std::to_string(value[2]) + ")");
    }
    return out;
  }
  DrawSettings keptSettings_{};
};

TEST_F(D3D9DrawPreparationCalls, ShadingAndCullingFollowTheirBits) {
  struct Case {
    std::uint32_t flags;
    const char* shade;  // D3DRS_SHADEMODE 9: 1 flat, 2 Gouraud
    const char* cull;   // D3DRS_CULLMODE 22: 1 none, 3 counter-clockwise
  };
  D3D9DeviceState.ResendAll = 1;
  for (const Case& c : {Case{0x8, "RS 9 2", "RS 22 1"}, Case{0x0, "RS 9 1", "RS 22 1"},
                        Case{0x4000, "RS 9 1", "RS 22 3"}, Case{0x4008, "RS 9 2", "RS 22 3"}}) {
    Take();
    EXPECT_EQ(Graphics_D3D9_DrawPreparation(c.flags), 0);
    EXPECT_EQ(Starting({"RS 9 ", "RS 22 "}), (std::vector<std::string>{c.shade, c.cull})) << c.flags;
    EXPECT_EQ(D3D9VertexBatch.LastFlagWord, c.flags);
  }
  // The front end's clockwise mode culls clockwise (D3DCULL_CW 2).
  GetDrawSettings().CullMode = 2;
  Take();
  Graphics_D3D9_DrawPreparation(0x4000);
  EXPECT_EQ(Starting({"RS 22 "}), std::vector<std::string>{"RS 22 2"});
}

// D3DSAMP_ADDRESSU 1, ADDRESSV 2, ADDRESSW 3; D3DTADDRESS_WRAP 1, MIRROR 2, CLAMP 3.
TEST_F(D3D9DrawPreparationCalls, SamplersZeroToThreeClampUnlessTheDrawAsksForTheThreeDModes) {
  D3D9DeviceState.ResendAll = 1;
  D3D9DeviceState.AddressU[0] = 1;  // wrap in U only
  D3D9DeviceState.AddressV[2] = 2;  // mirror in V only
  D3D9DeviceState.AddressU[6] = 1;  // beyond the four draw samplers
  Take();
  Graphics_D3D9_DrawPreparation(0);
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"Address(0, 3, 3, 3)", "Address(2, 3, 3, 3)"}));
  // With the bit, all eight samplers take the front end's modes where they differ.
  D3D9DeviceState.AddressU[4] = D3D9DeviceState.AddressV[4] = 1;  // already the front end's
  Graphics_D3D9_DrawPreparation(0x1000);
  const std::vector<std::string> expected = {"Address(0, 1, 1, 1)", "Address(1, 1, 1, 1)", "Address(2, 1, 1, 1)",
                                             "Address(3, 1, 1, 1)", "Address(5, 2, 2, 2)", "Address(6, 1, 1, 1)",
                                             "Address(7, 1, 1, 1)"};
  EXPECT_EQ(Addresses(), expected);
  EXPECT_EQ(D3D9DeviceState.AddressV[5], 2);
}

// D3DRS_ZENABLE 7, ZWRITEENABLE 14, ZFUNC 23, DEPTHBIAS 195, LIGHTING 137.
TEST_F(D3D9DrawPreparationCalls, DepthOffIn2DAlsoStopsWritesIn3DOnlyTheTest) {
  D3D9DeviceState.ResendAll = 1;
  Take();
  Graphics_D3D9_DrawPreparation(0);
  EXPECT_EQ(Starting({"RS 7 ", "RS 14 ", "RS 23 ", "RS 195 "}), (std::vector<std::string>{"RS 7 0", "RS 14 0"}));
  Graphics_D3D9_DrawPreparation(0x800);
  EXPECT_EQ(Starting({"RS 7 ", "RS 14 ", "RS 23 ", "RS 195 "}), std::vector<std::string>{"RS 7 0"});
  // A 3D depth setting that is on sends all four.
  DrawSettings& d = GetDrawSettings();
  d.Depth3D[0] = d.Depth3D[1] = 1;
  d.Depth3D[3] = 2;
  Graphics_D3D9_DrawPreparation(0x800);
  const std::vector<std::string> calls = Take();
  std::vector<std::string> depth;
  for (const std::string& line : calls)
    for (const char* prefix : {"RS 7 ", "RS 14 ", "RS 23 ", "RS 195 "})
      if (line.rfind(prefix, 0) == 0) depth.push_back(line);
  EXPECT_EQ(depth, (std::vector<std::string>{"RS 7 1", "RS 14 1", "RS 23 4", "RS 195 2"}));
  // Lighting stays off without the lighting bit.
  EXPECT_TRUE(Has(calls, "RS 137 0"));
}

TEST_F(D3D9DrawPreparationCalls, TheTwoAlphaFlags) {
  struct Case {
    std::uint32_t flags;
    int blendMode, filterMode;
    int alpha, second;
  };
  const Case cases[] = {
      {0x18001, 0, 0, 1, 0},  // transparent graph with an alpha channel, no blending
      {0x28001, 8, 0, 0, 1},  // alpha-test texture in mode 8
      {0x18001, 0, 1, 1, 0},  // bilinear, whole pixels not asked: the plain answer (alpha 1)
      {0x28001, 0, 1, 1, 0},  // bilinear keeps the channel but drops the test
      {0x28003, 0, 1, 0, 1},  // bilinear on whole pixels keeps the texture's own
      {0x28001, 1, 0, 1, 0},  // another blend mode
      {0x10001, 0, 0, 0, 0},  // no graph bit
      {0x18000, 0, 0, 0, 0},  // not transparent
  };
  for (const Case& c : cases) {
    int alpha = -1, second = -1;
    D3D9AlphaFlags(c.flags, c.blendMode, c.filterMode, &alpha, &second);
    EXPECT_EQ(alpha, c.alpha) << std::hex << c.flags << " " << c.blendMode << " " << c.filterMode;
    EXPECT_EQ(second, c.second) << std::hex << c.flags << " " << c.blendMode << " " << c.filterMode;
  }
}

// Whether the binding ran shows in the vertex type it sets; its fixed-function path sends
// texture-stage states, its shader path none.
TEST_F(D3D9DrawPreparationCalls, TheBindingRunsWhenTheBlendPartOrTheShaderKindAsks) {
  enum Bind { kNone, kShader, kFixed };
  struct Case {
    std::uint32_t flags;
    int dirty, usable, ownBound;
    Bind bind;
  };
  const Case cases[] = {
      {0, 1, 0, 0, kFixed},          // the blend description changed
      {0x100, 1, 0, 0, kNone},       // the blend part is left alone
      {0, 0, 0, 0, kNone},           // nothing changed, no shaders
      {0, 0, 1, 0, kShader},         // own shaders may be used but are not bound
      {0x2000, 0, 1, 1, kNone},      // and are kept bound
      {0, 0, 1, 1, kShader},         // the preparation unbinds them: bound again
      {0x2800, 0, 1, 1, kNone},      // 3D without specular keeps them
      {0x800, 1, 1, 0, kShader},     // a 3D draw may use them
      {0xC00, 1, 1, 0, kFixed},      // with specular lighting it takes the fixed function's
  };
  static IDirect3DPixelShader9* const ownShader = reinterpret_cast<IDirect3DPixelShader9*>(&D3D9Shaders);
  for (const Case& c : cases) {
    // The binding's defaults: the description as these settings give it, the stage cache
    // forgotten (so a fixed-function run sends every stage state).
    Graphics_D3D9_TextureBinding_SetDefaults();
    D3D9DeviceState.BlendDescriptionDirty = c.dirty;
    D3D9DeviceState.TexturesChanged = 0;
    D3D9Shaders.ShaderUsable = c.usable;
    D3D9DeviceState.PixelShader = c.ownBound != 0 ? ownShader : nullptr;
    D3D9DeviceState.PixelShaderIsBase = c.ownBound;
    D3D9TextureBinding.VertexType = -1;
    Take();
    Graphics_D3D9_DrawPreparation(c.flags);
    const std::vector<std::string> stages = Starting({"TSS "});
    const Bind ran = D3D9TextureBinding.VertexType == -1 ? kNone : stages.empty() ? kShader : kFixed;
    EXPECT_EQ(ran, c.bind) << std::hex << c.flags << " " << c.dirty << c.usable << c.ownBound;
    D3D9DeviceState.PixelShader = nullptr;
    D3D9DeviceState.PixelShaderIsBase = 0;
  }
}

}  // namespace d3d9_draw_preparation
