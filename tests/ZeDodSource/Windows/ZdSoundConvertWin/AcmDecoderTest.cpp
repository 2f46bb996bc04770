#include <cstring>
#include <vector>

#include "platform/kernel32/Kernel32Module.h"
#include "tests/ZeDodSource/Windows/ZdSoundConvertWin/AcmTestSupport.h"

namespace ZeDod {
namespace {

struct MpegReference {
  const char* file;
  int ffprobePackets;
  std::size_t mpg123Bytes;
  std::uint64_t mpg123Hash;
};

const MpegReference kMpegReferences[] = {
#include "tests/ZeDodSource/Windows/ZdSoundConvertWin/data/References.inc"
};

std::uint32_t IsoSamplesPerFrame(const Mp3FrameHeader& h) {
  if (h.Layer == 0) return 384;
  return (h.Layer == 2 && h.Version != 0) ? 576 : 1152;
}

// Every file decodes through the whole chain to what mpg123 gives for it, bit for bit, and
// its total is the frames ffprobe counts times the ISO samples per frame.
TEST_F(AcmDecoderTest, MpegFilesDecodeAsMpg123AndCountAsFfprobe) {
  for (const auto& ref : kMpegReferences) {
    SCOPED_TRACE(ref.file);
    Bytes file = ReadAcmFixture(ref.file);
    ASSERT_FALSE(file.empty());
    OpenImage open(file);
    ASSERT_EQ(open.result, 0);
    EXPECT_EQ(open.converter.Kind, SOUNDCONV_ACM);
    Mp3FrameHeader first{};
    ASSERT_EQ(ParseMpegAudioFrameHeader(file.data() + open.converter.DataStart, &first), 0);
    int frames = ref.ffprobePackets;
    // ffprobe takes the junk tail for one more packet; the walk ends at the last real frame.
    if (std::strcmp(ref.file, "junk-after.mp3") == 0) frames -= 1;
    std::int64_t blockAlign = first.Channels * 2;
    EXPECT_EQ(GetSoundDecoderTotalBytes(&open.converter), std::int64_t{frames} * IsoSamplesPerFrame(first) * blockAlign);
    EXPECT_EQ(open.converter.Format.nSamplesPerSec, first.SampleRate);
    EXPECT_EQ(open.converter.Format.nChannels, first.Channels);
    EXPECT_EQ(open.converter.BufferSize, std::int64_t{open.converter.Format.nAvgBytesPerSec} * 4 / 3);
    Bytes pcm = open.Whole();
    EXPECT_EQ(pcm.size(), ref.mpg123Bytes);
    EXPECT_EQ(Fnv1a64(pcm), ref.mpg123Hash);
  }
}

TEST_F(AcmDecoderTest, TagsBoundTheFrameWalk) {
  Bytes v1 = ReadAcmFixture("id3v1.mp3");
  Bytes v23 = ReadAcmFixture("id3v23.mp3");
  Bytes v24 = ReadAcmFixture("id3v24-footer.mp3");
  Bytes junk = ReadAcmFixture("junk-after.mp3");
  OpenImage o1(v1), o23(v23), o24(v24), oj(junk);
  ASSERT_EQ(o1.result, 0);
  ASSERT_EQ(o23.result, 0);
  ASSERT_EQ(o24.result, 0);
  ASSERT_EQ(oj.result, 0);
  // The "TAG" block is left out of the coded data.
  EXPECT_EQ(std::memcmp(v1.data() + v1.size() - 128, "TAG", 3), 0);
  EXPECT_EQ(o1.converter.DataStart + o1.converter.DataSize, static_cast<std::int64_t>(v1.size()) - 128);
  // The ID3v2.4 footer: the walk starts 10 + payload + 10 bytes in (the audio was written
  // straight after the footer).
  std::int64_t payload = v24[9];
  EXPECT_EQ(o24.converter.DataStart, 10 + payload + 10);
  EXPECT_EQ(o24.converter.DataSize, o1.converter.DataSize);
  // ID3v2.3: the size bytes, 7 bits each, put the first frame right after the tag.
  std::int64_t v23Size = ((v23[6] * 128 + v23[7]) * 128 + v23[8]) * 128 + v23[9] + 10;
  EXPECT_GE(o23.converter.DataStart, v23Size);
  EXPECT_EQ(v23[o23.converter.DataStart], 0xFF);
  // Junk without a sync after the last frame: the data ends at the last frame.
  EXPECT_EQ(oj.converter.DataSize, o1.converter.DataSize);
  EXPECT_EQ(GetSoundDecoderTotalBytes(&oj.converter), GetSoundDecoderTotalBytes(&o1.converter));
}

TEST_F(AcmDecoderTest, SmallOrMixedFilesAreRefused) {
  // 48 kHz frames followed by 44.1 kHz ones: the second pass meets another rate. (The tries
  // after the compression manager's, which read such files, are left out here.)
  constexpr int kNoLaterTries = SOUNDSKIP_DSHOW_MP3 | SOUNDSKIP_MEDIA_FOUNDATION;
  Bytes mixed = ReadAcmFixture("mixed-rate.mp3");
  OpenImage m(mixed, kNoLaterTries);
  EXPECT_EQ(m.result, -1);
  // A file of 128 bytes or fewer is not tested for "TAG" (taken for one, it would cut the
  // data to nothing): one tiny frame padded to 128 bytes opens, its data ending at the frame.
  Bytes tiny = ReadAcmFixture("mpeg25-11k.mp3");
  Mp3FrameHeader h{};
  std::size_t at = 0;
  while (at + 4 < tiny.size() && ParseMpegAudioFrameHeader(tiny.data() + at, &h) != 0) ++at;
  ASSERT_EQ(ParseMpegAudioFrameHeader(tiny.data() + at, &h), 0);
  ASSERT_LE(h.FrameLength, 128u);
  Bytes one(tiny.begin() + static_cast<std::ptrdiff_t>(at), tiny.begin() + static_cast<std::ptrdiff_t>(at + h.FrameLength));
  one.resize(128, 0);
  std::memcpy(one.data() + h.FrameLength, "TAG", 3);
  {
    OpenImage o(one, SOUNDSKIP_ACM_WAVE);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.converter.DataSize, std::int64_t{h.FrameLength});
    // Nothing but garbage has no frame.
    Bytes garbage(400, 0x11);
    OpenImage g(garbage);
    EXPECT_EQ(g.result, -1);
  }
  // Without the library's functions every open is refused.
  TerminatePlatformSoundDecoders();
  Bytes good = ReadAcmFixture("mpeg1-128.mp3");
  OpenImage unloaded(good, kNoLaterTries);
  EXPECT_EQ(unloaded.result, -1);
}

TEST_F(AcmDecoderTest, HeaderParseFollowsTheIsoTables) {
  struct Case {
    std::uint8_t b[4];
    int result;
    std::uint32_t rate, bitRate, length, samples;
    std::uint8_t channels;
  } cases[] = {
      {{0xFF, 0xFB, 0x90, 0x40}, 0, 44100, 128, 417, 1152, 2},   // MPEG-1 Layer III 128k
      {{0xFF, 0xFB, 0x92, 0xC0}, 0, 44100, 128, 418, 1152, 1},   // padded, single channel
      {{0xFF, 0xF3, 0x40, 0x40}, 0, 22050, 32, 104, 576, 2},     // MPEG-2 Layer III 32k
      {{0xFF, 0xF3, 0x42, 0x40}, 0, 22050, 32, 105, 576, 2},     // ... padded
      {{0xFF, 0xE3, 0x20, 0x40}, 0, 11025, 16, 104, 576, 2},     // MPEG-2.5 Layer III 16k
      {{0xFF, 0xFD, 0x90, 0x40}, 0, 44100, 160, 522, 1152, 2},   // MPEG-1 Layer II 160k
      {{0xFF, 0xF5, 0x84, 0x40}, 0, 24000, 64, 384, 1152, 2},    // MPEG-2 Layer II 64k @ 24k
      {{0xFF, 0xFF, 0x90, 0x40}, 0, 44100, 288, 312, 384, 2},    // MPEG-1 Layer I 288k
      {{0xFF, 0xF7, 0x80, 0x40}, 0, 22050, 128, 276, 384, 2},    // MPEG-2 Layer I 128k
      {{0xFF, 0xFB, 0x00, 0x40}, 0, 44100, 0, 0, 1152, 2},       // free format: length 0
      {{0xFF, 0xEB, 0x90, 0x40}, -1, 0, 0, 0, 0, 0},             // version 1 reserved
      {{0xFF, 0xF9, 0x90, 0x40}, -1, 0, 0, 0, 0, 0},             // layer 0 reserved
      {{0xFF, 0xFB, 0xF0, 0x40}, -1, 0, 0, 0, 0, 0},             // bit-rate index 15
      {{0xFF, 0xFB, 0x9C, 0x40}, -1, 0, 0, 0, 0, 0},             // rate index 3
      {{0xFE, 0xFB, 0x90, 0x40}, -2, 0, 0, 0, 0, 0},             // no sync
      {{0xFF, 0xDB, 0x90, 0x40}, -2, 0, 0, 0, 0, 0},             // top bits of byte 1 not all set
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.b[1]) << " " << int(c.b[2]));
    Mp3FrameHeader h{};
    ASSERT_EQ(ParseMpegAudioFrameHeader(c.b, &h), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(h.SampleRate, c.rate);
    EXPECT_EQ(h.BitRate, c.bitRate);
    EXPECT_EQ(h.FrameLength, c.length);
    EXPECT_EQ(h.SamplesPerFrame, c.samples);
    EXPECT_EQ(h.Channels, c.channels);
  }
}

}  // namespace
}  // namespace ZeDod

