// The changeable database: record reset, insert and removal, and its section of save data.
#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/DatabaseReaders.h"
#include "engine/data/VariableDatabaseSave.h"

namespace {

// The limit on a type's record count, tested by InsertVariableDatabaseData against the existing
// records plus the new ones.
constexpr std::int32_t kMaxVariableRecords = 10000;

// The defaults of a new or reset record: numbers of the number fields, empty texts.
void ApplyRecordDefaults(Database& database, std::int32_t type, DatabaseDataRecord& record) {
  // The type is used as an index unchecked, so callers must have tested it.
  const DatabaseType& t = database.types[static_cast<std::size_t>(type)];
  const FieldCounts counts = CountFieldCodes(t.fieldCodes);
  // assign replaces the whole list, so no earlier cell survives and the lists get exactly the size
  // the field codes call for.
  record.numbers.assign(static_cast<std::size_t>(counts.numbers), 0);
  record.strings.assign(static_cast<std::size_t>(counts.strings), std::string());
  const std::int32_t fields = counts.numbers + counts.strings;
  for (std::int32_t i = 0; i < fields && i < static_cast<std::int32_t>(t.fieldCodes.size()); ++i) {
    const std::int32_t code = t.fieldCodes[static_cast<std::size_t>(i)];
    // Codes 1000 to 1999 are number fields. Other fields have nothing to fill in, as texts start
    // empty.
    if (code < 1000 || code > 1999) continue;
    // The code names the cell, not the field's position: code 1003 is numbers[3], even when text
    // fields stand in between.
    const std::size_t slot = static_cast<std::size_t>(code - 1000);
    // Codes may skip numbers, so a slot can lie beyond the counted cells; the list then grows,
    // with zeros in the gap.
    if (slot >= record.numbers.size()) record.numbers.resize(slot + 1, 0);
    record.numbers[slot] = database.FieldDefault(type, i);
  }
}

}  // namespace

// Resets one record in place and leaves the record count as it is. A type past the end does not
// return at once, so with a negative data number as well both errors are reported.
void InitVariableDatabaseData(std::int32_t type, std::int32_t data) {
  Database& database = GetVariableDatabase();
  if (type >= database.TypeCount()) {
    ReportDataError(
        FormatText(UiText("DB初期化:初期化しようとしたタイプ番号%dがありません").c_str(), type),
        ProcessingPoint(), "");
  } else if (type >= 0 && data >= 0 && data < database.GetDatabaseDataCount(type)) {
    ApplyRecordDefaults(
        database, type,
        database.types[static_cast<std::size_t>(type)].records[static_cast<std::size_t>(data)]);
    return;
  }
  if (data < 0) {
    ReportDataError(
        FormatText(UiText("DB初期化:初期化しようとしたデータ番号 %d はマイナスです").c_str(), data),
        ProcessingPoint(), "");
  }
}

// Returns false without changing anything when an argument is out of range or the limit would be
// passed. Names that point at records are not moved here; ShiftDataNameMap does that.
bool InsertVariableDatabaseData(std::int32_t type, std::int32_t at, std::int32_t count) {
  Database& database = GetVariableDatabase();
  if (type < 0 || at < 0 || count < 0 || type >= database.TypeCount()) return false;
  // Added in 64 bits, because a large count could overflow a 32-bit sum and slip under the limit.
  if (static_cast<std::int64_t>(database.GetDatabaseDataCount(type)) + count >
      kMaxVariableRecords) {
    return false;
  }
  // Records inserted beyond the end go right behind the existing ones.
  if (at > kMaxVariableRecords) return false;
  // insert needs a position no further than the end, so the type must hold at least `at` records
  // first.
  if (database.GetDatabaseDataCount(type) <= at) database.SetDatabaseDataCount(type, at);
  auto& records = database.types[static_cast<std::size_t>(type)].records;
  // The inserted records are plain copies that know nothing of the type's fields; the loop below
  // gives them their cells and defaults.
  records.insert(records.begin() + at, static_cast<std::size_t>(count), InitDatabaseDataRecord());
  for (std::int32_t i = 0; i < count; ++i) {
    ApplyRecordDefaults(database, type, records[static_cast<std::size_t>(at + i)]);
  }
  return true;
}

