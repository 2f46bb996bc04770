// AAC in MP4, MP3 with an encoder's info frame and MP3 in MP4 (an .m4a, which the decoder chain
// passes on from the compression manager's MP3 walk to the media framework), written at test
// time from a known tone, read through the media framework's decoder: each hands out the
// tone's own samples, the
// encoder's priming and padding left out, as long as the file declares (3 s, 144000 sample
// frames at 48 kHz) and again as long after a seek back to its start, which is how a loop
// reads it. Then each, as looping stream sounds through the sink, wrap every 144000 samples
// without a gap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/ZeDodSource/Windows/ZdSoundConvertWin/media_foundation/MfSoundSupport.h"
#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "tests/support/EncodedSound.h"

namespace zd_mf_test {
namespace {

constexpr int kToneRate = 48000;
constexpr std::int64_t kToneFrames = 144000;  // 3 s
// 700 Hz: 2100 whole periods in 3 s, so the tone looped at its length runs on unbroken, while
// a loop 384 (AAC's padding) or 1152 samples longer breaks its phase. The same in both
// channels: FFmpeg's AAC encoder codes a tone of two levels far off its levels.
double ToneAt(std::int64_t frame, int) { return 0.5 * std::sin(2 * M_PI * 700.0 * static_cast<double>(frame) / kToneRate); }

struct EncodedCase {
  const char* name;
  const char* encoder;
  int skip;  // decoders passed over: the MP3 goes past the compression manager's
  const char* container;  // the muxer, when the extension does not name it
};

const EncodedCase kEncodedCases[] = {
    {"tone.m4a", "aac", 0, nullptr}, {"tone.mp3", "libmp3lame", 0x3F, nullptr}, {"tone_mp3.m4a", "libmp3lame", 0, "mp4"}};

std::string EncodedTonePath(const EncodedCase& c) { return ::testing::TempDir() + "declared_" + c.name; }

Bytes EncodedTone(const EncodedCase& c) {
  const std::string path = EncodedTonePath(c);
  if (!zd_test::WriteEncodedSound(path, c.encoder, kToneRate, kToneFrames, ToneAt, 128000, c.container)) return {};
  std::ifstream in(path, std::ios::binary);
  Bytes bytes(std::istreambuf_iterator<char>(in), {});
  std::remove(path.c_str());
  return bytes;
}

// The largest difference of 16-bit stereo PCM from the tone, sample frame `origin` of the PCM
// being the tone's frame 0.
double LargestToneError(const Bytes& pcm, std::int64_t origin = 0) {
  double worst = 0;
  for (std::size_t i = 0; i + 4 <= pcm.size(); i += 4) {
    const auto frame = static_cast<std::int64_t>(i / 4) - origin;
    for (int c = 0; c < 2; ++c) {
      const double v = static_cast<std::int16_t>(pcm[i + 2 * c] | pcm[i + 2 * c + 1] << 8) / 32768.0;
      worst = std::max(worst, std::abs(v - ToneAt(frame, c)));
    }
  }
  return worst;
}

TEST_F(MfSound, AacAndMp3EndAtTheLengthTheFileDeclaresAlsoAfterASeekToTheStart) {
  for (const EncodedCase& c : kEncodedCases) {
    SCOPED_TRACE(c.name);
    const Bytes image = EncodedTone(c);
    ASSERT_FALSE(image.empty()) << "FFmpeg's " << c.encoder << " encoder";
    ZeDod::OpenImage open(image, c.skip);
    ASSERT_EQ(open.result, 0);
    ZeDod::SoundConverter& conv = open.converter;
    EXPECT_EQ(conv.Kind, ZeDod::SOUNDCONV_MEDIA_FOUNDATION);
    ASSERT_EQ(conv.Format.nSamplesPerSec, static_cast<DWORD>(kToneRate));
    ASSERT_EQ(conv.Format.nChannels, 2);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      if (pass == 1) {
        ASSERT_EQ(ZeDod::SeekSoundDecoder(&conv, 0), 0);
      }
      const Bytes pcm = ReadToEnd(&conv);
      EXPECT_EQ(pcm.size(), static_cast<std::size_t>(kToneFrames) * 4);
      // The tone from its first sample: no priming before it (a lossy coding's error aside).
      EXPECT_LE(LargestToneError(pcm), 0.04);
    }
  }
}

// The sound layer on the sink at the files' rate, the platform decoders loaded.
class MfSoundLoop : public ZeDod::SoundLayer {
 protected:
  void SetUp() override {
    SoundLayer::SetUp();
    SetManualAudioSinkFormat(MakeStereoFormat(kToneRate, 16, false));
    ZdRegisterAcmModule();
    ZdRegisterMfModules();
    ZeDod::LoadWinApiTable();
    ASSERT_EQ(ZeDod::InitializePlatformSoundDecoders(), 0);
  }
  void TearDown() override {
    SoundLayer::TearDown();
    ZeDod::TerminatePlatformMovies();
    ZeDod::TerminatePlatformSoundDecoders();
  }
};

// Twenty wraps of each file played as a looping stream sound: the recording is the tone
// unbroken from its first sample (each copy starts 144000 samples after the one before), and
// no stretch of near-silence longer than a millisecond lies at any wrap.
TEST_F(MfSoundLoop, AacAndMp3LoopEvery144000SamplesWithoutAGap) {
  Start();
  for (const EncodedCase& c : kEncodedCases) {
    SCOPED_TRACE(c.name);
    const Bytes image = EncodedTone(c);
    ASSERT_FALSE(image.empty());
    ZeDod::SoundLoadParams params{};
    ZeDod::InitSoundLoadParams(&params);
    params.CreateType = 2;
    params.DecoderSkipMask = c.skip;
    const ZeDod::HandleValue h = ZeDod::LoadSoundFromMemoryImageWithParams(
        &params, 1, -1, image.data(), static_cast<int>(image.size()), 3, 0, 0);
    ASSERT_GE(h, 0) << log_;
    // The container's length; an MP3's duration through the media framework still counts the
    // encoder's padding, but its data ends at the declared length all the same.
    if (c.skip == 0) {
      EXPECT_EQ(ZeDod::GetSoundTotalSamples(h), kToneFrames);
    }
    ASSERT_EQ(ZeDod::PlaySoundHandle(h, 3, 1), 0);
    constexpr int kWraps = 20;
    const std::size_t total = static_cast<std::size_t>(kToneFrames) * kWraps + 4800;
    Bytes recorded;
    recorded.reserve(total * 4);
    for (std::size_t done = 0; done < total;) {
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(4800, total - done));
      const std::vector<std::int16_t> part = Pump(n);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(part.data());
      recorded.insert(recorded.end(), bytes, bytes + part.size() * 2);
      ZeDod::UpdateStreamSounds();
      done += n;
    }
    ASSERT_EQ(recorded.size(), total * 4);
    EXPECT_LE(LargestToneError(recorded), 0.04);
    for (int k = 1; k <= kWraps; ++k) {
      // The longest run of left samples below 1 % around the wrap.
      const std::size_t wrap = static_cast<std::size_t>(kToneFrames) * k;
      std::size_t run = 0, longest = 0;
      for (std::size_t i = wrap - 2400; i < wrap + 2400; ++i) {
        const double v = static_cast<std::int16_t>(recorded[4 * i] | recorded[4 * i + 1] << 8) / 32768.0;
        run = std::abs(v) < 0.01 ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      EXPECT_LE(longest, 48u) << "near-silence at wrap " << k;
    }
    ZeDod::DeleteSoundHandle(h);
  }
}

}  // namespace
}  // namespace zd_mf_test
