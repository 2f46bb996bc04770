// The DirectSound output and its realisation of the platform buffers, on recording fakes
// of the COM shapes: which calls are made, with what, and in which order. XAudio2 cannot
// start on this platform and hands over to DirectSound.
#include <algorithm>
#include <cmath>
#include <memory>

#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"

namespace ZeDod {
namespace {

using Calls = std::vector<std::string>;

// Stands in for one DirectSound buffer and appends its calls to a log shared with the device fake,
// so a test can check order across objects. AddRef, GetFrequency and GetStatus stay out of the
// log, so adding them there would shift the exact sequences the tests compare.
struct FakeBuffer : D_IDirectSoundBuffer {
  // The 0xCD fill makes AllZero meaningful, because memory that was not overwritten cannot pass as
  // silence. A description with 0 bytes, as the primary buffer has, still gets one byte of
  // storage.
  FakeBuffer(Calls* calls, std::uint32_t bytes) : calls_(calls), data_(bytes ? bytes : 1, 0xCD) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    calls_->push_back("buffer.Release");
    // The new count goes into a local because refs_ no longer exists after the delete below. The
    // log entry is written first for the same reason, as calls_ is a member too.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
    calls_->push_back("GetCurrentPosition");
    *play = 8;
    *write = 12;
    return S_OK;
  }
  HRESULT GetFrequency(DWORD* f) override {
    *f = 22050;
    return S_OK;
  }
  // The status follows the last Play or Stop, so a test sees a sound as playing until something
  // stops it; the fake does not run out of data by itself.
  HRESULT GetStatus(DWORD* status) override {
    *status = playing_ ? DSBSTATUS_PLAYING : 0;
    return S_OK;
  }
  // The whole range comes back as one piece and the second piece is empty, which is why the
  // matching Unlock is logged as "18000 0". There is no wrap-around or bounds check: offset plus
  // bytes must lie within the size given at creation.
  HRESULT Lock(DWORD offset, DWORD bytes, void** a, DWORD* an, void** b, DWORD* bn, DWORD) override {
    calls_->push_back("Lock " + std::to_string(offset) + " " + std::to_string(bytes));
    *a = data_.data() + offset;
    *an = bytes;
    *b = nullptr;
    *bn = 0;
    return S_OK;
  }
  HRESULT Play(DWORD, DWORD, DWORD flags) override {
    calls_->push_back("Play " + std::to_string(flags));
    playing_ = true;
    return S_OK;
  }
  HRESULT SetCurrentPosition(DWORD p) override {
    calls_->push_back("SetCurrentPosition " + std::to_string(p));
    return S_OK;
  }
  // The structure is copied, since the caller's pointer need not outlive the call. The primary
  // format test reads this copy later.
  HRESULT SetFormat(const WAVEFORMATEX* f) override {
    format = *f;
    calls_->push_back("SetFormat");
    return S_OK;
  }
  HRESULT SetVolume(LONG v) override {
    calls_->push_back("SetVolume " + std::to_string(v));
    return S_OK;
  }
  HRESULT SetPan(LONG p) override {
    calls_->push_back("SetPan " + std::to_string(p));
    return S_OK;
  }
  HRESULT SetFrequency(DWORD f) override {
    calls_->push_back("SetFrequency " + std::to_string(f));
    return S_OK;
  }
  HRESULT Stop() override {
    calls_->push_back("Stop");
    playing_ = false;
    return S_OK;
  }
  HRESULT Unlock(void*, DWORD an, void*, DWORD bn) override {
    calls_->push_back("Unlock " + std::to_string(an) + " " + std::to_string(bn));
    return S_OK;
  }
  bool AllZero() const {
    for (std::uint8_t v : data_) {
      if (v != 0) return false;
    }
    return true;
  }
  WAVEFORMATEX format{};

