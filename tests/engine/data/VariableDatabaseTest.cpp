/*
 * Exercises the global variable database in two ways: changing its records while the game runs,
 * and carrying it through a save section and back. Record tests build a small database whose
 * numbers equal the record numbers, change it, and read the numbers back to see which records
 * moved, vanished or were added. Save tests write that database in a measuring and a writing pass,
 * then read it together with project bytes that describe the game's current types. The database,
 * name maps and start tables are shared globals, so each test creates a data environment first and
 * then fills in what it needs.
 */
#include "engine/data/VariableDatabaseSave.h"
#include "tests/engine/data/DataTestSupport.h"

namespace {

// The global Variable DB with one type: fields [number (default 7), string], records 0..n-1
// whose number is the record number.
void MakeVariableDatabase(std::int32_t records) {
  // Types and settings are replaced as a whole, so nothing of an earlier content survives a second
  // call.
  Database& db = GetVariableDatabase();
  db.kind = kVariableDb;
  DatabaseType type;
  type.fieldCodes = {1000, 2000};
  for (std::int32_t d = 0; d < records; ++d)
    type.records.push_back({{d}, {"r" + std::to_string(d)}, {}});
  db.types = {type};
  DatabaseTypeSettings settings = InitDatabaseTypeSettings();
  settings.fieldNames = {"n", "s"};
  // There is one default for two fields: the number starts at 7, and the string of a new record is
  // expected to be empty.
  settings.fieldDefaults = {7};
  // The settings hold one data name for each record, here all empty.
  settings.dataNames.assign(static_cast<std::size_t>(records), "");
  db.settings = {settings};
}

// Since a record's number was its position at the start, this list shows the order of the old
// records, and a 7 at a place where no old record 7 exists marks a new one. It needs type 0 to
// exist with a number in each record.
std::vector<std::int32_t> Numbers() {
  std::vector<std::int32_t> out;
  for (const auto& record : GetVariableDatabase().types[0].records)
    out.push_back(record.numbers[0]);
  return out;
}

TEST(VariableDatabaseRecordsTest, InsertBehindTheEndGrowsFirst) {
  DataTestEnvironment env;
  MakeVariableDatabase(5);
  // Inserting 3 at 10 into 5 records first fills positions 5 to 9 with defaults and then adds the
  // 3, which makes 13 records: 0 to 4 and eight times 7.
  ASSERT_TRUE(InsertVariableDatabaseData(0, 10, 3));
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 7, 7, 7, 7, 7, 7, 7, 7}));
  EXPECT_EQ(GetVariableDatabase().types[0].records[11].strings, (std::vector<std::string>{""}));
}

TEST(VariableDatabaseRecordsTest, InsertInTheMiddleMovesRecordsBack) {
  DataTestEnvironment env;
  MakeVariableDatabase(3);
  ASSERT_TRUE(InsertVariableDatabaseData(0, 1, 2));
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{0, 7, 7, 1, 2}));
  // Inserting no records is a success, not an error.
  EXPECT_TRUE(InsertVariableDatabaseData(0, 0, 0));
}

// The limit is 10000 records for a type: 9998 + 2 is accepted and 9998 + 3 refused. Unknown types
// and negative positions or counts are refused too, and so is a position of 2000000000, which
// would first have to grow the type up to it.
TEST(VariableDatabaseRecordsTest, InsertLimits) {
  struct Case {
    std::int32_t type, at, count;
    bool expected;
  };
  for (const Case& c :
       {Case{0, 0, 2, true}, Case{0, 0, 3, false}, Case{-1, 0, 1, false}, Case{1, 0, 1, false},
        Case{0, -1, 1, false}, Case{0, 0, -1, false}, Case{0, 2000000000, 1, false}}) {
    // The database is built anew for each case, since an accepted insert changes the count that
    // the next one starts from.
    DataTestEnvironment env;
    MakeVariableDatabase(9998);
    EXPECT_EQ(InsertVariableDatabaseData(c.type, c.at, c.count), c.expected)
        << c.at << "," << c.count;
  }
}

