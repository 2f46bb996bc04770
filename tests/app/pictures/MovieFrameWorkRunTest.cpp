// The work a playing movie costs, counted in real player runs: make_movie_game's folder with a
// Theora movie (title_loop.ogv, which loops) and a platform movie (tiny.mp4, which ends), on
// Direct3D 11 and Direct3D 9. The movie's clock is the test's own and moves
// a quarter of a movie frame at each player frame, so every frame of the 10 fps movies stays on
// the screen for about four player frames. What the devices do is seen where it reaches GL:
// the calls below are this program's own and count before they pass the call on. A new frame
// must bring its two planes up once (one texture upload each), be converted once (one draw
// into a target other than the 640 x 480 screen) and read nothing back from the device; a
// player frame without a new movie frame, and every frame after the movie ended, does none of
// it. (The software path's writes into the graph are counted by the movie graph tests.)
#include <dlfcn.h>

#include <GL/glcorearb.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "tests/app/pictures/MovieRunSupport.h"
#include "tests/app/pictures/PictureRunSupport.h"
#include "tests/support/PlayerInProcess.h"
#include "tools/eventdata/MovieGame.h"

namespace movie_frame_work {

// What reached GL since the start of the run.
struct GlCounts {
  std::atomic<int> uploads{0};          // glTexSubImage2D
  std::atomic<int> offscreenDraws{0};   // draws whose viewport is not the 640 x 480 screen
  std::atomic<int> readBacks{0};        // glReadPixels other than of the whole screen, glGetTexImage
};
GlCounts& Counts() {
  static GlCounts counts;
  return counts;
}

template <typename F>
F NextGl(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using TexSubImage2D = void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
using DrawArrays = void (*)(GLenum, GLint, GLsizei);
using DrawElements = void (*)(GLenum, GLsizei, GLenum, const void*);
using ReadPixels = void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
using GetTexImage = void (*)(GLenum, GLint, GLenum, GLenum, void*);
using GetIntegerv = void (*)(GLenum, GLint*);

bool ScreenViewport() {
  static const auto getIntegerv = NextGl<GetIntegerv>("glGetIntegerv");
  GLint viewport[4] = {};
  getIntegerv(GL_VIEWPORT, viewport);
  return viewport[2] == 640 && viewport[3] == 480;
}

}  // namespace movie_frame_work

extern "C" {

void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                     GLenum type, const void* pixels) {
  static const auto next = movie_frame_work::NextGl<movie_frame_work::TexSubImage2D>("glTexSubImage2D");
  ++movie_frame_work::Counts().uploads;
  next(target, level, x, y, width, height, format, type, pixels);
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  static const auto next = movie_frame_work::NextGl<movie_frame_work::DrawArrays>("glDrawArrays");
  if (!movie_frame_work::ScreenViewport()) ++movie_frame_work::Counts().offscreenDraws;
  next(mode, first, count);
}

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  static const auto next = movie_frame_work::NextGl<movie_frame_work::DrawElements>("glDrawElements");
  if (!movie_frame_work::ScreenViewport()) ++movie_frame_work::Counts().offscreenDraws;
  next(mode, count, type, indices);
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
  static const auto next = movie_frame_work::NextGl<movie_frame_work::ReadPixels>("glReadPixels");
  if (!(x == 0 && y == 0 && width == 640 && height == 480)) ++movie_frame_work::Counts().readBacks;
  next(x, y, width, height, format, type, pixels);
}

void glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels) {
  static const auto next = movie_frame_work::NextGl<movie_frame_work::GetTexImage>("glGetTexImage");
  ++movie_frame_work::Counts().readBacks;
  next(target, level, format, type, pixels);
}

}  // extern "C"

