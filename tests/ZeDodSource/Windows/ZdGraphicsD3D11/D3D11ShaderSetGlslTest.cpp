// Every entry of the built-in shader set checked by the reference GLSL front end
// (glslangValidator, Debian's glslang-tools), independent of the driver that draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

}  // namespace
