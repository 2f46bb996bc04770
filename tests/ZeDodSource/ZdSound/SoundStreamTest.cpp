/*
 * Plays streamed sounds through the manual sink and compares what comes out with the source, frame
 * by frame. Most tests build a WAVE image in memory, load it as a stream, start it, and then
 * alternate between pulling frames and calling UpdateStreamSounds, the pass that keeps the ring
 * fed and notices the end of the sound. The create type is a setting shared by later loads, so the
 * fixture puts it back after each test. Some tests also read or change the SoundRecord directly to
 * pin down ring sizes, loop points and what a refused call leaves behind.
 */
#include <cstdio>

#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "tools/sound/WaveWriter.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {
namespace {

// Stereo 16-bit frames whose left and right samples name the frame, so any misplaced
// frame shows.
std::vector<std::int16_t> CountingFrames(int frames) {
  std::vector<std::int16_t> s;
  for (int i = 0; i < frames; ++i) {
    // The cast wraps from frame 32768 on, so frame 33075 is stored as -32461. Values first repeat
    // after 65536 frames, which is more than these tests use.
    s.push_back(static_cast<std::int16_t>(i));
    s.push_back(static_cast<std::int16_t>(-i));
  }
  return s;
}

// The range is half open, and both bounds are doubled because a frame is two samples: frames 500
// to 2000 are elements 1000 up to 4000.
std::vector<std::int16_t> FrameRange(const std::vector<std::int16_t>& all, int from, int to) {
  return std::vector<std::int16_t>(all.begin() + 2 * from, all.begin() + 2 * to);
}

// Adds to the sound layer fixture what a stream needs: a pump that refills between rounds, and one
// temporary wave file that lasts until the test ends.
class StreamSound : public SoundLayer {
 protected:
  void TearDown() override {
    // Without this, a test that chose create type 2 or 3 would pass that choice on to the loads of
    // the next test.
    SetSoundCreateType(0);
    if (!file_.empty()) std::remove(file_.c_str());
    SoundLayer::TearDown();
  }
  // Pumps `frames` frames in rounds of at most `round`, refilling the streams after each.
  std::vector<std::int16_t> PumpStreaming(int frames, int round) {
    std::vector<std::int16_t> out;
    while (frames > 0) {
      // The last round is cut to what is left: 5000 frames in rounds of 700 are seven full rounds
      // and one of 100. A round must not be longer than the data already in the ring, since
      // nothing is refilled while it plays.
      int n = frames < round ? frames : round;
      std::vector<std::int16_t> part = Pump(static_cast<std::uint32_t>(n));
      out.insert(out.end(), part.begin(), part.end());
      UpdateStreamSounds();
      frames -= n;
    }
    return out;
  }
  // Each call writes the same name in the working directory, so a test can have only one such file
  // at a time. A failed write is reported, but the path is still returned.
  std::string WriteWave(const std::vector<std::uint8_t>& image) {
    file_ = "zd_stream_sound_test.wav";
    EXPECT_TRUE(zdtools::WriteFileBytes(file_, image));
    return file_;
  }
  std::string file_;
};

// Create type 2 streams from memory and type 3 from a file. The rings hold 1 second and 13
// seconds, and in both the first fill stops 44100 bytes, a quarter of a second, short of the
// ring's size. The 14 second sound is longer than either ring, so the source cannot run out during
// the first fill.
TEST_F(StreamSound, RingAndFillSizesFollowTheTable) {
  Start();
  // 44.1 kHz 16-bit stereo: avg 176400 bytes per second.
  std::vector<std::uint8_t> image =
      zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(std::vector<std::int16_t>(2 * 44100 * 14, 1)));
  struct Case {
    int createType;
    std::int32_t ring, firstFill;
  } cases[] = {{2, 176400, 132300}, {3, 2293200, 2249100}};
  std::string path = WriteWave(image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.createType);
    ASSERT_EQ(SetSoundCreateType(c.createType), 0);
    // Only type 3 needs the file on disk. The memory load reads the same image, so the totals
    // checked below are the same for both cases.
    HandleValue h = c.createType == 3 ? LoadSoundFileByExtension(path.c_str())
                                      : LoadSoundFromMemory(image.data(), static_cast<int>(image.size()), 1);
    ASSERT_GE(h, 0);
    SoundRecord* r = GetSoundRecord(h, 0);
    EXPECT_EQ(r->Kind, 1);
    EXPECT_EQ(r->StreamFromFile, c.createType == 3 ? 1 : 0);
    EXPECT_EQ(r->StreamBufferBytes, c.ring);
    EXPECT_EQ(r->StreamWriteCursor, static_cast<std::uint32_t>(c.firstFill));
    EXPECT_EQ(r->StreamActive, 1);
    EXPECT_EQ(GetSoundTotalSamples(h), 44100 * 14);
    EXPECT_EQ(GetSoundTotalTimeMs(h), 14000);
    // While playing, a full ring takes one 1/8 s step of whole frames: 22050 -> 22048.
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    r->StreamRefillLimit = 0;
    // The cursor is put back to its value after the first fill, so the difference below measures
    // this one refill and nothing that starting the sound may have added.
    r->StreamWriteCursor = static_cast<std::uint32_t>(c.firstFill);
    std::uint32_t before = r->StreamWriteCursor;
    ASSERT_EQ(RefillStreamSound(h, 0), 0);
    EXPECT_EQ(r->StreamWriteCursor - before, 22048u);
    EXPECT_EQ(DeleteSoundHandle(h), 0);
  }
}

