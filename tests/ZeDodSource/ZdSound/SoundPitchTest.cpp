// The pitch and time-stretch load: sounds loaded with the switches on are converted in float
// and loaded as a float WAVE image; failures leave no soft sound behind.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tests/ZeDodSource/ZdSound/SoftSoundTestSupport.h"
#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "tools/sound/WaveWriter.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"

namespace ZeDod {
namespace {

// Checks loads that change a sound's pitch or length, largely by running the same conversions by
// hand and comparing 16-bit samples. The rates are global switches read by the loads, so a
// comparing test sets them, loads, and turns them off before building the expected side; TearDown
// clears them and the failure probe if a test stops early. LoadedAsSound sends a hand-made float
// wave through a temporary WAVE image, as the route does, so both sides are rounded alike.
// LiveSoftSounds then shows whether a load left an intermediate wave behind.
class PitchRoute : public SoundLayer {
 protected:
  void TearDown() override {
    PitchRouteFailureProbe = nullptr;
    SetSoundPitchRate(0, 1.0f);
    SetSoundTimeStretchRate(0, 1.0f);
    SoundLayer::TearDown();
  }
  // A mono 16-bit WAVE image at 8000 Hz.
  static std::vector<std::uint8_t> MonoImage(const std::vector<std::int16_t>& samples) {
    zdtools::WaveSpec spec;
    spec.Channels = 1;
    spec.Rate = 8000;
    return zdtools::MakeWave(spec, zdtools::Pcm16Bytes(samples));
  }
  static std::vector<std::int16_t> Pcm(HandleValue sound) {
    SoundRecord* r = GetSoundRecord(sound, 0);
    // PcmDataSize counts bytes, hence the halving. The record is not checked for null, so the
    // sound must be a live one.
    std::vector<std::int16_t> out(static_cast<std::size_t>(r->PcmDataSize) / 2);
    std::memcpy(out.data(), r->PcmData, out.size() * 2);
    return out;
  }
  // What a float soft sound becomes once loaded as a Sound: through its WAVE image.
  static std::vector<std::int16_t> LoadedAsSound(HandleValue soft) {
    SoftSoundRecord* r = GetSoftSoundRecord(soft, 0);
    void* image = nullptr;
    std::uint32_t size = 0;
    // The size is in bytes: 1200 mono float frames of 4 bytes each make 4800.
    EXPECT_EQ(BuildTempWaveImage(&image, &size, &r->Format, r->Data,
                                 static_cast<std::uint32_t>(r->SampleCount * r->Format.nBlockAlign)),
              0);
    HandleValue sound = LoadSoundFromMemory(image, static_cast<int>(size), 1);
    // The image is the caller's to free; the samples below come from the sound's own record.
    TaggedFree(image);
    std::vector<std::int16_t> pcm = Pcm(sound);
    DeleteSoundHandle(sound);
    return pcm;
  }
};

std::vector<std::int16_t> Chirp(int frames) {
  std::vector<std::int16_t> s;
  // The tone rises from 0.05 radians a sample by 0.0008 each sample, at 8000 Hz from about 64 Hz
  // to about 1286 Hz at frame 1200. As it does not repeat, a shifted or wrongly stretched wave
  // cannot match by chance.
  for (int i = 0; i < frames; ++i) s.push_back(static_cast<std::int16_t>(9000 * std::sin(0.0004 * i * i + 0.05 * i)));
  return s;
}

// The conversion's two passes on a float work wave w of length n: an octave pass stretches to 2n
// and resamples back; the final pass stretches to trunc((float)n x r) and resamples back.
void OctavePass(HandleValue w, std::int64_t n) {
  HandleValue d = CreateSoftSoundLike(w, 2 * n);
  TimeStretchSoftSound(w, d);
  // w still has n frames, so the doubled wave is squeezed back to the old length and sounds an
  // octave higher. The result lands in w, ready for the next pass.
  ResampleSoftSound(d, w);
  ReleaseHandle(d, 0, 0);
}
void FinalPass(HandleValue w, std::int64_t n, float r) {
  // The product must be taken in float, as the load does it, or the lengths can differ by a frame:
  // 1200 x 1.3f rounds to 1560 in float, while in double it stays just below and would truncate to
  // 1559.
  HandleValue p = CreateSoftSoundLike(w, static_cast<std::int64_t>(static_cast<float>(n) * r));
  TimeStretchSoftSound(w, p);
  ResampleSoftSound(p, w);
  ReleaseHandle(p, 0, 0);
}

// Each octave pass takes a factor of 2 out of the rate and the final pass does the rest, so rate =
// 2^octavePasses x finalRate: 3.0 is one pass and 1.5, 8.0 is two passes and 2.0. A rate of
// exactly 2.0 needs no octave pass.
struct PitchCase {
  float rate;
  int octavePasses;
  float finalRate;
};

TEST_F(PitchRoute, PitchChangesRunTheirOctavePassesThenOneFinalPass) {
  Start();
  const std::int64_t n = 1200;
  std::vector<std::int16_t> samples = Chirp(n);
  std::vector<std::uint8_t> image = MonoImage(samples);
  const PitchCase cases[] = {{2.0f, 0, 2.0f}, {3.0f, 1, 1.5f}, {8.0f, 2, 2.0f}, {0.5f, 0, 0.5f}, {1.3f, 0, 1.3f}};
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_EQ(SetSoundPitchRate(1, c.rate), 0);
    HandleValue sound = LoadSoundFromMemory(image.data(), static_cast<int>(image.size()), 1);
    ASSERT_GE(sound, 0);
    // Must come before the expected side is built: LoadedAsSound loads from memory too and would
    // otherwise change the pitch a second time.
    ASSERT_EQ(SetSoundPitchRate(0, 1.0f), 0);
    EXPECT_EQ(GetSoundTotalSamples(sound), n);  // the length stays
    // The same passes run by hand.
    HandleValue source = MakeInt16SoftSound(1, 8000, samples);
    HandleValue w = CreateFloatSoftSound(1, 8000, n);
    ASSERT_EQ(ConvertSoftSoundToFloat(source, w), 0);
    for (int i = 0; i < c.octavePasses; ++i) OctavePass(w, n);
    FinalPass(w, n, c.finalRate);
    EXPECT_EQ(Pcm(sound), LoadedAsSound(w));
    // Guards against both sides agreeing only because neither was converted.
    EXPECT_NE(Pcm(sound), samples);
    DeleteSoundHandle(sound);
    ReleaseHandle(source, 0, 0);
    ReleaseHandle(w, 0, 0);
    // The test's own two waves are released by now, so anything still counted was left by the
    // load.
    EXPECT_EQ(LiveSoftSounds(), 0);
  }
}

TEST_F(PitchRoute, RatesOfOneLoadTheSoundUnchangedAndAStretchSetsTheLength) {
  Start();
  std::vector<std::int16_t> samples = Chirp(1000);
  std::vector<std::uint8_t> image = MonoImage(samples);
  // The wide literal given to LoadSoundFileWide below repeats this name; change both together.
  const std::string path = "zd_pitch_route.wav";
  ASSERT_TRUE(zdtools::WriteFileBytes(path, image));
  struct Case {
    int pitchOn;
    float pitch;
    int stretchOn;
    float stretch;
    std::int64_t length;  // trunc((float)1000 x stretch)
  } cases[] = {
      {1, 1.0f, 0, 1.0f, 1000},
      {0, 1.0f, 1, 1.0f, 1000},
      {0, 1.0f, 1, 0.7f, static_cast<std::int64_t>(1000.0f * 0.7f)},
      {0, 1.0f, 1, 1.37f, static_cast<std::int64_t>(1000.0f * 1.37f)},
      {1, 2.0f, 1, 1.5f, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stretch);
    SetSoundPitchRate(c.pitchOn, c.pitch);
    SetSoundTimeStretchRate(c.stretchOn, c.stretch);
    HandleValue fromImage = LoadSoundFromMemory(image.data(), static_cast<int>(image.size()), 1);
    HandleValue fromFile = LoadSoundFileWide(u"zd_pitch_route.wav");
    SetSoundPitchRate(0, 1.0f);
    SetSoundTimeStretchRate(0, 1.0f);
    ASSERT_GE(fromImage, 0);
    ASSERT_GE(fromFile, 0);
    EXPECT_EQ(GetSoundTotalSamples(fromImage), c.length);
    EXPECT_EQ(Pcm(fromFile), Pcm(fromImage));
    // Holds for the first two cases: a switch that is on with a rate of 1 must give back the
    // source samples exactly.
    if (c.length == 1000 && !(c.pitchOn && c.pitch != 1.0f)) {
      EXPECT_EQ(Pcm(fromImage), samples);
    }
    if (c.pitchOn && c.pitch == 2.0f) {
      // Both: the pitch first, then the stretch of the pitch-changed wave.
      HandleValue source = MakeInt16SoftSound(1, 8000, samples);
      HandleValue w = CreateFloatSoftSound(1, 8000, 1000);
      ConvertSoftSoundToFloat(source, w);
      FinalPass(w, 1000, 2.0f);
      // The pitch pass went from 1000 to 2000 frames and back to 1000. This stretch to 1500 is not
      // resampled, so it changes the length and keeps the new pitch.
      HandleValue q = CreateSoftSoundLike(w, 1500);
      TimeStretchSoftSound(w, q);
      EXPECT_EQ(Pcm(fromImage), LoadedAsSound(q));
      ReleaseHandle(source, 0, 0);
      ReleaseHandle(w, 0, 0);
      ReleaseHandle(q, 0, 0);
    }
    DeleteSoundHandle(fromImage);
    DeleteSoundHandle(fromFile);
  }
  EXPECT_EQ(LiveSoftSounds(), 0);
  std::remove(path.c_str());
}

TEST_F(PitchRoute, QueuedLoadsConvertOnTheLoaderThread) {
  Start();
  ASSERT_EQ(PrepareASyncLoader(), 0);
  LaunchASyncLoadThreads(2);
  std::vector<std::int16_t> samples = Chirp(900);
  std::vector<std::uint8_t> image = MonoImage(samples);
  const std::string path = "zd_pitch_route_queued.wav";
  ASSERT_TRUE(zdtools::WriteFileBytes(path, image));
  SetSoundPitchRate(1, 1.5f);
  SetSoundTimeStretchRate(1, 2.0f);
  SetASyncLoadEnabled(1);
  HandleValue fromImage = LoadSoundFromMemory(image.data(), static_cast<int>(image.size()), 1);
  HandleValue fromFile = LoadSoundFileWide(u"zd_pitch_route_queued.wav");
  // The switches go off while the queued loads may still be running, so each load has to carry the
  // rates it was called with; reading the globals later would give 900 frames, not 900 x 2 = 1800.
  SetASyncLoadEnabled(0);
  SetSoundPitchRate(0, 1.0f);
  SetSoundTimeStretchRate(0, 1.0f);
  ASSERT_GE(fromImage, 0);
  ASSERT_GE(fromFile, 0);
  // The soft sound is decoded on the loader thread itself: a queued one could not be
  // waited for there.
  EXPECT_EQ(GetSoundTotalSamples(fromImage), 1800);
  EXPECT_EQ(GetSoundTotalSamples(fromFile), 1800);
  EXPECT_EQ(Pcm(fromFile), Pcm(fromImage));
  EXPECT_EQ(LiveSoftSounds(), 0);
  HaltASyncLoadThreads();
  DisposeASyncLoader();
  // Removed only after the loader threads have been halted, so none can still be reading the file.
  std::remove(path.c_str());
}

// The probe receives nothing but a step's code, so the step that is to fail is chosen through this
// global. An answer of 1 makes that step fail.
int gInjectedCode = 0;
int InjectOne(int code) { return code == gInjectedCode ? 1 : 0; }

TEST_F(PitchRoute, EveryFailureLeavesNoSoftSoundOfTheRoute) {
  Start();
  HandleValue source = MakeInt16SoftSound(1, 8000, Chirp(600));
  SoundLoadParams p;
  InitSoundLoadParams(&p);
  p.PitchRateOn = 1;
  p.PitchRate = 3.0f;  // an octave pass, so every step is reached
  p.TimeStretchOn = 1;
  p.TimeStretchRate = 0.5f;
  PitchRouteFailureProbe = InjectOne;
  for (int code = -1; code >= -7; --code) {
    SCOPED_TRACE(code);
    gInjectedCode = code;
    HandleValue sound = CreateSoundHandle(0, 0, 0);
    EXPECT_EQ(LoadSoundWithPitchAndTimeStretch(sound, &p, source, 1, 0), code);
    EXPECT_EQ(LiveSoftSounds(), 1);  // the caller's source alone
    // The failed load leaves the handle valid but without buffers, and deleting it stays with the
    // caller.
    EXPECT_EQ(GetSoundRecord(sound, 0)->BufferCount, 0);
    DeleteSoundHandle(sound);
  }
  PitchRouteFailureProbe = nullptr;
  // Rates that leave nothing to convert fail before any conversion.
  struct Case {
    int pitchOn;
    float pitch;
    int stretchOn;
    float stretch;
    int code;
  } rates[] = {
      {1, 0.0f, 0, 1.0f, -3}, {1, -2.0f, 0, 1.0f, -3}, {1, 0.001f, 0, 1.0f, -3},
      {0, 1.0f, 1, 0.0f, -4}, {0, 1.0f, 1, -1.0f, -4}, {0, 1.0f, 1, 0.001f, -4},
  };
  // The source has 600 frames, so a rate of 0.001 gives 0.6, which truncates to 0 frames; zero and
  // negative rates give no usable length either. Pitch rates fail with -3, stretch rates with -4.
  for (const Case& c : rates) {
    p.PitchRateOn = c.pitchOn;
    p.PitchRate = c.pitch;
    p.TimeStretchOn = c.stretchOn;
    p.TimeStretchRate = c.stretch;
    HandleValue sound = CreateSoundHandle(0, 0, 0);
    EXPECT_EQ(LoadSoundWithPitchAndTimeStretch(sound, &p, source, 1, 0), c.code) << c.pitch << " " << c.stretch;
    EXPECT_EQ(LiveSoftSounds(), 1);
    DeleteSoundHandle(sound);
  }
  // An invalid Sound handle fails the final load.
  p.PitchRateOn = 1;
  p.PitchRate = 1.5f;
  p.TimeStretchOn = 0;
  // The rate is fine, so the conversion runs through and only the last step refuses the handle.
  // The waves made on the way must be gone all the same.
  EXPECT_EQ(LoadSoundWithPitchAndTimeStretch(-1, &p, source, 1, 0), -7);
  EXPECT_EQ(LiveSoftSounds(), 1);
}

TEST_F(PitchRoute, TheLoadersReportTheirFailures) {
  Start();
  std::vector<std::uint8_t> junk(64, 0x55);
  SetSoundPitchRate(1, 2.0f);
  // The caller sees just -1 for a failed load; which step failed can be told from the number in
  // the log.
  EXPECT_EQ(LoadSoundFromMemory(junk.data(), static_cast<int>(junk.size()), 1), -1);
  EXPECT_NE(log_.find("LoadSoundMemByMemImageBase Error 1"), std::string::npos);
  EXPECT_EQ(LoadSoundFileWide(u"zd_no_such_pitch_sound.wav"), -1);
  EXPECT_NE(log_.find("Sound File Load Error 2 : "), std::string::npos);
  std::vector<std::uint8_t> image = MonoImage(Chirp(300));
  // The route's -6 appears in the log as Error 6.
  gInjectedCode = -6;
  PitchRouteFailureProbe = InjectOne;
  EXPECT_EQ(LoadSoundFromMemory(image.data(), static_cast<int>(image.size()), 1), -1);
  EXPECT_NE(log_.find("LoadSoundMemByMemImageBase Error 6"), std::string::npos);
  EXPECT_EQ(LiveSoftSounds(), 0);
}

// The strength of frequency f in the left channel of interleaved stereo samples (Goertzel).
double ToneStrength(const std::vector<std::int16_t>& stereo, double f, double rate) {
  const double w = 2 * M_PI * f / rate;
  double s1 = 0, s2 = 0;
  // Steps by two to take the left sample of each frame, so rate is in frames per second.
  for (std::size_t i = 0; i < stereo.size(); i += 2) {
    double s = stereo[i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  // The sum is not divided by the sample count: a steady tone of amplitude A over N frames gives
  // about A x N / 2, so only strengths over equal lengths compare directly.
  return std::sqrt(s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2);
}

TEST_F(PitchRoute, A440HzToneLoadedAtPitchTwoSoundsAt880HzForTheSameTime) {
  // The sink runs at the tone's own rate, so Pump(n) covers exactly the n frames of the sound and
  // the next pump should find silence.
  SetManualAudioSinkFormat(MakeStereoFormat(22050, 16, false));
  Start();
  const int n = 11025;  // half a second
  zdtools::WaveSpec spec;
  spec.Channels = 1;
  spec.Rate = 22050;
  std::vector<std::int16_t> tone;
  for (int i = 0; i < n; ++i) tone.push_back(static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440 * i / 22050.0)));
  std::vector<std::uint8_t> image = zdtools::MakeWave(spec, zdtools::Pcm16Bytes(tone));
  SetSoundPitchRate(1, 2.0f);
  HandleValue sound = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  SetSoundPitchRate(0, 1.0f);
  ASSERT_GE(sound, 0);
  EXPECT_EQ(GetSoundTotalSamples(sound), n);
  ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
  std::vector<std::int16_t> heard = Pump(n);
  std::vector<std::int16_t> after = Pump(2000);
  // ZD_SAVE_HEARD_WAV=path keeps what was heard, to listen to or to look at its spectrum.
  if (const char* keep = std::getenv("ZD_SAVE_HEARD_WAV")) {
    zdtools::WaveSpec heardSpec;
    heardSpec.Rate = 22050;
    zdtools::WriteFileBytes(keep, zdtools::MakeWave(heardSpec, zdtools::Pcm16Bytes(heard)));
  }
  // The strongest tone between 200 and 2000 Hz, in 10 Hz steps.
  double best = 0, bestHz = 0;
  // Both 440 and 880 lie on the 10 Hz grid, so the peak can be compared exactly. Half a second of
  // sound resolves about 2 Hz, which keeps neighbouring steps apart.
  for (double f = 200; f <= 2000; f += 10) {
    double s = ToneStrength(heard, f, 22050);
    if (s > best) {
      best = s;
      bestHz = f;
    }
  }
  EXPECT_EQ(bestHz, 880);
  EXPECT_GT(best, 20 * ToneStrength(heard, 440, 22050));
  // It sounds to the end of the half second and no longer.
  std::vector<std::int16_t> lastTenth(heard.end() - 2 * 2205, heard.end() - 200);
  // A full tone of amplitude 12000 over these 2105 frames would give about 12.6 million, so the
  // bound asks only that the tone is clearly still there.
  EXPECT_GT(ToneStrength(lastTenth, 880, 22050), 1e5);
  EXPECT_EQ(after, std::vector<std::int16_t>(after.size(), 0));
  EXPECT_EQ(LiveSoftSounds(), 0);
}

}  // namespace
}  // namespace ZeDod
