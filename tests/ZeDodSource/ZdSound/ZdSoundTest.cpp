/*
 * Checks the sound layer from start to end of its life: opening and losing the output device, the
 * shared buffers and their levels, the mixer's arithmetic, and how handles are loaded, played and
 * copied. Most tests start the layer, build a handle from raw samples or a WAVE image, and pull an
 * exact number of frames through the manual sink. Since nothing plays until frames are pulled,
 * positions and samples can be predicted exactly. Some mixer settings, hooks and function pointers
 * are shared by the whole program, so tests that change them put them back.
 */
#include <cmath>
#include <cstdlib>

#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "tools/sound/WaveWriter.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {
namespace {

// Ending a layer that was never started succeeds and still logs. A second start is refused with
// -1, and the output opened by the first stays ready.
TEST_F(SoundLayer, StartsOnceAndEndsWithItsLogLines) {
  EXPECT_EQ(TerminateSoundSystem(), 0);
  EXPECT_NE(log_.find("サウンド関連の終了処理... "), std::string::npos);
  EXPECT_NE(log_.find("完了"), std::string::npos);
  Start();
  EXPECT_EQ(InitializeSoundSystem(), -1);
  EXPECT_NE(log_.find("動作モード         : 共有モード"), std::string::npos);
  EXPECT_NE(log_.find("データ形式         : 整数型"), std::string::npos);
  EXPECT_EQ(IsSoundOutputReady(), 1);
}

TEST_F(SoundLayer, SdlDeviceOrSilence) {
  // Must be set before the device is opened, since SDL reads it when its audio starts.
  setenv("SDL_AUDIODRIVER", "dummy", 1);  // SDL's silent device, on any machine
  SetAudioSinkSetting("sdl", nullptr);
  ASSERT_EQ(InitializeSoundSystem(), 0);
  EXPECT_NE(log_.find("データ形式         : 浮動小数点型"), std::string::npos);
  TerminateSoundSystem();
  // The output settings are cleared by hand between the two starts, as the fixture does between
  // tests, so the second start does not inherit those of the first.
  SoundOutputSettings = {};
  SetSdlAudioRefused(true);
  log_.clear();
  EXPECT_EQ(InitializeSoundSystem(), -1);
  EXPECT_NE(log_.find("DirectSoundインターフェースの取得に失敗しました"), std::string::npos);
  // With no output at all, loading, creating and playing each answer -1. The wave is well formed,
  // so the load can only fail for want of an output.
  std::vector<std::uint8_t> wave = zdtools::MakeToneWave(44100, 440, 10, 0.5);
  EXPECT_EQ(LoadSoundFromMemoryDefault(wave.data(), static_cast<int>(wave.size())), -1);
  EXPECT_EQ(CreateSoundHandle(0, 0, 0), -1);
  EXPECT_EQ(PlaySoundHandle(0x0C000000, 1, 0), -1);
  EXPECT_EQ(IsSoundOutputReady(), 0);
}

// The sine table has 65536 steps to the circle and a peak of 16384, so index 16384 is a quarter
// turn. Entry 1 is about 1.57 before conversion and is stored as 1, so values are cut, not
// rounded.
TEST_F(SoundLayer, LookupTables) {
  Start();
  EXPECT_EQ(SoundSineTable[16384], 16384);
  EXPECT_EQ(SoundSineTable[32768], 0);
  EXPECT_EQ(SoundSineTable[49152], -16384);
  EXPECT_EQ(SoundSineTable[1], 1);
  // The three values fit v * 257 - 32768, which reaches both ends of the 16-bit range: 255 gives
  // 32767. The middle value 128 therefore becomes 128 and not 0.
  EXPECT_EQ(Pcm8To16Table[0], -32768);
  EXPECT_EQ(Pcm8To16Table[128], 128);
  EXPECT_EQ(Pcm8To16Table[255], 32767);
}

// The three buffers of a handle point at one block of samples, counted once for each buffer. The
// sound is 100 frames long, so a lock of 100 frames from frame 60 comes back in two parts: 40
// frames up to the end and 60 from the start of the data.
TEST_F(SoundLayer, BuffersShareDataLockWrapsAndFactors) {
  Start();
  std::vector<std::int16_t> pcm(200, 0);
  HandleValue h = MakeSound(pcm, 2, 44100, 3);
  SoundRecord* r = GetSoundRecord(h, 0);
  ASSERT_EQ(r->BufferCount, 3);
  EXPECT_EQ(r->Buffers[1].Pcm, r->Buffers[0].Pcm);
  EXPECT_EQ(r->Buffers[2].Pcm, r->Buffers[0].Pcm);
  EXPECT_EQ(r->Buffers[0].Pcm->RefCount, 3);
  PlatformSoundBuffer* b = &r->Buffers[0];
  ASSERT_EQ(b->Length, 100);
  void* first;
  void* second;
  std::uint32_t firstBytes, secondBytes;
  ASSERT_EQ(LockPlatformSoundBuffer(b, (100 - 40) * 4, 100 * 4, &first, &firstBytes, &second, &secondBytes), 0);
  EXPECT_EQ(firstBytes, 40u * 4);
  EXPECT_EQ(secondBytes, 60u * 4);
  EXPECT_EQ(second, static_cast<void*>(b->Pcm->Data));
  EXPECT_EQ(static_cast<std::uint8_t*>(first), b->Pcm->Data + 60 * 4);
  struct Case {
    int volume, pan;
    float volumeFactor, panFactor;
  } cases[] = {{-2000, 2000, 0.1f, 0.9f}, {-10000, -10000, 0.0f, -1.0f}, {0, 0, 1.0f, 0.0f}, {0, 10000, 1.0f, 1.0f}};
  // Levels are in hundredths of a decibel: -2000 gives 10 to the power -1, or 0.1, and a pan of
  // 2000 takes that away from 1 to give 0.9. At the limit of -10000 the plain formula would give
  // 0.00001, which is outside the tolerance, so these cases require exactly 0 and full pan.
  for (const Case& c : cases) {
    SetPlatformSoundBufferVolume(b, c.volume);
    SetPlatformSoundBufferPan(b, c.pan);
    EXPECT_NEAR(b->VolumeFactor, c.volumeFactor, 1e-6);
    EXPECT_NEAR(b->PanFactor, c.panFactor, 1e-6);
  }
  SetPlatformSoundBufferPan(b, 30000);
  EXPECT_EQ(b->Pan, 10000);
  EXPECT_EQ(SetPlatformSoundBufferChannelVolume(b, 8, 0), -1);
  // A memory buffer's position must lie inside the data: of 100 frames, 99 is the last one
  // accepted.
  EXPECT_EQ(SetPlatformSoundBufferPosition(b, 100 * 4), -1);
  EXPECT_EQ(SetPlatformSoundBufferPosition(b, 99 * 4), 0);
  int volume, pan;
  SoundLevelPair(0, 5000, &volume, &pan);
  EXPECT_EQ(volume, 0);
  EXPECT_EQ(pan, 5000);
  // At the lowest volume the pan is dropped to 0.
  SoundLevelPair(-10000, 5000, &volume, &pan);
  EXPECT_EQ(volume, -10000);
  EXPECT_EQ(pan, 0);
}

TEST_F(SoundLayer, MixerCases) {
  Start();
  // Fixes the limiter's way back to full gain at 22050 frames, the number the expected values
  // below are worked out from.
  OwnMixLimiter.ReleaseFrames = 44100 / 2;
  // Silence.
  std::vector<std::int16_t> out = Pump(64);
  for (std::int16_t v : out) ASSERT_EQ(v, 0);

  // Two full-scale buffers: the limiter halves the sum, then ramps back over rate / 2.
  std::vector<std::int16_t> loud(2 * 30000, 32767);
  HandleValue a = MakeSound(loud, 2, 44100);
  HandleValue b = MakeSound(loud, 2, 44100);
  ASSERT_EQ(PlaySoundHandle(a, 1, 1), 0);
  ASSERT_EQ(PlaySoundHandle(b, 1, 1), 0);
  out = Pump(4);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(OwnMixLimiter.Active, 1);
  // The sum is 65534, twice what a sample can hold, so the gain falls to one half.
  EXPECT_FLOAT_EQ(OwnMixLimiter.Gain, 0.5f);
  StopSoundHandle(a);
  StopSoundHandle(b);
  std::vector<std::int16_t> ramp = {1000, 1000};
  // Quiet enough not to set the limiter off again, and longer than the 22050 frames pulled, so the
  // rise in gain is heard in full.
  HandleValue quiet = MakeSound(std::vector<std::int16_t>(2 * 30000, 1000), 2, 44100);
  ASSERT_EQ(PlaySoundHandle(quiet, 1, 1), 0);
  out = Pump(22050);
  // Counter ran 4 frames before; at counter c the gain is 0.5 + 0.5 c / 22050.
  EXPECT_EQ(out[0], static_cast<std::int16_t>(1000.0f * (0.5f * 4 / 22050 + 0.5f)));
  // Here the counter is 22045 + 4 = 22049, so the gain is just under 1 and 999.98 is cut to 999.
  // The ramp is over one frame later.
  EXPECT_EQ(out[2 * 22045], 999);
  EXPECT_EQ(out[2 * 22049], 1000);
  EXPECT_EQ(OwnMixLimiter.Active, 0);
  StopSoundHandle(quiet);

  // 22050 Hz on 44100: every source frame twice, the second halfway to the next.
  HandleValue half = MakeSound({0, 0, 1000, 1000, 2000, 2000, 3000, 3000}, 2, 22050);
  ASSERT_EQ(PlaySoundHandle(half, 1, 1), 0);
  // Six frames stop short of the last source frame, so each halfway value has a following frame to
  // lean on.
  out = Pump(6);
  const std::int16_t expected[6] = {0, 500, 1000, 1500, 2000, 2500};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[2 * i], expected[i]) << i;
  StopSoundHandle(half);

