// A movie picture seen for real: the player runs make_movie_game's folder (title_loop.ogv as
// picture 1 at (0, 0)) on the software path and on Direct3D 11, and the window is read twelve
// times over 4.5 s. Each read's 160 x 120 rectangle must be one of the movie's 30 frames
// within 2 a channel, and the frames must follow the movie's clock at 10 frames a second,
// wrapping past the last; on Direct3D 11 also after the device was made again, and right after
// the first frame on the new device stalled the player past the movie's end, when the looping
// movie shows the frame its clock reached in its next loop. The expected frames are libtheora's
// own decode (checked against ffmpeg's committed frame checksums) turned into RGB by libswscale:
// studio-range BT.601 (black 16 shown as 0, white 235 as 255) on every path. The same run shows
// title_loop.mp4 through the platform
// player (Media Foundation's source reader), against libavcodec's decode of it, from the loose
// file and from the game's archive.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/kernel32/Kernel32Time.h"
#include "tests/ZeDodSource/Windows/ZdMovieWin/ReferenceDecode.h"
#include "tests/ZeDodSource/ZoDerAVodEve/TheoraTestSupport.h"
#include "tests/support/BuiltPlayerRun.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "tests/app/pictures/PictureRunSupport.h"
#include "tools/eventdata/MovieGame.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMovie/ZdMovie.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"
#include "tests/support/PlayerInProcess.h"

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

struct Read {
  double seconds;  // after the show
  zd_test::WindowPixels pixels;
  std::string clock;  // the movie clock as the read found it (for failure messages)
  // The movie's clock at the read: its origin (the show, or the picture's restart of the
  // movie once it has ended; a platform movie's moves on by its length at each wrap) and its
  // last update (the last draw), in seconds after the show.
  double origin = 0, lastUpdate = 0;
  // The movie plays with the loop bit: it wraps by itself, never stopping at its end.
  bool loops = false;
  // The movie's frame at this read's player frame and at the few before it, newest last: the
  // window shows the draw of one of them (-1 when there was no movie).
  std::vector<int> recentFrames;
};

// The one movie the game plays.
const ZeDod::MovieRecord* FirstMovie() {
  const ZeDod::HandleTypeInfo& info = ZeDod::HandleTypeTable[ZeDod::HANDLETYPE_MOVIE];
  for (int i = info.LowestIndex; info.UsedFlag && info.Slots != nullptr && i <= info.HighestIndex; ++i)
    if (info.Slots[i] != nullptr) return reinterpret_cast<const ZeDod::MovieRecord*>(info.Slots[i]);
  return nullptr;
}

