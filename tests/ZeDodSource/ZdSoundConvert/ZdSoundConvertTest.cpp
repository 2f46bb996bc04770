#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdSoundConvert/DecoderTestSupport.h"
#include "platform/acm/AcmModule.h"
#include "tools/sound/WaveWriter.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"
#include "tests/support/QuitRequestScope.h"

namespace ZeDod {
namespace {

Bytes ReadData(const std::string& name) {
  std::ifstream in(std::string(ZD_TEST_DATA_DIR) + "/data/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Signed16FromUnsigned8(const Bytes& in) {
  Bytes out;
  for (std::uint8_t v : in) {
    std::uint16_t s = static_cast<std::uint16_t>((v - 128) * 256);
    out.push_back(static_cast<std::uint8_t>(s));
    out.push_back(static_cast<std::uint8_t>(s >> 8));
  }
  return out;
}

TEST(WaveDecoder, DecodesLikeSox) {
  struct Case {
    const char* wav;
    const char* raw;
    int bits;
  } cases[] = {{"tone16.wav", "tone16.raw", 16}, {"tone8.wav", "tone8.raw", 8}, {"tonef32.wav", "tonef32.raw", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wav);
    Bytes image = ReadData(c.wav);
    ASSERT_FALSE(image.empty());
    OpenImage open(image);
    ASSERT_EQ(open.result, 0);
    EXPECT_EQ(open.converter.Kind, SOUNDCONV_WAVE);
    EXPECT_EQ(open.converter.Format.wBitsPerSample, c.bits);
    Bytes decoded = open.Whole();
    if (c.bits == 8) decoded = Signed16FromUnsigned8(decoded);
    EXPECT_EQ(decoded, ReadData(c.raw));
  }
}

TEST(WaveDecoder, FloatSamplesScaleTruncateAndClamp) {
  std::vector<float> samples = {1.0f, -1.0f, 0.5f, 2.5f, -3.0f, 0.00005f};
  Bytes data(samples.size() * 4);
  std::memcpy(data.data(), samples.data(), data.size());
  zdtools::WaveSpec spec;
  spec.FormatTag = 3;
  spec.Bits = 32;
  Bytes image = zdtools::MakeWave(spec, data);
  OpenImage open(image);
  ASSERT_EQ(open.result, 0);
  EXPECT_EQ(GetSoundDecoderTotalBytes(&open.converter), 12);
  Bytes out = open.Whole();
  ASSERT_EQ(out.size(), 12u);
  std::int16_t v[6];
  std::memcpy(v, out.data(), 12);
  // x 32768, toward zero, kept to the 16-bit range: 0.00005 x 32768 = 1.6384.
  const std::int16_t expected[6] = {32767, -32768, 16384, 32767, -32768, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i], expected[i]) << i;
}

// A whole sound of more than 4 MiB is decoded in pieces, straight PCM and converted samples
// alike, to the same bytes; a request to quit ends such a decode between its pieces (-1, no
// block handed out), while a sound of 4 MiB is still decoded whole.
TEST(WaveDecoder, ARequestToQuitEndsTheDecodeOfALongSound) {
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  // 16-bit stereo frames counting up, one frame past 4 MiB, and exactly 4 MiB.
  const auto counting = [](std::size_t bytes) {
    Bytes data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    return data;
  };
  const Bytes longPcm = counting(kPiece + 4), piecePcm = counting(kPiece);
  // Float samples of 0.5 (16384 once converted), one sample past 4 MiB of output.
  const std::size_t floats = kPiece / 2 + 1;
  Bytes floatData(floats * 4);
  for (std::size_t i = 0; i < floats; ++i) {
    const float half = 0.5f;
    std::memcpy(floatData.data() + i * 4, &half, 4);
  }
  zdtools::WaveSpec floatSpec;
  floatSpec.FormatTag = 3;
  floatSpec.Bits = 32;
  floatSpec.Channels = 1;
  const Bytes longPcmImage = zdtools::MakeWave(zdtools::WaveSpec{}, longPcm);
  const Bytes pieceImage = zdtools::MakeWave(zdtools::WaveSpec{}, piecePcm);
  const Bytes floatImage = zdtools::MakeWave(floatSpec, floatData);
  {
    OpenImage pcm(longPcmImage);
    EXPECT_TRUE(pcm.Whole() == longPcm);
    OpenImage converted(floatImage);
    const Bytes out = converted.Whole();
    ASSERT_EQ(out.size(), floats * 2);
    std::int16_t first = 0, last = 0;
    std::memcpy(&first, out.data(), 2);
    std::memcpy(&last, out.data() + out.size() - 2, 2);
    EXPECT_EQ(first, 16384);
    EXPECT_EQ(last, 16384);
  }
  zd_test::QuitRequestScope quit;
  for (const Bytes* image : {&longPcmImage, &floatImage}) {
    OpenImage open(*image);
    ASSERT_EQ(open.result, 0);
    WAVEFORMATEX f{};
    void* data = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(DecodeWholeSound(&open.converter, &f, &data, &size), -1);
  }
  OpenImage piece(pieceImage);
  EXPECT_TRUE(piece.Whole() == piecePcm);
}

TEST(WaveDecoder, SixteenByteFormatTakesBitsFromBlockAlign) {
  zdtools::WaveSpec spec;
  spec.Channels = 2;
  spec.Bits = 16;  // the bits field is wrong on purpose
  spec.BlockAlign = 6;
  spec.FormatBodySize = 16;
  Bytes image = zdtools::MakeWave(spec, Bytes(12, 0x11));
  OpenImage open(image);
  ASSERT_EQ(open.result, 0);
  EXPECT_EQ(open.converter.Format.wBitsPerSample, 24);
  EXPECT_EQ(open.converter.Format.cbSize, 0);
}

TEST(WaveDecoder, LoopPointsFromSampleChunk) {
  struct Case {
    std::vector<zdtools::WaveChunk> before, after;
    int result;
    std::int64_t start, end;
  } cases[] = {
      {{zdtools::MakeSampleChunk(3, 9)}, {}, 0, 3, 9},
      {{}, {zdtools::MakeSampleChunk(4, 7)}, 0, 4, 7},
      {{zdtools::MakeSampleChunk(3, 9)}, {zdtools::MakeSampleChunk(4, 7)}, 0, 4, 7},
      {{zdtools::MakeSampleChunk(3, 9, 59)}, {}, -1, -1, -1},
      {{}, {}, -1, -1, -1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    zdtools::WaveSpec spec;
    spec.Before = cases[i].before;
    spec.After = cases[i].after;
    Bytes image = zdtools::MakeWave(spec, Bytes(40, 0));
    OpenImage open(image);
    ASSERT_EQ(open.result, 0);
    std::int64_t start = 0, end = 0;
    EXPECT_EQ(GetSoundDecoderLoopPoints(&open.converter, &start, &end), cases[i].result);
    EXPECT_EQ(start, cases[i].start);
    EXPECT_EQ(end, cases[i].end);
  }
}

TEST(WaveDecoder, RefusesFormatsItCannotRead) {
  struct Case {
    std::uint16_t tag, channels, align;
    std::uint32_t avg;
  } cases[] = {
      {2, 2, 4, 0},          // ADPCM goes on to the next decoder
      {0x55, 2, 4, 0},       // MP3 in WAVE
      {0xFFFE, 2, 4, 0},     // extensible
      {1, 0, 4, 0},          // no channels
      {1, 2, 0, 0},          // no block size
      {1, 2, 4, 0xFFFFFFFF}, // marks a zero byte rate below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    zdtools::WaveSpec spec;
    spec.FormatTag = c.tag;
    spec.Channels = c.channels;
    spec.BlockAlign = c.align;
    if (c.channels == 0) spec.BlockAlign = 4;
    if (c.align == 0 && c.channels != 0) {
      spec.Bits = 0;
      spec.BlockAlign = 0;
    }
    Bytes image = zdtools::MakeWave(spec, Bytes(16, 0));
    if (c.avg == 0xFFFFFFFF) std::memset(image.data() + 28, 0, 4);
    // The WAVE decoder alone: the platform's tries after it (the media framework reads some of
    // these) are left out.
    OpenImage open(image, SOUNDSKIP_ACM_WAVE | SOUNDSKIP_ACM_MP3 | SOUNDSKIP_DSHOW_MP3 | SOUNDSKIP_MEDIA_FOUNDATION);
    EXPECT_EQ(open.result, -1);
    EXPECT_EQ(open.converter.Open, 0);
    // The stream is left at its start for whoever tries next.
    EXPECT_EQ(MemoryStreamTell(open.stream), 0);
  }
}

TEST(WaveDecoder, DataLongerThanTheStreamEndsAtTheRealBytes) {
  zdtools::WaveSpec spec;
  spec.DataSizeField = 1000000;
  Bytes pcm = zdtools::Pcm16Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});  // five frames, 20 bytes
  Bytes image = zdtools::MakeWave(spec, pcm);
  {
    OpenImage open(image);
    ASSERT_EQ(open.result, 0);
    EXPECT_EQ(open.Whole(), pcm);
  }
  OpenImage open(image);
  ASSERT_EQ(open.result, 0);
  Bytes out(100, 0xEE);
  EXPECT_EQ(ReadSoundDecoder(&open.converter, out.data(), 100), 20u);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), out.begin()));
  EXPECT_EQ(IsSoundDecoderAtEnd(&open.converter), 1);
  EXPECT_EQ(ReadSoundDecoder(&open.converter, out.data(), 100), 0u);
}