  // A ten-frame loop in a 25-frame block ends at frame 5.
  std::vector<std::int16_t> ten(20, 5);
  HandleValue loop = MakeSound(ten, 2, 44100);
  ASSERT_EQ(PlaySoundHandle(loop, 3, 1), 0);
  Pump(25);
  EXPECT_EQ(GetSoundRecord(loop, 0)->Buffers[0].MixPosition, 5);
  StopSoundHandle(loop);
}

// Mono sources must reach both sides with the same value. A 24-bit sample keeps its upper two
// bytes. Each handle is pulled to its end before the next one plays, so the sounds do not add up.
TEST_F(SoundLayer, MixerReadsEachSampleWidthAndMonoOutput) {
  Start();
  // 24-bit 56 34 12 is 0x1234; 8-bit 0x80 is 128 and 0 is -32768 (mono sources).
  const std::uint8_t pcm24[] = {0x56, 0x34, 0x12};
  const std::uint8_t pcm8[] = {0x80, 0x00};
  WAVEFORMATEX f24{WAVE_FORMAT_PCM, 1, 44100, 44100 * 3, 3, 24, 0};
  WAVEFORMATEX f8{WAVE_FORMAT_PCM, 1, 44100, 44100, 1, 8, 0};
  HandleValue h24 = MakeRawSound(pcm24, 3, f24);
  ASSERT_EQ(PlaySoundHandle(h24, 1, 1), 0);
  std::vector<std::int16_t> out = Pump(1);
  EXPECT_EQ(out[0], 0x1234);
  EXPECT_EQ(out[1], 0x1234);
  HandleValue h8 = MakeRawSound(pcm8, 2, f8);
  ASSERT_EQ(PlaySoundHandle(h8, 1, 1), 0);
  out = Pump(2);
  EXPECT_EQ(out[0], 128);
  EXPECT_EQ(out[2], -32768);

  // Mono output: (1000 + 3000) / 2 at the left place only.
  OwnMixOutputFormat.Format.nChannels = 1;
  HandleValue lr = MakeSound({1000, 3000}, 2, 44100);
  ASSERT_EQ(PlaySoundHandle(lr, 1, 1), 0);
  // The -1 marks show which places were written: the right one must come back untouched.
  std::int16_t block[2] = {-1, -1};
  ASSERT_EQ(MixOwnSoundBuffers(reinterpret_cast<std::uint8_t*>(block), reinterpret_cast<std::uint8_t*>(block + 1),
                               2, 1),
            0);
  EXPECT_EQ(block[0], 2000);
  EXPECT_EQ(block[1], -1);
  OwnMixOutputFormat.Format.nChannels = 2;
}

