// The decoder's reading rules on a scripted source reader: a type that changes with the first
// sample, a failing read retried once on a reader made anew, a seek into a sample, a sample
// larger than the decoder's buffer, and one start of Media Foundation for many opens.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/mf/MfUnknown.h"
#include "tests/ZeDodSource/Windows/ZdSoundConvertWin/media_foundation/MfSoundSupport.h"

namespace zd_mf_test {
namespace {

// Every sample lasts 10 ms unless `frames` says otherwise; every sample frame's value (in
// every channel) is its number from the start plus 1.
struct ReaderScript {
  int rate = 48000, channels = 2;
  // A changedRate of 0 means no change at all, and changedChannels is looked at only after a
  // change, so a test sets both. Only the first reader made ever changes; a later one reports rate
  // and channels again.
  int changedRate = 0, changedChannels = 0;  // the first read reports a change to these
  std::vector<int> frames;                   // frames of each sample
  // Indexed by the reader's number. {3, 0} fails the fourth read of the first reader and the first
  // read of the second; a reader past the end of the list never fails.
  std::vector<int> failingRead;              // per reader made: the read (from 0) that fails, -1 none
  int readersMade = 0;
  // In units of 100 ns, as the caller passed them.
  std::vector<LONGLONG> positions;           // every SetCurrentPosition, of all readers
  int startups = 0;
};
// The table's entries are plain functions without a context argument, so they and the readers
// reach the running test's script through this pointer. It is set only between SetUp and TearDown
// of the fixture.
ReaderScript* script = nullptr;

class ScriptBuffer final : public zd_mf::Unknown<IMFMediaBuffer> {
 public:
  explicit ScriptBuffer(std::vector<BYTE> data) : data_(std::move(data)) {}
  HRESULT QueryInterface(REFIID id, void** object) override { return Answer(id, {IID_IMFMediaBuffer}, object); }
  HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) override {
    *data = data_.data();
    // The two lengths are optional for the caller, the data pointer is not.
    if (maxLength != nullptr) *maxLength = static_cast<DWORD>(data_.size());
    if (currentLength != nullptr) *currentLength = static_cast<DWORD>(data_.size());
    return S_OK;
  }
  HRESULT Unlock() override { return S_OK; }
  HRESULT GetCurrentLength(DWORD* length) override {
    *length = static_cast<DWORD>(data_.size());
    return S_OK;
  }
  HRESULT GetMaxLength(DWORD* length) override { return GetCurrentLength(length); }

 private:
  std::vector<BYTE> data_;
};

class ScriptSample final : public zd_mf::Unknown<IMFSample> {
 public:
  ScriptSample(std::vector<BYTE> data, LONGLONG time) : buffer_(new ScriptBuffer(std::move(data))), time_(time) {}
  // Gives up the sample's own reference. A caller that still holds the buffer from
  // ConvertToContiguousBuffer keeps it alive past the sample.
  ~ScriptSample() override { buffer_->Release(); }
  HRESULT QueryInterface(REFIID id, void** object) override { return Answer(id, {IID_IMFSample}, object); }
  HRESULT GetSampleTime(LONGLONG* time) override {
    *time = time_;
    return S_OK;
  }
  HRESULT GetSampleDuration(LONGLONG* duration) override {
    *duration = 0;
    return S_OK;
  }
  HRESULT GetBufferCount(DWORD* count) override {
    *count = 1;
    return S_OK;
  }
  HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override {
    // The caller gets a reference of its own and has to release it; without this the destructor's
    // Release could free a buffer still in use.
    buffer_->AddRef();
    *buffer = buffer_;
    return S_OK;
  }

