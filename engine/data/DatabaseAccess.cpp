// Cell access of one database: counts, names, reads, writes and the record count of a type.
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/TextBudget.h"

namespace {

// The sign is tested before the cast, because a negative number turned into size_t would become
// huge. With size 3, the values 0 to 2 pass while -1 and 3 fail.
bool InRange(std::int32_t value, std::size_t size) {
  return value >= 0 && static_cast<std::size_t>(value) < size;
}

const std::string& ErrorText() {
  static const std::string text = "<<ERROR>>";
  return text;
}

}  // namespace

// Separates a changeable database that holds no types at all from a merely wrong type number, so
// the readers and WriteTarget ask this before their own range check. True means the error is
// already reported and the caller must stop. Other kinds with an empty type list get the
// missing-type report instead.
bool Database::ReportNoTypes() const {
  if (kind != kVariableDb || !types.empty()) return false;
  ReportDataError(
      UiText("【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！"),
      UiText(
          "※Tips:"
          "「セーブデータへの書き込み」機能で無から作成したセーブデータには可変DBが保存されません"),
      ProcessingPoint());
  DatabaseErrorFlag = 1;
  return true;
}

void Database::ReportMissingType(std::int32_t type) const {
  ReportDataError(
      FormatText(UiText("【%s】エラー：存在しないタイプ番号 %d を読みに行っています").c_str(),
                 Name().c_str(), type),
      ProcessingPoint(), "");
  DatabaseErrorFlag = 1;
}

void Database::ReportMissingData(std::int32_t type, std::int32_t data) const {
  ReportDataError(
      FormatText(
          UiText("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています").c_str(),
          Name().c_str(), type, data),
      ProcessingPoint(), "");
  DatabaseErrorFlag = 1;
}

// The field count of the type goes into the message as the limit beside the wrong number, so
// callers check the type first; for a missing type that limit would show as 0.
void Database::ReportMissingField(std::int32_t type, std::int32_t data, std::int32_t field) const {
  ReportDataError(UiText("エラー：存在しない内容番号を読みに行っています"),
                  FormatText(UiText("【%s】タイプ %d データ番号%d 項目%d(Max%d種)").c_str(),
                             Name().c_str(), type, data, field, GetDatabaseFieldCount(type)),
                  ProcessingPoint());
  DatabaseErrorFlag = 1;
}

std::int32_t Database::GetDatabaseDataCount(std::int32_t type) const {
  // -1 keeps a missing type apart from an existing type with 0 records. GetDatabaseFieldCount
  // makes no such difference and gives 0 for both.
  if (!InRange(type, types.size())) return -1;
  return static_cast<std::int32_t>(types[static_cast<std::size_t>(type)].records.size());
}

std::int32_t Database::GetDatabaseFieldCount(std::int32_t type) const {
  if (!InRange(type, types.size())) return 0;
  return static_cast<std::int32_t>(types[static_cast<std::size_t>(type)].fieldCodes.size());
}

std::int32_t Database::GetDatabaseFieldKind(std::int32_t type, std::int32_t field) const {
  if (!InRange(type, types.size())) return -1;
  const auto& codes = types[static_cast<std::size_t>(type)].fieldCodes;
  if (!InRange(field, codes.size())) return -1;
  // The thousands of a field code give the kind and the rest is the slot in the record's list of
  // that kind: 1004 is kind 1, slot 4 of numbers, and 2003 is kind 2, slot 3 of strings.
  return codes[static_cast<std::size_t>(field)] / 1000;
}

// Defaults live in settings, which is a list separate from types and may differ in length, so both
// indexes are checked here again and a gap reads as 0.
std::int32_t Database::FieldDefault(std::int32_t type, std::int32_t field) const {
  if (!InRange(type, settings.size())) return 0;
  const auto& defaults = settings[static_cast<std::size_t>(type)].fieldDefaults;
  if (!InRange(field, defaults.size())) return 0;
  return defaults[static_cast<std::size_t>(field)];
}

