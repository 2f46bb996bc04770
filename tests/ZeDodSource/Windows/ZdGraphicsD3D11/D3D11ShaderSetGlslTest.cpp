// Every entry of the built-in shader set checked by the reference GLSL front end
// (glslangValidator, Debian's glslang-tools), independent of the driver that draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"

namespace {

using namespace ZeDod;

TEST(D3D11ShaderSetGlsl, EveryEntryPassesTheReferenceValidator) {
  if (std::system("glslangValidator -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "glslangValidator not installed";
  SetShaderBlobsForTest(nullptr);
  ASSERT_EQ(Graphics_D3D11_ShaderPack_LoadBase2D(), 1);
  const auto* records = reinterpret_cast<const ShaderCodeRecord*>(&D3D11ShaderPacks.Base2D);
  // Vertex entries: the eight standard ones and the two transfer ones.
  const auto isVertex = [](int i) { return i < kBase2DStandardVertex || i == 256 || i == 257; };
  std::string command = "glslangValidator";
  for (int i = 0; i < kBase2DCodeCount; ++i) {
    ASSERT_NE(records[i].Code, nullptr) << i;
    const std::string name = "shader_entry_" + std::to_string(i) + (isVertex(i) ? ".vert" : ".frag");
    std::ofstream(name, std::ios::binary).write(static_cast<const char*>(records[i].Code), records[i].Size);
    command += " " + name;
  }
  command += " > glslang_output.txt 2>&1";
  const int result = std::system(command.c_str());
  std::ifstream output("glslang_output.txt");
  const std::string report((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
  EXPECT_EQ(result, 0) << report;
  for (int i = 0; i < kBase2DCodeCount; ++i)
    std::remove(("shader_entry_" + std::to_string(i) + (isVertex(i) ? ".vert" : ".frag")).c_str());
  std::remove("glslang_output.txt");
  Graphics_D3D11_ShaderPack_CloseBase2D();
}

// The fixed-function pixel entries of alpha index 0 (the even ones of the untextured and
// textured groups) made without the alpha test: each still passes the validator, and its
// preprocessed text has no discard left, while the entry itself keeps one.
TEST(D3D11ShaderSetGlsl, UntestedTwinsKeepNoDiscard) {
  if (std::system("glslangValidator -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "glslangValidator not installed";
  SetShaderBlobsForTest(nullptr);
  ASSERT_EQ(Graphics_D3D11_ShaderPack_LoadBase2D(), 1);
  const auto* records = reinterpret_cast<const ShaderCodeRecord*>(&D3D11ShaderPacks.Base2D);
  const auto preprocessed = [](const std::string& text) {
    std::ofstream("twin_entry.frag", std::ios::binary) << text;
    const int result = std::system("glslangValidator -E twin_entry.frag > twin_output.txt 2>&1");
    std::ifstream output("twin_output.txt");
    std::string out((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
    std::remove("twin_entry.frag");
    std::remove("twin_output.txt");
    return result == 0 ? out : "failed: " + out;
  };
  const int first = kBase2DStandardVertex, last = kBase2DStandardVertex + kBase2DPixelNoTexture + kBase2DPixelTexture;
  // Every seventh pair keeps the run short while meeting each group, kind and flag.
  for (int i = first; i < last; i += 14) {
    const std::string entry(static_cast<const char*>(records[i].Code), records[i].Size);
    const std::string twin = WithoutAlphaTest(records[i].Code, records[i].Size);
    ASSERT_FALSE(twin.empty()) << i;
    EXPECT_NE(preprocessed(entry).find("discard"), std::string::npos) << i;
    const std::string out = preprocessed(twin);
    EXPECT_EQ(out.rfind("failed", 0), std::string::npos) << i << out;
    EXPECT_EQ(out.find("discard"), std::string::npos) << i;
    std::ofstream("twin_entry.frag", std::ios::binary) << twin;
    EXPECT_EQ(std::system("glslangValidator twin_entry.frag > /dev/null 2>&1"), 0) << i;
    std::remove("twin_entry.frag");
  }
  const char* notGlsl = "void main() {}\n";
  EXPECT_TRUE(WithoutAlphaTest(notGlsl, std::strlen(notGlsl)).empty());
  EXPECT_TRUE(WithoutAlphaTest(nullptr, 0).empty());
  Graphics_D3D11_ShaderPack_CloseBase2D();
}

}  // namespace