bool RemoveVariableDatabaseData(std::int32_t type, std::int32_t at, std::int32_t count) {
  Database& database = GetVariableDatabase();
  if (type < 0 || at < 0 || count < 0) return false;
  const std::int32_t have = database.GetDatabaseDataCount(type);
  // Nothing lies at or behind `at`, so there is nothing to remove. A count of 0 at an existing
  // record removes nothing either, but returns true.
  if (have <= at) return false;
  // A run reaching past the end removes the records up to the end.
  const std::int32_t last = (static_cast<std::int64_t>(at) + count > have) ? have : at + count;
  auto& records = database.types[static_cast<std::size_t>(type)].records;
  // The end is exclusive: with 10 records, at 8 and count 5, last is 10 and records 8 and 9 go.
  records.erase(records.begin() + at, records.begin() + last);
  return true;
}

// Keeps the name lookup in step with records inserted (positive delta) or removed (negative delta)
// at `at`. Names stay in the map; only the record numbers behind them change.
void ShiftDataNameMap(std::int32_t selector, std::int32_t type, std::int32_t at,
                      std::int32_t delta) {
  if (selector < 0 || selector > 2 || delta == 0) return;
  auto& maps = DatabaseNameMaps[static_cast<std::size_t>(selector)].dataNames;
  if (type < 0 || static_cast<std::size_t>(type) >= maps.size()) return;
  for (auto& entry : maps[static_cast<std::size_t>(type)]) {
    std::int32_t& v = entry.second;
    if (delta > 0) {
      // Inserting 2 at 3 turns 3 into 5 and leaves 2 alone.
      if (v >= at) v += delta;
    } else if (v >= at && v < at - delta) {
      // A removed record's name stays with -1. For at 3 and delta -2, 3 and 4 become -1 and 5
      // becomes 3. The range must be tested before the shift below, which would otherwise move
      // these numbers too.
      v = -1;
    } else if (v >= at - delta) {
      v += delta;
    }
  }
}

void WriteDatabaseDataRecordToSave(SaveBuffer& save, DatabaseDataRecord& record,
                                   std::int32_t numbers, std::int32_t strings) {
  // The record itself is filled up, since the loops below index as many cells as the type has
  // fields. Cells beyond those counts are not written.
  if (record.numbers.size() < static_cast<std::size_t>(numbers)) {
    record.numbers.resize(static_cast<std::size_t>(numbers), 0);
  }
  if (record.strings.size() < static_cast<std::size_t>(strings)) {
    record.strings.resize(static_cast<std::size_t>(strings));
  }
  for (std::int32_t i = 0; i < numbers; ++i)
    save.WriteInt32(record.numbers[static_cast<std::size_t>(i)]);
  for (std::int32_t i = 0; i < strings; ++i)
    save.WriteString(record.strings[static_cast<std::size_t>(i)]);
}

// Writes the section in the order ReadVariableDatabaseFromSaveWithProject takes it: marker byte,
// type count, then the types.
void WriteVariableDatabaseToSave(SaveBuffer& save, Database& database) {
  save.WriteByte(111);
  save.WriteInt32(database.TypeCount());
  for (auto& type : database.types) {
    // The tag in memory is set along with the one in the save, so both agree afterwards.
    type.formatTag = -2;
    save.WriteInt32(-2);
    save.WriteInt32(type.dataNameMode);
    save.WriteInt32(static_cast<std::int32_t>(type.fieldCodes.size()));
    for (std::int32_t code : type.fieldCodes) save.WriteInt32(code);
    const FieldCounts counts = CountFieldCodes(type.fieldCodes);
    // With the tag, the mode and the field count this makes four 32-bit values, the 16 bytes per
    // type that the reader takes as the minimum.
    save.WriteInt32(static_cast<std::int32_t>(type.records.size()));
    for (auto& record : type.records) {
      WriteDatabaseDataRecordToSave(save, record, counts.numbers, counts.strings);
    }
  }
}

