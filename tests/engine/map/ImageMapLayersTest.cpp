#include "engine/map/ImageMapLayers.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <set>
#include <utility>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/map/MapWorld.h"
#include "engine/map/TilesetView.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tests/engine/map/RecordingViewHost.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::TheMap;

constexpr std::int32_t kNoImage = 100000;

class ImageMapLayersTest : public ::testing::Test {
 protected:
  MapTestScope scope;
  RecordingViewHost host;

  ImageMapLayersTest() {
    engine::ResetEngineGlobals();
    engine::StartUpState().ScreenWidth = 320;
    engine::StartUpState().ScreenHeight = 240;
    engine::StartUpState().ScreenScale = 1;
    engine::Rules().tileSize = 16;
    engine::ViewValues().imageMapMode = 1;
    engine::TheImageMapLists().Clear();
    engine::ImageMapChainRebuildFlag() = false;
  }
  ~ImageMapLayersTest() override {
    engine::TheImageMapLists().Clear();
    engine::ResetEngineGlobals();
  }

  // A map whose every cell of every layer is empty.
  static MapBuilder EmptyMap(std::int32_t w, std::int32_t h) {
    MapBuilder b(w, h);
    for (std::int32_t layer = 0; layer < 3; ++layer) {
      for (std::int32_t x = 0; x < w; ++x) {
        for (std::int32_t y = 0; y < h; ++y) b.Tile(layer, x, y, kNoImage);
      }
    }
    return b;
  }
  // Image i named "img<i>.png" of w x (h x count) pixels.
  void AddImage(std::int32_t i, std::int32_t w, std::int32_t h, std::int32_t count = 1, std::int32_t delay = 1,
                std::int32_t x = 0, std::int32_t y = 0) {
    const std::string name = "img" + std::to_string(i) + ".png";
    host.images[name] = {w, h * count};
    engine::TheImageMapLists().Set(i, name, x, y, count, delay);
  }
  void Pass(engine::TilesetView& view, std::uint8_t pass, std::int32_t row = -1) {
    if (pass == 0) engine::World().MapDrawRange[0] = engine::kDrawRangeUnset;
    view.DrawMapLayers(pass, row);
  }
  std::vector<int> Range() const {
    const int* r = engine::World().MapDrawRange;
    return std::vector<int>(r, r + 6);
  }
  // A map of 40 x 40 cells with every mix of images and priorities on the first two layers and
  // a few on the third; images 35 and 36 wait for pass 1 and pass 2, 34 and 36 are animated.
  // A sparse map leaves most cells empty, so that rows hold few draws, some none.
  void MixedImageMap(bool loops, bool sparse = false) {
    MapBuilder b = EmptyMap(40, 40);
    b.Loop(loops, loops);
    std::mt19937 random(17);
    std::mt19937 holes(23);
    for (int x = 0; x < 40; ++x) {
      for (int y = 0; y < 40; ++y) {
        if (sparse && holes() % 8 != 0) continue;
        b.Tile(0, x, y, 1 + static_cast<int>(random() % 4));
        if (random() % 2 == 0) b.Tile(1, x, y, 1 + static_cast<int>(random() % 4));
        if (random() % 5 == 0) b.Tile(2, x, y, 1 + static_cast<int>(random() % 4));
      }
    }
    b.Flag(36, 0x10).Flag(37, 0x100);
    b.Install(TheMap());
    AddImage(34, 16, 16, 4, 3);
    AddImage(35, 16, 16);
    AddImage(36, 20, 12, 2, 5, 3, -2);
    AddImage(37, 16, 16);
  }
  // One whole frame (pass 1 asked for the given rows from the view's first only) as every
  // draw's kind, corners and graph, in order.
  std::vector<std::vector<int>> Frame(engine::TilesetView& view, std::initializer_list<int> rows = {2, 3, 9}) {
    host.draws.clear();
    Pass(view, 0);
    for (const int row : rows) view.DrawMapLayers(1, view.OriginY() / 16 + row);
    view.DrawMapLayers(2, -1);
    std::vector<std::vector<int>> out;
    for (const RecordedDraw& d : host.draws) {
      if (d.op == "Blit" || d.op == "StretchF") out.push_back({d.op == "Blit", d.x1, d.y1, d.x2, d.y2, d.graph});
    }
    return out;
  }
  // The same frame drawn by a new view at the same place.
  std::vector<std::vector<int>> FreshFrame(const engine::TilesetView& like, std::initializer_list<int> rows = {2, 3, 9}) {
    engine::TilesetView view;
    view.SetOrigin(like.OriginX(), like.OriginY());
    return Frame(view, rows);
  }

