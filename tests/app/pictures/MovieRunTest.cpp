// A movie picture seen for real: the player runs make_movie_game's folder (title_loop.ogv as
// picture 1 at (0, 0)) on the software path and on Direct3D 11, and the window is read twelve
// times over more than one loop of the movie. The movie's clock is the test's own: it stands
// still until the show has played the movie, then moves on by a quarter of a movie frame at
// each player frame, each step once the decode thread holds the frame the step puts there (it
// runs on the machine's time), so the frame the 10 fps movie must show at every player frame
// follows from the clock alone, however slow or loaded the machine. Each read's 160 x 120 rectangle must be
// that very frame within 2 a channel, and the movie's own frame must be it too, wrapping past
// the last; on Direct3D 11 also after the device was made again, and right after the first
// update on the new device stalled the player past the movie's end (a jump of the clock), when
// the looping movie shows the frame its clock reached in its next loop. The expected frames are
// libtheora's own decode (checked against ffmpeg's committed frame checksums) turned into RGB by
// libswscale: studio-range BT.601 (black 16 shown as 0, white 235 as 255) on every path. The
// same run shows title_loop.mp4 through the platform player (Media Foundation's source reader),
// against libavcodec's decode of it, from the loose file and from the game's archive.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/ZeDodSource/Windows/ZdMovieWin/ReferenceDecode.h"
#include "tests/ZeDodSource/ZoDerAVodEve/TheoraTestSupport.h"
#include "tests/support/BuiltPlayerRun.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "tests/app/pictures/MovieRunSupport.h"
#include "tests/app/pictures/PictureRunSupport.h"
#include "tools/eventdata/MovieGame.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMovie/ZdMovie.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"
#include "tests/support/PlayerInProcess.h"
#include "tests/support/PollUntil.h"

#if ZD_HAVE_SWSCALE
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

using namespace picture_run;

constexpr int kWidth = 160, kHeight = 120, kFrames = 30;

std::string MoviePath(const std::string& name) {
  return std::string(ZD_SOURCE_ROOT) + "/tools/eventdata/movies/" + name;
}

zd_theora_test::Bytes MovieBytes(const std::string& name) {
  std::ifstream in(MoviePath(name), std::ios::binary);
  return zd_theora_test::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ffmpeg's adler32 of each frame's packed Y, U and V planes, from the committed framecrc.
std::vector<std::uint32_t> FfmpegFrameChecksums() {
  std::ifstream in(MoviePath("title_loop.framecrc"));
  std::vector<std::uint32_t> sums;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t hex = line.rfind("0x");
    if (hex != std::string::npos) sums.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(hex + 2), nullptr, 16)));
  }
  return sums;
}

using Frame = std::vector<std::uint8_t>;  // rgb24, kWidth x kHeight

#if ZD_HAVE_SWSCALE
// The frames as RGB: libswscale, bicubic, BT.601, the given YUV range.
std::vector<Frame> ReferenceFrames(const zd_theora_test::ReferenceMovie& movie, bool fullRange) {
  std::vector<Frame> frames;
  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_RGB24,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (sws == nullptr) return frames;
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(sws, coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
  for (const auto& picture : movie.frames) {
    std::vector<std::uint8_t> u, v;
    for (std::size_t i = 0; i < picture.uv.size(); i += 2) u.push_back(picture.uv[i]), v.push_back(picture.uv[i + 1]);
    const std::uint8_t* planes[3] = {picture.y.data(), u.data(), v.data()};
    const int strides[3] = {picture.yWidth, picture.uvWidth, picture.uvWidth};
    Frame rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    std::uint8_t* out[1] = {rgb.data()};
    const int outStride[1] = {kWidth * 3};
    sws_scale(sws, planes, strides, 0, kHeight, out, outStride);
    frames.push_back(std::move(rgb));
  }
  sws_freeContext(sws);
  return frames;
}
#endif

// The largest channel difference between the window's rectangle at (0, 0) and the frame.
int LargestDifference(const zd_test::WindowPixels& shot, const Frame& frame) {
  int worst = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t p = shot.At(x, y);
      const std::uint8_t* e = &frame[(static_cast<std::size_t>(y) * kWidth + x) * 3];
      worst = std::max({worst, std::abs(Channel(p, 16) - e[0]), std::abs(Channel(p, 8) - e[1]),
                        std::abs(Channel(p, 0) - e[2])});
    }
  return worst;
}


