/*
 * Writes screen records to save buffers and reads them back, checking byte offsets, the items each
 * save version holds, and damaged input. Written makes a save in two passes, the first measuring
 * and the second filling the buffer, and ReadBack requires a successful read to use up exactly
 * those bytes. Filled supplies a record whose values can be told from the defaults, so an item
 * that is skipped or read from the wrong place shows up. The database set up here matters because
 * the music indexes are checked against its record counts when saving.
 */
#include "tests/engine/screen/ScreenTestSupport.h"

#include <cstring>

#include "engine/data/Database.h"
#include "engine/screen/ScreenStateSave.h"

namespace {

using engine::ScreenState;
using screentest::ScreenTest;

class ScreenStateSaveTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Database& db = GetSystemDatabase();
    db = Database();
    db.kind = kSystemDb;
    db.types.assign(3, InitDatabaseType());
    db.settings.assign(3, InitDatabaseTypeSettings());
    // The tests rely on these counts: music indexes are kept below 12 - 10 = 2, and background
    // sound indexes below 40 - 10 = 30.
    db.types[1].records.resize(12);
    db.types[2].records.resize(40);
  }

  // Both passes at the version; the buffer's bytes cut to what the writing pass filled.
  static SaveBuffer Written(const ScreenState& s, int version) {
    SaveBuffer save;
    save.version = version;
    save.BeginMeasuring();
    WriteScreenStateToSave(save, s);
    const std::int32_t measured = save.position;
    save.BeginWriting();
    WriteScreenStateToSave(save, s);
    // The writer must take the same path in both passes. An item written in one pass alone would
    // move the position away from the measured size.
    EXPECT_EQ(save.position, measured);
    save.buffer.resize(static_cast<std::size_t>(save.position));
    return save;
  }
  static bool ReadBack(const SaveBuffer& written, int version, ScreenState& into) {
    SaveBuffer read;
    read.BeginReading(written.buffer);
    read.version = version;
    const bool ok = ReadScreenStateFromSave(read, into);
    if (ok) {
      // Bytes left over would mean an item that is written but not read at this version. A failed
      // read stops part way, so its position is not checked.
      EXPECT_EQ(read.position, static_cast<std::int32_t>(written.buffer.size()));
    }
    return ok;
  }
  static std::int32_t IntAt(const SaveBuffer& save, int offset) {
    std::int32_t v = 0;
    // Copied byte by byte, since the save has no padding and offsets such as 183 are not aligned
    // for an int. The caller must keep offset + 4 within the buffer.
    std::memcpy(&v, save.buffer.data() + offset, 4);
    return v;
  }

  // A record with a distinct value in every saved field.
  static ScreenState Filled() {
    ScreenState s;
    s.commandBytes[1] = 7;
    s.downloadWord = 11;
    s.sound.currentBgmIndex = 1;
    // 29 is the highest index that is still saved, as the limit is 40 - 10 = 30.
    s.sound.currentBgsIndex = 29;
    s.messageX = 12;
    s.initialCursor = 3;
    s.toneR = -30;
    s.toneCounter = 4;
    s.toneTotal = 9;
    s.flashB = 510;
    s.messageFontSize = 18;
    s.panoramaFogWords[7] = 77;
    s.playerByte = 2;
    s.playerShort = -2;
    s.cursorYOffset = 99;
    s.textSpeed = 40;
    s.choiceFrameMode = 1;
    s.playerWord = 5;
    s.shadowDistance = 3;
    s.advanceMode = 1;
    s.applyByte = 9;
    s.firstStrings = {"a", "bc"};
    s.SetGameStateValue(129, 150);  // a kind of the integer list
    s.cursorBlendMode = 2;
    s.keyConfig = {{150, 151, 152}, {0x80, 0x100, 0x200}};
    s.interpreterShort = 8;
    s.messageHead = "head";
    s.messageTail = "tail";
    s.frameCounter = 1234;
    s.sound.bgmMasterVolume = 90;
    s.sound.bgsMasterVolume = 80;
    s.sound.seMasterVolume = 70;
    s.sound.currentBgsName = "BGM/x.ogg";
    s.sound.currentBgsLoop = 6;
    s.panoramaFile = "Picture/p.png";
    s.mouseCursorVisible = 0;
    s.spriteByte = 4;
    s.commandStrings[2] = "cmd";
    s.rubyFontSize = 7;
    s.tileAnimationWord = 3;
    s.fontThickness = 9;
    s.mapWords[5] = 55;
    s.inputBytes[1] = 1;
    s.effectsOn = 1;
    s.stages[1].hueMode = 1;
    s.stages[1].blurTotal = 60;
    s.stages[0].hueStart = -20;
    s.choiceMarginY = 3;
    s.marginString = "margin";
    s.fontRequests = {"f1", "", "", "", "f5"};
    s.displayFlags[13] = 0;
    s.keyFlags[200] = 0;
    s.flagWord = 0;
    // The empty list in the middle checks that a count of 0 does not shift the lists after it.
    s.stringLists = {{"x"}, {}, {"y", "z"}};
    return s;
  }
};

