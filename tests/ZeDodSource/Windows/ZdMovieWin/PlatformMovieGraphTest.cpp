// A Media Foundation movie as a graph on the software path: each frame the movie clock brings
// goes into the graph once. The updates between two frames, those of a paused movie and those
// after the last frame leave the graph alone (a large movie converted at every draw holds the
// frame loop, also long after it ended); a graph whose texture was made again gets the frame
// it showed once more.
#include <gtest/gtest.h>

#include "tests/support/PollUntil.h"

#include <cstring>
#include <string>
#include <vector>

#include "tests/ZeDodSource/Windows/ZdMovieWin/ReferenceDecode.h"
#include "tests/ZeDodSource/ZdMovie/MovieTestSupport.h"
#include "tests/support/PollUntil.h"
#include "platform/mf/Mfapi.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdMovie/MovieGraph.h"
#include "ZeDodSource/ZdMovie/MovieParts.h"

namespace {

using namespace ZeDod;

constexpr int kMarkedPixels = 16;

class PlatformMovieGraphs : public zd_movie_test::MovieLayer {
 protected:
  void SetUp() override {
    MovieLayer::SetUp();
    ZdRegisterMfModules();
    LoadWinApiTable();
    ConnectPlatformMovies();
    ResetGraphicsBackendForTest();
    ResetGraphicsModuleForTest();
    ResetGraphCreateOptionsForTest();
    ASSERT_EQ(InitializeGraphHandle(), 0);
    InitializeMemImgTables();
    GetGraphicsState().Started = 1;
    GetGraphicsState().ColourBits = 32;
    GetDrawSettings().DrawTarget = BackScreenHandle;
    GetDrawSettings().Brightness = 0x00FFFFFF;
    GetDrawSettings().BlendGraph = -1;
    SetDrawClipRect(0, 0, 640, 480);
    MovieParts parts;
    ConnectMovieParts(parts);
  }
  void TearDown() override {
    TerminateGraphHandle();
    GetGraphLoadHost().OpenMovieGraph = GraphLoadHost{}.OpenMovieGraph;
    GetGraphLoadHost().CloseMovieGraph = GraphLoadHost{}.CloseMovieGraph;
    ResetGraphicsModuleForTest();
    ResetGraphicsBackendForTest();
    MovieLayer::TearDown();
  }
  // The first pixels of the graph's top row.
  static std::uint8_t* TopRow(HandleValue graph) {
    const GraphRecord* record = GetGraphRecord(graph, 0);
    return record != nullptr && record->Shared != nullptr ? record->Shared->Image.Pixels : nullptr;
  }
  // Puts in pixels no frame leaves there: each byte the complement of the frame the graph
  // holds.
  static void Mark(HandleValue graph) {
    std::uint8_t* row = TopRow(graph);
    for (int i = 0; i < kMarkedPixels * 4; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
    marks_.assign(row, row + kMarkedPixels * 4);
  }
  // Whether something wrote into the graph since the mark.
  static bool Written(HandleValue graph) {
    return std::memcmp(TopRow(graph), marks_.data(), marks_.size()) != 0;
  }
  static inline std::vector<std::uint8_t> marks_;
};

struct UpdateCase {
  const char* name;
  int stepMs;        // the clock's step between two draws of the graph
  int lastMs;        // the last draw's time
  int pauseAtMs;     // the movie is paused after the draw at this time (-1: never)
  int invalidateMs;  // the graph's texture is lost after the draw at this time (-1: never)
  // Times something went into the graph after the first draw: tiny.mp4 has 30 frames at 10
  // fps, so frames 1 to 29 come at 100 ms to 2900 ms, each once however many draws fall on it.
  int writes;
};

const UpdateCase kUpdateCases[] = {
    {"QuarterFrameSteps", 25, 4000, -1, -1, 29},
    {"HalfFrameStepsLongPastTheEnd", 50, 8000, -1, -1, 29},
    // Frames 1 to 10, then the paused movie stands on frame 10.
    {"PausedAtOneSecond", 25, 3000, 1000, -1, 10},
    // Every frame, and the last once more after the loss.
    {"TextureLostAfterTheEnd", 50, 5000, -1, 4000, 30},
};

class PlatformMovieGraphUpdates : public PlatformMovieGraphs, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(PlatformMovieGraphUpdates, TakeEachFrameOnce) {
  const UpdateCase& c = GetParam();
  const std::string file = zd_mf_test::MovieFixturePath("tiny.mp4");
  const std::u16string path(file.begin(), file.end());
  const HandleValue graph = LoadGraphFileWideDefault(path.c_str());
  ASSERT_GE(graph, 0) << log_;
  const HandleValue movie = GetGraphRecord(graph, 0)->Shared->MovieHandle;
  ASSERT_GE(movie, 0);
  ASSERT_NE(GetPlatformMoviePlayer(GetMovieRecord(movie)), nullptr);
  ASSERT_EQ(GetGraphMovieFrameCount(graph), 30);
  const std::uint64_t start = zd_movie_test::TestClock();
  ASSERT_EQ(PlayGraphMovie(graph), 0);
  BlitGraph(0, 0, graph, 1);  // frame 0
  Mark(graph);
  int writes = 0;
  for (int ms = c.stepMs; ms <= c.lastMs; ms += c.stepMs) {
    zd_movie_test::TestClock() = start + static_cast<std::uint64_t>(ms) * 1000;
    // The draw never waits for the decode thread: it draws again, the clock standing still,
    // until the frame the clock reached is there.
    const ZeDod::PlatformMoviePlayer* player = GetPlatformMoviePlayer(GetMovieRecord(movie));
    ASSERT_TRUE(zd_test::PollUntil([&] {
      BlitGraph(0, 0, graph, 1);
      return player->LastSampleFrame >= player->TargetFrame;
    })) << ms;
    if (Written(graph)) {
      ++writes;
      Mark(graph);
    }
    if (ms == c.pauseAtMs) {
      ASSERT_EQ(PauseGraphMovie(graph), 0);
    }
    if (ms == c.invalidateMs) GetGraphicsModuleHost().InvalidateMovieSurface(movie);
  }
  EXPECT_EQ(writes, c.writes);
  const int shown = c.pauseAtMs >= 0 ? c.pauseAtMs / 100 : 29;
  EXPECT_EQ(GetPlatformMoviePlayer(GetMovieRecord(movie))->TargetFrame, shown);
  ASSERT_EQ(ReleaseHandle(graph, 0, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Clocks, PlatformMovieGraphUpdates, ::testing::ValuesIn(kUpdateCases),
                         [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

}  // namespace