  // The image (slot) and top-left corner of every draw.
  std::set<std::vector<int>> Drawn() const {
    std::set<std::vector<int>> out;
    for (const RecordedDraw& d : host.draws) out.insert({d.Slot(), d.Entry(), d.x1, d.y1});
    return out;
  }
};

TEST_F(ImageMapLayersTest, RangeFollowsZoomAndCentre) {
  struct Case {
    int zoom, centreX, centreY, screenW, xStart, xEnd, xOffset;
  } cases[] = {
      // a = 2, b = 6: (-50 x 160 / 16) / 50 - 2 = -12; (160 x 2 + 160) / 16 + 6 = 36, + 3.
      {50, 160, 120, 320, -12, 39, 12},
      // Zoom 100: one column left of the view wherever the centre is.
      {100, 0, 0, 320, -1, 23, 1},
      {100, 300, 200, 320, -1, 23, 1},
      // Zoom 10 spans 451 columns: centred on column 35 (-190 .. 261), cut to 150.
      {10, 320, 240, 640, -40, 109, 40},
  };
  MapBuilder b = EmptyMap(40, 40);
  b.Install(TheMap());
  engine::TilesetView view;
  for (const Case& c : cases) {
    engine::StartUpState().ScreenWidth = c.screenW;
    TheMap().zoom.currentPercent = c.zoom;
    TheMap().zoom.currentX = c.centreX;
    TheMap().zoom.currentY = c.centreY;
    Pass(view, 0);
    const std::vector<int> r = Range();
    EXPECT_EQ(r[0], c.xStart) << c.zoom << " " << c.centreX;
    EXPECT_EQ(r[2], c.xEnd) << c.zoom << " " << c.centreX;
    EXPECT_EQ(r[4], c.xOffset) << c.zoom << " " << c.centreX;
    EXPECT_LE(r[2] - r[0], 149);
    EXPECT_LE(r[3] - r[1], 149);
    if (c.zoom == 100) {
      EXPECT_EQ(r[1], -11);
      EXPECT_EQ(r[5], 11);
    }
  }
}

TEST_F(ImageMapLayersTest, EmptyMissingAndUnloadedImagesDrawNothing) {
  MapBuilder b = EmptyMap(40, 40);
  b.Tile(0, 1, 1, 104444)         // empty
      .Tile(0, 2, 1, 100000)      // empty
      .Tile(0, 3, 1, 3)           // image 36: beyond the lists
      .Tile(0, 4, 1, 200000)      // image 2: named, but no such file
      .Tile(0, 5, 1, 1)           // image 34: drawn
      .Tile(0, 6, 1, 300000);     // image 3: drawn
  b.Install(TheMap());
  AddImage(34, 16, 16);
  AddImage(3, 8, 8);
  engine::TheImageMapLists().Set(2, "missing.png", 0, 0, 1, 1);
  engine::TilesetView view;
  ASSERT_EQ(view.imageMap.wholeGraphs.size(), 35u);
  EXPECT_EQ(view.imageMap.wholeGraphs[2], 0);
  Pass(view, 0);
  const int s34 = host.slots["img34.png"], s3 = host.slots["img3.png"];
  EXPECT_EQ(Drawn(), (std::set<std::vector<int>>{{s34, 1, 80, 16}, {s3, 1, 96, 16}}));
  for (const RecordedDraw& d : host.draws) EXPECT_TRUE(d.transparent);
  EXPECT_EQ(host.blend, engine::kBlendNone);
  // The frame sizes: width x 10000 + the height of one frame.
  EXPECT_EQ(engine::TheImageMapLists().frameSizes[34], 16 * 10000 + 16);
  EXPECT_EQ(engine::TheImageMapLists().frameSizes[3], 8 * 10000 + 8);
}

