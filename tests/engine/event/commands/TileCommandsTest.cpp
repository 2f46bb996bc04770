/*
 * Runs tile painting, chip settings, tileset changes and the route switch through the interpreter
 * on a small map and checks the stored numbers. Painting writes cell values into the layers and
 * reshapes neighbouring autotiles, while the other commands change flags and tileset data in the
 * same global map state. Each test starts from a fresh 7 by 7 map with 100 chip flags. tileMode
 * and the data version alter how chip numbers are read, so several tests set them first.
 */
#include "tests/engine/event/commands/DataCommandTestSupport.h"

namespace datacmdtest {
namespace {

// The layer counts from 1 here, while At counts it from 0: Paint(1, ...) shows up in At(x, y).
EventCommand Paint(std::int32_t layer, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                   std::int32_t chip) {
  return MakeCommand(cmd::kTilePaint, 0, {layer, x, y, w, h, chip});
}

class TileCommandTest : public DataCommandTest {
 protected:
  PlainDataMapState& map = GetPlainDataMapState();
  void SetUp() override {
    DataCommandTest::SetUp();
    map.MakeMap(7, 7);
    // The size sets the range of valid chips: 99 is the last, so chip 100 is refused below.
    map.chipFlags.assign(100, 0);
  }
  std::int32_t At(std::int32_t x, std::int32_t y, std::int32_t layer = 0) {
    return map.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
  }
};

TEST_F(TileCommandTest, AutotileRectangleGetsItsShapes) {
  Run({Paint(1, 2, 2, 3, 3, 3)});
  // An autotile cell is (chip + 1) * 100000 plus four corner digits: top left, top right, bottom
  // left, bottom right. The centre has equal neighbours on all sides, so chip 3 gives 400000 +
  // 4444. The rectangle's top left cell has none above or to the left, giving 0, 2, 1, 4.
  EXPECT_EQ(At(3, 3), 404444);
  EXPECT_EQ(At(2, 2), 400214);
  EXPECT_EQ(At(4, 2), 402041);
  EXPECT_EQ(At(2, 4), 401402);
  EXPECT_EQ(At(4, 4), 404120);
  EXPECT_EQ(At(3, 2), 402244);
  EXPECT_EQ(At(1, 1), 0);
  EXPECT_EQ(At(5, 3), 0);
  EXPECT_EQ(At(3, 3, 1), 0);
  EXPECT_FALSE(map.layerCacheInvalid);
  EXPECT_TRUE(reports.empty());
}

TEST_F(TileCommandTest, NormalTileReshapesTheAutotilesAround) {
  map.tileMode = 1;
  Run({Paint(1, 2, 2, 3, 3, 3), Paint(1, 3, 3, 1, 1, 8)});
  EXPECT_EQ(At(3, 3), 0);
  // The cell below is no longer an autotile, so both lower corners fall from 4 to 2. At (2, 2)
  // just the diagonal neighbour is lost, which turns its last digit from 4 to 3.
  EXPECT_EQ(At(3, 2), 402222);
  EXPECT_EQ(At(2, 2), 400213);
  EXPECT_TRUE(map.layerCacheInvalid);
}

TEST_F(TileCommandTest, AutotileAtTheMapEdgeContinuesOutside) {
  Run({Paint(1, 0, 0, 7, 7, 5)});
  // Positions outside the map count as the same autotile, so even the corner cell closes with four
  // 4s.
  EXPECT_EQ(At(0, 0), 604444);
  EXPECT_EQ(At(6, 6), 604444);
}

TEST_F(TileCommandTest, RectangleIsBoundedAndOutOfRangeDoesNothing) {
  Run({Paint(1, 6, 1, 5, 1, 9)});  // chip 9 is normal chip 33: value 1
  for (std::int32_t x = 0; x < 7; ++x) EXPECT_EQ(At(x, 1), x == 6 ? 1 : 0) << x;
  Run({Paint(1, 1, 1, 1, 1, 0)});  // the first autotile is never reshaped
  EXPECT_EQ(At(1, 1), 104444);
  EXPECT_EQ(At(1, 2), 0);

  const std::vector<std::vector<std::vector<std::int32_t>>> before = map.layers;
  // Layers run from 1 to 3, so 0 and 4 are refused, as are x 7, y -1 and chip 100.
  const EventCommand nothing[] = {Paint(0, 1, 1, 1, 1, 9), Paint(4, 1, 1, 1, 1, 9), Paint(1, 7, 1, 1, 1, 9),
                                  Paint(1, 1, -1, 1, 1, 9), Paint(1, 1, 1, 1, 1, 100)};
  for (const EventCommand& command : nothing) Run({command});
  EXPECT_EQ(map.layers, before);
  Run({Paint(1, 1, 1, 0, 0, 9)});
  EXPECT_EQ(map.layers, before);
}

TEST_F(TileCommandTest, ChipFromAVariableOnOlderData) {
  SetV(3, 20);
  GetBasicData().shortSettings[15] = 220;
  Run({Paint(2, 0, 0, 1, 1, kVar + 3)});
  // For version 220 the variable's 20 is shifted by 16 to chip 36, a normal tile stored as 36 - 32
  // = 4. With 350 the number stays 20 and is an autotile.
  EXPECT_EQ(At(0, 0, 1), 4);  // chip 36
  GetBasicData().shortSettings[15] = 350;
  Run({Paint(2, 1, 0, 1, 1, kVar + 3)});
  EXPECT_EQ(At(1, 0, 1), 2101100);  // autotile 20, open below and to the sides
}

TEST_F(TileCommandTest, ChipSettingsAndTheirUndo) {
  map.savedChipFlags.assign(100, 7);
  Run({MakeCommand(cmd::kChipSetting, 0, {8, 0x55})});
  // Number 8 reaches flag 32 here and flag 33 once tileMode is 1; autotile numbers are passed as
  // negative values.
  EXPECT_EQ(map.chipFlags[32], 0x55);
  EXPECT_TRUE(map.tileFlagsChanged);
  map.tileMode = 1;
  Run({MakeCommand(cmd::kChipSetting, 0, {8, 0x66})});
  EXPECT_EQ(map.chipFlags[33], 0x66);
  Run({MakeCommand(cmd::kChipSetting, 0, {-11, 0x77})});  // autotile 8
  EXPECT_EQ(map.chipFlags[9], 0x77);
  // This number restores the whole flag list from savedChipFlags.
  Run({MakeCommand(cmd::kChipSetting, 0, {-1000000, 0})});
  EXPECT_EQ(map.chipFlags, std::vector<std::int32_t>(100, 7));
}

TEST_F(TileCommandTest, TilesetChangeAndRouteSwitch) {
  Tileset second;
  second.tilesetName = "Cave";
  second.imageFiles[0] = "MapChip/cave.png";
  second.imageFiles[31] = "MapChip/water.png";
  second.chipFlags = {1, 2, 3};
  second.chipTags = {4, 5};
  map.tilesets = {Tileset(), second};
  // Two tilesets exist, so number 5 is out of range and changes nothing.
  Run({MakeCommand(cmd::kTilesetChange, 0, {5})});
  EXPECT_FALSE(map.tileFlagsChanged);
  SetV(1, 1);
  map.tileMode = 1;
  Run({MakeCommand(cmd::kTilesetChange, 0, {kVar + 1})});
  EXPECT_EQ(map.tileset.tilesetName, "Cave");
  EXPECT_EQ(map.imageNames[31], "MapChip/water.png");
  EXPECT_EQ(map.chipFlags, (std::vector<std::int32_t>{1, 2, 3}));
  // The saved copy is replaced too, so a later undo returns to the new tileset's flags.
  EXPECT_EQ(map.savedChipFlags, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(map.tileTags, (std::vector<std::uint8_t>{4, 5}));
  EXPECT_TRUE(map.tileFlagsChanged && map.eventGraphicsChanged && map.layerCacheInvalid);

  Run({MakeCommand(cmd::kRouteSwitchOn, 0, {})});
  EXPECT_TRUE(map.routeSwitch);
  Run({MakeCommand(cmd::kRouteSwitchOff, 0, {})});
  EXPECT_FALSE(map.routeSwitch);
}

TEST_F(TileCommandTest, ChipNumbersFromVariables) {
  struct Case {
    std::int32_t editVersion;
    bool utf8;
    std::int32_t number, direction, want;
  };
  // Direction 1 adds 16 from number 16 up, and -1 takes it off again: 40 gives 24. Chip 20 lies in
  // the gap of 16 to 31 and yields -1. Negative numbers, direction 0 and version 230 with UTF-8
  // text pass through unchanged.
  const Case cases[] = {{220, true, 15, 1, 15}, {220, true, 16, 1, 32}, {350, false, 16, 1, 32},
                        {220, true, 20, -1, -1}, {220, true, 40, -1, 24}, {220, true, -3, -1, -3},
                        {220, true, 40, 0, 40},  {230, true, 16, 1, 16}, {230, true, 16, -1, 16}};
  for (const Case& c : cases) {
    GetBasicData().shortSettings[15] = static_cast<std::int16_t>(c.editVersion);
    GetBasicData().textIsUtf8 = c.utf8 ? 1 : 0;
    EXPECT_EQ(ConvertVariableChipNumber(c.number, c.direction), c.want) << c.number << " " << c.direction;
  }
  EXPECT_EQ(AutotileCornerCode(false, false, true), 0);
  EXPECT_EQ(AutotileCornerCode(true, false, true), 1);
  EXPECT_EQ(AutotileCornerCode(false, true, false), 2);
  EXPECT_EQ(AutotileCornerCode(true, true, false), 3);
  EXPECT_EQ(AutotileCornerCode(true, true, true), 4);
}

}  // namespace
}  // namespace datacmdtest
