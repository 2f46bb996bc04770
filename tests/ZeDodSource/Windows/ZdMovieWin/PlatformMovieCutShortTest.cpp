// A platform movie whose data ends before the length its container declares: tiny.mp4 copied
// with its index first and cut at half its bytes (its index still declares 3 s), or back to the
// start of the frame the half tears (no packet torn: only the index tells), and tiny.avi cut at
// half and back to the chunk of the frame the half tears (exactly between two chunks: its index,
// written at its end, is gone with the rest, and only its RIFF header's size tells). The movie
// shows each frame the cut keeps whole as libavcodec decodes the whole file, stops on the last
// of them (never on the torn one after it), and from then on its frame count, length and time
// read the real ones and its record holds the finding for the game's report. The whole copy,
// whose data reaches its declared end, is the control.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>

#include "tests/ZeDodSource/Windows/ZdMovieWin/PlayerPlanes.h"
#include "tests/ZeDodSource/Windows/ZdMovieWin/ReferenceDecode.h"
#include "tests/ZeDodSource/ZdMovie/MovieTestSupport.h"
#include "tests/support/CutMovieFiles.h"
#include "tests/support/PollUntil.h"
#include "ZeDodSource/Windows/ZdMovieWin/MovieDecodeThread.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinApiTable.h"
#include "ZeDodSource/ZdSound/ZdSound.h"

