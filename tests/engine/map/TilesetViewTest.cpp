/*
 * Checks which chips the tileset view draws, where, and in which pass, by reading the draws that
 * the recording host collects. A test builds a map, installs it into the global map, adds image
 * names, and then constructs the view, whose constructor already measures the images. Pass 0
 * computes the draw range, and the later passes called directly on the view work within it. Map,
 * world, start-up state and services are global, so the fixture resets the engine globals on both
 * sides of a test.
 */
#include "engine/map/TilesetView.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/ProgramExit.h"
#include "engine/map/MapServices.h"
#include "engine/map/MapWorld.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tests/engine/map/RecordingViewHost.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::TheMap;

// Thrown by the exit handler a test installs, so that a program exit unwinds back into the test
// with its code.
struct TilesExited {
  int code;
};

class TilesetViewTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the host unregisters itself before the scope ends.
  MapTestScope scope;
  RecordingViewHost host;

  TilesetViewTest() {
    engine::ResetEngineGlobals();
    engine::StartUpState().ScreenWidth = 640;
    engine::StartUpState().ScreenHeight = 480;
    engine::StartUpState().ScreenScale = 1;
    host.images["base.png"] = {256, 256};  // 8 x 8 chips of 32
  }
  ~TilesetViewTest() override { engine::ResetEngineGlobals(); }

  void Install(MapBuilder& b) {
    b.Install(TheMap());
    TheMap().tileImageNames[0] = "base.png";
  }
  // One frame's pass with the range computed anew.
  void Pass(engine::TilesetView& view, std::uint8_t pass, std::int32_t row = -1) {
    // Only pass 0 forces a new range. Resetting it for passes 1 and 2 would part them from the
    // pass 0 they belong to.
    if (pass == 0) engine::World().MapDrawRange[0] = engine::kDrawRangeUnset;
    view.DrawMapLayers(pass, row);
  }
};

// At scale 2 the 640 x 480 screen shows 320 x 240 map pixels, which is 20 x 15 tiles of 16. The
// origin (160, 160) is tile (10, 10), so the extra row and column before the view still lie on the
// map and are drawn.
TEST_F(TilesetViewTest, HalfSizeScreenVisitsRowsAndColumnsAroundTheView) {
  engine::Rules().tileSize = 16;
  engine::StartUpState().ScreenScale = 2;
  host.images["base.png"] = {128, 128};
  MapBuilder b(60, 60);
  Install(b);
  engine::TilesetView view;
  view.SetOrigin(160, 160);
  Pass(view, 0);
  const int* range = engine::World().MapDrawRange;
  // The first two values are the starting column and row, the next two the ends, which are
  // exclusive: 22 and 17 for a last column of 21 and a last row of 16.
  EXPECT_EQ((std::vector<int>(range, range + 6)), (std::vector<int>{-1, -1, 22, 17, 1, 2}));
  // Rows -1..16 and columns -1..21, every cell one stretched chip at twice the size.
  std::set<int> xs, ys;
  for (const RecordedDraw& d : host.DrawsOf("Stretch")) {
    xs.insert(d.x1 / 32);
    ys.insert(d.y1 / 32);
    EXPECT_EQ(d.x2 - d.x1, 32);
  }
  // Columns -1..21 are 23 and rows -1..16 are 18; the total count also shows that no cell was
  // drawn twice.
  EXPECT_EQ(host.draws.size(), 23u * 18u);
  EXPECT_EQ(*xs.begin(), -1);
  EXPECT_EQ(*xs.rbegin(), 21);
  EXPECT_EQ(*ys.begin(), -1);
  EXPECT_EQ(*ys.rbegin(), 16);
}

