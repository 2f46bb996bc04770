// Movie graphs on the software path: the loader opens data no image loader takes as a movie,
// the graph starts transparent black and takes the movie's frames when it is drawn; an alpha
// movie's graph is half the frame wide with its alpha from the frame's right half.
#include <cstring>
#include <vector>

#include "tests/ZeDodSource/ZdMovie/MovieTestSupport.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMovie/MovieGraph.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdMovie/MovieParts.h"
#include "ZeDodSource/ZoDerAVodEve/TheoraDecoderRecord.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"

namespace zd_movie_test {
namespace {

using namespace ZeDod;

class MovieGraphs : public MovieLayer {
 protected:
  void SetUp() override {
    MovieLayer::SetUp();
    ResetGraphicsBackendForTest();
    ResetGraphicsModuleForTest();
    ResetGraphCreateOptionsForTest();
    ASSERT_EQ(InitializeGraphHandle(), 0);
    InitializeMemImgTables();
    GetGraphicsState().Started = 1;
    GetGraphicsState().ColourBits = 32;  // the player's screen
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
  // The graph loaded from the bytes with the right-half alpha setting.
  HandleValue LoadMovieGraph(const Bytes& bytes, int rightHalfAlpha) {
    images_.push_back(bytes);
    GraphLoadSettings settings;
    InitGraphLoadSettings(&settings);
    settings.Movie.Values[0] = rightHalfAlpha;
    const HandleValue graph = LoadGraphFromMemory(settings, 0, -1, images_.back().data(),
                                                  static_cast<int>(images_.back().size()), 0);
    FreeGraphLoadSettings(&settings);
    return graph;
  }
  // Pixel (x, y) of a software graph's surface as B, G, R, A.
  static const std::uint8_t* GraphPixel(HandleValue graph, int x, int y) {
    const GraphRecord* record = GetGraphRecord(graph, 0);
    const MEMIMG& image = record->Shared->Image;
    return image.Pixels + static_cast<std::ptrdiff_t>(y) * image.Base->Pitch + x * 4;
  }
};

TEST_F(MovieGraphs, AlphaMovieTakesItsAlphaFromTheRightHalf) {
  const HandleValue graph = LoadMovieGraph(MovieFixture("alpha.ogv"), 1);
  ASSERT_GE(graph, 0) << log_;
  int width = 0, height = 0;
  ASSERT_EQ(QueryGraphSize(graph, &width, &height), 0);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 24);
  const GraphRecord* record = GetGraphRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  const HandleValue movie = record->Shared->MovieHandle;
  ASSERT_GE(movie, 0);
  EXPECT_EQ(record->Shared->Image.Base->AlphaFlag, 1);
  // Black until the first frame comes (the software fill leaves the alpha opaque).
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(std::memcmp(GraphPixel(graph, x, y), "\0\0\0", 3), 0) << x << "," << y;
  // Drawing the graph brings the movie's current frame (frame 0) into it.
  BlitGraph(0, 0, graph, 1);
  const MovieRecord* m = GetMovieRecord(movie);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->FrameDelivered, 1);
  const BaseImage* frame = m->FrameImage;
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->Width, 64);
  int opaque = 0, clear = 0;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) {
      // The decoder's XRGB8 frame: B, G, R, X; alpha is the right half's red.
      const std::uint8_t* colour = frame->Data + y * frame->Pitch + x * 4;
      const std::uint8_t* alpha = frame->Data + y * frame->Pitch + (x + 32) * 4;
      const std::uint8_t* got = GraphPixel(graph, x, y);
      ASSERT_EQ(std::memcmp(got, colour, 3), 0) << x << "," << y;
      ASSERT_EQ(got[3], alpha[2]) << x << "," << y;
      opaque += got[3] > 200, clear += got[3] < 50;
    }
  }
  // testsrc's right half has both light and dark parts: the alpha really varies.
  EXPECT_GT(opaque, 20);
  EXPECT_GT(clear, 20);
}

