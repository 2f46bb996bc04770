/*
 * Writes sample maps to map file images with the test-side writer and checks what ReadMapImage
 * makes of them. SampleMap, Event and Page build a map whose values differ from place to place,
 * and ExpectSameMap compares it with the result field by field. Further tests damage single bytes
 * or cut the image short, and check the refusal, the state of the map and the notices recorded.
 * The rest covers missing files, the defaults of a new map and the OptionBytes container.
 */
#include "engine/data/maps/MapData.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/eventdata/EventDataWriter.h"
#include "tools/eventdata/NoticeRecorder.h"

namespace {

EventPage Page(std::int32_t code, std::uint8_t startType) {
  EventPage page;
  page.graphicNumber = 7;
  page.graphicFile = "CharaChip/人物.png";
  page.direction = 8;
  page.pattern = 2;
  page.opacity = 200;
  page.blendMode = 1;
  page.startType = startType;
  page.conditionFlags = {0x21, 0x01, 0x20, 0x20};
  page.conditionVariables = {2000000, 1100003, 0, 0};
  page.conditionValues = {5, 9190002, 0, 0};
  page.moveRoute.moveType = 2;
  page.moveRoute.commands = {{1, {}, ""}, {20, {3}, "abc"}};
  page.commandList = {MakeCommand(code, 0, {1, 2}, {"text"}), MakeCommand(0)};
  page.commandList.back().args = {-1};
  // Matches the two commands above; BrokenFilesAreUnreadableMapsNeverReadPastTheirEnd looks for
  // this 2 in the image to confirm its computed offset.
  page.commandCount = 2;
  page.pageOptions = {1, 2, 3, 4};
  return page;
}

MapEvent Event(std::int32_t id, std::int32_t pages) {
  MapEvent event;
  event.eventId = id;
  event.name = "EV" + std::to_string(id);
  event.x = id;
  event.y = id + 1;
  event.eventOptions = {9, 8};
  // A new event already holds one default page, which would otherwise stay in front of the pages
  // added here.
  event.pages.clear();
  // Command code and start type both follow the page index, so pages read in the wrong order are
  // noticed.
  for (std::int32_t k = 0; k < pages; ++k) event.pages.push_back(Page(100 + k, k));
  event.pageCount = pages;
  return event;
}

MapData SampleMap(std::int32_t width = 5, std::int32_t height = 4) {
  MapData map;
  map.header.name = "はじまりの村";
  map.header.tilesetNumber = 2;
  map.header.width = width;
  map.header.height = height;
  // Tiles are indexed as layer, x, y, so the outer vector of a layer has one entry per column.
  map.layers.assign(3, std::vector<std::vector<std::int32_t>>(
                           static_cast<std::size_t>(width), std::vector<std::int32_t>(
                                                                static_cast<std::size_t>(height))));
  // Each cell gets its own number at the default size: layer 2, x 4, y 3 holds 2043. Swapped axes
  // or layers therefore cannot pass as equal.
  for (std::size_t l = 0; l < 3; ++l)
    for (std::int32_t x = 0; x < width; ++x)
      for (std::int32_t y = 0; y < height; ++y) map.layers[l][x][y] = static_cast<std::int32_t>(l * 1000 + x * 10 + y);
  // The ids ascend because the reader sorts events by id, while ExpectSameMap compares them by
  // position.
  map.events = {Event(1, 1), Event(3, 2), Event(4, 3)};
  map.header.eventCount = 3;
  return map;
}

void ExpectSamePage(const EventPage& read, const EventPage& page) {
  EXPECT_EQ(read.graphicNumber, page.graphicNumber);
  EXPECT_EQ(read.graphicFile, page.graphicFile);
  EXPECT_EQ(read.direction, page.direction);
  EXPECT_EQ(read.pattern, page.pattern);
  EXPECT_EQ(read.opacity, page.opacity);
  EXPECT_EQ(read.blendMode, page.blendMode);
  EXPECT_EQ(read.startType, page.startType);
  EXPECT_EQ(read.conditionFlags, page.conditionFlags);
  EXPECT_EQ(read.conditionVariables, page.conditionVariables);
  EXPECT_EQ(read.conditionValues, page.conditionValues);
  EXPECT_EQ(read.moveRoute, page.moveRoute);
  EXPECT_EQ(read.commandCount, static_cast<std::int32_t>(page.commandList.size()));
  // A failed ASSERT leaves only this helper, which is enough to keep the loop below from indexing
  // past a shorter list; the calling test carries on.
  ASSERT_EQ(read.commandList.size(), page.commandList.size());
  for (std::size_t i = 0; i < page.commandList.size(); ++i) {
    EXPECT_EQ(read.commandList[i].args, page.commandList[i].args);
    EXPECT_EQ(read.commandList[i].stringArgs, page.commandList[i].stringArgs);
  }
  EXPECT_EQ(read.pageOptions, page.pageOptions);
}

void ExpectSameMap(const MapData& read, const MapData& map) {
  EXPECT_EQ(read.header.name, map.header.name);
  EXPECT_EQ(read.header.tilesetNumber, map.header.tilesetNumber);
  EXPECT_EQ(read.header.width, map.header.width);
  EXPECT_EQ(read.header.height, map.header.height);
  EXPECT_EQ(read.header.eventCount, map.header.eventCount);
  EXPECT_EQ(read.layers, map.layers);
  ASSERT_EQ(read.events.size(), map.events.size());
  for (std::size_t e = 0; e < map.events.size(); ++e) {
    const MapEvent& a = read.events[e];
    const MapEvent& b = map.events[e];
    EXPECT_EQ(a.eventId, b.eventId);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.pageCount, b.pageCount);
    EXPECT_EQ(a.eventOptions, b.eventOptions);
    ASSERT_EQ(a.pages.size(), b.pages.size());
    for (std::size_t k = 0; k < b.pages.size(); ++k) ExpectSamePage(a.pages[k], b.pages[k]);
  }
}