// Acts as a realloc that is out of memory. By the rule of realloc, a null answer leaves the old
// block valid.
void* FailingRealloc(void*, std::size_t) { return nullptr; }

TEST_F(SoundLayer, FailedAccumulatorGrowthGivesSilence) {
  Start();
  HandleValue h = MakeSound(std::vector<std::int16_t>(2 * 100000, 1234), 2, 44100);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  auto* saved = OwnMixRealloc;
  OwnMixRealloc = FailingRealloc;
  // Ten frames more than the work area holds, so the mixer has to grow it. The fill of 77 shows
  // that silence is really written and not just left there.
  std::vector<std::int16_t> block(2 * (OwnMixWorkFrames + 10), 77);
  EXPECT_EQ(MixOwnSoundBuffers(reinterpret_cast<std::uint8_t*>(block.data()),
                               reinterpret_cast<std::uint8_t*>(block.data() + 1), 4, OwnMixWorkFrames + 10),
            0);
  // Put back before the samples are checked, because a failing ASSERT leaves the test and would
  // pass the failing function on to the next one.
  OwnMixRealloc = saved;
  for (std::int16_t v : block) ASSERT_EQ(v, 0);
}

TEST_F(SoundLayer, PlaybackControl) {
  Start();
  HandleValue h = MakeSound(std::vector<std::int16_t>(2 * 1000, 100), 2, 44100, 3);
  SoundRecord* r = GetSoundRecord(h, 0);
  // Without a restart each call takes a buffer that is not playing, so three calls make all three
  // sound at once.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r->Buffers[i].Playing, 1) << i;
  Pump(10);
  EXPECT_EQ(PlaySoundHandle(h, 1, 0), 0);  // all three sound: nothing starts
  EXPECT_EQ(r->CurrentBuffer, 1);
  EXPECT_EQ(r->Buffers[1].MixPosition, 10);
  EXPECT_EQ(PlaySoundHandle(h, 1, 1), 0);  // the oldest of the rest starts again from 0
  EXPECT_EQ(r->CurrentBuffer, 2);
  EXPECT_EQ(r->Buffers[2].MixPosition, 0);
  EXPECT_EQ(IsSoundHandlePlaying(h), 1);
  EXPECT_EQ(StopSoundHandle(h), 0);
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);

  struct DbCase {
    int in, stored;
  } db[] = {{10000, 0}, {5000, -5000}, {0, -10000}, {-3, -10000}, {12000, 2000}};
  // The stored level is the input less 10000, held at -10000 from below but not limited above:
  // 12000 is stored as 2000. It must reach the buffers as well as the record.
  for (const DbCase& c : db) {
    ASSERT_EQ(SetSoundVolumeDb(c.in, h), 0);
    EXPECT_EQ(r->ChannelVolume[0], c.stored) << c.in;
    EXPECT_EQ(r->Buffers[2].Volume[0], c.stored) << c.in;
  }
  struct Case255 {
    int mode, in, stored;
  } v255[] = {{0, 0, -10000}, {0, 255, 0}, {0, 128, -1496}, {1, 128, -299}, {1, 0, -10000}, {0, 300, 352}};
  // The results fit 5000 * log10(in / 255) for curve 0 and 1000 times the same for curve 1, cut
  // toward zero: 128 gives -1496 and -299. Zero has no logarithm and is stored as the lowest
  // level, while 300 is above 255 and gives 352.
  for (const Case255& c : v255) {
    SetSoundVolumeCurve(c.mode);
    ASSERT_EQ(SetSoundVolume255(c.in, h), 0);
    EXPECT_EQ(r->ChannelVolume[0], c.stored) << c.in;
  }
  SetSoundVolumeCurve(0);
  SetSoundPan(20000, h);
  EXPECT_EQ(r->Pan, 10000);
  SetSoundPan(-10001, h);
  EXPECT_EQ(r->Pan, -10000);
  // A negative rate is stored as 0, and the getter then answers with the rate of the sound's own
  // format.
  SetSoundFrequency(-1, h);
  EXPECT_EQ(r->Frequency, 0);
  EXPECT_EQ(GetSoundFrequency(h), 44100);
  EXPECT_EQ(GetSoundTotalSamples(h), 1000);
  EXPECT_EQ(GetSoundTotalTimeMs(h), 22);

  // A handle whose buffers were never made has no format: the counts refuse.
  HandleValue empty = CreateSoundHandle(0, 0, 0);
  EXPECT_EQ(GetSoundTotalSamples(empty), -1);
  EXPECT_EQ(GetSoundPositionMs(empty), -1);
  EXPECT_EQ(SetSoundPositionMs(empty, 10), -1);
}

