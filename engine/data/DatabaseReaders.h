// The type and record readers of the databases, over the data-file cursor (database files)
// or the save buffer (the changeable database in save data). Every count is bounded by the
// bytes that remain before anything is allocated.
#pragma once

#include <cstdint>
#include <string>

#include "engine/data/DataFileCursor.h"
#include "engine/data/Database.h"
#include "engine/data/SaveBuffer.h"

class CursorItemReader {
 public:
  explicit CursorItemReader(DataFileCursor& cursor) : cursor_(cursor) {}
  bool Int32(std::int32_t& out) {
    out = cursor_.ReadInt32();
    return !cursor_.broken;
  }
  // A count of items of at least itemBytes bytes each.
  bool Count(std::int32_t& out, std::int32_t itemBytes) {
    out = cursor_.ReadCount(itemBytes);
    return out >= 0;
  }
  bool String(std::string& out) {
    out = cursor_.ReadString();
    return !cursor_.broken;
  }
  // True when bytes more bytes remain; otherwise the file is broken.
  bool Bound(std::int64_t bytes) {
    if (!cursor_.Has(bytes)) cursor_.broken = true;
    return !cursor_.broken;
  }
  bool Failed() const { return cursor_.broken; }

 private:
  DataFileCursor& cursor_;
};

class SaveItemReader {
 public:
  explicit SaveItemReader(SaveBuffer& save) : save_(save) {}
  bool Int32(std::int32_t& out) { return save_.ReadInt32(out); }
  bool Count(std::int32_t& out, std::int32_t itemBytes) {
    if (!save_.ReadInt32(out)) return false;
    if (out < 0 || !save_.Bounds(static_cast<std::int64_t>(out) * itemBytes)) {
      save_.overflow = 1;
      return false;
    }
    return true;
  }
  bool String(std::string& out) { return save_.ReadString(out); }
  bool Bound(std::int64_t bytes) { return save_.Bounds(bytes); }
  bool Failed() const { return save_.overflow != 0; }

 private:
  SaveBuffer& save_;
};

// One record of N numbers (one block) and S strings.
template <class Reader>
bool ReadDatabaseDataRecord(Reader& reader, DatabaseDataRecord& record, std::int32_t numbers,
                            std::int32_t strings) {
  record.numbers.assign(static_cast<std::size_t>(numbers), 0);
  record.strings.assign(static_cast<std::size_t>(strings), std::string());
  for (std::int32_t i = 0; i < numbers; ++i) {
    if (!reader.Int32(record.numbers[static_cast<std::size_t>(i)])) return false;
  }
  for (std::int32_t i = 0; i < strings; ++i) {
    if (!reader.String(record.strings[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

// One type block: field layout, naming mode and records.
template <class Reader>
bool ReadDatabaseType(Reader& reader, DatabaseType& type) {
  std::int32_t v = 0;
  if (!reader.Int32(v)) return false;
  std::int32_t fieldCount = v;
  if (v <= -2) {
    if (!reader.Int32(type.dataNameMode)) return false;
    type.formatTag = v;
    if (!reader.Count(fieldCount, 4)) return false;
  } else if (v == -1) {
    type.formatTag = -1;
    if (!reader.Count(fieldCount, 4)) return false;
  } else if (!reader.Bound(static_cast<std::int64_t>(fieldCount) * 4)) {
    return false;
  }
  type.fieldCodes.assign(static_cast<std::size_t>(fieldCount), 0);
  for (auto& code : type.fieldCodes) {
    if (!reader.Int32(code)) return false;
  }
  const FieldCounts counts = CountFieldCodes(type.fieldCodes);
  const std::int32_t recordBytes = 4 * (counts.numbers + counts.strings);
  std::int32_t dataCount = 0;
  if (!reader.Count(dataCount, recordBytes > 0 ? recordBytes : 1)) return false;
  type.records.assign(static_cast<std::size_t>(dataCount), DatabaseDataRecord());
  for (auto& record : type.records) {
    if (!ReadDatabaseDataRecord(reader, record, counts.numbers, counts.strings)) return false;
  }
  return true;
}
