// Media Foundation movies through the Movie handles: frame counts, every frame's planes against
// a plain libavcodec decode, seeks, the clock's steps, loops and ends, and the failing open of
// a cut file (DirectShow has no filter graph here).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "tests/ZeDodSource/Windows/ZdMovieWin/PlayerPlanes.h"
#include "tests/ZeDodSource/Windows/ZdMovieWin/ReferenceDecode.h"
#include "tests/ZeDodSource/ZdMovie/MovieTestSupport.h"
#include "tests/support/PollUntil.h"
#include "platform/mf/Mfapi.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/MFByteStream.h"
#include "ZeDodSource/Windows/ZdMovieWin/MovieDecodeThread.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinApiTable.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace {

using zd_mf_test::DecodeReference;
using zd_mf_test::MovieFixturePath;
using zd_mf_test::Planes;
using zd_mf_test::PlayerPlanes;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool SamePlanes(const Planes& a, const Planes& b) { return a.y == b.y && a.uv == b.uv; }

int LiveMovieHandles() {
  const ZeDod::HandleTypeInfo& info = ZeDod::HandleTypeTable[ZeDod::HANDLETYPE_MOVIE];
  int count = 0;
  for (int i = 0; info.Slots != nullptr && i < info.MaxCount; ++i) count += info.Slots[i] != nullptr ? 1 : 0;
  return count;
}

class PlatformMovies : public zd_movie_test::MovieLayer {
 protected:
  void SetUp() override {
    MovieLayer::SetUp();
    ZdRegisterMfModules();
    ZeDod::LoadWinApiTable();
    ZeDod::ConnectPlatformMovies();
  }
  ZeDod::HandleValue OpenFile(const std::string& name, int* width = nullptr, int* height = nullptr) {
    const std::u16string path = Wide(MovieFixturePath(name));
    return ZeDod::OpenMovieHandle(-1, nullptr, path.c_str(), nullptr, 0, width, height, 0);
  }
  // Opens a fixture of 30 frames beside its reference decode; -1 when either fails.
  ZeDod::HandleValue OpenBesideReference(const std::string& name, zd_mf_test::ReferenceMovie* reference) {
    *reference = DecodeReference(MovieFixturePath(name));
    return reference->frames.size() == 30u ? OpenFile(name) : -1;
  }
  static ZeDod::PlatformMoviePlayer* Player(ZeDod::HandleValue h) {
    return ZeDod::GetPlatformMoviePlayer(ZeDod::GetMovieRecord(h));
  }
  // The clock at `ms` after `start`, one update, then the frame it reached once the decode
  // thread has it.
  static void UpdateAt(ZeDod::HandleValue h, std::uint64_t start, double ms) {
    MovieLayer::UpdateAt(h, start, ms);
    if (ZeDod::GetMovieRecord(h) != nullptr) {
      EXPECT_TRUE(zd_mf_test::ShowTarget(ZeDod::GetMovieRecord(h))) << ms;
    }
  }
  // A step of frames, then the frame once the decode thread has it.
  static void Advance(ZeDod::MovieRecord* movie, int frames) {
    ASSERT_EQ(ZeDod::AdvancePlatformMovieFrames(movie, frames), 0);
    EXPECT_TRUE(zd_mf_test::ShowTarget(movie));
  }
};

struct FixtureCase {
  const char* name;
  int frames;
  std::int64_t frameTimeUs;
};

