/*
 * Builds Ogg Vorbis and Opus streams in memory with the zdtools writers, opens them through
 * OpenImage and checks the format, length, loop points and samples the converter reports. For
 * Vorbis the expected samples come from the oggdec command line tool, so a mistake shared by
 * writer and decoder does not pass unnoticed. The tools work on scratch files in the working
 * directory, which are removed once they have been read. Tests that go on to use the converter
 * assert a result of 0 first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdSoundConvert/DecoderTestSupport.h"
#include "tools/sound/OggWriter.h"
#include "tools/sound/WaveWriter.h"

namespace ZeDod {
namespace {

// Runs a reference tool and returns what it printed.
std::string RunTool(const std::string& command) {
  std::string out;
  // Only standard output is captured. The exit status is dropped, so a tool that is missing or
  // fails shows up as empty output or an absent file, and the caller's comparison fails.
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  // Waits for the tool to exit, so a file it writes is complete when the caller opens it.
  pclose(p);
  return out;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty result, not an error.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The reference decode: oggdec's raw signed 16-bit little-endian output.
Bytes ReferenceDecode(const Bytes& ogg) {
  const std::string in = "zd_ogg_reference.ogg", out = "zd_ogg_reference.raw";
  EXPECT_TRUE(zdtools::WriteFileBytes(in, ogg));
  // Raw output has no header, so its size is exactly frames x channels x 2 bytes.
  RunTool("oggdec -Q -R -b 16 -e 0 -s 1 -o " + out + " " + in);
  Bytes pcm = ReadFile(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return pcm;
}

TEST(OggWriter, VorbisCarriesItsCommentsAndLength) {
  zdtools::OggVorbisSpec spec;
  // The second value is a length, not an end: this loop runs from frame 44100 to 132300, the end
  // of the three-second tone.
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

// One channel keeps the sums simple: at 16 bits a decoded frame is 2 bytes.
Bytes MonoVorbis(long rate, std::int64_t frames, const std::vector<std::string>& comments) {
  zdtools::OggVorbisSpec spec;
  spec.Channels = 1;
  spec.Rate = rate;
  spec.Quality = 0.0f;
  spec.Comments = comments;
  return zdtools::MakeOggVorbis(spec, zdtools::ToneSamples(rate, 1, 330, frames, 0.4));
}

// The rules behind the table: the end is start + length (300 + 700 = 1000), a missing start counts
// as 0, and a missing or zero length runs to the end of the sound. A negative start or lower-case
// keys give no loop, a blank before the number is accepted, and the last of repeated tags wins (20
// + 5 = 25).
TEST(OggVorbisDecoder, LoopCommentsGiveTheLoopPoints) {
  const std::int64_t total = 10 * 44100;
  struct Case {
    std::vector<std::string> comments;
    std::int64_t start, end;  // -1 -1: no loop points
  } cases[] = {
      {{"LOOPSTART=44100"}, 44100, total},
      {{"LOOPLENGTH=1000"}, 0, 1000},
      {{"LOOPSTART=0", "LOOPLENGTH=0"}, 0, total},
      {{"LOOPSTART=300", "LOOPLENGTH=700"}, 300, 1000},
      {{"LOOPSTART=-5"}, -1, -1},
      {{"loopstart=100", "looplength=50"}, -1, -1},
      {{"LOOPSTART= 250"}, 250, total},
      {{"LOOPSTART=10", "LOOPSTART=20", "LOOPLENGTH=5"}, 20, 25},
      {{"TITLE=no loop"}, -1, -1},
  };
  for (const Case& c : cases) {
    // The trace is the first comment, so each case needs at least one.
    SCOPED_TRACE(c.comments.front());
    Bytes image = MonoVorbis(44100, total, c.comments);
    OpenImage d(image);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.converter.Kind, SOUNDCONV_OGG_VORBIS);
    // Set to 0 so that finding -1 afterwards proves the call writes both values even when there is
    // no loop.
    std::int64_t start = 0, end = 0;
    int answer = GetSoundDecoderLoopPoints(&d.converter, &start, &end);
    EXPECT_EQ(answer, c.start < 0 ? -1 : 0);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    // Loop tags leave the length alone: 441000 frames x 2 = 882000 bytes in each case.
    EXPECT_EQ(GetSoundDecoderTotalBytes(&d.converter), total * 2);
  }
}

TEST(OggVorbisDecoder, DecodesLikeOggdec) {
  zdtools::OggVorbisSpec spec;
  spec.Rate = 22050;
  // The 123 extra frames keep the length off a whole second: 44223 frames, 176892 bytes.
  Bytes ogg = zdtools::MakeOggVorbis(spec, zdtools::ToneSamples(22050, 2, 440, 22050 * 2 + 123, 0.7));
  Bytes reference = ReferenceDecode(ogg);
  ASSERT_EQ(reference.size(), (22050u * 2 + 123) * 4);
  OpenImage d(ogg);
  ASSERT_EQ(d.result, 0);
  const WAVEFORMATEX& f = d.converter.Format;
  EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.nSamplesPerSec, 22050u);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.nAvgBytesPerSec, 22050u * 4);
  EXPECT_EQ(d.converter.DataSize, static_cast<std::int64_t>(reference.size()));
  EXPECT_EQ(d.Whole(), reference);
  // A seek lands on the same frame as the reference's.
  ASSERT_EQ(SeekSoundDecoder(&d.converter, 10000), 0);
  // The seek counts frames and the read counts bytes: frame 10000 x 4 is byte 40000, and 4000
  // bytes are the next 1000 frames.
  Bytes part(4000);
  ASSERT_EQ(ReadSoundDecoder(&d.converter, part.data(), 4000), 4000u);
  EXPECT_EQ(part, Bytes(reference.begin() + 40000, reference.begin() + 44000));
}

TEST(OggVorbisDecoder, OneBytePerSampleIsUnsigned8Bit) {
  Bytes ogg = MonoVorbis(8000, 8000, {});
  const std::string in = "zd_ogg_8bit.ogg", out = "zd_ogg_8bit.raw";
  ASSERT_TRUE(zdtools::WriteFileBytes(in, ogg));
  // No byte order is given here, as a sample is a single byte.
  RunTool("oggdec -Q -R -b 8 -s 0 -o " + out + " " + in);
  Bytes reference = ReadFile(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  OpenImage d(ogg, 0, 1);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.converter.Format.wBitsPerSample, 8);
  EXPECT_EQ(d.converter.Format.nBlockAlign, 1);
  EXPECT_EQ(d.Whole(), reference);
}

TEST(OpusDecoder, ReportsFramesAt48kHzAndNoLoopPoints) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    // The loop tags are written on purpose: the checks below expect them to be ignored for Opus.
    Bytes opus = zdtools::MakeOggOpus(channels, zdtools::ToneSamples(48000, channels, 440, 48000, 0.5),
                                      {"LOOPSTART=100", "LOOPLENGTH=200"});
    ASSERT_FALSE(opus.empty());
    OpenImage d(opus);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.converter.Kind, SOUNDCONV_OPUS);
    EXPECT_EQ(d.converter.Format.nSamplesPerSec, 48000u);
    EXPECT_EQ(d.converter.Format.nChannels, channels);
    EXPECT_EQ(d.converter.Format.nBlockAlign, channels * 2);
    // Just the 48000 frames put in are counted, without the codec's lead-in: 192000 bytes for
    // stereo.
    EXPECT_EQ(GetSoundDecoderTotalBytes(&d.converter), 48000 * channels * 2);
    EXPECT_EQ(d.Whole().size(), 48000u * channels * 2);
    std::int64_t start = 0, end = 0;
    EXPECT_EQ(GetSoundDecoderLoopPoints(&d.converter, &start, &end), -1);
    EXPECT_EQ(start, -1);
  }
}

TEST(OggDecoders, SkipFlagsAndForeignDataRefuse) {
  Bytes vorbis = MonoVorbis(8000, 800, {});
  Bytes opus = zdtools::MakeOggOpus(1, zdtools::ToneSamples(48000, 1, 440, 4800, 0.5));
  // (The media framework, the chain's last try, reads both formats: it is left out here.)
  constexpr int kMf = SOUNDSKIP_MEDIA_FOUNDATION;
  // With its own decoder skipped, the image still passes through the others left in the chain, and
  // they must refuse it too.
  EXPECT_EQ(OpenImage(vorbis, SOUNDSKIP_OGG_VORBIS | kMf).result, -1);
  EXPECT_EQ(OpenImage(opus, SOUNDSKIP_OPUS | kMf).result, -1);
  // Each decoder takes only its own data.
  EXPECT_EQ(OpenImage(opus, SOUNDSKIP_OPUS | SOUNDSKIP_WAVE | kMf).result, -1);
  EXPECT_EQ(OpenImage(vorbis, SOUNDSKIP_OGG_VORBIS | SOUNDSKIP_WAVE | kMf).result, -1);
  // Truncated and foreign images never open.
  Bytes head(vorbis.begin(), vorbis.begin() + 60), foreign(500, 0x4F);
  // The foreign image repeats the letter O, the first byte of an Ogg page's "OggS" mark, so a
  // match on that byte alone is not enough to open it.
  EXPECT_EQ(OpenImage(head).result, -1);
  EXPECT_EQ(OpenImage(foreign).result, -1);
  // A stream cut in the middle of its audio decodes what it holds.
  Bytes part(vorbis.begin(), vorbis.begin() + vorbis.size() * 3 / 4);
  OpenImage cut(part);
  // Refusing the cut stream is accepted as well. If it opens, the decode must succeed and give no
  // more than the 800 frames of the whole sound.
  if (cut.result == 0) {
    EXPECT_LE(cut.Whole().size(), 800u * 2);
  }
}

}  // namespace
}  // namespace ZeDod