 private:
  ScriptBuffer* buffer_;
  LONGLONG time_;
};

class ScriptReader final : public zd_mf::Unknown<IMFSourceReader> {
 public:
  // Numbers the readers from 0 in the order they are made; the number picks the entry of
  // failingRead and marks the first reader as the one that may change its type.
  ScriptReader() : number_(script->readersMade++) {}
  HRESULT QueryInterface(REFIID id, void** object) override { return Answer(id, {IID_IMFSourceReader}, object); }
  HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) override {
    // Only the symbolic first audio stream is known here; a plain stream index is refused.
    if (stream != MF_SOURCE_READER_FIRST_AUDIO_STREAM) return MF_E_INVALIDSTREAMNUMBER;
    MFCreateMediaType(type);
    const int rate = changed_ ? script->changedRate : script->rate;
    const int channels = changed_ ? script->changedChannels : script->channels;
    (*type)->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    (*type)->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    (*type)->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, static_cast<UINT32>(channels));
    (*type)->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, static_cast<UINT32>(rate));
    (*type)->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    return S_OK;
  }
  HRESULT SetCurrentMediaType(DWORD, DWORD*, IMFMediaType*) override { return S_OK; }
  // Lands on the sample that holds the position.
  HRESULT SetCurrentPosition(REFGUID, const PROPVARIANT& position) override {
    script->positions.push_back(position.hVal);
    // Both conversions cut off fractions: frame 1000 at 48 kHz becomes position 208333, which
    // comes back as frame 999. That still lies in the sample of frames 960 to 1439, so the landing
    // is the same.
    const LONGLONG frame = position.hVal * Rate() / 10000000;
    // The walk stops at the last sample, so a position past the end lands there and not on the end
    // of the stream.
    next_ = 0;
    while (next_ + 1 < script->frames.size() && Start(next_ + 1) <= frame) ++next_;
    return S_OK;
  }
  HRESULT ReadSample(DWORD, DWORD, DWORD*, DWORD* flags, LONGLONG* timestamp, IMFSample** sample) override {
    *flags = 0;
    *sample = nullptr;
    // Counts every call, failing ones too, and a seek does not reset it, so failingRead counts
    // reads over the reader's whole life.
    const int read = reads_++;
    // Leaves before next_ moves, so the failed read consumes no sample.
    if (number_ < static_cast<int>(script->failingRead.size()) && script->failingRead[number_] == read) return E_FAIL;
    // The change comes with the first sample itself: changed_ is set before the data is built, so
    // this sample already has the changed channel count and rate.
    if (read == 0 && number_ == 0 && script->changedRate != 0) {
      changed_ = true;
      *flags |= MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED;
    }
    // The end is a success with the flag set and no sample, so the caller must look at the flag or
    // the null sample, not only at the result.
    if (next_ >= script->frames.size()) {
      *flags |= MF_SOURCE_READERF_ENDOFSTREAM;
      return S_OK;
    }
    const int channels = changed_ ? script->changedChannels : script->channels;
    const LONGLONG start = Start(next_);
    std::vector<BYTE> data;
    for (int f = 0; f < script->frames[next_]; ++f) {
      // The first frame of the first sample is 1 and, with samples of 480 frames, that of the
      // third is 961. A lost or doubled frame thus shows as a gap or a repeat in the values.
      const int value = static_cast<int>(start) + f + 1;
      for (int ch = 0; ch < channels; ++ch) {
        // 16-bit little-endian PCM, low byte first. The longest script here has 4800 frames, so
        // the values stay within a signed sample.
        data.push_back(static_cast<BYTE>(value & 0xFF));
        data.push_back(static_cast<BYTE>(value >> 8));
      }
    }
    *timestamp = start * 10000000 / Rate();
    *sample = new ScriptSample(std::move(data), *timestamp);
    ++next_;
    return S_OK;
  }
  HRESULT Flush(DWORD) override { return S_OK; }
  HRESULT GetPresentationAttribute(DWORD, REFGUID, PROPVARIANT* value) override {
    value->vt = VT_UI8;
    // The length of the whole stream in 100 ns units: 4800 frames at 48 kHz give 1000000, which is
    // 100 ms.
    value->uhVal = static_cast<ULONGLONG>(Start(script->frames.size()) * 10000000 / Rate());
    return S_OK;
  }
  HRESULT GetStreamSelection(DWORD, BOOL* selected) override {
    *selected = TRUE;
    return S_OK;
  }
  HRESULT SetStreamSelection(DWORD, BOOL) override { return S_OK; }

 private:
  LONGLONG Rate() const { return changed_ ? script->changedRate : script->rate; }
  // The number of frames before the given sample; with the count of samples as argument it is the
  // length of the stream.
  static LONGLONG Start(std::size_t sample) {
    LONGLONG frames = 0;
    for (std::size_t i = 0; i < sample; ++i) frames += script->frames[i];
    return frames;
  }
  int number_;
  int reads_ = 0;
  std::size_t next_ = 0;
  bool changed_ = false;
};