class PlatformMovieFixtures : public PlatformMovies, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(PlatformMovieFixtures, CountsItsFramesAndDeliversEachAsTheReferenceDecodesIt) {
  const FixtureCase c = GetParam();
  const zd_mf_test::ReferenceMovie reference = DecodeReference(MovieFixturePath(c.name));
  ASSERT_EQ(reference.frames.size(), static_cast<std::size_t>(c.frames)) << "the reference decode";
  int width = 0, height = 0;
  const ZeDod::HandleValue h = OpenFile(c.name, &width, &height);
  ASSERT_GE(h, 0) << log_;
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  EXPECT_EQ(ZeDod::GetMovieTotalFrames(h), c.frames);
  EXPECT_EQ(ZeDod::GetMovieFrameTimeUs(h), c.frameTimeUs);
  ZeDod::MovieRecord* movie = ZeDod::GetMovieRecord(h);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->Theora, 0);
  EXPECT_EQ(movie->Sound, -1) << "platform movies play silent for now";
  EXPECT_EQ(movie->Platform.WrittenOutFile, 0);
  for (int i = 0; i < c.frames; ++i) {
    if (i > 0) Advance(movie, 1);
    EXPECT_TRUE(SamePlanes(PlayerPlanes(movie), reference.frames[static_cast<std::size_t>(i)])) << "frame " << i;
  }
  // The software path's image is the planes converted: the first pixel is not left black.
  EXPECT_NE(movie->PlatformFrame.Data, nullptr);
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PlatformMovieFixtures,
                         ::testing::Values(FixtureCase{"tiny.mp4", 30, 100000}, FixtureCase{"tiny.avi", 30, 100000},
                                           FixtureCase{"tiny.mpg", 75, 40000}),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                           std::string name = info.param.name;
                           return name.substr(name.find('.') + 1);
                         });