TEST_F(MovieGraphs, PlainMovieFillsTheWholeGraphFrameByFrame) {
  const HandleValue graph = LoadMovieGraph(MovieFixture("title_loop.ogv"), 0);
  ASSERT_GE(graph, 0) << log_;
  int width = 0, height = 0;
  ASSERT_EQ(QueryGraphSize(graph, &width, &height), 0);
  EXPECT_EQ(width, 160);
  EXPECT_EQ(height, 120);
  EXPECT_EQ(GetGraphMovieFrameCount(graph), 30);
  EXPECT_EQ(GetGraphMovieFrameTime(graph), 100000);
  EXPECT_EQ(GetGraphMovieState(graph), 0);
  const std::uint64_t start = TestClock();
  ASSERT_EQ(PlayGraphMovie(graph), 0);
  EXPECT_EQ(GetGraphMovieState(graph), 1);
  const MovieRecord* m = GetMovieRecord(GetGraphRecord(graph, 0)->Shared->MovieHandle);
  // Each frame goes straight into the graph's own pixels: the decoder holds no RGB frame of its
  // own beside them (a frame near the picture budget would take hundreds of megabytes twice).
  // The graph shows what the decoder's own RGB conversion of the same frame gives.
  const auto showsFrame = [&](std::uint64_t at, int time) {
    TestClock() = start + at;
    BlitGraph(0, 0, graph, 1);
    EXPECT_EQ(GetGraphMovieTime(graph), time);
    if (time == 1200) {
      EXPECT_EQ(m->FrameImage->Data, nullptr) << "a second copy of the frame";
    }
    const BaseImage* frame = GetTheoraFrameImage(m->Decoder);
    ASSERT_NE(frame->Data, nullptr);
    int differing = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x)
        differing += std::memcmp(GraphPixel(graph, x, y), frame->Data + y * frame->Pitch + x * 4, 3) != 0;
    EXPECT_EQ(differing, 0) << "at " << time;
  };
  showsFrame(1250000, 1200);
  std::vector<std::uint8_t> earlier;
  for (int y = 0; y < 120; ++y) earlier.insert(earlier.end(), GraphPixel(graph, 0, y), GraphPixel(graph, 0, y) + 640);
  showsFrame(2050000, 2000);
  std::vector<std::uint8_t> later;
  for (int y = 0; y < 120; ++y) later.insert(later.end(), GraphPixel(graph, 0, y), GraphPixel(graph, 0, y) + 640);
  EXPECT_NE(earlier, later) << "the later frame was not converted";
  // A paused graph movie, sought, reads the sought time back.
  ASSERT_EQ(PauseGraphMovie(graph), 0);
  ASSERT_EQ(SeekGraphMovie(graph, 2500), 0);
  EXPECT_EQ(GetGraphMovieTime(graph), 2500);
  EXPECT_EQ(GetGraphMovieState(graph), 0);
  // The device texture code's refresh hook (a lost texture) marks the decoder's surface lost.
  ASSERT_NE(GetGraphicsModuleHost().InvalidateMovieSurface, GraphicsModuleHost{}.InvalidateMovieSurface);
  GetGraphicsModuleHost().InvalidateMovieSurface(GetGraphRecord(graph, 0)->Shared->MovieHandle);
  EXPECT_EQ(m->Decoder->SurfaceLost, 1);
  // Deleting the graph deletes its movie.
  ASSERT_EQ(HandleTypeTable[HANDLETYPE_MOVIE].LiveCount, 1);
  ASSERT_EQ(ReleaseHandle(graph, 0, 0), 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MOVIE].LiveCount, 0);
}

TEST_F(MovieGraphs, BrokenMovieLeavesNoHandleAndStillGraphsIgnoreMovieControls) {
  const int graphsBefore = HandleTypeTable[HANDLETYPE_GRAPH].LiveCount;
  Bytes broken = MovieFixture("title_loop.ogv");
  broken.resize(300);
  EXPECT_EQ(LoadMovieGraph(broken, 0), -1);
  EXPECT_NE(log_.find("Image File Load Error : "), std::string::npos) << log_;
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_GRAPH].LiveCount, graphsBefore);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MOVIE].LiveCount, 0);

  BaseImage image{};
  ASSERT_EQ(CreateXrgb8BaseImage(4, 4, &image), 0);
  std::memset(image.Data, 0x40, static_cast<std::size_t>(image.Pitch) * 4);
  const HandleValue still = MakeGraphFromBaseImage(&image);
  DisposeBaseImage(&image);
  ASSERT_GE(still, 0);
  EXPECT_EQ(PlayGraphMovie(still), 0);
  EXPECT_EQ(PauseGraphMovie(still), 0);
  EXPECT_EQ(SeekGraphMovie(still, 10), 0);
  EXPECT_EQ(GetGraphMovieState(still), 0);
  EXPECT_EQ(GetGraphMovieTime(still), 0);
  EXPECT_EQ(PlayGraphMovie(-1), -1);
}

}  // namespace
}  // namespace zd_movie_test
