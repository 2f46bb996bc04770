// A picture's movie sought by the game, seen for real: the player runs a game that shows an
// H.264 cut-scene of 8 s at 30 fps with keyframes 250 frames apart (640 x 480, 1920 x 1080 and
// 3840 x 2160, written here by libavcodec, each frame's number drawn as a bar code across its
// top band) and title_loop.ogv (the Theora decoder's), on Direct3D 11, Direct3D 9 and the
// software path. The game seeks its picture's movie to 7777 ms (1777 ms in the 3 s Theora) and
// reads the movie's time at once, and again one frame time later. The movie clock is the test's
// and stands still but where the test moves it: the reader brings the sought frame 800 ms late by
// it (the Theora decoder is taken to hold it 800 ms late), as a seek back to a keyframe far
// behind takes on a busy machine, and then it moves one frame time on. The time read at once is
// the sought frame's (7766: frame 233 starts at 7766.7 ms), one frame time later the next
// frame's (7800), and the window shows those frames; the wait for the frame is no play time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>

#include "bench/support/EncodedMediaFile.h"
#include "tests/ZeDodSource/Windows/ZdMovieWin/LateSeekReader.h"
#include "tests/app/pictures/MovieRunSupport.h"
#include "tests/app/pictures/PictureRunSupport.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdMovie/ZdMovie.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

using namespace picture_run;

// The game's variables: the test's step, the two times read and the game's progress.
constexpr std::int32_t kSeekStep = 2000090, kSeekAtOnce = 2000091, kSeekFrameLater = 2000092, kSeekDone = 2000093;

struct SeekMovie {
  const char* name;
  int width, height;  // 0 for the committed Theora
  int soughtMs;       // the seek
  int fps;
  int atOnceMs, frameLaterMs;  // the times the game must read
};

const SeekMovie kSeekMovies[] = {
    {"seek_640x480.mp4", 640, 480, 7777, 30, 7766, 7800},
    {"seek_1920x1080.mp4", 1920, 1080, 7777, 30, 7766, 7800},
    {"seek_3840x2160.mp4", 3840, 2160, 7777, 30, 7766, 7800},
    {"title_loop.ogv", 0, 0, 1777, 10, 1700, 1800},
};

// The bar code: frame n's 16 bits (lowest first) as blocks of white for 1 and black for 0
// across the top band, then the same bits inverted; a read names a frame only when every block
// is plainly black or white and each pair disagrees.
constexpr int kSeekBarBits = 16, kSeekBlockWidth = 16, kSeekBlockHeight = 32;

void PaintSeekBarCode(std::int64_t n, AVFrame* frame) {
  for (int row = 0; row < kSeekBlockHeight; ++row)
    for (int block = 0; block < 2 * kSeekBarBits; ++block) {
      const bool white = (((n >> (block % kSeekBarBits)) & 1) != 0) != (block >= kSeekBarBits);
      std::memset(frame->data[0] + static_cast<std::ptrdiff_t>(row) * frame->linesize[0] + block * kSeekBlockWidth,
                  white ? 235 : 16, kSeekBlockWidth);
    }
}

int ReadSeekBarCode(const zd_test::WindowPixels& shot) {
  bool bits[2 * kSeekBarBits];
  for (int block = 0; block < 2 * kSeekBarBits; ++block) {
    long sum = 0, count = 0;
    for (int y = kSeekBlockHeight / 4; y < kSeekBlockHeight * 3 / 4; ++y)
      for (int x = block * kSeekBlockWidth + 4; x < (block + 1) * kSeekBlockWidth - 4; ++x) {
        const std::uint32_t p = shot.At(x, y);
        sum += Channel(p, 16) + Channel(p, 8) + Channel(p, 0);
        count += 3;
      }
    const long mean = sum / count;
    if (mean > 70 && mean < 185) return -1;
    bits[block] = mean >= 185;
  }
  int frame = 0;
  for (int i = 0; i < kSeekBarBits; ++i) {
    if (bits[i] == bits[i + kSeekBarBits]) return -1;
    frame |= (bits[i] ? 1 : 0) << i;
  }
  return frame;
}