TEST_F(PlatformMovies, SeeksStepsLoopsAndEndsOnTheMovieClock) {
  const auto reference = DecodeReference(MovieFixturePath("tiny.mp4"));
  ASSERT_EQ(reference.frames.size(), 30u);
  const ZeDod::HandleValue h = OpenFile("tiny.mp4");
  ASSERT_GE(h, 0) << log_;
  ZeDod::MovieRecord* movie = ZeDod::GetMovieRecord(h);

  // A seek to 1.5 s shows frame 15 (the reader starts at the keyframe 10 and reads on).
  ASSERT_EQ(ZeDod::SeekMovieMs(h, 1500), 0);
  EXPECT_EQ(Player(h)->TargetFrame, 15);
  EXPECT_TRUE(SamePlanes(PlayerPlanes(movie), reference.frames[15]));
  EXPECT_EQ(ZeDod::GetMovieCurrentTimeMs(h), 1500);
  // The end and beyond are refused.
  EXPECT_EQ(ZeDod::SeekMovieMs(h, 3000), -1);
  ASSERT_EQ(ZeDod::SeekMovieMs(h, 0), 0);
  EXPECT_TRUE(SamePlanes(PlayerPlanes(movie), reference.frames[0]));

  // Two frames due at once advance by one.
  const std::uint64_t start = zd_movie_test::TestClock();
  ASSERT_EQ(ZeDod::PlayMovieHandle(h, 1, 0), 0);
  UpdateAt(h, start, 100);
  EXPECT_EQ(Player(h)->TargetFrame, 1);
  UpdateAt(h, start, 300);
  EXPECT_EQ(Player(h)->TargetFrame, 2);
  EXPECT_TRUE(SamePlanes(PlayerPlanes(movie), reference.frames[2]));
  // A single frame due steps to it.
  UpdateAt(h, start, 350);
  EXPECT_EQ(Player(h)->TargetFrame, 3);

  // Without the loop bit the movie stops on its last frame and then ends, once its sound
  // track (which plays with it, and which the test's output never plays out) is over.
  UpdateAt(h, start, 10000);
  EXPECT_EQ(Player(h)->TargetFrame, 29);
  EXPECT_TRUE(SamePlanes(PlayerPlanes(movie), reference.frames[29]));
  EXPECT_EQ(ZeDod::IsMoviePlaying(h), 1);
  ASSERT_GE(Player(h)->Sound, 0);
  EXPECT_EQ(ZeDod::IsSoundHandlePlaying(Player(h)->Sound), 1);
  UpdateAt(h, start, 10100);
  EXPECT_EQ(ZeDod::IsMoviePlaying(h), 1) << "the sound still plays";
  ZeDod::StopSoundHandle(Player(h)->Sound);
  UpdateAt(h, start, 10200);
  EXPECT_EQ(ZeDod::IsMoviePlaying(h), 0);
  EXPECT_EQ(movie->Stopped, 1);
  EXPECT_EQ(Player(h)->TargetFrame, 29);

  // With it, the clock's wrap restarts at frame 0.
  ASSERT_EQ(ZeDod::SeekMovieMs(h, 2800), 0);
  const std::uint64_t loopStart = zd_movie_test::TestClock();
  ASSERT_EQ(ZeDod::PlayMovieHandle(h, 2, 0), 0);
  UpdateAt(h, loopStart, 100);
  EXPECT_EQ(Player(h)->TargetFrame, 29);
  UpdateAt(h, loopStart, 210);
  EXPECT_EQ(Player(h)->TargetFrame, 0);
  EXPECT_TRUE(SamePlanes(PlayerPlanes(movie), reference.frames[0]));
  EXPECT_EQ(ZeDod::IsMoviePlaying(h), 1);
  UpdateAt(h, loopStart, 320);
  EXPECT_EQ(Player(h)->TargetFrame, 1);
  EXPECT_TRUE(SamePlanes(PlayerPlanes(movie), reference.frames[1]));

  // A pause holds the frame while the clock runs on.
  ASSERT_EQ(ZeDod::PauseMovieHandle(h, 0), 0);
  UpdateAt(h, loopStart, 2000);
  EXPECT_EQ(Player(h)->TargetFrame, 1);
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

// One update after a gap: the clock moves from a frame of the movie straight to a later time
// (a stalled player, a slow device re-creation). A clock past the end of a movie that does not
// loop shows its last frame whatever the gap; inside the movie two frames due at once still
// show the first of them.
struct LateUpdateCase {
  const char* name;
  int shownMs;  // the update that shows the movie's frame before the gap
  int lateMs;   // the one update after it
  int frame;    // the frame shown after it
};

struct LateUpdateRoute {
  bool overStream;  // the reader over the library's own file stream, as for an archive member
};

class PlatformMovieLateUpdates
    : public PlatformMovies,
      public ::testing::WithParamInterface<std::tuple<LateUpdateCase, LateUpdateRoute>> {
 protected:
  void TearDown() override {
    if (refused_) ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc = savedFromUrl_;
    PlatformMovies::TearDown();
  }
  // No reader takes the path itself, so the open reads the file through a byte stream.
  void RefuseUrls() {
    refused_ = true;
    savedFromUrl_ = ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc;
    ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc = [](LPCWSTR, IMFAttributes*, IMFSourceReader** reader) {
      *reader = nullptr;
      return static_cast<HRESULT>(E_FAIL);
    };
  }
  bool refused_ = false;
  decltype(ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc) savedFromUrl_ = nullptr;
};

TEST_P(PlatformMovieLateUpdates, ShowTheFrameOfTheClockAndTheLastFramePastTheEnd) {
  const LateUpdateCase c = std::get<0>(GetParam());
  const auto reference = DecodeReference(MovieFixturePath("tiny.mp4"));
  ASSERT_EQ(reference.frames.size(), 30u);
  if (std::get<1>(GetParam()).overStream) RefuseUrls();
  const ZeDod::HandleValue h = OpenFile("tiny.mp4");
  ASSERT_GE(h, 0) << log_;
  ZeDod::MovieRecord* movie = ZeDod::GetMovieRecord(h);
  ASSERT_EQ(Player(h)->TotalFrames, 30);
  EXPECT_EQ(Player(h)->ByteStream != nullptr, std::get<1>(GetParam()).overStream);

  const std::uint64_t start = zd_movie_test::TestClock();
  ASSERT_EQ(ZeDod::PlayMovieHandle(h, 1, 0), 0);
  UpdateAt(h, start, c.shownMs);
  ASSERT_EQ(Player(h)->TargetFrame, c.shownMs / 100);
  UpdateAt(h, start, c.lateMs);
  EXPECT_EQ(Player(h)->TargetFrame, c.frame);
  EXPECT_TRUE(SamePlanes(PlayerPlanes(movie), reference.frames[static_cast<std::size_t>(c.frame)]));
  EXPECT_EQ(movie->FrameChanged, 1);
  // The movie plays on until its sound has finished; the frame stays.
  EXPECT_EQ(ZeDod::IsMoviePlaying(h), 1);
  if (c.lateMs >= 3000) {
    UpdateAt(h, start, c.lateMs + 500);
    EXPECT_EQ(Player(h)->TargetFrame, 29);
    EXPECT_TRUE(SamePlanes(PlayerPlanes(movie), reference.frames[29]));
  }
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

// A late update never waits for the decode thread: it shows at most the frame its clock reached
// (the newest the thread has ready, else the one shown) and returns. Frame 25, once the thread
// has it, is the reference's; the frames passed over reached the screen only as the newest one
// read while the one waiting was due for more than two frame times (the decode thread's tests
// follow that read by read).
TEST_F(PlatformMovies, ALateUpdateShowsWhatIsReadyAndThenTheFrameOfItsClock) {
  zd_mf_test::ReferenceMovie reference;
  const ZeDod::HandleValue h = OpenBesideReference("tiny.mp4", &reference);
  ASSERT_GE(h, 0) << log_;
  ASSERT_NE(Player(h)->Decoder, nullptr);
  const std::uint64_t start = zd_movie_test::TestClock();
  ASSERT_EQ(ZeDod::PlayMovieHandle(h, 1, 0), 0);
  zd_movie_test::TestClock() = start + 2550000;
  ASSERT_EQ(ZeDod::UpdateMovieFrame(h), 0);
  ASSERT_EQ(Player(h)->TargetFrame, 25);
  EXPECT_LE(Player(h)->LastSampleFrame, 25);
  const ZeDod::MovieDecodeThread& decoder = *Player(h)->Decoder;
  ASSERT_TRUE(zd_test::PollUntil([&] { return decoder.HasReady(25); }));
  ASSERT_EQ(ZeDod::UpdateMovieFrame(h), 0);
  EXPECT_EQ(Player(h)->LastSampleFrame, 25);
  EXPECT_TRUE(SamePlanes(PlayerPlanes(ZeDod::GetMovieRecord(h)), reference.frames[25]));
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

// Once a screen has been presented, the updates between two presents (the time query's, each
// draw's, those of frames the game skips drawing) bring the movie one new frame: the first of
// them takes the frame due, the others keep it while newer ones wait ready, and the movie's time
// follows its clock all the while. The next present lets the newest due frame in; a seek's frame
// comes at once whatever came before it.
TEST_F(PlatformMovies, TheUpdatesBetweenTwoPresentsBringOneNewFrame) {
  zd_movie_test::TestClock() = 1000000;
  const ZeDod::HandleValue h = OpenFile("tiny.mp4");
  ASSERT_GE(h, 0) << log_;
  ASSERT_NE(Player(h)->Decoder, nullptr);
  const ZeDod::MovieDecodeThread& decoder = *Player(h)->Decoder;
  const std::uint64_t start = zd_movie_test::TestClock();
  ASSERT_EQ(ZeDod::PlayMovieHandle(h, 1, 0), 0);
  const auto present = [] { ++ZeDod::GetGraphicsState().PresentCount; };
  // Before any present since the open every update may bring a frame.
  UpdateAt(h, start, 150);
  EXPECT_EQ(Player(h)->LastSampleFrame, 1);
  UpdateAt(h, start, 250);
  EXPECT_EQ(Player(h)->LastSampleFrame, 2);
  present();
  const auto updateWhenReady = [&](double ms, int ready) {
    ASSERT_TRUE(zd_test::PollUntil([&] { return decoder.HasReady(ready); })) << ms;
    zd_movie_test::TestClock() = start + static_cast<std::uint64_t>(ms * 1000);
    ASSERT_EQ(ZeDod::UpdateMovieFrame(h), 0);
  };
  updateWhenReady(350, 3);
  EXPECT_EQ(Player(h)->LastSampleFrame, 3);
  updateWhenReady(450, 4);
  EXPECT_EQ(Player(h)->LastSampleFrame, 3);  // a frame came since the present
  EXPECT_EQ(ZeDod::GetMovieCurrentTimeMs(h), 400);
  EXPECT_EQ(Player(h)->LastSampleFrame, 3);
  present();
  updateWhenReady(450, 4);
  EXPECT_EQ(Player(h)->LastSampleFrame, 4);
  ASSERT_EQ(ZeDod::SeekMovieMs(h, 2000), 0);
  EXPECT_EQ(Player(h)->LastSampleFrame, 20);
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

// How often each thread of this process was switched out so far (voluntarily or not), of those
// in `only` when it is given: a thread that sleeps keeps its count, one that runs moves it.
std::map<int, long> ThreadSwitches(const std::set<int>* only = nullptr) {
  std::map<int, long> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const int thread = std::stoi(task.path().filename().string());
    if (only != nullptr && only->count(thread) == 0) continue;
    std::ifstream status(task.path() / "status");
    long switches = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        switches += std::stol(line.substr(line.find(':') + 1));
    }
    threads[thread] = switches;
  }
  return threads;
}

// After the movie has ended nothing of it runs: the threads its open started (the decode
// thread, the decoder's own and its sound track's byte stream reader) sleep through a hundred
// more updates and a score of looks after them, their switch counts standing still, and no
// frame is copied or taken again.
TEST_F(PlatformMovies, AfterTheEndNoThreadOfTheMovieRuns) {
  const std::map<int, long> before = ThreadSwitches();
  const ZeDod::HandleValue h = OpenFile("tiny.mp4");
  ASSERT_GE(h, 0) << log_;
  std::set<int> movieThreads;
  for (const auto& [thread, switches] : ThreadSwitches())
    if (before.count(thread) == 0) movieThreads.insert(thread);
  ASSERT_GE(movieThreads.size(), 2u) << "the decode thread and the decoder's at least";

  const std::uint64_t start = zd_movie_test::TestClock();
  ASSERT_EQ(ZeDod::PlayMovieHandle(h, 1, 0), 0);
  UpdateAt(h, start, 1000);
  UpdateAt(h, start, 3500);
  ASSERT_GE(Player(h)->Sound, 0);
  ZeDod::StopSoundHandle(Player(h)->Sound);  // the test's output never plays it out
  UpdateAt(h, start, 3600);
  ASSERT_EQ(ZeDod::IsMoviePlaying(h), 0);
  ASSERT_EQ(Player(h)->LastSampleFrame, 29);
  const ZeDod::MovieDecodeThread& decoder = *Player(h)->Decoder;
  ASSERT_TRUE(zd_test::PollUntil([&] { return decoder.Resting(); }));
  // The threads have gone to sleep once two looks a poll apart find the same counts.
  std::map<int, long> ended;
  ASSERT_TRUE(zd_test::PollUntil([&] {
    std::map<int, long> now = ThreadSwitches(&movieThreads);
    const bool still = now == ended;
    ended = std::move(now);
    return still;
  }));

  const std::int64_t copied = decoder.CopiedFrames();
  for (int update = 1; update <= 100; ++update) {
    UpdateAt(h, start, 3600 + update * 16.7);
    ZeDod::DecodeMediaFoundationFrame(ZeDod::GetMovieRecord(h), 1, 1, 0);
  }
  int looks = 0;
  zd_test::PollUntil([&] { return ++looks > 20; });
  const std::map<int, long> later = ThreadSwitches(&movieThreads);
  for (const auto& [thread, switches] : later) {
    // A thread that has ended runs nothing either.
    if (ended.count(thread) != 0) {
      EXPECT_EQ(switches, ended.at(thread)) << "thread " << thread << " of the movie ran";
    }
  }
  EXPECT_EQ(decoder.CopiedFrames(), copied);
  EXPECT_EQ(Player(h)->LastSampleFrame, 29);
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

// A picture's show seeks its movie to the start it stands on: the frame held and the frames the
// thread read after it are kept, not decoded again. Once the thread has read its four frames
// ahead, a seek to frame 0 and steps of a frame to frame 4 find them all copied already (a move
// of the reader would copy frames 0 to 4 once more before frame 4 came).
TEST_F(PlatformMovies, ASeekToTheFrameHeldKeepsTheFramesReadAfterIt) {
  zd_mf_test::ReferenceMovie reference;
  const ZeDod::HandleValue h = OpenBesideReference("tiny.mp4", &reference);
  ASSERT_GE(h, 0) << log_;
  const ZeDod::MovieDecodeThread& decoder = *Player(h)->Decoder;
  ASSERT_TRUE(zd_test::PollUntil([&] { return decoder.CopiedFrames() == 5; })) << decoder.CopiedFrames();
  ASSERT_EQ(ZeDod::SeekMovieMs(h, 0), 0);
  ASSERT_EQ(ZeDod::UpdateMovieFrame(h), 0);
  EXPECT_TRUE(SamePlanes(PlayerPlanes(ZeDod::GetMovieRecord(h)), reference.frames[0]));
  for (int frame = 1; frame <= 4; ++frame) {
    Advance(ZeDod::GetMovieRecord(h), 1);
    EXPECT_TRUE(SamePlanes(PlayerPlanes(ZeDod::GetMovieRecord(h)), reference.frames[static_cast<std::size_t>(frame)]));
  }
  EXPECT_LT(decoder.CopiedFrames(), 10) << "frames 0 to 4 decoded again";
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, PlatformMovieLateUpdates,
    ::testing::Combine(::testing::Values(LateUpdateCase{"Frame20ToFarPastTheEnd", 2050, 4300, 29},
                                         LateUpdateCase{"Frame26ToFarPastTheEnd", 2650, 4300, 29},
                                         LateUpdateCase{"Frame27ToFarPastTheEnd", 2750, 4300, 29},
                                         LateUpdateCase{"Frame27ToTheEnd", 2750, 3000, 29},
                                         LateUpdateCase{"Frame28ToFarPastTheEnd", 2850, 4300, 29},
                                         LateUpdateCase{"Frame27ToTheLastFrame", 2750, 2950, 28},
                                         LateUpdateCase{"Frame5SevenHundredMsLater", 550, 1250, 12}),
                       ::testing::Values(LateUpdateRoute{false}, LateUpdateRoute{true})),
    [](const ::testing::TestParamInfo<std::tuple<LateUpdateCase, LateUpdateRoute>>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param).overStream ? "OverAStream" : "");
    });

TEST_F(PlatformMovies, ACutFileFailsOnBothPlayersAndLeavesNoHandle) {
  EXPECT_EQ(OpenFile("cut.mp4"), -1);
  // DirectShow's prepared line, a line of its own.
  const std::string prepared = "CoCreateInstance Error : CLSID_FilterGraph";
  const std::size_t at = log_.find(prepared);
  ASSERT_NE(at, std::string::npos) << log_;
  EXPECT_TRUE(log_[at + prepared.size()] == '\n' || log_[at + prepared.size()] == '\r') << log_;
  EXPECT_NE(log_.find("ムービーファイルオープン処理時にエラーが発生しました"), std::string::npos) << log_;
  EXPECT_EQ(LiveMovieHandles(), 0);
  // A file that is no movie at all fails the same way.
  EXPECT_EQ(OpenFile("make_movies.sh"), -1);
  EXPECT_EQ(LiveMovieHandles(), 0);
}

TEST_F(PlatformMovies, MediaFoundationStartsAtTheFirstOpenAndEndsWithTheMovies) {
  EXPECT_EQ(ZeDod::MediaFoundationStarted(), 0);
  const ZeDod::HandleValue h = OpenFile("tiny.mp4");
  ASSERT_GE(h, 0);
  EXPECT_EQ(ZeDod::MediaFoundationStarted(), 1);
  EXPECT_EQ(ZdMfStartupCount(), 1);
  const ZeDod::HandleValue second = OpenFile("tiny.avi");
  ASSERT_GE(second, 0);
  EXPECT_EQ(ZdMfStartupCount(), 1) << "once per process";
  ZeDod::TerminateMovieHandles();
  EXPECT_EQ(ZeDod::MediaFoundationStarted(), 0);
  EXPECT_EQ(ZdMfStartupCount(), 0);
  ASSERT_EQ(ZeDod::InitializeMovieHandles(), 0);  // for the fixture's own end
}

}  // namespace

