#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tests/ZeDodSource/Windows/ZdSoundConvertWin/AcmTestSupport.h"

namespace ZeDod {
namespace {

// Only the compression manager's WAVE open is tried.
constexpr int kAcmWaveOnly = 0x7F & ~SOUNDSKIP_ACM_WAVE;

std::int16_t SampleAt(const Bytes& pcm, std::size_t i) {
  return static_cast<std::int16_t>(pcm[i * 2] | (pcm[i * 2 + 1] << 8));
}

// Compressed WAVE files decode to what sox decodes them to: G.711 and 16-bit PCM exactly,
// ADPCM within 1 LSB, 24-bit (sox dithers when it narrows) within 2 LSB. The totals come from
// the codec's whole blocks; sox may hand out up to a block more or less.
TEST_F(AcmDecoderTest, CompressedWaveMatchesSox) {
  struct Case {
    const char* name;
    int tolerance;
    WORD tag;
    WORD channels;
  } cases[] = {
      {"alaw", 0, 6, 1},      {"ulaw", 0, 7, 2},     {"ms-adpcm", 1, 2, 1},
      {"ima-adpcm", 1, 0x11, 2}, {"pcm24", 2, 0xFFFE, 2}, {"pcm6ch", 0, 0xFFFE, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = ReadAcmFixture(std::string(c.name) + ".wav");
    Bytes ref = ReadAcmFixture(std::string(c.name) + ".ref.raw");
    ASSERT_FALSE(file.empty());
    OpenImage open(file, kAcmWaveOnly);
    ASSERT_EQ(open.result, 0);
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(open.converter.Acm.SourceFormat)->wFormatTag, c.tag);
    EXPECT_EQ(open.converter.Format.nChannels, c.channels);
    EXPECT_EQ(open.converter.Format.wBitsPerSample, 16);
    EXPECT_EQ(open.converter.Format.nSamplesPerSec, 8000u);
    EXPECT_EQ(open.converter.BufferSize, std::int64_t{open.converter.Format.nAvgBytesPerSec});
    std::int64_t total = GetSoundDecoderTotalBytes(&open.converter);
    Bytes pcm = open.Whole();
    EXPECT_EQ(static_cast<std::int64_t>(pcm.size()), total);
    std::size_t block = 512u * c.channels * 2;
    EXPECT_LE(std::max(pcm.size(), ref.size()) - std::min(pcm.size(), ref.size()), block);
    std::size_t n = std::min(pcm.size(), ref.size()) / 2;
    int worst = 0;
    for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(SampleAt(pcm, i) - SampleAt(ref, i)));
    EXPECT_LE(worst, c.tolerance);
  }
}

// A RIFF WAVE image of the given chunks (id, body), sizes and pad bytes filled in.
Bytes RiffOf(const std::vector<std::pair<std::string, Bytes>>& chunks) {
  Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const auto& [id, body] : chunks) {
    out.insert(out.end(), id.begin(), id.end());
    std::uint32_t size = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    if (size & 1) out.push_back(0);
  }
  std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  return out;
}

Bytes FormatBody(WORD tag, WORD channels, DWORD rate, WORD blockAlign, WORD bits, const Bytes& extra = {}) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.nAvgBytesPerSec = rate * blockAlign;
  f.nBlockAlign = blockAlign;
  f.wBitsPerSample = bits;
  f.cbSize = static_cast<WORD>(extra.size());
  Bytes body(sizeof f);
  std::memcpy(body.data(), &f, sizeof f);
  body.insert(body.end(), extra.begin(), extra.end());
  return body;
}

TEST_F(AcmDecoderTest, WaveChunkOrderAndFormatChecks) {
  Bytes fmt = FormatBody(6, 1, 8000, 1, 8);
  Bytes data(1000, 0xD5);  // A-law silence
  Bytes list = {'I', 'N', 'F', 'O'};
  struct Case {
    const char* what;
    Bytes image;
    int result;
  } cases[] = {
      {"fmt first", RiffOf({{"fmt ", fmt}, {"data", data}}), 0},
      {"bext first is skipped", RiffOf({{"bext", Bytes(603, 1)}, {"fmt ", fmt}, {"data", data}}), 0},
      {"LIST before fmt", RiffOf({{"LIST", list}, {"fmt ", fmt}, {"data", data}}), -1},
      {"LIST between fmt and data", RiffOf({{"fmt ", fmt}, {"LIST", list}, {"data", data}}), 0},
      {"no data", RiffOf({{"fmt ", fmt}}), -1},
      {"no channels", RiffOf({{"fmt ", FormatBody(6, 0, 8000, 1, 8)}, {"data", data}}), -1},
      {"no block align", RiffOf({{"fmt ", FormatBody(6, 1, 8000, 0, 8)}, {"data", data}}), -1},
      {"no rate", RiffOf({{"fmt ", FormatBody(6, 1, 0, 1, 8)}, {"data", data}}), -1},
      {"no codec here (GSM)", RiffOf({{"fmt ", FormatBody(0x31, 1, 8000, 65, 0, {0x40, 0x01})}, {"data", data}}), -1},
  };
  // A data size past the end of the file: what the file holds plays.
  Bytes cut = RiffOf({{"fmt ", fmt}, {"data", data}});
  cut[cut.size() - 1000 - 4 + 1] = 0xFF;  // the size's second byte: 1000 + 0xFC00
  {
    OpenImage open(cut, kAcmWaveOnly);
    ASSERT_EQ(open.result, 0);
    EXPECT_EQ(open.converter.DataSize, 1000);
    EXPECT_EQ(open.Whole().size(), 2000u);
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenImage open(c.image, kAcmWaveOnly);
    ASSERT_EQ(open.result, c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(open.converter.DataSize, 1000);
    // No total of its own: the stream's size for the whole data, one 16-bit sample a byte.
    EXPECT_EQ(GetSoundDecoderTotalBytes(&open.converter), 2000);
    Bytes pcm = open.Whole();
    ASSERT_EQ(pcm.size(), 2000u);
    EXPECT_EQ(SampleAt(pcm, 500), 8);  // A-law 0xD5 is the smallest positive step
  }
}

// Blocks larger than one conversion's usual 2048 coded bytes, and with more output than one
// second, still convert (whole blocks).
TEST_F(AcmDecoderTest, BlocksOverTwoKilobytesConvert) {
  constexpr WORD kAlign = 4096;
  Bytes extra = {0xF9, 0x1F};  // samples per block: (4096 - 4) * 2 + 1 = 8185
  // At 8 kHz one block (8185 samples) outlasts the usual one-second buffer too.
  Bytes fmt = FormatBody(0x11, 1, 8000, kAlign, 4, extra);
  Bytes data(2 * kAlign, 0);
  for (int b = 0; b < 2; ++b) {
    data[b * kAlign] = 0xE8;  // first sample 1000, step index 0, and all-zero nibbles after
    data[b * kAlign + 1] = 0x03;
  }
  OpenImage open(RiffOf({{"fmt ", fmt}, {"data", data}}), kAcmWaveOnly);
  ASSERT_EQ(open.result, 0);
  EXPECT_EQ(open.converter.BufferSize, 8185 * 2);
  Bytes pcm = open.Whole();
  ASSERT_EQ(pcm.size(), 2u * 8185 * 2);
  EXPECT_EQ(SampleAt(pcm, 0), 1000);
  EXPECT_EQ(SampleAt(pcm, 8185 * 2 - 1), 1000);
}

}  // namespace
}  // namespace ZeDod
