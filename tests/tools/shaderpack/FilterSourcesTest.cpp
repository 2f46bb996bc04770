// The graph-filter members composed from glsl/filter: both sets hold the same member names,
// each text made for its own device's constant layout, and the reference GLSL front end
// (glslangValidator) accepts every one of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tools/shaderpack/FilterSources.h"

namespace {

std::string FilterGlslFolder() { return std::string(ZD_SOURCE_ROOT) + "/tools/shaderpack/glsl"; }

TEST(FilterSources, BothSetsHoldTheSameMembersEachForItsDevice) {
  for (bool d3d9 : {false, true}) {
    const std::vector<zd_shaderpack::NamedEntry> members = zd_shaderpack::FilterMembers(FilterGlslFolder(), d3d9);
    ASSERT_EQ(members.size(), 55u);
    std::set<std::string> names;
    for (const auto& m : members) {
      names.insert(m.name);
      EXPECT_FALSE(m.entry.vertex);
      const std::string head = std::string("#version 330 core\n#define ZD_FILTER_D3D9 ") + (d3d9 ? "1" : "0") + "\n";
      EXPECT_EQ(m.entry.source.rfind(head, 0), 0u) << m.name;
    }
    EXPECT_EQ(names.size(), members.size());
    for (const char* name : {"Gauss_32Pixel_PS.pso", "Hsb_HSB_TO_RGB_PMA.pso", "Y2uv1ToRgb_RRA.pso", "Y2uv1ToRgb_RRA_Studio.pso", "Y2uv1ToRgb_RRA_Studio709.pso",
                             "SSAO_MIX.pso",
                             "BrightClipFillGreater_PMA.pso", "GradientMapRev_PMA.pso"})
      EXPECT_EQ(names.count(name), 1u) << name;
  }
  // A member's defines reach its text: the premultiplied, reversed gradient map.
  for (const auto& m : zd_shaderpack::FilterMembers(FilterGlslFolder(), false))
    if (m.name == "GradientMapRev_PMA.pso") {
      EXPECT_NE(m.entry.source.find("#define ZD_REVERSE 1\n"), std::string::npos);
      EXPECT_NE(m.entry.source.find("#define ZD_PMA 1\n"), std::string::npos);
    }
}

// The base set's two transfer vertex shaders: the simple one passes two pairs, the one the
// scalers' vertex blocks use all eight.
TEST(FilterSources, TheEightCoordinateTransferPassesEveryPair) {
  const std::vector<zd_shaderpack::Entry> entries =
      zd_shaderpack::Base2DEntries(zd_shaderpack::ReadSourceFiles(FilterGlslFolder()));
  ASSERT_EQ(entries.size(), 259u);
  const std::string& simple = entries[256].source;
  const std::string& eight = entries[257].source;
  EXPECT_TRUE(entries[256].vertex && entries[257].vertex);
  EXPECT_EQ(simple.find("#define ZD_TRANSFER_EIGHT 1"), std::string::npos);
  EXPECT_NE(eight.find("#define ZD_TRANSFER_EIGHT 1\n"), std::string::npos);
  EXPECT_NE(eight.find("zdTex7 = TEXCOORD7;"), std::string::npos);
}

TEST(FilterSources, EveryMemberPassesTheReferenceValidator) {
  if (std::system("glslangValidator -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "glslangValidator not installed";
  std::string command = "glslangValidator";
  std::vector<std::string> files;
  for (bool d3d9 : {false, true}) {
    const std::vector<zd_shaderpack::NamedEntry> members = zd_shaderpack::FilterMembers(FilterGlslFolder(), d3d9);
    for (std::size_t i = 0; i < members.size(); ++i) {
      files.push_back(std::string("filter_member_") + (d3d9 ? "9_" : "11_") + std::to_string(i) + ".frag");
      std::ofstream(files.back(), std::ios::binary) << members[i].entry.source;
      command += " " + files.back();
    }
  }
  command += " > filter_glslang_output.txt 2>&1";
  const int result = std::system(command.c_str());
  std::ifstream output("filter_glslang_output.txt");
  const std::string report((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
  EXPECT_EQ(result, 0) << report;
  for (const std::string& f : files) std::remove(f.c_str());
  std::remove("filter_glslang_output.txt");
}

}  // namespace