// Each pass pulls the 3000 frames of the sound and then 2000 more of silence. The second pass
// shows that a stream which ended by itself starts again from frame 0 with all its data.
TEST_F(StreamSound, WaveFileStreamPlaysEndsAndPlaysAgain) {
  Start();
  std::vector<std::int16_t> samples = CountingFrames(3000);
  std::string path = WriteWave(zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(samples)));
  HandleValue h = LoadSoundFileByExtension(path.c_str());
  ASSERT_GE(h, 0);
  EXPECT_EQ(SoundCreateSettings.CreateType, 0);  // the extension's choice lasts one call
  // Whole milliseconds, rounded down: 3000000 / 44100 is 68.
  EXPECT_EQ(GetSoundTotalTimeMs(h), 3000 * 1000 / 44100);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 1);
    EXPECT_EQ(PumpStreaming(3000, 1000), samples);
    // Silence follows, and once the cursor is past the end the ring stops itself.
    std::vector<std::int16_t> tail = PumpStreaming(2000, 1000);
    EXPECT_EQ(tail, std::vector<std::int16_t>(tail.size(), 0));
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
  }
}

// Play type 3 repeats the whole sound. Rounds of 700 frames do not divide its 1000 frames, so the
// first wrap falls 300 frames into the second round and a gap or a doubled frame there would shift
// everything after it.
TEST_F(StreamSound, LoopPlayWrapsWithoutAGap) {
  Start();
  std::vector<std::int16_t> samples = CountingFrames(1000);
  std::vector<std::uint8_t> image = zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(samples));
  ASSERT_EQ(SetSoundCreateType(2), 0);
  HandleValue h = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  ASSERT_GE(h, 0);
  ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
  std::vector<std::int16_t> expected;
  for (int i = 0; i < 5; ++i) expected.insert(expected.end(), samples.begin(), samples.end());
  EXPECT_EQ(PumpStreaming(5000, 700), expected);
  EXPECT_EQ(GetSoundRecord(h, 0)->StreamPlayedThrough, 1);
  EXPECT_EQ(IsSoundHandlePlaying(h), 1);
  // A looping play does not end by itself, so the test has to stop it.
  ASSERT_EQ(StopSoundHandle(h), 0);
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
}

// The loop comes from the wave data, not from the play type: type 1 is used, and the stream still
// repeats frames 1000 to 3000. Frames 3000 to 3999 are never heard. The expected output is 3000
// frames and then three laps of 2000, 9000 in all.
TEST_F(StreamSound, SampleChunkLoopRepeatsBetweenItsPoints) {
  Start();
  std::vector<std::int16_t> samples = CountingFrames(4000);
  zdtools::WaveSpec spec;
  spec.After = {zdtools::MakeSampleChunk(1000, 3000)};
  std::vector<std::uint8_t> image = zdtools::MakeWave(spec, zdtools::Pcm16Bytes(samples));
  // A memory load of a sound with loop points becomes a stream that loops at them.
  HandleValue h = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  ASSERT_GE(h, 0);
  SoundRecord* r = GetSoundRecord(h, 0);
  EXPECT_EQ(r->Kind, 1);
  EXPECT_EQ(r->StreamSources[0].LoopCount, -1);
  EXPECT_EQ(r->StreamSources[0].LoopBackSample, 1000);
  EXPECT_EQ(r->StreamSources[0].LoopEndSample, 3000);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  std::vector<std::int16_t> expected = FrameRange(samples, 0, 3000);
  for (int i = 0; i < 3; ++i) {
    std::vector<std::int16_t> again = FrameRange(samples, 1000, 3000);
    expected.insert(expected.end(), again.begin(), again.end());
  }
  EXPECT_EQ(PumpStreaming(9000, 1500), expected);
  // The position counts from the loop-back point after each jump: 9000 frames played are
  // frame 1000 + (9000 - 3000) mod 2000.
  EXPECT_EQ(GetSoundPositionBytes(h), 1000 * 4);

  // Ignoring loop points keeps the same image a memory sound.
  ASSERT_EQ(SetSoundLoopPointsIgnored(1), 0);
  HandleValue plain = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  // The setting is put back before the handle is checked, because a failed ASSERT leaves the test
  // at once and would leave loop points ignored.
  ASSERT_EQ(SetSoundLoopPointsIgnored(0), 0);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(GetSoundRecord(plain, 0)->Kind, 0);
}

