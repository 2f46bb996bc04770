// The three databases (user, changeable and system): types of data records with fixed
// fields, their files (.dat with the layout and records, .project with names and settings),
// cell access, and the name maps that resolve type, data and field names.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// 0 User DB, 1 Variable DB, 2 System DB: the database objects and their messages.
enum DatabaseKind : std::int32_t { kUserDb = 0, kVariableDb = 1, kSystemDb = 2 };
// 0 Variable DB, 1 System DB, 2 User DB: the name maps and the database commands.
enum DatabaseSelector : std::int32_t {
  kSelectVariableDb = 0,
  kSelectSystemDb = 1,
  kSelectUserDb = 2
};

struct DatabaseDataRecord {
  std::vector<std::int32_t> numbers;
  std::vector<std::string> strings;
  std::vector<std::u16string> wideStrings;
};
DatabaseDataRecord InitDatabaseDataRecord();

struct DatabaseType {
  std::vector<std::int32_t> fieldCodes;
  std::vector<DatabaseDataRecord> records;
  std::int32_t formatTag = -2;
  std::int32_t dataNameMode = 0;
};
DatabaseType InitDatabaseType();

struct DatabaseTypeSettings {
  std::string name;
  std::string memo;
  std::u16string wideName;
  std::u16string wideMemo;
  std::vector<std::string> dataNames;
  std::vector<std::u16string> wideDataNames;
  std::vector<std::string> fieldNames;
  std::vector<std::u16string> wideFieldNames;
  std::vector<std::uint8_t> fieldSettingBytes;
  std::vector<std::string> fieldTexts;
  std::vector<std::u16string> wideFieldTexts;
  std::vector<std::vector<std::string>> fieldTextLists;
  std::vector<std::vector<std::u16string>> wideFieldTextLists;
  std::vector<std::vector<std::int32_t>> fieldNumberLists;
  std::vector<std::int32_t> fieldDefaults;
};
DatabaseTypeSettings InitDatabaseTypeSettings();

// Counts of the number codes (1000..1999) and string codes (2000..2999) of a type.
struct FieldCounts {
  std::int32_t numbers = 0;
  std::int32_t strings = 0;
};
FieldCounts CountFieldCodes(const std::vector<std::int32_t>& codes);

class Database {
 public:
  std::uint8_t keepDataNames = 1;
  std::int32_t kind = kVariableDb;
  Database* systemDb = nullptr;
  Database* userDb = nullptr;
  Database* variableDb = nullptr;
  std::vector<DatabaseType> types;
  std::vector<DatabaseTypeSettings> settings;

  Database();  // InitDatabase
  Database(const Database&) = default;
  Database& operator=(const Database&) = default;
  Database(Database&& source) noexcept;             // MoveDatabase
  Database& operator=(Database&& source) noexcept;  // MoveDatabase

  std::int32_t TypeCount() const { return static_cast<std::int32_t>(types.size()); }
  // The name of this database in messages ("ユーザDB", "可変DB", "システムDB").
  std::string Name() const;

  // Cell access.
  std::int32_t GetDatabaseDataCount(std::int32_t type) const;
  std::int32_t GetDatabaseFieldCount(std::int32_t type) const;
  std::int32_t GetDatabaseFieldKind(std::int32_t type, std::int32_t field) const;
  std::int32_t* GetDatabaseNumberCell(std::int32_t type, std::int32_t data, std::int32_t field);
  std::int32_t ReadDatabaseNumber(std::int32_t type, std::int32_t data, std::int32_t field);
  std::string ReadDatabaseString(std::int32_t type, std::int32_t data, std::int32_t field,
                                 std::string* second = nullptr);
  bool WriteDatabaseNumber(std::int32_t type, std::int32_t data, std::int32_t field,
                           std::int32_t value);
  bool WriteDatabaseString(std::int32_t type, std::int32_t data, std::int32_t field,
                           const std::string& text);
  std::string GetDatabaseTypeName(std::int32_t type) const;
  std::string GetDatabaseFieldName(std::int32_t type, std::int32_t field) const;
  std::string GetDatabaseDataName(std::int32_t type, std::int32_t data,
                                  std::int32_t depth = 0) const;
  // False when the list does not get the count: no such type, a negative count, or new
  // records the texts' budget refuses (each reported).
  bool SetDatabaseDataCount(std::int32_t type, std::int32_t count);

