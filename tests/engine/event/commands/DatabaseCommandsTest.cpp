/*
 * Checks the event commands that write, read, insert, copy, remove, export and import database
 * records, by running hand-packed commands and then looking at the cells, the variables and the
 * error reports. Three small builders pack selector, mode, operator and operand into a command's
 * integer arguments. The databases are global, so the fixture refills them before each test, and
 * the expected record counts and defaults rest on its SetUp. Refusals are compared with their
 * exact message text, often together with a cell or a record count that must stay as it was.
 */
#include <algorithm>
#include <climits>

#include "engine/data/TextBudget.h"
#include "engine/event/CommonEventCompiler.h"
#include "tests/engine/event/commands/DataCommandTestSupport.h"

namespace datacmdtest {
namespace {

// These bits lie above the mode digit, so they join a control word without touching its other
// parts. The first takes the type from text 1 of the command, the second the record from text 2,
// the third the field from text 3; text 0 stays free for the literal text of a write.
constexpr std::int32_t kTypeName = 0x10000;
constexpr std::int32_t kDataName = 0x20000;
constexpr std::int32_t kFieldName = 0x40000;

// Command 250: control = kind | operator << 4 | selector << 8 | mode << 12 | name bits.
EventCommand Cell(std::int32_t selector, std::int32_t type, std::int32_t data, std::int32_t field,
                  std::int32_t mode, std::int32_t op, std::int32_t kind, std::int32_t operand,
                  std::vector<std::string> texts = {}, std::int32_t nameBits = 0) {
  // Each part has four bits: selector 2, mode 1, operator 1 and kind 0 give 0x1210. Nothing is
  // masked, so a part above 15 would spill into its neighbour.
  const std::int32_t control = kind | (op << 4) | (selector << 8) | (mode << 12) | nameBits;
  return MakeCommand(cmd::kDatabase, 0, {type, data, field, control, operand}, std::move(texts));
}
// Mode 1 exports and mode 0 imports. `data` is the first record and `count` only an upper bound,
// since the rows also end where the records or the file do. The file name travels in text 0.
EventCommand Csv(std::int32_t selector, std::int32_t type, std::int32_t data, std::int32_t mode,
                 std::int32_t count, const std::string& name) {
  return MakeCommand(cmd::kDatabaseCsv, 0, {type, data, 0, (selector << 8) | (mode << 12), count},
                     {name, "", "", ""});
}
// The last argument changes its meaning with the mode: for an insert (0) or a removal (1) it is
// the number of records at `data`, for a copy (2) it is the source record and `data` the
// destination.
EventCommand Record(std::int32_t selector, std::int32_t type, std::int32_t data, std::int32_t mode,
                    std::int32_t n) {
  return MakeCommand(cmd::kDatabaseRecord, 0, {type, data, 0, (selector << 8) | (mode << 12), n},
                     {"", "", "", ""});
}

// The codes are moved into the type first and counted there, because the parameter is empty
// afterwards. The counts size each record: {1000, 1001, 2000} gives two numbers at 0 and one empty
// text.
DatabaseType MakeType(std::vector<std::int32_t> codes, std::size_t records) {
  DatabaseType type;
  type.fieldCodes = std::move(codes);
  const FieldCounts counts = CountFieldCodes(type.fieldCodes);
  type.records.assign(records, DatabaseDataRecord{std::vector<std::int32_t>(static_cast<std::size_t>(counts.numbers), 0),
                                                  std::vector<std::string>(static_cast<std::size_t>(counts.strings)),
                                                  {}});
  return type;
}

class DatabaseCommandTest : public DataCommandTest {
 protected:
  void SetUp() override {
    DataCommandTest::SetUp();
    // Variable DB type 0: HP, a numbered slot field and a name; ten records. Type 1: 100
    // records; type 2: 9990 records.
    Database& variable = GetVariableDatabase();
    // Replacing the whole list drops whatever an earlier test grew, wrote or removed.
    variable.types = {MakeType({1000, 1001, 2000}, 10), MakeType({1000}, 100), MakeType({1000}, 9990)};
    DatabaseTypeSettings hero = InitDatabaseTypeSettings();
    hero.name = "Hero";
    hero.fieldNames = {"HP", "Slot\\d[1]", "Name"};
    hero.fieldDefaults = {5, 0};
    // Emptied first so that "D0" lands at index 0 and a name's number equals its record;
    // NamesReplaceNumbers counts on D4 being record 4.
    hero.dataNames.clear();
    for (int d = 0; d < 10; ++d) hero.dataNames.push_back("D" + std::to_string(d));
    variable.settings = {hero, InitDatabaseTypeSettings(), InitDatabaseTypeSettings()};
    // A reset of a whole type goes back to these counts, so they have to agree with the record
    // numbers made above.
    VariableDatabaseStartTables.dataCounts = {10, 100, 9990};
    // System DB type 2: 15 records, ten of them added by the start-up.
    GetSystemDatabase().types[2] = MakeType({1000}, 15);
    // User DB type 3: six number fields and five records; type 0 a text field.
    Database& user = GetUserDatabase();
    user.types = {MakeType({2000}, 2), MakeType({1000}, 1), MakeType({1000}, 1), MakeType({1000, 1001, 1002, 1003, 1004, 1005}, 5)};
    user.settings.assign(4, InitDatabaseTypeSettings());
    // The bracket is left open here; CountsAndNamesReads expects this name to come out as "A[2".
    user.settings[0].fieldNames = {"A\\d[2"};
    user.settings[3].fieldNames = {"a", "b", "c", "d", "e", "\\d[1]x\\d[2]"};
    // Has to come after the names are filled in, as the maps are built from them and the commands
    // that carry names look them up.
    BuildDatabaseNameMaps();
  }
  static std::int32_t VarCell(std::int32_t type, std::int32_t data, std::int32_t field) {
    return GetVariableDatabase().ReadDatabaseNumber(type, data, field);
  }
};

// Runs one write per operator on HP of record 1, with the operand read from variable 5. The edge
// cases fix what happens where plain C++ arithmetic would be undefined: dividing by zero keeps the
// old value, a remainder by zero gives 0, INT_MIN / -1 stays INT_MIN, and INT_MAX + 1 wraps to
// INT_MIN. None of them may report anything.
TEST_F(DatabaseCommandTest, WriteOperators) {
  struct Case {
    const char* name;
    std::int32_t old;
    std::int32_t op;
    std::int32_t operand;
    std::int32_t want;
  };
  const Case cases[] = {
      {"set", 10, 0, 3, 3},         {"add", 10, 1, 3, 13},     {"subtract", 10, 2, 3, 7},
      {"multiply", 10, 3, 3, 30},   {"divide", 10, 4, 3, 3},   {"remainder", -10, 5, 3, -1},
      {"larger", 10, 6, 3, 10},     {"smaller", 10, 7, 3, 3},  {"divide by zero", 10, 4, 0, 10},
      {"remainder by zero", 10, 5, 0, 0}, {"min over -1", INT_MIN, 4, -1, INT_MIN},
      {"min remainder -1", INT_MIN, 5, -1, 0}, {"wrapping add", INT_MAX, 1, 1, INT_MIN},
      {"operator 8 writes nothing", 10, 8, 3, 10},
  };
  for (const Case& c : cases) {
    // The cell is set again for each case, so a result never builds on the case before it.
    GetVariableDatabase().WriteDatabaseNumber(0, 1, 0, c.old);
    SetV(5, c.operand);
    Run({Cell(0, 0, 1, 0, 0, c.op, 0, kVar + 5)});
    EXPECT_EQ(VarCell(0, 1, 0), c.want) << c.name;
  }
  EXPECT_TRUE(reports.empty());
}

// Covers the three operand kinds. Kind 0 takes the operand as a value or a variable's ID, kind 1
// goes one step further and reads the ID out of a variable, and kind 2 writes text 0 of the
// command.
TEST_F(DatabaseCommandTest, WriteOperandsAndTextCells) {
  SetV(5, 6);
  // Variable 6 holds the ID of variable 5, which holds 6. With kind 1 the write follows both steps
  // and stores 6, not the ID.
  SetV(6, kVar + 5);
  Run({Cell(0, 0, 2, 0, 0, 0, 1, kVar + 6)});  // the operand's ID is in variable 6
  EXPECT_EQ(VarCell(0, 2, 0), 6);
  Run({Cell(0, 0, 2, 1, 0, 0, 0, 42)});  // a literal
  EXPECT_EQ(VarCell(0, 2, 1), 42);

  Database& variable = GetVariableDatabase();
  Run({Cell(0, 0, 3, 2, 0, 0, 2, 0, {"abc"})});
  EXPECT_EQ(variable.ReadDatabaseString(0, 3, 2), "abc");
  // On a text cell operator 1 appends, so "abc" becomes "abcde". Operator 2 below has no meaning
  // for text and leaves the cell alone without a report.
  Run({Cell(0, 0, 3, 2, 0, 1, 2, 0, {"de"})});
  EXPECT_EQ(variable.ReadDatabaseString(0, 3, 2), "abcde");
  Run({Cell(0, 0, 3, 2, 0, 2, 2, 0, {"zz"})});
  EXPECT_EQ(variable.ReadDatabaseString(0, 3, 2), "abcde");
  SetS(1, "from variable");
  Run({Cell(0, 0, 3, 2, 0, 0, 0, kStr + 1)});
  EXPECT_EQ(variable.ReadDatabaseString(0, 3, 2), "from variable");
  EXPECT_TRUE(reports.empty());
}

// The same write must land in the same cell whether the common event is interpreted or compiled
// first. Field 4 is read as well, to catch a write that hits the neighbouring cell.
TEST_F(DatabaseCommandTest, UserDatabaseWriteCompiledOrNot) {
  for (bool compiled : {false, true}) {
    GetUserDatabase().WriteDatabaseNumber(3, 4, 5, 0);
    // The 1 is the loader's success result. The assertion is fatal because the lines below index
    // the first common event.
    ASSERT_EQ(script::LoadCommonEvents({script::MakeCommonEvent({Cell(2, 3, 4, 5, 0, 0, 0, 77)})}), 1);
    if (compiled) CompileCommonEvents();
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    RunEventContext(context);
    EXPECT_EQ(GetUserDatabase().ReadDatabaseNumber(3, 4, 5), 77) << compiled;
    EXPECT_EQ(GetUserDatabase().ReadDatabaseNumber(3, 4, 4), 0) << compiled;
  }
}

// Every refused write must give exactly the listed messages, in order, and leave the 55 in record
// 1. A negative type together with a negative field gives two messages, so the checks do not stop
// at the first bad number.
TEST_F(DatabaseCommandTest, WriteRefusals) {
  struct Case {
    const char* name;
    EventCommand command;
    std::vector<std::string> messages;
  };
  // Variables 7 and 8 hold the ID of a string and of a number variable. The mismatch of the two
  // "named" cases therefore only shows once the variable has been read.
  SetV(7, kStr + 1);
  SetV(8, kVar + 1);
  const Case cases[] = {
      {"text into a number cell", Cell(0, 0, 1, 0, 0, 0, 0, kStr + 1),
       {"DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"}},
      {"number into a text cell", Cell(0, 0, 1, 2, 0, 0, 0, kVar + 1),
       {"DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"}},
      {"named text into a number cell", Cell(0, 0, 1, 0, 0, 0, 1, kVar + 7),
       {"DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"}},
      {"named number into a text cell", Cell(0, 0, 1, 2, 0, 0, 1, kVar + 8),
       {"DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"}},
      {"literal text into a number cell", Cell(0, 0, 1, 0, 0, 0, 2, 0, {"x"}),
       {"DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"}},
      {"negative type", Cell(0, -1, 1, 0, 0, 0, 0, 1), {"DB操作：タイプ番号がマイナスです！"}},
      {"negative type and field", Cell(0, -1, 1, -1, 0, 0, 0, 1),
       {"DB操作：タイプ番号がマイナスです！", "DB操作：内容番号がマイナスです！"}},
      {"negative data", Cell(0, 0, -5, 0, 0, 0, 0, 1), {"DB操作：データ番号がマイナスです！ => データ -5"}},
      {"selector without database", Cell(5, 0, 1, 0, 0, 0, 0, 1), {"DB操作：データベース指定がおかしいです"}},
      {"missing type name", Cell(0, 0, 1, 0, 0, 0, 0, 1, {"", "Nobody", "", ""}, kTypeName),
       {"【DB操作】 以下のタイプ名は存在しません"}},
      {"missing data name", Cell(0, 0, 1, 0, 0, 0, 0, 1, {"", "", "D99", ""}, kDataName),
       {"【DB操作】 タイプ0  には以下のデータ名は存在しません"}},
      {"missing field name", Cell(0, 0, 1, 0, 0, 0, 0, 1, {"", "", "", "MP"}, kFieldName),
       {"【DB操作】 タイプ0 データ1 には以下の項目名は存在しません"}},
  };
  for (const Case& c : cases) {
    GetVariableDatabase().WriteDatabaseNumber(0, 1, 0, 55);
    // Cleared just before the run, so that the comparison sees this command's messages alone.
    reports.clear();
    Run({c.command});
    EXPECT_EQ(Messages(), c.messages) << c.name;
    EXPECT_EQ(VarCell(0, 1, 0), 55) << c.name;
  }
}

// In the first command the numbers are all 0, yet the write lands in record 4, field 1, so the
// names win. The field is found by its raw name, with the "\\d[1]" code still in it. The second
// command has three texts, and its write goes to record 2 as numbered.
TEST_F(DatabaseCommandTest, NamesReplaceNumbers) {
  // Type, data and field by name; ignored when the command carries fewer than four texts.
  Run({Cell(0, 0, 0, 0, 0, 0, 0, 31, {"", "Hero", "D4", "Slot\\d[1]"}, kTypeName | kDataName | kFieldName)});
  EXPECT_EQ(VarCell(0, 4, 1), 31);
  Run({Cell(0, 0, 2, 0, 0, 0, 0, 32, {"", "Hero", "D4"}, kTypeName | kDataName)});
  EXPECT_EQ(VarCell(0, 2, 0), 32);
  EXPECT_TRUE(reports.empty());
}

TEST_F(DatabaseCommandTest, RecordResets) {
  Database& variable = GetVariableDatabase();
  // Grown past the start count of 10, so that the two resets can be told apart: the one for a
  // record must keep 14, the one for the type must return to 10.
  variable.SetDatabaseDataCount(0, 14);
  variable.WriteDatabaseNumber(0, 3, 0, 99);
  variable.WriteDatabaseNumber(0, 4, 0, 98);
  // Field number -2 resets one record to its defaults: HP of record 3 goes from 99 to 5, the
  // operand 1 is not stored, and record 4 keeps its 98.
  Run({Cell(0, 0, 3, -2, 0, 0, 0, 1)});
  EXPECT_EQ(VarCell(0, 3, 0), 5);
  EXPECT_EQ(VarCell(0, 4, 0), 98);
  EXPECT_EQ(variable.GetDatabaseDataCount(0), 14);
  // Data number -2 resets the whole type, both the record count and the contents, so the 98 in
  // record 4 also becomes 5.
  Run({Cell(0, 0, -2, 0, 0, 0, 0, 1)});
  EXPECT_EQ(variable.GetDatabaseDataCount(0), 10);
  EXPECT_EQ(VarCell(0, 4, 0), 5);
  EXPECT_TRUE(reports.empty());
  // A type the start tables do not hold is not reset.
  Run({Cell(0, 7, -2, 0, 0, 0, 0, 1)});
  EXPECT_EQ(reports.size(), 1u);
}

// In mode 1 the operand is the destination and the operator combines the cell with what is already
// there: variable 1 goes from 2 to 40 with operator 0, then to 80 with operator 1. For texts
// operator 1 appends, giving "Dear Alice".
TEST_F(DatabaseCommandTest, CellReads) {
  GetVariableDatabase().WriteDatabaseNumber(0, 2, 0, 40);
  GetVariableDatabase().WriteDatabaseString(0, 2, 2, "Alice");
  SetV(1, 2);
  Run({Cell(0, 0, 2, 0, 1, 0, 0, kVar + 1)});
  EXPECT_EQ(V(1), 40);
  Run({Cell(0, 0, 2, 0, 1, 1, 0, kVar + 1)});
  EXPECT_EQ(V(1), 80);
  SetV(9, kVar + 3);  // the destination named by a variable
  Run({Cell(0, 0, 2, 0, 1, 0, 1, kVar + 9)});
  EXPECT_EQ(V(3), 40);
  SetS(0, "Dear ");
  Run({Cell(0, 0, 2, 2, 1, 1, 0, kStr)});
  EXPECT_EQ(S(0), "Dear Alice");
  Run({Cell(2, 3, 4, 5, 1, 0, 0, kVar + 4)});
  EXPECT_EQ(V(4), 0);
  EXPECT_TRUE(reports.empty());

  reports.clear();
  Run({Cell(0, 0, 2, 0, 1, 0, 0, kStr + 2)});
  Run({Cell(0, 0, 2, 2, 1, 0, 0, kVar + 2)});
  // The second message spells out both IDs: 1100000202 is variable database type 0, record 2,
  // field 2, and 2000002 is variable 2.
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました",
                            "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (1100000202を2000002に)"}));
}