// The movies' clock in these runs: it starts at 1 s and stands still until the show has played
// the movie (so the movie's time starts there), then moves on by 25 ms at every player frame,
// a quarter of a frame of the 10 fps movies: each frame is drawn four times, and no update ever
// finds two frames due at once. The stall is a jump of it.
constexpr std::int64_t kMovieRunClockStartUs = 1000000;
constexpr std::int64_t kMovieRunClockStepUs = 25000;
constexpr std::int64_t kMovieRunFrameUs = 100000;
std::atomic<std::int64_t> gMovieRunClockUs{kMovieRunClockStartUs};
std::uint64_t MovieRunClock() { return static_cast<std::uint64_t>(gMovieRunClockUs.load()); }

// The frame of a looping 10 fps movie at `movieUs` of its time: it wraps past its last.
int MovieRunClockFrame(std::int64_t movieUs) { return static_cast<int>((movieUs / kMovieRunFrameUs) % kFrames); }

// The reads before the re-creation come at the first readable player frame from 11, 22, ...
// 132 clock steps on (2.75 movie frames apart): frames 2, 5, 8, 11, 13, 16, 19, 22, 24, 27, 0
// and 3, wrapping past the last. A draw the pacing skips (never two in a row) puts a read one
// step later, which can make its frame one more (3, 14, 25): at least eleven of the twelve
// frames differ. After the stall two more reads follow, 0.4 s apart on the clock.
constexpr std::int64_t kReadStepsApart = 11;
constexpr std::int64_t kReadStepsAfterStall = 16;

struct Read {
  std::int64_t movieUs = 0;  // the movie's time at the draw the read finds, by the test's clock
  int expected = -1;         // the frame the clock puts there
  int shown = -1;            // the movie's own frame at the read (-1: no movie)
  bool loops = false;        // the movie plays with the loop bit: it wraps by itself
  zd_test::WindowPixels pixels;
  std::string Describe() const {
    return "movie time " + std::to_string(movieUs / 1000) + " ms: clock frame " + std::to_string(expected) +
           ", movie frame " + std::to_string(shown);
  }
};

// The player whose presents are counted: the window shows the draw of the player frame
// presented last.
class MovieRunPlayer : public PictureRunPlayer {
 public:
  int presentedFrame = -1;

 protected:
  void OnPresent() override { presentedFrame = frames; }
};
struct MovieRunFreshRun {
  engine::testing::CoreStateScope state;
  MovieRunPlayer player;
};

// The Direct3D 9 format of a graph's first texture (0: none).
int D3D9FormatOfGraph(int handle) {
  const ZeDod::GraphRecord* graph = ZeDod::GetGraphRecord(handle, 0);
  if (graph == nullptr || graph->Shared == nullptr || graph->Shared->PieceCount < 1) return 0;
  IDirect3DTexture9* texture = ZeDod::D3D9PlainTextureOf(&graph->Shared->Pieces[0]);
  D3DSURFACE_DESC desc{};
  return texture != nullptr && texture->GetLevelDesc(0, &desc) == S_OK ? static_cast<int>(desc.Format) : 0;
}

// Every file below the folders, by path.
std::set<std::string> FilesBelow(const std::vector<fs::path>& folders) {
  std::set<std::string> files;
  for (const fs::path& folder : folders) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
      if (it->is_regular_file(error)) files.insert(it->path().string());
  }
  return files;
}

// The run's own temporary folder (TMPDIR while it runs), so that nothing another program
// writes meanwhile counts.
fs::path TemporaryFolder() {
  static const fs::path folder = [] {
    const fs::path made = fs::temp_directory_path() / ("zd-movie-run-tmp-" + std::to_string(getpid()));
    fs::create_directories(made);
    return made;
  }();
  return folder;
}

int MatchedFrame(const Read& read, const std::vector<Frame>& frames, int* worst);

