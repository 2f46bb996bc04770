// Any text given to the CSV parser, in the counting and the writing pass, over a type of
// number and text fields: the parser never reads outside the text nor writes outside the
// records it was given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/data/DataServices.h"
#include "engine/data/csv/DatabaseCsv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = [] {
    GetDataServices().reportError = [](bool, const std::string&, const std::string&, const std::string&) {};
    return true;
  }();
  (void)quiet;
  Database db;
  db.kind = kUserDb;
  DatabaseType type;
  type.fieldCodes = {1000, 2000, 1001, 2001, 3000};
  type.records.assign(4, DatabaseDataRecord{{0, 0}, {"", ""}, {}});
  db.types = {type};
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::int32_t rows = ParseDatabaseCsv(db, text, 0, 0, 4, false);
  ParseDatabaseCsv(db, text, 0, 0, rows > 0 && rows <= 4 ? rows : 4, true);
  std::string out;
  BuildDatabaseCsv(db, out, 0, 0, 4);
  ParseDatabaseCsv(db, out, 0, 0, 4, true);
  return 0;
}