// In 704213 the hundred-thousands digit 7 picks image index 7 - 1 = 6, and 4, 2, 1, 3 are the
// codes of the top left, top right, bottom left and bottom right quarters.
TEST_F(TilesetViewTest, AutotileQuartersComeFromTheirCodeRowsInTheCurrentFrame) {
  MapBuilder b(30, 30);
  b.Tile(0, 0, 0, 704213);
  Install(b);
  TheMap().tileImageNames[6] = "auto5.png";  // autotile 5
  host.images["auto5.png"] = {96, 160};      // 3 frames of 32 x 160
  TheMap().frameCounter = 140;               // animation tick 7: frame 1
  engine::TilesetView view;
  Pass(view, 0);
  std::vector<std::vector<int>> quarters;
  for (const RecordedDraw& d : host.draws) {
    if (d.Slot() == host.slots["auto5.png"]) quarters.push_back({d.Entry(), d.x1, d.y1});
  }
  // The image is 6 quarters of 16 pixels wide, and frame 1 owns columns 2 and 3. A code's row is
  // twice its digit, plus one for the lower quarters, and the entry is 1 + row x 6 + column: digit
  // 4 at the top left gives 1 + 8 x 6 + 2 = 51, digit 3 at the bottom right gives 1 + 7 x 6 + 3 =
  // 46.
  EXPECT_EQ(quarters, (std::vector<std::vector<int>>{{51, 0, 0}, {28, 16, 0}, {21, 0, 16}, {46, 16, 16}}));
  // Kind 3 must agree with the entry drawn for the same quarter. Kind 1 gives the current frame
  // counted from 1, and kind 4 the number of quarters, 6 x 10.
  EXPECT_EQ(view.GetMapTileInfo(3, 6, 1, 1, 0, true), 46);
  EXPECT_EQ(view.GetMapTileInfo(1, 6, 0, 0, 0, false), 2);
  EXPECT_EQ(view.GetMapTileInfo(4, 6, 0, 0, 0, false), 60);
}

TEST_F(TilesetViewTest, TileInfoKindsAnswerFromTheCodeDigits) {
  MapBuilder b(4, 4);
  b.Tile(1, 1, 1, 1101234);
  Install(b);
  engine::TilesetView view;
  // The positions are in half tiles, so (2, 2) to (3, 3) are the four quarters of tile (1, 1). A
  // quarter gives its digit plus one, and the whole tile gives 1234 with one added to each digit,
  // 2345. Kind 5 hands back its value, and kind 9 with value 0 gives 9.
  struct Case {
    int kind, value, x, y;
    bool quarter;
    int expected;
  } cases[] = {
      {0, 0, 2, 2, false, 2345}, {0, 0, 2, 2, true, 2}, {0, 0, 3, 2, true, 3}, {0, 0, 2, 3, true, 4},
      {0, 0, 3, 3, true, 5},     {3, 0, 2, 2, false, -1}, {5, 17, 2, 2, false, 17}, {9, 0, 2, 2, false, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view.GetMapTileInfo(c.kind, c.value, c.x, c.y, 1, c.quarter), c.expected) << c.kind << " " << c.x;
  }
}

TEST_F(TilesetViewTest, AutotileNarrowerThanATileCountsOneFrame) {
  MapBuilder b(30, 30);
  b.Tile(0, 0, 0, 200000);
  Install(b);
  TheMap().tileImageNames[1] = "thin.png";
  host.images["thin.png"] = {16, 160};
  // Sixty frames make animation tick 3, so a remainder by the stored frame count of 0 would really
  // be reached here if it were not taken as 1.
  TheMap().frameCounter = 60;
  engine::TilesetView view;
  ASSERT_EQ(view.autotileFrames[0], 0);
  ASSERT_EQ(scope.reports.size(), 1u);  // the size warning
  Pass(view, 0);
  EXPECT_EQ(view.GetMapTileInfo(1, 1, 0, 0, 0, false), 1);
  EXPECT_EQ(view.GetMapTileInfo(3, 1, 0, 0, 0, true), 1);
  int quarters = 0;
  for (const RecordedDraw& d : host.draws) quarters += d.Slot() == host.slots["thin.png"];
  EXPECT_EQ(quarters, 4);  // drawn as frame 0 of one frame, no remainder by zero
}