TEST_F(ScreenStateSaveTest, MusicNotBelowTheCountLessTenIsSavedAsNone) {
  ScreenState s;
  s.sound.currentBgmIndex = 5;  // 5 is not below 12 - 10
  s.sound.currentBgsIndex = 5;  // 5 is below 40 - 10
  SaveBuffer save = Written(s, 0);
  EXPECT_EQ(IntAt(save, 10), -3);
  EXPECT_EQ(IntAt(save, 14), 5);
  s.sound.currentBgmIndex = 1;
  // A negative index is saved as -3 too, not as the -1 it holds.
  s.sound.currentBgsIndex = -1;
  save = Written(s, 0);
  EXPECT_EQ(IntAt(save, 10), 1);
  EXPECT_EQ(IntAt(save, 14), -3);
}

// Fields follow one another without gaps: the eight fog and panorama words start at 98, right
// after the font size at 94, so the last one is at 98 + 7 x 4 = 126. Inserting or widening a field
// moves everything behind it and makes existing saves unreadable.
TEST_F(ScreenStateSaveTest, FixedPartSitsAtItsOffsets) {
  ScreenState s = Filled();
  const SaveBuffer save = Written(s, 0);
  EXPECT_EQ(save.buffer[1], 7);
  EXPECT_EQ(IntAt(save, 2), 11);
  EXPECT_EQ(IntAt(save, 30), 12);
  EXPECT_EQ(IntAt(save, 58), 3);
  std::int16_t tone = 0;
  // The tone takes 2 bytes in the save, so IntAt would pull in the next field as well.
  std::memcpy(&tone, save.buffer.data() + 62, 2);
  EXPECT_EQ(tone, -30);
  EXPECT_EQ(IntAt(save, 94), 18);
  EXPECT_EQ(IntAt(save, 126), 77);
  EXPECT_EQ(save.buffer[161], 1);
  EXPECT_EQ(IntAt(save, 166), 3);
  EXPECT_EQ(save.buffer[182], 9);
  EXPECT_EQ(IntAt(save, 183), 2);  // the first string list's count
}

TEST_F(ScreenStateSaveTest, ALoadKeepsTheFrameSkipOfGameIni) {
  ScreenState saved;
  saved.frameSkipLevel = 2;
  saved.frameIncrement = 0.25f;
  const SaveBuffer save = Written(saved, 0);
  // Set after the save is written and before the running record is made, which takes its level
  // from here. The load must leave that level 1 and its step 0.5 alone, although the save was made
  // from a record with 2 and 0.25.
  engine::GameIni().FrameSkip = 1;
  ScreenState running;
  ASSERT_TRUE(ReadBack(save, 0, running));
  EXPECT_EQ(running.frameSkipLevel, 1);
  EXPECT_FLOAT_EQ(running.frameIncrement, 0.5f);
}

TEST_F(ScreenStateSaveTest, Version97ReadsNoShadowDistance) {
  ScreenState saved = Filled();
  const SaveBuffer save = Written(saved, 97);
  ScreenState running;
  // 42 is neither the saved 3 nor a value the read could produce, so it survives only if the field
  // is left alone.
  running.shadowDistance = 42;
  ASSERT_TRUE(ReadBack(save, 97, running));
  EXPECT_EQ(running.shadowDistance, 42);
  EXPECT_EQ(running.playerWord, 5);
  EXPECT_TRUE(running.firstStrings.empty());
}

TEST_F(ScreenStateSaveTest, SaveOf96SkipsFourBytesAfterTheChoiceFrameMode) {
  ScreenState saved = Filled();
  const SaveBuffer save = Written(saved, 96);
  // 166 is the offset where FixedPartSitsAtItsOffsets finds the shadow distance, which a save of
  // this version does not hold; the other 4 are the skipped bytes. The player word still reads as
  // 5, so the reader passes over them at the right place.
  EXPECT_EQ(save.buffer.size(), 166u + 4u);
  ScreenState running;
  ASSERT_TRUE(ReadBack(save, 96, running));
  EXPECT_EQ(running.playerWord, 5);
}