// Sources added to one handle play as one sound, so their lengths add up: three of 100 frames make
// 300. A fourth source is refused, and so is one whose rate differs from the first.
TEST_F(StreamSound, SourcesAreLimitedToThreeOfOneFormat) {
  Start();
  std::vector<std::uint8_t> a = zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(CountingFrames(100)));
  zdtools::WaveSpec slower;
  slower.Rate = 22050;
  std::vector<std::uint8_t> b = zdtools::MakeWave(slower, zdtools::Pcm16Bytes(CountingFrames(100)));
  SoundLoadParams p;
  InitSoundLoadParams(&p);
  p.CreateType = 2;
  HandleValue h = CreateSoundHandle(0, 0, 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(AddStreamSoundMemory(&p, a.data(), static_cast<std::int64_t>(a.size()), 0, h, 2, -1, 0), 0);
  }
  EXPECT_EQ(GetSoundTotalSamples(h), 300);
  // The log is emptied so that the search below can only find a message written by the refused
  // call.
  log_.clear();
  EXPECT_EQ(AddStreamSoundMemory(&p, a.data(), static_cast<std::int64_t>(a.size()), 0, h, 2, -1, 0), -1);
  EXPECT_NE(log_.find("ストリーム風サウンドの制御データ領域がいっぱいです"), std::string::npos) << log_;

  HandleValue other = CreateSoundHandle(0, 0, 0);
  ASSERT_EQ(AddStreamSoundMemory(&p, a.data(), static_cast<std::int64_t>(a.size()), 0, other, 2, -1, 0), 0);
  log_.clear();
  EXPECT_EQ(AddStreamSoundMemory(&p, b.data(), static_cast<std::int64_t>(b.size()), 0, other, 2, -1, 0), -1);
  EXPECT_NE(log_.find("フォーマットの違う音声データは同時に使うことは出来ません"), std::string::npos) << log_;
  // The refused source leaves no trace: the count still shows only the first one.
  EXPECT_EQ(GetSoundRecord(other, 0)->StreamSourceCount, 1);
  // Loop points and seeks are refused on a stream of several sources.
  EXPECT_EQ(SetSoundLoopBackSample(h, 10), -1);
  EXPECT_EQ(SetSoundPositionBytes(h, 0), -1);
}