// Flags of chip n sit at index 32 + n, hence 33 for chip 1 and 35 for chip 3. The value 3400000
// gives 34 - 1 = 33 and so reads the same flags as chip 1.
TEST_F(TilesetViewTest, PrioritiesHoldLayersBackUntilTheirPass) {
  MapBuilder b(30, 30);
  // Cell (0,0): layer 1 chip 1 has priority 2 (0x10), layer 2 chip 2 priority 0: waits for pass 2.
  b.Tile(0, 0, 0, 0).Tile(1, 0, 0, 1).Tile(2, 0, 0, 2).Flag(33, 0x10);
  // Cell (1,0): layer 2 chip 3 with 0x100 draws with its row in pass 1.
  b.Tile(0, 1, 0, 0).Tile(2, 1, 0, 3).Flag(35, 0x100);
  // Cell (2,0): layer 0 value above the highest draws nothing, and its index (33) has
  // priority 2, so chip 4 on layer 1 waits for pass 2.
  b.Tile(0, 2, 0, 3400000).Tile(1, 2, 0, 4);
  // Cell (3,0): the empty autotile on layer 1 shows layer 0 and layer 2 below it.
  b.Tile(0, 3, 0, 5).Tile(1, 3, 0, 150000).Tile(2, 3, 0, 6);
  Install(b);
  engine::TilesetView view;
  // Lists the chips drawn in row 0 at a screen x, in drawing order, then clears the record. That
  // is why the saved draws of a pass are put back before the next column is read.
  auto chipsAt = [&](int x) {
    std::vector<int> out;
    for (const RecordedDraw& d : host.draws) {
      if (d.y1 == 0 && d.x1 == x) out.push_back(d.Entry() - 1);
    }
    host.draws.clear();
    return out;
  };
  Pass(view, 0);
  const std::vector<RecordedDraw> pass0 = host.draws;
  EXPECT_EQ(chipsAt(0), (std::vector<int>{0}));
  host.draws = pass0;
  EXPECT_EQ(chipsAt(32), (std::vector<int>{0}));
  host.draws = pass0;
  EXPECT_EQ(chipsAt(64), (std::vector<int>{}));
  host.draws = pass0;
  EXPECT_EQ(chipsAt(96), (std::vector<int>{5, 6}));
  host.draws.clear();
  view.DrawMapLayers(1, 0);
  EXPECT_EQ(chipsAt(32), (std::vector<int>{3}));
  view.DrawMapLayers(1, 0);
  EXPECT_TRUE(host.draws.empty()) << "a pass draws no tile twice";
  view.DrawMapLayers(2, -1);
  const std::vector<RecordedDraw> pass2 = host.draws;
  // Chip 2 has priority 0 but lies above chip 1, so drawing it earlier would put it underneath; it
  // waits and follows chip 1.
  EXPECT_EQ(chipsAt(0), (std::vector<int>{1, 2}));
  host.draws = pass2;
  EXPECT_EQ(chipsAt(64), (std::vector<int>{4}));
}

TEST_F(TilesetViewTest, TopEdgeRowIsSkippedUnlessTheMapLoops) {
  for (bool loops : {false, true}) {
    host.draws.clear();
    MapBuilder b(30, 30);
    // Chip 7 is placed in the last row, 29, which is where row -1 wraps to on a map of 30 rows.
    // Seen there, it is entry 8 at y = -32.
    b.Tile(0, 0, 29, 7).Loop(false, loops);
    Install(b);
    engine::TilesetView view;
    Pass(view, 0);
    int rowAbove = 0, lastRowChip = 0;
    for (const RecordedDraw& d : host.draws) {
      rowAbove += d.y1 < 0;
      lastRowChip += d.y1 == -32 && d.x1 == 0 && d.Entry() == 8;
    }
    EXPECT_EQ(rowAbove, loops ? 21 : 0);  // columns 0..20; -1 lies left of the map
    EXPECT_EQ(lastRowChip, loops ? 1 : 0);
  }
}

// A map that loops sideways, seen across its right edge: each screen column shows the map
// column it wraps to, and the next frame draws every cell again.
TEST_F(TilesetViewTest, ColumnsWrapAcrossTheEdgeOfALoopingMapFrameAfterFrame) {
  MapBuilder b(30, 30);
  // Each chip number equals its map column, so a drawn entry tells directly which column was read.
  for (int x = 0; x < 30; ++x) b.Tile(0, x, 0, x);
  b.Loop(true, false);
  Install(b);
  engine::TilesetView view;
  view.SetOrigin(25 * 32, 0);
  const auto rowZero = [&] {
    std::vector<std::pair<int, int>> columnsAndChips;
    for (const RecordedDraw& d : host.draws)
      if (d.y1 == 0) columnsAndChips.emplace_back(d.x1 / 32, d.Entry() - 1);
    host.draws.clear();
    return columnsAndChips;
  };
  Pass(view, 0);
  const std::vector<std::pair<int, int>> first = rowZero();
  // Screen columns -1..20 show map columns 24..29 then 0..15.
  std::vector<std::pair<int, int>> expected;
  // The origin is map column 25: screen column -1 shows 24, column 5 shows 30 % 30 = 0, and column
  // 20 shows 45 % 30 = 15.
  for (int c = -1; c <= 20; ++c) expected.emplace_back(c, (25 + c) % 30);
  EXPECT_EQ(first, expected);
  view.DrawMapLayers(1, 0);
  EXPECT_TRUE(rowZero().empty());
  view.SetOrigin(25 * 32, 0);
  Pass(view, 0);
  EXPECT_EQ(rowZero(), expected) << "the next frame draws the row again";
}