namespace {

namespace fs = std::filesystem;
using zd_mf_test::MovieFixturePath;

struct CutCase {
  const char* name;
  const char* source;  // the committed fixture
  bool indexFirst;     // copied with its index first
  bool cut;            // its first half only
  bool betweenFrames;  // cut back to the start of the frame the half tears: no packet is torn
  bool overStream;     // read through a byte stream, as an archive member is
};

class PlatformMovieCutShort : public zd_movie_test::MovieLayer, public ::testing::WithParamInterface<CutCase> {
 protected:
  void SetUp() override {
    MovieLayer::SetUp();
    ZdRegisterMfModules();
    ZeDod::LoadWinApiTable();
    ZeDod::ConnectPlatformMovies();
    folder_ = fs::temp_directory_path() / ("cut_movie_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (savedFromUrl_ != nullptr) ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc = savedFromUrl_;
    MovieLayer::TearDown();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // No reader takes the path itself, so the open reads the file through a byte stream.
  void RefuseUrls() {
    savedFromUrl_ = ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc;
    ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc = [](LPCWSTR, IMFAttributes*, IMFSourceReader** reader) {
      *reader = nullptr;
      return static_cast<HRESULT>(E_FAIL);
    };
  }
  static ZeDod::PlatformMoviePlayer* Player(ZeDod::HandleValue h) {
    return ZeDod::GetPlatformMoviePlayer(ZeDod::GetMovieRecord(h));
  }
  fs::path folder_;
  decltype(ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc) savedFromUrl_ = nullptr;
};

TEST_P(PlatformMovieCutShort, StopsOnItsLastWholeFrameAndReadsItsRealLength) {
  const CutCase c = GetParam();
  const std::string source = MovieFixturePath(c.source);
  const bool avi = std::string(c.source).ends_with(".avi");
  // The whole file the cut is taken from, and the file played.
  std::string whole = source;
  if (c.indexFirst) {
    whole = (folder_ / "whole.mp4").string();
    ASSERT_TRUE(zd_cut_movie::CopyWithIndexFirst(source, whole));
  }
  std::string played = whole;
  std::int64_t kept = static_cast<std::int64_t>(fs::file_size(whole));
  if (c.cut) {
    std::vector<std::uint8_t> half = zd_cut_movie::FirstHalf(whole);
    if (c.betweenFrames) {
      const std::int64_t start =
          zd_cut_movie::StartOfFirstTornFrame(whole, static_cast<std::int64_t>(half.size()), avi ? 8 : 0);
      ASSERT_GT(start, 0);
      half.resize(static_cast<std::size_t>(start));
    }
    kept = static_cast<std::int64_t>(half.size());
    played = (folder_ / (std::string("cut.") + (avi ? "avi" : "mp4"))).string();
    ASSERT_TRUE(zd_cut_movie::WriteBytes(played, half));
  }
  const zd_mf_test::ReferenceMovie reference = zd_mf_test::DecodeReference(whole);
  ASSERT_EQ(reference.frames.size(), 30u);
  const int frames = zd_cut_movie::WholeVideoFramesWithin(whole, kept, avi ? 8 : 0);
  if (c.cut) {
    ASSERT_GT(frames, 2) << "a cut that keeps a few frames";
    ASSERT_LT(frames, 20) << "and loses the rest";
  } else {
    ASSERT_EQ(frames, 30);
  }

  if (c.overStream) RefuseUrls();
  const std::u16string path(played.begin(), played.end());
  const ZeDod::HandleValue h = ZeDod::OpenMovieHandle(-1, nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0);
  ASSERT_GE(h, 0) << log_;
  ZeDod::MovieRecord* movie = ZeDod::GetMovieRecord(h);
  ASSERT_NE(Player(h), nullptr);
  EXPECT_EQ(Player(h)->ByteStream != nullptr, c.overStream);

  // Each frame the data holds whole, on the clock.
  const std::uint64_t start = zd_movie_test::TestClock();
  ASSERT_EQ(ZeDod::PlayMovieHandle(h, 1, 0), 0);
  for (int i = 0; i < frames; ++i) {
    UpdateAt(h, start, i * 100 + 50);
    ASSERT_TRUE(zd_mf_test::ShowTarget(movie));
    ASSERT_EQ(Player(h)->TargetFrame, i);
    EXPECT_TRUE(zd_mf_test::PlayerPlanes(movie).y == reference.frames[static_cast<std::size_t>(i)].y) << "frame " << i;
  }
  // The decode thread reads on to the end of the data; the clock then runs far past the
  // declared end.
  ASSERT_TRUE(zd_test::PollUntil([&] { return Player(h)->Decoder->HasReady(std::numeric_limits<int>::max()); }));
  UpdateAt(h, start, 10000);
  ASSERT_TRUE(zd_mf_test::ShowTarget(movie));
  EXPECT_EQ(Player(h)->TargetFrame, frames - 1);
  EXPECT_EQ(Player(h)->LastSampleFrame, frames - 1);
  const zd_mf_test::Planes last = zd_mf_test::PlayerPlanes(movie);
  EXPECT_TRUE(last.y == reference.frames[static_cast<std::size_t>(frames - 1)].y);
  EXPECT_TRUE(last.uv == reference.frames[static_cast<std::size_t>(frames - 1)].uv);
  // What the game reads: the frame count and frame time make its length, the time stands on
  // the last frame.
  EXPECT_EQ(ZeDod::GetMovieTotalFrames(h), frames);
  EXPECT_EQ(ZeDod::GetMovieFrameTimeUs(h), 100000);
  EXPECT_EQ(ZeDod::GetMovieCurrentTimeMs(h), (frames - 1) * 100);
  UpdateAt(h, start, 12000);
  EXPECT_EQ(ZeDod::GetMovieCurrentTimeMs(h), (frames - 1) * 100);
  EXPECT_EQ(movie->TotalTimeMs, frames * 100);
  EXPECT_EQ(movie->DataCutShort, c.cut ? 1 : 0);
  // No frame lies beyond the real end to seek to; the last one is still there.
  EXPECT_EQ(ZeDod::SeekMovieMs(h, frames * 100), -1);
  ASSERT_EQ(ZeDod::SeekMovieMs(h, (frames - 1) * 100), 0);
  EXPECT_TRUE(zd_mf_test::PlayerPlanes(movie).y == last.y);
  // It ends there once its sound (which the test's output never plays out) is over.
  if (Player(h)->Sound >= 0) ZeDod::StopSoundHandle(Player(h)->Sound);
  UpdateAt(h, start, 12100);
  UpdateAt(h, start, 12200);
  EXPECT_EQ(ZeDod::IsMoviePlaying(h), 0);
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

// A position past the real end, before the end is known (a game's saved movie position): the
// seek finds no frame there, and once the reads have ended the movie stands on its last whole
// frame.
TEST_F(PlatformMovieCutShort, ASeekPastTheRealEndEndsOnTheLastWholeFrame) {
  const std::string whole = (folder_ / "whole.mp4").string();
  ASSERT_TRUE(zd_cut_movie::CopyWithIndexFirst(MovieFixturePath("tiny.mp4"), whole));
  const std::vector<std::uint8_t> half = zd_cut_movie::FirstHalf(whole);
  const std::string played = (folder_ / "cut.mp4").string();
  ASSERT_TRUE(zd_cut_movie::WriteBytes(played, half));
  const int frames = zd_cut_movie::WholeVideoFramesWithin(whole, static_cast<std::int64_t>(half.size()), 0);
  ASSERT_GT(frames, 2);
  ASSERT_LT(frames, 20);
  const zd_mf_test::ReferenceMovie reference = zd_mf_test::DecodeReference(whole);
  ASSERT_EQ(reference.frames.size(), 30u);
  const std::u16string path(played.begin(), played.end());
  const ZeDod::HandleValue h = ZeDod::OpenMovieHandle(-1, nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0);
  ASSERT_GE(h, 0) << log_;
  ZeDod::MovieRecord* movie = ZeDod::GetMovieRecord(h);
  ASSERT_EQ(ZeDod::SeekMovieMs(h, 2500), 0) << "within the declared length";
  ASSERT_TRUE(zd_test::PollUntil([&] { return Player(h)->Decoder->HasReady(std::numeric_limits<int>::max()); }));
  const std::uint64_t start = zd_movie_test::TestClock();
  ASSERT_EQ(ZeDod::PlayMovieHandle(h, 1, 0), 0);
  UpdateAt(h, start, 100);
  ASSERT_TRUE(zd_mf_test::ShowTarget(movie));
  EXPECT_EQ(ZeDod::GetMovieTotalFrames(h), frames);
  EXPECT_EQ(Player(h)->TargetFrame, frames - 1);
  EXPECT_EQ(Player(h)->LastSampleFrame, frames - 1);
  EXPECT_TRUE(zd_mf_test::PlayerPlanes(movie).y == reference.frames[static_cast<std::size_t>(frames - 1)].y);
  EXPECT_EQ(ZeDod::GetMovieCurrentTimeMs(h), (frames - 1) * 100);
  EXPECT_EQ(movie->DataCutShort, 1);
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PlatformMovieCutShort,
                         ::testing::Values(CutCase{"IndexFirstWhole", "tiny.mp4", true, false, false, false},
                                           CutCase{"IndexFirstCut", "tiny.mp4", true, true, false, false},
                                           CutCase{"IndexFirstCutOverAStream", "tiny.mp4", true, true, false, true},
                                           CutCase{"IndexFirstCutBetweenFrames", "tiny.mp4", true, true, true, false},
                                           CutCase{"IndexFirstCutBetweenFramesOverAStream", "tiny.mp4", true, true,
                                                   true, true},
                                           CutCase{"AviCut", "tiny.avi", false, true, false, false},
                                           CutCase{"AviCutOverAStream", "tiny.avi", false, true, false, true},
                                           CutCase{"AviCutBetweenChunks", "tiny.avi", false, true, true, false},
                                           CutCase{"AviCutBetweenChunksOverAStream", "tiny.avi", false, true,
                                                   true, true}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
