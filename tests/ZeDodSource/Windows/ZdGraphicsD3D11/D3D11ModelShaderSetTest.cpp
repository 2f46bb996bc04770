// The model shader set as the back end opens it: every entry accepted by the reference GLSL
// front end (glslangValidator, Debian's glslang-tools), the entries at the table positions
// the draw picks from carrying the keys of those positions, and the packer's light
// combinations in the order of the back end's light tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "tools/shaderpack/model/ModelShaderSources.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"

namespace {

using namespace ZeDod;

// The length comes from Size, so the code needs no terminator. A record without code gives an
// empty string, in which Has finds nothing.
std::string Text(const ShaderCodeRecord& r) {
  return r.Code != nullptr ? std::string(static_cast<const char*>(r.Code), r.Size) : std::string();
}

using Key = std::pair<const char*, int>;

// The closing newline makes the value match as a whole: looking for ZD_FOG 1 does not hit a line
// that defines ZD_FOG 12.
bool Has(const std::string& text, const char* name, int value) {
  return text.find(std::string("#define ") + name + " " + std::to_string(value) + "\n") != std::string::npos;
}

// Loads the model codes before a test and releases the decoded text after it. The load is
// asserted, so when it fails gtest leaves out the test body, which would otherwise read missing
// records.
class ModelShaderSet : public ::testing::Test {
 protected:
  void SetUp() override {
    SetShaderBlobsForTest(nullptr);
    SetModelShaderBlobForTest(nullptr, 0);
    ASSERT_EQ(Graphics_D3D11_ShaderPack_LoadModel(), 1);
  }
  void TearDown() override { Graphics_D3D11_ShaderPack_ReleaseDecoded(); }
};

TEST_F(ModelShaderSet, EveryEntryPassesTheReferenceValidator) {
  if (std::system("glslangValidator -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "glslangValidator not installed";
  // Reads the nested arrays of the struct as one flat run of records. This holds while the struct
  // contains nothing but records, with the vertex entries in front.
  const auto* records = reinterpret_cast<const ShaderCodeRecord*>(&D3D11ShaderPacks.ModelCodes);
  // The validator takes the shader stage from the file's extension, so the index decides between
  // .vert and .frag.
  const auto name = [](int i) { return "model_entry_" + std::to_string(i) + (i < kModelVertexCodeCount ? ".vert" : ".frag"); };
  std::string command = "glslangValidator";
  for (int i = 0; i < kModelCodeCount; ++i) {
    ASSERT_NE(records[i].Code, nullptr) << i;
    // The stream is a temporary, destroyed at the end of the statement, so the file is closed
    // before the validator reads it.
    std::ofstream(name(i), std::ios::binary).write(static_cast<const char*>(records[i].Code), records[i].Size);
    command += " " + name(i);
  }
  command += " > model_glslang_output.txt 2>&1";
  const int result = std::system(command.c_str());
  std::ifstream output("model_glslang_output.txt");
  const std::string report((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
  // Not fatal, so that the written files are removed below whatever the result.
  EXPECT_EQ(result, 0) << report.substr(0, 4000);
  for (int i = 0; i < kModelCodeCount; ++i) std::remove(name(i).c_str());
  std::remove("model_glslang_output.txt");
}

// Picks single entries by their array indices and looks for the defines they were built with. A
// change in the packer's nesting order moves the entries, and then the draw would pick a shader
// with other keys.
TEST_F(ModelShaderSet, TablePositionsHoldTheVariantsOfTheirKeys) {
  EXPECT_EQ(zd_shaderpack::kModelVertexEntries, kModelVertexCodeCount);
  EXPECT_EQ(zd_shaderpack::kModelVertexEntries + zd_shaderpack::kModelPixelEntries, kModelCodeCount);
  const ShaderModelCodes& c = D3D11ShaderPacks.ModelCodes;
  // Per-vertex lighting: D 1, K 2, B 1, F 3, combination 19 = lights (3, 3, 3).
  const std::string lit = Text(c.VertexLitVertex[1][2][1][3][19]);
  // The first four indices are the values of the first four keys; the combination index spreads
  // over ZD_L0 to ZD_L2.
  const Key litKeys[] = {{"ZD_SHADOW", 1}, {"ZD_KIND", 2}, {"ZD_NORMAL_MAP", 1}, {"ZD_FOG", 3},
                         {"ZD_LIGHTING", 1}, {"ZD_L0", 3},   {"ZD_L1", 3},         {"ZD_L2", 3}};
  for (const auto& [define, value] : litKeys) {
    EXPECT_TRUE(Has(lit, define, value)) << define;
  }
  // Combination 5 of the 20: (2, 1, 0).
  const std::string five = Text(c.VertexLitVertex[0][0][0][0][5]);
  EXPECT_TRUE(Has(five, "ZD_L0", 2) && Has(five, "ZD_L1", 1) && Has(five, "ZD_L2", 0));
  // Outline vertices push along the normal; the unlit set does not.
  EXPECT_TRUE(Has(Text(c.OutlineVertex[1][0][2]), "ZD_OUTLINE", 1));
  EXPECT_TRUE(Has(Text(c.OutlineVertex[1][0][2]), "ZD_FOG", 2));
  EXPECT_TRUE(Has(Text(c.UnlitVertex[2][1][3]), "ZD_OUTLINE", 0));
  EXPECT_TRUE(Has(Text(c.PixelLitVertex[1][0][0][0]), "ZD_LIGHTING", 2));
  // Pixel groups: per-pixel toon 1 with D 1, G1 0, G2 1, B 1, five lights, A 1.
  const std::string toon = Text(c.PixelLitToon1Pixel[1][0][1][1][4][1]);
  // The light index counts from zero, so index 4 carries ZD_LIGHT_COUNT 5. The other indices equal
  // their keys.
  const Key toonKeys[] = {{"ZD_PIXEL_KIND", 2}, {"ZD_TOON", 1},       {"ZD_SHADOW", 1},      {"ZD_G1", 0},
                          {"ZD_G2", 1},         {"ZD_NORMAL_MAP", 1}, {"ZD_LIGHT_COUNT", 5}, {"ZD_ALPHA_INDEX", 1}};
  for (const auto& [define, value] : toonKeys) {
    EXPECT_TRUE(Has(toon, define, value)) << define;
  }
  // Per-vertex plain: S 4, pixel combination 9 = (directional, directional, directional).
  const std::string plain = Text(c.VertexLitPixel[0][4][0][9][0]);
  EXPECT_TRUE(Has(plain, "ZD_SECOND", 4) && Has(plain, "ZD_P0", 3) && Has(plain, "ZD_P2", 3));
  // The index is not the kind itself here: position 5 holds material kind 8.
  EXPECT_TRUE(Has(Text(c.KindPixel[5][1]), "ZD_MATERIAL_KIND", 8));
  EXPECT_TRUE(Has(Text(c.UnlitPixel[3][1]), "ZD_SECOND", 3));
  EXPECT_TRUE(Has(Text(c.ShadowToon2Pixel[2][0]), "ZD_EXTRA", 2));
  EXPECT_TRUE(Has(Text(c.PlainModePixel[1]), "ZD_PIXEL_KIND", 5));
}

// The packer and the back end build their lists separately, and an index from one is used in the
// other. A difference in order would pick shaders made for other light types.
TEST_F(ModelShaderSet, ThePackersLightCombinationsFollowTheBackEndsTables) {
  Graphics_D3D11_BuildLightTables();
  const D3D11LightCombinationTables& t = D3D11LightTables;
  const auto vertex = zd_shaderpack::VertexLightCombinations();
  const auto pixel = zd_shaderpack::PixelLightCombinations();
  // Fatal, because the loops below index the packer's lists by the back end's counts.
  ASSERT_EQ(static_cast<int>(vertex.size()), t.ThreeCount);
  ASSERT_EQ(static_cast<int>(pixel.size()), t.ReducedCount);
  for (int i = 0; i < t.ThreeCount; ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(vertex[i][k], t.ThreeLightTypes[i][k]) << i;
    // The reverse table is indexed by the three types as base-4 digits: (2, 1, 0) gives (2 * 4 +
    // 1) * 4 + 0 = 36, and entry 36 has to lead back to combination 5.
    EXPECT_EQ(t.ThreeLight[(vertex[i][0] * 4 + vertex[i][1]) * 4 + vertex[i][2]], i);
  }
  for (int i = 0; i < t.ReducedCount; ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(pixel[i][k], t.ReducedThreeLightTypes[i][k]) << i;
  }
}

}  // namespace