TEST_F(ImageMapLayersTest, FrameIsTheCounterOverTheDelayModuloTheCount) {
  MapBuilder b = EmptyMap(40, 40);
  b.Tile(0, 0, 0, 1);
  b.Install(TheMap());
  AddImage(34, 16, 16, 4, 10);
  engine::TilesetView view;
  struct Case {
    int counter, entry;
  } cases[] = {{0, 1}, {9, 1}, {10, 2}, {39, 4}, {40, 1}, {75, 4}};
  for (const Case& c : cases) {
    TheMap().frameCounter = c.counter;
    host.draws.clear();
    Pass(view, 0);
    ASSERT_EQ(host.draws.size(), 1u);
    EXPECT_EQ(host.draws[0].Entry(), c.entry) << c.counter;
  }
}

TEST_F(ImageMapLayersTest, CountOrDelayBelowOneCountsAsOne) {
  MapBuilder b = EmptyMap(40, 40);
  b.Tile(0, 0, 0, 1);
  b.Install(TheMap());
  AddImage(34, 16, 16);
  // Lists set past the command (a loaded or edited state) can hold zeros or negatives.
  engine::TheImageMapLists().frameCounts[34] = 0;
  engine::TheImageMapLists().frameDelays[34] = -3;
  engine::TilesetView view;
  TheMap().frameCounter = 77;
  Pass(view, 0);
  ASSERT_EQ(host.draws.size(), 1u);
  EXPECT_EQ(host.draws[0].Entry(), 1);
}

TEST_F(ImageMapLayersTest, PriorityHoldsTheCellForItsPassAndPassOneDrawsOneRow) {
  MapBuilder b = EmptyMap(40, 40);
  // Cell (0,0): image 34 on layer 0 (priority 0), image 35 on layer 1 with priority 2.
  // Cell (1,0) and (1,3): image 36 with priority 1 (its row's pass 1).
  b.Tile(0, 0, 0, 1).Tile(1, 0, 0, 2).Tile(0, 1, 0, 3).Tile(0, 1, 3, 3);
  // The priority of image i is that of tile index i + 1.
  b.Flag(36, 0x10).Flag(37, 0x100);
  b.Install(TheMap());
  AddImage(34, 16, 16);
  AddImage(35, 16, 16);
  AddImage(36, 16, 16);
  engine::TilesetView view;
  const int s34 = host.slots["img34.png"], s35 = host.slots["img35.png"], s36 = host.slots["img36.png"];
  Pass(view, 0);
  EXPECT_EQ(Drawn(), (std::set<std::vector<int>>{{s34, 1, 0, 0}}));
  host.draws.clear();
  view.DrawMapLayers(1, 3);
  EXPECT_EQ(Drawn(), (std::set<std::vector<int>>{{s36, 1, 16, 48}}));
  host.draws.clear();
  view.DrawMapLayers(1, 0);
  EXPECT_EQ(Drawn(), (std::set<std::vector<int>>{{s36, 1, 16, 0}}));
  host.draws.clear();
  view.DrawMapLayers(1, 0);  // drawn already this frame
  EXPECT_TRUE(host.draws.empty());
  view.DrawMapLayers(2, -1);
  EXPECT_EQ(Drawn(), (std::set<std::vector<int>>{{s35, 1, 0, 0}}));
}