// The frame the movie shows: the Theora decoder's, or the platform player's target.
int ShownFrame(const ZeDod::MovieRecord* movie) {
  if (movie->Theora) return ZeDod::GetTheoraCurrentFrame(movie->Decoder);
  const auto* player = static_cast<const ZeDod::PlatformMoviePlayer*>(movie->Platform.Player);
  return player != nullptr ? player->TargetFrame : -1;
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
bool FollowsTheClock(const Read& read, int index);
bool ShowsARecentDraw(const Read& read, int index);
// The player frames whose movie frames a read may find in the window: its own (drawn and
// presented before the read) and the two before it (a frame the pacing skips updates the movie
// without drawing, at most one in two).
constexpr std::size_t kRecentPlayerFrames = 3;
// The stretches of the movie's loop in which the reads before the re-creation are taken.
constexpr int kReadStretches = 8;

// The first movie update on the re-made device stalls the player (as a slow first frame on a
// loaded machine does): it puts the movie on frame 27 and moves the movie's clock on to 0.8 s
// past the end of the 3 s movie, as if the player had been held that long, so that the next
// update meets a clock past the end with the movie two frames short of its last.
struct StallAfterRecreate {
  enum Phase { kOff, kArmed, kStalled } phase = kOff;
  ZeDod::MovieFrameCallback graphCallback = nullptr;  // the graph's own, run on every update
  int updatesAfter = 0;                               // updates since the stall
};
StallAfterRecreate& Stall() {
  static StallAfterRecreate stall;
  return stall;
}
constexpr int kStallFromMs = 2700;
constexpr std::int64_t kStallUntilUs = 3500000;
// The movies' clock in these runs: the library's own, put ahead by the stall at once instead of
// the stall waiting for it. The reads take their times from it too.
std::atomic<std::int64_t> gMovieClockAheadUs{0};
std::uint64_t MovieRunClock() {
  return ZeDod::GetTimeMicroseconds() + static_cast<std::uint64_t>(gMovieClockAheadUs.load());
}
void StallingFrameCallback(ZeDod::MovieRecord* movie, int value) {
  StallAfterRecreate& stall = Stall();
  if (stall.phase == StallAfterRecreate::kArmed) {
    stall.phase = StallAfterRecreate::kStalled;
    const ZeDod::HandleValue handle = movie->Header.Handle;
    ZeDod::SeekMovieMs(handle, kStallFromMs);
    movie = ZeDod::GetMovieRecord(handle);
    if (movie == nullptr) return;
    stall.graphCallback(movie, value);
    const std::int64_t until = movie->LastClock - movie->PlayTime + kStallUntilUs;
    const std::int64_t now = ZeDod::GetMovieClockMicroseconds();
    if (now < until) gMovieClockAheadUs += until - now;
    return;
  }
  if (stall.phase == StallAfterRecreate::kStalled) ++stall.updatesAfter;
  stall.graphCallback(movie, value);
}

class MovieRun : public PictureRunFixture {
 protected:
  // Runs the player on the movie game; reads the window 12 times, each in a later stretch of
  // the movie than the one before, and, on the device, twice more 0.4 s apart after the device was made again. With `packed` the game's
  // Data is packed into Data.moss first.
  std::vector<Read> RunAndReadMovie(std::vector<Read>& afterRecreate, const std::string& movieName = "title_loop.ogv",
                                    bool packed = false) {
    EXPECT_TRUE(WriteMovieGame(folder_.Path().string(), MoviePath(movieName)));
    folder_.WriteFile("Game.ini", std::string("[DEFAULT]\r\r\nStart=0\r\nWindowModeFlag=1\r\nSoftModeFlag=") +
                                      (Software() ? "1" : "0") + "\r\n");
    if (packed) zd_test::PackGameData(folder_.Path());
    const std::string oldTemporary = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", TemporaryFolder().c_str(), 1);
    filesBefore_ = FilesBelow({folder_.Path(), TemporaryFolder()});
    std::vector<Read> reads;
    FreshRun run;
    PictureRunPlayer& player = run.player;
    player.folder = folder_.Path();
    player.lastPoll = 3000;
    // The reads are this test's own: the player's awaited file never comes.
    player.awaited = {"never_written.txt"};
    std::uint64_t shownAt = 0, nextRead = 0;
    int nextStretch = 1;
    bool recreated = false;
    int pollsSinceRecreate = 0;
    std::vector<int> recentFrames;
    player.onPoll = [&](PictureRunPlayer& p) {
      const std::uint64_t now = static_cast<std::uint64_t>(ZeDod::GetMovieClockMicroseconds());
      {
        const ZeDod::MovieRecord* movie = FirstMovie();
        recentFrames.push_back(movie != nullptr ? ShownFrame(movie) : -1);
        if (recentFrames.size() > kRecentPlayerFrames) recentFrames.erase(recentFrames.begin());
      }
      if (recreated) ++pollsSinceRecreate;
      // The read at the first poll after an update past the stall.
      const bool stallRead = Stall().phase == StallAfterRecreate::kStalled && Stall().updatesAfter >= 1 &&
                             afterStall_.empty();
      if (shownAt == 0) {
        if (!fs::exists(p.folder / kMovieGameShownFile)) return;
        // The movie's clock started when the show played it: its origin is the time of its
        // last reading less the movie time played by then.
        const ZeDod::MovieRecord* movie = FirstMovie();
        if (movie == nullptr || movie->Stopped) return;
        shownAt = static_cast<std::uint64_t>(movie->LastClock - movie->PlayTime);
        nextRead = now + 300000;
      }
      // Before the re-creation each read waits for the movie to show a frame of the next of
      // eight equal stretches of its loop, or of one of the two after it when a slow player
      // frame jumped past it: the twelve reads move on by one to three stretches each, so they
      // see many frames and wrap past the last whatever the machine's load, where reads at
      // wall-clock times could all fall on a few frames.
      if (!recreated && !stallRead) {
        const ZeDod::MovieRecord* movie = FirstMovie();
        const int frame = movie != nullptr ? ShownFrame(movie) : -1;
        if (now < nextRead || frame < 0) return;
        const int ahead = (frame * kReadStretches / kFrames - nextStretch + kReadStretches) % kReadStretches;
        if (ahead > 2) return;
        nextStretch = (frame * kReadStretches / kFrames + 1) % kReadStretches;
      }
      if (recreated && now < nextRead && !stallRead) return;
      // After the re-creation the window first shows a frame drawn on the new device: on a
      // loaded machine one player frame can outlast the wait, so frames are counted too.
      if (recreated && (pollsSinceRecreate < 3 || afterStall_.empty()) && !stallRead) return;
      std::vector<Read>& into = stallRead ? afterStall_ : recreated ? afterRecreate : reads;
      const ZeDod::MovieRecord* movie = FirstMovie();
      std::string clock = "no movie";
      if (movie != nullptr)
        clock = "origin " + std::to_string((movie->LastClock - movie->PlayTime - static_cast<std::int64_t>(shownAt)) / 1000) +
                " ms, frame " + std::to_string(ShownFrame(movie)) + ", stopped " +
                std::to_string(movie->Stopped);
      Read read{static_cast<double>(now - shownAt) / 1e6, zd_test::ReadWindowPixels(p.Handle()), clock};
      if (movie != nullptr) {
        read.origin = static_cast<double>(movie->LastClock - movie->PlayTime - static_cast<std::int64_t>(shownAt)) / 1e6;
        read.lastUpdate = static_cast<double>(movie->LastClock - static_cast<std::int64_t>(shownAt)) / 1e6;
        read.loops = (movie->PlayType & 2) != 0;
      }
      read.recentFrames = recentFrames;
      into.push_back(std::move(read));
      if (movie != nullptr) writtenOut_ = std::max(writtenOut_, movie->Platform.WrittenOutFile);
      // What a playing movie has put beside the game or into the temporary folder.
      if (reads.size() == 1 && !recreated) {
        for (const std::string& file : FilesBelow({p.folder, TemporaryFolder()}))
          if (filesBefore_.count(file) == 0) filesWhilePlaying_.push_back(file);
      }
      if (stallRead) return;
      nextRead = recreated ? now + 400000 : now;
      if (reads.size() == 12 && !recreated && !Software()) {
        recreated = true;
        pollsSinceRecreate = 0;
        ZeDod::RecreateGraphicsDevice();
        nextRead = static_cast<std::uint64_t>(ZeDod::GetMovieClockMicroseconds()) + 400000;
        if (movie != nullptr && movie->Callback != nullptr) {
          Stall() = StallAfterRecreate{StallAfterRecreate::kArmed, movie->Callback, 0};
          ZeDod::SetMovieFrameCallbackTo(movie->Header.Handle, StallingFrameCallback, movie->CallbackValue);
        }
      }
      if ((reads.size() == 12 && (Software() || afterRecreate.size() == 2)))
        PostMessageW(p.Handle(), WM_CLOSE, 0, 0);
    };
    Stall() = StallAfterRecreate{};
    afterStall_.clear();
    gMovieClockAheadUs = 0;
    ZeDod::SetMovieClock(MovieRunClock);
    zd_test::RunPlayerInProcess(player);
    ZeDod::SetMovieClock(nullptr);
    Stall() = StallAfterRecreate{};
    if (oldTemporary.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", oldTemporary.c_str(), 1);
    return reads;
  }

  // The reads each show one of the frames, in time with the movie's clock, wrapping past the
  // last; on the device also after it was made again.
  void ExpectFramesFollowTheClock(const std::vector<Read>& reads, const std::vector<Read>& afterRecreate,
                                  const std::vector<Frame>& frames, const std::string& shot) {
    std::string clocks;
    for (const Read& read : reads) clocks += "\n  at " + std::to_string(read.seconds) + " s: " + read.clock;
    ASSERT_EQ(reads.size(), 12u) << clocks;
    bool wrapped = false;
    int previous = -1;
    for (std::size_t k = 0; k < reads.size(); ++k) KeepShot(reads[k].pixels, shot + "-" + std::to_string(k));
    for (std::size_t k = 0; k < afterRecreate.size(); ++k)
      KeepShot(afterRecreate[k].pixels, shot + "-recreated-" + std::to_string(k));
    for (const Read& read : reads) {
      int worst = 0;
      const int index = MatchedFrame(read, frames, &worst);
      EXPECT_GE(index, 0) << "the read at " << read.seconds << " s is no frame (closest by " << worst << ")";
      if (index < 0) continue;
      EXPECT_TRUE(FollowsTheClock(read, read.recentFrames.back())) << "at " << read.seconds << " s (" << read.clock << ")";
      EXPECT_TRUE(ShowsARecentDraw(read, index))
          << "at " << read.seconds << " s: frame " << index << " in the window (" << read.clock << ")";
      wrapped = wrapped || (previous >= 0 && index < previous);
      previous = index;
    }
    EXPECT_TRUE(wrapped);
    // The reads, taken in eight stretches of the loop, see the movie move on.
    std::vector<int> seen;
    for (const Read& read : reads) {
      int worst = 0;
      const int index = MatchedFrame(read, frames, &worst);
      if (index >= 0 && std::find(seen.begin(), seen.end(), index) == seen.end()) seen.push_back(index);
    }
    EXPECT_GE(seen.size(), 6u);
    if (!Software()) {
      // Right after the stall the movie's clock is past its end, and the "_loop" movie has
      // wrapped by itself to the frame its clock reached in the next loop (the graph drawn on
      // the re-made device).
      ASSERT_EQ(afterStall_.size(), 1u) << "the movie never stalled after the device was made again";
      KeepShot(afterStall_[0].pixels, shot + "-stalled");
      const Read& stalled = afterStall_[0];
      EXPECT_TRUE(stalled.loops) << stalled.clock;
      const double played = stalled.lastUpdate - stalled.origin;
      EXPECT_GE(std::fmod(played, kFrames / 10.0), (kStallUntilUs / 1e6 - kFrames / 10.0) - 1e-6) << stalled.clock;
      EXPECT_EQ(stalled.recentFrames.back(), static_cast<int>(std::floor(10 * played)) % kFrames) << stalled.clock;
      int worst = 0;
      const int shown = MatchedFrame(stalled, frames, &worst);
      EXPECT_GE(shown, 0) << "after the stall (closest by " << worst << ")";
      EXPECT_TRUE(shown < 0 || ShowsARecentDraw(stalled, shown)) << "frame " << shown << " in the window (" << stalled.clock << ")";
      ASSERT_EQ(afterRecreate.size(), 2u);
      for (const Read& read : afterRecreate) {
        int worst = 0;
        const int index = MatchedFrame(read, frames, &worst);
        EXPECT_GE(index, 0) << "after the device came back, at " << read.seconds << " s (closest by " << worst << ")";
        if (index >= 0) {
          EXPECT_TRUE(FollowsTheClock(read, read.recentFrames.back())) << "at " << read.seconds << " s (" << read.clock << ")";
          EXPECT_TRUE(ShowsARecentDraw(read, index))
              << "at " << read.seconds << " s: frame " << index << " in the window (" << read.clock << ")";
        }
      }
    }
  }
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

// The movie's frame (`index`, as the player's frame found it at the read) is the frame of the
// movie's time, 10 frames a second from its origin: at the latest the frame of the read's time
// (+1), at the earliest that of the last clock reading. The decoder itself never lags: a step of
// any number of frames sets its target to the clock's frame and the draw's conversion waits for
// that very frame; the band's slack covers a loaded machine's late frames. A frozen movie, or
// one at the wrong speed, leaves that band within a few reads. The picture restarts the movie
// once it has played to its end, so the frames wrap past the last. What the window shows is
// checked against the frames drawn (ShowsARecentDraw), not against the clock: on a loaded
// machine two player frames can outlast any band of movie time.
constexpr int kDecodeLagFrames = 8;
bool FollowsTheClock(const Read& read, int index) {
  // A clock past the end of a movie that does not loop shows its last frame, whatever the gap
  // since the update before; a looping movie wraps by itself.
  if (!read.loops && read.lastUpdate - read.origin >= kFrames / 10.0) return index == kFrames - 1;
  const int earliest = static_cast<int>(std::floor(10 * (read.lastUpdate - read.origin))) - kDecodeLagFrames;
  const int latest = static_cast<int>(std::floor(10 * (read.seconds - read.origin))) + 1;
  for (int f = earliest; f <= latest; ++f)
    if (((f % kFrames) + kFrames) % kFrames == index) return true;
  // Played to its end, a movie that does not loop stays on its last frame until its sound has
  // finished and the picture has started it again.
  return !read.loops && latest >= kFrames - 1 && index == kFrames - 1;
}

// The window shows the draw of the read's player frame or of one of the frames just before it.
bool ShowsARecentDraw(const Read& read, int index) {
  return std::find(read.recentFrames.begin(), read.recentFrames.end(), index) != read.recentFrames.end();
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
