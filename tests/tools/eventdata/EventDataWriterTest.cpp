/*
 * Checks the event data writers from both ends. The first two tests compare written bytes with
 * literals worked out by hand, so a change in field order, width or header shows at once. The last
 * test writes the sample game's files to a temporary folder and loads them with the engine's own
 * readers, which fill global state such as the common event list, then looks at chosen fields.
 * That test points the global data folder at its own files and puts it back at the end.
 */
#include "tools/eventdata/EventDataWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/data/Database.h"
#include "engine/data/events/ParallelCommonEvent.h"
#include "tools/eventdata/NoticeRecorder.h"
#include "tools/eventdata/SampleEventData.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(EventDataWriterTest, RecordsHaveTheirFileLayout) {
  struct Case {
    const char* what;
    Bytes written;
    Bytes expected;
  };
  DataBytes command;
  // Expected bytes: 2 counts the code and its one number, 101 and 7 follow as little-endian 32-bit
  // words, then the indent 2, one string, and its length 3, which includes the closing zero of
  // "ab".
  WriteEventCommand(command, MakeCommand(101, 2, {7}, {"ab"}));
  DataBytes move;
  WriteMoveCommand(move, {3, {1}, "x"});
  DataBytes empty;
  // Empty text is written as a single 0 length byte with no terminator after it, whereas "x" takes
  // length 2, the letter and a zero.
  WriteMoveCommand(empty, {4, {}, ""});
  const Case cases[] = {
      {"command", command.bytes(),
       {2, 101, 0, 0, 0, 7, 0, 0, 0, 2, 1, 3, 0, 0, 0, 'a', 'b', 0, 0}},
      {"move command", move.bytes(), {3, 1, 1, 0, 0, 0, 2, 'x', 0}},
      {"move command without text", empty.bytes(), {4, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected) << c.what;
}

TEST(EventDataWriterTest, HeadersCarryTheirSignaturesSeedsAndChecksum) {
  CommonEventFileOptions events;
  events.seeds = {5, 6, 7};
  // The three seeds land at offsets 0, 3 and 9. The byte at offset 2 is the sum of the two 0x91
  // bytes, 0x122, cut to its low byte 0x22; the four zeros between them are the event count.
  const Bytes ce = WriteCommonEventFileImage({}, events);
  EXPECT_EQ(ce, (Bytes{5, 'M', static_cast<std::uint8_t>(0x91 + 0x91), 6, 'O', 'S', 'U', 'S',
                       'C', 7, 0x91, 0, 0, 0, 0, 0x91}));

  MapFileOptions plain;
  plain.lz4 = false;
  MapData map;
  map.header.width = 0;
  map.header.height = 0;
  const Bytes m = WriteMapFileImage(map, plain);
  EXPECT_EQ(Bytes(m.begin() + 10, m.begin() + 17), (Bytes{'M', 'O', 'S', 'S', 'M', 0, 'U'}));
  EXPECT_EQ(Bytes(m.begin() + 20, m.begin() + 25), (Bytes{100, 0, 0, 0, 103}));

  TilesetFileOptions level1;
  level1.level = 1;
  const Bytes t = WriteTilesetFileImage({}, level1);
  EXPECT_EQ(t[8], 'M');
  EXPECT_EQ(t[10], 0xCF);
  EXPECT_EQ(t.back(), 0xCF);
}

TEST(EventDataWriterTest, TheSampleGameReadsBack) {
  NoticeRecorder recorder;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("event_samples_" + std::to_string(::getpid()));
  const std::string movie = std::string(ZD_SOURCE_ROOT) + "/" + kSampleMovieSource;
  // Without its movie the sample is not written.
  EXPECT_FALSE(WriteSampleEventFiles(folder.string(), movie + ".missing"));
  ASSERT_TRUE(WriteSampleEventFiles(folder.string(), movie));
  // The opening's movie is the source's file, byte for byte.
  const auto bytes = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  EXPECT_GT(bytes(movie).size(), 1000u);
  EXPECT_EQ(bytes(folder / "Data" / kSampleMovieFile), bytes(movie));
  const std::string saved = DatabaseDataFolder;
  DatabaseDataFolder = (folder / "Data").string() + "/";

  ASSERT_EQ(ReadCommonEventFile("BasicData/CommonEvent.dat"), 1);
  const auto expected = SampleCommonEvents();
  ASSERT_EQ(CommonEvents().size(), expected.size());
  EXPECT_EQ(CommonEvents()[1].name, "オープニング");
  EXPECT_EQ(CommonEvents()[0].returnValueId, 0);

  TilesetList tilesets(1);
  ASSERT_EQ(ReadTilesetFile(tilesets, "BasicData/TileSetData.dat"), 1);
  EXPECT_EQ(tilesets[0].imageFiles[2], "MapChip/草.png");
  EXPECT_EQ(tilesets[0].chipFlags[40], 0x0F);

  MapData map;
  ASSERT_TRUE(ReadMapFile(map, "MapData/Map000.mps"));
  EXPECT_EQ(map.header.name, "はじまりの村");
  // The sign, the villager and the traveller who answers a click.
  ASSERT_EQ(map.events.size(), 3u);
  EXPECT_EQ(map.events[2].pages[0].graphicFile, "CharaChip/旅人.png");
  EXPECT_EQ(map.events[2].pages[0].startType, 2);
  ASSERT_EQ(map.events[1].pages.size(), 2u);
  EXPECT_EQ(map.events[1].pages[1].commandList[1].moveRoutes().size(), 1u);
  EXPECT_EQ(map.layers[0][0][0], kSampleWallChip);  // chip 8, tile index 40
  EXPECT_EQ(map.layers[1][0][0], kNoTile);

  // The villager's second page shows once variable 2000000 reaches 1.
  std::int32_t value = 0;
  // Ids below 1000000 stand for themselves as plain numbers. `value` is captured by reference, so
  // changing it alters what the next condition check reads.
  auto get = [&](std::int32_t id) { return id == 2000000 ? value : id < 1000000 ? id : 0; };
  EXPECT_FALSE(TestPageConditions(map.events[1].pages[1], 1, get));
  value = 1;
  EXPECT_TRUE(TestPageConditions(map.events[1].pages[1], 1, get));

  EXPECT_TRUE(recorder.notices.empty());
  EXPECT_TRUE(recorder.endCodes.empty());
  DatabaseDataFolder = saved;
  // The common event list is global, so it is emptied for the tests that run after this one.
  SetCommonEventCount(0);
  std::filesystem::remove_all(folder);
}

}  // namespace
