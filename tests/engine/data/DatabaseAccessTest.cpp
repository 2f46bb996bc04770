/*
 * Checks how a Database reads, writes and resizes its cells and how it finds record names, above
 * all what comes back for indexes that do not exist. The access tests use a small database from
 * MakeDatabase; the naming tests link three databases so that one can borrow names from another. A
 * DataTestEnvironment has to exist before the calls under test, since it records the reports and
 * sets DatabaseErrorFlag back to 0.
 */
#include "engine/data/Database.h"
#include "tests/engine/data/DataTestSupport.h"

namespace {

// Type 0: fields [number, string, number] with defaults 5, -, 6 and two records.
Database MakeDatabase(std::int32_t kind) {
  Database db;
  db.kind = kind;
  DatabaseType type;
  // A code gives both kind and slot: 1000 and 1001 are number slots 0 and 1, 2000 is string slot
  // 0. Field 2 of record 1 is therefore numbers[1], which holds 21.
  type.fieldCodes = {1000, 2000, 1001};
  type.records = {{{10, 11}, {"剣"}, {}}, {{20, 21}, {"斧"}, {}}};
  db.types.push_back(type);
  DatabaseTypeSettings settings = InitDatabaseTypeSettings();
  settings.name = "武器";
  settings.fieldNames = {"攻撃", "名前", "重さ"};
  settings.dataNames = {"d0", "d1"};
  // Indexed by field, not by number slot, so the string field needs a filler 0 to keep 6 at field
  // 2.
  settings.fieldDefaults = {5, 0, 6};
  db.settings.push_back(settings);
  return db;
}

struct NumberReadCase {
  const char* name;
  std::int32_t kind;
  std::int32_t type, data, field;
  std::int32_t expected;
  const char* report;  // start of the reported message, or null
};

// A missing type reads as 0, a missing record as the default of its field: 6 for field 2, 5 for
// field 0. The Variable DB gives that default silently, while the User DB also reports it and
// raises the flag.
TEST(DatabaseAccessTest, NumberReads) {
  const std::vector<NumberReadCase> cases = {
      {"cell", kUserDb, 0, 1, 2, 21, nullptr},
      {"string field as number", kUserDb, 0, 0, 1, 0, nullptr},
      {"missing type", kUserDb, 3, 0, 0, 0, "【ユーザDB】エラー：存在しないタイプ番号 3"},
      {"negative type", kSystemDb, -1, 0, 0, 0, "【システムDB】エラー：存在しないタイプ番号 -1"},
      {"record past end user", kUserDb, 0, 2, 2, 6,
       "【ユーザDB】エラー：タイプ 0 に存在しないデータ番号 2"},
      {"record past end variable", kVariableDb, 0, 2, 0, 5, nullptr},
      {"default beyond the list", kVariableDb, 0, 2, 40, 0, nullptr},
      {"field beyond the type", kUserDb, 0, 0, 3, 0,
       "エラー：存在しない内容番号を読みに行っています"},
  };
  for (const auto& c : cases) {
    DataTestEnvironment env;
    Database db = MakeDatabase(c.kind);
    EXPECT_EQ(db.ReadDatabaseNumber(c.type, c.data, c.field), c.expected) << c.name;
    if (c.report == nullptr) {
      EXPECT_TRUE(env.reports.empty()) << c.name;
      EXPECT_EQ(DatabaseErrorFlag, 0) << c.name;
    } else {
      ASSERT_EQ(env.reports.size(), 1u) << c.name;
      // rfind with position 0 can match only at the start, so this is a prefix test and the rest
      // of the message stays free.
      EXPECT_EQ(env.reports[0].message.rfind(c.report, 0), 0u)
          << c.name << ": " << env.reports[0].message;
      EXPECT_EQ(DatabaseErrorFlag, 1) << c.name;
    }
  }
}

// A missing Variable DB record reads as an empty string without a report, but only through a
// string field: number field 0 and the absent field 30 still give <<ERROR>>.
TEST(DatabaseAccessTest, StringReads) {
  struct Case {
    const char* name;
    std::int32_t kind, type, data, field;
    const char* expected;
    bool reported;
  };
  const std::vector<Case> cases = {
      {"cell", kUserDb, 0, 1, 1, "斧", false},
      {"number field as string", kUserDb, 0, 1, 0, "<<ERROR>>", false},
      {"variable record past end", kVariableDb, 0, 5, 1, "", false},
      {"variable number past end", kVariableDb, 0, 5, 0, "<<ERROR>>", false},
      {"variable field outside past end", kVariableDb, 0, 5, 30, "<<ERROR>>", false},
      {"user record past end", kUserDb, 0, 5, 1, "<<ERROR>>", true},
      {"field beyond the type", kSystemDb, 0, 0, 9, "<<ERROR>>", true},
  };
  for (const auto& c : cases) {
    DataTestEnvironment env;
    Database db = MakeDatabase(c.kind);
    std::string second = "unchanged";
    EXPECT_EQ(db.ReadDatabaseString(c.type, c.data, c.field, &second), c.expected) << c.name;
    EXPECT_EQ(env.reports.size(), c.reported ? 1u : 0u) << c.name;
  }
  DataTestEnvironment env;
  Database db = MakeDatabase(kUserDb);
  std::string second;
  db.ReadDatabaseString(0, 0, 1, &second);
  EXPECT_EQ(second, "剣");
}

TEST(DatabaseAccessTest, WritesKeepToTheFieldKind) {
  DataTestEnvironment env;
  Database db = MakeDatabase(kUserDb);
  EXPECT_TRUE(db.WriteDatabaseNumber(0, 1, 2, 99));
  EXPECT_EQ(db.ReadDatabaseNumber(0, 1, 2), 99);
  // A field of the other kind refuses the write with false and makes no report.
  EXPECT_FALSE(db.WriteDatabaseNumber(0, 1, 1, 99));
  EXPECT_TRUE(db.WriteDatabaseString(0, 1, 1, "槍"));
  EXPECT_EQ(db.ReadDatabaseString(0, 1, 1), "槍");
  EXPECT_FALSE(db.WriteDatabaseString(0, 1, 0, "x"));
  EXPECT_EQ(db.ReadDatabaseNumber(0, 1, 0), 20);
  EXPECT_TRUE(env.reports.empty());
}

// Writes to cells that do not exist are reported as reads are and change nothing.
TEST(DatabaseAccessTest, WritesOutsideTheDatabaseAreReported) {
  struct Case {
    std::int32_t type, data, field;
  };
  for (const Case& c : {Case{7, 0, 0}, Case{-1, 0, 0}, Case{0, 9, 0}, Case{0, -1, 0},
                        Case{0, 0, 50}, Case{0, 0, -2}}) {
    DataTestEnvironment env;
    Database db = MakeDatabase(kSystemDb);
    const Database before = db;
    // True does not mean that anything was stored: a cell that does not exist gives it too, and
    // only the report and the flag tell of the failure.
    EXPECT_TRUE(db.WriteDatabaseNumber(c.type, c.data, c.field, 1));
    EXPECT_TRUE(db.WriteDatabaseString(c.type, c.data, c.field, "x"));
    EXPECT_EQ(env.reports.size(), 2u) << c.type << "/" << c.data << "/" << c.field;
    EXPECT_EQ(DatabaseErrorFlag, 1);
    EXPECT_EQ(db.types[0].records.size(), before.types[0].records.size());
  }
}

// Without any types, reads and writes report that the save data holds no Variable DB instead of
// naming a type number; resizing has a wording of its own, checked last.
TEST(DatabaseAccessTest, VariableDatabaseWithoutTypes) {
  DataTestEnvironment env;
  Database db;
  db.kind = kVariableDb;
  EXPECT_EQ(db.ReadDatabaseNumber(0, 0, 0), 0);
  EXPECT_EQ(db.ReadDatabaseString(0, 0, 0), "<<ERROR>>");
  EXPECT_TRUE(db.WriteDatabaseNumber(0, 0, 0, 1));
  EXPECT_TRUE(db.WriteDatabaseString(0, 0, 0, "x"));
  db.SetDatabaseDataCount(0, 4);
  ASSERT_EQ(env.reports.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(env.reports[static_cast<std::size_t>(i)].message,
              "【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！");
  }
  EXPECT_EQ(env.reports[4].message.rfind("このDBにタイプ0は存在しません。そもそもDB情報", 0), 0u);
}

TEST(DatabaseAccessTest, CountsKindsAndCells) {
  DataTestEnvironment env;
  Database db = MakeDatabase(kUserDb);
  EXPECT_EQ(db.GetDatabaseDataCount(0), 2);
  // A missing type counts as -1 records but as 0 fields, so callers have to test the two results
  // differently.
  EXPECT_EQ(db.GetDatabaseDataCount(1), -1);
  EXPECT_EQ(db.GetDatabaseFieldCount(0), 3);
  EXPECT_EQ(db.GetDatabaseFieldCount(-1), 0);
  EXPECT_EQ(db.GetDatabaseFieldKind(0, 1), 2);
  EXPECT_EQ(db.GetDatabaseFieldKind(0, 3), -1);
  // The pointer leads into the stored record, so a value written through it shows up in the next
  // read. String fields and missing records give null.
  std::int32_t* cell = db.GetDatabaseNumberCell(0, 1, 2);
  ASSERT_NE(cell, nullptr);
  *cell = 77;
  EXPECT_EQ(db.ReadDatabaseNumber(0, 1, 2), 77);
  EXPECT_EQ(db.GetDatabaseNumberCell(0, 1, 1), nullptr);
  EXPECT_EQ(db.GetDatabaseNumberCell(0, 2, 0), nullptr);
  EXPECT_EQ(db.GetDatabaseTypeName(0), "武器");
  EXPECT_EQ(db.GetDatabaseTypeName(1), "×NoData");
  EXPECT_EQ(db.GetDatabaseFieldName(0, 1), "名前");
  EXPECT_EQ(db.GetDatabaseFieldName(0, 3), "×NoData");
}

TEST(DatabaseAccessTest, DataCountChangesGiveDefaults) {
  DataTestEnvironment env;
  Database db = MakeDatabase(kVariableDb);
  db.SetDatabaseDataCount(0, 4);
  ASSERT_EQ(db.GetDatabaseDataCount(0), 4);
  // New records take the defaults of the number fields packed by slot: fields 0 and 2 give {5, 6}.
  EXPECT_EQ(db.types[0].records[3].numbers, (std::vector<std::int32_t>{5, 6}));
  EXPECT_EQ(db.types[0].records[3].strings, (std::vector<std::string>{""}));
  EXPECT_EQ(db.settings[0].dataNames.size(), 4u);
  db.SetDatabaseDataCount(0, 1);
  EXPECT_EQ(db.GetDatabaseDataCount(0), 1);
  EXPECT_EQ(db.settings[0].dataNames.size(), 1u);
  EXPECT_EQ(db.ReadDatabaseNumber(0, 0, 0), 10);
  db.SetDatabaseDataCount(0, -3);  // nothing has a negative length
  EXPECT_EQ(db.GetDatabaseDataCount(0), 1);
  // Unlike a read or write, resizing a missing type makes a report but leaves DatabaseErrorFlag at
  // 0.
  db.SetDatabaseDataCount(5, 1);
  ASSERT_EQ(env.reports.size(), 1u);
  EXPECT_EQ(env.reports[0].message,
            "このDBにタイプ5は存在しません、対象DBを間違えていないかご確認下さい");
  EXPECT_EQ(DatabaseErrorFlag, 0);
}

class DataNameTest : public ::testing::Test {
 protected:
  DataTestEnvironment env;
  Database system, user, variable;

