// The movie clock of Theora movies on a clock the tests move: frames from play time and
// speed, seeks (one to where the sound plays leaves it playing), a looping movie's sound wrapping by
// itself, the end of a movie that does not loop, the window's pause and resume of every movie,
// and the handle limit.
#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tests/ZeDodSource/ZdMovie/MovieTestSupport.h"
#include "tests/support/PollUntil.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"

namespace zd_movie_test {
namespace {

using namespace ZeDod;

TEST_F(MovieLayer, OpensTinyMovieWithItsLengthAndSound) {
  const HandleValue movie = Open(DecoderFixture("tiny.ogv"));
  ASSERT_GE(movie, 0);
  EXPECT_EQ(GetMovieTotalFrames(movie), 30);
  EXPECT_EQ(GetMovieFrameTimeUs(movie), 100000);
  const MovieRecord* record = GetMovieRecord(movie);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->TotalTimeMs, 3000);
  EXPECT_EQ(record->Width, 64);
  EXPECT_EQ(record->Height, 48);
  EXPECT_GE(record->Sound, 0);
  EXPECT_EQ(record->SoundLengthMs, 3000);
  EXPECT_EQ(record->SoundLonger, 0);
  EXPECT_EQ(IsMoviePlaying(movie), 0);  // opened, not yet played
  EXPECT_EQ(GetMovieCurrentTimeMs(movie), 0);
}

// A movie's record points at the decoder's frame image, but the open makes no RGB frame: the
// draw that uses it converts first (RGB mode) and so makes it, while a device drawing from the
// plane graphs never does.
TEST_F(MovieLayer, OpeningMakesNoRgbFrameUntilADrawAsksForOne) {
  const HandleValue movie = Open(DecoderFixture("tiny.ogv"));
  ASSERT_GE(movie, 0);
  const MovieRecord* record = GetMovieRecord(movie);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->FrameImage, nullptr);
  EXPECT_EQ(record->FrameImage->Data, nullptr);
  EXPECT_EQ(ConvertTheoraFrame(record->Decoder, 1, 0, 0, 0), 1);
  ASSERT_NE(record->FrameImage->Data, nullptr);
  EXPECT_EQ(record->FrameImage->Width, 64);
  EXPECT_EQ(record->FrameImage->Height, 48);
}