// Play type 0 returns only when the sound has ended, and it runs the message hook while it waits.
// The hook is what pulls the frames here, so the wait can come to an end.
TEST_F(SoundLayer, PlayTypeZeroWaitsForTheEnd) {
  Start();
  HandleValue h = MakeSound(std::vector<std::int16_t>(2 * 441, 100), 2, 44100);
  // The hook is a lambda without captures, so what it uses has to be static. Both are set again on
  // each run because statics outlive the test.
  static ManualAudioSink* sink;
  sink = &Sink();
  static int rounds;
  rounds = 0;
  SoundWindowHooks hooks;
  // Each message round lets the device take 100 frames.
  hooks.ProcessWindowMessages = [] {
    ++rounds;
    sink->Pump(100);
    return 0;
  };
  SetSoundWindowHooks(hooks);
  EXPECT_EQ(PlaySoundHandle(h, 0, 1), 0);
  SetSoundWindowHooks(SoundWindowHooks{});
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
  EXPECT_EQ(rounds, 5);  // 441 frames need five rounds of 100
}

TEST_F(SoundLayer, MemoryLoadPlaysBitExact) {
  Start();
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 2 * 500; ++i) samples.push_back(static_cast<std::int16_t>((i * 7919) % 65536 - 32768));
  std::vector<std::uint8_t> image = zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(samples));
  HandleValue h = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  ASSERT_GE(h, 0);
  EXPECT_EQ(GetSoundRecord(h, 0)->BufferCount, 3);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  std::vector<std::int16_t> out = Pump(500);
  EXPECT_EQ(out, samples);

  // Eleven buffers for one handle are more than a load accepts.
  EXPECT_EQ(LoadSoundFromMemory(image.data(), static_cast<int>(image.size()), 11), -1);

  // A copy shares the samples instead of holding its own. Deleting it only lowers the count, and
  // the original must still play every sample afterwards.
  HandleValue copy = DuplicateSoundHandle(h);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(*GetSoundRecord(h, 0)->PcmDataRefCount, 2);
  ASSERT_EQ(DeleteSoundHandle(copy), 0);
  EXPECT_EQ(*GetSoundRecord(h, 0)->PcmDataRefCount, 1);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  EXPECT_EQ(Pump(500), samples);
}