TEST_F(TilesetViewTest, BaseTilesetOfTheWrongWidthIsReportedAndItsChipsGetFlags) {
  host.images["base.png"] = {200, 320};
  MapBuilder b(4, 4);
  Install(b);
  // Shrinks the flags before the view is built, so that their growth can be seen: 32 entries ahead
  // of the chips, plus eight chips for each of the 320 / 32 = 10 rows.
  TheMap().tileFlags.resize(10);
  engine::TilesetView view;
  ASSERT_EQ(scope.reports.size(), 1u);
  EXPECT_NE(scope.reports[0].message.find("256"), std::string::npos);
  EXPECT_NE(scope.reports[0].message.find("200"), std::string::npos);
  EXPECT_EQ(TheMap().tileFlags.size(), 32u + 8u * 10u);
  EXPECT_EQ(view.priorities.size(), TheMap().tileFlags.size());
}

TEST_F(TilesetViewTest, NegativeTileFlushesSaveWritesThenEndsWithCodeOne) {
  struct FlushCounter : engine::MapServices {
    int flushes = 0;
    void FlushPendingSaveWrites() override { ++flushes; }
  } counter;
  engine::Services().SetMap(&counter);
  // The handler throws instead of returning, so the exit does not end the test program and the
  // pass stops at the bad tile.
  engine::SetExitHandler([](int code) { throw TilesExited{code}; });
  MapBuilder b(30, 30);
  b.Tile(1, 2, 3, -5);
  Install(b);
  engine::TilesetView view;
  int code = 0;
  try {
    Pass(view, 0);
  } catch (const TilesExited& e) {
    code = e.code;
  }
  // Both globals are put back before the checks, because counter is a local and a failed ASSERT
  // leaves the function at once.
  engine::SetExitHandler(nullptr);
  engine::Services().SetMap(nullptr);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(counter.flushes, 1);
  ASSERT_EQ(scope.reports.size(), 1u);
  EXPECT_NE(scope.reports[0].point.find("-5"), std::string::npos);
  EXPECT_NE(scope.reports[0].point.find("X:2 Y:3"), std::string::npos);
}

TEST_F(TilesetViewTest, ZoomStretchesChipsAroundTheCentre) {
  MapBuilder b(30, 30);
  b.Tile(0, 0, 0, 3);
  Install(b);
  TheMap().zoom.currentPercent = 200;
  TheMap().zoom.currentX = 320;
  TheMap().zoom.currentY = 240;
  for (int smooth : {0, 1}) {
    host.draws.clear();
    engine::TheScreenState().mapFilterSetting = smooth;
    engine::TilesetView view;
    Pass(view, 0);
    ASSERT_FALSE(host.draws.empty());
    const RecordedDraw d = host.draws[0];  // row 0, column 0 (the rows and columns before lie off the map)
    EXPECT_EQ(d.op, smooth ? "StretchF" : "Stretch");
    EXPECT_EQ(d.Entry(), 4);
    // v' = v + (v - centre) x (200 - 100) / 100
    EXPECT_EQ((std::vector<int>{d.x1, d.y1, d.x2, d.y2}),
              (std::vector<int>{-320, -240, -256, smooth ? -175 : -176}));  // smooth: bottom + 1
  }
}

TEST_F(TilesetViewTest, MapMaskSettingChoosesMaskUseWhileAMaskExists) {
  MapBuilder b(4, 4);
  Install(b);
  engine::TilesetView view;
  // Every setting is run first without a mask and then with one. Eight passes leave three entries:
  // none comes from a pass without a mask, and one of the two settings outside 0 and 1 leaves the
  // mask use alone.
  for (int setting : {1, 0, -1, 5}) {
    engine::ViewValues().mapMask = setting;
    engine::World().maskLog.maskScreen = 0;
    Pass(view, 0);
    engine::World().maskLog.maskScreen = 1;
    Pass(view, 0);
  }
  EXPECT_EQ(host.maskUses, (std::vector<std::int32_t>{1, 0, 0}));
}

}  // namespace
