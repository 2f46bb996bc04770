// AAC, FLAC, WMA and an MP3 of two rates through the whole decoder chain: each opens with the
// media framework's decoder and hands out what a plain libavcodec + libswresample decode of the
// file gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/ZeDodSource/Windows/ZdSoundConvertWin/media_foundation/MfSoundSupport.h"
#include "tests/support/PlainAudioDecode.h"

namespace zd_mf_test {
namespace {

struct FileCase {
  const char* name;
  int rate;
  int channels;
  double seconds;  // ffprobe's duration of the file
  int tolerance;   // largest difference from the plain decode, in steps of 16 bits
};

class MfSoundFiles : public MfSound, public ::testing::WithParamInterface<FileCase> {};

TEST_P(MfSoundFiles, OpensWithTheFilesFormatAndDecodesAsThePlainDecode) {
  const FileCase f = GetParam();
  const Bytes image = ReadData(f.name);
  ASSERT_FALSE(image.empty());
  ZeDod::OpenImage open(image);
  ASSERT_EQ(open.result, 0);
  ZeDod::SoundConverter& c = open.converter;
  EXPECT_EQ(c.Kind, ZeDod::SOUNDCONV_MEDIA_FOUNDATION);
  EXPECT_EQ(c.Format.wFormatTag, 1);
  EXPECT_EQ(c.Format.nSamplesPerSec, static_cast<DWORD>(f.rate));
  EXPECT_EQ(c.Format.nChannels, f.channels);
  EXPECT_EQ(c.Format.wBitsPerSample, 16);
  const int block = 2 * f.channels;
  EXPECT_EQ(c.Format.nBlockAlign, block);
  EXPECT_EQ(c.Format.nAvgBytesPerSec, static_cast<DWORD>(block * f.rate));
  EXPECT_EQ(c.BufferSize, (4096 + block - 1) / block * block);
  EXPECT_NEAR(static_cast<double>(c.DataSize), f.seconds * f.rate * block, block);
  EXPECT_EQ(ZeDod::GetSoundDecoderTotalBytes(&c), c.DataSize);

  const Bytes decoded = ReadToEnd(&c);
  zd_test::PlainAudio plain;
  ASSERT_TRUE(zd_test::DecodePlainAudio(DataPath(f.name), plain));
  ASSERT_EQ(plain.rate, f.rate);
  // The plain decode keeps the encoder's padding after the length the container declares (an
  // AAC track's last frame filled up to 1024 samples); the sound ends at that length.
  const auto declared = static_cast<std::size_t>(std::llround(f.seconds * f.rate)) * f.channels;
  if (plain.samples.size() > declared) plain.samples.resize(declared);
  ASSERT_EQ(decoded.size(), plain.samples.size() * 2);
  int worst = 0;
  std::size_t where = 0, first = 0, count = 0;
  for (std::size_t i = 0; i < plain.samples.size(); ++i) {
    const int ours = static_cast<std::int16_t>(decoded[2 * i] | decoded[2 * i + 1] << 8);
    if (std::abs(ours - plain.samples[i]) > 1 && count++ == 0) first = i;
    if (std::abs(ours - plain.samples[i]) > worst) {
      worst = std::abs(ours - plain.samples[i]);
      where = i;
    }
  }
  EXPECT_LE(worst, f.tolerance) << "at sample " << where / 2 << ", first " << first / 2 << ", " << count
                                 << " of " << plain.samples.size() / 2;
}

INSTANTIATE_TEST_SUITE_P(Files, MfSoundFiles,
                         ::testing::Values(FileCase{"a.m4a", 48000, 2, 2.0, 1}, FileCase{"a.flac", 48000, 2, 2.0, 0},
                                           FileCase{"a.wma", 48000, 2, 2.006, 1}),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                           std::string name = info.param.name;
                           return name.substr(name.find('.') + 1);
                         });

// The power of one frequency over a stretch of the left channel (Goertzel).
double Power(const Bytes& pcm, int channels, int rate, double from, double to, double hz) {
  const std::size_t first = static_cast<std::size_t>(from * rate), last = static_cast<std::size_t>(to * rate);
  const double k = 2 * std::cos(2 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t at = i * channels * 2;
    const double x = static_cast<std::int16_t>(pcm[at] | pcm[at + 1] << 8) / 32768.0;
    const double s = x + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

TEST_F(MfSound, AnMp3OfTwoRatesIsRefusedByTheCompressionManagerAndDecodedWholeAt48k) {
  const Bytes image = ReadData("mixed.mp3");
  ASSERT_FALSE(image.empty());
  {
    ZeDod::SoundConverter c{};
    ZeDod::MemoryStream* stream = ZeDod::CreateMemoryStream(image.data(), static_cast<std::uint32_t>(image.size()));
    c.Stream = ZeDod::StreamSource{ZeDod::GetMemoryStreamFunctions(), stream};
    EXPECT_EQ(ZeDod::OpenMp3Decoder(&c), -1);
    ZeDod::CloseMemoryStream(stream);
  }
  ZeDod::OpenImage open(image);
  ASSERT_EQ(open.result, 0);
  ZeDod::SoundConverter& c = open.converter;
  EXPECT_EQ(c.Kind, ZeDod::SOUNDCONV_MEDIA_FOUNDATION);
  ASSERT_EQ(c.Format.nSamplesPerSec, 48000u);
  ASSERT_EQ(c.Format.nChannels, 2);
  // The filter graph's try came first and failed for want of a graph.
  EXPECT_NE(log_.find("MP3変換用 NullRender の作成に失敗しました"), std::string::npos) << log_;
  const Bytes pcm = ReadToEnd(&c);
  const double seconds = static_cast<double>(pcm.size()) / 4 / 48000;
  EXPECT_GT(seconds, 1.95);
  EXPECT_LT(seconds, 2.2);
  const double first660 = Power(pcm, 2, 48000, 0.2, 0.8, 660), first440 = Power(pcm, 2, 48000, 0.2, 0.8, 440);
  const double second660 = Power(pcm, 2, 48000, 1.3, 1.9, 660), second440 = Power(pcm, 2, 48000, 1.3, 1.9, 440);
  EXPECT_GT(first660, 100 * first440);
  EXPECT_GT(second440, 100 * second660);
  EXPECT_GT(second440, first660 / 10) << "the second part is as loud";
}

// Seeks to the start again, to the middle of a sample and to a sample's first frame (48128 is
// an AAC frame's start): the position stays where it was asked, and what follows is the file's
// own samples from the next sample on, as reading through gave them. A WMA decoder's first
// frame is stamped two packets on: times count from it, else a seek lands 86 ms early. AAC's
// noise bands are drawn anew by the decoder a seek makes fresh, so there the samples agree
// only within that noise (below -50 dB; a sample off would leave nearly the whole signal).
TEST_F(MfSound, ASeekLandsOnTheSameSamplesAsReadingThrough) {
  const struct {
    const char* file;
    bool exact;
  } cases[] = {{"a.flac", true}, {"a.m4a", false}, {"a.wma", true}};
  for (const auto& c : cases) {
    for (const std::int64_t target : {48000, 48128}) {
      SCOPED_TRACE(std::string(c.file) + " " + std::to_string(target));
      const Bytes image = ReadData(c.file);
      ZeDod::OpenImage open(image);
      ASSERT_EQ(open.result, 0);
      const Bytes whole = ReadToEnd(&open.converter);
      ASSERT_EQ(ZeDod::SeekSoundDecoder(&open.converter, 0), 0);
      EXPECT_EQ(ReadToEnd(&open.converter), whole);
      ASSERT_EQ(ZeDod::SeekSoundDecoder(&open.converter, target), 0);
      EXPECT_EQ(open.converter.OutputPosition, target * 4);
      const Bytes rest = ReadToEnd(&open.converter);
      ASSERT_FALSE(rest.empty());
      ASSERT_LE(rest.size(), whole.size() - static_cast<std::size_t>(target) * 4);
      const std::size_t skipped = whole.size() - rest.size();
      EXPECT_LT(skipped - static_cast<std::size_t>(target) * 4, 4u * 4608) << "at most one sample is left out";
      const Bytes through(whole.begin() + static_cast<std::ptrdiff_t>(skipped), whole.end());
      if (c.exact) {
        EXPECT_EQ(through, rest);
        continue;
      }
      double signal = 0, difference = 0;
      for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
        const double a = static_cast<std::int16_t>(through[i] | (through[i + 1] << 8));
        const double b = static_cast<std::int16_t>(rest[i] | (rest[i + 1] << 8));
        signal += a * a;
        difference += (a - b) * (a - b);
      }
      EXPECT_LT(10 * std::log10(difference / signal), -50.0);
    }
  }
}

}  // namespace
}  // namespace zd_mf_test