TEST_F(ScreenStateSaveTest, RoundTripsKeepTheItemsOfTheirVersion) {
  const ScreenState saved = Filled();
  // The versions lie on both sides of the steps checked below: 126 has the ruby size but not yet
  // the tile animation word, 137 is the first with the effects, and 146 holds every item.
  for (int version : {100, 126, 137, 146}) {
    SCOPED_TRACE(version);
    const SaveBuffer save = Written(saved, version);
    // Read as the running record: only its read makes the effect graph.
    ScreenState r;
    engine::SetTheScreenState(&r);
    const bool read = ReadBack(save, version, r);
    // Reset before the ASSERT, which may leave the test and would otherwise leave the pointer on a
    // record that no longer exists.
    engine::SetTheScreenState(nullptr);
    ASSERT_TRUE(read);
    // The same bytes read into a record that is not the running one must create no graph, even at
    // versions that hold the effects.
    ScreenState snapshot;
    ASSERT_TRUE(ReadBack(save, version, snapshot));
    EXPECT_EQ(snapshot.effectGraph, -1);
    EXPECT_EQ(r.sound.currentBgmIndex, 1);  // below 12 - 10
    EXPECT_EQ(r.sound.currentBgsIndex, 29);
    EXPECT_EQ(r.toneCounter, 4);
    EXPECT_EQ(r.flashB, 510);
    EXPECT_EQ(r.firstStrings, saved.firstStrings);
    EXPECT_EQ(r.GameStateValue(129), 150);
    // Value 129 is saved through the integer list; after the read it is back in its own place and
    // the list is emptied.
    EXPECT_TRUE(r.integerList.empty());
    const bool later = version > 100;  // the items from 101 to 119
    EXPECT_EQ(r.keyConfig, later ? saved.keyConfig : engine::KeyConfigWords());
    EXPECT_EQ(r.messageTail, later ? "tail" : "");
    EXPECT_EQ(r.sound.currentBgsName, later ? "BGM/x.ogg" : "");
    EXPECT_EQ(r.sound.currentBgsLoop, later ? 6 : 0);
    EXPECT_EQ(r.mouseCursorVisible, later ? 0 : 1);
    EXPECT_EQ(r.commandStrings[2], later ? "cmd" : "");
    EXPECT_EQ(r.rubyFontSize, version >= 126 ? 7 : ScreenState().rubyFontSize);
    EXPECT_EQ(r.tileAnimationWord, version >= 128 ? 3 : 0);
    EXPECT_EQ(r.effectsOn, version >= 137 ? 1 : 0);
    EXPECT_EQ(r.stages[1].blurTotal, version >= 137 ? 60 : 0);
    EXPECT_EQ(r.stages[0].hueStart, version >= 137 ? -20 : 0);
    EXPECT_EQ(r.effectGraph != -1, version >= 137);
    EXPECT_EQ(r.marginString, version >= 138 ? "margin" : "");
    EXPECT_EQ(r.fontRequests[4], version >= 138 ? "f5" : "");
    EXPECT_EQ(r.keyFlags[200], version >= 141 ? 0 : 1);
    EXPECT_EQ(r.flagWord, version >= 142 ? 0 : 1);
    EXPECT_EQ(r.stringLists, version >= 146 ? saved.stringLists : std::vector<std::vector<std::string>>());
  }
}

TEST_F(ScreenStateSaveTest, ACutSectionRaisesOverflowAndKeepsTheRest) {
  const ScreenState saved = Filled();
  const SaveBuffer save = Written(saved, 0);
  // A cut at 5 falls inside the download word at offsets 2 to 5, one at 170 still lies in the
  // fixed part before the string lists, and the last one takes a single byte from the final item.
  for (std::size_t cut : {std::size_t{5}, std::size_t{170}, save.buffer.size() - 1}) {
    SCOPED_TRACE(cut);
    SaveBuffer read;
    read.BeginReading(std::vector<std::uint8_t>(save.buffer.begin(), save.buffer.begin() + static_cast<long>(cut)));
    ScreenState r;
    // 77 is neither the default 1 nor the saved 0. With the two short cuts the read fails long
    // before this field, which therefore keeps it.
    r.flagWord = 77;
    EXPECT_FALSE(ReadScreenStateFromSave(read, r));
    EXPECT_EQ(read.overflow, 1);
    EXPECT_TRUE(r.stringLists.empty());  // the last item, never taken half
    if (cut < 200) {
      EXPECT_EQ(r.flagWord, 77);
    }
  }
}

TEST_F(ScreenStateSaveTest, AHugeListCountIsRefusedBeforeAnyAllocation) {
  ScreenState saved;
  SaveBuffer save = Written(saved, 0);
  // A positive count close to the largest int, so a test for negative counts alone would let it
  // through; it has to be compared with the bytes that are left. Offset 183 holds the count of the
  // first string list.
  const std::int32_t huge = 0x7FFFFFF0;
  std::memcpy(save.buffer.data() + 183, &huge, 4);
  SaveBuffer read;
  read.BeginReading(save.buffer);
  ScreenState r;
  EXPECT_FALSE(ReadScreenStateFromSave(read, r));
  EXPECT_EQ(read.overflow, 1);
}

}  // namespace
