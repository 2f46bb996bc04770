#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/sound/OggWriter.h"
#include "tools/sound/WaveWriter.h"

namespace ZeDod {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs a reference tool and returns what it printed.
std::string RunTool(const std::string& command) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The reference decode: oggdec's raw signed 16-bit little-endian output.
Bytes ReferenceDecode(const Bytes& ogg) {
  const std::string in = "zd_ogg_reference.ogg", out = "zd_ogg_reference.raw";
  EXPECT_TRUE(zdtools::WriteFileBytes(in, ogg));
  RunTool("oggdec -Q -R -b 16 -e 0 -s 1 -o " + out + " " + in);
  Bytes pcm = ReadFile(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return pcm;
}

TEST(OggWriter, VorbisCarriesItsCommentsAndLength) {
  zdtools::OggVorbisSpec spec;
  spec.Comments = zdtools::OggLoopComments(44100, 88200);
  spec.Comments.push_back("TITLE=tone");
  Bytes ogg = zdtools::MakeOggVorbis(spec, zdtools::ToneSamples(44100, 2, 440, 3 * 44100, 0.5));
  ASSERT_FALSE(ogg.empty());
  ASSERT_TRUE(zdtools::WriteFileBytes("zd_ogg_writer.ogg", ogg));
  std::string comments = RunTool("vorbiscomment -l zd_ogg_writer.ogg");
  std::remove("zd_ogg_writer.ogg");
  EXPECT_EQ(comments, "LOOPSTART=44100\nLOOPLENGTH=88200\nTITLE=tone\n");
  EXPECT_EQ(ReferenceDecode(ogg).size(), 3u * 44100 * 4);
  // A loop start alone writes no length tag.
  EXPECT_EQ(zdtools::OggLoopComments(5, 0), std::vector<std::string>{"LOOPSTART=5"});
}

}  // namespace
}  // namespace ZeDod
