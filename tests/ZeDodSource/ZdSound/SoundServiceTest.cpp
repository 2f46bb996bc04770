#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "tools/sound/WaveWriter.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"
#include "ZeDodSource/ZdSystem/Clock.h"

namespace ZeDod {
namespace {

class SoundService : public SoundLayer {
 protected:
  void TearDown() override {
    SetSoundCreateType(0);
    SoundLayer::TearDown();
    SetSoundWindowHooks(SoundWindowHooks{});
  }
  HandleValue Load(const std::vector<std::int16_t>& samples, int createType = 0) {
    image_ = zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(samples));
    EXPECT_EQ(SetSoundCreateType(createType), 0);
    HandleValue h = LoadSoundFromMemory(image_.data(), static_cast<int>(image_.size()), 1);
    EXPECT_GE(h, 0);
    return h;
  }
  // The processor count (1 or 2) the sound system sees at its start: with two the stream
  // thread refills the streams, with one the pump does.
  static void SeeProcessors(int count) {
    SoundWindowHooks hooks;
    hooks.LogicalProcessorCount = count == 1 ? +[] { return 1; } : +[] { return 2; };
    SetSoundWindowHooks(hooks);
  }
  std::vector<std::uint8_t> image_;
};

TEST_F(SoundService, PauseKeepsPlayingSoundsAndResumeGoesOn) {
  Start();
  std::vector<std::int16_t> a = CountingFrames(4000);
  HandleValue memory = Load(a);
  HandleValue stream = Load(a, 2);
  HandleValue silent = Load(a);
  ASSERT_EQ(PlaySoundHandle(memory, 1, 1), 0);
  ASSERT_EQ(SetSoundVolume255(0, stream), 0);  // heard only through its position
  ASSERT_EQ(PlaySoundHandle(stream, 1, 1), 0);
  ASSERT_EQ(PlaySoundHandle(silent, 1, 1), 0);
  ASSERT_EQ(StopSoundHandle(silent), 0);  // still on the playing list until a prune
  EXPECT_EQ(Pump(1000), FrameRange(a, 0, 1000));

  ASSERT_EQ(PauseOrResumeAllSounds(1), 0);
  SoundRecord* m = GetSoundRecord(memory, 0);
  SoundRecord* s = GetSoundRecord(silent, 0);
  EXPECT_EQ(m->BufferPaused[0], 1);
  EXPECT_EQ(m->BufferWasPlaying[0], 1);
  EXPECT_EQ(s->BufferPaused[0], 1);
  EXPECT_EQ(s->BufferWasPlaying[0], 0);
  // Paused sounds are silent yet count as playing, so the prune keeps them.
  std::vector<std::int16_t> quiet = Pump(500);
  EXPECT_EQ(quiet, std::vector<std::int16_t>(quiet.size(), 0));
  EXPECT_EQ(IsSoundHandlePlaying(memory), 1);
  EXPECT_EQ(IsSoundHandlePlaying(stream), 1);
  EXPECT_EQ(IsSoundHandlePlaying(silent), 0);
  ASSERT_EQ(PruneStoppedSoundsFromPlayingList(), 0);
  EXPECT_EQ(m->InPlayingList, 1);
  EXPECT_EQ(GetSoundRecord(stream, 0)->InPlayingList, 1);
  EXPECT_EQ(s->InPlayingList, 0);
  // A second pause changes nothing.
  ASSERT_EQ(PauseOrResumeAllSounds(1), 0);
  EXPECT_EQ(m->BufferWasPlaying[0], 1);

  ASSERT_EQ(PauseOrResumeAllSounds(0), 0);
  EXPECT_EQ(m->BufferPaused[0], 0);
  EXPECT_EQ(Pump(1000), FrameRange(a, 1000, 2000));
  EXPECT_EQ(GetSoundPositionBytes(stream), 2000 * 4);
  EXPECT_EQ(IsSoundHandlePlaying(silent), 0);  // not started by the resume
  // A resume without a pause starts nothing.
  ASSERT_EQ(StopSoundHandle(memory), 0);
  ASSERT_EQ(PauseOrResumeAllSounds(0), 0);
  EXPECT_EQ(IsSoundHandlePlaying(memory), 0);
}

TEST_F(SoundService, AStartWhilePausedPlaysAndCounts) {
  Start();
  std::vector<std::int16_t> a = CountingFrames(3000);
  HandleValue h = Load(a);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  ASSERT_EQ(StopSoundHandle(h), 0);
  ASSERT_EQ(PauseOrResumeAllSounds(1), 0);  // silent but listed: paused, not playing
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  EXPECT_EQ(IsSoundHandlePlaying(h), 1);
  ASSERT_EQ(PruneStoppedSoundsFromPlayingList(), 0);
  EXPECT_EQ(GetSoundRecord(h, 0)->InPlayingList, 1);
  ASSERT_EQ(PauseOrResumeAllSounds(0), 0);
  EXPECT_EQ(Pump(1000), FrameRange(a, 0, 1000));
  // Not started or paused: -1.
  TerminateSoundSystem();
  EXPECT_EQ(PauseOrResumeAllSounds(1), -1);
}

TEST_F(SoundService, AutoDeleteSoundsGoOnceSilent) {
  Start();
  std::vector<std::int16_t> a = CountingFrames(1000);
  HandleValue playing = Load(a);
  HandleValue silent = Load(a);
  ASSERT_EQ(PlaySoundHandle(playing, 1, 1), 0);
  ASSERT_EQ(SetSoundDeleteWhenStopped(playing), 0);
  ASSERT_EQ(SetSoundDeleteWhenStopped(silent), 0);
  ASSERT_EQ(DeleteStoppedAutoDeleteSounds(), 0);
  EXPECT_EQ(GetSoundRecord(silent, 0), nullptr);
  EXPECT_NE(GetSoundRecord(playing, 0), nullptr);
  Pump(1500);
  ASSERT_EQ(DeleteStoppedAutoDeleteSounds(), 0);
  EXPECT_EQ(GetSoundRecord(playing, 0), nullptr);
}

TEST_F(SoundService, OneProcessorLeavesTheRefillToThePump) {
  SeeProcessors(1);
  Start();
  EXPECT_EQ(GetSoundStreamThreadState(), -1);
  HandleValue h = Load(CountingFrames(44100), 2);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  SoundRecord* r = GetSoundRecord(h, 0);
  std::uint32_t written = r->StreamWriteCursor;
  Pump(4410);
  EXPECT_EQ(r->StreamWriteCursor, written);
  ASSERT_EQ(UpdateStreamSounds(), 0);
  EXPECT_NE(r->StreamWriteCursor, written);
}

TEST_F(SoundService, TwoProcessorsRefillInTheThreadWhichEndsBeforeTheLocks) {
  SeeProcessors(2);
  Start();
  EXPECT_EQ(GetSoundStreamThreadState(), 0);
  HandleValue h = Load(CountingFrames(44100), 2);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  LockSoundType();
  SoundRecord* r = GetSoundRecord(h, 0);
  std::uint32_t written = r->StreamWriteCursor;
  UnlockSoundType();
  Pump(4410);
  // The thread's 10 ms round refills without a call from here (bounded wait of 5 s).
  bool refilled = false;
  for (int i = 0; i < 5000 && !refilled; ++i) {
    LockSoundType();
    refilled = r->StreamWriteCursor != written;
    UnlockSoundType();
    if (!refilled) SleepMilliseconds(1);
  }
  EXPECT_TRUE(refilled);
  // The end waits for the thread to finish before it takes the locks down.
  TerminateSoundSystem();
  EXPECT_EQ(GetSoundStreamThreadState(), 2);
}

// On a sink with its own render thread a short sound plays to its end in the mixer, which
// takes it off its list itself; the handle is then deleted here. Round after round each
// sound ends and goes.
TEST_F(SoundService, ASoundTheMixerEndedIsDeletedBesideTheRenderThread) {
  SetAudioSinkSetting("null", nullptr);
  Start();
  for (int round = 0; round < 5; ++round) {
    HandleValue h = MakeSound(CountingFrames(441), 2, 44100);  // 10 ms
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    bool ended = false;
    for (int i = 0; i < 5000 && !ended; ++i) {  // bounded wait of 5 s
      ended = IsSoundHandlePlaying(h) == 0;
      if (!ended) SleepMilliseconds(1);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(DeleteSoundHandle(h), 0);
    EXPECT_EQ(GetSoundRecord(h, 0), nullptr);
  }
}

// A looping half-second stream plays on a sink with its own render thread while the stream
// thread decodes into its ring: past a second of the sink's clock, so the mixer has read
// what the refills wrote, and round the ring again, it still plays.
TEST_F(SoundService, TheMixerReadsWhatTheStreamThreadWroteIntoTheRing) {
  SeeProcessors(2);
  SetAudioSinkSetting("null", nullptr);
  Start();
  HandleValue h = Load(CountingFrames(22050), 2);
  ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
  std::uint64_t played = 0, rate = 0;
  for (int i = 0; i < 10000 && played < 72000; ++i) {  // 1.5 s of 48 kHz frames, bounded at 10 s
    ASSERT_EQ(GetAudioClockPosition(&played, &rate), 0);
    if (played < 72000) SleepMilliseconds(1);
  }
  EXPECT_GE(played, 72000u);
  EXPECT_EQ(IsStreamSoundPlaying(h), 1);
  ASSERT_EQ(StopSoundHandle(h), 0);
  EXPECT_EQ(IsStreamSoundPlaying(h), 0);
}

// A playing stream's frequency is set here again and again while the stream thread
// refills it (and reads its play position on the way): each setting reads back.
TEST_F(SoundService, AStreamsFrequencyIsSetWhileTheThreadRefillsIt) {
  SeeProcessors(2);
  Start();
  HandleValue h = Load(CountingFrames(44100), 2);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  for (int i = 0; i < 30; ++i) {  // some five of the thread's 10 ms rounds
    const int hz = i % 2 ? 22050 : 44100;
    ASSERT_EQ(SetSoundFrequency(hz, h), 0);
    EXPECT_EQ(GetSoundFrequency(h), hz);
    Pump(441);
    SleepMilliseconds(2);
  }
  EXPECT_EQ(IsStreamSoundPlaying(h), 1);
}

// A sound is started and stopped here again and again while the stream thread prunes the
// playing list, which asks each listed sound whether it plays: each stop holds.
TEST_F(SoundService, PlaysAndStopsGoOnWhileTheThreadPrunesThePlayingList) {
  SeeProcessors(2);
  Start();
  HandleValue h = MakeSound(CountingFrames(4410), 2, 44100);
  for (int i = 0; i < 30; ++i) {  // some five of the thread's 10 ms rounds
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    SleepMilliseconds(1);
    ASSERT_EQ(StopSoundHandle(h), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
    SleepMilliseconds(1);
  }
}

// A playing stream sound is asked about, without the Sound type's lock, while the stream
// thread refills it: it plays until it is stopped.
TEST_F(SoundService, AStreamIsAskedAboutWhileTheThreadRefillsIt) {
  SeeProcessors(2);
  Start();
  HandleValue h = Load(CountingFrames(44100), 2);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  for (int i = 0; i < 50; ++i) {  // some ten of the thread's 10 ms rounds
    EXPECT_EQ(IsStreamSoundPlaying(h), 1);
    SleepMilliseconds(2);
  }
  ASSERT_EQ(StopSoundHandle(h), 0);
  EXPECT_EQ(IsStreamSoundPlaying(h), 0);
}

// The stream thread starts before the BEEP buffers are made and looks at them from its first
// pass: start after start, they are there whole, stopped, and the thread runs on.
TEST_F(SoundService, TheStreamThreadFindsTheBeepBuffersWholeFromItsFirstPass) {
  SeeProcessors(2);
  for (int round = 0; round < 3; ++round) {
    Start();
    EXPECT_EQ(GetSoundStreamThreadState(), 0);
    LockSoundType();
    for (BeepBuffer& beep : BeepToneState.Buffers) {
      EXPECT_EQ(IsPlatformSoundBufferUsable(&beep.Buffer), 1);
      EXPECT_EQ(IsPlatformSoundBufferPlaying(&beep.Buffer), 0);
    }
    UnlockSoundType();
    ASSERT_EQ(TerminateSoundSystem(), 0);
    EXPECT_EQ(GetSoundStreamThreadState(), 2);
  }
}

}  // namespace
}  // namespace ZeDod
