/*
 * Checks the cache that maps a graphic's name to its whole image and the cells cut from it:
 * loading, division, failure reports, reloading, clearing and drawing. The names and slots of
 * TheGraphicCache belong together, and a slot holds the image at index 0 and the cells after it,
 * row by row. The fixture's gfx stands in for files and graphs, with a text such as "96x128" as an
 * image of that size, and records reads, cuts, deletions and reports. LoadGraphic has to succeed
 * before the lookup and drawing calls can find a name.
 */
#include "tests/engine/screen/ScreenTestSupport.h"

namespace {

using engine::CachedDivision;
using engine::CachedGraph;
using engine::LoadGraphic;
using screentest::ScreenTest;

class GraphicCacheTest : public ScreenTest {};

TEST_F(GraphicCacheTest, ASecondLoadOfANameKeepsTheFirstDivision) {
  gfx.files["game/Data/a.png"] = "96x128";
  ASSERT_TRUE(LoadGraphic(3, 4, 0, "a.png"));
  // The name alone is the key. The second call succeeds, but its request for 32 x 32 cells is
  // ignored and the file is not read again.
  EXPECT_TRUE(LoadGraphic(32, 32, 1, "a.png"));
  int columns = 0, rows = 0;
  ASSERT_TRUE(CachedDivision("a.png", columns, rows));
  EXPECT_EQ(columns, 3);
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(gfx.filesRead.size(), 1u);
  EXPECT_EQ(engine::TheGraphicCache().slots[0].size(), 13u);  // the image and 12 cells
}

TEST_F(GraphicCacheTest, CellSizesGiveWholeCellsRowByRow) {
  gfx.files["game/Data/t.png"] = "100x64";
  // With 1 as third argument the numbers are cell sizes, not counts. 100 / 32 gives 3 columns and
  // 64 / 32 gives 2 rows; the width is then shared out again, 100 / 3 = 33, so the cells are wider
  // than requested and cover 99 of the 100 pixel columns.
  ASSERT_TRUE(LoadGraphic(32, 32, 1, "t.png"));
  int columns = 0, rows = 0;
  ASSERT_TRUE(CachedDivision("t.png", columns, rows));
  EXPECT_EQ(columns, 3);
  EXPECT_EQ(rows, 2);
  // The last four pixel columns belong to no cell.
  EXPECT_EQ(gfx.CallsStartingWith("Cut"),
            (std::vector<std::string>{"Cut(0,0,33,32)", "Cut(33,0,33,32)", "Cut(66,0,33,32)", "Cut(0,32,33,32)",
                                      "Cut(33,32,33,32)", "Cut(66,32,33,32)"}));
  const int whole = CachedGraph("t.png", 0);
  EXPECT_NE(whole, -1);
  // A cell's index is 1 + row * columns + column, here 1 + 3 + 2 = 6. Comparing with whole + 6
  // works because the fake hands out consecutive handles in cutting order.
  EXPECT_EQ(CachedGraph("t.png", 1 + 1 * 3 + 2), whole + 6);  // row 1, column 2
  // Six cells and the image fill indices 0 to 6, so 7 is the first one out of range.
  EXPECT_EQ(CachedGraph("t.png", 7), -1);
  EXPECT_EQ(CachedGraph("other.png", 0), -1);
}

TEST_F(GraphicCacheTest, FailuresReportAndLeaveTheNameUncached) {
  struct Case {
    const char* name;
    const char* bytes;  // null: no such file
    const char* message;
  };
  // The two mp4 rows differ in their ending: only a name that ends in .mp4 counts as a movie,
  // while x.mp4.png is read and then rejected as an image.
  const Case cases[] = {
      {"missing.png", nullptr, "■LoadGraphic error:以下のファイルが見つかりません"},
      {"movie.mp4", "not an image", "■LoadGraphic error:動画ファイルは読み込めません"},
      // Read whole but not an image: damaged, not an access problem.
      {"x.mp4.png", "not an image", "■LoadGraphic error:画像ファイルが破損しているか、読み込めない形式です"},
      // A path outside the game folder is never read, even when such a file exists.
      {"C:\\x\\a.png", "32x32", "■LoadGraphic error:以下のファイルが見つかりません"},
      {"../a.png", "32x32", "■LoadGraphic error:以下のファイルが見つかりません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx.reports.clear();
    gfx.filesRead.clear();
    if (c.bytes != nullptr) {
      gfx.files[std::string("game/Data/") + c.name] = c.bytes;
      // The bytes are stored under the bare name too, so a path leading outside would find its
      // file if it were tried as given.
      gfx.files[c.name] = c.bytes;
    }
    EXPECT_FALSE(LoadGraphic(1, 1, 0, c.name));
    ASSERT_EQ(gfx.reports.size(), 1u);
    EXPECT_EQ(gfx.reports[0].message, c.message);
    EXPECT_EQ(engine::FindGraphicSlot(c.name), -1);
    // Asked again (a sprite asks every frame): remembered, so no second report and no read.
    gfx.filesRead.clear();
    // A failed name has no slot, so the memory of the failure must be kept apart from the cached
    // names.
    EXPECT_FALSE(LoadGraphic(1, 1, 0, c.name));
    EXPECT_EQ(gfx.reports.size(), 1u);
    EXPECT_TRUE(gfx.filesRead.empty());
  }
  EXPECT_TRUE(gfx.filesRead.empty());  // the outside path read nothing
  EXPECT_FALSE(LoadGraphic(1, 1, 0, ""));
}

TEST_F(GraphicCacheTest, MissingTextNamesTheFile) {
  EXPECT_FALSE(LoadGraphic(1, 1, 0, "gone.png"));
  ASSERT_EQ(gfx.reports.size(), 1u);
  // The detail shows the name as the caller gave it, without the game/Data/ folder.
  EXPECT_EQ(gfx.reports[0].detail, "■エラー:「gone.png」が見つかりません\n");
}

TEST_F(GraphicCacheTest, ReloadReportsAMissingFileAndGoesOnWithTheNext) {
  gfx.files["game/Data/a.png"] = "64x64";
  gfx.files["game/Data/b.png"] = "64x64";
  gfx.files["game/Data/c.png"] = "64x64";
  ASSERT_TRUE(LoadGraphic(2, 2, 0, "a.png"));
  ASSERT_TRUE(LoadGraphic(1, 1, 0, "b.png"));
  ASSERT_TRUE(LoadGraphic(1, 1, 0, "c.png"));
  // The file goes away after loading, so "b.png" still has its graphs in the cache but nothing to
  // reload them from.
  gfx.files.erase("game/Data/b.png");
  gfx.calls.clear();
  engine::ReLoadGraphic(0);
  ASSERT_EQ(gfx.reports.size(), 1u);
  EXPECT_NE(gfx.reports[0].message.find("b.png"), std::string::npos);
  // Mode 0 reloads into the existing handles, so handles held elsewhere stay valid. Only the whole
  // image is reloaded; the four cells of "a.png" get no call of their own.
  EXPECT_EQ(gfx.CallsStartingWith("Reload"),
            (std::vector<std::string>{"Reload(" + std::to_string(CachedGraph("a.png", 0)) + ")",
                                      "Reload(" + std::to_string(CachedGraph("c.png", 0)) + ")"}));
}

TEST_F(GraphicCacheTest, ReloadOfNewGraphsKeepsTheDivision) {
  gfx.files["game/Data/a.png"] = "64x32";
  ASSERT_TRUE(LoadGraphic(2, 1, 0, "a.png"));
  // This must be a copy, since mode 1 deletes these graphs and puts new handles into the slot.
  const std::vector<int> before = engine::TheGraphicCache().slots[0];
  engine::ReLoadGraphic(1);
  const std::vector<int>& after = engine::TheGraphicCache().slots[0];
  EXPECT_EQ(gfx.deleted, before);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_NE(after[0], before[0]);
  // The new cells follow the stored division of 2 columns: 64 / 2 = 32 pixels wide.
  EXPECT_EQ(gfx.graphs[after[1]].width, 32);
}

TEST_F(GraphicCacheTest, ClearDeletesEveryGraphAndEmptiesTheCache) {
  gfx.files["game/Data/a.png"] = "64x64";
  ASSERT_TRUE(LoadGraphic(2, 2, 0, "a.png"));
  // Copied before clearing, because the slot no longer exists afterwards.
  const std::vector<int> handles = engine::TheGraphicCache().slots[0];
  EXPECT_EQ(engine::ClearGraphicCache(), 1);
  EXPECT_EQ(gfx.deleted, handles);
  EXPECT_TRUE(engine::TheGraphicCache().names.empty());
  EXPECT_TRUE(engine::TheGraphicCache().slots.empty());
  EXPECT_EQ(engine::FindGraphicSlot("a.png"), -1);
}

TEST_F(GraphicCacheTest, DividedGraphicFillsTheListWithTheImageAndItsCells) {
  gfx.files["game/Data/w.png"] = "96x96";
  // The two old entries show that the list is replaced, not extended: one image and 3 * 3 cells
  // make exactly 10.
  std::vector<int> list{7, 7};
  const int graph = engine::LoadDividedGraphic(3, 3, &list, false, "w.png");
  ASSERT_NE(graph, -1);
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[0], graph);
  EXPECT_EQ(gfx.graphs[list[9]].width, 32);
  // This way of loading bypasses the cache, so the name cannot be found there later.
  EXPECT_TRUE(engine::TheGraphicCache().names.empty());

  // With true as fourth argument a missing file is not reported, only answered with -1. The list
  // may be null in either case.
  EXPECT_EQ(engine::LoadDividedGraphic(3, 3, nullptr, true, "nothing.png"), -1);
  EXPECT_TRUE(gfx.reports.empty());
  EXPECT_EQ(engine::LoadDividedGraphic(3, 3, nullptr, false, "nothing.png"), -1);
  ASSERT_EQ(gfx.reports.size(), 1u);
  EXPECT_EQ(gfx.reports[0].message, "■ファイル game/Data/nothing.png (分割 3,3)が見つかりません\n");
}

TEST_F(GraphicCacheTest, DrawingACachedCellBlitsItsGraph) {
  gfx.files["game/Data/a.png"] = "64x32";
  ASSERT_TRUE(LoadGraphic(2, 1, 0, "a.png"));
  EXPECT_TRUE(engine::DrawCachedGraphic("a.png", 2, 5, 6, true));
  // One image and two cells end at index 2. Index 3 returns false and draws nothing, which is why
  // a single blit is expected below.
  EXPECT_FALSE(engine::DrawCachedGraphic("a.png", 3, 5, 6, true));
  EXPECT_EQ(draw.draws, (std::vector<std::string>{"Blit(5,6," + std::to_string(CachedGraph("a.png", 2)) + ")"}));
}

}  // namespace
