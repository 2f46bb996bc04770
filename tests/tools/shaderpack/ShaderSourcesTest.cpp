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
  // (which no entry defines: the back end's untested twins do), and once when the 2D pixel
  // shaders came to test the mask image at their pixel under ZD_MASKED (which no entry defines
  // either: the mask screen's masked twins do).
  EXPECT_EQ(Digest(entries), 0xa5d7ff26837f0fdcull);
  for (const Entry& e : entries) {
    EXPECT_EQ(e.source.find("ZD_IGNORE_COLOUR"), std::string::npos);
    EXPECT_EQ(e.source.find("#define ZD_MASKED"), std::string::npos);
  }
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

// The masked twins the mask screen makes of the 2D pixel members: the mask test switched on by
// three defines after the version line (the mask value in alpha, reverse and not).
std::vector<zd_shaderpack::NamedEntry> MaskedTwinMembers() {
  std::vector<zd_shaderpack::NamedEntry> twins;
  for (const zd_shaderpack::NamedEntry& m : zd_shaderpack::D3D9BaseMembers(Sources())) {
    if (m.name.rfind("ps_nonetex", 0) != 0 && m.name.rfind("ps_blend", 0) != 0) continue;
    for (int reverse : {0, 1}) {
      std::string text = m.entry.source;
      text.insert(text.find('\n') + 1, "#define ZD_MASKED 1\n#define ZD_MASK_COMPONENT 3\n#define ZD_MASKED_REVERSE " +
                                           std::to_string(reverse) + "\n");
      twins.push_back({m.name, {false, text}});
    }
  }
  return twins;
}

TEST(ShaderSources, Direct3D9MembersAndTheirMaskedTwinsPassTheReferenceValidator) {
  if (std::system("glslangValidator -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "glslangValidator not installed";
  std::vector<zd_shaderpack::NamedEntry> members = zd_shaderpack::D3D9BaseMembers(Sources());
  const std::vector<zd_shaderpack::NamedEntry> twins = MaskedTwinMembers();
  ASSERT_EQ(twins.size(), 2u * (14u + 224u));
  EXPECT_NE(twins[0].entry.source.find("zd_MaskTest();"), std::string::npos);
  members.insert(members.end(), twins.begin(), twins.end());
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