TEST_F(ImageMapLayersTest, ChainIsRebuiltWhenTheFirstCellMovesOrOnRequest) {
  MapBuilder b = EmptyMap(60, 60);
  b.Tile(0, 5, 5, 1).Tile(0, 30, 5, 1);
  b.Install(TheMap());
  AddImage(34, 16, 16);
  engine::TilesetView view;
  view.SetOrigin(0, 0);
  Pass(view, 0);
  EXPECT_EQ(view.imageMap.chainBuilds, 1);
  EXPECT_EQ(host.draws.size(), 1u);  // column 30 is beyond the 21 columns shown
  Pass(view, 0);
  EXPECT_EQ(view.imageMap.chainBuilds, 1);
  view.SetOrigin(16, 0);  // one column on
  Pass(view, 0);
  EXPECT_EQ(view.imageMap.chainBuilds, 2);
  view.SetOrigin(16, 0);
  Pass(view, 0);
  EXPECT_EQ(view.imageMap.chainBuilds, 2);
  // A tileset command changes the map's images: the flag forces the rebuild, once.
  TheMap().map.layers[0][10][5] = 1;
  engine::ImageMapChainRebuildFlag() = true;
  host.draws.clear();
  Pass(view, 0);
  EXPECT_EQ(view.imageMap.chainBuilds, 3);
  EXPECT_FALSE(engine::ImageMapChainRebuildFlag());
  EXPECT_EQ(Drawn(), (std::set<std::vector<int>>{{host.slots["img34.png"], 1, 64, 80},
                                                 {host.slots["img34.png"], 1, 144, 80}}));
}

// A view scrolled by whole cells draws the cells that came in without the chain its move asked
// for, which is then built when a walk first needs it: from the map as it was when asked for,
// as one built at once would be. Here the map changes in between, with nothing told, and the
// chain still jumps over the cell that was empty.
TEST_F(ImageMapLayersTest, AChainAskedForByAWholeCellMoveListsTheMapAsItWasThen) {
  MapBuilder b = EmptyMap(60, 60);
  b.Tile(0, 5, 5, 1).Tile(0, 12, 5, 1);
  b.Install(TheMap());
  AddImage(34, 16, 16);
  engine::TilesetView moved, arrived;
  const int slot = host.slots["img34.png"];
  moved.SetOrigin(0, 0);
  Frame(moved);
  Frame(moved);
  moved.SetOrigin(16, 0);
  Frame(moved);
  EXPECT_EQ(Drawn(), (std::set<std::vector<int>>{{slot, 1, 64, 80}, {slot, 1, 176, 80}}));
  arrived.SetOrigin(16, 0);
  Frame(arrived);
  TheMap().map.layers[0][8][5] = 1;
  for (engine::TilesetView* view : {&moved, &arrived}) {
    Frame(*view);
    EXPECT_EQ(Drawn(), (std::set<std::vector<int>>{{slot, 1, 64, 80}, {slot, 1, 176, 80}}));
  }
  // Asked for again when the first cell moves: the new cell is listed.
  moved.SetOrigin(32, 0);
  Frame(moved);
  moved.SetOrigin(16, 0);
  Frame(moved);
  EXPECT_EQ(Drawn(), (std::set<std::vector<int>>{{slot, 1, 64, 80}, {slot, 1, 112, 80}, {slot, 1, 176, 80}}));
}

TEST_F(ImageMapLayersTest, ZeroZoomRowsOutsideTheRangeAndAWiderRangeAreHandled) {
  MapBuilder b = EmptyMap(40, 40);
  b.Tile(0, 2, 3, 1).Tile(0, 15, 3, 1).Tile(0, 30, 3, 1);
  b.Install(TheMap());
  AddImage(34, 16, 16);
  engine::TilesetView view;
  // A zoom of 0 would divide the range by zero: nothing is drawn.
  TheMap().zoom.currentPercent = 0;
  Pass(view, 0);
  EXPECT_TRUE(host.draws.empty());
  // Zoom 200 around (0, 0): end (320 x 100 / 200) / 16 + 3 = 13, so column 15 is left out.
  TheMap().zoom.currentPercent = 200;
  Pass(view, 0);
  EXPECT_EQ(Range()[2], 13);
  EXPECT_EQ(host.draws.size(), 1u);
  host.draws.clear();
  // Back to 100 from the same first map cell: the range widens to 23 columns and the chain
  // with it, so column 15 is drawn too (column 30 stays beyond the range).
  TheMap().zoom.currentPercent = 100;
  Pass(view, 0);
  EXPECT_EQ(Range()[0], -1);
  EXPECT_EQ(Drawn(), (std::set<std::vector<int>>{{host.slots["img34.png"], 1, 32, 48},
                                                 {host.slots["img34.png"], 1, 240, 48}}));
  host.draws.clear();
  // Pass 1 for a row above the range (y start -11) or below its end (18) draws nothing.
  view.DrawMapLayers(1, -12);
  view.DrawMapLayers(1, 19);
  EXPECT_TRUE(host.draws.empty());
}