// Needs no started sound layer, as it only checks bytes. The header is 12 bytes of RIFF and WAVE,
// 8 of chunk head, 18 of format and 8 of data head, 46 together. With 4 data bytes the image is 50
// long, and the RIFF size at offset 4 leaves out the first 8 bytes, giving 42.
TEST_F(StreamSound, TempWaveImageLayout) {
  const std::uint8_t pcm[4] = {1, 2, 3, 4};
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  void* image = nullptr;
  std::uint32_t size = 0;
  ASSERT_EQ(BuildTempWaveImage(&image, &size, &f, pcm, 4), 0);
  ASSERT_EQ(size, 50u);
  const auto* b = static_cast<const std::uint8_t*>(image);
  EXPECT_EQ(std::memcmp(b, "RIFF", 4), 0);
  EXPECT_EQ(b[4] | b[5] << 8, 42);
  EXPECT_EQ(std::memcmp(b + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(b[16], 18);
  EXPECT_EQ(b[24] | b[25] << 8, 8000);
  EXPECT_EQ(std::memcmp(b + 38, "data", 4), 0);
  EXPECT_EQ(b[42], 4);
  EXPECT_EQ(std::memcmp(b + 46, pcm, 4), 0);
  // The caller owns the built image and gives it back to the tagged heap.
  TaggedFree(image);
}

// Setting a loop point turns a memory sound into a stream under the same handle, keeping its pan
// and length. The refused calls come first, so they are seen to fail while the sound is still of
// kind 0.
TEST_F(StreamSound, LoopPointOnAMemorySoundKeepsTheHandle) {
  Start();
  std::vector<std::int16_t> samples = CountingFrames(2000);
  std::vector<std::uint8_t> image = zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(samples));
  HandleValue h = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  ASSERT_GE(h, 0);
  ASSERT_EQ(SetSoundPan(-3000, h), 0);
  EXPECT_EQ(SetSoundLoopBackSampleBase(h, 1, 500), -1);  // a loader thread may not convert
  EXPECT_EQ(GetSoundRecord(h, 0)->Kind, 0);
  // An empty range, whose start equals its end, is refused.
  EXPECT_EQ(SetSoundLoopRangeSamples(h, 0, 500, 500), -1);
  EXPECT_EQ(SetSoundLoopBackSample(h, 2000), -1);  // at the sound's length
  ASSERT_EQ(SetSoundLoopBackSample(h, 500), 0);
  // The record is looked up again after the conversion instead of relying on one fetched earlier.
  SoundRecord* r = GetSoundRecord(h, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Kind, 1);
  EXPECT_EQ(GetSoundPan(h), -3000);
  EXPECT_EQ(GetSoundTotalSamples(h), 2000);
  // Looping back to frame 500 at the data's end.
  ASSERT_EQ(SetSoundPan(0, h), 0);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  std::vector<std::int16_t> expected = samples;
  std::vector<std::int16_t> again = FrameRange(samples, 500, 2000);
  expected.insert(expected.end(), again.begin(), again.end());
  EXPECT_EQ(PumpStreaming(3500, 500), expected);
}

// The sound is 4410 frames, exactly 100 ms, so 50 ms is frame 2205. Playing with a last argument
// of 0 continues from the position that was set, where 1 would start from the top.
TEST_F(StreamSound, PositionSeekAndBounds) {
  Start();
  std::vector<std::int16_t> samples = CountingFrames(4410);
  std::vector<std::uint8_t> image = zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(samples));
  ASSERT_EQ(SetSoundCreateType(2), 0);
  HandleValue h = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  ASSERT_GE(h, 0);
  EXPECT_EQ(GetSoundTotalTimeMs(h), 100);
  EXPECT_EQ(SetSoundPositionBytes(h, 4410 * 4), 0);  // the length itself is accepted
  EXPECT_EQ(SetSoundPositionBytes(h, 4411 * 4), -1);
  ASSERT_EQ(SetSoundPositionMs(h, 50), 0);
  ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
  EXPECT_EQ(PumpStreaming(1000, 500), FrameRange(samples, 2205, 3205));
  // 1000 frames after frame 2205 the position is 3205, which is 72 ms rounded down.
  EXPECT_EQ(GetSoundPositionMs(h), 3205 * 1000 / 44100);
  EXPECT_EQ(PlaySoundHandle(h, 1, 0), -1);  // already playing, no restart asked
}

TEST_F(StreamSound, LoopRangeRepeatsUntilAStopAtEnd) {
  Start();
  std::vector<std::int16_t> samples = CountingFrames(8000);
  std::vector<std::uint8_t> image = zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(samples));
  ASSERT_EQ(SetSoundCreateType(2), 0);
  HandleValue h = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  ASSERT_GE(h, 0);
  ASSERT_EQ(SetSoundLoopBackSample(h, 1000), 0);
  ASSERT_EQ(SetSoundLoopEndSample(h, 5000), 0);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  std::vector<std::int16_t> expected = FrameRange(samples, 0, 5000);
  std::vector<std::int16_t> loop = FrameRange(samples, 1000, 5000);
  expected.insert(expected.end(), loop.begin(), loop.end());
  // Two laps of the loop do not fit in 10000 frames: 5000 and 4000 leave 1000, so playback stands
  // at frame 2000 when the stop is asked for.
  expected.insert(expected.end(), loop.begin(), loop.begin() + 2 * 1000);
  EXPECT_EQ(PumpStreaming(10000, 500), expected);
  // Stop at the end: the data already written plays out (the rest of this lap and the next
  // lap, whose jump the ring holds), the decoder stops at its next loop end, then silence and
  // the stop.
  ASSERT_EQ(StopStreamSoundHandle(h, 1), 0);
  std::vector<std::int16_t> rest = PumpStreaming(7000, 500);
  expected = FrameRange(samples, 2000, 5000);
  expected.insert(expected.end(), loop.begin(), loop.end());
  EXPECT_EQ(rest, expected);
  // 44100 frames are a full lap of the one second ring, so old data left anywhere in it would be
  // heard here.
  std::vector<std::int16_t> tail = PumpStreaming(44100, 2000);
  EXPECT_EQ(tail, std::vector<std::int16_t>(tail.size(), 0));
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
}