TEST(VariableDatabaseRecordsTest, Removal) {
  struct Case {
    std::int32_t at, count;
    bool expected;
    // The numbers of the records that remain, which are all five when the removal is refused.
    std::vector<std::int32_t> left;
  };
  // A count that runs past the end is cut: 9 from position 3 removes only records 3 and 4. A
  // position equal to the record count is already outside and fails, though an insert accepts such
  // a position.
  for (const Case& c : {Case{1, 2, true, {0, 3, 4}}, Case{3, 9, true, {0, 1, 2}},
                        Case{5, 1, false, {0, 1, 2, 3, 4}}, Case{-1, 1, false, {0, 1, 2, 3, 4}},
                        Case{0, -1, false, {0, 1, 2, 3, 4}}}) {
    DataTestEnvironment env;
    MakeVariableDatabase(5);
    EXPECT_EQ(RemoveVariableDatabaseData(0, c.at, c.count), c.expected) << c.at;
    EXPECT_EQ(Numbers(), c.left) << c.at;
  }
  DataTestEnvironment env;
  MakeVariableDatabase(5);
  EXPECT_FALSE(RemoveVariableDatabaseData(3, 0, 1));
}

TEST(VariableDatabaseRecordsTest, ResetOfOneRecord) {
  DataTestEnvironment env;
  MakeVariableDatabase(2);
  InitVariableDatabaseData(0, 1);
  EXPECT_EQ(GetVariableDatabase().types[0].records[1].numbers, (std::vector<std::int32_t>{7}));
  EXPECT_EQ(GetVariableDatabase().types[0].records[1].strings, (std::vector<std::string>{""}));
  InitVariableDatabaseData(0, 3);  // beyond the end: nothing, no report
  EXPECT_TRUE(env.reports.empty());
  // A negative record and an unknown type are reported, in the order of the calls, while a record
  // past the end passes in silence.
  InitVariableDatabaseData(0, -1);
  InitVariableDatabaseData(4, 0);
  ASSERT_EQ(env.reports.size(), 2u);
  EXPECT_EQ(env.reports[0].message, "DB初期化:初期化しようとしたデータ番号 -1 はマイナスです");
  EXPECT_EQ(env.reports[1].message, "DB初期化:初期化しようとしたタイプ番号4がありません");
  // The reports must not leave the database error flag set.
  EXPECT_EQ(DatabaseErrorFlag, 0);
}

TEST(VariableDatabaseRecordsTest, DataNameMapFollowsTheRecords) {
  struct Case {
    std::int32_t at, delta;
    std::vector<std::int32_t> expected;
  };
  // With delta -2 at 1, the names of records 1 and 2 turn to -1 because those records are gone,
  // and d moves from 3 to 1. With delta 2 every name from 1 on moves back by two, and delta 0
  // changes nothing.
  for (const Case& c :
       {Case{1, -2, {0, -1, -1, 1}}, Case{1, 2, {0, 3, 4, 5}}, Case{1, 0, {0, 1, 2, 3}}}) {
    DataTestEnvironment env;
    auto& maps = DatabaseNameMaps[kSelectVariableDb].dataNames;
    maps.assign(1, {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}});
    ShiftDataNameMap(kSelectVariableDb, 0, c.at, c.delta);
    EXPECT_EQ((std::vector<std::int32_t>{maps[0]["a"], maps[0]["b"], maps[0]["c"], maps[0]["d"]}),
              c.expected);
  }
}