HRESULT CreateScriptReader(IMFByteStream*, IMFAttributes*, IMFSourceReader** reader) {
  *reader = new ScriptReader();
  return S_OK;
}

// Only counts the call and reports success; the framework itself is not started through this
// entry.
HRESULT CountStartup(ULONG, DWORD) {
  ++script->startups;
  return S_OK;
}

class MfReaderRules : public MfSound {
 protected:
  void SetUp() override {
    // The base loads the run-time table, so the entries can be saved and replaced only after it.
    MfSound::SetUp();
    script = &script_;
    // Ten samples of 10 ms at 48 kHz, 4800 frames in all; a test that needs other lengths
    // overwrites this before it opens.
    script_.frames.assign(10, 480);
    savedCreate_ = ZeDod::WinApiTable.MFCreateSourceReaderFromByteStreamFunc;
    savedStartup_ = ZeDod::WinApiTable.MFStartupFunc;
    ZeDod::WinApiTable.MFCreateSourceReaderFromByteStreamFunc = &CreateScriptReader;
    ZeDod::WinApiTable.MFStartupFunc = &CountStartup;
  }
  void TearDown() override {
    // The saved entries go back before the base shuts the platform parts down. A test's open
    // object is already gone by then, as it is local to the test body.
    ZeDod::WinApiTable.MFCreateSourceReaderFromByteStreamFunc = savedCreate_;
    ZeDod::WinApiTable.MFStartupFunc = savedStartup_;
    script = nullptr;
    MfSound::TearDown();
  }
  // The chain with every try but the media framework's skipped, over a few bytes (the scripted
  // reader ignores them).
  std::unique_ptr<ZeDod::OpenImage> Open() { return std::make_unique<ZeDod::OpenImage>(image_, 0x3F); }
  // The frame values of the PCM, first channel.
  static std::vector<int> Values(const Bytes& pcm, int channels) {
    std::vector<int> out;
    // Steps over one whole frame of 16-bit samples and reads its first channel; the bound drops an
    // incomplete sample at the end.
    for (std::size_t at = 0; at + 1 < pcm.size(); at += 2 * channels) out.push_back(pcm[at] | pcm[at + 1] << 8);
    return out;
  }
  // Both ends are included.
  static std::vector<int> Count(int from, int to) {
    std::vector<int> out;
    for (int v = from; v <= to; ++v) out.push_back(v);
    return out;
  }
  ReaderScript script_;
  Bytes image_ = Bytes(64, 0x5A);
  decltype(ZeDod::WinApiTable.MFCreateSourceReaderFromByteStreamFunc) savedCreate_ = nullptr;
  decltype(ZeDod::WinApiTable.MFStartupFunc) savedStartup_ = nullptr;
};

TEST_F(MfReaderRules, AFirstSampleThatChangesTheTypeOpensWithTheChangedFormat) {
  script_.changedRate = 44100;
  script_.changedChannels = 1;
  auto open = Open();
  ASSERT_EQ(open->result, 0);
  const ZeDod::SoundConverter& c = open->converter;
  EXPECT_EQ(c.Format.nSamplesPerSec, 44100u);
  EXPECT_EQ(c.Format.nChannels, 1);
  EXPECT_EQ(c.Format.nBlockAlign, 2);
  EXPECT_EQ(c.Format.nAvgBytesPerSec, 88200u);
  EXPECT_EQ(c.BufferSize, 4096);
  // After reading the first sample the reader went back to the start.
  ASSERT_FALSE(script_.positions.empty());
  EXPECT_EQ(script_.positions.front(), 0);
}

