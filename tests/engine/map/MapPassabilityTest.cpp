#include <gtest/gtest.h>

#include "engine/map/MapWorld.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::TheMap;

class MapPassabilityTest : public ::testing::Test {
 protected:
  MapTestScope scope;
  // A 10 x 8 map; chip c of the base image is tile value c and tile index c + 32.
  MapBuilder builder{10, 8};
  void Install() { builder.Install(TheMap()); }
};

TEST_F(MapPassabilityTest, InsideMapByColumnRowAndExtendedHeight) {
  Install();
  struct Case {
    int x, y;
    bool extended, inside;
  } cases[] = {{18, 0, false, true}, {19, 0, false, false}, {-1, 0, false, false},
               {0, -1, true, true},  {0, -1, false, false}, {0, 14, false, true}, {0, 15, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(TheMap().IsInsideMap(c.x, c.y, c.extended), c.inside) << c.x << "," << c.y;
  }
}

TEST_F(MapPassabilityTest, DirectionAndQuarterFlags) {
  // Tile (3, 3) covers half-tile columns 6, 7 and rows 6, 7; places with feet on row 6 or 7
  // have y = 5 or 6.
  struct Case {
    int flags;
    int x, y, d, step;
    bool passes;
  } cases[] = {
      {0x4, 6, 5, 6, 2, false},   // whole-tile step right onto a right-blocking tile
      {0x4, 7, 5, 6, 1, false},   // its right half refuses a half step right
      {0x4, 5, 5, 6, 1, true},    // the left half of the tile, reached from the tile before
      {0x4, 6, 5, 6, 1, false},   // x even: the left half refuses too
      {0x4, 6, 5, 4, 1, true},    // other directions pass
      {0x28, 6, 5, 2, 1, false},  // quarter mode: the top-left quarter is blocked
      {0x28, 7, 6, 2, 1, true},   // the bottom-right quarter is open
      {0x28, 6, 6, 2, 1, true},   // the bottom-left quarter is open
      {0x28, 6, 6, 2, 2, false},  // whole-tile steps refuse any quarter bit
      {0xF, 6, 5, 0, 1, false},   // impassable, even for the place itself
  };
  for (const Case& c : cases) {
    MapBuilder b(10, 8);
    b.Tile(0, 3, 3, 1).Flag(33, c.flags).Install(TheMap());
    EXPECT_EQ(TheMap().CanPassTile(c.x, c.y, c.d, c.step, false), c.passes)
        << std::hex << c.flags << std::dec << " at " << c.x << "," << c.y << " d" << c.d << " step" << c.step;
  }
}

TEST_F(MapPassabilityTest, LookingThroughUpperLayers) {
  // Layer 2 holds chip 2 over an impassable chip 3 on layer 0.
  builder.Tile(0, 3, 3, 3).Flag(35, 0xF).Tile(2, 3, 3, 2);
  struct Case {
    int upperFlags;
    bool canPass, passability;
  } cases[] = {{0x200, false, false}, {0x0, true, true}, {0x10, true, false}};
  for (const Case& c : cases) {
    builder.Flag(34, c.upperFlags).Install(TheMap());
    EXPECT_EQ(TheMap().CanPassTile(6, 5, 2, 1, false), c.canPass) << std::hex << c.upperFlags;
    EXPECT_EQ(TheMap().GetTilePassability(6, 6), c.passability) << std::hex << c.upperFlags;
  }
}

TEST_F(MapPassabilityTest, EmptyCellUsesIndexZero) {
  // Value -32 is tile index 0 on layer 0, and the upper layers are empty as well.
  builder.Tile(0, 1, 1, -32).Flag(0, 0xF).Install(TheMap());
  EXPECT_EQ(TheMap().GetMapTileId(2, 2, 0), 0);
  EXPECT_FALSE(TheMap().GetTilePassability(2, 2));
  EXPECT_TRUE(TheMap().GetTilePassability(0, 0));
}

TEST_F(MapPassabilityTest, TagsComeFromTheTopmostLayerWithATag) {
  // Place (5, 5): feet on cells (5, 6) in tile (2, 3) and (6, 6) in tile (3, 3).
  builder.Tile(2, 2, 3, 2).Tile(2, 3, 3, 3).Tag(34, 0).Tag(35, 5).Tile(1, 2, 3, 4).Tag(36, 7);
  builder.Install(TheMap());
  EXPECT_EQ(TheMap().GetTileTagAt(5, 5), 5);
  builder.Tag(35, 0).Install(TheMap());
  EXPECT_EQ(TheMap().GetTileTagAt(5, 5), 7);
  TheMap().currentMapId = -1;
  EXPECT_EQ(TheMap().GetTileTagAt(5, 5), 0);
}

TEST_F(MapPassabilityTest, BushNeedsBothFeetOnOneLayer) {
  builder.Tile(0, 2, 3, 2).Tile(0, 3, 3, 3).Flag(34, 0x40).Install(TheMap());
  EXPECT_FALSE(TheMap().IsBushTileAt(5, 5));
  builder.Flag(35, 0x40).Install(TheMap());
  EXPECT_TRUE(TheMap().IsBushTileAt(5, 5));
}

TEST_F(MapPassabilityTest, CounterTestLooksAroundTheCell) {
  builder.Tile(0, 4, 4, 6).Flag(38, 0x80).Install(TheMap());
  EXPECT_TRUE(TheMap().IsCounterTileAt(7, 7));   // column 8 is one to the right
  EXPECT_TRUE(TheMap().IsCounterTileAt(9, 8));   // column 8 is one to the left
  EXPECT_FALSE(TheMap().IsCounterTileAt(5, 8));  // two columns away
}

TEST_F(MapPassabilityTest, IndexesOutsideTheListsGiveNoFlagAndNoTag) {
  // Chip 5000 lies far beyond the 96 flags and tags of the tileset.
  builder.Tile(0, 3, 3, 5000).Install(TheMap());
  EXPECT_EQ(TheMap().GetTileTagAt(6, 5), 0);
  EXPECT_FALSE(TheMap().IsCounterTileAt(6, 6));
  EXPECT_FALSE(TheMap().CanPassTile(6, 5, 2, 1, false));
  EXPECT_FALSE(TheMap().GetTilePassability(6, 6));
}

TEST_F(MapPassabilityTest, LoopingMapsWrapEveryQuery) {
  builder.Loop(true, true).Tile(0, 0, 0, 1).Tag(33, 9).Install(TheMap());
  EXPECT_TRUE(TheMap().IsInsideMap(-5, -5, false));
  EXPECT_EQ(TheMap().GetMapTileId(20, 16, 0), 33);
  EXPECT_EQ(TheMap().GetMapTileId(-20, -16, 0), 33);
  EXPECT_EQ(TheMap().GetTileTagAt(-1, -1), 9);  // feet on columns 19 and 0 of row 0
}

}  // namespace
