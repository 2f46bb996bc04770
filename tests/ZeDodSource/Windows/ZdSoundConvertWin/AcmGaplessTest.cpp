// MP3s whose first frame is the encoder's info frame (Xing/Info with the LAME tag), written at
// test time from a known tone by FFmpeg's LAME encoder, through the compression manager: the
// total is the length the tag declares (frames x samples per frame - delay - padding), the
// decode hands out exactly that many sample frames, the tone's own from its first, and a seek
// to the start (a loop's wrap) reads them again; as a looping stream sound each copy follows
// the last without a gap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/ZeDodSource/Windows/ZdSoundConvertWin/AcmTestSupport.h"
#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "tests/support/EncodedSound.h"

namespace ZeDod {
namespace {

struct LameCase {
  int rate;
  std::int64_t bitRate;
  double hz;  // whole periods in 3 s, none in 1152 samples
};

// MPEG-1 (1152 samples a frame) and MPEG-2 (576) Layer III.
const LameCase kLameCases[] = {{48000, 128000, 700}, {22050, 64000, 350}};

double LameTone(const LameCase& c, std::int64_t frame, int) {
  return 0.5 * std::sin(2 * M_PI * c.hz * static_cast<double>(frame) / c.rate);
}

Bytes LameFile(const LameCase& c) {
  const std::string path = ::testing::TempDir() + "lame_" + std::to_string(c.rate) + ".mp3";
  const bool written = zd_test::WriteEncodedSound(
      path, "libmp3lame", c.rate, 3 * c.rate, [&](std::int64_t f, int ch) { return LameTone(c, f, ch); }, c.bitRate);
  Bytes bytes;
  if (written) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::remove(path.c_str());
  return bytes;
}

double LameToneError(const LameCase& c, const Bytes& pcm) {
  double worst = 0;
  for (std::size_t i = 0; i + 4 <= pcm.size(); i += 4) {
    const auto frame = static_cast<std::int64_t>(i / 4);
    for (int ch = 0; ch < 2; ++ch) {
      const double v = static_cast<std::int16_t>(pcm[i + 2 * ch] | pcm[i + 2 * ch + 1] << 8) / 32768.0;
      worst = std::max(worst, std::abs(v - LameTone(c, frame, ch)));
    }
  }
  return worst;
}

TEST_F(AcmDecoderTest, AnInfoFramesDelayAndPaddingAreTrimmedAndBoundTheTotal) {
  for (const LameCase& c : kLameCases) {
    SCOPED_TRACE(c.rate);
    const Bytes file = LameFile(c);
    ASSERT_FALSE(file.empty()) << "FFmpeg's libmp3lame encoder";
    OpenImage open(file);
    ASSERT_EQ(open.result, 0);
    ASSERT_EQ(open.converter.Kind, SOUNDCONV_ACM);
    ASSERT_EQ(open.converter.Format.nSamplesPerSec, static_cast<DWORD>(c.rate));
    ASSERT_EQ(open.converter.Format.nChannels, 2);
    const std::size_t bytes = static_cast<std::size_t>(3 * c.rate) * 4;
    EXPECT_EQ(GetSoundDecoderTotalBytes(&open.converter), static_cast<std::int64_t>(bytes));
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      if (pass == 1) {
        ASSERT_EQ(SeekSoundDecoder(&open.converter, 0), 0);
      }
      const Bytes pcm = open.Whole();
      EXPECT_EQ(pcm.size(), bytes);
      EXPECT_LE(LameToneError(c, pcm), 0.04);
    }
  }
}

class AcmGaplessLoop : public SoundLayer {
 protected:
  void SetUp() override {
    SoundLayer::SetUp();
    SetManualAudioSinkFormat(MakeStereoFormat(48000, 16, false));
    ZdRegisterAcmModule();
    ASSERT_EQ(InitializePlatformSoundDecoders(), 0);
  }
  void TearDown() override {
    SoundLayer::TearDown();
    TerminatePlatformSoundDecoders();
  }
};

// Twenty wraps of the 48 kHz file as a looping stream sound: the recording is the tone unbroken
// from its first sample, with no near-silence longer than a millisecond at any wrap.
TEST_F(AcmGaplessLoop, AnMp3WithAnInfoFrameLoopsEveryDeclaredLengthWithoutAGap) {
  Start();
  const LameCase& c = kLameCases[0];
  const Bytes file = LameFile(c);
  ASSERT_FALSE(file.empty());
  SoundLoadParams params{};
  InitSoundLoadParams(&params);
  params.CreateType = 2;
  const HandleValue h =
      LoadSoundFromMemoryImageWithParams(&params, 1, -1, file.data(), static_cast<int>(file.size()), 3, 0, 0);
  ASSERT_GE(h, 0) << log_;
  const std::size_t length = static_cast<std::size_t>(3 * c.rate);
  EXPECT_EQ(GetSoundTotalSamples(h), static_cast<std::int64_t>(length));
  ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
  constexpr int kWraps = 20;
  const std::size_t total = length * kWraps + 4800;
  Bytes recorded;
  recorded.reserve(total * 4);
  for (std::size_t done = 0; done < total;) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(4800, total - done));
    const std::vector<std::int16_t> part = Pump(n);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(part.data());
    recorded.insert(recorded.end(), bytes, bytes + part.size() * 2);
    UpdateStreamSounds();
    done += n;
  }
  ASSERT_EQ(recorded.size(), total * 4);
  EXPECT_LE(LameToneError(c, recorded), 0.04);
  for (int k = 1; k <= kWraps; ++k) {
    const std::size_t wrap = length * static_cast<std::size_t>(k);
    std::size_t run = 0, longest = 0;
    for (std::size_t i = wrap - 2400; i < wrap + 2400; ++i) {
      const double v = static_cast<std::int16_t>(recorded[4 * i] | recorded[4 * i + 1] << 8) / 32768.0;
      run = std::abs(v) < 0.01 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 48u) << "near-silence at wrap " << k;
  }
  DeleteSoundHandle(h);
}

}  // namespace
}  // namespace ZeDod