// Negative numbers ask for facts about a type instead of a cell. Data -1 gives the record count
// and field -1 the field count, which wins if both are -1. With -3, data and field both at -3 give
// the type name, field -3 alone the data name, and data -3 alone the field name.
TEST_F(DatabaseCommandTest, CountsAndNamesReads) {
  struct Case {
    const char* name;
    EventCommand command;
    std::int32_t destination;
    std::string want;
  };
  // A "\\d[n]" in a field name becomes the field number plus n: "Slot\\d[1]" at field 1 reads
  // "Slot2", and "\\d[1]x\\d[2]" at field 5 reads "6x7". System type 2 counts 15 - 10 = 5, leaving
  // out the records added by the start-up.
  const Case cases[] = {
      {"record count", Cell(0, 0, -1, 0, 1, 0, 0, kVar + 1), kVar + 1, "10"},
      {"field count wins", Cell(0, 0, -1, -1, 1, 0, 0, kVar + 1), kVar + 1, "3"},
      {"system sound type count", Cell(1, 2, -1, 0, 1, 0, 0, kVar + 1), kVar + 1, "5"},
      {"type name", Cell(0, 0, -3, -3, 1, 0, 0, kStr + 1), kStr + 1, "Hero"},
      {"type number by name", Cell(0, 0, -3, -3, 1, 0, 0, kVar + 1, {"", "Hero", "", ""}, kTypeName), kVar + 1, "0"},
      {"data name", Cell(0, 0, 7, -3, 1, 0, 0, kStr + 1), kStr + 1, "D7"},
      {"field name with its number", Cell(0, 0, -3, 1, 1, 0, 0, kStr + 1), kStr + 1, "Slot2"},
      {"field name with two numbers", Cell(2, 3, -3, 5, 1, 0, 0, kStr + 1), kStr + 1, "6x7"},
      {"field name without bracket", Cell(2, 0, -3, 0, 1, 0, 0, kStr + 1), kStr + 1, "A[2"},
  };
  for (const Case& c : cases) {
    // Emptied before each case, so a read that stores nothing cannot pass on the result of the
    // previous one.
    SetV(1, 0);
    SetS(1, "");
    Run({c.command});
    const std::string got =
        c.destination >= kStr ? GetStringVariable(c.destination) : std::to_string(GetVariable(c.destination));
    EXPECT_EQ(got, c.want) << c.name;
  }
  // The streamed text is evaluated only if the check fails, so reports[0] is not touched while the
  // list is empty.
  EXPECT_TRUE(reports.empty()) << reports[0].message;

  Run({Cell(0, 7, -1, 0, 1, 0, 0, kVar + 1)});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ");
  EXPECT_EQ(reports[0].detail, "可変DB タイプ7");
  reports.clear();
  Run({Cell(0, 0, -3, -3, 1, 0, 0, kVar + 1)});
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を2000001に)"}));
  reports.clear();
  Run({Cell(9, 0, 1, 0, 1, 0, 0, kVar + 1)});
  EXPECT_EQ(Messages(), (std::vector<std::string>{"DB操作：データベース指定がおかしいです"}));
}

