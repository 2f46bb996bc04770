// The BEEP tone's three buffers on the own mixer: made by the start and released by the end,
// silent until something starts a tone, refilled an eighth of a second at a time while one
// plays, its pending stop and unmute after 16 ms, and the pause with the other sounds.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "tools/sound/WaveWriter.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"

namespace ZeDod {
namespace {

int gBeepNow = 0;
DWORD FakeBeepClock() { return static_cast<DWORD>(gBeepNow); }

class BeepTone : public SoundLayer {
 protected:
  void SetUp() override {
    SoundLayer::SetUp();
    EnsureWinApiTable();
    savedClock_ = WinApiTable.timeGetTimeFunc;
    WinApiTable.timeGetTimeFunc = FakeBeepClock;
    gBeepNow = 5000;
    Start();
    for (int i = 0; i < 100; ++i) tone_.push_back(static_cast<std::int16_t>(1000 + i));
  }
  void TearDown() override {
    SoundLayer::TearDown();
    WinApiTable.timeGetTimeFunc = savedClock_;
  }
  BeepBuffer& Beep(int i) { return BeepToneState.Buffers[i]; }
  std::int16_t* Samples(int i) { return reinterpret_cast<std::int16_t*>(Beep(i).Buffer.Pcm->Data); }
  // Starts buffer i with the 100-sample tone and pins its play position to `play`.
  void StartAt(int i, int play, int write) {
    ASSERT_EQ(StartBeepToneForTest(i, tone_.data(), static_cast<int>(tone_.size())), 0);
    Beep(i).Buffer.StartTimeValid = 0;  // the position then reads the buffer's own cursor
    Beep(i).Buffer.PlayPosition = play;
    Beep(i).WritePosition = write;
  }
  std::vector<std::int16_t> tone_;
  decltype(WinApiTable.timeGetTimeFunc) savedClock_ = nullptr;
};

TEST_F(BeepTone, StartMakesThreeSilentStoppedBuffers) {
  for (int i = 0; i < 3; ++i) {
    const PlatformSoundBuffer& b = Beep(i).Buffer;
    EXPECT_EQ(b.Valid, 1);
    EXPECT_EQ(b.Length, 22050);
    EXPECT_EQ(b.Format.nChannels, 1);
    EXPECT_EQ(b.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(b.Format.nBlockAlign, 2);
    EXPECT_EQ(b.Playing.load(), 0);
  }
  // With no tone the service writes nothing, pass after pass.
  for (int i = 0; i < 3; ++i) std::fill(Samples(i), Samples(i) + 22050, std::int16_t{0x5A5A});
  for (int pass = 0; pass < 5; ++pass) EXPECT_EQ(UpdateBeepTone(), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Beep(i).WritePosition, 0);
    EXPECT_EQ(std::count(Samples(i), Samples(i) + 22050, std::int16_t{0x5A5A}), 22050);
  }
  EXPECT_EQ(log_.find("BEEP"), std::string::npos);
}

TEST_F(BeepTone, TenSecondsWithNothingPlayedAreSilent) {
  // The three buffers exist but none sounds: ten seconds of output stay all zeros while the
  // stream service runs between the blocks.
  std::size_t nonZero = 0;
  for (int block = 0; block < 100; ++block) {
    ASSERT_EQ(UpdateStreamSounds(), 0);
    std::vector<std::int16_t> out = Pump(4410);
    ASSERT_EQ(out.size(), 2u * 4410);
    nonZero += static_cast<std::size_t>(std::count_if(out.begin(), out.end(), [](std::int16_t v) { return v != 0; }));
  }
  EXPECT_EQ(nonZero, 0u);
}

TEST_F(BeepTone, ASoundingToneReachesTheOutputUnbroken) {
  // A 441 Hz sine of 100 samples; with the service run between blocks of 1024 frames the
  // output repeats the table without a gap for two seconds, across four trips round the
  // half-second buffer.
  std::vector<std::int16_t> sine;
  for (int i = 0; i < 100; ++i) sine.push_back(static_cast<std::int16_t>(std::lround(8000 * std::sin(i * 0.0628318530718))));
  ASSERT_EQ(StartBeepToneForTest(0, sine.data(), 100), 0);
  std::vector<std::int16_t> heard;
  while (heard.size() < 2u * 88200) {
    ASSERT_EQ(UpdateStreamSounds(), 0);
    std::vector<std::int16_t> out = Pump(1024);
    heard.insert(heard.end(), out.begin(), out.end());
  }
  std::size_t wrong = 0;
  for (std::size_t frame = 0; frame < heard.size() / 2; ++frame) {
    std::int16_t want = sine[frame % 100];
    wrong += std::abs(heard[2 * frame] - want) > 1 || std::abs(heard[2 * frame + 1] - want) > 1;
  }
  EXPECT_EQ(wrong, 0u);
  if (const char* path = std::getenv("ZD_BEEP_WAV")) {  // for listening or a spectrogram
    zdtools::WaveSpec spec;
    zdtools::WriteFileBytes(path, zdtools::MakeWave(spec, zdtools::Pcm16Bytes(heard)));
  }
}

TEST_F(BeepTone, RefillWrapsAroundTheBufferEnd) {
  ASSERT_EQ(StartBeepToneForTest(1, tone_.data(), 100), 0);
  Beep(1).WritePosition = 22040;
  Beep(1).ToneIndex = 95;
  ASSERT_EQ(FillBeepBuffer(1), 0);
  EXPECT_EQ(Beep(1).WritePosition, 5502);
  EXPECT_EQ(Beep(1).ToneIndex, (95 + 5512) % 100);
  // Ten frames at the end, then 5502 at the start, the tone going on across the seam.
  EXPECT_EQ(Samples(1)[22040], 1095);
  EXPECT_EQ(Samples(1)[22044], 1099);
  EXPECT_EQ(Samples(1)[22045], 1000);
  EXPECT_EQ(Samples(1)[0], 1005);
  EXPECT_EQ(Samples(1)[5501], 1000 + (95 + 10 + 5501) % 100);
}

TEST_F(BeepTone, RefillsWhenAnEighthOfASecondOrLessIsAhead) {
  struct Case {
    int play, write;
    bool refills;
  } cases[] = {
      {1000, 1000 + 5512, true},
      {1000, 1000 + 5513, false},
      {3000, 3000, false},             // equal positions: a whole buffer ahead
      {20000, 20000 + 5512 - 22050, true},  // the lead measured across the wrap
      {20000, 19999, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.play << " " << c.write);
    StartAt(0, c.play, c.write);
    // The service runs inside the stream pass.
    ASSERT_EQ(UpdateStreamSounds(), 0);
    int expected = c.refills ? (c.write + 5512) % 22050 : c.write;
    EXPECT_EQ(Beep(0).WritePosition, expected);
  }
}

TEST_F(BeepTone, PendingStopAndUnmuteWaitSixteenMilliseconds) {
  StartAt(2, 0, 10000);
  BeepBuffer& beep = Beep(2);
  beep.StopPending = 1;
  beep.StopTime = 1000;
  beep.UnmutePending = 1;
  beep.UnmuteTime = 1000;
  SetPlatformSoundBufferChannelVolume(&beep.Buffer, 0, -3000);
  gBeepNow = 1015;
  UpdateBeepTone();
  EXPECT_EQ(beep.Buffer.Playing.load(), 1);
  EXPECT_EQ(beep.Buffer.Volume[0], -3000);
  gBeepNow = 1016;
  UpdateBeepTone();
  EXPECT_EQ(beep.Buffer.Playing.load(), 0);
  EXPECT_EQ(beep.Buffer.Volume[0], 0);
  EXPECT_EQ(beep.StopPending, 0);
  EXPECT_EQ(beep.StopTime, 0);
  EXPECT_EQ(beep.UnmutePending, 0);
  // A clock that went back past the stamp acts at once.
  StartAt(2, 0, 10000);
  beep.StopPending = 1;
  beep.StopTime = 1000;
  gBeepNow = 999;
  UpdateBeepTone();
  EXPECT_EQ(beep.Buffer.Playing.load(), 0);
}

TEST_F(BeepTone, PausesAndResumesWithTheOtherSounds) {
  StartAt(1, 0, 10000);
  ASSERT_EQ(PauseOrResumeAllSounds(1), 0);
  EXPECT_EQ(Beep(1).Buffer.Playing.load(), 0);
  ASSERT_EQ(PauseOrResumeAllSounds(0), 0);
  EXPECT_EQ(Beep(1).Buffer.Playing.load(), 1);
  EXPECT_EQ(Beep(1).Buffer.Loop.load(), 1);
}

TEST_F(BeepTone, EndReleasesTheBuffersAndTheTone) {
  StartAt(0, 0, 0);
  Beep(0).StopPending = 1;
  Beep(0).StopTime = 77;
  Beep(0).ToneIndex = 42;
  TerminateSoundSystem();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Beep(i).Buffer.Valid, 0);
  EXPECT_EQ(Beep(0).Tone, nullptr);
  EXPECT_EQ(Beep(0).StopPending, 0);
  EXPECT_EQ(Beep(0).StopTime, 0);
  EXPECT_EQ(Beep(0).ToneIndex, 42);  // kept, as the tone's position
  EXPECT_EQ(BeepToneState.BeepOn, 0);
  EXPECT_EQ(BeepToneState.BeepCurrent, 0);
}

}  // namespace
}  // namespace ZeDod