namespace ZeDod {
namespace {

// Damaged copies of every kept file (bytes overwritten at places a fixed generator picks)
// open or are refused, and decode whatever they hold, without reading or writing out of
// bounds (the sanitizers watch) and within the total they announce.
TEST_F(AcmDecoderTest, DamagedFilesNeverCrash) {
  const char* files[] = {"mpeg1-128.mp3", "mpeg2-22k.mp3", "vbr.mp3", "id3v24-footer.mp3", "layer2.mp2",
                         "ms-adpcm.wav",  "ima-adpcm.wav", "alaw.wav", "pcm24.wav"};
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  int opened = 0;
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const Bytes file = ReadAcmFixture(name);
    for (int variant = 0; variant < 24; ++variant) {
      Bytes damaged = file;
      int hits = 1 + static_cast<int>(next() % 8);
      // Early variants hit the headers, later ones anywhere.
      std::size_t span = variant < 12 ? std::min<std::size_t>(damaged.size(), 96) : damaged.size();
      for (int i = 0; i < hits; ++i) damaged[(next() >> 8) % span] = static_cast<std::uint8_t>(next() >> 16);
      OpenImage open(damaged);
      if (open.result != 0) continue;
      ++opened;
      std::int64_t total = GetSoundDecoderTotalBytes(&open.converter);
      Bytes pcm = open.Whole();
      EXPECT_LE(static_cast<std::int64_t>(pcm.size()), total);
    }
  }
  // Most damaged copies still open: the decode paths, not only the refusals, were exercised.
  EXPECT_GT(opened, 100);
}

// A stereo IMA ADPCM file whose data chunk is empty, with bytes after it: taking the coded
// data whole reads nothing into its one-byte block, so the heap's guard bytes stay intact
// (a zero-byte read once copied the file's whole rest there) and the sound is empty.
TEST_F(AcmDecoderTest, EmptyDataChunkReadsNothing) {
  auto le16 = [](Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto le32 = [&](Bytes& b, std::uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
  };
  auto tag = [](Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); };
  Bytes file;
  tag(file, "RIFF");
  le32(file, 0);  // set below
  tag(file, "WAVE");
  tag(file, "fmt ");
  le32(file, 20);
  le16(file, 0x11);  // IMA ADPCM
  le16(file, 2);
  le32(file, 8000);
  le32(file, 8110);
  le16(file, 512);  // 505 samples a channel in each block
  le16(file, 4);
  le16(file, 2);
  le16(file, 505);
  tag(file, "fact");
  le32(file, 4);
  le32(file, 4000);
  tag(file, "data");
  le32(file, 0);
  for (int i = 0; i < 1200; ++i) file.push_back(static_cast<std::uint8_t>(i * 37));
  const std::uint32_t riff = static_cast<std::uint32_t>(file.size() - 8);
  std::memcpy(file.data() + 4, &riff, 4);
  ASSERT_EQ(MemoryErrorCheck(), 0);
  {
    OpenImage open(file, SOUNDSKIP_WAVE | SOUNDSKIP_OGG_VORBIS | SOUNDSKIP_OPUS);
    EXPECT_EQ(MemoryErrorCheck(), 0);
    if (open.result == 0) {
      EXPECT_EQ(open.converter.Kind, SOUNDCONV_ACM);
      EXPECT_TRUE(open.Whole().empty());
    }
  }
  EXPECT_EQ(MemoryErrorCheck(), 0);
}

// The library is used only when every function it should export is there: one missing
// refuses both openings, which take the next decoder of the chain instead.
TEST_F(AcmDecoderTest, ALibraryLackingAFunctionIsNeverUsed) {
  constexpr int kOnlyAcmWave = SOUNDSKIP_ACM_MP3 | SOUNDSKIP_DSHOW_MP3 | SOUNDSKIP_MEDIA_FOUNDATION;
  constexpr int kOnlyAcm = SOUNDSKIP_DSHOW_MP3 | SOUNDSKIP_MEDIA_FOUNDATION;
  const Bytes wave = ReadAcmFixture("ima-adpcm.wav");
  const Bytes mp3 = ReadAcmFixture("mpeg1-128.mp3");
  {
    OpenImage w(wave, kOnlyAcmWave);
    OpenImage m(mp3, kOnlyAcm);
    ASSERT_EQ(w.result, 0) << "with the whole library both open";
    ASSERT_EQ(m.result, 0);
  }
  TerminatePlatformSoundDecoders();
  // The compression manager without acmStreamSize, the last function an opening calls.
  static const ZdModuleExport kWithoutStreamSize[] = {
      {"acmFormatSuggest", reinterpret_cast<FARPROC>(&acmFormatSuggest)},
      {"acmStreamOpen", reinterpret_cast<FARPROC>(&acmStreamOpen)},
      {"acmStreamClose", reinterpret_cast<FARPROC>(&acmStreamClose)},
      {"acmMetrics", reinterpret_cast<FARPROC>(&acmMetrics)},
      {"acmStreamPrepareHeader", reinterpret_cast<FARPROC>(&acmStreamPrepareHeader)},
      {"acmStreamConvert", reinterpret_cast<FARPROC>(&acmStreamConvert)},
      {"acmStreamUnprepareHeader", reinterpret_cast<FARPROC>(&acmStreamUnprepareHeader)},
  };
  ZdRegisterModule({"msacm32.dll", kWithoutStreamSize, 7, nullptr, nullptr});
  EXPECT_EQ(InitializePlatformSoundDecoders(), -1);
  for (int start = 0; start < 2; ++start) {
    OpenImage w(wave, kOnlyAcmWave);
    OpenImage m(mp3, kOnlyAcm);
    EXPECT_EQ(w.result, -1) << start;
    EXPECT_EQ(m.result, -1) << start;
    InitializePlatformSoundDecoders();  // the held library is not looked at again
  }
  TerminatePlatformSoundDecoders();
  ZdRegisterAcmModule();
  ASSERT_EQ(InitializePlatformSoundDecoders(), 0);
}

}  // namespace
}  // namespace ZeDod