// The section through both passes and back.
SaveBuffer SaveSection(Database& db) {
  // The same writer runs twice, first to find the size and then to fill the buffer. Both passes
  // must end at the same position, or the measured size would not fit what is written.
  SaveBuffer save;
  save.BeginMeasuring();
  WriteVariableDatabaseToSave(save, db);
  const std::int32_t measured = save.position;
  save.BeginWriting();
  WriteVariableDatabaseToSave(save, db);
  EXPECT_EQ(save.position, measured);
  SaveBuffer reading;
  // The reader chooses the text form by the version, so it is set before reading; tests for old
  // forms overwrite it afterwards.
  reading.version = 130;
  reading.BeginReading(
      std::vector<std::uint8_t>(save.buffer.begin(), save.buffer.begin() + save.position));
  return reading;
}

TEST(VariableDatabaseSaveTest, RoundTripKeepsRecordsAndTagsTypes) {
  DataTestEnvironment env;
  MakeVariableDatabase(3);
  Database& db = GetVariableDatabase();
  db.types[0].formatTag = -1;
  db.types[0].dataNameMode = 1;
  db.types[0].records[2].strings[0] = std::string(2000, 'z');
  // An empty project adds no types, so what is loaded comes from the save alone.
  const gamedata::Bytes project = gamedata::WriteDatabaseProject({});
  SaveBuffer save = SaveSection(db);
  EXPECT_EQ(db.types[0].formatTag, -2);  // the writer tags the live type too
  Database loaded;
  ASSERT_TRUE(ReadVariableDatabaseFromSaveWithProject(save, loaded, true, &project));
  // A set overflow flag would mean that the reader ran past the end of the section.
  EXPECT_EQ(save.overflow, 0);
  ASSERT_EQ(loaded.TypeCount(), 1);
  EXPECT_EQ(loaded.types[0].formatTag, -2);
  EXPECT_EQ(loaded.types[0].dataNameMode, 1);
  EXPECT_EQ(loaded.types[0].fieldCodes, db.types[0].fieldCodes);
  ASSERT_EQ(loaded.types[0].records.size(), 3u);
  for (std::size_t d = 0; d < 3; ++d) {
    EXPECT_EQ(loaded.types[0].records[d].numbers, db.types[0].records[d].numbers);
    EXPECT_EQ(loaded.types[0].records[d].strings, db.types[0].records[d].strings);
  }
}

// The save was made before the game added a number and a string field to type 0 and a
// second type: the save gains them with the start-table defaults.
TEST(VariableDatabaseSaveTest, OldSavesGrowToTheGamesTypesAndFields) {
  DataTestEnvironment env;
  MakeVariableDatabase(2);
  SaveBuffer save = SaveSection(GetVariableDatabase());
  // The tables are indexed by type and then by field. Kind 1 is a number and kind 2 a string,
  // matching field codes from 1000 and from 2000.
  VariableDatabaseStartTables.fieldKinds = {{1, 2, 1, 2}, {1}};
  VariableDatabaseStartTables.fieldDefaults = {{7, 0, 42, 0}, {3}};
  gamedata::DatabaseContents game;
  game.types.push_back(gamedata::SimpleType("t0", {1000, 2000, 1001, 2001}, 2));
  game.types.push_back(gamedata::SimpleType("t1", {1000}, 1));
  const gamedata::Bytes project = gamedata::WriteDatabaseProject(game);
  Database loaded;
  loaded.kind = kVariableDb;
  ASSERT_TRUE(ReadVariableDatabaseFromSaveWithProject(save, loaded, true, &project));
  ASSERT_EQ(loaded.TypeCount(), 2);
  EXPECT_EQ(loaded.types[0].fieldCodes, (std::vector<std::int32_t>{1000, 2000, 1001, 2001}));
  // The old fields keep what was saved, 1 and r1 for record 1, while the added number takes 42
  // from the table and the added string is empty.
  EXPECT_EQ(loaded.ReadDatabaseNumber(0, 1, 0), 1);
  EXPECT_EQ(loaded.ReadDatabaseNumber(0, 1, 2), 42);
  EXPECT_EQ(loaded.ReadDatabaseString(0, 1, 1), "r1");
  EXPECT_EQ(loaded.ReadDatabaseString(0, 1, 3), "");
  EXPECT_EQ(loaded.GetDatabaseDataCount(1), 1);
  EXPECT_EQ(loaded.GetDatabaseTypeName(1), "t1");
  EXPECT_TRUE(env.reports.empty());
}