TEST_F(DatabaseCommandTest, RecordInsertRemoveAndCopy) {
  Database& variable = GetVariableDatabase();
  // 9990 + 50 would be 10040, but an insert stops at 10000 records. The removal below asks for 50
  // records from 95 on, finds five, and leaves 95.
  Run({Record(0, 2, 5, 0, 50)});
  EXPECT_EQ(variable.GetDatabaseDataCount(2), 10000);
  Run({Record(0, 1, 95, 1, 50)});
  EXPECT_EQ(variable.GetDatabaseDataCount(1), 95);

  variable.WriteDatabaseNumber(0, 3, 0, 33);
  variable.WriteDatabaseString(0, 3, 2, "three");
  variable.WriteDatabaseNumber(0, 0, 0, 11);
  // Copies record 3 to record 12. The type has ten records, so it grows to 13, just enough to hold
  // the destination.
  Run({Record(0, 0, 12, 2, 3)});
  EXPECT_EQ(variable.GetDatabaseDataCount(0), 13);
  EXPECT_EQ(VarCell(0, 12, 0), 33);
  EXPECT_EQ(variable.ReadDatabaseString(0, 12, 2), "three");
  // A negative source is taken as record 0, whose HP is 11.
  Run({Record(0, 0, 5, 2, -5)});
  EXPECT_EQ(VarCell(0, 5, 0), 11);
  EXPECT_TRUE(reports.empty());

  // Refusals say what went wrong with the database, and change nothing.
  const EventCommand refused[] = {Record(0, 0, 10000, 2, 1), Record(0, 0, 3, 2, 50), Record(0, 9, 3, 2, 0),
                                  Record(1, 0, 3, 0, 1)};
  for (const EventCommand& command : refused) Run({command});
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "DB操作：データのコピー　コピー元かコピー先のデータ番号がおかしいです",
                            "DB操作：データのコピー　コピー元かコピー先のデータ番号がおかしいです",
                            "DB操作：データのコピー　コピー元かコピー先のデータ番号がおかしいです",
                            "DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"}));
  EXPECT_EQ(variable.GetDatabaseDataCount(0), 13);
}

