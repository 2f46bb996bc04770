// The database model, its files, the start-up routine and the name maps.
#include "engine/data/Database.h"

#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/data/DatabaseReaders.h"

std::int32_t DatabaseErrorFlag = 0;
// One value for the whole process, not one per database: the .dat file read last decides how the
// .project blocks are parsed, so no Database may be default-constructed between the two reads.
std::int32_t DatabaseFormatVersion = 0xC1;
std::array<DatabaseNameMapSet, 3> DatabaseNameMaps;
VariableDatabaseStartTablesRecord VariableDatabaseStartTables;
std::string DatabaseDataFolder = "Data/";
std::string DatabaseBasicFolder = "BasicData/";

DatabaseDataRecord InitDatabaseDataRecord() {
  DatabaseDataRecord record;
  // The single string cell matches the single string field that InitDatabaseType sets up.
  record.strings.emplace_back();
  return record;
}

DatabaseType InitDatabaseType() {
  DatabaseType type;
  type.fieldCodes = {2000};
  type.records.push_back(InitDatabaseDataRecord());
  type.formatTag = -2;
  type.dataNameMode = 0;
  return type;
}

// Each narrow per-field list gets one entry, for the one field of a fresh type. The 100 setting
// bytes are a fixed size that reading never changes.
DatabaseTypeSettings InitDatabaseTypeSettings() {
  DatabaseTypeSettings settings;
  settings.dataNames.emplace_back();
  settings.fieldNames.emplace_back();
  settings.fieldSettingBytes.assign(100, 0);
  settings.fieldTexts.emplace_back();
  settings.fieldTextLists.emplace_back();
  settings.fieldNumberLists.emplace_back();
  settings.fieldDefaults.push_back(0);
  return settings;
}

// Codes 1000, 2000 and 1001 give two numbers and one string. A code outside both ranges is not
// counted, so the sum can be smaller than the list.
FieldCounts CountFieldCodes(const std::vector<std::int32_t>& codes) {
  FieldCounts counts;
  for (std::int32_t code : codes) {
    if (code >= 1000 && code <= 1999) ++counts.numbers;
    if (code >= 2000 && code <= 2999) ++counts.strings;
  }
  return counts;
}

// Temporaries reset the version too; copying and moving leave it alone.
Database::Database() { DatabaseFormatVersion = 0xC1; }

Database::Database(Database&& source) noexcept { *this = std::move(source); }

Database& Database::operator=(Database&& source) noexcept {
  // Without this exit a self-move would run into the clears below and lose its own lists.
  if (this == &source) return *this;
  keepDataNames = source.keepDataNames;
  kind = source.kind;
  systemDb = source.systemDb;
  userDb = source.userDb;
  variableDb = source.variableDb;
  types = std::move(source.types);
  settings = std::move(source.settings);
  // A vector that was moved from by assignment is only promised to be valid, so the clears make
  // the source truly empty.
  source.types.clear();
  source.settings.clear();
  source.systemDb = source.userDb = source.variableDb = nullptr;
  return *this;
}

std::string Database::Name() const {
  switch (kind) {
    case kUserDb:
      return UiText("ユーザDB");
    case kVariableDb:
      return UiText("可変DB");
    case kSystemDb:
      return UiText("システムDB");
    default:
      return "Error DB";
  }
}

// This object and the two below start with kind kVariableDb; SetUpDatabases gives the system and
// user databases their own.
Database& GetUserDatabase() {
  static Database database;
  return database;
}

Database& GetVariableDatabase() {
  static Database database;
  return database;
}

Database& GetSystemDatabase() {
  static Database database;
  return database;
}

// A DatabaseKind must not be passed here, as the numbering differs: 0 selects the Variable DB but
// is the kind of the User DB, and the other two values are shifted as well.
Database* DatabaseBySelector(std::int32_t selector) {
  switch (selector) {
    case kSelectVariableDb:
      return &GetVariableDatabase();
    case kSelectSystemDb:
      return &GetSystemDatabase();
    case kSelectUserDb:
      return &GetUserDatabase();
    default:
      return nullptr;
  }
}

