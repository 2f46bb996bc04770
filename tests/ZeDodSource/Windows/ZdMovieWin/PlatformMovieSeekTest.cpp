// Seeks of the Media Foundation reader land on the keyframe at or before the frame asked for,
// in every container: after a seek of the movie to a frame, the frame delivered is that frame
// as a plain libavcodec decode (from the file's start) has it. gop12.mpg is an MPEG-1 program
// stream whose frames are decoded a frame before they are shown, with a keyframe every 12
// frames: a seek by presentation time alone lands past its first keyframe and shows frame 12.
// A seek whose frame the reader brings late takes the clock's reading once the frame is there,
// at 10 fps and at 30 fps (whose frame starts are no whole microseconds).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/EncodedMediaFile.h"
#include "tests/ZeDodSource/Windows/ZdMovieWin/PlayerPlanes.h"
#include "tests/ZeDodSource/Windows/ZdMovieWin/ReferenceDecode.h"
#include "tests/ZeDodSource/ZdMovie/MovieTestSupport.h"
#include "tests/ZeDodSource/Windows/ZdMovieWin/LateSeekReader.h"
#include "platform/mf/Mfapi.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinApiTable.h"

namespace {

class PlatformMovieSeeks : public zd_movie_test::MovieLayer, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    MovieLayer::SetUp();
    ZdRegisterMfModules();
    ZeDod::LoadWinApiTable();
    ZeDod::ConnectPlatformMovies();
  }
};