TEST_F(ImageMapLayersTest, UnscaledBlitsAtTheCellOtherwiseStretchesTheZoomedRectangle) {
  MapBuilder b = EmptyMap(40, 40);
  b.Tile(0, 2, 3, 1);
  b.Install(TheMap());
  AddImage(34, 20, 10, 2, 1, 4, -6);  // frames of 20 x 10, offsets (4, -6)
  struct Case {
    int scale, zoom, centreX, centreY;
    const char* op;
    int x1, y1, x2, y2;
  } cases[] = {
      // The cell (32, 48) plus the offsets.
      {1, 100, 0, 0, "Blit", 36, 42, 0, 0},
      // Scale 2: the cell doubled, the offsets not: (68, 90) - (108, 110).
      {2, 100, 0, 0, "StretchF", 68, 90, 108, 110},
      // Zoom 200 around (0, 0): every corner doubled from the origin.
      {1, 200, 0, 0, "StretchF", 72, 84, 112, 104},
      // Zoom 50 around (100, 100): v' = v + (v - 100) x -0.5.
      {1, 50, 100, 100, "StretchF", 68, 71, 78, 76},
      // Scale 2, zoom 150 around (10, 20): v' = v + (v - 2c) x 0.5.
      {2, 150, 10, 20, "StretchF", 92, 115, 152, 145},
  };
  engine::TilesetView view;
  for (const Case& c : cases) {
    engine::StartUpState().ScreenScale = c.scale;
    engine::StartUpState().ScreenWidth = 320 * c.scale;
    engine::StartUpState().ScreenHeight = 240 * c.scale;
    TheMap().zoom.currentPercent = c.zoom;
    TheMap().zoom.currentX = c.centreX;
    TheMap().zoom.currentY = c.centreY;
    host.draws.clear();
    Pass(view, 0);
    ASSERT_EQ(host.draws.size(), 1u) << c.scale << " " << c.zoom;
    const RecordedDraw& d = host.draws[0];
    EXPECT_EQ(d.op, c.op);
    EXPECT_EQ((std::vector<int>{d.x1, d.y1, d.x2, d.y2}), (std::vector<int>{c.x1, c.y1, c.x2, c.y2}))
        << c.scale << " " << c.zoom;
  }
}

TEST_F(ImageMapLayersTest, LoopingMapCrossingItsEdgeDrawsEveryVisibleCell) {
  // A looping map of 8 x 6 cells on a screen of 20 x 15: every cell shows several times,
  // the first screen column is the map's last one.
  MapBuilder b = EmptyMap(8, 6);
  b.Loop(true, true);
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 6; ++y) b.Tile(0, x, y, 1 + (x + y) % 2);
  }
  b.Install(TheMap());
  AddImage(34, 16, 16);
  AddImage(35, 16, 16);
  engine::TilesetView view;
  view.SetOrigin(0, 0);
  Pass(view, 0);
  const std::vector<int> r = Range();
  std::set<std::pair<int, int>> cells;
  for (const RecordedDraw& d : host.draws) {
    const int c = d.x1 / 16, row = d.y1 / 16;  // no scroll: cells on the 16-pixel grid
    EXPECT_EQ(d.Slot(), host.slots[(((c % 8 + 8) + (row % 6 + 6)) % 2) ? "img35.png" : "img34.png"]) << c << "," << row;
    cells.insert({c, row});
  }
  // Every cell of the range once: columns x start .. x end - 1, rows y start .. y end - 1.
  EXPECT_EQ(cells.size(), static_cast<std::size_t>((r[2] - r[0]) * (r[3] - r[1])));
  EXPECT_EQ(host.draws.size(), cells.size());
  EXPECT_EQ(*cells.begin(), (std::pair<int, int>{r[0], r[1]}));
  EXPECT_EQ(*cells.rbegin(), (std::pair<int, int>{r[2] - 1, r[3] - 1}));
}

