/*
 * Writes tilesets to file images with WriteTilesetFileImage, reads them back through
 * ReadTilesetImage and checks the resulting lists, the return value and the notices caught by a
 * NoticeRecorder. Stored builds a tileset in the shape of a file level and File turns a list into
 * bytes, which several tests then damage at known offsets. A return of 1 stands for a file that
 * was read, even with a notice, and 0 for a refused one. The last test checks the conversion of
 * chip numbers to indexes, which follows the same layout with its base chips from index 32.
 */
#include "engine/data/maps/Tileset.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/eventdata/EventDataWriter.h"
#include "tools/eventdata/NoticeRecorder.h"

namespace {

// A tileset as a file of the level stores it: the level's image names and raw lists.
Tileset Stored(int level, std::size_t tags, std::size_t flags) {
  Tileset t;
  t.tilesetName = "フィールド" + std::to_string(level);
  // Levels 1 and 2 carry 8 image names, level 3 carries 16 and level 4 carries 32.
  const std::size_t names = level <= 2 ? 8 : level == 3 ? 16 : 32;
  for (std::size_t i = 0; i < names; ++i) t.imageFiles[i] = "Tile" + std::to_string(i) + ".png";
  t.chipTags.resize(tags);
  // Tag i holds 100 + i, so an entry that moved can still be recognised. The value fits a byte for
  // up to 156 tags.
  for (std::size_t i = 0; i < tags; ++i) t.chipTags[i] = static_cast<std::uint8_t>(100 + i);
  t.chipFlags.resize(flags);
  for (std::size_t i = 0; i < flags; ++i) t.chipFlags[i] = static_cast<std::int32_t>(i);
  return t;
}

std::vector<std::uint8_t> File(const TilesetList& list, int level, std::uint8_t format = 0) {
  TilesetFileOptions options;
  options.level = level;
  options.formatByte = format;
  return WriteTilesetFileImage(list, options);
}

class TilesetFileTest : public ::testing::Test {
 protected:
  NoticeRecorder recorder;
  // A default member initialiser cannot use bare parentheses, so the type is spelled out to get a
  // list of one default tileset.
  TilesetList list = TilesetList(1);
};

TEST_F(TilesetFileTest, EveryLevelEndsInTheSameLayout) {
  struct Case {
    int level;
    std::uint8_t format;
    std::size_t names;
    std::size_t inserted;  // zero entries put in before the base chips
  };
  // The stored entries before the base chips and the inserted ones add up to 32 in each row: 8 +
  // 24, 16 + 16 and 32 + 0. Level 4 is known by two format bytes.
  const Case cases[] = {{1, 0xCF, 8, 24}, {2, 0xD0, 8, 24}, {3, 0xD1, 16, 16},
                        {4, 0xD2, 32, 0}, {4, 0xD3, 32, 0}};
  for (const Case& c : cases) {
    const Tileset stored = Stored(c.level, 40, 40);
    TilesetList read(1);
    ASSERT_EQ(ReadTilesetImage(read, File({stored}, c.level, c.format), "t"), 1) << c.level;
    EXPECT_EQ(TilesetFormatLevel(), c.level);
    const Tileset& t = read[0];
    EXPECT_EQ(t.tilesetName, stored.tilesetName);
    for (std::size_t i = 0; i < 32; ++i) {
      // Name slots beyond those of the level must come out empty.
      EXPECT_EQ(t.imageFiles[i], i < c.names ? stored.imageFiles[i] : "") << c.level << " " << i;
    }
    ASSERT_EQ(t.chipTags.size(), 40 + c.inserted) << c.level;
    ASSERT_EQ(t.chipFlags.size(), 40 + c.inserted) << c.level;
    // The stored entry that was the first base chip is now at index 32.
    const std::size_t firstBase = 32 - c.inserted;
    EXPECT_EQ(t.chipTags[32], stored.chipTags[firstBase]) << c.level;
    EXPECT_EQ(t.chipTags[0], stored.chipTags[0]) << c.level;
    // Index 31 is the last inserted entry. Level 4 inserts nothing, and its tag 31 is a stored
    // one.
    if (c.inserted > 0) {
      EXPECT_EQ(t.chipTags[31], 0) << c.level;
    }
  }
}

TEST_F(TilesetFileTest, OldLevelsMarkTheirSpecialFlags) {
  Tileset stored = Stored(1, 40, 40);
  stored.chipFlags[8] = 0x10;  // chip index 8 of a level-1 file
  stored.chipFlags[9] = 0x01;
  ASSERT_EQ(ReadTilesetImage(list, File({stored}, 1), "t"), 1);
  // Stored flag 8 moves to 8 + 24 = 32 and 0x10 gains the bit 0x200, while the 0x01 beside it
  // stays as it was.
  EXPECT_EQ(list[0].chipFlags[32], 0x210);
  EXPECT_EQ(list[0].chipFlags[33], 0x01);
  Tileset level2 = Stored(2, 40, 40);
  level2.chipFlags[10] = 0x100 | 0x4000;
  ASSERT_EQ(ReadTilesetImage(list, File({level2}, 2), "t"), 1);
  // Level 2 does the same for 0x4100, which becomes 0x4300 at index 10 + 24 = 34.
  EXPECT_EQ(list[0].chipFlags[34], 0x4300);
  Tileset level3 = Stored(3, 40, 40);
  level3.chipFlags[20] = 0x10;
  ASSERT_EQ(ReadTilesetImage(list, File({level3}, 3), "t"), 1);
  EXPECT_EQ(list[0].chipFlags[36], 0x10);  // level 3 keeps its flags
}

TEST_F(TilesetFileTest, TheListTakesTheFilesCount) {
  const TilesetList three = {Stored(4, 40, 40), Stored(4, 40, 40), Stored(4, 40, 40)};
  // Starting from 5 entries the list must shrink to the file's 3, starting from 1 it must grow.
  for (std::size_t before : {5u, 1u}) {
    TilesetList read(before);
    // With 60 old tags against 40 stored ones, indexes 40 to 59 are not overwritten.
    read[0].chipTags.assign(60, 7);
    ASSERT_EQ(ReadTilesetImage(read, File(three, 4), "t"), 1);
    ASSERT_EQ(read.size(), 3u);
    // An entry read over keeps its old tags past the stored count.
    EXPECT_EQ(read[0].chipTags.size(), 60u);
    EXPECT_EQ(read[0].chipTags[50], 7);
    EXPECT_EQ(read[0].chipTags[39], 139);
    EXPECT_EQ(read[2].chipTags.size(), 40u);
  }
}

TEST_F(TilesetFileTest, DamagedFilesLeaveTheListAsItWas) {
  struct Case {
    const char* what;
    int level;
    std::size_t tags;
    std::size_t flags;
  };
  // Levels 1 and 2 need 8 entries and level 3 needs 16 before the place where zeros are inserted;
  // these lists end short of it, 7 and 15 by a single entry.
  const Case cases[] = {
      {"level 1 with 7 tags", 1, 7, 40}, {"level 2 with 5 flags", 2, 40, 5},
      {"level 3 with 15 tags", 3, 15, 40}, {"level 3 with 0 flags", 3, 40, 0},
  };
  for (const Case& c : cases) {
    // A recorder for this case alone, so the count of one notice cannot include those of earlier
    // cases.
    NoticeRecorder local;
    TilesetList read = {Stored(4, 40, 40)};
    const TilesetList before = read;
    EXPECT_EQ(ReadTilesetImage(read, File({Stored(c.level, c.tags, c.flags)}, c.level), "t"), 0)
        << c.what;
    EXPECT_EQ(read[0].chipTags, before[0].chipTags) << c.what;
    EXPECT_EQ(read[0].chipFlags, before[0].chipFlags) << c.what;
    EXPECT_EQ(local.notices.size(), 1u) << c.what;
  }
  const auto good = File({Stored(4, 40, 40)}, 4);
  // The loop stops at two bytes short of the whole file. Without just the closing byte the
  // tilesets would already have been read, and FormatAndClosingBytes shows that those stay in the
  // list.
  for (std::size_t size = 0; size + 1 < good.size(); ++size) {
    NoticeRecorder local;
    TilesetList read = {Stored(4, 1, 1)};
    EXPECT_EQ(ReadTilesetImage(read, std::vector<std::uint8_t>(good.begin(), good.begin() + size),
                               "t"),
              0)
        << size;
    EXPECT_EQ(read[0].chipTags.size(), 1u) << size;
  }
  // Over-long texts and negative counts.
  auto longName = good;
  // Little-endian 1024, put over the length of the tileset's name at offset 15.
  const std::uint8_t count1024[4] = {0x00, 0x04, 0, 0};
  std::memcpy(longName.data() + 15, count1024, 4);
  EXPECT_EQ(ReadTilesetImage(list, longName, "t"), 0);
  Tileset longImage = Stored(4, 40, 40);
  // A text takes one byte more than its letters: 1023 letters make 1024 bytes and are refused,
  // 1022 make 1023 and are read.
  longImage.imageFiles[31] = std::string(1023, 'a');
  EXPECT_EQ(ReadTilesetImage(list, File({longImage}, 4), "t"), 0);
  longImage.imageFiles[31] = std::string(1022, 'a');
  EXPECT_EQ(ReadTilesetImage(list, File({longImage}, 4), "t"), 1);
}

TEST_F(TilesetFileTest, ABadMarkIsShownAndReadingGoesOn) {
  auto image = File({Stored(1, 40, 40)}, 1);
  const Tileset t = Stored(1, 40, 40);
  // The first tileset's name starts after 15 bytes. Each text is a four-byte length, its letters
  // and one closing byte, and the mark follows the eight image names of level 1.
  std::size_t mark = 15 + 4 + t.tilesetName.size() + 1;
  for (std::size_t i = 0; i < 8; ++i) mark += 4 + t.imageFiles[i].size() + 1;
  // Stops the test if the offset is wrong, before another byte is overwritten by mistake.
  ASSERT_EQ(image[mark], 0xFF);
  image[mark] = 0x00;
  EXPECT_EQ(ReadTilesetImage(list, image, "t"), 1);
  ASSERT_EQ(recorder.notices.size(), 1u);
  EXPECT_EQ(recorder.notices[0].second,
            "タイルセットのロードに失敗しました、ファイル破損の可能性があります");
}

TEST_F(TilesetFileTest, FormatAndClosingBytes) {
  auto image = File({Stored(4, 40, 40)}, 4);
  image[10] = 0xD4;
  EXPECT_EQ(ReadTilesetImage(list, image, "t"), 0);
  // An unknown format is a damaged file like any other.
  ASSERT_EQ(recorder.notices.size(), 1u);
  EXPECT_EQ(recorder.notices[0].second,
            "タイルセットのロードに失敗しました、ファイル破損の可能性があります");
  EXPECT_EQ(list[0].tilesetName, "");
  // The format is valid again, so what fails now is the closing byte, after the tilesets have been
  // read.
  image[10] = 0xD2;
  image.back() = 0xD0;
  EXPECT_EQ(ReadTilesetImage(list, image, "t"), 0);
  ASSERT_EQ(recorder.notices.size(), 2u);
  EXPECT_EQ(recorder.notices[1].first, "ファイル読み込みエラー");
  EXPECT_EQ(list[0].tilesetName, "フィールド4");  // the tilesets read stay
}

TEST_F(TilesetFileTest, ScrambledAndSeededFilesReadBack) {
  TilesetFileOptions options;
  options.seeds = {9, 8, 7};
  options.scrambled = true;
  ASSERT_EQ(ReadTilesetImage(list, WriteTilesetFileImage({Stored(4, 40, 40)}, options), "t"), 1);
  EXPECT_EQ(list[0].tilesetName, "フィールド4");
  options.scrambled = false;
  auto image = WriteTilesetFileImage({Stored(4, 40, 40)}, options);
  // The seeds set above are still in use, and one flipped bit is enough to have the file refused
  // with end code 1.
  image[2] ^= 1;
  EXPECT_EQ(ReadTilesetImage(list, image, "t"), 0);
  EXPECT_EQ(recorder.endCodes, std::vector<int>{1});
}

TEST(ChipNumberTest, ChipNumbersConvertToChipIndexes) {
  struct Case {
    std::int32_t number;
    std::int32_t index;
    bool reported;
  };
  // Numbers 0 to 7 stay and those from 8 on move up by 24, so 100 gives 124. From -11 to -34 the
  // index is -number - 3, which gives 8 to 31. The other negatives give 0 and a report; INT32_MIN
  // is among them because its negation does not fit 32 bits.
  const Case cases[] = {{0, 0, false},  {7, 7, false},    {8, 32, false},  {100, 124, false},
                        {-11, 8, false}, {-34, 31, false}, {-1, 0, true},   {-5, 0, true},
                        {-10, 0, true}, {-35, 0, true},   {INT32_MIN, 0, true}};
  for (const Case& c : cases) {
    NoticeRecorder recorder;
    EXPECT_EQ(ConvertChipNumber(c.number), c.index) << c.number;
    ASSERT_EQ(recorder.reports.size(), c.reported ? 1u : 0u) << c.number;
    if (c.reported) {
      EXPECT_EQ(recorder.reports[0].message, "チップ番号変換に失敗しました、開発者に連絡してください");
      EXPECT_EQ(recorder.reports[0].detail,
                "変換しようとしたチップ番号 [" + std::to_string(c.number) + "]");
    }
  }
}

}  // namespace
