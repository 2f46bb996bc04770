#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/data/maps/MapData.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/eventdata/NoticeRecorder.h"

namespace {

using Column = std::vector<std::int32_t>;
using Plain = std::vector<std::vector<std::vector<std::int32_t>>>;

// A 3 x 2 map whose cell (x, y) on layer l holds l * 100 + x * 10 + y.
MapData NumberedMap() {
  MapData map;
  map.header.width = 3;
  map.header.height = 2;
  map.layers.assign(3, std::vector<Column>(3, Column(2)));
  for (std::size_t l = 0; l < 3; ++l)
    for (std::size_t x = 0; x < 3; ++x)
      for (std::size_t y = 0; y < 2; ++y) map.layers[l][x][y] = static_cast<std::int32_t>(l * 100 + x * 10 + y);
  map.header.eventCount = 0;
  map.events.clear();
  return map;
}

const Plain kNumbered = {{{0, 1}, {10, 11}, {20, 21}}, {{100, 101}, {110, 111}, {120, 121}},
                         {{200, 201}, {210, 211}, {220, 221}}};

TEST(TileLayersTest, ReadColumnsShapeAndGrowOneByOneWithoutDisturbingTheOthers) {
  NoticeRecorder recorder;
  for (const bool lz4 : {true, false}) {
    MapFileOptions options;
    options.lz4 = lz4;
    MapData read;
    ASSERT_TRUE(ReadMapImage(read, WriteMapFileImage(NumberedMap(), options), "t.mps", "t.mps"));
    EXPECT_EQ(read.layers, kNumbered);
    const Plain plain = read.layers;
    EXPECT_EQ(plain, kNumbered);

    // A copy is a map of its own.
    TileLayers copy = read.layers;
    copy[1][1][0] = -5;
    EXPECT_EQ(read.layers[1][1][0], 110);
    EXPECT_FALSE(copy == read.layers);

    // Columns grown, refilled and shrunk one by one, as a save's section or a tile command does.
    read.layers[0][1].resize(4, 7);
    read.layers[0][2].assign(1, 9);
    read.layers[2].resize(2);
    read.layers[1][0][1] = 42;
    const Plain edited = {{{0, 1}, {10, 11, 7, 7}, {9}}, {{100, 42}, {110, 111}, {120, 121}},
                          {{200, 201}, {210, 211}}};
    EXPECT_EQ(read.layers, edited) << (lz4 ? "lz4" : "plain");

    // The layers outlive the map they were read with (the sanitizer checks the storage).
    TileLayers kept;
    kept.swap(read.layers);
    read = MapData();
    EXPECT_EQ(kept, edited);
    EXPECT_EQ(read.layers[2][19], Column(15, kNoTile));
  }
}

TEST(TileLayersTest, ANoTilesMapHasEmptyCellsAndAnEmptyMapNoColumns) {
  NoticeRecorder recorder;
  MapFileOptions options;
  options.noTiles = true;
  MapData read;
  ASSERT_TRUE(ReadMapImage(read, WriteMapFileImage(NumberedMap(), options), "t.mps", "t.mps"));
  EXPECT_EQ(read.layers, Plain(3, std::vector<Column>(3, Column(2, kNoTile))));

  MapData empty = NumberedMap();
  empty.header.width = 0;
  empty.layers.clear();
  ASSERT_TRUE(ReadMapImage(read, WriteMapFileImage(empty, {}), "t.mps", "t.mps"));
  EXPECT_EQ(read.layers, Plain(3));
}

}  // namespace