  // The default of number field i of a type (0 beyond the defaults list).
  std::int32_t FieldDefault(std::int32_t type, std::int32_t field) const;

 private:
  // Reports of a missing cell; each sets DatabaseErrorFlag. True when reported.
  bool ReportNoTypes() const;
  void ReportMissingType(std::int32_t type) const;
  void ReportMissingData(std::int32_t type, std::int32_t data) const;
  void ReportMissingField(std::int32_t type, std::int32_t data, std::int32_t field) const;
  // The record a write of a cell goes to, with the cell's field code; null when the cell does
  // not exist (reported then).
  DatabaseDataRecord* WriteTarget(std::int32_t type, std::int32_t data, std::int32_t field,
                                  std::int32_t* code);
};

// Set to 1 after a cell access reported an error; the interpreter reads and clears it.
extern std::int32_t DatabaseErrorFlag;
// Format byte of the .dat file read last (0xC0..0xC3); 0xC1 after constructing a database.
extern std::int32_t DatabaseFormatVersion;

// Name maps per DatabaseSelector.
struct DatabaseNameMapSet {
  std::map<std::string, std::int32_t> typeNames;
  std::vector<std::map<std::string, std::int32_t>> dataNames;
  std::vector<std::map<std::string, std::int32_t>> fieldNames;
};
extern std::array<DatabaseNameMapSet, 3> DatabaseNameMaps;

// Per Variable DB type, as loaded: field kinds, field defaults and the data count.
struct VariableDatabaseStartTablesRecord {
  std::vector<std::vector<std::int32_t>> fieldKinds;
  std::vector<std::vector<std::int32_t>> fieldDefaults;
  std::vector<std::int32_t> dataCounts;
};
extern VariableDatabaseStartTablesRecord VariableDatabaseStartTables;

// The three global databases.
Database& GetUserDatabase();
Database& GetVariableDatabase();
Database& GetSystemDatabase();
// The database of a DatabaseSelector (0 Variable, 1 System, 2 User); null for others.
Database* DatabaseBySelector(std::int32_t selector);

// The data folder the database stems are below ("Data/" by default).
extern std::string DatabaseDataFolder;
// The basic-data folder below it that holds the databases ("BasicData/" unless the start-up
// found Game.dat in another one).
extern std::string DatabaseBasicFolder;

// Reads data folder + stem + ".dat" and ".project": 1 after both files, 0 when the .dat
// file is unusable. A file that cannot be opened ends the program.
std::int32_t LoadDatabase(Database& database, const std::string& stem);
// The same over files already in memory (project null: the .project file is missing).
std::int32_t LoadDatabaseFromBytes(Database& database, std::vector<std::uint8_t> datBytes,
                                   const std::vector<std::uint8_t>* projectBytes,
                                   const std::string& datPath, const std::string& stem);
// Reads the settings blocks of a .project file held by the cursor; false when it is damaged.
bool ReadDatabaseProject(Database& database);

void SetUpDatabases(bool keepVariableDb);
void BuildDatabaseNameMaps();

// Record operations of the Variable DB (the global one).
void InitVariableDatabaseData(std::int32_t type, std::int32_t data);
bool InsertVariableDatabaseData(std::int32_t type, std::int32_t at, std::int32_t count);
bool RemoveVariableDatabaseData(std::int32_t type, std::int32_t at, std::int32_t count);
void ShiftDataNameMap(std::int32_t selector, std::int32_t type, std::int32_t at,
                      std::int32_t delta);