// Types the game has added since the save hold one record with every field of the game's
// types: numbers at their defaults, texts empty, whatever kind comes first.
TEST(VariableDatabaseSaveTest, TypesAddedSinceTheSaveHoldTheirFieldsAtTheirDefaults) {
  DataTestEnvironment env;
  MakeVariableDatabase(2);
  SaveBuffer save = SaveSection(GetVariableDatabase());
  VariableDatabaseStartTables.fieldKinds = {{1, 2}, {1}, {1, 2, 1}, {2, 1}, {}};
  // Defaults are listed by field, with a 0 in the place of each string. Records hold numbers and
  // strings apart, so 3, 0, -8 for type 2 becomes the two numbers 3 and -8.
  VariableDatabaseStartTables.fieldDefaults = {{7, 0}, {5}, {3, 0, -8}, {0, 11}, {}};
  gamedata::DatabaseContents game;
  game.types.push_back(gamedata::SimpleType("t0", {1000, 2000}, 2));
  game.types.push_back(gamedata::SimpleType("t1", {1000}, 3));
  game.types.push_back(gamedata::SimpleType("t2", {1000, 2000, 1001}, 1));
  game.types.push_back(gamedata::SimpleType("t3", {2000, 1000}, 1));
  game.types.push_back(gamedata::SimpleType("t4", {}, 1));
  const gamedata::Bytes project = gamedata::WriteDatabaseProject(game);
  Database loaded;
  loaded.kind = kVariableDb;
  ASSERT_TRUE(ReadVariableDatabaseFromSaveWithProject(save, loaded, true, &project));
  ASSERT_EQ(loaded.TypeCount(), 5);
  struct Added {
    std::int32_t type;
    std::vector<std::int32_t> codes, numbers;
    // Only the number of strings is given, since each of them must be empty.
    std::size_t strings;
  };
  for (const Added& a : {Added{1, {1000}, {5}, 0}, Added{2, {1000, 2000, 1001}, {3, -8}, 1},
                         Added{3, {2000, 1000}, {11}, 1}, Added{4, {}, {}, 0}}) {
    SCOPED_TRACE(a.type);
    EXPECT_EQ(loaded.types[static_cast<std::size_t>(a.type)].fieldCodes, a.codes);
    ASSERT_EQ(loaded.GetDatabaseDataCount(a.type), 1);
    EXPECT_EQ(loaded.types[static_cast<std::size_t>(a.type)].records[0].numbers, a.numbers);
    EXPECT_EQ(loaded.types[static_cast<std::size_t>(a.type)].records[0].strings, std::vector<std::string>(a.strings));
  }
  EXPECT_EQ(loaded.ReadDatabaseNumber(1, 0, 0), 5);
  EXPECT_EQ(loaded.GetDatabaseFieldKind(1, 0), 1);
  // Reading goes by field index: field 1 of type 3 is the first number of its record, because
  // field 0 is a string.
  EXPECT_EQ(loaded.ReadDatabaseNumber(3, 0, 1), 11);
  EXPECT_EQ(loaded.ReadDatabaseString(3, 0, 0), "");
  // The saved type keeps its records.
  EXPECT_EQ(loaded.ReadDatabaseNumber(0, 1, 0), 1);
  EXPECT_TRUE(env.reports.empty());
}