void SetDatabaseTypeCount(Database& database, std::int32_t count) {
  if (count < 0) count = 0;
  const std::int32_t old = database.TypeCount();
  if (count > old) {
    database.types.resize(static_cast<std::size_t>(count), InitDatabaseType());
    // The settings list is touched only when the database keeps data names.
    if (database.keepDataNames) {
      for (std::int32_t t = old; t < count; ++t)
        database.settings.push_back(InitDatabaseTypeSettings());
    }
    // Each added type is given one record.
    for (std::int32_t t = old; t < count; ++t) database.SetDatabaseDataCount(t, 1);
  } else {
    database.types.resize(static_cast<std::size_t>(count));
    // The size test makes sure this resize only shortens the list and does not add settings.
    if (database.keepDataNames && database.settings.size() > static_cast<std::size_t>(count)) {
      database.settings.resize(static_cast<std::size_t>(count));
    }
  }
}

// Brings a type up to the fields in `kinds`, where 1 is a number and 2 a text. It only adds: a
// type with as many fields or more stays unchanged.
void ExtendDatabaseTypeFields(Database& database, std::int32_t type,
                              const std::vector<std::int32_t>& kinds,
                              const std::vector<std::int32_t>& defaults) {
  if (type < 0 || type >= database.TypeCount()) return;
  DatabaseType& t = database.types[static_cast<std::size_t>(type)];
  const std::size_t old = t.fieldCodes.size();
  const std::size_t n = kinds.size();
  if (n <= old) return;
  t.fieldCodes.resize(n, 0);
  // The settings can be shorter than the type list, so a type without an entry gets only its codes
  // and cells.
  if (static_cast<std::size_t>(type) < database.settings.size()) {
    DatabaseTypeSettings& s = database.settings[static_cast<std::size_t>(type)];
    s.fieldNames.resize(n);
    s.fieldTextLists.resize(n);
    s.fieldNumberLists.resize(n);
    s.fieldTexts.resize(n);
    s.fieldDefaults.resize(n, 0);
  }
  std::int32_t nextNumber = 1000;
  std::int32_t nextString = 2000;
  // Numbering starts again from the first field, counting numbers and texts apart: kinds 1, 2, 1
  // get codes 1000, 2000, 1001. Any other kind keeps its code, which is 0 for a new field.
  for (std::size_t i = 0; i < n; ++i) {
    if (kinds[i] == 1) t.fieldCodes[i] = nextNumber++;
    if (kinds[i] == 2) t.fieldCodes[i] = nextString++;
  }
  for (auto& record : t.records) {
    // Only the new fields get cells, appended at the end. This fits the codes above as long as the
    // record held exactly the cells of its old fields: the third field, 1001, then lands in
    // numbers[1].
    for (std::size_t i = old; i < n; ++i) {
      // Defaults shorter than the kinds give 0 for the fields without one.
      if (kinds[i] == 1) record.numbers.push_back(i < defaults.size() ? defaults[i] : 0);
      if (kinds[i] == 2) record.strings.emplace_back();
    }
  }
}