namespace {

// Per-field extras of one settings block, kept within the block's own lists: setting bytes
// beyond the 100 entries and lists beyond the field count are read past and dropped.
bool ReadSettingsExtras(DataFileCursor& cursor, DatabaseTypeSettings& settings) {
  // The argument equals the smallest size of one item in bytes: 1 for a setting byte, 4 for a
  // number or for a list that begins with its own count. A negative result ends the read.
  const std::int32_t byteCount = cursor.ReadCount(1);
  if (byteCount < 0) return false;
  for (std::int32_t i = 0; i < byteCount; ++i) {
    // The byte is read before the range test because the next section starts right behind the last
    // one: with a count of 103, entries 100 to 102 are still consumed.
    const std::uint8_t value = cursor.ReadByte();
    if (i < static_cast<std::int32_t>(settings.fieldSettingBytes.size())) {
      settings.fieldSettingBytes[static_cast<std::size_t>(i)] = value;
    }
  }
  // The lists already have one entry per field, so a section with fewer items leaves the remaining
  // fields with an empty list, or with 0 in the defaults below.
  const std::int32_t textListCount = cursor.ReadCount(4);
  if (textListCount < 0) return false;
  for (std::int32_t i = 0; i < textListCount; ++i) {
    const std::int32_t length = cursor.ReadCount(4);
    if (length < 0) return false;
    std::vector<std::string> texts(static_cast<std::size_t>(length));
    for (auto& text : texts) {
      text = cursor.ReadString();
      if (cursor.broken) return false;
    }
    if (i < static_cast<std::int32_t>(settings.fieldTextLists.size())) {
      settings.fieldTextLists[static_cast<std::size_t>(i)] = std::move(texts);
    }
  }
  const std::int32_t numberListCount = cursor.ReadCount(4);
  if (numberListCount < 0) return false;
  for (std::int32_t i = 0; i < numberListCount; ++i) {
    const std::int32_t length = cursor.ReadCount(4);
    if (length < 0) return false;
    std::vector<std::int32_t> numbers(static_cast<std::size_t>(length));
    // The numbers are not checked one by one; the test of the broken flag at the end of the
    // function covers them.
    for (auto& number : numbers) number = cursor.ReadInt32();
    if (i < static_cast<std::int32_t>(settings.fieldNumberLists.size())) {
      settings.fieldNumberLists[static_cast<std::size_t>(i)] = std::move(numbers);
    }
  }
  const std::int32_t defaultCount = cursor.ReadCount(4);
  if (defaultCount < 0) return false;
  for (std::int32_t i = 0; i < defaultCount; ++i) {
    const std::int32_t value = cursor.ReadInt32();
    if (i < static_cast<std::int32_t>(settings.fieldDefaults.size())) {
      settings.fieldDefaults[static_cast<std::size_t>(i)] = value;
    }
  }
  return !cursor.broken;
}

bool ReadDatabaseTypeSettings(DataFileCursor& cursor, DatabaseTypeSettings& settings) {
  // The order of the reads is the file layout: name, field names, data names, memo, then the
  // extras.
  settings.name = cursor.ReadString();
  const std::int32_t fieldCount = cursor.ReadCount(4);
  if (fieldCount < 0) return false;
  settings.fieldNames.assign(static_cast<std::size_t>(fieldCount), std::string());
  for (auto& name : settings.fieldNames) name = cursor.ReadString();
  const std::int32_t dataCount = cursor.ReadCount(4);
  if (dataCount < 0) return false;
  settings.dataNames.assign(static_cast<std::size_t>(dataCount), std::string());
  for (auto& name : settings.dataNames) name = cursor.ReadString();
  const std::size_t fields = static_cast<std::size_t>(fieldCount);
  // These lists must have their size before the extras are read, since ReadSettingsExtras stores
  // only into entries that exist. The setting bytes are not touched here and rely on
  // InitDatabaseTypeSettings.
  settings.fieldTexts.assign(fields, std::string());
  settings.fieldTextLists.assign(fields, {});
  settings.fieldNumberLists.assign(fields, {});
  settings.fieldDefaults.assign(fields, 0);
  settings.memo = cursor.ReadString();
  if (cursor.broken) return false;
  // A 0xC0 block ends with its memo; reading extras there would eat into the name of the next
  // block.
  if (DatabaseFormatVersion != 0xC0) return ReadSettingsExtras(cursor, settings);
  return true;
}

void ReportDamagedDatabase(const std::string& stem) {
  // The temporary strings live until the whole call is done, so the c_str pointers stay valid
  // while the text is formatted.
  ReportDamagedStartUpFile(
      UiText("読み込みエラー"),
      FormatText(
          UiText("データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。")
              .c_str(),
          stem.c_str()));
}

// A database file that cannot be opened ends the program. False when the end returned.
bool FailOpen(const std::string& path) {
  ReportDamagedStartUpFile(UiText("読み込みエラー"),
                           FormatText(UiText("データベースファイル読み込みに失敗、強制終了します。\n\r\n"
                                             "\r%s\r\nのファイルがあるか確認してください")
                                          .c_str(),
                                      path.c_str()),
                           path);
  GetDataServices().endProgram(1);
  // The callers turn this into a result of 0 when a replaced endProgram comes back.
  return false;
}

}  // namespace