class MapFileTest : public ::testing::Test {
 protected:
  // Made anew for each test. Tests that expect one notice per case declare a further recorder
  // inside the loop, which then receives the notices of that case.
  NoticeRecorder recorder;
  MapData read;
};

TEST_F(MapFileTest, EveryStorageAndVersionReadsBackTheSameMap) {
  const MapData map = SampleMap();
  struct Case {
    bool lz4;
    std::uint8_t version;
    std::array<std::uint8_t, 3> seeds;
    bool scrambled;
  };
  // Mixes both storages, the three accepted versions 101 to 103, and seeds with and without
  // scrambling. Each combination must give back the same map without a notice or an end code.
  const Case cases[] = {
      {true, 101, {0, 0, 0}, false},  {false, 101, {0, 0, 0}, false},
      {true, 102, {3, 0, 0}, false},  {false, 103, {0, 7, 0}, false},
      {true, 103, {11, 22, 33}, true}, {false, 102, {1, 2, 3}, true},
  };
  for (const Case& c : cases) {
    MapFileOptions options;
    options.lz4 = c.lz4;
    options.version = c.version;
    options.seeds = c.seeds;
    options.scrambled = c.scrambled;
    MapData out;
    ASSERT_TRUE(ReadMapImage(out, WriteMapFileImage(map, options), "Data/MapData/m.mps", "m.mps"))
        << c.lz4 << int(c.version);
    ExpectSameMap(out, map);
  }
  EXPECT_TRUE(recorder.notices.empty());
  EXPECT_TRUE(recorder.endCodes.empty());
}

TEST_F(MapFileTest, AStorageOtherThan101IsAnUncompressedBody) {
  MapFileOptions options;
  options.lz4 = false;
  options.version = 101;
  auto image = WriteMapFileImage(SampleMap(), options);
  for (std::uint8_t storage : {102, 103, 0}) {
    // Byte 20 selects the storage. The body stays as written, so the load succeeds only if these
    // values are taken as uncompressed.
    image[20] = storage;
    ASSERT_TRUE(ReadMapImage(read, image, "p", "n")) << int(storage);
  }
}

TEST_F(MapFileTest, MissingTilesLeaveEveryCellEmpty) {
  MapFileOptions options;
  options.noTiles = true;
  ASSERT_TRUE(ReadMapImage(read, WriteMapFileImage(SampleMap(), options), "p", "n"));
  ASSERT_EQ(read.layers.size(), 3u);
  ASSERT_EQ(read.layers[2].size(), 5u);
  // The layers keep the size from the header, 5 columns of 4 cells, so code that indexes tiles
  // needs no special case for a file without them.
  EXPECT_EQ(read.layers[2][4], std::vector<std::int32_t>(4, kNoTile));
  EXPECT_EQ(read.events.size(), 3u);
}