TEST_F(StreamSound, EndsHoweverFarTheCursorMovedBetweenPasses) {
  Start();
  std::vector<std::int16_t> samples = CountingFrames(3000);
  std::vector<std::uint8_t> image = zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(samples));
  ASSERT_EQ(SetSoundCreateType(2), 0);
  HandleValue h = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  ASSERT_GE(h, 0);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  EXPECT_EQ(PumpStreaming(3000, 3000), samples);
  // Nearly a whole lap of the 1 s ring without a pass: the cursor comes round to just before
  // the end offset again, yet it has gone past it.
  Pump(42500);
  UpdateStreamSounds();
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
}

// A source that stops giving data must end the sound instead of leaving the ring going round. Only
// the first fill of 132300 bytes, 33075 frames, is certain to hold samples, so only that much is
// compared.
TEST_F(StreamSound, AConverterThatYieldsNothingEndsItsSource) {
  Start();
  std::vector<std::int16_t> samples = CountingFrames(44100);
  std::vector<std::uint8_t> image = zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(samples));
  ASSERT_EQ(SetSoundCreateType(2), 0);
  HandleValue h = LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size()));
  ASSERT_GE(h, 0);
  // After the first fill the converter gives no more bytes and never reports its end.
  SoundConverter& c = GetSoundRecord(h, 0)->StreamSources[0].Converter;
  c.Open = 0;
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  std::vector<std::int16_t> heard = PumpStreaming(44100 * 2, 2000);
  EXPECT_EQ(FrameRange(heard, 0, 33075), FrameRange(samples, 0, 33075));
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
  // The flag is put back before TearDown ends the sound system, so the record again shows its
  // converter as open.
  c.Open = 1;
}

// The image itself is small and valid, only its rate is extreme, so the failure comes from the
// ring: 2400000000 bytes is past 2147483647, the largest signed 32-bit value. The failed add must
// undo its work, leaving no source, no image and no open converter.
TEST_F(StreamSound, ARingThatCannotBeMadeFailsTheAdd) {
  Start();
  // 600 MHz stereo: a one-second ring of 2.4 GB is beyond the ring's 32-bit size.
  zdtools::WaveSpec spec;
  spec.Rate = 600000000;
  std::vector<std::uint8_t> image = zdtools::MakeWave(spec, zdtools::Pcm16Bytes(CountingFrames(100)));
  SoundLoadParams p;
  InitSoundLoadParams(&p);
  HandleValue h = CreateSoundHandle(0, 0, 0);
  log_.clear();
  EXPECT_EQ(AddStreamSoundMemory(&p, image.data(), static_cast<std::int64_t>(image.size()), 0, h, 2, -1, 0), -1);
  EXPECT_NE(log_.find("ストリーム風サウンドバッファの作成に失敗しました"), std::string::npos) << log_;
  SoundRecord* r = GetSoundRecord(h, 0);
  EXPECT_EQ(r->StreamSourceCount, 0);
  EXPECT_NE(r->Kind, 1);
  EXPECT_EQ(r->StreamSources[0].FileImage, nullptr);
  EXPECT_EQ(r->StreamSources[0].Converter.Open, 0);
  // An ordinary load that asks for a stream meets the same failure and returns no handle.
  ASSERT_EQ(SetSoundCreateType(2), 0);
  EXPECT_EQ(LoadSoundFromMemoryDefault(image.data(), static_cast<int>(image.size())), -1);
}

// With the create type left at 0, the length alone decides between stream and memory. 181 seconds
// becomes a stream, while 180.9 seconds (1447200 bytes) stays a memory sound.
TEST_F(StreamSound, LongSoundsStreamFrom181Seconds) {
  Start();
  // 8 kHz 8-bit mono: 8000 bytes a second.
  zdtools::WaveSpec spec;
  spec.Channels = 1;
  spec.Rate = 8000;
  spec.Bits = 8;
  struct Case {
    int bytes, kind;
  } cases[] = {{8000 * 181, 1}, {8000 * 180 + 7200, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // 128 is the middle of unsigned 8-bit samples. With one channel of one byte a frame is a byte,
    // so the byte count is also the expected number of samples.
    std::vector<std::uint8_t> image = zdtools::MakeWave(spec, std::vector<std::uint8_t>(c.bytes, 128));
    HandleValue h = LoadSoundFromMemory(image.data(), static_cast<int>(image.size()), 1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetSoundRecord(h, 0)->Kind, c.kind);
    EXPECT_EQ(GetSoundTotalSamples(h), c.bytes);
    EXPECT_EQ(DeleteSoundHandle(h), 0);
  }
}

}  // namespace
}  // namespace ZeDod