// 8 s at 30 fps of a flat grey picture under the bar code, H.264 (x264) in MP4 with a keyframe
// every 250 frames and no other: a seek to 7.7 s decodes from the first. Written once a process.
const std::string& SeekMoviePath(const SeekMovie& movie) {
  static std::map<std::string, std::unique_ptr<zd_bench::BenchMediaFile>> files;
  std::unique_ptr<zd_bench::BenchMediaFile>& file = files[movie.name];
  if (file == nullptr) {
    const int w = movie.width, h = movie.height;
    file = std::make_unique<zd_bench::BenchMediaFile>(zd_bench::WriteBenchMediaFile(
        std::string("zd-seek-run-") + std::to_string(w), "mp4", AV_CODEC_ID_H264,
        [w, h](AVCodecContext* encoder, AVStream* stream) {
          encoder->width = w;
          encoder->height = h;
          encoder->time_base = AVRational{1, 30};
          encoder->framerate = AVRational{30, 1};
          encoder->pix_fmt = AV_PIX_FMT_YUV420P;
          encoder->gop_size = 250;
          encoder->keyint_min = 250;
          encoder->bit_rate = 2000000;
          stream->avg_frame_rate = encoder->framerate;
          av_opt_set(encoder->priv_data, "preset", "ultrafast", 0);
          av_opt_set(encoder->priv_data, "x264-params", "scenecut=0", 0);
        },
        [w, h](AVFrame* frame, const AVCodecContext*) {
          frame->format = AV_PIX_FMT_YUV420P;
          frame->width = w;
          frame->height = h;
        },
        [h](AVFrame* frame, std::int64_t n) {
          if (n >= 240) return false;
          for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p == 0 ? h : h / 2); ++y)
              std::memset(frame->data[p] + static_cast<std::ptrdiff_t>(y) * frame->linesize[p], p == 0 ? 110 : 128,
                          static_cast<std::size_t>(frame->linesize[p]));
          PaintSeekBarCode(n, frame);
          frame->pts = n;
          return true;
        }));
  }
  return file->path;
}

// The movie clock of these runs: the late reader's (the platform players' readers move it when
// they bring a sought frame); a Theora movie moves it itself the first time the clock is read
// with the sought frame decoded, once the test has armed it.
std::atomic<int> gSeekTheoraFrame{-1};
std::uint64_t SeekRunClock() {
  zd_mf_test::LateSeekClock& clock = zd_mf_test::TheLateSeekClock();
  const int frame = gSeekTheoraFrame.load();
  if (frame >= 0 && clock.armed) {
    const ZeDod::MovieRecord* movie = PlayedMovie();
    if (movie != nullptr && movie->Theora && MovieShownFrame(movie) == frame &&
        ZeDod::IsTheoraFrameDecoded(movie->Decoder, frame) == 1) {
      gSeekTheoraFrame = -1;
      clock.nowUs += clock.lateByUs.load();
      ++clock.lateFrames;
    }
  }
  return clock.nowUs.load();
}

class MovieSeekRun : public PictureRunFixture {
 protected:
  struct Outcome {
    int atOnce = -1, frameLater = -1;  // the times the game read
    int shownAtOnce = -1, shownFrameLater = -1;  // the movie's own frame at each window read
    int barAtOnce = -1, barFrameLater = -1;      // the frame the window showed (bar code), -1 none
    int lateFrames = 0;
  };

