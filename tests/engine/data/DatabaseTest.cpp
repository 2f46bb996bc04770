/*
 * Builds small databases in memory, has the gamedata writer turn them into .dat and .project bytes
 * inside a fake environment, loads them with LoadDatabase and compares what comes out. The .dat
 * bytes give types and records, while the .project bytes give the settings: names, memo, defaults
 * and lists. Whole files must return 1, and the damaged or missing ones here must return 0 and put
 * up a message box where the test looks for one. The later tests go through SetUpDatabases and
 * BuildDatabaseNameMaps, which work on the shared system, user and variable databases, so the maps
 * are built after the databases are filled.
 */
#include "engine/data/DataFileCursor.h"
#include "engine/data/Database.h"
#include "tests/engine/data/DataTestSupport.h"

namespace {

using gamedata::DatabaseContents;
using gamedata::DatabaseTypeContents;
using gamedata::SimpleType;

// The tests below count on this exact shape: type 0 has three fields and two records, type 1 has
// one field and one record. Codes 1000 and 1001 take numbers and 2000 takes a string, so each
// record of type 0 carries two numbers and one string. The number at index 1 therefore belongs to
// field 2, not field 1.
DatabaseContents TwoTypes() {
  DatabaseContents db;
  DatabaseTypeContents a = SimpleType("武器", {1000, 2000, 1001}, 2);
  a.records[0] = {{10, 11}, {"剣"}};
  a.records[1] = {{20, 21}, {"斧"}};
  a.fieldDefaults = {5, 0, 6};
  a.fieldSettingBytes = {1, 2, 3};
  a.fieldTextLists = {{"x", "y"}, {}, {}};
  a.fieldNumberLists = {{7}, {}, {}};
  a.memo = "memo";
  db.types.push_back(a);
  db.types.push_back(SimpleType("防具", {2000}, 1));
  return db;
}

TEST(DatabaseFileTest, LoadsLayoutRecordsAndSettings) {
  // Both passes expect the same values, so scrambling must not show in what is loaded. Each pass
  // has its own environment and database, and the flag is printed on a failed load to tell the
  // passes apart.
  for (bool scrambled : {false, true}) {
    DataTestEnvironment env;
    DatabaseContents contents = TwoTypes();
    contents.container = {scrambled, {3, 0, 9}, true};
    env.AddDatabase("BasicData/DataBase", contents);
    Database db;
    db.kind = kUserDb;
    ASSERT_EQ(LoadDatabase(db, "BasicData/DataBase"), 1) << scrambled;
    ASSERT_EQ(db.TypeCount(), 2);
    const DatabaseType& a = db.types[0];
    EXPECT_EQ(a.fieldCodes, (std::vector<std::int32_t>{1000, 2000, 1001}));
    // The record block holds the two numbers first, then the string.
    EXPECT_EQ(a.records[1].numbers, (std::vector<std::int32_t>{20, 21}));
    EXPECT_EQ(a.records[1].strings, (std::vector<std::string>{"斧"}));
    EXPECT_EQ(a.formatTag, -2);
    // An ASSERT rather than an EXPECT, because the lines after it index into the settings and
    // would read out of bounds if none were loaded.
    ASSERT_EQ(db.settings.size(), 2u);
    EXPECT_EQ(db.settings[0].name, "武器");
    EXPECT_EQ(db.settings[0].memo, "memo");
    EXPECT_EQ(db.settings[0].fieldDefaults, (std::vector<std::int32_t>{5, 0, 6}));
    // TwoTypes gives three setting bytes, yet 100 are held after loading: the block has a fixed
    // size, and the given bytes keep their places at its start.
    EXPECT_EQ(db.settings[0].fieldSettingBytes.size(), 100u);
    EXPECT_EQ(db.settings[0].fieldSettingBytes[2], 3);
    EXPECT_EQ(db.settings[0].fieldTextLists[0], (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(db.settings[0].fieldNumberLists[0], (std::vector<std::int32_t>{7}));
    EXPECT_EQ(DatabaseFormatVersion, 0xC3);
    EXPECT_TRUE(env.reports.empty());
    EXPECT_TRUE(env.messageBoxes.empty());
  }
}

TEST(DatabaseFileTest, TypeBlockForms) {
  struct Case {
    std::int32_t tag;
    std::int32_t mode;
    std::int32_t expectedTag;
    std::int32_t expectedMode;
  };
  // The tag decides whether the written mode survives. Tag 0 with mode 1 loads as tag -2 with mode
  // 0, and tag -1 keeps its tag but also loads mode 0. From -2 downwards, as with -5 and mode 2,
  // both values come back as written.
  for (const Case& c :
       {Case{0, 1, -2, 0}, Case{-1, 1, -1, 0}, Case{-2, 1, -2, 1}, Case{-5, 2, -5, 2}}) {
    DataTestEnvironment env;
    DatabaseContents contents;
    contents.types.push_back(SimpleType("t", {1000}, 1));
    contents.types[0].formatTag = c.tag;
    contents.types[0].dataNameMode = c.mode;
    env.AddDatabase("S", contents);
    Database db;
    ASSERT_EQ(LoadDatabase(db, "S"), 1);
    EXPECT_EQ(db.types[0].formatTag, c.expectedTag) << c.tag;
    EXPECT_EQ(db.types[0].dataNameMode, c.expectedMode) << c.tag;
  }
}

// With format byte 0xC0 the defaults 5, 0, 6 set by TwoTypes load as three zeros, still one for
// each field. The name of type 1 is checked because it sits behind the settings of type 0 and
// would be garbled if the reader lost its place there.
TEST(DatabaseFileTest, OldestFormatHasNoFieldExtras) {
  DataTestEnvironment env;
  DatabaseContents contents = TwoTypes();
  contents.formatByte = 0xC0;
  env.AddDatabase("S", contents);
  Database db;
  ASSERT_EQ(LoadDatabase(db, "S"), 1);
  EXPECT_EQ(db.settings[0].fieldDefaults, (std::vector<std::int32_t>{0, 0, 0}));
  EXPECT_EQ(db.settings[1].name, "防具");
}

TEST(DatabaseFileTest, BadFormatByteLeavesTheDatabaseEmptyAndSaysItIsDamaged) {
  DataTestEnvironment env;
  DatabaseContents contents = TwoTypes();
  // One above 0xC3, the version the first test expects after a normal load.
  contents.formatByte = 0xC4;
  env.AddDatabase("S", contents);
  Database db;
  EXPECT_EQ(LoadDatabase(db, "S"), 0);
  EXPECT_EQ(db.TypeCount(), 0);
  // A damaged file is reported whatever part of it is damaged.
  EXPECT_EQ(env.messageBoxes.size(), 1u);
}

// The types and records are complete before the trailer is checked, so both types stay although
// the load returns 0. The settings that hold the names are not there, and the name lookup falls
// back to its placeholder.
TEST(DatabaseFileTest, BadTrailerKeepsTypesWithoutNames) {
  DataTestEnvironment env;
  DatabaseContents contents = TwoTypes();
  contents.trailerByte = 0x00;
  env.AddDatabase("S", contents);
  Database db;
  EXPECT_EQ(LoadDatabase(db, "S"), 0);
  EXPECT_EQ(db.TypeCount(), 2);
  EXPECT_EQ(db.GetDatabaseTypeName(0), "×NoData");
  ASSERT_EQ(env.messageBoxes.size(), 1u);
  // The caption comes from the UI table like every start-up box's, and the log keeps the text.
  EXPECT_EQ(env.messageBoxes[0].first, "読み込みエラー");
  EXPECT_EQ(env.messageBoxes[0].second,
            "データベースファイル\nSが\n破損しているか、バージョンが古い可能性があります。");
  // The log gets the box text as one entry and then a divider line, hence two entries for one
  // failure.
  ASSERT_EQ(env.errorLogLines.size(), 2u);
  EXPECT_EQ(env.errorLogLines[0], env.messageBoxes[0].second);
  EXPECT_EQ(env.errorLogLines[1], "--------------------");
}

TEST(DatabaseFileTest, MissingFilesEndTheProgramNamingThePath) {
  for (const char* missing : {".dat", ".project"}) {
    DataTestEnvironment env;
    env.AddDatabase("BasicData/CDataBase", TwoTypes());
    // Takes away one file of the pair and leaves the other, so each pass shows that this file
    // alone is enough to end the program with code 1. The message must hold the full path with
    // folder and extension, unlike the damage message, which shows the bare name.
    env.files.erase(std::string("Data/BasicData/CDataBase") + missing);
    Database db;
    EXPECT_EQ(LoadDatabase(db, "BasicData/CDataBase"), 0);
    EXPECT_EQ(env.endCodes, std::vector<int>{1});
    ASSERT_EQ(env.messageBoxes.size(), 1u);
    EXPECT_EQ(env.messageBoxes[0].first, "読み込みエラー");
    EXPECT_NE(env.messageBoxes[0].second.find(std::string("Data/BasicData/CDataBase") + missing),
              std::string::npos);
  }
}

TEST(DatabaseFileTest, FailedChecksumRenamesTheDataFile) {
  DataTestEnvironment env;
  DatabaseContents contents = TwoTypes();
  contents.container = {false, {1, 2, 3}, true};
  env.AddDatabase("S", contents);
  // XOR with 1 flips one bit whatever the byte holds, so the contents are sure to differ from what
  // the checksum was made for.
  env.files["Data/S.dat"][20] ^= 0x01;  // a number of the first record
  Database db;
  EXPECT_EQ(LoadDatabase(db, "S"), 0);
  EXPECT_EQ(env.files.count("Data/S.dat.broken"), 1u);
  EXPECT_EQ(env.endCodes, std::vector<int>{1});
}

// Damaged files of every kind are refused as damaged, never read past their end.
TEST(DatabaseFileTest, DamagedCountsAreRefused) {
  const gamedata::Bytes good = gamedata::WriteDatabaseDat(TwoTypes());
  // Copies the good bytes and overwrites four of them, lowest byte first, so each case differs
  // from a valid file in one value. The cast to unsigned comes before the shift to keep negative
  // values well defined: -4 is written as FC FF FF FF.
  auto patched = [&good](std::size_t at, std::int32_t value) {
    gamedata::Bytes b = good;
    for (int k = 0; k < 4; ++k)
      b[at + static_cast<std::size_t>(k)] =
          static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * k));
    return b;
  };
  struct Case {
    const char* name;
    gamedata::Bytes dat;
  };
  // The offsets 11 and 23 are fixed places in the output of WriteDatabaseDat for TwoTypes. If the
  // written layout or the sample's start changes, they must move too, or the cases will damage
  // something else than their names say.
  const std::vector<Case> cases = {
      {"type count huge", patched(11, 0x7FFFFFFF)},
      {"type count negative", patched(11, -4)},
      {"field count huge", patched(23, 0x10000000)},
      {"truncated in a record", gamedata::Bytes(good.begin(), good.begin() + 50)},
      {"truncated before trailer", gamedata::Bytes(good.begin(), good.end() - 1)},
  };
  for (const Case& c : cases) {
    DataTestEnvironment env;
    env.files["Data/S.dat"] = c.dat;
    // The project file is whole, so the single message box expected below comes from the data
    // file.
    env.files["Data/S.project"] = gamedata::WriteDatabaseProject(TwoTypes());
    Database db;
    EXPECT_EQ(LoadDatabase(db, "S"), 0) << c.name;
    EXPECT_EQ(env.messageBoxes.size(), 1u) << c.name;
    // How many types remain depends on where the damage stops the load, so just the upper bound is
    // checked.
    EXPECT_LE(db.TypeCount(), 2) << c.name;
  }
}

TEST(DatabaseFileTest, DamagedProjectIsReported) {
  // Cut short, or a negative first count (no "no type settings": damage).
  const std::vector<std::pair<const char*, std::function<void(gamedata::Bytes&)>>> damages = {
      {"cut short", [](gamedata::Bytes& p) { p.resize(p.size() - 3); }},
      {"negative type count", [](gamedata::Bytes& p) { p[0] = p[1] = p[2] = p[3] = 0xFF; }},
      {"most negative type count", [](gamedata::Bytes& p) { p[0] = p[1] = p[2] = 0; p[3] = 0x80; }},
  };
  // Read as a little-endian 32-bit count, four FF bytes are -1, and 00 00 00 80 is -2147483648,
  // the one value whose negation does not fit in 32 bits.
  for (const auto& [what, damage] : damages) {
    DataTestEnvironment env;
    env.AddDatabase("S", TwoTypes());
    damage(env.files["Data/S.project"]);
    Database db;
    EXPECT_EQ(LoadDatabase(db, "S"), 0) << what;
    // The data file is intact and keeps its two types; the damage costs the settings alone.
    EXPECT_EQ(db.TypeCount(), 2) << what;
    ASSERT_EQ(env.messageBoxes.size(), 1u) << what;
    EXPECT_NE(env.messageBoxes[0].second.find("S.project"), std::string::npos) << what;
    EXPECT_EQ(FailedDataFileReads(), 1) << what;
  }
}

TEST(DatabaseFileTest, ProjectExtrasBeyondTheFieldsAreDropped) {
  DataTestEnvironment env;
  DatabaseContents contents = TwoTypes();
  // Type 1 has a single field, so the surplus has to go: 150 setting bytes are cut to the fixed
  // 100, the defaults 1, 2, 3, 4 to just 1, and three text lists to one.
  contents.types[1].fieldSettingBytes.assign(150, 9);
  contents.types[1].fieldDefaults = {1, 2, 3, 4};
  contents.types[1].fieldTextLists = {{"a"}, {"b"}, {"c"}};
  env.AddDatabase("S", contents);
  Database db;
  ASSERT_EQ(LoadDatabase(db, "S"), 1);
  EXPECT_EQ(db.settings[1].fieldSettingBytes.size(), 100u);
  EXPECT_EQ(db.settings[1].fieldDefaults, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(db.settings[1].fieldTextLists.size(), 1u);
  // The block after the extras is read in step: its own texts are intact.
  EXPECT_EQ(db.settings[0].name, "武器");
}

// Types 1 to 3 get two records each, well short of the 12 that the set-up test expects afterwards.
// The difference shows that SetUpDatabases extends them.
DatabaseContents SystemWithSounds() {
  DatabaseContents db;
  db.types.push_back(SimpleType("maps", {2000}, 1));
  for (int t = 1; t <= 3; ++t) db.types.push_back(SimpleType("sound", {2000, 1000}, 2));
  return db;
}

TEST(DatabaseSetUpTest, BuildsTheThreeDatabasesAndStartTables) {
  DataTestEnvironment env;
  env.AddDatabase("BasicData/SysDataBase", SystemWithSounds());
  env.AddDatabase("BasicData/DataBase", TwoTypes());
  DatabaseContents variable = TwoTypes();
  env.AddDatabase("BasicData/CDataBase", variable);
  SetUpDatabases(false);
  // Has to follow SetUpDatabases, since the name maps are made from the settings it loads.
  BuildDatabaseNameMaps();
  EXPECT_EQ(GetSystemDatabase().kind, kSystemDb);
  EXPECT_EQ(GetUserDatabase().kind, kUserDb);
  EXPECT_EQ(GetVariableDatabase().kind, kVariableDb);
  for (int t = 1; t <= 3; ++t) EXPECT_EQ(GetSystemDatabase().GetDatabaseDataCount(t), 12);
  EXPECT_EQ(GetSystemDatabase().ReadDatabaseString(2, 11, 0), "");
  EXPECT_EQ(VariableDatabaseStartTables.dataCounts, (std::vector<std::int32_t>{2, 1}));
  // The start tables reduce the field codes to kinds: 1000 and 1001 become 1, and 2000 becomes 2.
  EXPECT_EQ(VariableDatabaseStartTables.fieldKinds[0], (std::vector<std::int32_t>{1, 2, 1}));
  EXPECT_EQ(VariableDatabaseStartTables.fieldDefaults[0], (std::vector<std::int32_t>{5, 0, 6}));
  EXPECT_EQ(DatabaseNameMaps[kSelectUserDb].typeNames.at("防具"), 1);
  EXPECT_EQ(GetUserDatabase().systemDb, &GetSystemDatabase());
  // A system database without the sound types reports each missing one.
  EXPECT_TRUE(env.reports.empty());
}

TEST(DatabaseSetUpTest, KeepingTheVariableDatabase) {
  DataTestEnvironment env;
  env.AddDatabase("BasicData/SysDataBase", SystemWithSounds());
  env.AddDatabase("BasicData/DataBase", TwoTypes());
  GetVariableDatabase().types.push_back(InitDatabaseType());
  // CDataBase is not added to the environment. Trying to load it would end the program with code
  // 1, as the missing-file test shows, so empty end codes confirm that the flag skips it.
  SetUpDatabases(true);
  EXPECT_EQ(GetVariableDatabase().TypeCount(), 1);  // untouched, CDataBase never opened
  EXPECT_TRUE(env.endCodes.empty());
}

TEST(DatabaseNameMapTest, SharedNamesResolveToTheLowestNumber) {
  DataTestEnvironment env;
  Database& user = GetUserDatabase();
  DatabaseType type = InitDatabaseType();
  type.records.resize(3, InitDatabaseDataRecord());
  user.types = {type, type};
  user.settings = {InitDatabaseTypeSettings(), InitDatabaseTypeSettings()};
  user.settings[0].name = user.settings[1].name = "same";
  // The name "a" stands at records 0 and 2 and must map to 0. Type 1 has three records but no data
  // names, so its records are entered under the placeholder name.
  user.settings[0].dataNames = {"a", "b", "a"};
  BuildDatabaseNameMaps();
  const DatabaseNameMapSet& maps = DatabaseNameMaps[kSelectUserDb];
  EXPECT_EQ(maps.typeNames.at("same"), 0);
  EXPECT_EQ(maps.dataNames[0].at("a"), 0);
  EXPECT_EQ(maps.dataNames[0].at("b"), 1);
  EXPECT_EQ(maps.dataNames[1].count("×NoData"), 1u);
}

}  // namespace