// Elapsed time x speed gives the frame: trunc(10 x 1.05) = 10, trunc(10 x 2.1) = 21; inside
// the band around 1 the speed counts as exactly 1.
TEST_F(MovieLayer, PlayTimeFollowsTheClockAndTheSpeed) {
  const struct {
    double speed;
    int frame;
  } cases[] = {{1.0, 10}, {2.0, 21}, {1.0000000001, 10}, {0.5, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    const HandleValue movie = Open(DecoderFixture("tiny.ogv"));
    ASSERT_GE(movie, 0);
    ASSERT_EQ(SetMoviePlaySpeed(movie, c.speed), 0);
    const std::uint64_t start = TestClock();
    ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
    EXPECT_EQ(IsMoviePlaying(movie), 1);
    UpdateAt(movie, start, 1050);
    EXPECT_EQ(Frame(movie), c.frame);
    DeleteMovieHandle(movie);
  }
}

// A speed of 0 or below, or not a number, is refused and changes nothing.
TEST_F(MovieLayer, RefusesSpeedsThatAreNotPositive) {
  const HandleValue movie = Open(DecoderFixture("tiny.ogv"));
  ASSERT_GE(movie, 0);
  for (double bad : {0.0, -1.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(SetMoviePlaySpeed(movie, bad), -1) << bad;
  }
  EXPECT_EQ(GetMovieRecord(movie)->Speed, 1.0);
  const std::uint64_t start = TestClock();
  ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
  UpdateAt(movie, start, 1050);
  EXPECT_EQ(Frame(movie), 10);
}

TEST_F(MovieLayer, SeeksInsideTheMovieOnly) {
  const HandleValue movie = Open(DecoderFixture("tiny.ogv"));
  ASSERT_GE(movie, 0);
  EXPECT_EQ(SeekMovieMs(movie, 3000), -1);  // the total time itself
  EXPECT_EQ(SeekMovieMs(movie, -5), -1);
  EXPECT_EQ(GetMovieCurrentTimeMs(movie), 0);
  ASSERT_EQ(SeekMovieMs(movie, 1500), 0);
  EXPECT_EQ(GetMovieCurrentTimeMs(movie), 1500);  // paused: read back as sought
  // Played from there, the clock starts at the sought frame.
  const std::uint64_t start = TestClock();
  ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
  UpdateAt(movie, start, 520);
  EXPECT_EQ(Frame(movie), 20);
  ASSERT_EQ(SeekMovieMs(movie, 0), 0);
  EXPECT_EQ(GetMovieCurrentTimeMs(movie), 0);
}

// A running movie sought to where its sound already plays, within a frame (100 ms here), keeps
// the sound playing on, as a picture's show does right after starting it: a restart would be
// heard as a stutter. Sought further, the sound moves to the new time.
TEST_F(MovieLayer, SeekToWhereTheSoundPlaysLeavesItPlaying) {
  const HandleValue movie = Open(DecoderFixture("tiny.ogv"));
  ASSERT_GE(movie, 0);
  const MovieRecord* record = GetMovieRecord(movie);
  ASSERT_GE(record->Sound, 0);
  ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
  Pump(2646);  // 60 ms of sound
  const std::int64_t playing = GetSoundPositionMs(record->Sound);
  ASSERT_GE(playing, 40);
  ASSERT_EQ(SeekMovieMs(movie, 0), 0);
  EXPECT_EQ(GetSoundPositionMs(record->Sound), playing);
  EXPECT_EQ(IsSoundHandlePlaying(record->Sound), 1);
  Pump(44100);
  EXPECT_NEAR(static_cast<double>(GetSoundPositionMs(record->Sound)), 1060.0, 100.0);
  ASSERT_EQ(SeekMovieMs(movie, 2000), 0);
  EXPECT_NEAR(static_cast<double>(GetSoundPositionMs(record->Sound)), 2000.0, 20.0);
  ASSERT_EQ(SeekMovieMs(movie, 0), 0);
  EXPECT_LT(GetSoundPositionMs(record->Sound), 20);
  EXPECT_EQ(IsSoundHandlePlaying(record->Sound), 1);
}

// A decode thread that brings a seek's frame 800 ms late by the clock: the clock stands still
// until the decoder holds the sought frame, and reads 800 ms later from then on.
struct LateSoughtFrame {
  static inline TheoraDecoder* decoder = nullptr;
  static inline int frame = -1;
  static std::uint64_t Clock() {
    if (frame >= 0 && IsTheoraFrameDecoded(decoder, frame) == 1) {
      frame = -1;
      TestClock() += 800000;
    }
    return TestClock();
  }
};

// The time read at once after a seek is the sought frame's, however long its frame took to
// come, and the movie goes on from there: one frame time later it reads the next frame's time.
// The wait is no play time (a clock that kept its reading from before it would put the movie
// 800 ms, eight frames, past its point at the first update).
TEST_F(MovieLayer, ASeekTakesTheClockReadingWhenItsFrameIsThere) {
  const struct {
    int ms, atOnce, frameLater;
  } cases[] = {{1777, 1700, 1800}, {1234, 1200, 1300}, {0, 0, 100}, {2950, 2900, 2900}};
  const HandleValue movie = Open(DecoderFixture("tiny.ogv"));
  ASSERT_GE(movie, 0);
  MovieRecord* record = GetMovieRecord(movie);
  ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
  SetMovieClock(LateSoughtFrame::Clock);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    const int sought = c.ms / 100;
    const std::uint64_t before = TestClock();
    LateSoughtFrame::decoder = record->Decoder;
    LateSoughtFrame::frame = sought;
    ASSERT_EQ(SeekMovieMs(movie, c.ms), 0);
    ASSERT_TRUE(zd_test::PollUntil([&] { return IsTheoraFrameDecoded(record->Decoder, sought) == 1; }));
    LateSoughtFrame::Clock();
    ASSERT_EQ(TestClock(), before + 800000);
    EXPECT_EQ(GetMovieCurrentTimeMs(movie), c.atOnce);
    TestClock() += 100000;
    EXPECT_EQ(GetMovieCurrentTimeMs(movie), c.frameLater);
    EXPECT_EQ(IsMoviePlaying(movie), 1);
  }
  SetMovieClock([] { return TestClock(); });
}

// A Theora movie of `frames` flat frames at 30 fps (luma 16 + 2n), written by libtheora, without
// sound.
Bytes ThirtyFpsTheora(int frames) {
  constexpr int kW = 64, kH = 48;
  theora_info info;
  theora_info_init(&info);
  info.width = info.frame_width = kW;
  info.height = info.frame_height = kH;
  info.fps_numerator = 30;
  info.fps_denominator = 1;
  info.aspect_numerator = info.aspect_denominator = 1;
  info.colorspace = OC_CS_UNSPECIFIED;
  info.pixelformat = OC_PF_420;
  info.quality = 16;
  info.keyframe_auto_p = 1;
  info.keyframe_frequency = info.keyframe_frequency_force = 64;
  info.keyframe_auto_threshold = 80;
  info.keyframe_mindistance = 8;
  Bytes out;
  theora_state state;
  if (theora_encode_init(&state, &info) != 0) {
    theora_info_clear(&info);
    return out;
  }
  ogg_stream_state stream;
  ogg_stream_init(&stream, 9);
  const auto pages = [&](bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
      out.insert(out.end(), page.header, page.header + page.header_len);
      out.insert(out.end(), page.body, page.body + page.body_len);
    }
  };
  ogg_packet packet;
  theora_encode_header(&state, &packet);
  ogg_stream_packetin(&stream, &packet);
  pages(true);
  theora_comment comment;
  theora_comment_init(&comment);
  theora_encode_comment(&comment, &packet);
  ogg_stream_packetin(&stream, &packet);
  std::free(packet.packet);
  theora_encode_tables(&state, &packet);
  ogg_stream_packetin(&stream, &packet);
  pages(true);
  Bytes y(kW * kH), u(kW * kH / 4, 128), v(kW * kH / 4, 128);
  for (int n = 0; n < frames; ++n) {
    std::memset(y.data(), 16 + 2 * n, y.size());
    yuv_buffer yuv{kW, kH, kW, kW / 2, kH / 2, kW / 2, y.data(), u.data(), v.data()};
    theora_encode_YUVin(&state, &yuv);
    theora_encode_packetout(&state, n == frames - 1, &packet);
    ogg_stream_packetin(&stream, &packet);
    pages(false);
  }
  pages(true);
  ogg_stream_clear(&stream);
  theora_comment_clear(&comment);
  theora_clear(&state);
  theora_info_clear(&info);
  return out;
}