  void SetUp() override {
    system.kind = kSystemDb;
    user.kind = kUserDb;
    variable.kind = kVariableDb;
    for (Database* db : {&system, &user, &variable}) {
      db->systemDb = &system;
      db->userDb = &user;
      db->variableDb = &variable;
    }
  }

  // A type with the given mode, two records whose string slot 0 is "sN-d", and own names.
  static void AddType(Database& db, std::int32_t mode, const std::string& tag) {
    // The two name sources carry different marks, so a result shows where it came from: u1-1 is
    // the string of record 1, u4#1 the own name of record 1.
    DatabaseType type;
    type.fieldCodes = {2000};
    type.dataNameMode = mode;
    type.records = {{{}, {tag + "-0"}, {}}, {{}, {tag + "-1"}, {}}};
    db.types.push_back(type);
    DatabaseTypeSettings settings = InitDatabaseTypeSettings();
    settings.dataNames = {tag + "#0", tag + "#1"};
    db.settings.push_back(settings);
  }
};

// Modes from 10000, 20000 and 30000 point into the System, User and Variable DB, and the remainder
// is the type number there: 10001 means System DB type 1. The mode of the type reached then
// applies, so user type 5 goes to system type 0, whose mode 0 yields s0#0.
TEST_F(DataNameTest, NamingModes) {
  AddType(user, 2, "u0");      // 0: borrows from a preceding type: there is none
  AddType(user, 1, "u1");      // 1: string slot 0
  AddType(user, 2, "u2");      // 2: walks back to type 1
  AddType(user, 2, "u3");      // 2: walks back over type 2 to type 1
  AddType(user, 0, "u4");      // 0: own names
  AddType(user, 10000, "u5");  // System DB type 0
  AddType(user, 99, "u6");     // anything else: empty
  AddType(system, 0, "s0");
  AddType(system, 10001, "s1");  // borrows from itself: no data
  EXPECT_EQ(user.GetDatabaseDataName(0, 0), "×NoData");
  EXPECT_EQ(user.GetDatabaseDataName(1, 1), "u1-1");
  EXPECT_EQ(user.GetDatabaseDataName(2, 0), "u1-0");
  EXPECT_EQ(user.GetDatabaseDataName(3, 1), "u1-1");
  EXPECT_EQ(user.GetDatabaseDataName(4, 1), "u4#1");
  EXPECT_EQ(user.GetDatabaseDataName(5, 0), "s0#0");
  EXPECT_EQ(user.GetDatabaseDataName(6, 0), "");
  EXPECT_EQ(system.GetDatabaseDataName(1, 0), "×NoData");
  EXPECT_EQ(user.GetDatabaseDataName(4, 2), "×NoData");
  EXPECT_EQ(user.GetDatabaseDataName(-1, 0), "×NoData");
  user.systemDb = nullptr;  // a missing link is a mode outside every range
  EXPECT_EQ(user.GetDatabaseDataName(5, 0), "");
}

TEST_F(DataNameTest, BorrowingCycleEndsInLoopError) {
  // User type 0 leads to variable type 0 and back again, so the lookup has to stop by itself. A
  // type that borrows directly from itself gives ×NoData instead, as NamingModes expects.
  AddType(user, 30000, "u");      // Variable DB type 0
  AddType(variable, 20000, "v");  // User DB type 0
  EXPECT_EQ(user.GetDatabaseDataName(0, 0), "×LoopError");
}

}  // namespace
