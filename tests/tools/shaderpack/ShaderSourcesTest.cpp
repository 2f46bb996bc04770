// The shader sets composed from the GLSL folder: the Direct3D 11 entries stay exactly what
// they were before the Direct3D 9 members joined the folder, and the Direct3D 9 base archive
// holds every member the back end names, as blobs of our format that the reference GLSL
// front end (glslangValidator) accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tools/shaderpack/ShaderSources.h"

namespace {

using zd_shaderpack::Entry;

zd_shaderpack::SourceFiles Sources() {
  return zd_shaderpack::ReadSourceFiles(std::string(ZD_SOURCE_ROOT) + "/tools/shaderpack/glsl");
}

// FNV-1a over every entry's text, each followed by a zero byte.
std::uint64_t Digest(const std::vector<Entry>& entries) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const Entry& e : entries) {
    for (unsigned char c : e.source + std::string(1, '\0')) {
      h ^= c;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

TEST(ShaderSources, Direct3D11EntriesStayByteIdentical) {
  const std::vector<Entry> entries = zd_shaderpack::Base2DEntries(Sources());
  ASSERT_EQ(entries.size(), 259u);
  // The digest of the 259 texts the packer wrote before the folder held Direct3D 9 sources
  // (taken from that packer's dump folder), retaken once when the premultiplied blend kinds
  // came to multiply the colour by the vertex colour's alpha only, once when the
  // eight-coordinate transfer vertex shader came to pass all eight pairs on, and once when the
  // mask shaders came to let a texel through where the mask value is 0 (and to read a mask
  // graph by its channel a, r, g or b), and once when the border wipe came to add its offset to
  // the blend value before the scale (a wipe at its first position shows everything), and once
  // when the fixed-function maths came to leave its alpha test out under ZD_ALPHA_TEST_OFF
  // (which no entry defines: the back end's untested twins do).
  EXPECT_EQ(Digest(entries), 0x4d9bc06c23fe5774ull);
  for (const Entry& e : entries) EXPECT_EQ(e.source.find("ZD_IGNORE_COLOUR"), std::string::npos);
}

TEST(ShaderSources, Direct3D9BaseArchiveHoldsEveryNamedMember) {
  const std::vector<zd_shaderpack::NamedEntry> members = zd_shaderpack::D3D9BaseMembers(Sources());
  ASSERT_EQ(members.size(), 1u + 14u + 224u + 9u);
  std::set<std::string> names;
  for (const auto& m : members) names.insert(m.name);
  EXPECT_EQ(names.size(), members.size());
  for (const char* name : {"Base2DVertexShader.vso", "ps_nonetex_type6_ach1.pso",
                           "ps_blend3_type6_igcolor1_igtalpha1_ach1.pso", "ps_blend0_type0_igcolor0_igtalpha0_ach0.pso",
                           "ps_mask_blend.pso", "ps_mask_blend_use_grhandle_chb_reverse.pso",
                           "ps_mask_blend_use_grhandle_cha.pso"})
    EXPECT_EQ(names.count(name), 1u) << name;
  EXPECT_TRUE(members[0].entry.vertex);
  // The ignore-colour digit reaches the text as its define, the blend digit as the graph kind
  // one below it, and "cha" reads the texel's fourth component.
  for (const auto& m : members) {
    if (m.name == "ps_blend2_type4_igcolor1_igtalpha0_ach0.pso") {
      EXPECT_NE(m.entry.source.find("#define ZD_IGNORE_COLOUR 1\n"), std::string::npos);
      EXPECT_NE(m.entry.source.find("#define ZD_BLEND_GRAPH 1\n"), std::string::npos);
      EXPECT_NE(m.entry.source.find("#define ZD_BLEND_KIND 4\n"), std::string::npos);
      EXPECT_NE(m.entry.source.find("#define ZD_OPAQUE 0\n"), std::string::npos);
    }
    if (m.name == "ps_mask_blend_use_grhandle_cha_reverse.pso") {
      EXPECT_NE(m.entry.source.find("#define ZD_MASK_CHANNEL 3\n"), std::string::npos);
      EXPECT_NE(m.entry.source.find("#define ZD_MASK_REVERSE 1\n"), std::string::npos);
    }
  }
}

TEST(ShaderSources, Direct3D9BlobsCarryVersionTokenMarkAndTerminatedText) {
  const std::vector<std::uint8_t> pixel = zd_shaderpack::D3D9Blob(false, "abc");
  const std::vector<std::uint8_t> expected = {0x00, 0x03, 0xFF, 0xFF, 'Z', 'G', 'L', 'S', 'a', 'b', 'c', 0};
  EXPECT_EQ(pixel, expected);
  const std::vector<std::uint8_t> vertex = zd_shaderpack::D3D9Blob(true, "abcd");
  ASSERT_EQ(vertex.size(), 16u);
  EXPECT_EQ(vertex[2], 0xFE);
  EXPECT_EQ(vertex[12], 0);
}

TEST(ShaderSources, Direct3D9MembersPassTheReferenceValidator) {
  if (std::system("glslangValidator -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "glslangValidator not installed";
  const std::vector<zd_shaderpack::NamedEntry> members = zd_shaderpack::D3D9BaseMembers(Sources());
  std::string command = "glslangValidator";
  std::vector<std::string> files;
  for (std::size_t i = 0; i < members.size(); ++i) {
    files.push_back("d3d9_member_" + std::to_string(i) + (members[i].entry.vertex ? ".vert" : ".frag"));
    std::ofstream(files.back(), std::ios::binary) << members[i].entry.source;
    command += " " + files.back();
  }
  command += " > d3d9_glslang_output.txt 2>&1";
  const int result = std::system(command.c_str());
  std::ifstream output("d3d9_glslang_output.txt");
  const std::string report((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
  EXPECT_EQ(result, 0) << report;
  for (const std::string& f : files) std::remove(f.c_str());
  std::remove("d3d9_glslang_output.txt");
}

}  // namespace