// At 30 fps a frame's start is no whole number of microseconds: a clock set to a frame (a
// seek's, a resumed movie's) reads that very frame at the updates after, however many come
// before the clock moves on. Set to the start truncated to the microsecond it read the frame
// before, which the update took for a wrap of the movie: it stepped a whole loop on to that
// frame (and would start a shorter sound again).
TEST_F(MovieLayer, AtThirtyFramesASecondTheClockSetToAFrameReadsThatFrame) {
  const HandleValue movie = Open(ThirtyFpsTheora(90));
  ASSERT_GE(movie, 0);
  const MovieRecord* record = GetMovieRecord(movie);
  ASSERT_EQ(GetMovieTotalFrames(movie), 90);
  ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
  for (const int ms : {1777, 333, 2000, 1234}) {
    SCOPED_TRACE(ms);
    const int frame = ms * 30 / 1000;
    ASSERT_EQ(SeekMovieMs(movie, ms), 0);
    for (int update = 0; update < 3; ++update) {
      ZeDod::UpdateMovieFrame(movie);
      EXPECT_EQ(GetTheoraCurrentFrame(record->Decoder), frame);
    }
    EXPECT_EQ(GetMovieCurrentTimeMs(movie), frame * 1000 / 30);
  }
  // Paused on frame 40 and played again: it goes on from frame 40.
  const std::uint64_t start = TestClock();
  ASSERT_EQ(SeekMovieMs(movie, 0), 0);
  UpdateAt(movie, start, 1340);
  ASSERT_EQ(GetTheoraCurrentFrame(record->Decoder), 40);
  ASSERT_EQ(PauseMovieHandle(movie, 0), 0);
  ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
  for (int update = 0; update < 3; ++update) {
    ZeDod::UpdateMovieFrame(movie);
    EXPECT_EQ(GetTheoraCurrentFrame(record->Decoder), 40);
  }
}

