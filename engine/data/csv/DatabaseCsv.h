// Database types as CSV text: a run of records of one type written to a CSV file with a
// header row of field names, and such a file read back into the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/data/Database.h"

// Told after each row of a run how many bytes it took; true stops the run after that row (a
// run of millions of rows must not keep the player from a quit).
using CsvRowWork = std::function<bool(std::size_t bytes)>;

// Appends the CSV text of records first .. first + count - 1 of the type to text; the rows
// built when the work stopped it.
void BuildDatabaseCsv(Database& database, std::string& text, std::int32_t type,
                      std::int32_t first, std::int32_t count, const CsvRowWork& work = {});
// Writes the CSV text of the records to the file (bytes as built); false when the file could
// not be opened, written or closed completely. Stopped by the work, it writes nothing (true).
bool ExportDatabaseCsv(Database& database, const std::string& path, std::int32_t type,
                       std::int32_t first, std::int32_t count, const CsvRowWork& work = {});
// Reads the CSV file into the records (only with write set); the number of rows found, 0
// after a report when the file cannot be opened. Every text stored counts against the texts'
// budget: the first one refused ends the read.
std::int32_t ImportDatabaseCsv(Database& database, const std::string& path, std::int32_t type,
                               std::int32_t first, std::int32_t count, bool write,
                               const CsvRowWork& work = {});
// The parser over a CSV text held in memory (up to its first zero byte).
std::int32_t ParseDatabaseCsv(Database& database, const std::string& text, std::int32_t type,
                              std::int32_t first, std::int32_t count, bool write,
                              const CsvRowWork& work = {});
