// SoftSound handles: their formats, loads (direct and queued), creations, deletions, and the
// players' feed, pause and resume.
#include <cstdio>

#include "tests/ZeDodSource/ZdSound/SoftSoundTestSupport.h"
#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "tools/sound/WaveWriter.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdSound/Connect/ConnectSoundParts.h"
#include "ZeDodSource/ZdSound/SoundParts.h"
#include "ZeDodSource/ZdSystem/Clock.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"

namespace ZeDod {
namespace {

// Adds the background loader to the sound layer for the tests that queue work. Only tests that
// call StartLoaders pay for its threads, and TearDown undoes just what was started.
class SoftSounds : public SoundLayer {
 protected:
  void StartLoaders() {
    // If this fails the function returns here with loaders_ still false, so TearDown does not
    // dispose of a loader that was never prepared.
    ASSERT_EQ(PrepareASyncLoader(), 0);
    LaunchASyncLoadThreads(2);
    loaders_ = true;
  }
  void TearDown() override {
    // Queuing is switched off first. The threads are then halted before the loader is disposed of,
    // and the sound layer ends last, when no load can still be running on it.
    SetASyncLoadEnabled(0);
    if (loaders_) {
      HaltASyncLoadThreads();
      DisposeASyncLoader();
    }
    SoundLayer::TearDown();
  }
  bool loaders_ = false;
};

TEST_F(SoftSounds, TheFloatFlagStoresThirtyTwoBitFloatWhateverBitsWerePassed) {
  Start();
  struct Case {
    int channels, bits, rate, isFloat;
    // Expected results. Tag 3 is the wave format's IEEE float and 1 is PCM; align is channels x
    // stored bits / 8, so stereo float gives 2 x 32 / 8 = 8 bytes per frame.
    int tag, storedBits, align;
  } cases[] = {
      {2, 16, 44100, 1, 3, 32, 8},
      {1, 8, 22050, 1, 3, 32, 4},
      {2, 16, 44100, 0, 1, 16, 4},
      {2, 8, 8000, 0, 1, 8, 2},
  };
  for (const Case& c : cases) {
    HandleValue h = NewHandle(HANDLETYPE_SOFTSOUND, 0, -1);
    // Works on a bare handle, so the format is built by this call alone. In the second case 8 bits
    // are passed, yet 32 must be stored because the float flag is set.
    ASSERT_EQ(AddSoftSoundData(h, 0, c.channels, c.bits, c.rate, c.isFloat, 10), 0);
    const WAVEFORMATEX& f = GetSoftSoundRecord(h, 0)->Format;
    EXPECT_EQ(f.wFormatTag, c.tag);
    EXPECT_EQ(f.wBitsPerSample, c.storedBits);
    EXPECT_EQ(f.nBlockAlign, c.align);
    EXPECT_EQ(f.nAvgBytesPerSec, static_cast<DWORD>(c.align * c.rate));
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(GetSoftSoundSampleCount(h), 10);
    int channels = 0, bits = 0, rate = 0, isFloat = -1;
    EXPECT_EQ(GetSoftSoundFormat(h, &channels, &bits, &rate, &isFloat), 0);
    EXPECT_EQ(isFloat, c.isFloat);
    EXPECT_EQ(bits, c.storedBits);
    ReleaseHandle(h, 0, 0);
  }
}

TEST_F(SoftSounds, ACountWhoseDataCannotBeHeldIsRefusedNotAllocatedShort) {
  Start();
  // (2^32 + 1) frames of one byte: its low 32 bits alone would ask for one byte.
  for (std::int64_t count : {(std::int64_t{1} << 32) + 1, std::int64_t{1} << 31, std::int64_t{-5}}) {
    // Cleared in each round, so the message found below must come from this count.
    log_.clear();
    HandleValue h = CreateSoftSoundWithFormat(1, 8, 8000, count, 0, -1, 0);
    EXPECT_EQ(h, -1) << count;
    EXPECT_NE(log_.find("ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData"),
              std::string::npos);
  }
  // A refused creation takes its handle back, so nothing is left alive.
  EXPECT_EQ(LiveSoftSounds(), 0);
}

TEST_F(SoftSounds, AMissingFileLeavesNoHandleDirectlyOrQueued) {
  Start();
  EXPECT_EQ(LoadSoftSoundFromFile(u"zd_no_such_soft_sound.wav"), -1);
  EXPECT_EQ(LiveSoftSounds(), 0);
  EXPECT_EQ(log_.find("ソフトサウンド"), std::string::npos);  // nothing logged here

  StartLoaders();
  // Queuing is on for just this one call, so the calls around it run directly.
  SetASyncLoadEnabled(1);
  HandleValue queued = LoadSoftSoundFromFile(u"zd_no_such_soft_sound.wav");
  SetASyncLoadEnabled(0);
  // A valid handle says nothing yet about the file: the failure appears only when the load is
  // finished.
  ASSERT_GE(queued, 0);  // given at once
  // The first use finishes the load, which fails and takes the handle with it.
  EXPECT_EQ(GetSoftSoundSampleCount(queued), -1);
  EXPECT_EQ(LiveSoftSounds(), 0);
}

TEST_F(SoftSounds, LoadsDecodeTheWholeFileOrImageAndAQueuedImageLoadReadsItsOwnCopy) {
  Start();
  std::vector<std::int16_t> samples;
  // Values climb by 37 from -9000 to 27963 without leaving the 16-bit range. All differ, so a
  // shifted or shortened decode cannot pass.
  for (int i = 0; i < 2 * 500; ++i) samples.push_back(static_cast<std::int16_t>(i * 37 - 9000));
  std::vector<std::uint8_t> image = zdtools::MakeWave(zdtools::WaveSpec{}, zdtools::Pcm16Bytes(samples));
  const std::string path = "zd_soft_sound_load.wav";
  ASSERT_TRUE(zdtools::WriteFileBytes(path, image));
  SoundLoadParams p;
  InitSoundLoadParams(&p);

  HandleValue fromFile = LoadSoftSoundFromFile(u"zd_soft_sound_load.wav");
  // The last argument chooses the path: 0 loads before returning, 1 queues the load, as further
  // down.
  HandleValue fromImage = LoadSoftSoundWithParams(&p, nullptr, image.data(), static_cast<int>(image.size()), 0);
  StartLoaders();
  // A separate copy, so that it can be wiped and freed while `image` stays intact.
  std::vector<std::uint8_t> callerImage = image;
  HandleValue queued = LoadSoftSoundWithParams(&p, nullptr, callerImage.data(), static_cast<int>(callerImage.size()), 1);
  // The caller frees its image right after the call, as the sound manager does.
  std::fill(callerImage.begin(), callerImage.end(), 0);
  callerImage.clear();
  callerImage.shrink_to_fit();
  // Asking for the sample count finishes the queued load, so all three can be compared alike. Had
  // that load kept a pointer to the caller's bytes, it would now read wiped or freed memory.
  for (HandleValue h : {fromFile, fromImage, queued}) {
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetSoftSoundSampleCount(h), 500);
    EXPECT_EQ(SoftSoundSamples<std::int16_t>(h), samples);
    EXPECT_EQ(GetSoftSoundRecord(h, 0)->Format.nChannels, 2);
  }
  std::remove(path.c_str());
}

TEST_F(SoftSounds, CreateLikeNeedsAPlainSourceAndAQueuedCreationIsFinishedOnFirstUse) {
  Start();
  EXPECT_EQ(CreateSoftSoundLike(-1, 10), -1);
  EXPECT_EQ(LiveSoftSounds(), 0);
  HandleValue player = CreateSoftSoundPlayer(2, 16, 44100, 0);
  ASSERT_GE(player, 0);
  // The new handle is made, the player's format is refused, and the handle goes again.
  EXPECT_EQ(CreateSoftSoundLike(player, 10), -1);
  // Only the player itself remains.
  EXPECT_EQ(LiveSoftSounds(), 1);

  HandleValue source = CreateFloatSoftSound(2, 22050, 7);
  ASSERT_GE(source, 0);
  // The format is taken from the source, the length is not: 99 frames here against the source's 7.
  HandleValue like = CreateSoftSoundLike(source, 99);
  ASSERT_GE(like, 0);
  int channels = 0, bits = 0, rate = 0, isFloat = 0;
  EXPECT_EQ(GetSoftSoundFormat(like, &channels, &bits, &rate, &isFloat), 0);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(isFloat, 1);
  EXPECT_EQ(GetSoftSoundSampleCount(like), 99);

  StartLoaders();
  SetASyncLoadEnabled(1);
  HandleValue pending = CreateSoftSoundLike(source, 1234);
  SetASyncLoadEnabled(0);
  ASSERT_GE(pending, 0);
  // This first use waits for the queued creation and then reports its length.
  EXPECT_EQ(GetSoftSoundSampleCount(pending), 1234);
  EXPECT_EQ(GetSoftSoundSampleCount(player), -1);  // a player has no length
}

TEST_F(SoftSounds, EachDeleteAllLeavesTheOtherKindAlone) {
  // Before the sound system is started both calls refuse with -1 instead of reporting an empty
  // success.
  EXPECT_EQ(DeleteAllSoftSounds(), -1);
  EXPECT_EQ(DeleteAllSoftSoundPlayers(), -1);
  Start();
  HandleValue plain1 = CreateFloatSoftSound(1, 8000, 10);
  HandleValue plain2 = CreateSoftSoundWithFormat(1, 16, 8000, 10, 0, -1, 0);
  HandleValue player = CreateSoftSoundPlayer(1, 16, 8000, 0);
  ASSERT_EQ(LiveSoftSounds(), 3);
  EXPECT_EQ(DeleteAllSoftSounds(), 0);
  // Plain sounds and players share one handle type, so the count covers both and the survivor is
  // the player.
  EXPECT_EQ(LiveSoftSounds(), 1);
  EXPECT_EQ(GetSoftSoundRecord(plain1, 0), nullptr);
  EXPECT_EQ(GetSoftSoundRecord(plain2, 0), nullptr);
  EXPECT_NE(GetSoftSoundRecord(player, 0), nullptr);
  // Without a new plain sound the second call would have nothing to spare, and the check in this
  // direction would prove nothing.
  HandleValue plain3 = CreateFloatSoftSound(1, 8000, 10);
  EXPECT_EQ(DeleteAllSoftSoundPlayers(), 0);
  EXPECT_EQ(GetSoftSoundRecord(player, 0), nullptr);
  EXPECT_NE(GetSoftSoundRecord(plain3, 0), nullptr);
  EXPECT_EQ(LiveSoftSounds(), 1);
}

TEST_F(SoftSounds, TheLibrarySlotsReachThePlayers) {
  // Only the addresses in the slots are compared and nothing is run through them, so the sound
  // system need not be started.
  SoundParts parts;
  ConnectSoundParts(parts);
  SetSoundWindowHooks(SoundWindowHooks{});  // the window's hooks stay out of the other tests
  EXPECT_EQ(parts.UpdateSoftSoundPlayers, &UpdateSoftSoundPlayers);
  EXPECT_EQ(parts.PauseOrResumeAllSoftSoundPlayers, &PauseOrResumeAllSoftSoundPlayers);
}

// ---- the feed

// A mono 16-bit player at 8000 Hz: one second is 16000 bytes, a chunk 16000 x 8 / 256 = 500
// bytes (250 frames). The buffer is pre-filled with 0xAA so every written byte shows.
struct FeedCase {
  const char* name;
  // The lead is cursor - play, modulo the 16000 bytes of the buffer: 300 - 15800 + 16000 = 500.
  // Equal positions count as a lead of 0, not as a full buffer.
  std::uint32_t play, cursor;  // bytes
  int stockFrames;
  std::uint32_t wrote;          // bytes written
  std::uint32_t nextCursor;
};

// The rule behind the table: with a lead of at most one chunk, 500 bytes, the feed writes up to
// 1000 - lead; with more it writes nothing. A lead of 200 at cursor 15800 gives 800 bytes and ends
// at 16600 - 16000 = 600. A stock that holds something but too little is written alone, so 100
// frames give 200 bytes; only an empty stock is replaced by silence.
TEST_F(SoftSounds, TheFeedKeepsTwoChunksAheadOfThePlayPosition) {
  Start();
  const FeedCase cases[] = {
      {"fresh player: two chunks", 0, 0, 0, 1000, 1000},
      {"lead of one chunk: one chunk", 4000, 4500, 0, 500, 5000},
      {"lead of one chunk across the end", 15800, 300, 0, 500, 800},
      {"lead of a chunk and a frame: nothing", 4000, 4502, 0, 0, 4502},
      {"a write across the end wraps", 15600, 15800, 0, 800, 600},
      {"fewer frames in stock than wanted: only those", 0, 0, 100, 200, 200},
      {"more in stock than wanted: what is wanted", 0, 0, 900, 1000, 1000},
  };
  for (const FeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    HandleValue h = CreateSoftSoundPlayer(1, 16, 8000, 0);
    ASSERT_GE(h, 0);
    SoftSoundRecord* r = GetSoftSoundRecord(h, 0);
    ASSERT_EQ(r->BufferBytes, 16000);
    ASSERT_EQ(r->Chunk, 500);
    std::uint8_t* bytes = r->Buffer.Pcm->Data;
    std::memset(bytes, 0xAA, 16000);
    std::vector<std::int16_t> queued;
    // Neither byte of a queued value is 0xAA.
    for (int i = 0; i < c.stockFrames; ++i) queued.push_back(static_cast<std::int16_t>(i % 100 + 256 * (1 + i / 100)));
    ASSERT_EQ(QueueSoftSoundPlayerFrames(h, queued.data(), c.stockFrames), 0);
    // Play position, cursor and Running are set directly instead of starting the player, whose own
    // first feed would move the cursor.
    ASSERT_EQ(SetPlatformSoundBufferPosition(&r->Buffer, c.play), 0);
    r->WriteCursor = c.cursor;
    r->Running = 1;
    ASSERT_EQ(FeedSoftSoundPlayer(r), 0);
    EXPECT_EQ(r->WriteCursor, c.nextCursor);
    std::uint32_t written = 0;
    // Counting works because neither the queued values nor 16-bit silence contain the fill byte.
    for (int i = 0; i < 16000; ++i) written += bytes[i] != 0xAA;
    EXPECT_EQ(written, c.wrote);
    // The written bytes run from the old cursor, wrapping at the end: the queued frames in
    // order, else silence.
    const std::uint32_t dataFrames = std::min<std::uint32_t>(c.stockFrames, c.wrote / 2);
    // Steps by one 2-byte frame. The modulo follows the write over the end of the buffer back to
    // its start.
    for (std::uint32_t k = 0; k < c.wrote; k += 2) {
      std::int16_t v;
      std::memcpy(&v, bytes + (c.cursor + k) % 16000, 2);
      EXPECT_EQ(v, k / 2 < dataFrames ? queued[k / 2] : 0) << k;
    }
    // Only frames really copied leave the stock: of 900 queued, 1000 bytes take 500 and 400 stay.
    EXPECT_EQ(r->StockFrames, c.stockFrames - static_cast<int>(dataFrames));
    ReleaseHandle(h, 0, 0);
  }
}

TEST_F(SoftSounds, EightBitSilenceIsWrittenAs127AndAStoppedPlayerIsNotFed) {
  Start();
  HandleValue h = CreateSoftSoundPlayer(2, 8, 8000, 0);
  SoftSoundRecord* r = GetSoftSoundRecord(h, 0);
  // Two channels of 8 bits use as many bytes per second as one of 16, hence the same chunk as
  // above.
  ASSERT_EQ(r->Chunk, 500);  // 16000 x 8 / 256
  std::uint8_t* bytes = r->Buffer.Pcm->Data;
  std::memset(bytes, 0xAA, 16000);
  // The call succeeds without writing, so the cursor stays at 0.
  ASSERT_EQ(FeedSoftSoundPlayer(r), 0);  // not running
  EXPECT_EQ(r->WriteCursor, 0u);
  r->Running = 1;
  // Goes through the update of all players this time. The stock is empty, so both chunks are
  // silence, which for 8 bits is 127, and byte 1000 is the first one left untouched.
  ASSERT_EQ(UpdateSoftSoundPlayers(), 0);
  EXPECT_EQ(r->WriteCursor, 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(bytes[i], 0x7F) << i;
  EXPECT_EQ(bytes[1000], 0xAA);
}

TEST_F(SoftSounds, APlayerSoundsItsQueuedFramesThenSilence) {
  Start();
  HandleValue h = CreateSoftSoundPlayer(2, 16, 44100, 0);
  ASSERT_GE(h, 0);
  // Chunk: 176400 x 8 / 256 = 5512.5 -> 5512 bytes (1378 frames); the feed keeps 2756 ahead.
  ASSERT_EQ(GetSoftSoundRecord(h, 0)->Chunk, 5512);
  std::vector<std::int16_t> frames = CountingFrames(3000);
  ASSERT_EQ(QueueSoftSoundPlayerFrames(h, frames.data(), 3000), 0);
  // Starting feeds at once: two chunks are 11024 bytes, 2756 frames of 4 bytes, which leaves 3000
  // - 2756 = 244 in stock.
  ASSERT_EQ(StartSoftSoundPlayer(h), 0);
  EXPECT_EQ(Pump(1000), FrameRange(frames, 0, 1000));
  EXPECT_EQ(UpdateSoftSoundPlayers(), 0);  // 1756 frames ahead: more than a chunk
  EXPECT_EQ(GetSoftSoundRecord(h, 0)->StockFrames, 244);
  EXPECT_EQ(Pump(500), FrameRange(frames, 1000, 1500));
  // 2756 - 1500 = 1256 frames ahead is less than a chunk of 1378, so the feed acts. It would take
  // 1500 frames but has only 244, which brings the cursor to frame 3000.
  EXPECT_EQ(UpdateSoftSoundPlayers(), 0);  // 1256 ahead: the last 244 frames go in
  EXPECT_EQ(GetSoftSoundRecord(h, 0)->StockFrames, 0);
  EXPECT_EQ(Pump(1500), FrameRange(frames, 1500, 3000));
  EXPECT_EQ(UpdateSoftSoundPlayers(), 0);  // the ring is dry: silence
  // 500 stereo frames are 1000 samples.
  EXPECT_EQ(Pump(500), std::vector<std::int16_t>(1000, 0));
}

TEST_F(SoftSounds, TheStreamThreadFeedsRunningPlayers) {
  SoundWindowHooks hooks;
  // The hook must be in place before Start, which decides there whether a stream thread runs. With
  // two processors reported, the state of 0 below is expected to mean that it does.
  hooks.LogicalProcessorCount = [] { return 2; };
  SetSoundWindowHooks(hooks);
  Start();
  ASSERT_EQ(GetSoundStreamThreadState(), 0);
  HandleValue h = CreateSoftSoundPlayer(2, 16, 44100, 0);
  std::vector<std::int16_t> frames = CountingFrames(3000);
  ASSERT_EQ(QueueSoftSoundPlayerFrames(h, frames.data(), 3000), 0);
  ASSERT_EQ(StartSoftSoundPlayer(h), 0);  // 2756 frames written, 244 left
  SoftSoundRecord* r = GetSoftSoundRecord(h, 0);
  Pump(1500);
  // Within a chunk of the play position now: the thread's 10 ms round feeds the rest
  // without a call from here (bounded wait of 5 s).
  bool fed = false;
  for (int i = 0; i < 5000 && !fed; ++i) {
    // The stream thread changes the stock, so it is read under the type's lock. The lock is
    // released before the sleep, or the thread could not get in to feed.
    LockSoftSoundType();
    fed = r->StockFrames == 0;
    UnlockSoftSoundType();
    if (!fed) SleepMilliseconds(1);
  }
  EXPECT_TRUE(fed);
  EXPECT_EQ(Pump(1500), FrameRange(frames, 1500, 3000));
  // The sound system, and its stream thread with it, ends before the hooks are taken back.
  TerminateSoundSystem();
  SetSoundWindowHooks(SoundWindowHooks{});
}

TEST_F(SoftSounds, PauseStopsPlayingPlayersAndResumeRestartsOnlyRunningOnes) {
  // Refused before the sound system is started.
  EXPECT_EQ(PauseOrResumeAllSoftSoundPlayers(1), -1);
  Start();
  HandleValue running = CreateSoftSoundPlayer(2, 16, 44100, 0);
  HandleValue idle = CreateSoftSoundPlayer(2, 16, 44100, 0);
  ASSERT_EQ(StartSoftSoundPlayer(running), 0);
  SoftSoundRecord* a = GetSoftSoundRecord(running, 0);
  SoftSoundRecord* b = GetSoftSoundRecord(idle, 0);
  ASSERT_EQ(PauseOrResumeAllSoftSoundPlayers(1), 0);
  EXPECT_EQ(IsPlatformSoundBufferPlaying(&a->Buffer), 0);
  EXPECT_EQ(a->Paused, 1);
  // WasPlaying keeps what the pause found. The idle player is marked paused as well, but with 0,
  // and that is what keeps the resume from starting it.
  EXPECT_EQ(a->WasPlaying, 1);
  EXPECT_EQ(b->Paused, 1);
  EXPECT_EQ(b->WasPlaying, 0);
  // By now the buffer is stopped. If a second pause recorded that, WasPlaying would drop to 0 and
  // the resume would leave the player silent.
  ASSERT_EQ(PauseOrResumeAllSoftSoundPlayers(1), 0);  // a second pause changes nothing
  EXPECT_EQ(a->WasPlaying, 1);
  ASSERT_EQ(PauseOrResumeAllSoftSoundPlayers(0), 0);
  EXPECT_EQ(IsPlatformSoundBufferPlaying(&a->Buffer), 1);
  EXPECT_EQ(IsPlatformSoundBufferPlaying(&b->Buffer), 0);
  EXPECT_EQ(a->Paused, 0);
  EXPECT_EQ(b->Paused, 0);
}

}  // namespace
}  // namespace ZeDod