// Gives direct access to a number cell and reports nothing: a missing cell, a string field or a
// slot the record does not hold all give null. The pointer leads into the record's vector, so it
// must not be kept across WriteDatabaseNumber or SetDatabaseDataCount, which may resize that
// storage.
std::int32_t* Database::GetDatabaseNumberCell(std::int32_t type, std::int32_t data,
                                              std::int32_t field) {
  if (!InRange(type, types.size())) return nullptr;
  DatabaseType& t = types[static_cast<std::size_t>(type)];
  if (!InRange(data, t.records.size()) || !InRange(field, t.fieldCodes.size())) return nullptr;
  const std::int32_t code = t.fieldCodes[static_cast<std::size_t>(field)];
  if (code < 1000 || code > 1999) return nullptr;
  auto& numbers = t.records[static_cast<std::size_t>(data)].numbers;
  if (!InRange(code - 1000, numbers.size())) return nullptr;
  return &numbers[static_cast<std::size_t>(code - 1000)];
}

std::int32_t Database::ReadDatabaseNumber(std::int32_t type, std::int32_t data,
                                          std::int32_t field) {
  if (ReportNoTypes()) return 0;
  if (!InRange(type, types.size())) {
    ReportMissingType(type);
    return 0;
  }
  const DatabaseType& t = types[static_cast<std::size_t>(type)];
  if (!InRange(data, t.records.size())) {
    // In the changeable database a record past the end is no error and quietly reads as the
    // field's default. The other kinds report it, yet return the same default.
    if (kind != kVariableDb) ReportMissingData(type, data);
    // The field number has not been checked at this point; FieldDefault does that itself and gives
    // 0 for a bad one.
    return FieldDefault(type, field);
  }
  if (!InRange(field, t.fieldCodes.size())) {
    ReportMissingField(type, data, field);
    return 0;
  }
  const std::int32_t code = t.fieldCodes[static_cast<std::size_t>(field)];
  // Reading a string field as a number gives 0 without a report, since the cell exists and only
  // its kind differs.
  if (code < 1000 || code > 1999) return 0;
  const auto& numbers = t.records[static_cast<std::size_t>(data)].numbers;
  if (!InRange(code - 1000, numbers.size())) return 0;
  return numbers[static_cast<std::size_t>(code - 1000)];
}

// Failures return the error text, while an empty result stands for a string cell that holds
// nothing. The second output is filled only when a stored string is found; on the other ways out
// it keeps its old content, so callers should set it beforehand.
std::string Database::ReadDatabaseString(std::int32_t type, std::int32_t data, std::int32_t field,
                                         std::string* second) {
  if (ReportNoTypes()) return ErrorText();
  if (!InRange(type, types.size())) {
    ReportMissingType(type);
    return ErrorText();
  }
  const DatabaseType& t = types[static_cast<std::size_t>(type)];
  if (!InRange(data, t.records.size())) {
    if (kind != kVariableDb) {
      ReportMissingData(type, data);
      return ErrorText();
    }
    // A record beyond the end reads as a fresh one would; a field outside the type is not a
    // string field.
    const std::int32_t code =
        InRange(field, t.fieldCodes.size()) ? t.fieldCodes[static_cast<std::size_t>(field)] : 0;
    return (code >= 2000 && code <= 2999) ? std::string() : ErrorText();
  }
  if (!InRange(field, t.fieldCodes.size())) {
    ReportMissingField(type, data, field);
    return ErrorText();
  }
  const std::int32_t code = t.fieldCodes[static_cast<std::size_t>(field)];
  if (code / 1000 != 2) return ErrorText();
  const auto& strings = t.records[static_cast<std::size_t>(data)].strings;
  // A string field whose slot the record does not hold yet reads as empty, not as an error.
  // WriteDatabaseString adds such slots when they are first written.
  if (!InRange(code - 2000, strings.size())) return std::string();
  const std::string& text = strings[static_cast<std::size_t>(code - 2000)];
  if (second != nullptr) *second = text;
  return text;
}

// Shared checks of both writers. Null means the fault is already reported and code is untouched.
// Unlike the readers, this reports a record past the end for the changeable database too, because
// a write never adds records.
DatabaseDataRecord* Database::WriteTarget(std::int32_t type, std::int32_t data, std::int32_t field,
                                          std::int32_t* code) {
  if (ReportNoTypes()) return nullptr;
  // A cell that does not exist is reported as a read of it is, and nothing is written.
  if (!InRange(type, types.size())) {
    ReportMissingType(type);
    return nullptr;
  }
  DatabaseType& t = types[static_cast<std::size_t>(type)];
  if (!InRange(data, t.records.size())) {
    ReportMissingData(type, data);
    return nullptr;
  }
  if (!InRange(field, t.fieldCodes.size())) {
    ReportMissingField(type, data, field);
    return nullptr;
  }
  *code = t.fieldCodes[static_cast<std::size_t>(field)];
  return &t.records[static_cast<std::size_t>(data)];
}