TEST_F(MapFileTest, EventsAreSortedByIdKeepingTheFileOrderOfEqualIds) {
  MapData map = SampleMap();
  // The ids 5, 2, 9, 2 must come out as 2, 2, 5, 9. The names tell the two events with id 2 apart,
  // and the index lookup returns the first of them.
  map.events = {Event(5, 1), Event(2, 1), Event(9, 1), Event(2, 1)};
  map.events[1].name = "first 2";
  map.events[3].name = "second 2";
  ASSERT_TRUE(ReadMapImage(read, WriteMapFileImage(map), "p", "n"));
  std::vector<std::int32_t> ids;
  for (const auto& e : read.events) ids.push_back(e.eventId);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 2, 5, 9}));
  EXPECT_EQ(read.events[0].name, "first 2");
  EXPECT_EQ(read.events[1].name, "second 2");
  EXPECT_EQ(FindMapEventIndex(read, 2), 0);
  EXPECT_EQ(FindMapEventIndex(read, 9), 3);
  EXPECT_EQ(FindMapEventIndex(read, 4), -1);
}

TEST_F(MapFileTest, PageCountZeroKeepsTheDefaultPageAndShortOptionsKeepTheirTail) {
  MapData map = SampleMap();
  map.events = {Event(1, 0), Event(2, 1)};
  map.events[1].pages[0].pageOptions = {7};
  ASSERT_TRUE(ReadMapImage(read, WriteMapFileImage(map), "p", "n"));
  // pageCount and pages.size() differ here: the count stays 0 as stored, while the default page
  // with its command of code 0 remains. Code that loops must choose the right one.
  EXPECT_EQ(read.events[0].pageCount, 0);
  ASSERT_EQ(read.events[0].pages.size(), 1u);
  EXPECT_EQ(read.events[0].pages[0].commandList[0].code(), 0);
  // One stored byte replaces only the first of the three default bytes.
  EXPECT_EQ(read.events[1].pages[0].pageOptions, (std::vector<std::uint8_t>{7, 0, 0}));
}

TEST_F(MapFileTest, PageOptionsOfEveryCountReadBackPaddedToThree) {
  // Counts held in place and counts past the eight that are; stored bytes 1, 2, 3, ...
  for (std::size_t count : {0, 1, 2, 3, 4, 8, 9, 12, 40}) {
    MapData map = SampleMap();
    std::vector<std::uint8_t> stored(count);
    for (std::size_t i = 0; i < count; ++i) stored[i] = static_cast<std::uint8_t>(i + 1);
    map.events[1].pages[1].pageOptions = stored;
    std::vector<std::uint8_t> expected = stored;
    // Lists shorter than three bytes are filled up with zeros; longer ones come back unchanged.
    if (expected.size() < 3) expected.resize(3, 0);
    for (bool lz4 : {false, true}) {
      MapFileOptions options;
      options.lz4 = lz4;
      ASSERT_TRUE(ReadMapImage(read, WriteMapFileImage(map, options), "p", "n")) << count;
      EXPECT_EQ(read.events[1].pages[1].pageOptions, expected) << count << " lz4 " << lz4;
      // The page before it in the same event must keep its own four bytes. As read is reused for
      // every count, this also shows that a load replaces the former contents.
      EXPECT_EQ(read.events[1].pages[0].pageOptions, (std::vector<std::uint8_t>{1, 2, 3, 4}))
          << count;
    }
  }
}

// Offset, in an uncompressed file, of the first page's command count of SampleMap().
std::size_t FirstCommandCountOffset(const MapData& map) {
  // 25 bytes precede the body. The name takes a four-byte length, its bytes and one more; the 16
  // after it are tileset, width, height and event count; then come three layers of four-byte
  // cells, 3 * 5 * 4 * 4 = 240 bytes for the sample.
  std::size_t at = 25 + 4 + map.header.name.size() + 1 + 16 +
                   3 * map.header.width * map.header.height * 4;
  const MapEvent& e = map.events[0];
  at += 1 + 4 + 4 + 4 + e.name.size() + 1 + 12 + 4 + e.eventOptions.size();
  const EventPage& p = e.pages[0];
  // After the graphic name come five one-byte fields from direction to startType, four condition
  // flags, and four variables and four values of four bytes each.
  at += 1 + 4 + 4 + p.graphicFile.size() + 1 + 5 + 4 + 16 + 16;
  DataBytes route;
  // The route has a variable length, so it is written to a scratch buffer and measured instead of
  // being added up by hand.
  WriteMoveRoute(route, p.moveRoute);
  return at + route.size();
}