 private:
  // Not owned. The log belongs to the fixture and has to outlive the buffers that write to it.
  Calls* calls_;
  std::vector<std::uint8_t> data_;
  ULONG refs_ = 1;
  bool playing_ = false;
};

// The device fake hands out FakeBuffer objects and can be told to fail at chosen steps. Its result
// fields and counters are public so that a test can set them before starting the sound system.
struct FakeDirectSound : D_IDirectSound {
  explicit FakeDirectSound(Calls* calls) : calls_(calls) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  // Unlike the buffer, the device does not delete itself at zero, because the fixture holds it in
  // a unique_ptr and a delete here would free it twice.
  ULONG Release() override {
    calls_->push_back("Release");
    return --refs_;
  }
  // Logging and counting come before the failure checks, so a refused creation also appears in the
  // log and uses up a number.
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* d, D_IDirectSoundBuffer** out, void*) override {
    calls_->push_back("CreateSoundBuffer " + std::to_string(d->dwSize) + " " + std::to_string(d->dwFlags) + " " +
                      std::to_string(d->dwBufferBytes));
    ++creates;
    // With failFrom at 2, creation 1 succeeds and creations 2, 3 and so on fail. Zero switches
    // this off.
    if (failFrom > 0 && creates >= failFrom) {
      *out = nullptr;
      return E_FAIL;
    }
    // This counter works the other way round: the next failCreates creations fail, then later ones
    // succeed again.
    if (failCreates > 0) {
      --failCreates;
      *out = nullptr;
      return E_FAIL;
    }
    // The buffer starts with one reference, which passes to the caller. The pointer kept in
    // buffers holds no reference, so it dangles once the caller has released the last one.
    auto* b = new FakeBuffer(calls_, d->dwBufferBytes);
    buffers.push_back(b);
    *out = b;
    return S_OK;
  }
  // The size is logged as the caller filled it in, so the expected "GetCaps 96" also checks that
  // dwSize was set before the call.
  HRESULT GetCaps(DSCAPS* caps) override {
    calls_->push_back("GetCaps " + std::to_string(caps->dwSize));
    caps->dwFlags = capsFlags;
    caps->dwMaxSecondarySampleRate = maxRate;
    return S_OK;
  }
  HRESULT SetCooperativeLevel(HWND w, DWORD level) override {
    calls_->push_back("SetCooperativeLevel " + std::to_string(level));
    window = w;
    return cooperativeResult;
  }
  HRESULT Initialize(const GUID* device) override {
    calls_->push_back(device ? "Initialize guid" : "Initialize");
    return initializeResult;
  }

  DWORD capsFlags = DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT;
  DWORD maxRate = 100000;
  HRESULT initializeResult = S_OK;
  HRESULT cooperativeResult = S_OK;
  HWND window = nullptr;
  int failCreates = 0;
  // When above 0, that creation (counted from 1) and every later one fail.
  int failFrom = 0;
  int creates = 0;
  std::vector<FakeBuffer*> buffers;

 private:
  Calls* calls_;
  ULONG refs_ = 1;
};

// Routes the creation of COM classes to the fake device and switches the output to DirectSound.
// Tests may replace ds_ before they start the sound system.
class DirectSoundOutputTest : public SoundLayer {
 protected:
  void SetUp() override {
    SoundLayer::SetUp();
    ds_ = std::make_unique<FakeDirectSound>(&calls_);
    // The lambda reads ds_ when it is called, not when it is installed, so a device swapped in
    // later is the one handed out. Classes other than DirectSound are refused as not registered,
    // and a request for XAudio2 is logged first.
    SetAudioClassCreator([this](REFCLSID classId, REFIID, void** object) -> HRESULT {
      if (SameGuid(classId, CLSID_XAudio2)) calls_.push_back("XAudio2");
      if (!SameGuid(classId, CLSID_DirectSound)) return REGDB_E_CLASSNOTREG;
      calls_.push_back("CoCreateInstance");
      *object = static_cast<D_IDirectSound*>(ds_.get());
      return S_OK;
    });
    SoundOutputSettings.UseDirectSound = 1;
  }
  void TearDown() override {
    SoundLayer::TearDown();
    // The creator captures this fixture, so it has to be removed before the fixture is destroyed.
    // The fake device is a member and still exists while the base class tears down.
    SetAudioClassCreator(nullptr);
  }
  // Gives the first match, or the size of the log when the call is absent. Comparisons with
  // calls_.size() in the tests therefore mean "was it called at all".
  std::size_t IndexOf(const std::string& call) const {
    for (std::size_t i = 0; i < calls_.size(); ++i) {
      if (calls_[i] == call) return i;
    }
    return calls_.size();
  }
  Calls calls_;
  std::unique_ptr<FakeDirectSound> ds_;
};