TEST_F(MfReaderRules, OneFailingReadIsReadAgainOnANewReaderAtTheCurrentPosition) {
  // Reads of the first reader: 0 in the open, 1 and 2 the first two samples, 3 fails.
  script_.failingRead = {3};
  auto open = Open();
  ASSERT_EQ(open->result, 0);
  const Bytes pcm = ReadToEnd(&open->converter);
  EXPECT_EQ(script_.readersMade, 2);
  ASSERT_GE(script_.positions.size(), 2u);
  // 960 frames are 20 ms, or 200000 units. The position counts the frames already taken from the
  // first reader, not those of the failed read.
  EXPECT_EQ(script_.positions.back(), 960LL * 10000000 / 48000) << "the new reader starts after two samples";
  EXPECT_EQ(Values(pcm, 2), Count(1, 4800)) << "nothing lost, nothing twice";
}

TEST_F(MfReaderRules, ASecondFailingReadEndsTheSound) {
  // The second reader fails its very first read, so only the two samples of the first reader
  // arrive: 2 times 480 frames.
  script_.failingRead = {3, 0};
  auto open = Open();
  ASSERT_EQ(open->result, 0);
  const Bytes pcm = ReadToEnd(&open->converter);
  EXPECT_EQ(script_.readersMade, 2);
  EXPECT_EQ(Values(pcm, 2), Count(1, 960));
  EXPECT_EQ(ZeDod::IsSoundDecoderAtEnd(&open->converter), 1);
}

TEST_F(MfReaderRules, ASeekIntoASampleResumesAtTheNextSampleWithThePositionAtTheTarget) {
  auto open = Open();
  ASSERT_EQ(open->result, 0);
  ZeDod::SoundConverter& c = open->converter;
  // 100 stereo frames, less than one sample, so the seek happens while decoded data is still
  // waiting in the decoder.
  std::uint8_t some[400];
  ASSERT_EQ(ZeDod::ReadSoundDecoder(&c, some, sizeof some), sizeof some);
  // Frame 1000 is inside the third sample (frames 960 to 1439).
  ASSERT_EQ(ZeDod::SeekSoundDecoder(&c, 1000), 0);
  EXPECT_EQ(script_.positions.back(), 1000LL * 10000000 / 48000);
  // The position is in bytes of output: 1000 frames of 4 bytes.
  EXPECT_EQ(c.OutputPosition, 4000);
  const Bytes rest = ReadToEnd(&c);
  // The third sample ends with frame 1439, so the first value after the seek is 1441, the first
  // frame of the fourth sample.
  EXPECT_EQ(Values(rest, 2), Count(1441, 4800));
  EXPECT_EQ(c.OutputPosition, 4000 + static_cast<std::int64_t>(rest.size()));
}

TEST_F(MfReaderRules, ASampleLargerThanTheBufferGrowsItToItsLengthAnd4096) {
  // 2502 frames: 10008 bytes (a length whose end falls on a whole 100 ns).
  script_.frames = {480, 2502, 480};
  auto open = Open();
  ASSERT_EQ(open->result, 0);
  ZeDod::SoundConverter& c = open->converter;
  // The first sample has 1920 bytes and fits, so opening leaves the buffer at its starting size.
  EXPECT_EQ(c.MediaFoundation.SampleCapacity, 4096u);
  const Bytes pcm = ReadToEnd(&c);
  // 14104 bytes, and the short third sample after it leaves the size alone.
  EXPECT_EQ(c.MediaFoundation.SampleCapacity, 10008u + 4096u);
  EXPECT_EQ(Values(pcm, 2), Count(1, 3462));
}

TEST_F(MfReaderRules, MediaFoundationStartsOnceForManyOpens) {
  // The base SetUp ends the platform's movies after its own start, which brings this back to 0
  // whatever ran before.
  EXPECT_EQ(ZeDod::MediaFoundationStarted(), 0);
  // Each open object is destroyed at the end of its pass, so the started state has to outlast the
  // sound that caused it.
  for (int i = 0; i < 3; ++i) {
    auto open = Open();
    ASSERT_EQ(open->result, 0);
  }
  EXPECT_EQ(script_.startups, 1);
  EXPECT_EQ(ZeDod::MediaFoundationStarted(), 1);
}

}  // namespace
}  // namespace zd_mf_test