TEST_F(MapFileTest, BrokenFilesAreUnreadableMapsNeverReadPastTheirEnd) {
  const MapData map = SampleMap();
  MapFileOptions plain;
  plain.lz4 = false;
  const auto good = WriteMapFileImage(map, plain);
  const std::size_t commands = FirstCommandCountOffset(map);
  // Guards the computed offset: if the layout changes, the test stops here instead of patching an
  // unrelated byte.
  ASSERT_EQ(good[commands], 2);
  struct Case {
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  };
  // Numbers are stored low byte first. The name length is 513, one over the limit. The huge width
  // is 4194304, which with height 4 would need about 201 million bytes of tiles. A width of
  // 2147483647 with height 0 needs no tile bytes at all, so comparing with the bytes left cannot
  // catch it, yet it asks for that many columns.
  const Case cases[] = {
      {"version 100", 24, {100}},
      {"version 104", 24, {104}},
      {"command count 0", commands, {0, 0, 0, 0}},
      {"negative command count", commands, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"negative width", 25 + 4 + map.header.name.size() + 1 + 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"negative event count", 25 + 4 + map.header.name.size() + 1 + 12, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"name over 512 bytes", 25, {0x01, 0x02, 0, 0}},
      {"huge map", 25 + 4 + map.header.name.size() + 1 + 4, {0x00, 0x00, 0x40, 0}},
      {"endless width of no height", 25 + 4 + map.header.name.size() + 1 + 4,
       {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    NoticeRecorder local;
    auto image = good;
    std::memcpy(image.data() + c.offset, c.bytes.data(), c.bytes.size());
    // Starts from a filled map, so the empty events and layers below can only come from the failed
    // load.
    read = SampleMap();
    EXPECT_FALSE(ReadMapImage(read, image, "p", "Map001.mps")) << c.what;
    // The failed load leaves the emptied state, never a part of the file.
    EXPECT_TRUE(read.events.empty()) << c.what;
    EXPECT_TRUE(read.layers.empty()) << c.what;
    ASSERT_EQ(local.notices.size(), 1u) << c.what;
    EXPECT_EQ(local.notices[0].first, "マップ移動エラー");
    EXPECT_NE(local.notices[0].second.find("Map001.mps"), std::string::npos);
  }
  // Tries every proper prefix of the good image, from no bytes to all but the last, so a missing
  // final byte must be refused too.
  for (std::size_t size = 0; size < good.size(); ++size) {
    NoticeRecorder local;
    EXPECT_FALSE(ReadMapImage(read, std::vector<std::uint8_t>(good.begin(), good.begin() + size),
                              "p", "n"))
        << size;
  }
}

TEST_F(MapFileTest, CompressedBodiesMustDecodeToTheirDeclaredSize) {
  // The default options give a compressed image: decoded size at byte 25, block size at 29 and the
  // block itself from 33.
  const auto good = WriteMapFileImage(SampleMap());
  auto setInt = [](std::vector<std::uint8_t>& image, std::size_t at, std::int32_t value) {
    // Stores the value low byte first, so -5 becomes FB FF FF FF.
    for (int k = 0; k < 4; ++k) image[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
  };
  std::int32_t plain = 0;
  std::memcpy(&plain, good.data() + 25, 4);
  struct Case {
    const char* what;
    std::size_t at;
    std::int32_t value;
  };
  // The decoded size must match exactly: one more leaves the output short, one less leaves it no
  // room. A block size of 1048576 is larger than the whole image, and no block this small can
  // expand to 2147483647 bytes.
  const Case cases[] = {
      {"declared size one larger", 25, plain + 1},
      {"declared size one smaller", 25, plain - 1},
      {"negative declared size", 25, -1},
      {"block size beyond the file", 29, 1 << 20},
      {"negative block size", 29, -5},
      {"declared size beyond any block", 25, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    NoticeRecorder local;
    auto image = good;
    setInt(image, c.at, c.value);
    EXPECT_FALSE(ReadMapImage(read, image, "p", "n")) << c.what;
    EXPECT_EQ(local.notices.size(), 1u) << c.what;
  }
  auto garbled = good;
  // Starts behind the two size fields, so they stay valid and the damage has to be noticed in the
  // block itself.
  for (std::size_t i = 33; i < garbled.size(); i += 3) garbled[i] ^= 0x5A;
  EXPECT_FALSE(ReadMapImage(read, garbled, "p", "n"));
}

TEST_F(MapFileTest, ChecksumFailureEndsTheProgram) {
  MapFileOptions options;
  options.seeds = {1, 0, 0};
  auto image = WriteMapFileImage(SampleMap(), options);
  // Changes one bit after the image was written with a nonzero first seed, so the stored checksum
  // no longer matches.
  image[2] ^= 0x40;
  EXPECT_FALSE(ReadMapImage(read, image, "Data/m.mps", "m.mps"));
  // The recorder only notes the end code, so control returns to the reader, which must still
  // report failure.
  EXPECT_EQ(recorder.endCodes, std::vector<int>{1});
}

TEST_F(MapFileTest, MissingFilesShowWhichNameWasMissing) {
  GetDataServices().loadFile = [](const std::string&, std::vector<std::uint8_t>&) { return false; };
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"", "マップファイル名が設定されていないマップに移動しようとしました。"},
      {"<<ERROR>>",
       "マップファイル名が設定されていないマップに移動しようとしました。\r\n* TIPS:「セーブ」でなく「セーブデータへの書き込み」処理で【新規に】作成されたデータをロードした可能性があります。それはロードできません。"},
      {"MapData/Map009.mps", "マップファイル Data/MapData/Map009.mps がありません"},
  };
  for (const Case& c : cases) {
    NoticeRecorder local;
    GetDataServices().loadFile = [](const std::string&, std::vector<std::uint8_t>&) {
      return false;
    };
    MapData untouched = SampleMap();
    EXPECT_FALSE(ReadMapFile(untouched, c.name));
    // A file that cannot be loaded leaves the caller's map as it was, unlike a file that loads but
    // cannot be parsed, which empties it.
    ExpectSameMap(untouched, SampleMap());
    ASSERT_EQ(local.notices.size(), 1u);
    EXPECT_EQ(local.notices[0].first, "読み込みエラー");
    EXPECT_EQ(local.notices[0].second, c.text);
  }
}

TEST(MapDataTest, ANewMapHoldsDefaultLayersAndHeader) {
  NoticeRecorder recorder;
  MapData map;
  EXPECT_EQ(map.header.name, "なし");
  ASSERT_EQ(map.layers.size(), 3u);
  // The default size is 20 columns of 15 cells, without tiles.
  ASSERT_EQ(map.layers[0].size(), 20u);
  EXPECT_EQ(map.layers[0][19], std::vector<std::int32_t>(15, kNoTile));
  MapEvent event;
  EXPECT_EQ(event.pages.size(), 1u);
  EXPECT_EQ(event.pages[0].moveRoute, DefaultPageMoveRoute());
  EXPECT_EQ(event.pages[0].pageOptions.size(), 3u);
}

}  // namespace

namespace {

TEST(MapDataTest, PageOptionBytesBehaveAsAVectorInPlaceAndBeyond) {
  using Bytes = std::vector<std::uint8_t>;
  for (std::size_t count : {0, 3, 8, 9, 30}) {
    Bytes values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<std::uint8_t>(200 + i);
    // Compares OptionBytes with a plain vector through the same steps. Up to eight bytes are held
    // in place, so 8 and 9 test both sides of that limit.
    OptionBytes bytes = values;
    EXPECT_EQ(bytes, values) << count;
    EXPECT_EQ(bytes.empty(), count == 0);
    OptionBytes copy = bytes;
    if (count > 0) copy[0] = 1;  // the copy holds bytes of its own
    EXPECT_EQ(bytes, values) << count;
    OptionBytes moved = std::move(copy);
    // The moved-from object must be empty, also when its bytes were held in place and had to be
    // copied.
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved.size(), count);
    // Assigning over the moved bytes must bring back the first value, which was 1 in the copy.
    moved = bytes;
    EXPECT_EQ(moved, bytes);
    // Growing keeps the bytes held and adds zeros, across the move out of place.
    moved.resize(count + 7);
    Bytes grown = values;
    grown.resize(count + 7, 0);
    EXPECT_EQ(moved, grown) << count;
    const Bytes back = moved;
    EXPECT_EQ(back, grown);
    EXPECT_FALSE(moved == bytes);
    // For the larger counts this replaces bytes held out of place by two that fit in place.
    bytes = OptionBytes{4, 5};
    EXPECT_EQ(bytes, (Bytes{4, 5}));
  }
}

}  // namespace