namespace movie_frame_work {
namespace {

using namespace picture_run;


struct MovieCase {
  const char* file;
  bool ends;  // the movie ends (no loop): the run goes on past its end
};
const MovieCase kMovies[] = {{"title_loop.ogv", false}, {"tiny.mp4", true}};

// One player frame, seen at the poll after it: the movie's frame and state and what reached GL
// during it.
struct FrameWork {
  int shown = -1;
  bool stopped = false;
  int uploads = 0, offscreenDraws = 0, readBacks = 0;
};

std::atomic<std::int64_t> gClockUs{1000000};
std::uint64_t TestMovieClock() { return static_cast<std::uint64_t>(gClockUs.load()); }
constexpr std::int64_t kClockStepUs = 25000;  // a quarter of a frame of the 10 fps movies

class MovieFrameWork : public PictureRunFixture {
 protected:
  // Runs the movie game; records each player frame from the show on, until 48 movie frames
  // were shown (a looping movie) or 40 player frames after the movie ended.
  std::vector<FrameWork> Run(bool direct3D9, const MovieCase& movie) {
    runOn_ = 0;
    EXPECT_TRUE(WriteMovieGame(folder_.Path().string(),
                               std::string(ZD_SOURCE_ROOT) + "/tools/eventdata/movies/" + movie.file));
    folder_.WriteFile("Game.ini", std::string("[DEFAULT]\r\r\nStart=0\r\nWindowModeFlag=1\r\nSoftModeFlag=") +
                                      (Software() ? "1" : "0") + "\r\n" +
                                      (direct3D9 ? "Old_DirectX_Use=1\r\n" : ""));
    std::vector<FrameWork> frames;
    engine::testing::CoreStateScope state;
    PictureRunPlayer player;
    player.folder = folder_.Path();
    player.lastPoll = 3000;  // a safety cap only: the run closes once it has seen enough
    player.awaited = {"never_written.txt"};
    bool started = false;
    int newFrames = 0, endedAt = -1;
    GlCounts& counts = Counts();
    int uploads = 0, draws = 0, reads = 0;
    player.onPoll = [&](PictureRunPlayer& p) {
      const ZeDod::MovieRecord* record = PlayedMovie();
      if (!started) {
        if (!fs::exists(p.folder / kMovieGameShownFile) || record == nullptr || record->Stopped) return;
        started = true;
      } else if (record != nullptr) {
        FrameWork work;
        work.shown = MovieShownFrame(record);
        work.stopped = record->Stopped != 0;
        work.uploads = counts.uploads - uploads;
        work.offscreenDraws = counts.offscreenDraws - draws;
        work.readBacks = counts.readBacks - reads;
        if (!frames.empty() && work.shown != frames.back().shown) ++newFrames;
        if (work.stopped && endedAt < 0) endedAt = static_cast<int>(frames.size());
        frames.push_back(work);
        if ((!movie.ends && newFrames >= 48) || (endedAt >= 0 && static_cast<int>(frames.size()) >= endedAt + 40))
          PostMessageW(p.Handle(), WM_CLOSE, 0, 0);
      }
      uploads = counts.uploads, draws = counts.offscreenDraws, reads = counts.readBacks;
      gClockUs += started ? kClockStepUs : 0;
    };
    gClockUs = 1000000;
    ZeDod::SetMovieClock(TestMovieClock);
    zd_test::RunPlayerInProcess(player);
    ZeDod::SetMovieClock(nullptr);
    return frames;
  }

  // Each new frame's work once, nothing between new frames and nothing after the end.
  void ExpectWorkOncePerNewFrame(const std::vector<FrameWork>& frames, bool ends, const std::string& what) {
    int newFrames = 0, quiet = 0, afterEnd = 0;
    for (std::size_t k = 1; k < frames.size(); ++k) {
      const FrameWork& f = frames[k];
      const bool fresh = f.shown != frames[k - 1].shown;
      newFrames += fresh ? 1 : 0;
      // The first new frames make the plane graphs and the first conversion's state.
      if (newFrames < 3) continue;
      const std::string at = what + ", player frame " + std::to_string(k) + " (movie frame " +
                             std::to_string(f.shown) + (f.stopped ? ", ended" : "") + ")";
      EXPECT_EQ(f.uploads, fresh ? 2 : 0) << at << ": plane uploads";
      EXPECT_EQ(f.offscreenDraws, fresh ? 1 : 0) << at << ": conversions";
      EXPECT_EQ(f.readBacks, 0) << at << ": reads from the device";
      quiet += fresh ? 0 : 1;
      afterEnd += f.stopped ? 1 : 0;
    }
    // The runs saw many frames, each on the screen over several player frames.
    EXPECT_GE(newFrames, ends ? 25 : 45) << what;
    EXPECT_GE(quiet, 2 * newFrames) << what;
    if (ends) {
      EXPECT_GE(afterEnd, 30) << what;
    }
  }
};

TEST_P(MovieFrameWork, EachNewFrameIsUploadedAndConvertedOnceAndNothingAfterTheEnd) {
  const bool direct3D9 = GetParam();
  for (const MovieCase& movie : kMovies) {
    const std::string what = std::string(movie.file) + (direct3D9 ? " on Direct3D 9" : " on Direct3D 11");
    const std::vector<FrameWork> frames = Run(direct3D9, movie);
    ASSERT_FALSE(frames.empty()) << what << ": the movie was never shown";
    ExpectWorkOncePerNewFrame(frames, movie.ends, what);
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, MovieFrameWork, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Direct3D9" : "Direct3D11");
                         });

}  // namespace
}  // namespace movie_frame_work