// A record's copy brings its texts along: they count against the texts' budget like any
// store, and a copy that would pass it changes nothing but is reported.
TEST_F(DatabaseCommandTest, RecordCopiesCountAgainstTheTextsBudget) {
  Database& variable = GetVariableDatabase();
  const std::string text(600, 'c');
  variable.WriteDatabaseString(0, 3, 2, text);
  variable.WriteDatabaseNumber(0, 3, 0, 33);
  variable.WriteDatabaseNumber(0, 5, 0, 55);
  // Recounted after the 600 characters are stored, so exactly 700 more fit. The first copy leaves
  // 100, too few for the second.
  SetHeldTextBudget(RecountHeldTexts() + 700);
  Run({Record(0, 0, 4, 2, 3)});  // 600 of the 700
  EXPECT_EQ(variable.ReadDatabaseString(0, 4, 2), text);
  EXPECT_TRUE(reports.empty());
  Run({Record(0, 0, 5, 2, 3)});  // 600 more: refused
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "エラー：文字列が長すぎるか、メモリが足りないため、処理を中止しました(文字列は16MBまで)"});
  // Both the number and the text of record 5 must be untouched: a refused copy may not carry over
  // the numbers alone.
  EXPECT_EQ(VarCell(0, 5, 0), 55);
  EXPECT_EQ(variable.ReadDatabaseString(0, 5, 2), "");
  // Over a record that holds as much text already, a copy holds nothing more.
  Run({Record(0, 0, 4, 2, 3)});
  EXPECT_EQ(reports.size(), 1u);
  // The checks above do not abort the test when they fail, so this line is reached in either case.
  SetHeldTextBudget(0);
}

