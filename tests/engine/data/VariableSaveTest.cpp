/*
 * Checks the save section that holds the random seed and all variables of a store. Stores are
 * written in a measuring and a writing pass, and the bytes are read back whole, cut short, or
 * built by hand with counts that cannot be true. A whole section must restore the same variables
 * and seed, while a damaged one must end in false. The reader takes the version and the text form
 * from the save buffer, so both are set before it runs.
 */
#include "engine/data/VariableStore.h"
#include "tests/engine/data/DataTestSupport.h"

namespace {

// The length found by measuring must equal the length written. Plain bytes are returned so that
// callers can cut them or choose the version for reading.
std::vector<std::uint8_t> WriteSection(VariableStore& store) {
  SaveBuffer save;
  save.BeginMeasuring();
  WriteVariablesToSave(save, store);
  const std::int32_t measured = save.position;
  save.BeginWriting();
  WriteVariablesToSave(save, store);
  EXPECT_EQ(save.position, measured);
  EXPECT_EQ(save.overflow, 0);
  return std::vector<std::uint8_t>(save.buffer.begin(), save.buffer.begin() + save.position);
}

VariableStore FilledStore() {
  VariableStore store;
  // The reset comes first because it creates the rows for common events 0 and 1 that are filled
  // below.
  store.Reset(2);
  // The shape is uneven on purpose: map 0 has no events, and the middle event of map 1 has no
  // variables, so empty lists must keep their place.
  store.mapEventSelfVariables = {{}, {{1, 2, 3}, {}, {4}}};
  store.variableSets[0] = {5, 6, 7};
  store.variableSets[9] = {-1};
  // An empty text, a long one, and one with multibyte characters and a line break, whose length in
  // bytes differs from its length in characters.
  store.stringVariables = {"", std::string(2000, 'q'), "改行\r\n"};
  store.commonEventSelfNumbers[1][99] = 77;
  store.commonEventSelfStrings[0][4] = "ce";
  return store;
}

void ExpectSameVariables(const VariableStore& a, const VariableStore& b) {
  EXPECT_EQ(a.mapEventSelfVariables, b.mapEventSelfVariables);
  EXPECT_EQ(a.variableSets, b.variableSets);
  EXPECT_EQ(a.stringVariables, b.stringVariables);
  EXPECT_EQ(a.commonEventSelfNumbers, b.commonEventSelfNumbers);
  EXPECT_EQ(a.commonEventSelfStrings, b.commonEventSelfStrings);
}

TEST(VariableSaveTest, SectionReadsBackIdentically) {
  DataTestEnvironment env;
  env.randomSeed = 987654;
  VariableStore written = FilledStore();
  SaveBuffer save;
  save.version = 130;
  save.BeginReading(WriteSection(written));
  // The seed is changed after writing, so finding 987654 again proves that reading restored it.
  env.randomSeed = 1;
  VariableStore read;
  ASSERT_TRUE(ReadVariablesFromSave(save, read, true));
  // Ending exactly at the size shows that the reader used every byte of the section.
  EXPECT_EQ(save.position, save.size);
  EXPECT_EQ(env.randomSeed, 987654);
  ExpectSameVariables(read, written);
}

TEST(VariableSaveTest, EmptySetsAndNoMaps) {
  DataTestEnvironment env;
  VariableStore written;
  written.Reset(0);
  SaveBuffer save;
  save.version = 130;
  save.BeginReading(WriteSection(written));
  VariableStore read;
  ASSERT_TRUE(ReadVariablesFromSave(save, read, false));
  // The ten variable sets exist even when nothing was put into them.
  EXPECT_EQ(read.variableSets.size(), 10u);
  EXPECT_TRUE(read.mapEventSelfVariables.empty());
}

// Every cut of a section ends in false with the overflow flag, never a read past the end.
TEST(VariableSaveTest, ShortSectionsFail) {
  DataTestEnvironment env;
  VariableStore written = FilledStore();
  const std::vector<std::uint8_t> bytes = WriteSection(written);
  // The cut stays below the full size, so each section lacks at least one byte; the first is
  // entirely empty.
  for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
    SaveBuffer save;
    save.version = 130;
    save.BeginReading(
        std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    VariableStore read;
    EXPECT_FALSE(ReadVariablesFromSave(save, read, false)) << cut;
  }
}

// Puts a seed in front, so a tail begins at the map count. The tails then follow the order of the
// section: maps, variable sets, strings, common event numbers, common event strings.
std::vector<std::uint8_t> Section(const gamedata::ByteWriter& tail) {
  gamedata::ByteWriter w;
  w.Int32(1);  // seed
  w.Raw(tail.bytes);
  return w.bytes;
}

TEST(VariableSaveTest, CountsAreBoundedBeforeAnyAllocation) {
  struct Case {
    const char* name;
    gamedata::ByteWriter tail;
  };
  std::vector<Case> cases;
  cases.push_back({"negative map count", gamedata::ByteWriter().Int32(-1)});
  cases.push_back({"huge map count", gamedata::ByteWriter().Int32(0x7FFFFFFF)});
  // One map is announced with 0x40000000 events, far more than the few bytes left could hold, so
  // the count must be refused before memory is taken for it.
  cases.push_back({"huge event count", gamedata::ByteWriter().Int32(1).Int32(0x40000000)});
  cases.push_back({"set count 10000", gamedata::ByteWriter().Int32(0).Int32(10000)});
  cases.push_back({"huge set", gamedata::ByteWriter().Int32(0).Int32(1).Int32(0x20000000)});
  cases.push_back(
      {"huge string count", gamedata::ByteWriter().Int32(0).Int32(0).Int32(0x10000000)});
  // One string of 1000 bytes is announced and nothing follows it.
  cases.push_back({"string longer than the save",
                   gamedata::ByteWriter().Int32(0).Int32(0).Int32(1).Int32(1000)});
  cases.push_back(
      {"common events 10001", gamedata::ByteWriter().Int32(0).Int32(0).Int32(0).Int32(10001)});
  cases.push_back({"common strings negative",
                   gamedata::ByteWriter().Int32(0).Int32(0).Int32(0).Int32(0).Int32(-3)});
  for (const auto& c : cases) {
    DataTestEnvironment env;
    SaveBuffer save;
    save.version = 130;
    save.BeginReading(Section(c.tail));
    VariableStore read;
    EXPECT_FALSE(ReadVariablesFromSave(save, read, false)) << c.name;
    // Up to one map may remain, since the case with the huge event count has a valid map count of
    // 1.
    EXPECT_LE(read.mapEventSelfVariables.size(), 1u) << c.name;
  }
}

TEST(VariableSaveTest, OldStringForms) {
  DataTestEnvironment env;
  GetDataServices().convertOldEscapeCodes = [](const std::string& text) {
    return "<" + text + ">";
  };
  GetDataServices().codedTextToUtf8 = [](const std::string& text, const std::string&) {
    return "cp:" + text;
  };
  gamedata::ByteWriter w;
  w.Int32(0).Int32(0);                                // seed, no maps
  w.Int32(0);                                         // no sets
  w.Int32(1).Int16(3).Byte('a').Byte('b').Byte('c');  // version 110: int16 length, no zero
  // No common event numbers, then one common event with one string. Its length of 2 includes the
  // closing zero, which must not become part of the text: x comes back, not x and a zero.
  w.Int32(0).Int32(1).Byte(1).Int16(2).Byte('x').Byte(0);
  SaveBuffer save;
  save.version = 110;
  save.textIsUtf8 = 0;
  save.BeginReading(w.bytes);
  VariableStore read;
  ASSERT_TRUE(ReadVariablesFromSave(save, read, false));
  // The code page conversion runs first and the escape code conversion wraps its result.
  EXPECT_EQ(read.stringVariables, std::vector<std::string>{"<cp:abc>"});
  EXPECT_EQ(read.commonEventSelfStrings.at(0), std::vector<std::string>{"<cp:x>"});
}

}  // namespace