// A frame drawn again with nothing changed repeats its draws (with the animation's frames of
// the moment), and every change since the last frame shows: each frame equals the one a new
// view draws of the same state, on the unscaled and the zoomed path, with pass 1 asked for
// only some rows.
TEST_F(ImageMapLayersTest, AFrameDrawnAgainEqualsANewViewsWhateverChanged) {
  MixedImageMap(true);
  auto frame = [&](engine::TilesetView& view) { return Frame(view); };
  auto fresh = [&](const engine::TilesetView& like) { return FreshFrame(like); };
  for (const int zoom : {100, 70}) {
    SCOPED_TRACE(zoom);
    TheMap().zoom.currentPercent = zoom;
    TheMap().zoom.currentX = 150;
    TheMap().zoom.currentY = 110;
    TheMap().frameCounter = 0;
    engine::TilesetView view;
    view.SetOrigin(16 * 5 + 3, 16 * 7);
    const auto first = frame(view);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(frame(view), first);
    EXPECT_EQ(frame(view), first);
    EXPECT_EQ(fresh(view), first);
    // The animation moves on.
    TheMap().frameCounter = 7;
    auto now = frame(view);
    EXPECT_NE(now, first);
    EXPECT_EQ(now, fresh(view));
    // Each change below comes after frames that replay the one before it.
    auto still = [&] {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(view), fresh(view)) << i;
    };
    still();
    // A cell changed in the map itself, with nothing told.
    TheMap().map.layers[0][7][9] = 104444;
    TheMap().map.layers[2][8][9] = 4;
    still();
    // An image's offsets changed in the lists.
    engine::TheImageMapLists().offsetsX[34] = 5;
    still();
    // The view moved a pixel, then a cell.
    view.SetOrigin(view.OriginX() + 1, view.OriginY());
    still();
    view.SetOrigin(view.OriginX() + 16, view.OriginY() + 16);
    still();
    // The view scrolls every frame, across cell edges too, while the animation runs on: a
    // scroll within a cell replays the draws kept from the frame before, placed anew, and a
    // frame that crosses into the next cell keeps its draws for the frames after it.
    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{-3, 0}}) {
      for (int i = 0; i < 20; ++i) {
        view.SetOrigin(view.OriginX() + dx, view.OriginY() + dy);
        ++TheMap().frameCounter;
        EXPECT_EQ(frame(view), fresh(view)) << dx << "," << dy << " " << i;
        EXPECT_TRUE(view.imageMap.pass0DrawsKept) << dx << "," << dy << " " << i;
      }
    }
    // A view that moves a cell or more every frame reuses the draws kept for the cells it
    // still shows, and keeps its own.
    for (int i = 0; i < 4; ++i) {
      view.SetOrigin(view.OriginX() + 16 + i, view.OriginY() + 17);
      ++TheMap().frameCounter;
      EXPECT_EQ(frame(view), fresh(view)) << i;
      EXPECT_TRUE(view.imageMap.pass0DrawsKept) << i;
    }
    // One that jumps farther than its range every frame shows no cell it showed before: after
    // the first such frame it keeps nothing, and still draws what a new view draws.
    for (int i = 0; i < 4; ++i) {
      view.SetOrigin(view.OriginX() + 16 * 41 + i, view.OriginY() - 16 * 43);
      ++TheMap().frameCounter;
      EXPECT_EQ(frame(view), fresh(view)) << i;
      if (i > 0) {
        EXPECT_FALSE(view.imageMap.pass0DrawsKept) << i;
      }
    }
    // Slowing down to within a cell, the view keeps and replays its draws again.
    for (int i = 0; i < 3; ++i) {
      view.SetOrigin(view.OriginX() + 1, view.OriginY());
      ++TheMap().frameCounter;
      EXPECT_EQ(frame(view), fresh(view)) << i;
      if (i > 0) {
        EXPECT_TRUE(view.imageMap.pass0DrawsKept) << i;
      }
    }
    engine::TheImageMapLists().offsetsX[34] = 0;
    TheMap().map.layers[0][7][9] = 1;
    TheMap().map.layers[2][8][9] = kNoImage;
  }
}

