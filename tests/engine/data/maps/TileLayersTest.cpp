#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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

// Names of one to four bytes put the tiles of an LZ4 body at each of the four offsets modulo
// four; with nonzero seeds the reader also sums the body for the checksum.
TEST(TileLayersTest, LZ4TilesReadAtEveryNameLengthStayIntactWhileOtherMapsComeAndGo) {
  NoticeRecorder recorder;
  for (const std::string name : {"a", "ab", "abc", "abcd"}) {
    SCOPED_TRACE(name);
    MapFileOptions options;
    options.seeds = {3, 5, 7};
    MapData numbered = NumberedMap();
    numbered.header.name = name;
    const auto image = WriteMapFileImage(numbered, options);

    MapData first;
    ASSERT_TRUE(ReadMapImage(first, image, "t.mps", "t.mps"));
    EXPECT_EQ(first.header.name, name);
    EXPECT_EQ(first.layers, kNumbered);
    {
      // A second map read and dropped while the first lives, then a third that may take
      // the dropped one's storage: the first keeps its cells, and its edits stay its own.
      MapData second;
      ASSERT_TRUE(ReadMapImage(second, image, "t.mps", "t.mps"));
      second.layers[0][0][0] = -1;
    }
    MapData third;
    ASSERT_TRUE(ReadMapImage(third, image, "t.mps", "t.mps"));
    first.layers[2][2][1] = 7;
    EXPECT_EQ(third.layers, kNumbered);
    EXPECT_EQ(first.layers[2][2][1], 7);
    EXPECT_EQ(first.layers[0][0][0], 0);
  }
}

}  // namespace
