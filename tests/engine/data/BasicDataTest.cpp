/*
 * Builds Game.dat files in memory, reads them through ReadGameDatFile and checks the resulting
 * record, the language globals and the messages shown. A test changes a GameDatContents,
 * WriteGameDat turns it into bytes in env.files, and the read fills the record behind
 * GetBasicData(), correcting some values on the way. The result is 1 for a whole file and 0 for a
 * missing or damaged one. The DataTestEnvironment has to exist before the read, since it holds the
 * files and collects message boxes, reports and log lines.
 */
#include "engine/data/BasicData.h"
#include "engine/data/DataFileCursor.h"
#include "platform/base/Utf16.h"
#include "tests/engine/data/DataTestSupport.h"

namespace {

using gamedata::GameDatContents;

std::int32_t ReadGameDat(DataTestEnvironment& env, const GameDatContents& contents) {
  // A second call replaces the file of the first, so one test can read two contents in the same
  // environment.
  env.files["Data/BasicData/Game.dat"] = gamedata::WriteGameDat(contents);
  return ReadGameDatFile("Data/BasicData/Game.dat", true);
}

TEST(BasicDataTest, DefaultsBeforeAnyRead) {
  DataTestEnvironment env;
  const BasicData& data = GetBasicData();
  // -1 means not read yet. Reading a whole file sets 0, and a missing file leaves the -1.
  EXPECT_EQ(data.status, -1);
  EXPECT_EQ(data.TileSize(), 32);
  EXPECT_EQ(data.byteSettings[4], 60);
  EXPECT_EQ(data.EditVersion(), 10000);
  EXPECT_EQ(data.ScreenWidth(), 640);
  EXPECT_EQ(data.ScreenHeight(), 480);
  EXPECT_EQ(data.shortSettings[13], 64);
  EXPECT_EQ(data.Title(), "新規ゲーム名");
  EXPECT_EQ(data.textIsUtf8, -1);
}

TEST(BasicDataTest, PlainAndScrambledFilesReadAlike) {
  // Both storage forms get the same contents and checks. The Japanese title also exercises the
  // text decoding, which a plain ASCII string would not.
  for (bool scrambled : {false, true}) {
    DataTestEnvironment env;
    GameDatContents contents = gamedata::DefaultGameDat();
    contents.strings[0] = "勇者の旅";
    contents.strings[13] = "Icons";
    contents.container = {scrambled, {31, 200, 7}, true};
    ASSERT_EQ(ReadGameDat(env, contents), 1) << scrambled;
    const BasicData& data = GetBasicData();
    EXPECT_EQ(data.status, 0);
    EXPECT_EQ(data.textIsUtf8, 1);
    EXPECT_EQ(data.Title(), "勇者の旅");
    EXPECT_EQ(data.stringSettings[13], "Icons");
    EXPECT_EQ(data.EditVersion(), 350);
    EXPECT_TRUE(env.reports.empty());
  }
}

struct ScreenCase {
  std::int8_t tile;
  std::int8_t sizeSwitch;
  std::int16_t width, height;
  std::int32_t expectedWidth, expectedHeight;
};

TEST(BasicDataTest, ScreenSizeCorrections) {
  // With switch 0 the stored size is ignored and the screen is 20 x 15 tiles: tile 16 gives 320 x
  // 240, tile 48 gives 960 x 720. With switch 1 width and height are each held in range, so 100 x
  // 50 becomes 150 x 100 and 4000 x 2000 becomes 1920 x 1440.
  for (const ScreenCase& c :
       {ScreenCase{16, 0, 999, 999, 320, 240}, ScreenCase{32, 1, 100, 50, 150, 100},
        ScreenCase{32, 1, 4000, 2000, 1920, 1440}, ScreenCase{48, 0, 640, 480, 960, 720}}) {
    DataTestEnvironment env;
    GameDatContents contents = gamedata::DefaultGameDat();
    contents.bytes[0] = c.tile;
    contents.bytes[21] = c.sizeSwitch;
    contents.shorts[16] = c.width;
    contents.shorts[17] = c.height;
    ASSERT_EQ(ReadGameDat(env, contents), 1);
    // The cast is for the failure message, as an int8_t would be printed as a character.
    EXPECT_EQ(GetBasicData().ScreenWidth(), c.expectedWidth) << int(c.tile) << " " << c.width;
    EXPECT_EQ(GetBasicData().ScreenHeight(), c.expectedHeight);
  }
}

struct VersionCase {
  bool utf8;
  std::int16_t editVersion, dataVersion;
  std::int32_t expected;
};

TEST(BasicDataTest, EditVersionWhenNotSet) {
  // 10000 stands for an edit version not set. A file without UTF-8 text then counts as 229, and a
  // UTF-8 one as at least 330: data version 300 gives 330, 350 stays 350. A stored 320 is used as
  // it is.
  for (const VersionCase& c :
       {VersionCase{false, 10000, 300, 229}, VersionCase{true, 10000, 300, 330},
        VersionCase{true, 10000, 350, 350}, VersionCase{true, 320, 350, 320}}) {
    DataTestEnvironment env;
    GameDatContents contents = gamedata::DefaultGameDat();
    contents.container.utf8 = c.utf8;
    contents.shorts[15] = c.editVersion;
    contents.shorts[18] = c.dataVersion;
    ASSERT_EQ(ReadGameDat(env, contents), 1);
    EXPECT_EQ(GetBasicData().EditVersion(), c.expected) << c.utf8 << " " << c.dataVersion;
  }
}

struct LanguageCase {
  std::int8_t language, uiByte;
  std::int32_t row, ui;
};

TEST(BasicDataTest, LanguageRowAndUiLanguage) {
  // Rows run from 1 to 6; languages 0, 7 and -3 fall back to row 1. From language 2 up the UI
  // language is 1 even with a byte of 0. Below that the byte decides, held to 0 or 1, so 127 gives
  // 1 and -1 gives 0.
  for (const LanguageCase& c :
       {LanguageCase{0, 0, 1, 0}, LanguageCase{1, 1, 1, 1}, LanguageCase{2, 0, 2, 1},
        LanguageCase{6, 0, 6, 1}, LanguageCase{7, 0, 1, 1}, LanguageCase{-3, 0, 1, 0},
        // A UI-language byte other than 0 or 1 is clamped: no UI text may go missing.
        LanguageCase{1, 2, 1, 1}, LanguageCase{0, 127, 1, 1}, LanguageCase{1, -1, 1, 0},
        LanguageCase{-3, -128, 1, 0}}) {
    DataTestEnvironment env;
    GameDatContents contents = gamedata::DefaultGameDat();
    contents.bytes[17] = c.language;
    contents.bytes[20] = c.uiByte;
    ASSERT_EQ(ReadGameDat(env, contents), 1);
    EXPECT_EQ(GameLanguageRow, c.row) << int(c.language);
    EXPECT_EQ(UiLanguage, c.ui) << int(c.language);
  }
}

// The UI language of start-up messages is the game's only once Game.dat has read whole: the
// newer-data warning and a damage report come in the language they had before, and a damaged
// file leaves that language (and the language row) as it found them.
TEST(BasicDataTest, StartUpMessagesKeepTheirLanguageUntilGameDatReadsWhole) {
  struct Case {
    const char* name;
    std::uint8_t formatByte;
    std::int32_t result;
    std::int32_t uiAfter;  // the game asks for Japanese (0) over an English start (1)
  };
  const Case cases[] = {{"whole", 0xC4, 1, 0}, {"damaged format byte", 0x00, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataTestEnvironment env;
    UiLanguage = 1;
    GameLanguageRow = 1;
    // Every lookup says in which language it was made.
    GetDataServices().lookupUiTextW = [](const std::string& text) {
      // The language is read at the moment of the lookup, so the prefix tells whether the file had
      // already switched it.
      return ZdUtf8ToUtf16((UiLanguage == 0 ? "ja:" : "en:") + text);
    };
    GameDatContents contents = gamedata::DefaultGameDat();
    contents.bytes[17] = 0;
    contents.bytes[20] = 0;
    contents.shorts[18] = 9999;  // edited by a newer program: the warning box
    contents.formatByte = c.formatByte;
    ASSERT_EQ(ReadGameDat(env, contents), c.result);
    EXPECT_EQ(UiLanguage, c.uiAfter);
    EXPECT_EQ(GameLanguageRow, 1);
    ASSERT_FALSE(env.messageBoxes.empty());
    for (const auto& [caption, text] : env.messageBoxes) {
      EXPECT_EQ(caption.rfind("en:", 0), 0u) << caption;
      EXPECT_EQ(text.rfind("en:", 0), 0u) << text;
    }
    // The damaged file gives the newer-data warning as well as the damage report, so the version
    // check does not wait for the format byte.
    EXPECT_EQ(env.messageBoxes.size(), c.result == 1 ? 1u : 2u);
  }
  // A damaged file's language row does not outlive it either.
  DataTestEnvironment env;
  GameLanguageRow = 1;
  GameDatContents contents = gamedata::DefaultGameDat();
  // Language 4 would set row 4 and UI language 1; after the failed read they are still 1 and 0.
  contents.bytes[17] = 4;
  contents.formatByte = 0x00;
  ASSERT_EQ(ReadGameDat(env, contents), 0);
  EXPECT_EQ(GameLanguageRow, 1);
  EXPECT_EQ(UiLanguage, 0);
}

TEST(BasicDataTest, FunctionKeySwitchesAfterARead) {
  DataTestEnvironment env;
  GameDatContents contents = gamedata::DefaultGameDat();
  // A 0 in bytes 22 to 31 is corrected to 1, except in byte 23, where it is kept. Short 3 is
  // corrected from 0 to 1 too.
  for (int i = 22; i <= 31; ++i) contents.bytes[static_cast<std::size_t>(i)] = 0;
  contents.shorts[3] = 0;
  ASSERT_EQ(ReadGameDat(env, contents), 1);
  for (int i = 22; i <= 31; ++i)
    EXPECT_EQ(GetBasicData().byteSettings[static_cast<std::size_t>(i)], i == 23 ? 0 : 1) << i;
  EXPECT_EQ(GetBasicData().shortSettings[3], 1);
}

TEST(BasicDataTest, ShortListsChangeOnlyTheEntriesStored) {
  DataTestEnvironment env;
  GetBasicData().byteSettings[30] = 77;
  GameDatContents contents = gamedata::DefaultGameDat();
  // The file now holds fewer entries than the record. Those past its end keep what the record had,
  // so string 8 stays "keep" and the byte list stays at 35.
  contents.bytes.resize(20);
  contents.strings.resize(3);
  contents.shorts.resize(19);
  GetBasicData().stringSettings[8] = "keep";
  ASSERT_EQ(ReadGameDat(env, contents), 1);
  EXPECT_EQ(GetBasicData().stringSettings[8], "keep");
  EXPECT_EQ(GetBasicData().byteSettings.size(), 35u);
  // A longer list than the minimum grows the record.
  contents = gamedata::DefaultGameDat();
  // 40 bytes are more than the record's 35, so the list grows to take them in. String 15 shows
  // that added entries are filled as well.
  contents.bytes.resize(40, 5);
  contents.strings.resize(16, "s");
  ASSERT_EQ(ReadGameDat(env, contents), 1);
  EXPECT_EQ(GetBasicData().byteSettings.size(), 40u);
  EXPECT_EQ(GetBasicData().stringSettings[15], "s");
}

TEST(BasicDataTest, LongStringsAreKeptWhole) {
  DataTestEnvironment env;
  GameDatContents contents = gamedata::DefaultGameDat();
  contents.strings[0] = std::string(3000, 'w');
  ASSERT_EQ(ReadGameDat(env, contents), 1);
  EXPECT_EQ(GetBasicData().Title().size(), 3000u);
}

TEST(BasicDataTest, NewerDataWarnsAndGoesOn) {
  DataTestEnvironment env;
  // The data's 375 is above the program's 300, which warns but still gives result 1. The message
  // shows both as hundredths, 3.75 and 3.00.
  ProgramVersion = 300;
  GameDatContents contents = gamedata::DefaultGameDat();
  contents.shorts[18] = 375;
  EXPECT_EQ(ReadGameDat(env, contents), 1);
  // Set back before the ASSERT, which ends the test on failure and would otherwise leave 300 in
  // the global.
  ProgramVersion = 376;
  ASSERT_EQ(env.messageBoxes.size(), 1u);
  EXPECT_EQ(env.messageBoxes[0].first, "エラー");
  EXPECT_NE(env.messageBoxes[0].second.find("3.75"), std::string::npos);
  EXPECT_NE(env.messageBoxes[0].second.find("3.00"), std::string::npos);
}

TEST(BasicDataTest, MissingFileShowsAMessageOnlyWhenAsked) {
  DataTestEnvironment env;
  // The flag decides about the message alone; the result is 0 both times.
  EXPECT_EQ(ReadGameDatFile("nowhere/Game.dat", false), 0);
  EXPECT_TRUE(env.messageBoxes.empty());
  EXPECT_EQ(ReadGameDatFile("nowhere/Game.dat", true), 0);
  ASSERT_EQ(env.messageBoxes.size(), 1u);
  EXPECT_EQ(env.messageBoxes[0].first, "読み込みエラー");
  EXPECT_NE(env.messageBoxes[0].second.find("nowhere/Game.dat"), std::string::npos);
  EXPECT_EQ(GetBasicData().status, -1);
}

// Damaged files take the format-byte error path: a report, result 0, the settings read so
// far kept.
TEST(BasicDataTest, DamagedFilesAreReportedNotRead) {
  const gamedata::Bytes good = gamedata::WriteGameDat(gamedata::DefaultGameDat());
  struct Case {
    const char* name;
    gamedata::Bytes bytes;
  };
  gamedata::Bytes badFormat = good;
  // The format byte is the last of the file. Cutting it off, as the last case does, leaves nothing
  // at the place where it is looked for.
  badFormat.back() = 0xC1;
  gamedata::Bytes hugeCount = good;
  // The count of the byte list sits at offsets 10 to 13, lowest byte first. This makes it
  // 0x7FFFFFFF, far beyond the file; setting the top byte to 0x80 makes it negative.
  hugeCount[10] = 0xFF, hugeCount[11] = 0xFF, hugeCount[12] = 0xFF, hugeCount[13] = 0x7F;
  gamedata::Bytes negativeCount = good;
  negativeCount[13] = 0x80;
  std::vector<Case> cases = {
      {"bad format byte", badFormat},
      {"truncated", gamedata::Bytes(good.begin(), good.begin() + 60)},
      {"header only", gamedata::Bytes(good.begin(), good.begin() + 10)},
      {"shorter than a header", gamedata::Bytes(good.begin(), good.begin() + 4)},
      {"byte count too large", hugeCount},
      {"negative byte count", negativeCount},
      {"format offset outside", gamedata::Bytes(good.begin(), good.end() - 1)}};
  for (const Case& c : cases) {
    // A new environment per case starts the failed-read count and the box list afresh, so each
    // case can expect exactly one.
    DataTestEnvironment env;
    env.files["Game.dat"] = c.bytes;
    // The false silences the message for a missing file but not the one for a damaged file, which
    // is still expected below.
    EXPECT_EQ(ReadGameDatFile("Game.dat", false), 0) << c.name;
    // Read before any game runs: a start-up message box and a line in the error log, not a
    // game-side report (that one is dropped while no game runs).
    EXPECT_TRUE(env.reports.empty()) << c.name;
    ASSERT_EQ(env.messageBoxes.size(), 1u) << c.name;
    EXPECT_EQ(env.messageBoxes[0].first, "読み込みエラー") << c.name;
    EXPECT_EQ(
        env.messageBoxes[0].second,
        "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めませんでした。");
    ASSERT_FALSE(env.errorLogLines.empty()) << c.name;
    EXPECT_EQ(env.errorLogLines[0], env.messageBoxes[0].second) << c.name;
    EXPECT_EQ(FailedDataFileReads(), 1) << c.name;
    // A huge or negative count must not change the size of the record, which later code indexes
    // directly.
    EXPECT_EQ(GetBasicData().byteSettings.size(), 35u) << c.name;
  }
}

}  // namespace
