// 3D buffers: the distance, cone and side factors of the own-mixing computation against the
// listener's cone worked by hand, the volume they give, the refusals of buffers that are not
// 3D, and the XAudio2 path (X3DAudio apply, reverb tail) on recording fakes of the voices.
#include <cmath>
#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "tools/sound/WaveWriter.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"

namespace ZeDod {
namespace {

class Sound3D : public SoundLayer {
 protected:
  // A 3D own-mixing buffer of 16-bit stereo at 44100 Hz (a tenth of a second).
  PlatformSoundBuffer* Make3DBuffer() {
    Start();
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    EXPECT_EQ(CreatePlatformSoundBuffer(&buffer_, 17640, &f, nullptr, 1), 0);
    return &buffer_;
  }
  void TearDown() override {
    if (buffer_.Valid) ReleasePlatformSoundBuffer(&buffer_);
    SoundLayer::TearDown();
  }
  PlatformSoundBuffer buffer_{};
};

TEST_F(Sound3D, FactorsFollowDistanceConeAndSide) {
  // Radius 14 and distance 7 give half the level; the cone factor is 1 inside 150 degrees,
  // 0.75 beyond 330 and in between 1 - 0.25 x (a - 5pi/6) / pi, with a = 2 x the angle to
  // the front; the side factor is the component along the right, capped at 0.8.
  struct Case {
    const char* name;
    float position[3];
    float volume3D;
    float pan3D;
  } cases[] = {
      {"ahead", {0, 0, 7}, 0.5f, 0.0f},
      {"behind", {0, 0, -7}, 0.75f * 0.5f, 0.0f},
      {"left", {-7, 0, 0}, (1.0f - 0.25f * (3.1415927f - 5.0f * 3.1415927f / 6.0f) / 3.1415927f) * 0.5f, -0.8f},
      {"right", {7, 0, 0}, (1.0f - 0.25f * (3.1415927f - 5.0f * 3.1415927f / 6.0f) / 3.1415927f) * 0.5f, 0.8f},
      {"beyond the radius", {0, 0, 20}, 0.0f, 0.0f},
  };
  PlatformSoundBuffer* b = Make3DBuffer();
  ASSERT_EQ(SetPlatformSoundBuffer3DRadius(b, 14.0f), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetPlatformSoundBuffer3DPosition(b, c.position), 0);
    ASSERT_EQ(CommitPlatformSoundBuffer3D(b), 0);
    EXPECT_NEAR(b->Volume3D, c.volume3D, 1e-4f);
    EXPECT_NEAR(b->Pan3D, c.pan3D, 1e-6f);
    EXPECT_EQ(b->Dirty3D, 0);
  }
  EXPECT_NEAR(0.9583f * 0.5f, cases[2].volume3D, 1e-4f);
}

TEST_F(Sound3D, AdjustedVolumeTakesTheLeftSideAndDistance) {
  PlatformSoundBuffer* b = Make3DBuffer();
  // Straight ahead at half the radius: 20 x log10(0.5) dB = -6.0206 dB, truncated in 1/100 dB.
  b->Volume3D = 0.5f;
  b->Pan3D = 0.0f;
  EXPECT_EQ(Sound3DAdjustedVolume(b), -602);
  // On the left the level is multiplied by 1 + Pan3D = 0.2 as well: 20 x log10(0.1) = -20 dB.
  b->Pan3D = -0.8f;
  EXPECT_NEAR(Sound3DAdjustedVolume(b), -2000, 1);
  // On the right the pan alone carries the side.
  b->Pan3D = 0.8f;
  EXPECT_EQ(Sound3DAdjustedVolume(b), -602);
  // A silent factor is the floor, not the logarithm of 0.
  b->Volume3D = 0.0f;
  EXPECT_EQ(Sound3DAdjustedVolume(b), -10000);
  // The buffer's own volume adds: -10 dB more.
  b->Volume3D = 0.5f;
  b->Pan3D = 0.0f;
  b->Volume[0] = -1000;
  EXPECT_EQ(Sound3DAdjustedVolume(b), -1602);
}

TEST_F(Sound3D, CommitSetsTheMixFactorsThroughTheLevelPair) {
  PlatformSoundBuffer* b = Make3DBuffer();
  SetPlatformSoundBuffer3DRadius(b, 14.0f);
  const float left[3] = {-7, 0, 0};
  ASSERT_EQ(SetPlatformSoundBuffer3DPosition(b, left), 0);
  ASSERT_EQ(CommitPlatformSoundBuffer3D(b), 0);
  // v = 20 log10(0.9583 x 0.5 x 0.2) dB; with pan 0 the level pair keeps it.
  double expectedDb = 20.0 * std::log10(0.958333 * 0.5 * 0.2);
  EXPECT_NEAR(b->VolumeFactor.load(), std::pow(10.0, std::trunc(expectedDb * 100) / 2000.0), 1e-3);
  EXPECT_FLOAT_EQ(b->PanFactor.load(), 0.0f);
  const float far[3] = {0, 0, 30};
  SetPlatformSoundBuffer3DPosition(b, far);
  CommitPlatformSoundBuffer3D(b);
  EXPECT_EQ(b->VolumeFactor.load(), 0.0f);
}

TEST_F(Sound3D, SmallMovesChangeNothingAndPlayingBuffersCommitAtOnce) {
  PlatformSoundBuffer* b = Make3DBuffer();
  SetPlatformSoundBuffer3DRadius(b, 14.0f);
  const float p[3] = {1, 2, 3};
  SetPlatformSoundBuffer3DPosition(b, p);
  ASSERT_EQ(CommitPlatformSoundBuffer3D(b), 0);
  const float nudged[3] = {1.0009f, 1.9991f, 3.0005f};
  ASSERT_EQ(SetPlatformSoundBuffer3DPosition(b, nudged), 0);
  EXPECT_EQ(b->Dirty3D, 0);
  EXPECT_FLOAT_EQ(b->Position3D[0], 1.0f);
  const float moved[3] = {1.0f, 2.0f, 3.002f};
  ASSERT_EQ(SetPlatformSoundBuffer3DPosition(b, moved), 0);
  EXPECT_EQ(b->Dirty3D, 1);
  // While the buffer plays a setter commits by itself.
  ASSERT_EQ(PlayPlatformSoundBuffer(b, 1), 0);
  const float ahead[3] = {0, 0, 7};
  ASSERT_EQ(SetPlatformSoundBuffer3DPosition(b, ahead), 0);
  EXPECT_EQ(b->Dirty3D, 0);
  EXPECT_NEAR(b->Volume3D, 0.5f, 1e-5f);
  const float v[3] = {1, 0, 0};
  EXPECT_EQ(SetPlatformSoundBuffer3DVelocity(b, v), 0);
  EXPECT_FLOAT_EQ(b->Velocity3D[0], 1.0f);
}

TEST_F(Sound3D, BuffersThatAreNotThreeDAreRefused) {
  Start();
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
  ASSERT_EQ(CreatePlatformSoundBuffer(&buffer_, 400, &f, nullptr, 0), 0);
  const float p[3] = {5, 5, 5};
  EXPECT_EQ(SetPlatformSoundBuffer3DPosition(&buffer_, p), -1);
  EXPECT_EQ(SetPlatformSoundBuffer3DRadius(&buffer_, 3.0f), -1);
  EXPECT_EQ(SetPlatformSoundBuffer3DVelocity(&buffer_, p), -1);
  EXPECT_EQ(CommitPlatformSoundBuffer3D(&buffer_), -1);
  // Own mixing has no reverb tail.
  EXPECT_EQ(CheckPlatformSoundBufferReverbTail(&buffer_), -1);
}

TEST_F(Sound3D, DuplicatesCarryTheThreeDState) {
  PlatformSoundBuffer* b = Make3DBuffer();
  SetPlatformSoundBuffer3DRadius(b, 9.0f);
  const float p[3] = {3, 0, 4};
  SetPlatformSoundBuffer3DPosition(b, p);
  CommitPlatformSoundBuffer3D(b);
  PlatformSoundBuffer copy{};
  ASSERT_EQ(DuplicatePlatformSoundBuffer(&copy, b, 1), 0);
  EXPECT_FLOAT_EQ(copy.Radius3D, 9.0f);
  EXPECT_FLOAT_EQ(copy.Position3D[2], 4.0f);
  EXPECT_FLOAT_EQ(copy.Front3D[2], 1.0f);
  EXPECT_FLOAT_EQ(copy.Volume3D, b->Volume3D);
  EXPECT_EQ(copy.Dirty3D, 1);
  ReleasePlatformSoundBuffer(&copy);
}

TEST_F(Sound3D, ThreeDHandlesCommitBeforePlayAndLeaveThePlayingListWithoutATail) {
  Start();
  SetCreate3DSoundForTest(1);
  std::vector<std::uint8_t> wave = zdtools::MakeToneWave(44100, 440, 100, 0.5);
  HandleValue h = LoadSoundFromMemoryDefault(wave.data(), static_cast<int>(wave.size()));
  SetCreate3DSoundForTest(0);
  ASSERT_GE(h, 0);
  SoundRecord* r = GetSoundRecord(h, 0);
  ASSERT_EQ(r->Is3DSound, 1);
  ASSERT_EQ(r->Buffers[0].Is3D, 1);
  // The handle's position goes to the buffer before it starts: 7 ahead of the listener with
  // the handle's radius 14.
  r->Position3D[2] = 7.0f;
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  const PlatformSoundBuffer& b = r->Buffers[r->CurrentBuffer];
  EXPECT_FLOAT_EQ(b.Position3D[2], 7.0f);
  EXPECT_FLOAT_EQ(b.Radius3D, 14.0f);
  EXPECT_NEAR(b.Volume3D, 0.5f, 1e-5f);
  EXPECT_EQ(b.Dirty3D, 0);
  EXPECT_EQ(r->InPlaying3DList, 1);
  // Own mixing keeps no reverb tail, so the prune takes the handle off at once.
  ASSERT_EQ(PrunePlaying3DSounds(), 0);
  EXPECT_EQ(r->InPlaying3DList, 0);
  DeleteSoundHandle(h);
}

// ---- XAudio2 on recording fakes

std::vector<std::string>* gVoiceCalls = nullptr;
int gNow3D = 0;

struct RecordingVoice : D_IXAudio2SourceVoice {
  explicit RecordingVoice(std::string name) : name_(std::move(name)) {}
  void Note(const std::string& text) {
    if (gVoiceCalls) gVoiceCalls->push_back(name_ + "." + text);
  }
  HRESULT SetOutputMatrix(D_IXAudio2Voice* to, UINT32 from, UINT32 dest, const float* levels, UINT32) override {
    Note("SetOutputMatrix " + std::to_string(from) + "x" + std::to_string(dest) + " " +
         std::to_string(levels[0]) + (to ? " to " + static_cast<RecordingVoice*>(to)->name_ : ""));
    return S_OK;
  }
  HRESULT SetOutputFilterParameters(D_IXAudio2Voice* to, const XAUDIO2_FILTER_PARAMETERS* p, UINT32) override {
    Note("SetOutputFilterParameters " + std::to_string(p->Frequency) +
         (to ? " to " + static_cast<RecordingVoice*>(to)->name_ : ""));
    return S_OK;
  }
  HRESULT DisableEffect(UINT32 index, UINT32) override {
    Note("DisableEffect " + std::to_string(index));
    return S_OK;
  }
  HRESULT SetFrequencyRatio(float ratio, UINT32) override {
    Note("SetFrequencyRatio " + std::to_string(ratio));
    return S_OK;
  }
  std::string name_;
};

UINT32 gCalculateFlags = 0;
void FakeCalculate(const BYTE*, const X3DAUDIO_LISTENER*, const X3DAUDIO_EMITTER* emitter, UINT32 flags,
                   X3DAUDIO_DSP_SETTINGS* s) {
  gCalculateFlags = flags;
  s->pMatrixCoefficients[0] = 0.25f;
  s->LPFDirectCoefficient = 1.0f;  // 2 sin(pi/6) = 1
  s->LPFReverbCoefficient = 0.0f;
  s->ReverbLevel = 0.5f;
  s->DopplerFactor = emitter->Velocity.x + 1.0f;
}

DWORD FakeClock3D() { return static_cast<DWORD>(gNow3D); }

class Sound3DXAudio2 : public ::testing::Test {
 protected:
  void SetUp() override {
    gVoiceCalls = &calls_;
    SoundOutputSettings.UseDirectSound = 1;
    SoundOutputSettings.UseXAudio2 = 1;
    OwnMixingActive = 0;
    XAudio2Output = {};
    XAudio2Output.ChannelCount = 2;
    XAudio2Output.MasteringVoice = &master_;
    XAudio2Output.Calculate = FakeCalculate;
    EnsureWinApiTable();
    savedClock_ = WinApiTable.timeGetTimeFunc;
    WinApiTable.timeGetTimeFunc = FakeClock3D;
    // A 3D buffer as the XAudio2 realisation leaves it: its voice, its reverb submix and the
    // emitter of a stereo format.
    b_.Format = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    b_.Valid = 1;
    b_.Is3D = 1;
    ASSERT_EQ(SoundBuffer_Backend_Setup3D(&b_, nullptr, 1), 0);
    b_.Native = &source_;
    b_.SubmixVoice = &submix_;
  }
  void TearDown() override {
    Release3DState(&b_);
    WinApiTable.timeGetTimeFunc = savedClock_;
    SoundOutputSettings = {};
    XAudio2Output = {};
    gVoiceCalls = nullptr;
  }
  std::vector<std::string> calls_;
  RecordingVoice master_{"master"}, source_{"source"}, submix_{"submix"};
  PlatformSoundBuffer b_{};
  decltype(WinApiTable.timeGetTimeFunc) savedClock_ = nullptr;
};

TEST_F(Sound3DXAudio2, ApplyHandsTheCalculationToTheVoices) {
  b_.Velocity3D[0] = 0.5f;
  ASSERT_EQ(SoundBuffer_Backend_Set3DVelocity(&b_), 0);
  ASSERT_EQ(SoundBuffer_Backend_Apply3D(&b_), 0);
  EXPECT_EQ(gCalculateFlags, 0x3Du);
  const std::vector<std::string> expected = {
      "source.SetFrequencyRatio 1.500000",
      "source.SetOutputMatrix 2x2 0.250000 to master",
      "source.SetOutputMatrix 2x2 0.500000 to submix",
      "source.SetOutputFilterParameters 1.000000 to master",
      "source.SetOutputFilterParameters 0.000000 to submix",
  };
  EXPECT_EQ(calls_, expected);
  // A low-frequency speaker adds the redirect.
  XAudio2Output.ChannelMask = 0x3F;
  SoundBuffer_Backend_Apply3D(&b_);
  EXPECT_EQ(gCalculateFlags, 0x3Du | 0x20000u);
}

TEST_F(Sound3DXAudio2, EmitterStartsAtItsDefaults) {
  const X3DAUDIO_EMITTER& e = b_.Emitter;
  EXPECT_EQ(e.pCone, &b_.EmitterCone);
  EXPECT_FLOAT_EQ(b_.EmitterCone.OuterVolume, 1.0f);
  EXPECT_FLOAT_EQ(e.InnerRadius, 2.0f);
  EXPECT_FLOAT_EQ(e.InnerRadiusAngle, 0.7853982f);
  EXPECT_EQ(e.ChannelCount, 2u);
  EXPECT_FLOAT_EQ(e.CurveDistanceScaler, 14.0f);
  ASSERT_EQ(e.pVolumeCurve->PointCount, 2u);
  ASSERT_EQ(e.pReverbCurve->PointCount, 3u);
  EXPECT_FLOAT_EQ(e.pReverbCurve->pPoints[1].Distance, 0.75f);
  EXPECT_FLOAT_EQ(b_.Radius3D, 14.0f);
  EXPECT_FLOAT_EQ(b_.InnerRadius3D, 2.0f);
}

TEST_F(Sound3DXAudio2, EveryChannelOfAWideFormatHasItsAzimuth) {
  // Twelve channels: more than a fixed array of nine would hold.
  PlatformSoundBuffer wide{};
  wide.Format = {WAVE_FORMAT_PCM, 12, 48000, 1152000, 24, 16, 0};
  wide.Is3D = 1;
  ASSERT_EQ(SoundBuffer_Backend_Setup3D(&wide, nullptr, 1), 0);
  ASSERT_NE(wide.Emitter.pChannelAzimuths, nullptr);
  EXPECT_EQ(wide.Emitter.ChannelCount, 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(wide.Emitter.pChannelAzimuths[i], 0.0f);
  Release3DState(&wide);
}

TEST_F(Sound3DXAudio2, ReverbTailRunsThreeSecondsAfterTheStop) {
  // Not started: no tail.
  EXPECT_EQ(CheckPlatformSoundBufferReverbTail(&b_), -1);
  b_.ReverbState = 1;  // as a play leaves it
  b_.Playing = 1;
  gNow3D = 500;
  EXPECT_EQ(CheckPlatformSoundBufferReverbTail(&b_), 0);
  b_.Playing = 0;
  gNow3D = 1000;
  EXPECT_EQ(CheckPlatformSoundBufferReverbTail(&b_), 0);  // first check after the stop
  EXPECT_EQ(b_.ReverbState, 2);
  gNow3D = 3999;
  EXPECT_EQ(CheckPlatformSoundBufferReverbTail(&b_), 0);
  EXPECT_TRUE(calls_.empty());
  gNow3D = 4000;
  EXPECT_EQ(CheckPlatformSoundBufferReverbTail(&b_), -1);
  EXPECT_EQ(b_.ReverbState, 0);
  EXPECT_EQ(calls_, std::vector<std::string>{"submix.DisableEffect 0"});
  EXPECT_EQ(CheckPlatformSoundBufferReverbTail(&b_), -1);
}

}  // namespace
}  // namespace ZeDod