TEST_F(DirectSoundOutputTest, StartCallsInOrderAndPlaysASilentLoop) {
  Start();
  // Primary buffer: size 36, DSBCAPS_PRIMARYBUFFER only. Silent buffer: 0x180E2 and 18000 bytes.
  const Calls expected = {"CoCreateInstance",  "Initialize",  "SetCooperativeLevel 2", "CreateSoundBuffer 36 1 0",
                          "GetCaps 96",        "SetFormat",   "CreateSoundBuffer 36 98530 18000",
                          "Lock 0 18000",      "Unlock 18000 0", "Play 1"};
  // Checked first because the next line builds a range of this length from the log. Calls after
  // the expected ones are allowed.
  ASSERT_GE(calls_.size(), expected.size());
  EXPECT_EQ(Calls(calls_.begin(), calls_.begin() + expected.size()), expected);
  // Primary, silent, then the three BEEP buffers: half a second of 16-bit mono at 44100 Hz.
  ASSERT_EQ(ds_->buffers.size(), 5u);
  EXPECT_TRUE(ds_->buffers[1]->AllZero());
  // 22050 frames of 2 bytes make the 44100 bytes looked for here.
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "CreateSoundBuffer 36 98530 44100"), 3);
  EXPECT_EQ(CurrentDirectSound(), ds_.get());
  EXPECT_EQ(OwnMixingActive.load(), 0);
  // The cooperative level is set on the desktop window.
  EnsureWinApiTable();
  ASSERT_NE(WinApiTable.GetDesktopWindowFunc, nullptr);
  EXPECT_EQ(ds_->window, WinApiTable.GetDesktopWindowFunc());
  EXPECT_NE(ds_->window, nullptr);
}

// The rows pair device capabilities with the expected primary format: missing stereo gives 1
// channel, missing 16-bit gives 8 bits, and the rate is the device's maximum but not above 44100.
TEST_F(DirectSoundOutputTest, PrimaryFormatFollowsTheCapabilities) {
  struct Case {
    DWORD flags, maxRate;
    WORD channels, bits;
    DWORD rate;
  } cases[] = {
      {DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT, 100000, 2, 16, 44100},
      {DSCAPS_PRIMARYSTEREO, 44100, 2, 8, 44100},
      {DSCAPS_PRIMARY16BIT, 22050, 1, 16, 22050},
      {0, 8000, 1, 8, 8000},
  };
  for (const Case& c : cases) {
    calls_.clear();
    ds_ = std::make_unique<FakeDirectSound>(&calls_);
    ds_->capsFlags = c.flags;
    ds_->maxRate = c.maxRate;
    Start();
    // The format has to be read before TerminateSoundSystem, since a buffer deletes itself on its
    // last release.
    ASSERT_FALSE(ds_->buffers.empty());
    const WAVEFORMATEX& f = ds_->buffers[0]->format;
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.wBitsPerSample, c.bits);
    EXPECT_EQ(f.nSamplesPerSec, c.rate);
    // For the first row this is 2 x 16 / 8 = 4 bytes per frame, and the next line expects 44100 x
    // 4 = 176400 bytes per second.
    EXPECT_EQ(f.nBlockAlign, c.channels * c.bits / 8);
    EXPECT_EQ(f.nAvgBytesPerSec, c.rate * c.channels * c.bits / 8);
    EXPECT_EQ(f.cbSize, 0);
    TerminateSoundSystem();
    // Settings go back to their defaults and DirectSound is chosen again, so each row starts from
    // the same state.
    SoundOutputSettings = {};
    SoundOutputSettings.UseDirectSound = 1;
  }
}