// A looping movie's sound is never restarted by the update that sees the wrap: one as long as
// the video (tiny.ogv, 3 s of both) loops by itself and comes round on its own samples after
// 3 s of sound, whenever an update comes; a longer one (long.ogv: 3 s of video, 4 s of sound)
// keeps its own loop.
TEST_F(MovieLayer, ALoopingMoviesSoundWrapsByItselfNotAtTheUpdate) {
  const struct {
    const char* name;
    bool fromDecoderFixtures;
    int longer;
    int loops;
    double afterMs;  // the sound's position after 3.05 s of sound
  } cases[] = {{"tiny.ogv", true, 0, 1, 50}, {"long.ogv", false, 1, 0, 3050}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HandleValue movie = Open(c.fromDecoderFixtures ? DecoderFixture(c.name) : MovieFixture(c.name));
    ASSERT_GE(movie, 0);
    const MovieRecord* record = GetMovieRecord(movie);
    ASSERT_GE(record->Sound, 0);
    EXPECT_EQ(record->SoundLonger, c.longer);
    const std::uint64_t start = TestClock();
    ASSERT_EQ(PlayMovieHandle(movie, 3, 0), 0);
    EXPECT_EQ(record->SoundLoops, c.loops);
    Pump(44100);  // one second of sound
    UpdateAt(movie, start, 2950);
    EXPECT_EQ(Frame(movie), 29);
    const std::int64_t before = GetSoundPositionMs(record->Sound);
    EXPECT_NEAR(static_cast<double>(before), 1000.0, 100.0);
    UpdateAt(movie, start, 3050);
    EXPECT_EQ(Frame(movie), 0);  // wrapped
    EXPECT_NEAR(static_cast<double>(GetSoundPositionMs(record->Sound)), 1000.0, 100.0);
    Pump(90405);  // 2.05 s more
    EXPECT_NEAR(static_cast<double>(GetSoundPositionMs(record->Sound)), c.afterMs, 40.0);
    EXPECT_EQ(IsSoundHandlePlaying(record->Sound), 1);
    // Played again without the loop bit, the sound plays once.
    ASSERT_EQ(PauseMovieHandle(movie, 0), 0);
    ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
    EXPECT_EQ(record->SoundLoops, 0);
    DeleteMovieHandle(movie);
  }
}

// Without the loop bit the movie stays on its last frame and ends once its sound has stopped.
TEST_F(MovieLayer, MovieWithoutLoopEndsOnItsLastFrameWhenTheSoundStops) {
  const HandleValue movie = Open(DecoderFixture("tiny.ogv"));
  ASSERT_GE(movie, 0);
  const std::uint64_t start = TestClock();
  ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
  UpdateAt(movie, start, 3500);
  EXPECT_EQ(Frame(movie), 29);
  UpdateAt(movie, start, 3600);
  EXPECT_EQ(IsMoviePlaying(movie), 1);  // the sound has not been played out yet
  Pump(4 * 44100);
  UpdateAt(movie, start, 3700);
  EXPECT_EQ(IsMoviePlaying(movie), 0);
  UpdateAt(movie, start, 9000);
  EXPECT_EQ(Frame(movie), 29);
}

