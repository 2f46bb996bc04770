#include "engine/data/csv/DatabaseCsv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/data/DataServices.h"
#include "engine/data/TextBudget.h"
#include "tests/support/DataServicesFake.h"

namespace {

class DatabaseCsvTest : public ::testing::Test {
 protected:
  // Made first and ended last: the data layer's services are fresh on both sides.
  DataStateScope dataState;
  Database db;
  std::vector<std::string> reports;
  std::filesystem::path folder;

  void SetUp() override {
    GetDataServices().reportError = [this](bool, const std::string& m, const std::string& d, const std::string&) {
      reports.push_back(m + "|" + d);
    };
    GetDataServices().codePageToUtf8 = [](const std::string& text, const std::string&) { return "cp:" + text; };
    db.kind = kUserDb;
    DatabaseType type;
    type.fieldCodes = {1000, 2000, 1001, 2001};
    type.records.assign(3, DatabaseDataRecord{{0, 0}, {"", ""}, {}});
    db.types = {type};
    DatabaseTypeSettings settings = InitDatabaseTypeSettings();
    settings.fieldNames = {"HP", "Name", "MP", "Note"};
    db.settings = {settings};
    folder = std::filesystem::temp_directory_path() /
             ("datacmd_csv_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
              std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
  }
  std::string Path(const std::string& name) const { return (folder / name).string(); }
  std::string Read(const std::string& name) const {
    std::ifstream in(folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  DatabaseDataRecord& Record(int r) { return db.types[0].records[static_cast<std::size_t>(r)]; }
};

TEST_F(DatabaseCsvTest, ExportLayout) {
  Record(0) = {{5, -7}, {"ab", ""}, {}};
  ASSERT_TRUE(ExportDatabaseCsv(db, Path("out.csv"), 0, 0, 1));
  EXPECT_EQ(Read("out.csv"), "\xEF\xBB\xBF\"HP\",\"Name\",\"MP\",\"Note\",\r\n5,\"ab\",-7,\"\",\r\n");
  EXPECT_FALSE(ExportDatabaseCsv(db, Path("missing/out.csv"), 0, 0, 1));
}

TEST_F(DatabaseCsvTest, ExportThenImportGivesTheSameRecords) {
  db.types[0].records.resize(4);
  Record(0) = {{1, 2}, {"say \"hi\", then \"bye\"", "a,b,,c"}, {}};
  Record(1) = {{-3, 2147483647}, {"two\r\nlines", "\"\""}, {}};
  Record(2) = {{0, 0}, {std::string("code\x01\x03zz end", 12), ""}, {}};
  Record(3) = {{4, 4}, {"\r\nedges\r\n", "bare\nfeed, bare\rreturn\n\r\n"}, {}};
  std::vector<DatabaseDataRecord> before = db.types[0].records;
  // Texts with the game's line breaks (CR LF) come back byte for byte; a bare LF comes back
  // as CR LF and a bare CR is dropped.
  before[3].strings[1] = "bare\r\nfeed, barereturn\r\n\r\n";
  ASSERT_TRUE(ExportDatabaseCsv(db, Path("round.csv"), 0, 0, 4));
  db.types[0].records.assign(4, DatabaseDataRecord{{9, 9}, {"x", "x"}, {}});
  EXPECT_EQ(ImportDatabaseCsv(db, Path("round.csv"), 0, 0, 4, false), 4);
  EXPECT_EQ(ImportDatabaseCsv(db, Path("round.csv"), 0, 0, 4, true), 4);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(Record(r).numbers, before[static_cast<std::size_t>(r)].numbers) << r;
    EXPECT_EQ(Record(r).strings, before[static_cast<std::size_t>(r)].strings) << r;
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(DatabaseCsvTest, ParserCases) {
  struct Case {
    const char* name;
    std::string text;
    std::int32_t count;
    std::int32_t wantRows;
    std::vector<std::int32_t> wantNumbers;  // record 0
    std::vector<std::string> wantStrings;   // record 0
  };
  const Case cases[] = {
      {"plain row", "h\n1,x,2,y\n", 10, 1, {1, 2}, {"x", "y"}},
      {"numbers read leniently", "h\n 12abc,,-4,\n", 10, 1, {12, -4}, {"", ""}},
      {"doubled quote and quoted line feed", "h\n1,\"a\"\"b\",2,\"c\nd\"\n", 10, 1, {1, 2}, {"a\"b", "c\r\nd"}},
      {"quoted CR LF stored as CR LF, a quoted CR alone dropped", "h\r\n1,\"a\r\nb\",2,\"c\rd\"\r\n", 10, 1,
       {1, 2}, {"a\r\nb", "cd"}},
      {"CR dropped in every state", "h\r\n\r1\r2,\r\"a\r\"\r,3,x\ry\r\n", 10, 1, {12, 3}, {"a", "xy"}},
      {"comma inside quotes", "h\n1,\"a,b\",2,\"\"\n", 10, 1, {1, 2}, {"a,b", ""}},
      {"bytes after a closing quote are ignored", "h\n1,\"a\"zz,2,y\n", 10, 1, {1, 2}, {"a", "y"}},
      {"last row without a line feed keeps the ended values", "h\n3,x,4", 10, 1, {3, 0}, {"x", ""}},
      {"no line feed at all", "h", 10, 1, {0, 0}, {"", ""}},
      {"signature skipped", "\xEF\xBB\xBFh\n7,s,8,t\n", 10, 1, {7, 8}, {"s", "t"}},
      {"code-page text", "h\n1,\x82\xA0,2,\n", 10, 1, {1, 2}, {"cp:\x82\xA0", ""}},
      {"rows beyond the count are not read", "h\n1,a,1,a\n2,b,2,b\n3,c,3,c\n", 2, 2, {1, 1}, {"a", "a"}},
      {"values beyond the fields are skipped", "h\n1,a,2,b,3,c,4\n", 10, 1, {1, 2}, {"a", "b"}},
  };
  for (const Case& c : cases) {
    db.types[0].records.assign(3, DatabaseDataRecord{{0, 0}, {"", ""}, {}});
    EXPECT_EQ(ParseDatabaseCsv(db, c.text, 0, 0, c.count, true), c.wantRows) << c.name;
    EXPECT_EQ(Record(0).numbers, c.wantNumbers) << c.name;
    EXPECT_EQ(Record(0).strings, c.wantStrings) << c.name;
  }
}

TEST_F(DatabaseCsvTest, CountingPassFollowsOnlyQuotesCommasAndLineFeeds) {
  struct Case {
    std::string text;
    std::int32_t rows;
  };
  const Case cases[] = {
      {"h\n1,2\n3,4\n", 2},
      {"h\n1,2\n3,4", 2},        // a last row ended by its comma counts
      {"h\n1,2\nplain", 1},      // a last row of plain bytes is not counted
      {"h\n\"a\nb\",1\n", 1},    // a quoted line feed does not end the row
      {"h\n", 0},
  };
  for (const Case& c : cases) {
    const Database untouched = db;
    EXPECT_EQ(ParseDatabaseCsv(db, c.text, 0, 0, 100, false), c.rows) << c.text;
    EXPECT_EQ(db.types[0].records[0].numbers, untouched.types[0].records[0].numbers);
  }
  // In the writing pass a last row of plain bytes counts.
  EXPECT_EQ(ParseDatabaseCsv(db, "h\n1,2\nplain", 0, 0, 100, true), 2);
}

TEST_F(DatabaseCsvTest, MissingFileIsReported) {
  EXPECT_EQ(ImportDatabaseCsv(db, Path("none.csv"), 0, 0, 5, true), 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "読み込みエラー|データファイル " + Path("none.csv") + " がありません");
}

TEST_F(DatabaseCsvTest, TypeOutsideTheDatabase) {
  EXPECT_TRUE(ExportDatabaseCsv(db, Path("none.csv"), 7, 0, 2));
  EXPECT_EQ(Read("none.csv"), "\xEF\xBB\xBF\r\n\r\n\r\n");
  EXPECT_EQ(ParseDatabaseCsv(db, "h\n1,2\n", 7, 0, 5, true), 1);
}

}  // namespace

namespace {

// The CSV text of the fixture's type: its header and rows of HP, Name, MP, Note.
std::string Rows(const std::vector<std::string>& rows) {
  std::string text = "\"HP\",\"Name\",\"MP\",\"Note\",\r\n";
  for (const std::string& row : rows) text += row + "\r\n";
  return text;
}

TEST_F(DatabaseCsvTest, RowWorkHearsOfEveryRowAndCanStopTheRun) {
  const std::string text = Rows({"1,\"a\",2,\"b\",", "3,\"cd\",4,\"\",", "5,\"e\",6,\"f\","});
  std::vector<std::size_t> told;
  const CsvRowWork stopAtTwo = [&](std::size_t bytes) {
    told.push_back(bytes);
    return told.size() == 2;
  };
  // Each row's bytes with its CR LF; the run ends after the second.
  EXPECT_EQ(ParseDatabaseCsv(db, text, 0, 0, 3, true, stopAtTwo), 2);
  EXPECT_EQ(told, (std::vector<std::size_t>{14, 14}));
  EXPECT_EQ(Record(1).strings[0], "cd");
  EXPECT_EQ(Record(2).numbers[0], 0);
  EXPECT_EQ(Record(2).strings[1], "");
  // The counting pass hears of its rows the same way.
  told.clear();
  EXPECT_EQ(ParseDatabaseCsv(db, text, 0, 0, 3, false, stopAtTwo), 2);
  EXPECT_EQ(told.size(), 2u);
  // Export: one call a row (its bytes as written), then one for the whole text's write.
  told.clear();
  ASSERT_TRUE(ExportDatabaseCsv(db, Path("out.csv"), 0, 0, 2, [&](std::size_t bytes) {
    told.push_back(bytes);
    return false;
  }));
  const std::string written = Read("out.csv");
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0], std::string("1,\"a\",2,\"b\",\r\n").size());
  EXPECT_EQ(told[2], written.size());
  // Stopped at its first row, the export writes nothing.
  EXPECT_TRUE(ExportDatabaseCsv(db, Path("stopped.csv"), 0, 0, 2, [](std::size_t) { return true; }));
  EXPECT_FALSE(std::filesystem::exists(folder / "stopped.csv"));
}

// The texts' budget has room for two names of 100 bytes: the third is refused, reported once,
// and the import ends there, the rest of its row and the rows after it left as they were.
TEST_F(DatabaseCsvTest, ATextTheBudgetRefusesEndsTheImport) {
  Database& user = GetUserDatabase();
  user = db;
  SetHeldTextBudget(RecountHeldTexts() + 250);
  const std::string name(100, 'n');
  const std::string text = Rows({"1,\"" + name + "\",2,\"\",", "3,\"" + name + "\",4,\"\",",
                                 "5,\"" + name + "\",6,\"f\",", "7,\"g\",8,\"h\","});
  EXPECT_EQ(ParseDatabaseCsv(user, text, 0, 0, 4, true), 2);
  SetHeldTextBudget(0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, reports[0].find('|')),
            "エラー：文字列が長すぎるか、メモリが足りないため、処理を中止しました(文字列は16MBまで)");
  const auto& records = user.types[0].records;
  EXPECT_EQ(records[1].strings[0], name);
  EXPECT_EQ(records[2].strings[0], "");
  EXPECT_EQ(records[2].strings[1], "");
  user = Database();
}

}  // namespace