TEST(VariableDatabaseSaveTest, SaveWithoutDatabaseIsReportedWhenApplied) {
  DataTestEnvironment env;
  // A database without types still writes a section, and the reader must recognise it as one that
  // holds no database.
  Database empty;
  SaveBuffer save = SaveSection(empty);
  MakeVariableDatabase(2);
  const gamedata::Bytes project = gamedata::WriteDatabaseProject({});
  // With the report flag set, the reader fails before it touches the target, which here is the
  // live database.
  EXPECT_FALSE(
      ReadVariableDatabaseFromSaveWithProject(save, GetVariableDatabase(), true, &project));
  EXPECT_EQ(GetVariableDatabase().TypeCount(), 1);  // the fresh database stays
  ASSERT_EQ(env.reports.size(), 1u);
  // A search backwards from position 0 can only match at the start, so this compares the beginning
  // of the message and leaves the rest open.
  EXPECT_EQ(env.reports[0].message.rfind("セーブデータにDB情報が存在しません！", 0), 0u);
  // Without the report flag the database ends without types.
  save = SaveSection(empty);
  Database inspected;
  EXPECT_TRUE(ReadVariableDatabaseFromSaveWithProject(save, inspected, false, &project));
  EXPECT_EQ(inspected.TypeCount(), 0);
}

TEST(VariableDatabaseSaveTest, ShortSectionsSetTheOverflowFlag) {
  DataTestEnvironment env;
  MakeVariableDatabase(4);
  SaveBuffer full = SaveSection(GetVariableDatabase());
  const gamedata::Bytes project = gamedata::WriteDatabaseProject({});
  // The cuts move on by three bytes, so they fall inside numbers and texts as well as between
  // them. The return value is not checked, only that the flag is set for each cut.
  for (std::size_t cut = 1; cut < full.buffer.size(); cut += 3) {
    SaveBuffer save;
    save.version = 130;
    save.BeginReading(std::vector<std::uint8_t>(
        full.buffer.begin(), full.buffer.begin() + static_cast<std::ptrdiff_t>(cut)));
    Database loaded;
    ReadVariableDatabaseFromSaveWithProject(save, loaded, false, &project);
    EXPECT_EQ(save.overflow, 1) << cut;
  }
}

TEST(VariableDatabaseSaveTest, OldSaveTextsAreConverted) {
  DataTestEnvironment env;
  // The two fakes mark their text differently, so the result shows both that each ran and in which
  // order.
  GetDataServices().convertOldEscapeCodes = [](const std::string& text) { return "new:" + text; };
  GetDataServices().codedTextToUtf8 = [](const std::string& text, const std::string& locale) {
    return locale + "/" + text;
  };
  MakeVariableDatabase(1);
  SaveBuffer save = SaveSection(GetVariableDatabase());
  // The section is written in the current way and only then declared old, so that the conversion
  // happens on reading.
  save.version = 124;
  save.textIsUtf8 = 0;
  const gamedata::Bytes project = gamedata::WriteDatabaseProject({});
  Database loaded;
  ASSERT_TRUE(ReadVariableDatabaseFromSaveWithProject(save, loaded, false, &project));
  // The code page step runs first and yields jpn_jpn.932/r0; the escape code step then puts new:
  // in front.
  EXPECT_EQ(loaded.types[0].records[0].strings[0], "new:jpn_jpn.932/r0");
}

TEST(VariableDatabaseSaveTest, MissingProjectEndsTheProgram) {
  DataTestEnvironment env;
  MakeVariableDatabase(1);
  SaveBuffer save = SaveSection(GetVariableDatabase());
  Database loaded;
  // This form is given no project bytes and has to find the project file itself, which does not
  // exist here.
  EXPECT_FALSE(ReadVariableDatabaseFromSave(save, loaded, true));
  // The environment records the end code instead of ending the process, so the test can go on to
  // check the message.
  EXPECT_EQ(env.endCodes, std::vector<int>{1});
  EXPECT_NE(env.messageBoxes.at(0).second.find("Data/BasicData/CDataBase.project"),
            std::string::npos);
}

}  // namespace