// The first movie update on the re-made device stalls the player (as a slow first frame on a
// loaded machine does): it puts the movie on frame 27 (2.7 s) and jumps the clock on by 0.8 s,
// as if the player had been held that long, so that the next update meets the movie's time
// 0.5 s past the end of the 3 s movie with the movie two frames short of its last.
struct StallAfterRecreate {
  enum Phase { kOff, kArmed, kStalled } phase = kOff;
  ZeDod::MovieFrameCallback graphCallback = nullptr;  // the graph's own, run on every update
  std::int64_t clockUs = 0;                           // the clock at the stalled update
};
StallAfterRecreate& Stall() {
  static StallAfterRecreate stall;
  return stall;
}
constexpr int kStallFromMs = 2700;
constexpr std::int64_t kStallUs = 800000;
void StallingFrameCallback(ZeDod::MovieRecord* movie, int value) {
  StallAfterRecreate& stall = Stall();
  if (stall.phase == StallAfterRecreate::kArmed) {
    stall.phase = StallAfterRecreate::kStalled;
    stall.clockUs = gMovieRunClockUs.load();
    const ZeDod::HandleValue handle = movie->Header.Handle;
    ZeDod::SeekMovieMs(handle, kStallFromMs);
    movie = ZeDod::GetMovieRecord(handle);
    if (movie == nullptr) return;
    stall.graphCallback(movie, value);
    gMovieRunClockUs += kStallUs;
    return;
  }
  stall.graphCallback(movie, value);
}