  Outcome RunSeek(const SeekMovie& movie) {
    Outcome outcome;
    const std::string source =
        movie.width > 0 ? SeekMoviePath(movie) : std::string(ZD_SOURCE_ROOT) + "/tools/eventdata/movies/" + movie.name;
    if (source.empty()) {
      ADD_FAILURE() << "the movie could not be written";
      return outcome;
    }
    const std::string ending = movie.width > 0 ? ".mp4" : ".ogv";
    const std::string picture = std::string("Picture/seek") + ending;
    GameSetup setup;
    setup.extraIni = direct3D9_ ? "Old_DirectX_Use=1\r\n" : "";
    setup.script.push_back(Show(1, picture, 0, 0));
    Append(setup.script, WaitForVariable(kSeekStep, 1));
    setup.script.push_back(script::EffectCommand(0, 19, 0, 1, 1, movie.soughtMs, 0, 0));
    setup.script.push_back(PictureValue(kSeekAtOnce, 1, 21));
    setup.script.push_back(Set(kSeekDone, 1));
    Append(setup.script, WaitForVariable(kSeekStep, 2));
    setup.script.push_back(PictureValue(kSeekFrameLater, 1, 21));
    setup.script.push_back(Set(kSeekDone, 2));
    Append(setup.script, WaitForVariable(kSeekStep, 3));
    // The game then idles until the window closes: an event that ran to its end would start
    // again, show the movie and seek it once more every frame.
    Append(setup.script, WaitForVariable(kSeekStep, 4));
    WriteGame(setup);
    if (::testing::Test::HasFatalFailure()) return outcome;
    std::error_code error;
    fs::copy_file(source, folder_.Path() / "Data" / picture, fs::copy_options::overwrite_existing, error);
    if (error) {
      ADD_FAILURE() << error.message();
      return outcome;
    }

    zd_mf_test::LateSeekClock& clock = zd_mf_test::TheLateSeekClock();
    clock.nowUs = 1000000;
    clock.armed = false;
    clock.lateFrames = 0;
    gSeekTheoraFrame = -1;
    const int soughtFrame = movie.soughtMs * movie.fps / 1000;
    FreshRun run;
    PictureRunPlayer& player = run.player;
    player.folder = folder_.Path();
    player.lastPoll = 3000;
    player.awaited = {"never_written.txt"};
    int phase = 0, since = -1;
    player.onPoll = [&](PictureRunPlayer& p) {
      // Before the game's first update: the movie's reader is made late.
      if (p.frames == 1) zd_mf_test::UseLateSeekReaders();
      const ZeDod::MovieRecord* shown = PlayedMovie();
      if (phase == 0) {
        if (shown == nullptr || shown->Stopped) return;
        clock.armed = true;
        gSeekTheoraFrame = soughtFrame;
        ::SetVariable(kSeekStep, 1);
        phase = 1;
      } else if ((phase == 1 && ::GetVariable(kSeekDone) == 1) ||
                 (phase == 2 && ::GetVariable(kSeekDone) == 2)) {
        // A few frames on the window shows a draw made since.
        if (since < 0) since = p.frames;
        if (p.frames < since + 4) return;
        since = -1;
        const zd_test::WindowPixels shot = zd_test::ReadWindowPixels(p.Handle());
        KeepShot(shot, std::string("seek-") + movie.name + "-" + std::to_string(phase));
        const int bar = movie.width > 0 ? ReadSeekBarCode(shot) : -1;
        const int frame = shown != nullptr ? MovieShownFrame(shown) : -1;
        if (phase == 1) {
          outcome.barAtOnce = bar, outcome.shownAtOnce = frame;
          // One frame time on (rounded up to the microsecond); its frame decoded first, as
          // the decode thread runs on the machine's time.
          const int next = soughtFrame + 1;
          EXPECT_TRUE(zd_test::PollUntil([&] { return MovieHoldsFrame(shown, next); }));
          clock.nowUs += (1000000 + movie.fps - 1) / movie.fps;
          ::SetVariable(kSeekStep, 2);
          phase = 2;
        } else {
          outcome.barFrameLater = bar, outcome.shownFrameLater = frame;
          ::SetVariable(kSeekStep, 3);
          p.CloseWindow();
          phase = 3;
        }
      }
    };
    ZeDod::SetMovieClock(SeekRunClock);
    zd_test::RunPlayerInProcess(player);
    ZeDod::SetMovieClock(nullptr);
    ZeDod::LoadWinApiTable();
    EXPECT_EQ(phase, 3) << "the game did not run its seek through";
    outcome.atOnce = ::GetVariable(kSeekAtOnce);
    outcome.frameLater = ::GetVariable(kSeekFrameLater);
    outcome.lateFrames = clock.lateFrames.load();
    return outcome;
  }

  void RunEveryMovie() {
    for (const SeekMovie& movie : kSeekMovies) {
      SCOPED_TRACE(std::string(movie.name) + " on " + Tag());
      const Outcome o = RunSeek(movie);
      const int sought = movie.soughtMs * movie.fps / 1000;
      EXPECT_EQ(o.lateFrames, 1) << "the sought frame came 800 ms late";
      EXPECT_EQ(o.atOnce, movie.atOnceMs);
      EXPECT_EQ(o.frameLater, movie.frameLaterMs);
      EXPECT_EQ(o.shownAtOnce, sought);
      EXPECT_EQ(o.shownFrameLater, sought + 1);
      if (movie.width > 0) {
        EXPECT_EQ(o.barAtOnce, sought) << "the window's frame";
        EXPECT_EQ(o.barFrameLater, sought + 1) << "the window's frame";
      }
    }
  }
};

TEST_P(MovieSeekRun, TheTimeReadAtOnceIsTheSoughtFramesAndTheMovieGoesOnFromIt) {
  if (Software()) {
    RunEveryMovie();
    return;
  }
  RunEveryMovie();
  direct3D9_ = true;
  RunEveryMovie();
}

INSTANTIATE_TEST_SUITE_P(Paths, MovieSeekRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Software") : std::string("Devices");
                         });

}  // namespace