// A view scrolled by whole cells (alone or with part of one, in every direction and
// diagonally, by one cell or several, across a looping map's edge or past the edge of one that
// does not loop, where pass 0 leaves out the rows beyond the map and pass 1 still walks them)
// reuses what it drew of the cells it still shows: every frame equals a new view's, and the
// range's cells move with it rather than being made anew. On a sparse map a row's kept draws
// and pending cells often start or end at the columns that leave the view, or lie all outside
// them.
TEST_F(ImageMapLayersTest, AViewMovedByWholeCellsDrawsAsANewView) {
  struct Move {
    int dx, dy;  // pixels
  };
  const Move moves[] = {{16, 0},  {-16, 0},  {0, 16},   {0, -16},     {16, 16},      {-16, -16},  {16, -16},
                        {-16, 16}, {48, 0},  {0, -32},  {32, 48},     {-64, -16},    {16 + 5, 0}, {-5, -16 - 3},
                        {-16 * 9, 16 * 7}};
  struct Case {
    bool loops;
    int zoom, startX, startY;
    bool sparse;
  } cases[] = {
      // Near the map's top-left corner: the moves up and left cross its edge.
      {true, 100, 16 * 1 + 3, 16 * 2, false},
      {true, 70, 16 * 38, 16 * 1 + 7, false},
      {false, 100, 16 * 2, 16 * 1, false},
      {false, 70, 16 * 30 + 9, 16 * 10, false},
      {true, 70, 16 * 3, 16 * 5 + 2, true},
      {false, 100, 16 * 20 + 4, 16 * 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.loops << " " << c.zoom << " " << c.startX << "," << c.startY << " "
                                    << c.sparse);
    MixedImageMap(c.loops, c.sparse);
    TheMap().zoom.currentPercent = c.zoom;
    TheMap().zoom.currentX = 150;
    TheMap().zoom.currentY = 110;
    TheMap().frameCounter = 0;
    engine::TilesetView view;
    view.SetOrigin(c.startX, c.startY);
    const auto rows = {-14, -3, 2, 9, 16, 40};
    EXPECT_EQ(Frame(view, rows), FreshFrame(view, rows));
    EXPECT_EQ(Frame(view, rows), FreshFrame(view, rows));
    const int cellBuilds = view.imageMap.cellBuilds;
    for (const Move& m : moves) {
      for (int i = 0; i < 3; ++i) {
        view.SetOrigin(view.OriginX() + m.dx, view.OriginY() + m.dy);
        ++TheMap().frameCounter;
        EXPECT_EQ(Frame(view, rows), FreshFrame(view, rows)) << m.dx << "," << m.dy << " " << i;
        EXPECT_TRUE(view.imageMap.pass0DrawsKept) << m.dx << "," << m.dy << " " << i;
      }
    }
    EXPECT_EQ(view.imageMap.cellBuilds, cellBuilds);
    // A cell the view still shows changed in the map, with nothing told, as the view moves.
    auto wrap = [](int v) { return static_cast<std::size_t>((v % 40 + 40) % 40); };
    TheMap().map.layers[1][wrap(view.OriginX() / 16 + 3)][wrap(view.OriginY() / 16 + 4)] = 3;
    // On a sparse map the cell may have been empty on every layer: the chain skips it until it
    // is built again, which a change to the map asks for (before a new view's load asks too).
    if (c.sparse) engine::ImageMapChainRebuildFlag() = true;
    view.SetOrigin(view.OriginX() + 16, view.OriginY());
    const auto changed = Frame(view, rows);
    EXPECT_EQ(changed, FreshFrame(view, rows));
    // An image's offsets changed in the lists as the view moves.
    engine::TheImageMapLists().offsetsY[36] = 4;
    view.SetOrigin(view.OriginX(), view.OriginY() - 16);
    EXPECT_EQ(Frame(view, rows), FreshFrame(view, rows));
    view.SetOrigin(view.OriginX() - 16, view.OriginY() - 16);
    EXPECT_EQ(Frame(view, rows), FreshFrame(view, rows));
    engine::TheImageMapLists().Clear();
  }
}

}  // namespace
