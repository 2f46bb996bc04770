#include <cstdlib>
#include <string>

#include "tests/ZeDodSource/Windows/ZdSoundConvertWin/AcmTestSupport.h"
#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"

namespace ZeDod {
namespace {

class AcmStreamLoop : public SoundLayer {
 protected:
  void SetUp() override {
    SoundLayer::SetUp();
    ZdRegisterAcmModule();
    ASSERT_EQ(InitializePlatformSoundDecoders(), 0);
  }
  void TearDown() override {
    SetSoundCreateType(0);
    SoundLayer::TearDown();
    TerminatePlatformSoundDecoders();
  }
};

// Three seconds of MP3 music streamed as a looping BGM: the loop-back position the engine's
// sound manager reads from the file's "LOOPSTART=" comment is handed to the converter, whose
// look-ahead stream keeps the loop point ready; every lap after the first starts there and
// the output is the decoded music, sample for sample.
TEST_F(AcmStreamLoop, StreamedMp3LoopsAtItsTag) {
  Start();
  Bytes file = ReadAcmFixture("loop-music.mp3");
  ASSERT_FALSE(file.empty());
  // Where the manager looks: within the first 1000 bytes.
  std::string head(file.begin(), file.begin() + 1000);
  std::size_t at = head.find("LOOPSTART=");
  ASSERT_NE(at, std::string::npos);
  const long loopStart = std::strtol(head.c_str() + at + 10, nullptr, 10);
  ASSERT_EQ(loopStart, 44100);

  OpenImage whole(file);
  ASSERT_EQ(whole.result, 0);
  Bytes pcmBytes = whole.Whole();
  std::vector<std::int16_t> pcm(pcmBytes.size() / 2);
  std::memcpy(pcm.data(), pcmBytes.data(), pcm.size() * 2);
  const std::size_t frames = pcm.size() / 2;
  ASSERT_GT(frames, 2u * 44100);

  ASSERT_EQ(SetSoundCreateType(2), 0);
  HandleValue h = LoadSoundFromMemoryDefault(file.data(), static_cast<int>(file.size()));
  ASSERT_GE(h, 0);
  ASSERT_EQ(SetSoundLoopBackSample(h, loopStart), 0);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  // Two and a half laps, pumped a tenth of a second at a time as the mixer would.
  std::vector<std::int16_t> expected(pcm.begin(), pcm.end());
  for (int lap = 0; lap < 2; ++lap) expected.insert(expected.end(), pcm.begin() + 2 * loopStart, pcm.end());
  const std::size_t total = frames + 2 * (frames - loopStart) - 22050;
  expected.resize(total * 2);
  std::vector<std::int16_t> out;
  for (std::size_t done = 0; done < total;) {
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(4410, total - done));
    std::vector<std::int16_t> part = Pump(n);
    out.insert(out.end(), part.begin(), part.end());
    UpdateStreamSounds();
    done += n;
  }
  ASSERT_EQ(out.size(), expected.size());
  std::size_t firstDiff = 0;
  while (firstDiff < out.size() && out[firstDiff] == expected[firstDiff]) ++firstDiff;
  EXPECT_EQ(firstDiff, out.size()) << "first difference at frame " << firstDiff / 2;
}

}  // namespace
}  // namespace ZeDod