TEST_F(SoundLayer, MissingFileLogsBothLines) {
  Start();
  log_.clear();
  EXPECT_EQ(LoadSoundFileWide(u"/nonexistent/zd_sound_missing.wav"), -1);
  // The full path is written in the library's own separators.
  std::size_t open = log_.find("File Open Error : \\nonexistent\\zd_sound_missing.wav");
  std::size_t load = log_.find("Sound File Load Error : \\nonexistent\\zd_sound_missing.wav");
  EXPECT_NE(open, std::string::npos) << log_;
  EXPECT_NE(load, std::string::npos) << log_;
  // The open error comes first, as the load fails because of it.
  EXPECT_LT(open, load);
}

// When the new device cannot be opened, the layer stays started but has no output, so playing and
// setting the volume are refused. The handle itself survives and plays again once a later change
// succeeds.
TEST_F(SoundLayer, FailedReopenAfterDeviceChangeLeavesNoOutput) {
  Start();
  HandleValue h = MakeSound(std::vector<std::int16_t>(200, 1), 2, 44100);
  SetAudioSinkSetting("sdl", nullptr);
  SetSdlAudioRefused(true);
  SimulateDefaultDeviceChange();
  EXPECT_EQ(CheckSoundDeviceChange(), 0);
  EXPECT_EQ(SoundOutputObject.load(), 1u);
  EXPECT_EQ(IsSoundOutputReady(), 0);
  EXPECT_EQ(PlaySoundHandle(h, 1, 1), -1);
  EXPECT_EQ(SetSoundVolumeDb(5000, h), -1);
  // A later change that succeeds brings the output back.
  SetSdlAudioRefused(false);
  SetAudioSinkSetting("manual", nullptr);
  SimulateDefaultDeviceChange();
  CheckSoundDeviceChange();
  EXPECT_EQ(IsSoundOutputReady(), 1);
  EXPECT_EQ(PlaySoundHandle(h, 1, 1), 0);
}

}  // namespace
}  // namespace ZeDod