class MovieRun : public PictureRunFixture {
 protected:
  // Runs the player on the movie game; reads the window 12 times, kReadStepsApart clock steps
  // apart, and, on the device, once right after the stall on the re-made device and twice
  // more after it. Each read is of a player frame whose draw the window shows and during which
  // the clock stood still. With `packed` the game's Data is packed into Data.moss first.
  std::vector<Read> RunAndReadMovie(std::vector<Read>& afterRecreate, const std::string& movieName = "title_loop.ogv",
                                    bool packed = false) {
    EXPECT_TRUE(WriteMovieGame(folder_.Path().string(), MoviePath(movieName)));
    folder_.WriteFile("Game.ini", std::string("[DEFAULT]\r\r\nStart=0\r\nWindowModeFlag=1\r\nSoftModeFlag=") +
                                      (Software() ? "1" : "0") + "\r\n" +
                                      (direct3D9_ ? "Old_DirectX_Use=1\r\n" : ""));
    if (packed) zd_test::PackGameData(folder_.Path());
    const std::string oldTemporary = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", TemporaryFolder().c_str(), 1);
    filesBefore_ = FilesBelow({folder_.Path(), TemporaryFolder()});
    std::vector<Read> reads;
    MovieRunFreshRun run;
    MovieRunPlayer& player = run.player;
    player.folder = folder_.Path();
    player.lastPoll = 3000;
    // The reads are this test's own: the player's awaited file never comes.
    player.awaited = {"never_written.txt"};
    bool started = false, recreated = false;
    int stallSeenAt = -1;  // the player frame that found the stall done (it came in the one before)
    player.onPoll = [&](PictureRunPlayer& p) {
      if (!started) {
        // The clock stands still until the show has played the movie: its time starts at the
        // clock's start.
        const ZeDod::MovieRecord* movie = PlayedMovie();
        if (!fs::exists(p.folder / kMovieGameShownFile) || movie == nullptr || movie->Stopped) return;
        started = true;
      }
      const std::int64_t clock = gMovieRunClockUs.load();
      if (Stall().phase == StallAfterRecreate::kStalled && stallSeenAt < 0) stallSeenAt = p.frames;
      // The window shows the draw of the player frame before this one, and the clock stood
      // still through that frame (it moves here, before each frame's update, and at the stall).
      const bool readable = player.presentedFrame == p.frames - 1 && stallSeenAt != p.frames;
      // The movie's time started at the clock's start; the stall moved it to 2.7 s at the clock
      // of the stalled update.
      const std::int64_t movieUs = stallSeenAt >= 0 ? clock - Stall().clockUs + kStallFromMs * 1000
                                                    : clock - kMovieRunClockStartUs;
      std::vector<Read>* into = nullptr;
      if (!recreated) {
        if (readable && reads.size() < 12 &&
            movieUs >= static_cast<std::int64_t>(reads.size() + 1) * kReadStepsApart * kMovieRunClockStepUs)
          into = &reads;
      } else if (stallSeenAt >= 0 && readable) {
        if (afterStall_.empty()) {
          into = &afterStall_;
        } else if (afterRecreate.size() < 2 &&
                   movieUs >= afterStall_[0].movieUs +
                                  static_cast<std::int64_t>(afterRecreate.size() + 1) * kReadStepsAfterStall *
                                      kMovieRunClockStepUs) {
          into = &afterRecreate;
        }
      }
      if (into != nullptr) {
        const ZeDod::MovieRecord* movie = PlayedMovie();
        Read read;
        read.movieUs = movieUs;
        read.expected = MovieRunClockFrame(movieUs);
        read.pixels = zd_test::ReadWindowPixels(p.Handle());
        if (movie != nullptr) {
          read.shown = MovieShownFrame(movie);
          read.loops = (movie->PlayType & 2) != 0;
          writtenOut_ = std::max(writtenOut_, movie->Platform.WrittenOutFile);
        }
        into->push_back(std::move(read));
        // What a playing movie has put beside the game or into the temporary folder.
        if (into == &reads && reads.size() == 1) {
          if (direct3D9_ && movie != nullptr && movie->Theora) {
            planeFormats_[0] = D3D9FormatOfGraph(ZeDod::GetTheoraYGraph(movie->Decoder));
            planeFormats_[1] = D3D9FormatOfGraph(ZeDod::GetTheoraUVGraph(movie->Decoder));
          }
          for (const std::string& file : FilesBelow({p.folder, TemporaryFolder()}))
            if (filesBefore_.count(file) == 0) filesWhilePlaying_.push_back(file);
        }
        if (into == &reads && reads.size() == 12 && !Software()) {
          recreated = true;
          ZeDod::RecreateGraphicsDevice();
          if (movie != nullptr && movie->Callback != nullptr) {
            Stall() = StallAfterRecreate{StallAfterRecreate::kArmed, movie->Callback, 0};
            ZeDod::SetMovieFrameCallbackTo(movie->Header.Handle, StallingFrameCallback, movie->CallbackValue);
          }
        }
        if ((into == &reads && reads.size() == 12 && Software()) || (into == &afterRecreate && afterRecreate.size() == 2))
          PostMessageW(p.Handle(), WM_CLOSE, 0, 0);
      }
      // The next player frame's update finds the clock a step on, and the frame the clock then
      // puts there decoded: the decode thread runs on the machine's time, and an update that
      // finds it behind shows what is ready instead of waiting (as the game must), which would
      // make the frame shown depend on the machine's load rather than on the clock.
      const int nextFrame = MovieRunClockFrame(movieUs + kMovieRunClockStepUs);
      if (const ZeDod::MovieRecord* movie = PlayedMovie(); movie != nullptr) {
        EXPECT_TRUE(zd_test::PollUntil([&] { return MovieHoldsFrame(movie, nextFrame); }))
            << "the decode thread never held frame " << nextFrame << " (movie time " << movieUs / 1000 << " ms)";
      }
      gMovieRunClockUs += kMovieRunClockStepUs;
    };
    Stall() = StallAfterRecreate{};
    afterStall_.clear();
    gMovieRunClockUs = kMovieRunClockStartUs;
    ZeDod::SetMovieClock(MovieRunClock);
    zd_test::RunPlayerInProcess(player);
    ZeDod::SetMovieClock(nullptr);
    Stall() = StallAfterRecreate{};
    if (oldTemporary.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", oldTemporary.c_str(), 1);
    return reads;
  }

  // The read shows the frame the clock puts there, in the window (within 2 a channel of the
  // reference) and as the movie's own frame, with the loop bit.
  void ExpectTheClockFrame(const Read& read, const std::vector<Frame>& frames, const std::string& what) {
    ASSERT_GE(read.expected, 0);
    ASSERT_LT(read.expected, static_cast<int>(frames.size()));
    const int difference = LargestDifference(read.pixels, frames[static_cast<std::size_t>(read.expected)]);
    int worst = 0;
    const int closest = MatchedFrame(read, frames, &worst);
    EXPECT_LE(difference, 2) << what << " (" << read.Describe() << "): the window differs from the clock's frame by "
                             << difference << "; closest frame " << closest << " by " << worst;
    EXPECT_EQ(read.shown, read.expected) << what << " (" << read.Describe() << ")";
    EXPECT_TRUE(read.loops) << what;
  }

  // The reads each show the frame of the clock, wrapping past the last; on the device also
  // right after the stall on the re-made device, and after it.
  void ExpectFramesFollowTheClock(const std::vector<Read>& reads, const std::vector<Read>& afterRecreate,
                                  const std::vector<Frame>& frames, const std::string& shot) {
    std::string clocks;
    for (const Read& read : reads) clocks += "\n  " + read.Describe();
    ASSERT_EQ(reads.size(), 12u) << clocks;
    for (std::size_t k = 0; k < reads.size(); ++k) KeepShot(reads[k].pixels, shot + "-" + std::to_string(k));
    for (std::size_t k = 0; k < afterRecreate.size(); ++k)
      KeepShot(afterRecreate[k].pixels, shot + "-recreated-" + std::to_string(k));
    bool wrapped = false;
    int previous = -1;
    std::set<int> seen;
    for (std::size_t k = 0; k < reads.size(); ++k) {
      ExpectTheClockFrame(reads[k], frames, "read " + std::to_string(k));
      int worst = 0;
      const int index = MatchedFrame(reads[k], frames, &worst);
      if (index < 0) continue;
      seen.insert(index);
      wrapped = wrapped || (previous >= 0 && index < previous);
      previous = index;
    }
    // The reads, over more than one loop, see the movie move on and wrap past its last frame.
    EXPECT_TRUE(wrapped) << clocks;
    EXPECT_GE(seen.size(), 11u) << clocks;
    if (!Software()) {
      // Right after the stall the movie's time is past its end, and the "_loop" movie has
      // wrapped by itself to the frame its clock reached in the next loop (the graph drawn on
      // the re-made device).
      ASSERT_EQ(afterStall_.size(), 1u) << "the movie never stalled after the device was made again";
      KeepShot(afterStall_[0].pixels, shot + "-stalled");
      const Read& stalled = afterStall_[0];
      EXPECT_GE(stalled.movieUs, kStallFromMs * 1000 + kStallUs) << stalled.Describe();
      EXPECT_GE(stalled.movieUs, kFrames * kMovieRunFrameUs) << stalled.Describe();
      ExpectTheClockFrame(stalled, frames, "after the stall");
      ASSERT_EQ(afterRecreate.size(), 2u);
      for (std::size_t k = 0; k < afterRecreate.size(); ++k)
        ExpectTheClockFrame(afterRecreate[k], frames, "after the device came back, read " + std::to_string(k));
    }
  }
  // The run is on Direct3D 9 (Old_DirectX_Use=1), and the Direct3D 9 formats of the Theora
  // movie's Y and UV plane graphs at the first read.
  bool direct3D9_ = false;
  int planeFormats_[2] = {0, 0};
  std::set<std::string> filesBefore_;
  std::vector<Read> afterStall_;  // the read right after the stall on the re-made device
  std::vector<std::string> filesWhilePlaying_;
  int writtenOut_ = 0;
};

// The index of the reference frame the read shows (within 2 a channel), or -1.
int MatchedFrame(const Read& read, const std::vector<Frame>& frames, int* worst) {
  int best = -1, bestDifference = 256;
  for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
    const int d = LargestDifference(read.pixels, frames[static_cast<std::size_t>(i)]);
    if (d < bestDifference) best = i, bestDifference = d;
  }
  *worst = bestDifference;
  return bestDifference <= 2 ? best : -1;
}

