// The draw preparation against recording setters: shading, culling, sampler addressing and
// depth by the flag word, the two alpha flags, and when the texture binding runs again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawPreparation.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"

namespace {

using namespace ZeDod;

std::vector<std::string> g_calls;
int g_address[8][2];
int g_dirty = 0, g_usable = 0, g_ownBound = 0;

std::string Call(const char* name, int a) { return std::string(name) + "(" + std::to_string(a) + ")"; }

class D3D9DrawPreparationCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_dirty = g_usable = g_ownBound = 0;
    for (auto& a : g_address) a[0] = a[1] = 3;
    D3D9DrawStateSetters& s = GetD3D9DrawStateSetters();
    s = {};
    s.SetShadeMode = [](int m) { return g_calls.push_back(Call("Shade", m)), 0; };
    s.SetCullMode = [](int m) { return g_calls.push_back(Call("Cull", m)), 0; };
    s.SetTextureFilter = [](int m) { return g_calls.push_back(Call("Filter", m)), 0; };
    s.SetDepthEnable = [](int e) { return g_calls.push_back(Call("DepthEnable", e)), 0; };
    s.SetDepthWriteEnable = [](int e) { return g_calls.push_back(Call("DepthWrite", e)), 0; };
    s.SetDepthFunc = [](int f) { return g_calls.push_back(Call("DepthFunc", f)), 0; };
    s.SetLightingEnable = [](int e) { return g_calls.push_back(Call("Lighting", e)), 0; };
    s.GetAddress = [](int sampler, int* u, int* v) {
      *u = g_address[sampler][0];
      *v = g_address[sampler][1];
      return 0;
    };
    s.SetAddress = [](int sampler, int u, int v, int w) {
      g_calls.push_back("Address(" + std::to_string(sampler) + ", " + std::to_string(u) + ", " + std::to_string(v) +
                        ", " + std::to_string(w) + ")");
      return 0;
    };
    s.BlendOrBindingDirty = [] { return g_dirty; };
    s.ShadersUsable = [] { return g_usable; };
    s.OwnPixelShaderBound = [] { return g_ownBound; };
    s.BindTextures = [](int own) { return g_calls.push_back(Call("Bind", own)), 0; };
    D3D9DrawFrontEnd& f = GetD3D9DrawFrontEnd();
    f = {};
    f.CullMode = [] { return 3; };
    f.AddressModes = [](int u[8], int v[8]) {
      for (int i = 0; i < 8; ++i) u[i] = v[i] = i == 5 ? 2 : 1;
    };
  }
  void TearDown() override {
    GetD3D9DrawStateSetters() = {};
    GetD3D9DrawFrontEnd() = {};
  }
  static bool Has(const std::string& call) {
    for (const std::string& c : g_calls)
      if (c == call) return true;
    return false;
  }
  static std::vector<std::string> Starting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : g_calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
};

TEST_F(D3D9DrawPreparationCalls, ShadingAndCullingFollowTheirBits) {
  struct Case {
    std::uint32_t flags;
    const char* shade;
    const char* cull;
  };
  for (const Case& c : {Case{0x8, "Shade(2)", "Cull(1)"}, Case{0x0, "Shade(1)", "Cull(1)"},
                        Case{0x4000, "Shade(1)", "Cull(3)"}, Case{0x4008, "Shade(2)", "Cull(3)"}}) {
    g_calls.clear();
    EXPECT_EQ(Graphics_D3D9_DrawPreparation(c.flags), 0);
    EXPECT_TRUE(Has(c.shade)) << c.flags;
    EXPECT_TRUE(Has(c.cull)) << c.flags;
    EXPECT_EQ(D3D9VertexBatch.LastFlagWord, c.flags);
  }
}