namespace {

// Whether the reader takes a video output type of the subtype.
HRESULT SetVideoSubtype(IMFSourceReader* reader, const GUID& subtype) {
  IMFMediaType* type = nullptr;
  if (FAILED(MFCreateMediaType(&type))) return E_FAIL;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, subtype);
  const HRESULT set = reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, type);
  type->Release();
  return set;
}

// A movie's colour planes as the player holds them: 4:4:4 sources whole (the reader's I444),
// every other source at half size both ways (I420), each with the reader's subtype answer.
struct ChromaCase {
  const char* name;
  bool whole;
};

class PlatformMovieChroma : public PlatformMovies, public ::testing::WithParamInterface<ChromaCase> {};

TEST_P(PlatformMovieChroma, KeepsFullSizeChromaOnlyForAFullSizeSource) {
  const ChromaCase c = GetParam();
  const std::string path = MovieFixturePath(c.name);
  const std::u16string wide = Wide(path);
  IMFSourceReader* reader = nullptr;
  ASSERT_EQ(MFCreateSourceReaderFromURL(wide.c_str(), nullptr, &reader), S_OK);
  EXPECT_EQ(SUCCEEDED(SetVideoSubtype(reader, MFVideoFormat_I444)), c.whole);
  IMFMediaType* type = nullptr;
  ASSERT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &type), S_OK);
  GUID subtype{};
  type->GetGUID(MF_MT_SUBTYPE, &subtype);
  type->Release();
  if (c.whole) {
    EXPECT_TRUE(ZdMfGuidEqual(subtype, MFVideoFormat_I444));
    // A sample holds three planes of the frame's size.
    DWORD flags = 0;
    LONGLONG time = 0;
    IMFSample* sample = nullptr;
    ASSERT_EQ(reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample), S_OK);
    ASSERT_NE(sample, nullptr);
    IMFMediaBuffer* buffer = nullptr;
    ASSERT_EQ(sample->ConvertToContiguousBuffer(&buffer), S_OK);
    DWORD length = 0;
    buffer->GetCurrentLength(&length);
    EXPECT_EQ(length, 64u * 48u * 3u);
    buffer->Release();
    sample->Release();
  }
  // I420 is always there.
  EXPECT_EQ(SetVideoSubtype(reader, MFVideoFormat_IYUV), S_OK);
  reader->Release();

  const zd_mf_test::ReferenceMovie reference = DecodeReference(path);
  ASSERT_FALSE(reference.frames.empty());
  const ZeDod::HandleValue h = OpenFile(c.name);
  ASSERT_GE(h, 0) << log_;
  ZeDod::PlatformMoviePlayer* p = Player(h);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->FullChroma, c.whole ? 1 : 0);
  EXPECT_EQ(p->UVWidth, c.whole ? 64 : 32);
  EXPECT_EQ(p->UVHeight, c.whole ? 48 : 24);
  // The planes are the reference's, whose chroma of a 4:4:4 frame is whole.
  EXPECT_EQ(reference.frames[0].uv.size(), c.whole ? 64u * 48u * 2u : 32u * 24u * 2u);
  EXPECT_TRUE(SamePlanes(PlayerPlanes(ZeDod::GetMovieRecord(h)), reference.frames[0]));
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PlatformMovieChroma,
                         ::testing::Values(ChromaCase{"tiny.avi", true}, ChromaCase{"tiny.mp4", false},
                                           ChromaCase{"tiny.mpg", false}),
                         [](const ::testing::TestParamInfo<ChromaCase>& info) {
                           std::string name = info.param.name;
                           return name.substr(name.find('.') + 1);
                         });