bool ReadVariableDatabaseFromSaveWithProject(SaveBuffer& save, Database& database,
                                             bool reportMissing,
                                             const std::vector<std::uint8_t>* projectBytes) {
  std::uint8_t marker = 0;
  // The marker is read only to move past it; its value is not checked.
  save.ReadByte(marker);
  std::int32_t typeCount = 0;
  save.ReadInt32(typeCount);
  // Returns before the database is changed. Without reportMissing, a section with no types is read
  // on as an empty database.
  if (reportMissing && typeCount <= 0) {
    ReportDataError(
        UiText(
            "セーブデータにDB情報が存在しません！\r\n "
            "※「セーブデータへの書き込み」機能で新規作成されたデータにはDB情報は書き込まれません"),
        ProcessingPoint(), "");
    return false;
  }
  if (typeCount < 0) typeCount = 0;
  // Every saved type takes at least its tag, mode, field count and data count.
  if (!save.Bounds(static_cast<std::int64_t>(typeCount) * 16)) typeCount = 0;
  // Drops the types held before, so the save replaces them and is not merged in.
  database.types.assign(static_cast<std::size_t>(typeCount), InitDatabaseType());
  SaveItemReader reader(save);
  for (auto& type : database.types) {
    if (save.overflow) break;  // the types not read stay as constructed
    ReadDatabaseType(reader, type);
  }

  const std::string path = DatabaseDataFolder + DatabaseBasicFolder + "CDataBase.project";
  // The saved types are already in the database here; the missing project ends the program.
  if (projectBytes == nullptr) {
    DataServices& services = GetDataServices();
    services.messageBox(UiText("読み込みエラー"),
                        FormatText(UiText("データベースファイル読み込みに失敗、強制終了します。\n\r"
                                          "\n\r%s\r\nのファイルがあるか確認してください")
                                       .c_str(),
                                   path.c_str()));
    services.endProgram(1);
    return false;
  }
  DataFileCursor& cursor = GetDataFileCursor();
  // ReadDatabaseProject is given no bytes of its own, so the shared cursor has to be loaded before
  // it and released after it.
  cursor.Load(*projectBytes);
  ReadDatabaseProject(database);
  cursor.Release();

  // A save without types stays empty and is not filled from the project.
  if (database.TypeCount() >= 1) {
    // Taken before the types grow, as it marks where the added ones begin: with 5 saved and 7 in
    // the project, types 5 and 6 are new.
    const std::int32_t saved = database.TypeCount();
    const std::int32_t projectTypes = static_cast<std::int32_t>(database.settings.size());
    if (projectTypes > saved) {
      SetDatabaseTypeCount(database, projectTypes);
      // The game has added these types since the save: none of their fields is in the save.
      // The text field a type is constructed with is not one of them, so they start without
      // fields, and the extension below gives each field its code and its record its default.
      for (std::int32_t t = saved; t < database.TypeCount(); ++t) {
        DatabaseType& added = database.types[static_cast<std::size_t>(t)];
        added.fieldCodes.clear();
        for (DatabaseDataRecord& record : added.records) {
          record.numbers.clear();
          record.strings.clear();
        }
      }
    }
    const auto& tables = VariableDatabaseStartTables;
    for (std::int32_t t = 0; t < projectTypes && t < database.TypeCount(); ++t) {
      if (static_cast<std::size_t>(t) >= tables.fieldKinds.size()) break;
      const auto& kinds = tables.fieldKinds[static_cast<std::size_t>(t)];
      // A saved type with fewer fields than the start tables gets the rest with their defaults;
      // the values it was saved with stay.
      if (kinds.size() > database.types[static_cast<std::size_t>(t)].fieldCodes.size()) {
        ExtendDatabaseTypeFields(database, t, kinds,
                                 tables.fieldDefaults[static_cast<std::size_t>(t)]);
      }
    }
  }
  return true;
}

// Loads the project file and hands over its bytes. If loading fails it passes null, which leads to
// the message and the end of the program unless the missing-data check returns first.
bool ReadVariableDatabaseFromSave(SaveBuffer& save, Database& database, bool reportMissing) {
  const std::string path = DatabaseDataFolder + DatabaseBasicFolder + "CDataBase.project";
  CheckPathLength(path);
  std::vector<std::uint8_t> projectBytes;
  const bool haveProject = GetDataServices().loadFile(path, projectBytes);
  return ReadVariableDatabaseFromSaveWithProject(save, database, reportMissing,
                                                 haveProject ? &projectBytes : nullptr);
}