TEST_P(PlatformMovieSeeks, DeliverTheFrameAskedForFromTheKeyframeBeforeIt) {
  const std::string name = GetParam();
  const zd_mf_test::ReferenceMovie reference = zd_mf_test::DecodeReference(zd_mf_test::MovieFixturePath(name));
  ASSERT_GE(reference.frames.size(), 30u);
  const std::string path = zd_mf_test::MovieFixturePath(name);
  const std::u16string wide(path.begin(), path.end());
  const ZeDod::HandleValue h = ZeDod::OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0);
  ASSERT_GE(h, 0) << log_;
  ZeDod::MovieRecord* movie = ZeDod::GetMovieRecord(h);
  ASSERT_NE(movie, nullptr);
  const int frames = ZeDod::GetMovieTotalFrames(h);
  ASSERT_GE(frames, 30);
  ASSERT_LE(static_cast<std::size_t>(frames), reference.frames.size());
  // The open shows frame 0, and so does the seek to 0 the picture makes before it plays.
  EXPECT_TRUE(zd_mf_test::PlayerPlanes(movie).y == reference.frames[0].y) << "at open";
  // Back and forth over the movie, keyframes and the frames just before and after them among
  // them; the seek to 0 last, after the reader has been far into the file.
  for (const int asked : {0, 13, 1, 11, 12, 25, 5, 24, frames - 1, 23, 36, 47, 2, 0}) {
    const int frame = asked % frames;
    ASSERT_EQ(ZeDod::SeekPlatformMovieFrame(movie, frame), 0) << frame;
    ASSERT_EQ(ZeDod::DecodeMediaFoundationFrame(movie, 1, 0, 0), 0) << frame;
    const zd_mf_test::Planes shown = zd_mf_test::PlayerPlanes(movie);
    const zd_mf_test::Planes& expected = reference.frames[static_cast<std::size_t>(frame)];
    EXPECT_TRUE(shown.y == expected.y && shown.uv == expected.uv) << "frame " << frame;
  }
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Containers, PlatformMovieSeeks,
                         ::testing::Values("gop12.mpg", "tiny.mpg", "tiny.mp4", "tiny.avi", "title_loop.mp4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });


// A 30 fps movie of 90 frames (MPEG-4 Part 2 in MP4, a keyframe every 45 frames), each frame's
// luma flat at its number x 2: a frame's start is no whole number of microseconds.
std::string WriteThirtyFpsMovie() {
  return zd_bench::WriteBenchMediaFile(
      "zd-seek-30fps", "mp4", AV_CODEC_ID_MPEG4,
      [](AVCodecContext* encoder, AVStream* stream) {
        encoder->width = 64;
        encoder->height = 48;
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->time_base = AVRational{1, 30};
        encoder->framerate = AVRational{30, 1};
        encoder->gop_size = 45;
        stream->avg_frame_rate = AVRational{30, 1};
      },
      [](AVFrame* frame, const AVCodecContext* encoder) {
        frame->format = encoder->pix_fmt;
        frame->width = encoder->width;
        frame->height = encoder->height;
      },
      [](AVFrame* frame, std::int64_t n) {
        if (n >= 90) return false;
        for (int y = 0; y < 48; ++y) std::memset(frame->data[0] + y * frame->linesize[0], static_cast<int>(16 + 2 * n), 64);
        for (int p = 1; p <= 2; ++p)
          for (int y = 0; y < 24; ++y) std::memset(frame->data[p] + y * frame->linesize[p], 128, 32);
        frame->pts = n;
        return true;
      });
}

struct SoughtLateCase {
  const char* name;
  const char* fixture;  // null: the 30 fps movie written here
  int fps, frames;
  std::vector<int> seeksMs;
};

class PlatformMovieSoughtLate : public zd_movie_test::MovieLayer, public ::testing::WithParamInterface<SoughtLateCase> {
 protected:
  void SetUp() override {
    MovieLayer::SetUp();
    ZdRegisterMfModules();
    ZeDod::LoadWinApiTable();
    ZeDod::ConnectPlatformMovies();
    savedFromUrl_ = ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc;
    zd_mf_test::UseLateSeekReaders();
    zd_mf_test::TheLateSeekClock().nowUs = 1000000;
    zd_mf_test::TheLateSeekClock().armed = true;
    ZeDod::SetMovieClock(zd_mf_test::LateSeekClockNow);
  }
  void TearDown() override {
    MovieLayer::TearDown();
    ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc = savedFromUrl_;
  }
  decltype(ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc) savedFromUrl_ = nullptr;
};

// The time read at once after a seek is the sought frame's, though the reader brought the frame
// 800 ms late, and the movie goes on from there: one frame time later it reads the next frame's
// time and shows that frame. (A clock that kept its reading from before the wait would put the
// movie eight frames past its point at the first update; at 30 fps one set to the frame's start
// truncated to the microsecond read the frame before, which sought the reader back to it.)
// Every seek of the game passes here: the picture command's, the show's to the start, a looping
// picture's new start, a reset's.
TEST_P(PlatformMovieSoughtLate, TheTimeReadAtOnceIsTheSoughtFramesAndTheMovieGoesOnFromIt) {
  const SoughtLateCase& c = GetParam();
  std::unique_ptr<zd_bench::BenchMediaFile> written;
  if (c.fixture == nullptr) written = std::make_unique<zd_bench::BenchMediaFile>(WriteThirtyFpsMovie());
  const std::string path = c.fixture != nullptr ? zd_mf_test::MovieFixturePath(c.fixture) : written->path;
  ASSERT_FALSE(path.empty());
  const zd_mf_test::ReferenceMovie reference = zd_mf_test::DecodeReference(path);
  ASSERT_EQ(reference.frames.size(), static_cast<std::size_t>(c.frames));
  const std::u16string wide(path.begin(), path.end());
  const ZeDod::HandleValue h = ZeDod::OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0);
  ASSERT_GE(h, 0) << log_;
  ZeDod::MovieRecord* movie = ZeDod::GetMovieRecord(h);
  ASSERT_EQ(ZeDod::PlayMovieHandle(h, 1, 0), 0);
  // A frame's time as the player reads it: the frame's start in whole milliseconds.
  const auto timeOf = [&](int frame) { return static_cast<std::int64_t>(frame) * 1000 / c.fps; };
  for (const int ms : c.seeksMs) {
    SCOPED_TRACE(ms);
    const int frame = static_cast<int>(static_cast<std::int64_t>(ms) * c.fps / 1000);
    zd_mf_test::LateSeekClock& clock = zd_mf_test::TheLateSeekClock();
    const std::uint64_t before = clock.nowUs.load();
    ASSERT_EQ(ZeDod::SeekMovieMs(h, ms), 0);
    ASSERT_EQ(clock.nowUs.load(), before + clock.lateByUs.load()) << "the reader brought the frame late";
    EXPECT_EQ(ZeDod::GetMovieCurrentTimeMs(h), timeOf(frame));
    EXPECT_TRUE(zd_mf_test::PlayerPlanes(movie).y == reference.frames[static_cast<std::size_t>(frame)].y);
    // Further updates on the clock standing still keep the frame.
    ZeDod::UpdateMovieFrame(h);
    EXPECT_EQ(ZeDod::GetMovieCurrentTimeMs(h), timeOf(frame));
    clock.nowUs += (1000000 + c.fps - 1) / c.fps;
    EXPECT_EQ(ZeDod::GetMovieCurrentTimeMs(h), timeOf(frame + 1));
    ASSERT_TRUE(zd_mf_test::ShowTarget(movie));
    EXPECT_TRUE(zd_mf_test::PlayerPlanes(movie).y == reference.frames[static_cast<std::size_t>(frame + 1)].y);
    EXPECT_EQ(ZeDod::IsMoviePlaying(h), 1);
  }
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Movies, PlatformMovieSoughtLate,
    ::testing::Values(SoughtLateCase{"title_loop_mp4", "title_loop.mp4", 10, 30, {1777, 1234, 0, 2345}},
                      SoughtLateCase{"tiny_avi", "tiny.avi", 10, 30, {1777, 1234, 0, 2345}},
                      SoughtLateCase{"thirty_fps_mp4", nullptr, 30, 90, {1777, 1234, 0, 2345, 333}}),
    [](const ::testing::TestParamInfo<SoughtLateCase>& info) { return std::string(info.param.name); });

}  // namespace