// False means only that the field is not a number field. A missing cell returns true after its
// report, so true is no proof that the value was stored.
bool Database::WriteDatabaseNumber(std::int32_t type, std::int32_t data, std::int32_t field,
                                   std::int32_t value) {
  std::int32_t code = 0;
  DatabaseDataRecord* record = WriteTarget(type, data, field, &code);
  if (record == nullptr) return true;
  if (code < 1000 || code > 1999) return false;
  auto& numbers = record->numbers;
  const std::size_t slot = static_cast<std::size_t>(code - 1000);
  // A record shorter than its layout grows up to the slot: with 3 numbers held, code 1005 means
  // slot 5, so the list becomes 6 long and the gap is filled with 0.
  if (slot >= numbers.size()) numbers.resize(slot + 1, 0);
  numbers[slot] = value;
  return true;
}

bool Database::WriteDatabaseString(std::int32_t type, std::int32_t data, std::int32_t field,
                                   const std::string& text) {
  std::int32_t code = 0;
  DatabaseDataRecord* record = WriteTarget(type, data, field, &code);
  if (record == nullptr) return true;
  if (code < 2000 || code > 2999) return false;
  auto& strings = record->strings;
  const std::size_t slot = static_cast<std::size_t>(code - 2000);
  const std::size_t held = slot < strings.size() ? strings[slot].size() : 0;
  // Slots that must be added count with the size of their string objects. With 2 strings held and
  // code 2004, slot 4 needs 3 new ones; an existing slot adds nothing and passes the size of its
  // old text as held.
  const std::size_t added = slot < strings.size() ? 0 : (slot + 1 - strings.size()) * sizeof(std::string);
  // Refused by the budget, the cell keeps its text (the refusal was reported).
  if (HeldTextsRefuse(held, text.size() + added)) return true;
  if (slot >= strings.size()) strings.resize(slot + 1);
  strings[slot] = text;
  return true;
}

std::string Database::GetDatabaseTypeName(std::int32_t type) const {
  if (!InRange(type, settings.size())) return UiText("×NoData");
  return settings[static_cast<std::size_t>(type)].name;
}

std::string Database::GetDatabaseFieldName(std::int32_t type, std::int32_t field) const {
  if (!InRange(type, settings.size())) return UiText("×NoData");
  const auto& names = settings[static_cast<std::size_t>(type)].fieldNames;
  if (!InRange(field, names.size())) return UiText("×NoData");
  return names[static_cast<std::size_t>(field)];
}

// The type's dataNameMode picks the source of the name: 0 its own settings, 1 the first string of
// the record, 2 the nearest earlier type with another mode, and 10000 to 39999 a type of the
// system, user or variable database. The last two call this method again for the type they lead
// to.
std::string Database::GetDatabaseDataName(std::int32_t type, std::int32_t data,
                                          std::int32_t depth) const {
  // Types may refer to each other in a circle across databases; the depth limit ends such a chain.
  if (depth > 50) return UiText("×LoopError");
  // The record needs an entry in this type's own name list even when the mode takes the name from
  // somewhere else.
  if (type < 0 || data < 0 || !InRange(type, settings.size()) ||
      !InRange(data, settings[static_cast<std::size_t>(type)].dataNames.size())) {
    return UiText("×NoData");
  }
  auto modeOf = [this](std::int32_t t) {
    return InRange(t, types.size()) ? types[static_cast<std::size_t>(t)].dataNameMode : 0;
  };
  const std::int32_t mode = modeOf(type);
  if (mode == 0)
    return settings[static_cast<std::size_t>(type)].dataNames[static_cast<std::size_t>(data)];
  if (mode == 1) {
    if (!InRange(type, types.size())) return std::string();
    const auto& records = types[static_cast<std::size_t>(type)].records;
    if (!InRange(data, records.size())) return std::string();
    const auto& strings = records[static_cast<std::size_t>(data)].strings;
    return strings.empty() ? std::string() : strings[0];
  }
  if (mode == 2) {
    // Walks back over neighbours that also borrow: if types 3, 4 and 5 have modes 0, 2 and 2,
    // asking for type 5 ends at type 3.
    std::int32_t r = type - 1;
    while (r >= 0 && modeOf(r) == 2) --r;
    if (r < 0 || !InRange(r, settings.size()) ||
        !InRange(data, settings[static_cast<std::size_t>(r)].dataNames.size())) {
      return UiText("×NoData");
    }
    // The type found may itself take names from its records or another database, so its mode is
    // followed rather than its name list read directly.
    return GetDatabaseDataName(r, data, depth + 1);
  }
  const Database* other = nullptr;
  if (mode >= 10000 && mode <= 19999) other = systemDb;
  if (mode >= 20000 && mode <= 29999) other = userDb;
  if (mode >= 30000 && mode <= 39999) other = variableDb;
  if (other == nullptr) return std::string();
  // The ten-thousands chose the database and the remainder is the type: 20007 means type 7 of
  // userDb.
  const std::int32_t u = mode % 10000;
  if (!InRange(u, other->settings.size()) ||
      !InRange(data, other->settings[static_cast<std::size_t>(u)].dataNames.size())) {
    return UiText("×NoData");
  }
  // A type whose mode names itself, such as type 7 of userDb with mode 20007, is stopped here at
  // once instead of running to the depth limit.
  if (InRange(u, other->types.size()) &&
      other->types[static_cast<std::size_t>(u)].dataNameMode == mode) {
    return UiText("×NoData");
  }
  return other->GetDatabaseDataName(u, data, depth + 1);
}

