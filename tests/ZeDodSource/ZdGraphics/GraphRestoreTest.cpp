// Graph restore after a device loss: graphs refilled from their reload sources, each source
// decoded once for a run of graphs, undecodable sources skipped.
#include "tests/ZeDodSource/ZdGraphics/GraphLoadTestSupport.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/ZdGraphics/GraphRestore.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"

namespace ZeDod::GraphLoadTest {
namespace {

using GraphRestore = GraphLoading;

// Each pixel encodes its own position, so a shifted or swapped read is noticed: (7, 3) gives 70,
// 30, 99. The largest coordinate used is 15, giving 150, which fits a byte.
Rgba Gradient(int x, int y) { return {x * 10, y * 10, 99, 255}; }

TEST_F(GraphRestore, GraphsSharingAFileDecodeItOnceAndGetTheirPixelsBack) {
  const std::u16string path = Write("pic.png", RgbaPng(8, 4, Gradient));
  const HandleValue first = LoadGraphFileWide(path.c_str(), 1);
  const HandleValue second = LoadGraphFileWide(path.c_str(), 1);
  const Bytes sheet = RgbaPng(16, 16, Gradient);
  HandleValue pieces[4];
  GraphLoadSettings settings;
  InitGraphLoadSettings(&settings);
  // The 16 x 16 sheet is divided into 2 x 2 cells of 8 x 8. Piece 3 starts at (8, 8), so its pixel
  // (2, 1) is sheet pixel (10, 9).
  ASSERT_EQ(LoadDivGraphFile(settings, nullptr, sheet.data(), static_cast<int>(sheet.size()), 4, 2, 2, 0, 8, 8.0f, 8,
                             8.0f, pieces, 1, 0, nullptr, 0, 0),
            0);
  FreeGraphLoadSettings(&settings);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // Everything is blackened first, so that the gradient found afterwards can only have come from
  // the restore.
  for (HandleValue h : {first, second, pieces[0], pieces[1], pieces[2], pieces[3]}) FillGraph(h, 0, 0, 0, 255);
  log_.clear();
  RestoreAllGraphs();
  EXPECT_EQ(GetGraphRestoreDecodeCount(), 2);  // the file once, the memory image once
  EXPECT_EQ(GraphPixel(first, 7, 3), Gradient(7, 3));
  EXPECT_EQ(GraphPixel(second, 5, 1), Gradient(5, 1));
  EXPECT_EQ(GraphPixel(pieces[3], 2, 1), Gradient(10, 9));
  EXPECT_EQ(GraphPixel(pieces[0], 0, 0), Gradient(0, 0));
  EXPECT_NE(log_.find("グラフィックを復帰します"), std::string::npos);
  EXPECT_NE(log_.find("グラフィックの復帰が完了しました"), std::string::npos);
}

TEST_F(GraphRestore, SourcesThatNoLongerDecodeAreSkipped) {
  const std::u16string path = Write("gone.png", RgbaPng(2, 2, Gradient));
  const HandleValue lost = LoadGraphFileWide(path.c_str(), 1);
  BaseImage image{};
  ASSERT_EQ(CreateArgb8BaseImage(2, 2, &image), 0);
  PaintBaseImage(&image, 7, 8, 9, 255);
  const HandleValue kept = MakeGraphFromBaseImage(&image);
  ASSERT_GE(kept, 0);
  // This gives the second graph an image as its source instead of a file. The caller's image is
  // disposed of right after, so the restore has to work without it.
  ASSERT_EQ(ReloadGraphFromSource(kept, &image, nullptr, -1, 0), 0);
  DisposeBaseImage(&image);
  // The file goes away only after a successful load, so the graph keeps a source whose path leads
  // nowhere. The restore must log that, leave the fill colour 1, 1, 1 in place and still go on to
  // the other graph.
  fs::remove(root_ / "gone.png");
  FillGraph(lost, 1, 1, 1, 255);
  FillGraph(kept, 1, 1, 1, 255);
  log_.clear();
  RestoreAllGraphs();
  EXPECT_NE(log_.find("Image File Load Error : "), std::string::npos);
  EXPECT_EQ(GraphPixel(lost, 0, 0), (Rgba{1, 1, 1, 255}));
  EXPECT_EQ(GraphPixel(kept, 1, 1), (Rgba{7, 8, 9, 255}));
}

// The callback is a plain function pointer that cannot capture locals, so it reports through these
// variables. AsyncDuringCallback starts at -1 so that a callback that never ran is not mistaken
// for the expected 0.
int CallbackRuns = 0;
int AsyncDuringCallback = -1;
int FontRecreations = 0;

TEST_F(GraphRestore, RunGraphRestoreTurnsAsynchronousLoadingOffAroundTheCallback) {
  SetGraphRestoreCallback([] {
    ++CallbackRuns;
    AsyncDuringCallback = IsASyncLoadEnabled();
  });
  GetGraphLoadHost().RecreateAllFonts = [] { return ++FontRecreations; };
  EXPECT_EQ(HasGraphRestoreCallback(), 1);
  // Asynchronous loading is on before the run, so reading 0 inside the callback and 1 afterwards
  // shows that it was switched off and then put back.
  SetASyncLoadEnabled(1);
  RunGraphRestore();
  EXPECT_EQ(CallbackRuns, 1);
  EXPECT_EQ(AsyncDuringCallback, 0);
  EXPECT_EQ(FontRecreations, 1);
  EXPECT_EQ(IsASyncLoadEnabled(), 1);
  SetASyncLoadEnabled(0);
  SetGraphRestoreCallback(nullptr);
  EXPECT_EQ(HasGraphRestoreCallback(), 0);
}

// A caller that restores its graphs itself keeps no copy of what they were loaded from: a
// picture loaded from its file's bytes holds its pixels, not the file. The library's own
// restore keeps the copy it reads.
TEST_F(GraphRestore, WithTheCallersOwnRestoreNoLoadKeepsItsSource) {
  const Bytes png = RgbaPng(8, 4, Gradient);
  // The pass without a callback comes last, so the loop ends with the callback cleared again.
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own);
    const GraphRestoreFunction restore = own ? +[] {} : nullptr;
    // The callback is set before the load because it is during loading that the source is kept or
    // left out.
    SetGraphRestoreCallback(restore);
    const HandleValue graph = LoadGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
    ASSERT_GE(graph, 0);
    EXPECT_EQ(GraphPixel(graph, 7, 3), Gradient(7, 3));
    const GraphReloadSource* source = GetGraphRecord(graph, 0)->ReloadSource;
    // The source must be missing exactly when the caller restores by itself. In the other pass it
    // holds the whole PNG, as the size check confirms.
    EXPECT_EQ(source == nullptr, own);
    if (source != nullptr) {
      EXPECT_EQ(source->MemoryImageSize, static_cast<int>(png.size()));
    }
  }
}

}  // namespace
}  // namespace ZeDod::GraphLoadTest