// Each row breaks one start-up step and leaves the others working. The start must return -1, log
// that step's message and release the device directly after the failing call.
TEST_F(DirectSoundOutputTest, FailedStepsReleaseTheObjectAndLogTheirLine) {
  struct Case {
    HRESULT initialize, cooperative;
    int failCreates;
    const char* line;
    const char* lastCall;
  } cases[] = {
      {E_FAIL, S_OK, 0, "初期化に失敗しました", "Initialize"},
      {S_OK, E_FAIL, 0, "DirectSoundの協調レベルの設定に失敗しました", "SetCooperativeLevel 2"},
      {S_OK, S_OK, 1, "DirectSoundのプライマリサウンドバッファの作成に失敗しました", "CreateSoundBuffer 36 1 0"},
  };
  for (const Case& c : cases) {
    calls_.clear();
    log_.clear();
    ds_ = std::make_unique<FakeDirectSound>(&calls_);
    ds_->initializeResult = c.initialize;
    ds_->cooperativeResult = c.cooperative;
    ds_->failCreates = c.failCreates;
    EXPECT_EQ(InitializeSoundSystem(), -1) << c.line;
    EXPECT_NE(log_.find(c.line), std::string::npos) << log_;
    std::size_t last = IndexOf(c.lastCall);
    // A missing call gives last equal to the log size, so this check stops the test before the
    // next line could index past the end.
    ASSERT_LT(last + 1, calls_.size()) << c.line;
    EXPECT_EQ(calls_[last + 1], "Release") << c.line;
    EXPECT_EQ(SoundOutputObject.load(), 0u);
    SoundOutputSettings = {};
    SoundOutputSettings.UseDirectSound = 1;
  }
}

TEST_F(DirectSoundOutputTest, XAudio2CannotStartAndHandsOverToDirectSound) {
  // SetUp has already set UseDirectSound, so both outputs are requested here; the log order shows
  // that XAudio2 is tried first.
  SoundOutputSettings.UseXAudio2 = 1;
  Start();
  EXPECT_NE(log_.find("XAudio2 の初期化を行います"), std::string::npos);
  EXPECT_NE(log_.find("XAudio2インターフェースの取得に失敗しました"), std::string::npos);
  EXPECT_EQ(SoundOutputSettings.UseXAudio2, 0);
  ASSERT_GE(calls_.size(), 2u);
  EXPECT_EQ(calls_[0], "XAudio2");
  EXPECT_EQ(calls_[1], "CoCreateInstance");
  EXPECT_EQ(CurrentDirectSound(), ds_.get());
}

TEST_F(DirectSoundOutputTest, ThreeDBuffersTakeTheirFactorsIntoVolumeAndPan) {
  Start();
  // One channel of 16 bits gives a 2-byte block and 22050 x 2 = 44100 bytes per second.
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  PlatformSoundBuffer b{};
  ASSERT_EQ(CreatePlatformSoundBuffer(&b, 400, &f, nullptr, 1), 0);
  // The platform set-up gave the emitter and the radius their defaults.
  EXPECT_EQ(b.Emitter.ChannelCount, 1u);
  EXPECT_FLOAT_EQ(b.Radius3D, 14.0f);
  calls_.clear();
  // Seven units to the left is half of the default radius of 14, which gives the factor 0.5 used
  // below.
  const float left[3] = {-7, 0, 0};
  ASSERT_EQ(SetPlatformSoundBuffer3DPosition(&b, left), 0);
  EXPECT_FLOAT_EQ(b.Emitter.Position.x, -7.0f);
  ASSERT_EQ(CommitPlatformSoundBuffer3D(&b), 0);
  // Half the radius, the cone's 23/24 at the side and the left side's 0.2: 20 log10 of their
  // product in 1/100 dB, truncated; the level pair keeps it with the buffer's pan 0.
  const double expected = std::trunc(20.0 * std::log10(23.0 / 24.0 * 0.5 * 0.2) * 100.0);
  // The product is about 0.0958, so the expected level is -2036 after truncation. Exactly two
  // calls may appear, which also shows that setting the position alone sends nothing further to
  // the buffer.
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0], "SetPan 0");
  ASSERT_EQ(calls_[1].rfind("SetVolume ", 0), 0u);
  // The number starts after the 10 characters of "SetVolume ". The tolerance of 1 allows for
  // rounding next to the truncation.
  EXPECT_NEAR(std::stod(calls_[1].substr(10)), expected, 1.0);
  EXPECT_EQ(CheckPlatformSoundBufferReverbTail(&b), -1);  // only XAudio2 buffers have a tail
  ReleasePlatformSoundBuffer(&b);
}

