// A free-format MP3 (lame --freeformat: no bit-rate index in its frame headers) plays: the
// compression manager's walk refuses it, and libmpg123 decodes it whole, sample for sample as
// libmpg123's own file reader does; reads from a seek go on from that sample.
#include <mpg123.h>

#include <cstring>
#include <vector>

#include "tests/ZeDodSource/Windows/ZdSoundConvertWin/AcmTestSupport.h"

namespace ZeDod {
namespace {

const std::string kFreeFormatMp3 =
    std::string(ZD_SOURCE_ROOT) + "/tests/ZeDodSource/Windows/ZdSoundConvertWin/media_foundation/data/free.mp3";

// libmpg123's decode of the file as it reads files itself, as 16-bit samples.
Bytes FreeFormatReference(long* rate, int* channels) {
  Bytes pcm;
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  int encoding = 0;
  if (h == nullptr || mpg123_open(h, kFreeFormatMp3.c_str()) != MPG123_OK ||
      mpg123_getformat(h, rate, channels, &encoding) != MPG123_OK) {
    if (h != nullptr) mpg123_delete(h);
    return pcm;
  }
  mpg123_format_none(h);
  mpg123_format(h, *rate, *channels, MPG123_ENC_SIGNED_16);
  for (;;) {
    unsigned char block[4096];
    std::size_t got = 0;
    const int r = mpg123_read(h, block, sizeof block, &got);
    pcm.insert(pcm.end(), block, block + got);
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
  }
  mpg123_delete(h);
  return pcm;
}

TEST_F(AcmDecoderTest, AFreeFormatMp3DecodesThroughMpg123WhenTheWalkRefusesIt) {
  const Bytes file = ReadAcmFixture("../media_foundation/data/free.mp3");
  ASSERT_GT(file.size(), 1000u);
  Mp3FrameHeader first{};
  ASSERT_EQ(ParseMpegAudioFrameHeader(file.data(), &first), 0);
  ASSERT_EQ(first.BitRateIndex, 0) << "the fixture is free format";
  long rate = 0;
  int channels = 0;
  const Bytes reference = FreeFormatReference(&rate, &channels);
  ASSERT_EQ(rate, 48000);
  ASSERT_EQ(channels, 2);
  ASSERT_GE(reference.size(), 48000u * 4 * 19 / 10) << "about the 2 s that were encoded";

  // The walk alone refuses it (the tries after it left out).
  {
    OpenImage walkOnly(file, SOUNDSKIP_ACM_WAVE | SOUNDSKIP_DSHOW_MP3 | SOUNDSKIP_MEDIA_FOUNDATION);
    ASSERT_EQ(walkOnly.result, 0) << "libmpg123 takes what the walk refused";
    EXPECT_EQ(walkOnly.converter.Kind, SOUNDCONV_MEMORY_PCM);
    EXPECT_EQ(walkOnly.converter.Format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(walkOnly.converter.Format.nSamplesPerSec, 48000u);
    EXPECT_EQ(walkOnly.converter.Format.nChannels, 2);
    EXPECT_EQ(walkOnly.converter.Format.wBitsPerSample, 16);
    EXPECT_EQ(GetSoundDecoderTotalBytes(&walkOnly.converter), static_cast<std::int64_t>(reference.size()));
    EXPECT_TRUE(walkOnly.Whole() == reference);
  }
  // The whole chain, as a sound file opens: the same, and a read after a seek to sample 30000
  // goes on from there.
  OpenImage chain(file);
  ASSERT_EQ(chain.result, 0);
  EXPECT_TRUE(chain.Whole() == reference);
  ASSERT_EQ(SeekSoundDecoder(&chain.converter, 30000), 0);
  Bytes part(4000);
  ASSERT_EQ(ReadSoundDecoder(&chain.converter, part.data(), static_cast<std::uint32_t>(part.size())), part.size());
  EXPECT_EQ(std::memcmp(part.data(), reference.data() + 30000 * 4, part.size()), 0);

  // The walk itself still refuses a free-format frame, also one whose padding bit is set.
  Bytes padded = file;
  padded[2] |= 0x02;
  SoundConverter walk{};
  MemoryStream* stream = CreateMemoryStream(padded.data(), static_cast<std::uint32_t>(padded.size()));
  walk.Stream = StreamSource{GetMemoryStreamFunctions(), stream};
  EXPECT_EQ(OpenMp3Decoder(&walk), -1);
  CloseMemoryStream(stream);
}

}  // namespace
}  // namespace ZeDod