bool ReadDatabaseProject(Database& database) {
  DataFileCursor& cursor = GetDataFileCursor();
  std::int32_t count = cursor.ReadInt32();
  // A negative count is no "no type settings": the file is damaged there.
  if (cursor.broken || count < 0) {
    cursor.broken = true;
    return false;
  }
  // Every block takes at least its name, two counts and its memo.
  if (static_cast<std::int64_t>(count) * 16 > cursor.Remaining()) {
    // Four parts of at least 4 bytes make 16 per block: with 100 bytes left, 6 blocks pass and 7
    // need 112 and fail. The test comes before the list is sized, so a damaged count cannot demand
    // a huge allocation.
    cursor.broken = true;
    return false;
  }
  // The length comes from this file and not from database.types, so code that pairs the two lists
  // has to check both sizes.
  database.settings.assign(static_cast<std::size_t>(count), InitDatabaseTypeSettings());
  for (auto& settings : database.settings) {
    // A damaged block leaves the list at its full length: earlier blocks as read, later ones still
    // at their initial values.
    if (!ReadDatabaseTypeSettings(cursor, settings)) return false;
  }
  return true;
}

std::int32_t LoadDatabaseFromBytes(Database& database, std::vector<std::uint8_t> datBytes,
                                   const std::vector<std::uint8_t>* projectBytes,
                                   const std::string& datPath, const std::string& stem) {
  // Both files pass through this one shared cursor, so the .dat bytes are released on every way
  // out of their part before the .project bytes are loaded.
  DataFileCursor& cursor = GetDataFileCursor();
  PrepareDataFileCursor(std::move(datBytes), datPath, kDatabaseHeader);
  // Set before the first check, so a file without a usable format byte leaves 0xC0 behind and not
  // the version of the database loaded before.
  DatabaseFormatVersion = 0xC0;
  const std::uint8_t format = cursor.ReadByte();
  if (cursor.broken || format < 0xC0 || format > 0xC3) {
    ReportDamagedDatabase(stem);
    cursor.Release();
    return 0;
  }
  DatabaseFormatVersion = format;
  CursorItemReader reader(cursor);
  std::int32_t typeCount = 0;
  // Every type block takes at least its field count and its data count.
  if (!reader.Count(typeCount, 8)) {
    ReportDamagedDatabase(stem);
    cursor.Release();
    return 0;
  }
  database.types.assign(static_cast<std::size_t>(typeCount), InitDatabaseType());
  for (std::size_t t = 0; t < database.types.size(); ++t) {
    if (!ReadDatabaseType(reader, database.types[t])) {
      // A damaged file keeps the types read whole; the broken one is dropped with the rest.
      database.types.resize(t);
      ReportDamagedDatabase(stem);
      cursor.Release();
      return 0;
    }
  }
  // The closing byte has to lie in the same range as the format byte but need not equal it: 0xC2
  // in front and 0xC1 at the end pass.
  const std::uint8_t trailer = cursor.ReadByte();
  if (cursor.broken || trailer < 0xC0 || trailer > 0xC3) {
    ReportDamagedDatabase(stem);
    cursor.Release();
    return 0;
  }
  // When this test fails the types stay filled, and only the result of 0 tells the caller.
  if (!TestDataFileChecksum(datPath, kDatabaseHeader)) {
    cursor.Release();
    return 0;
  }
  cursor.Release();

  const std::string projectPath = DatabaseDataFolder + stem + ".project";
  // The missing file is reported only here, so a damaged .dat file gets its own message first.
  if (projectBytes == nullptr) {
    FailOpen(projectPath);
    return 0;
  }
  cursor.Load(*projectBytes);
  const bool whole = ReadDatabaseProject(database);
  cursor.Release();
  if (!whole) {
    ReportDamagedDatabase(stem + ".project");
    return 0;
  }
  return 1;
}

std::int32_t LoadDatabase(Database& database, const std::string& stem) {
  DataServices& services = GetDataServices();
  // With the default folders the stem "BasicData/DataBase" gives "Data/BasicData/DataBase.dat".
  const std::string datPath = DatabaseDataFolder + stem + ".dat";
  CheckPathLength(datPath);
  std::vector<std::uint8_t> datBytes;
  if (!services.loadFile(datPath, datBytes)) {
    FailOpen(datPath);
    return 0;
  }
  const std::string projectPath = DatabaseDataFolder + stem + ".project";
  // The .project file is opened only after the .dat file was read whole; reading it first
  // here changes nothing but the order of the open attempts.
  std::vector<std::uint8_t> projectBytes;
  CheckPathLength(projectPath);
  // A failure is not reported at this point; it travels on as a null pointer.
  const bool haveProject = services.loadFile(projectPath, projectBytes);
  return LoadDatabaseFromBytes(database, std::move(datBytes), haveProject ? &projectBytes : nullptr,
                               datPath, stem);
}