TEST_P(MovieRun, ShowsTheMovieFramesInTimeAndWrapsPastTheLast) {
#if !ZD_HAVE_SWSCALE
  GTEST_SKIP() << "the reference frames need libswscale";
#else
  // The reference decode is the movie ffmpeg wrote: every frame's planes as its checksums say.
  const auto movie = zd_theora_test::DecodeWithLibtheora(MovieBytes("title_loop.ogv"));
  ASSERT_EQ(movie.frames.size(), static_cast<std::size_t>(kFrames));
  const std::vector<std::uint32_t> sums = FfmpegFrameChecksums();
  ASSERT_EQ(sums.size(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    const auto& f = movie.frames[static_cast<std::size_t>(i)];
    std::vector<std::uint8_t> packed = f.y;
    for (std::size_t k = 0; k < f.uv.size(); k += 2) packed.push_back(f.uv[k]);
    for (std::size_t k = 1; k < f.uv.size(); k += 2) packed.push_back(f.uv[k]);
    EXPECT_EQ(adler32(0, packed.data(), static_cast<uInt>(packed.size())), sums[static_cast<std::size_t>(i)]) << i;
  }
  const std::vector<Frame> frames = ReferenceFrames(movie, false);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  // Neighbouring frames differ clearly, so a match names one frame.
  for (int i = 0; i < kFrames; ++i) {
    const Frame& a = frames[static_cast<std::size_t>(i)];
    const Frame& b = frames[static_cast<std::size_t>((i + 1) % kFrames)];
    int differing = 0;
    for (std::size_t k = 0; k < a.size(); ++k) differing += std::abs(a[k] - b[k]) > 16 ? 1 : 0;
    EXPECT_GE(differing, 1000) << i;
  }

  std::vector<Read> afterRecreate;
  const std::vector<Read> reads = RunAndReadMovie(afterRecreate);
  ExpectFramesFollowTheClock(reads, afterRecreate, frames, "movie");
#endif
}

#if ZD_HAVE_SWSCALE
// On Direct3D 9 the device's YUV filter shows the same frames at the same times, also after
// the device was made again, from a luma plane held a byte a texel (L8) and a chroma plane held
// in two (A8L8: U in the luminance, V in the alpha).
TEST_P(MovieRun, ShowsTheMovieFramesOnDirect3D9FromPlanesOfOneAndTwoBytesATexel) {
#if !ZD_HAVE_SWSCALE
  GTEST_SKIP() << "the reference frames need libswscale";
#else
  if (Software()) GTEST_SKIP() << "a device run";
  direct3D9_ = true;
  const auto movie = zd_theora_test::DecodeWithLibtheora(MovieBytes("title_loop.ogv"));
  ASSERT_EQ(movie.frames.size(), static_cast<std::size_t>(kFrames));
  const std::vector<Frame> frames = ReferenceFrames(movie, false);
  std::vector<Read> afterRecreate;
  const std::vector<Read> reads = RunAndReadMovie(afterRecreate);
  ExpectFramesFollowTheClock(reads, afterRecreate, frames, "movie-direct3d9");
  EXPECT_EQ(planeFormats_[0], D3DFMT_L8);
  EXPECT_EQ(planeFormats_[1], D3DFMT_A8L8);
#endif
}

// title_loop.mp4's frames as RGB: libavcodec's decode, converted as the Theora frames are.
std::vector<Frame> PlatformReferenceFrames(bool fullRange) {
  const zd_mf_test::ReferenceMovie decoded = zd_mf_test::DecodeReference(MoviePath("title_loop.mp4"));
  zd_theora_test::ReferenceMovie movie;
  for (const zd_mf_test::Planes& planes : decoded.frames) {
    zd_theora_test::PlanePicture picture;
    picture.yWidth = decoded.width, picture.yHeight = decoded.height;
    picture.uvWidth = decoded.width / 2, picture.uvHeight = decoded.height / 2;
    picture.y = planes.y;
    picture.uv = planes.uv;
    movie.frames.push_back(std::move(picture));
  }
  return ReferenceFrames(movie, fullRange);
}
#endif

TEST_P(MovieRun, ShowsThePlatformMovieFramesInTimeAndWrapsPastTheLast) {
#if !ZD_HAVE_SWSCALE
  GTEST_SKIP() << "the reference frames need libswscale";
#else
  const std::vector<Frame> frames = PlatformReferenceFrames(false);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  std::vector<Read> afterRecreate;
  const std::vector<Read> reads = RunAndReadMovie(afterRecreate, "title_loop.mp4");
  ExpectFramesFollowTheClock(reads, afterRecreate, frames, "platform-movie");
#endif
}

// Packed into Data.moss, the movie is read through the archive: the same frames, and nothing
// written out beside the game or into the temporary folder while it plays.
TEST_P(MovieRun, ThePlatformMovieShowsFromTheArchiveWithoutWritingItOut) {
#if !ZD_HAVE_SWSCALE
  GTEST_SKIP() << "the reference frames need libswscale";
#else
  const std::vector<Frame> frames = PlatformReferenceFrames(false);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  std::vector<Read> afterRecreate;
  const std::vector<Read> reads = RunAndReadMovie(afterRecreate, "title_loop.mp4", true);
  EXPECT_FALSE(fs::exists(folder_.Path() / "Data")) << "the game reads its archive only";
  ExpectFramesFollowTheClock(reads, afterRecreate, frames, "archived-movie");
  EXPECT_EQ(writtenOut_, 0);
  // The run's own files are the opening's mark and the log.
  std::vector<std::string> unexpected;
  for (const std::string& file : filesWhilePlaying_)
    if (fs::path(file).filename() != kMovieGameShownFile && fs::path(file).extension() != ".txt") unexpected.push_back(file);
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
#endif
}

INSTANTIATE_TEST_SUITE_P(Paths, MovieRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Software" : "Direct3D11");
                         });

}  // namespace