TEST_F(D3D9DrawPreparationCalls, SamplersZeroToThreeClampUnlessTheDrawAsksForTheThreeDModes) {
  g_address[0][0] = 1;  // wrap in U only
  g_address[2][1] = 2;  // mirror in V only
  g_address[6][0] = 1;  // beyond the four draw samplers
  Graphics_D3D9_DrawPreparation(0);
  EXPECT_EQ(Starting("Address"), (std::vector<std::string>{"Address(0, 3, 3, 3)", "Address(2, 3, 3, 3)"}));
  // With the bit, all eight samplers take the front end's modes where they differ.
  g_address[4][0] = g_address[4][1] = 1;  // already the front end's
  g_calls.clear();
  Graphics_D3D9_DrawPreparation(0x1000);
  const std::vector<std::string> expected = {"Address(0, 1, 1, 1)", "Address(1, 1, 1, 1)", "Address(2, 1, 1, 1)",
                                             "Address(3, 1, 1, 1)", "Address(5, 2, 2, 2)", "Address(6, 1, 1, 1)",
                                             "Address(7, 1, 1, 1)"};
  EXPECT_EQ(Starting("Address"), expected);
}

TEST_F(D3D9DrawPreparationCalls, DepthOffIn2DAlsoStopsWritesIn3DOnlyTheTest) {
  Graphics_D3D9_DrawPreparation(0);
  EXPECT_EQ(Starting("Depth"), (std::vector<std::string>{"DepthEnable(0)", "DepthWrite(0)"}));
  g_calls.clear();
  Graphics_D3D9_DrawPreparation(0x800);
  EXPECT_EQ(Starting("Depth"), std::vector<std::string>{"DepthEnable(0)"});
  // A 3D depth setting that is on sends all four.
  GetD3D9DrawFrontEnd().DepthSettings = [](int threeD, int s[4]) {
    s[0] = threeD;
    s[1] = 1;
    s[2] = 4;
    s[3] = 0;
  };
  g_calls.clear();
  Graphics_D3D9_DrawPreparation(0x800);
  EXPECT_EQ(Starting("Depth"), (std::vector<std::string>{"DepthEnable(1)", "DepthWrite(1)", "DepthFunc(4)"}));
  // Lighting stays off without the lighting bit.
  EXPECT_TRUE(Has("Lighting(0)"));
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

TEST_F(D3D9DrawPreparationCalls, TheBindingRunsWhenTheBlendPartOrTheShaderKindAsks) {
  struct Case {
    std::uint32_t flags;
    int dirty, usable, ownBound;
    const char* bind;  // null: no binding
  };
  const Case cases[] = {
      {0, 1, 0, 0, "Bind(1)"},           // the blend description changed
      {0x100, 1, 0, 0, nullptr},         // the blend part is left alone
      {0, 0, 0, 0, nullptr},             // nothing changed, no shaders
      {0, 0, 1, 0, "Bind(1)"},           // own shaders may be used but are not bound
      {0, 0, 1, 1, nullptr},             // and are bound
      {0x800, 0, 1, 1, nullptr},         // 3D without specular keeps them
  };
  for (const Case& c : cases) {
    g_calls.clear();
    g_dirty = c.dirty;
    g_usable = c.usable;
    g_ownBound = c.ownBound;
    Graphics_D3D9_DrawPreparation(c.flags);
    const std::vector<std::string> binds = Starting("Bind");
    if (c.bind == nullptr) {
      EXPECT_TRUE(binds.empty()) << std::hex << c.flags;
    } else {
      EXPECT_EQ(binds, std::vector<std::string>{c.bind}) << std::hex << c.flags;
    }
  }
  // A 3D draw with specular lighting takes the fixed function's specular: the own shader goes.
  GetD3D9DrawFrontEnd().SpecularOff = [] { return 0; };
  g_calls.clear();
  g_dirty = 0;
  g_usable = g_ownBound = 1;
  Graphics_D3D9_DrawPreparation(0xC00);
  EXPECT_EQ(Starting("Bind"), std::vector<std::string>{"Bind(0)"});
}

}  // namespace