TEST_F(DatabaseCommandTest, CsvExportAndImportThroughTheCommand) {
  Database& variable = GetVariableDatabase();
  for (int d = 0; d < 10; ++d) {
    variable.WriteDatabaseNumber(0, d, 0, d * 10);
    // Quotes, a comma and a space in the name force the export to quote the field and double the
    // inner quotes, and the import to undo that.
    variable.WriteDatabaseString(0, d, 2, "n\"" + std::to_string(d) + "\", x");
  }
  // The count is bounded by the records there; the folders are made.
  Run({Csv(0, 0, 5, 1, 100, "Csv/sub/hero.csv")});
  const std::string text = ReadBytes("Csv/sub/hero.csv");
  // Records 5 to 9 make five rows, and the file has one line more. That extra line takes no record
  // on import: the rows go to records 8 to 12, so HP 90 of record 9 ends up in record 12.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  EXPECT_NE(text.find("50,0,\"n\"\"5\"\", x\",\r\n"), std::string::npos);

  // Five rows imported at record 8 of a type of ten records grow it to thirteen.
  Run({Csv(0, 0, 8, 0, 100, "Csv/sub/hero.csv")});
  EXPECT_EQ(variable.GetDatabaseDataCount(0), 13);
  EXPECT_EQ(VarCell(0, 12, 0), 90);
  EXPECT_EQ(variable.ReadDatabaseString(0, 12, 2), "n\"9\", x");
  EXPECT_TRUE(reports.empty()) << reports[0].message;

  Run({Csv(0, 0, 0, 0, 5, "../hero.csv")});
  Run({Csv(4, 0, 0, 1, 5, "x.csv")});
  Run({Csv(0, 0, 0, 0, 5, "none.csv")});
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)",
                            "DB操作：CSV読み書き　データベース指定がおかしいです", "読み込みエラー"}));
  reports.clear();
  // A folder that already bears the file's name makes the export fail at opening its output.
  std::filesystem::create_directories(folder / "Csv" / "dir.csv");
  Run({Csv(0, 0, 0, 1, 5, "Csv/dir.csv")});
  EXPECT_EQ(Messages(), (std::vector<std::string>{"【テキスト出力】 ファイルを出力できませんでした。"}));
}

// A file name that reaches outside through a link in the game folder is refused both ways.
TEST_F(DatabaseCommandTest, CsvThroughALinkLeadingOutsideIsRefused) {
  namespace fs = std::filesystem;
  const OutsideFolder outsideFolder(folder);
  const fs::path& outside = outsideFolder.path;
  // The file exists and holds a 7, while the cell holds 5, so an import that went through the link
  // would show in the cell.
  std::ofstream(outside / "in.csv") << "7,0,\"x\",\r\n";
  fs::create_directory_symlink(outside, folder / "Out");
  GetVariableDatabase().WriteDatabaseNumber(0, 0, 0, 5);
  // The second path writes the link as "out", so the refusal must also hold for a name that
  // differs in case. Both commands share one list: the first refusal does not stop the second.
  Run({Csv(0, 0, 0, 1, 1, "Out/hero.csv"), Csv(0, 0, 0, 0, 1, "out/in.csv")});
  const std::string refusal = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
  EXPECT_EQ(Messages(), (std::vector<std::string>{refusal, refusal}));
  EXPECT_FALSE(fs::exists(outside / "hero.csv"));
  EXPECT_EQ(VarCell(0, 0, 0), 5);
}

}  // namespace
}  // namespace datacmdtest
