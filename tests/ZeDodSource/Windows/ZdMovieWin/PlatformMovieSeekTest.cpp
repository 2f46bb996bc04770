// Seeks of the Media Foundation reader land on the keyframe at or before the frame asked for,
// in every container: after a seek of the movie to a frame, the frame delivered is that frame
// as a plain libavcodec decode (from the file's start) has it. gop12.mpg is an MPEG-1 program
// stream whose frames are decoded a frame before they are shown, with a keyframe every 12
// frames: a seek by presentation time alone lands past its first keyframe and shows frame 12.
#include <gtest/gtest.h>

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

class PlatformMovieSoughtLate : public PlatformMovieSeeks {
 protected:
  void SetUp() override {
    PlatformMovieSeeks::SetUp();
    savedFromUrl_ = ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc;
    zd_mf_test::UseLateSeekReaders();
    zd_mf_test::TheLateSeekClock().nowUs = 1000000;
    zd_mf_test::TheLateSeekClock().armed = true;
    ZeDod::SetMovieClock(zd_mf_test::LateSeekClockNow);
  }
  void TearDown() override {
    PlatformMovieSeeks::TearDown();
    ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc = savedFromUrl_;
  }
  decltype(ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc) savedFromUrl_ = nullptr;
};

// The time read at once after a seek is the sought frame's, though the reader brought the frame
// 800 ms late, and the movie goes on from there: one frame time later it reads the next frame's
// time and shows that frame. (A clock that kept its reading from before the wait would put the
// movie eight frames past its point at the first update.) Every seek of the game passes here:
// the picture command's, the show's to the start, a looping picture's new start, a reset's.
TEST_P(PlatformMovieSoughtLate, TheTimeReadAtOnceIsTheSoughtFramesAndTheMovieGoesOnFromIt) {
  const std::string path = zd_mf_test::MovieFixturePath(GetParam());
  const zd_mf_test::ReferenceMovie reference = zd_mf_test::DecodeReference(path);
  ASSERT_EQ(reference.frames.size(), 30u);
  const std::u16string wide(path.begin(), path.end());
  const ZeDod::HandleValue h = ZeDod::OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0);
  ASSERT_GE(h, 0) << log_;
  ZeDod::MovieRecord* movie = ZeDod::GetMovieRecord(h);
  ASSERT_EQ(ZeDod::PlayMovieHandle(h, 1, 0), 0);
  const struct {
    int ms, frame;
  } seeks[] = {{1777, 17}, {1234, 12}, {0, 0}, {2345, 23}};
  for (const auto& seek : seeks) {
    SCOPED_TRACE(seek.ms);
    zd_mf_test::LateSeekClock& clock = zd_mf_test::TheLateSeekClock();
    const std::uint64_t before = clock.nowUs.load();
    ASSERT_EQ(ZeDod::SeekMovieMs(h, seek.ms), 0);
    ASSERT_EQ(clock.nowUs.load(), before + clock.lateByUs.load()) << "the reader brought the frame late";
    EXPECT_EQ(ZeDod::GetMovieCurrentTimeMs(h), seek.frame * 100);
    EXPECT_TRUE(zd_mf_test::PlayerPlanes(movie).y == reference.frames[static_cast<std::size_t>(seek.frame)].y);
    clock.nowUs += 100000;
    EXPECT_EQ(ZeDod::GetMovieCurrentTimeMs(h), (seek.frame + 1) * 100);
    ASSERT_TRUE(zd_mf_test::ShowTarget(movie));
    EXPECT_TRUE(zd_mf_test::PlayerPlanes(movie).y == reference.frames[static_cast<std::size_t>(seek.frame + 1)].y);
    EXPECT_EQ(ZeDod::IsMoviePlaying(h), 1);
  }
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Containers, PlatformMovieSoughtLate, ::testing::Values("title_loop.mp4", "tiny.avi"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

}  // namespace