TEST_F(DirectSoundOutputTest, PlatformBuffersBecomeSecondaryBuffers) {
  Start();
  calls_.clear();
  // 100 stereo frames of 16-bit samples are 400 bytes, the size expected in the creation and lock
  // calls.
  std::vector<std::int16_t> pcm(2 * 100, 7);
  HandleValue h = MakeSound(pcm, 2, 22050);
  ASSERT_GE(h, 0);
  // The secondary buffer: GETCURRENTPOSITION2 | GLOBALFOCUS | CTRLVOLUME | CTRLPAN |
  // CTRLFREQUENCY | STATIC = 0x180E2, 400 bytes; the loader's lock of all 400 bytes.
  ASSERT_GE(calls_.size(), 2u);
  EXPECT_EQ(calls_[0], "CreateSoundBuffer 36 98530 400");
  EXPECT_EQ(calls_[1], "Lock 0 400");
  calls_.clear();
  ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);  // a loop
  EXPECT_NE(IndexOf("Play 1"), calls_.size());
  EXPECT_EQ(IsSoundHandlePlaying(h), 1);
  calls_.clear();
  ASSERT_EQ(StopSoundHandle(h), 0);
  // Index 0 means that Stop is the very first call after the log was cleared, not merely present.
  EXPECT_EQ(IndexOf("Stop"), 0u);
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
  calls_.clear();
  ASSERT_EQ(SetSoundPan(-10000, h), 0);
  // A stereo buffer sets the pan before the volume.
  std::size_t pan = IndexOf("SetPan -10000");
  std::size_t volume = calls_.size();
  // The loop keeps the last SetVolume it finds, so the pan is compared with the final volume call.
  // If none is found, volume stays at the log size and the assertion below fails.
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    if (calls_[i].rfind("SetVolume", 0) == 0) volume = i;
  }
  ASSERT_LT(pan, calls_.size());
  ASSERT_LT(volume, calls_.size());
  EXPECT_LT(pan, volume);
  ASSERT_EQ(DeleteSoundHandle(h), 0);
  EXPECT_NE(IndexOf("buffer.Release"), calls_.size());
}

TEST_F(DirectSoundOutputTest, AFailedLaterDuplicateOnlyLowersTheBufferCount) {
  Start();
  std::vector<std::int16_t> pcm(2 * 50, 3);
  struct Case {
    int failFrom;  // creation that fails first, counted from the handle's first buffer
    int count;
    int result;
    int bufferCount;
  } cases[] = {
      {3, 3, 0, 2},    // the third buffer (the second duplicate) cannot be made
      {2, 3, 0, 1},    // no duplicate can be made
      {0, 3, 0, 3},    // nothing fails
      {1, 3, -1, 0},   // the first buffer cannot be made: the handle keeps no buffers
  };
  for (const Case& c : cases) {
    // Start has already created five buffers, so the count restarts here to make failFrom relative
    // to this handle's own buffers.
    ds_->creates = 0;
    ds_->failFrom = c.failFrom;
    HandleValue h = CreateSoundHandle(0, 0, 0);
    ASSERT_GE(h, 0);
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    EXPECT_EQ(CreateSoundHandleBuffers(&f, 200, 0, c.count, h, -1, 0), c.result) << c.failFrom;
    // The record must still be found when creation failed: in the last row it exists with a
    // BufferCount of 0, and the handle can still be deleted.
    SoundRecord* r = GetSoundRecord(h, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->BufferCount, c.bufferCount) << c.failFrom;
    ds_->failFrom = 0;
    EXPECT_EQ(DeleteSoundHandle(h), 0);
  }
}

}  // namespace
}  // namespace ZeDod
