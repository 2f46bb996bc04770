// Database types as CSV text: a run of records of one type written to a CSV file with a
// header row of field names, and such a file read back into the records.
#pragma once

#include <cstdint>
#include <string>

#include "engine/data/Database.h"

// Appends the CSV text of records first .. first + count - 1 of the type to text.
void BuildDatabaseCsv(Database& database, std::string& text, std::int32_t type,
                      std::int32_t first, std::int32_t count);
// Writes the CSV text of the records to the file (bytes as built); false when the file could
// not be opened, written or closed completely.
bool ExportDatabaseCsv(Database& database, const std::string& path, std::int32_t type,
                       std::int32_t first, std::int32_t count);
// Reads the CSV file into the records (only with write set); the number of rows found, 0
// after a report when the file cannot be opened.
std::int32_t ImportDatabaseCsv(Database& database, const std::string& path, std::int32_t type,
                               std::int32_t first, std::int32_t count, bool write);
// The parser over a CSV text held in memory.
std::int32_t ParseDatabaseCsv(Database& database, const std::string& text, std::int32_t type,
                              std::int32_t first, std::int32_t count, bool write);