void SetUpDatabases(bool keepVariableDb) {
  Database& system = GetSystemDatabase();
  Database& user = GetUserDatabase();
  // A fresh object drops everything from an earlier load, the links to the other databases
  // included, so BuildDatabaseNameMaps has to run again afterwards. The kind is set after the
  // assignment because the assignment overwrites it.
  system = Database();
  system.kind = kSystemDb;
  user = Database();
  user.kind = kUserDb;
  LoadDatabase(system, DatabaseBasicFolder + "SysDataBase");
  LoadDatabase(user, DatabaseBasicFolder + "DataBase");
  // Ten empty records behind the sound types for the sounds registered by file name.
  for (std::int32_t type = 1; type <= 3; ++type) {
    // A type with 25 records grows to 35, the new ones being 25 to 34. This has to follow the
    // load, which replaces the type list.
    system.SetDatabaseDataCount(type, system.GetDatabaseDataCount(type) + 10);
  }
  // Leaves the start tables as they are too, so they keep matching the load they were taken from.
  if (keepVariableDb) return;
  Database& variable = GetVariableDatabase();
  variable = Database();
  variable.kind = kVariableDb;
  LoadDatabase(variable, DatabaseBasicFolder + "CDataBase");
  VariableDatabaseStartTablesRecord tables;
  for (std::int32_t t = 0; t < variable.TypeCount(); ++t) {
    const DatabaseType& type = variable.types[static_cast<std::size_t>(t)];
    tables.dataCounts.push_back(static_cast<std::int32_t>(type.records.size()));
    std::vector<std::int32_t> kinds;
    std::vector<std::int32_t> defaults;
    for (std::size_t i = 0; i < type.fieldCodes.size(); ++i) {
      // Integer division turns a code into its kind: 1005 gives 1 for a number, 2003 gives 2 for a
      // string.
      kinds.push_back(type.fieldCodes[i] / 1000);
      // String fields get an entry as well, so kinds and defaults share the field index.
      defaults.push_back(variable.FieldDefault(t, static_cast<std::int32_t>(i)));
    }
    tables.fieldKinds.push_back(std::move(kinds));
    tables.fieldDefaults.push_back(std::move(defaults));
  }
  // The tables are built aside and replaced as a whole, so no entry of an earlier load remains.
  VariableDatabaseStartTables = std::move(tables);
}

void BuildDatabaseNameMaps() {
  // The order is that of DatabaseSelector, because the same index picks the map set in
  // DatabaseNameMaps.
  Database* all[3] = {&GetVariableDatabase(), &GetSystemDatabase(), &GetUserDatabase()};
  for (Database* database : all) {
    // The links are set in a loop of their own, so all three databases have them before the first
    // name is asked for.
    database->systemDb = &GetSystemDatabase();
    database->userDb = &GetUserDatabase();
    database->variableDb = &GetVariableDatabase();
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const Database& database = *all[k];
    DatabaseNameMapSet& maps = DatabaseNameMaps[k];
    const std::size_t typeCount = database.types.size();
    // Maps from an earlier build are dropped first; otherwise names that no longer exist would
    // still resolve.
    maps.typeNames.clear();
    maps.dataNames.assign(typeCount, {});
    maps.fieldNames.assign(typeCount, {});
    // Downwards with overwriting: a shared name keeps the lowest number.
    for (std::int32_t t = static_cast<std::int32_t>(typeCount) - 1; t >= 0; --t) {
      // With the same name at 0 and 2, number 2 is stored first and then overwritten by 0. The
      // counter is signed so that an empty list starts at -1 and ends at once.
      maps.typeNames[database.GetDatabaseTypeName(t)] = t;
      for (std::int32_t d = database.GetDatabaseDataCount(t) - 1; d >= 0; --d) {
        maps.dataNames[static_cast<std::size_t>(t)][database.GetDatabaseDataName(t, d)] = d;
      }
      for (std::int32_t f = database.GetDatabaseFieldCount(t) - 1; f >= 0; --f) {
        // Field names are kept per type, so the same name in two types does not collide.
        maps.fieldNames[static_cast<std::size_t>(t)][database.GetDatabaseFieldName(t, f)] = f;
      }
    }
  }
}