TEST(WaveDecoder, AHugeRateDoesNotDecideTheBlockSize) {
  // 600 MHz headers ask for one-second blocks of 2.4 GB; the decoder reads them in bounded
  // blocks and hands out the same samples.
  for (std::uint16_t tag : {std::uint16_t{1}, std::uint16_t{3}}) {
    SCOPED_TRACE(tag);
    zdtools::WaveSpec spec;
    spec.FormatTag = tag;
    spec.Rate = 600000000;
    spec.Bits = tag == 3 ? 32 : 16;
    Bytes data(tag == 3 ? 8 * 1000 : 4 * 1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    if (tag == 3) {
      for (std::size_t i = 0; i < data.size(); i += 4) {
        float v = static_cast<float>(i % 200) / 400.0f;
        std::memcpy(&data[i], &v, 4);
      }
    }
    Bytes image = zdtools::MakeWave(spec, data);
    OpenImage open(image);
    ASSERT_EQ(open.result, 0);
    EXPECT_LE(open.converter.BufferSize, 1 << 20);
    Bytes whole = open.Whole();
    ASSERT_EQ(whole.size(), 4000u);
    if (tag == 1) {
      EXPECT_EQ(whole, data);
    } else {
      // Sample 25 is the float at byte 100: 100 / 400, so 0.25 x 32768.
      EXPECT_EQ(whole[2 * 25] | whole[2 * 25 + 1] << 8, 8192);
    }
  }
}

TEST(SoundConverter, ReadSeekAndCloseRules) {
  Bytes pcm = zdtools::Pcm16Bytes({10, 11, 20, 21, 30, 31, 40, 41, 50, 51, 60, 61, 70, 71, 80, 81});
  Bytes image = zdtools::MakeWave(zdtools::WaveSpec{}, pcm);
  OpenImage open(image);
  ASSERT_EQ(open.result, 0);
  std::uint8_t b[4];
  EXPECT_EQ(ReadSoundDecoder(&open.converter, b, 0), 0u);
  // Within 16 bytes of the output position a seek changes nothing (8 bytes here).
  EXPECT_EQ(SeekSoundDecoder(&open.converter, 2), 0);
  ASSERT_EQ(ReadSoundDecoder(&open.converter, b, 4), 4u);
  EXPECT_EQ(b[0], 10);
  EXPECT_EQ(SeekSoundDecoder(&open.converter, 6), 0);
  ASSERT_EQ(ReadSoundDecoder(&open.converter, b, 4), 4u);
  EXPECT_EQ(b[0], 70);
  ZdRegisterAcmModule();  // the platform decoders start by loading it
  EXPECT_EQ(StartPlatformSoundDecoders(), 0);
  EXPECT_EQ(StartPlatformSoundDecoders(), -1);
  EXPECT_EQ(EndPlatformSoundDecoders(), 0);
  EXPECT_EQ(EndPlatformSoundDecoders(), -1);
  // Only the Ogg Vorbis try remains with these flags: a WAVE is refused.
  OpenImage oggOnly(image, static_cast<int>(0xFFFFFFFD));
  EXPECT_EQ(oggOnly.result, -1);
  SoundConverter closed{};
  EXPECT_EQ(CloseSoundDecoder(&closed), -1);
}

}  // namespace
}  // namespace ZeDod