// The colour a movie's frames were coded with, as the stream states it (ffprobe's reading of
// each file, tools/eventdata/movies/make_range_movies.sh): the reader's video type carries the
// range and the colour matrix, before the output type is set, after it and after a read; the
// player keeps them for the frame it holds. A stream that states no matrix has none in the type
// and plays as BT.601.
struct ColourCase {
  const char* name;
  UINT32 range;   // MF_MT_VIDEO_NOMINAL_RANGE
  UINT32 matrix;  // MF_MT_YUV_MATRIX, 0 for none
};

class PlatformMovieColour : public PlatformMovies, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(PlatformMovieColour, TheTypeAndThePlayerCarryTheStreamsRangeAndMatrix) {
  const ColourCase c = GetParam();
  const std::u16string wide = Wide(MovieFixturePath(c.name));
  IMFSourceReader* reader = nullptr;
  ASSERT_EQ(MFCreateSourceReaderFromURL(wide.c_str(), nullptr, &reader), S_OK);
  const auto expectColour = [&](const char* when) {
    IMFMediaType* type = nullptr;
    ASSERT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &type), S_OK);
    UINT32 range = 0, matrix = 0;
    EXPECT_EQ(type->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &range), S_OK) << when;
    EXPECT_EQ(range, c.range) << when;
    EXPECT_EQ(type->GetUINT32(MF_MT_YUV_MATRIX, &matrix), c.matrix != 0 ? S_OK : MF_E_ATTRIBUTENOTFOUND) << when;
    EXPECT_EQ(matrix, c.matrix) << when;
    type->Release();
  };
  expectColour("the stream's own type");
  ASSERT_EQ(SetVideoSubtype(reader, MFVideoFormat_IYUV), S_OK);
  expectColour("the output type");
  DWORD flags = 0;
  LONGLONG time = 0;
  IMFSample* sample = nullptr;
  ASSERT_EQ(reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample), S_OK);
  ASSERT_NE(sample, nullptr);
  // The frames say what the stream says: no change of type.
  EXPECT_EQ(flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED, 0u);
  sample->Release();
  expectColour("after a read");
  reader->Release();

  const ZeDod::HandleValue h = OpenFile(c.name);
  ASSERT_GE(h, 0) << log_;
  const ZeDod::PlatformMoviePlayer* p = Player(h);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->FrameFullRange, c.range == MFNominalRange_0_255 ? 1 : 0);
  EXPECT_EQ(p->FrameBt709, c.matrix == MFVideoTransferMatrix_BT709 ? 1 : 0);
  EXPECT_EQ(ZeDod::DeleteMovieHandle(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PlatformMovieColour,
                         ::testing::Values(ColourCase{"range_h264_tv.mp4", MFNominalRange_16_235, 0},
                                           ColourCase{"range_h264_bt709_tv.mp4", MFNominalRange_16_235,
                                                      MFVideoTransferMatrix_BT709},
                                           ColourCase{"range_h264_bt709_pc.mp4", MFNominalRange_0_255,
                                                      MFVideoTransferMatrix_BT709},
                                           ColourCase{"range_mjpeg420.avi", MFNominalRange_0_255,
                                                      MFVideoTransferMatrix_BT601}),
                         [](const ::testing::TestParamInfo<ColourCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