// The window's deactivation stops every running movie; its activation runs again only those,
// not one the game had paused itself.
TEST_F(MovieLayer, ResumeAllRestartsOnlyTheMoviesPauseAllStopped) {
  const HandleValue running = Open(DecoderFixture("tiny.ogv"));
  const HandleValue paused = Open(DecoderFixture("tiny.ogv"));
  ASSERT_GE(running, 0);
  ASSERT_GE(paused, 0);
  std::uint64_t start = TestClock();
  ASSERT_EQ(PlayMovieHandle(running, 3, 0), 0);
  ASSERT_EQ(PlayMovieHandle(paused, 3, 0), 0);
  UpdateAt(running, start, 500);
  UpdateAt(paused, start, 500);
  ASSERT_EQ(PauseMovieHandle(paused, 0), 0);
  ASSERT_EQ(PauseAllMovies(), 0);
  UpdateAt(running, start, 1500);
  UpdateAt(paused, start, 1500);
  EXPECT_EQ(Frame(running), 5);
  EXPECT_EQ(Frame(paused), 5);
  EXPECT_EQ(IsMoviePlaying(running), 1);  // still wanted to play
  EXPECT_EQ(IsMoviePlaying(paused), 0);
  ASSERT_EQ(ResumeAllMovies(), 0);
  start = TestClock();
  UpdateAt(running, start, 300);
  UpdateAt(paused, start, 300);
  EXPECT_EQ(Frame(running), 8);
  EXPECT_EQ(Frame(paused), 5);
  EXPECT_EQ(IsMoviePlaying(paused), 0);
}

// The handle type holds 100 movies; the 101st open fails and leaves no handle.
TEST_F(MovieLayer, HundredAndFirstMovieFailsToOpen) {
  // Platform movies cost nothing to open: a stand-in player that accepts every path.
  GetPlatformMovieParts().Open = [](MovieRecord*, const char16_t*, int* w, int* h, int) {
    if (w != nullptr) *w = 8;
    if (h != nullptr) *h = 8;
    return 0;
  };
  std::vector<HandleValue> movies;
  for (int i = 0; i < MaxMovieHandles; ++i) {
    movies.push_back(OpenMovieHandle(-1, nullptr, u"none.mp4", nullptr, 0, nullptr, nullptr, 0));
    ASSERT_GE(movies.back(), 0) << i;
  }
  EXPECT_EQ(OpenMovieHandle(-1, nullptr, u"none.mp4", nullptr, 0, nullptr, nullptr, 0), -1);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MOVIE].LiveCount, MaxMovieHandles);
  ASSERT_EQ(DeleteMovieHandle(movies.front()), 0);
  EXPECT_GE(OpenMovieHandle(-1, nullptr, u"none.mp4", nullptr, 0, nullptr, nullptr, 0), 0);
}

// Movie time is kept in 64 bits: far past 35.8 minutes the clock neither wraps nor jumps back.
TEST_F(MovieLayer, LongPlayTimesDoNotWrap) {
  const HandleValue movie = Open(DecoderFixture("tiny.ogv"));
  ASSERT_GE(movie, 0);
  const std::uint64_t start = TestClock();
  ASSERT_EQ(PlayMovieHandle(movie, 3, 0), 0);
  // 40 minutes and 1.25 s: frame (24001.25 x 10) mod 30 = 12 (240012 = 8000 x 30 + 12).
  for (double ms = 60000; ms < 2400000; ms += 60000) UpdateAt(movie, start, ms);
  UpdateAt(movie, start, 2401250);
  EXPECT_EQ(Frame(movie), 12);
  EXPECT_GT(GetMovieRecord(movie)->PlayTime, std::int64_t{2400000000});
}

// Bad handles and an image that is no movie.
TEST_F(MovieLayer, RefusesBadHandlesAndBrokenMovies) {
  EXPECT_EQ(PlayMovieHandle(-1, 1, 0), -1);
  EXPECT_EQ(IsMoviePlaying(12345), -1);
  EXPECT_EQ(GetMovieRecord(-1), nullptr);
  EXPECT_EQ(UpdateMovieFrame(-1), -1);
  Bytes broken = DecoderFixture("tiny.ogv");
  broken.resize(200);
  EXPECT_EQ(Open(broken), -1);
  EXPECT_NE(log_.find("ムービーファイルオープン処理時に失敗しました"), std::string::npos) << log_;
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MOVIE].LiveCount, 0);
}

}  // namespace
}  // namespace zd_movie_test