// Changes the number of records and fits them all to the field layout. A missing type, a negative
// count or a refusal by the budget returns false before anything is changed.
bool Database::SetDatabaseDataCount(std::int32_t type, std::int32_t count) {
  if (!InRange(type, types.size())) {
    const char* format =
        types.empty()
            ? "このDBにタイプ%dは存在しません。そもそもDB情報そのものが見つかりません！\r\n "
              "※「セーブデータへの書き込み」機能で新規作成されたデータにはDB情報は書き込まれません"
            : "このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい";
    ReportDataError(FormatText(UiText(format).c_str(), type), ProcessingPoint(), "");
    return false;
  }
  if (count < 0) return false;  // no record list has a negative length
  DatabaseType& t = types[static_cast<std::size_t>(type)];
  const std::size_t old = t.records.size();
  const std::size_t wanted = static_cast<std::size_t>(count);
  DatabaseTypeSettings* names = (keepDataNames && InRange(type, settings.size()))
                                    ? &settings[static_cast<std::size_t>(type)]
                                    : nullptr;
  const FieldCounts counts = CountFieldCodes(t.fieldCodes);
  // The counts are held at 0 or above here, since a negative one would turn into a huge size in
  // the cast.
  const std::size_t recordBytes = RecordHeldBytes(static_cast<std::size_t>(std::max(counts.numbers, 0)),
                                                  static_cast<std::size_t>(std::max(counts.strings, 0)));
  if (old < wanted) {
    // New records count against the texts' budget: millions of them hold gigabytes.
    if (HeldTextsRefuse(0, (wanted - old) * recordBytes)) return false;
    t.records.resize(wanted, InitDatabaseDataRecord());
    if (names != nullptr) names->dataNames.resize(names->dataNames.size() + (wanted - old));
  } else {
    // An unchanged count takes this branch as well and gives back 0 bytes.
    NoteHeldTextsFreed((old - wanted) * recordBytes);
    t.records.resize(wanted);
    if (names != nullptr) names->dataNames.resize(wanted);
  }
  // Old records are fitted too, not just new ones: cells beyond the layout are dropped and added
  // ones start as 0 or empty.
  for (auto& record : t.records) {
    record.numbers.resize(static_cast<std::size_t>(counts.numbers), 0);
    record.strings.resize(static_cast<std::size_t>(counts.strings));
  }
  const std::int32_t fields = counts.numbers + counts.strings;
  // Only added records receive the defaults, so existing values survive; after a shrink, old is
  // not below wanted and the loop does not run.
  for (std::size_t d = old; d < wanted; ++d) {
    for (std::int32_t i = 0; i < fields && InRange(i, t.fieldCodes.size()); ++i) {
      const std::int32_t code = t.fieldCodes[static_cast<std::size_t>(i)];
      if (code < 1000 || code > 1999) continue;
      auto& numbers = t.records[d].numbers;
      const std::size_t slot = static_cast<std::size_t>(code - 1000);
      if (slot >= numbers.size()) numbers.resize(slot + 1, 0);
      numbers[slot] = FieldDefault(type, i);
    }
  }
  return true;
}
