// The changeable database in save data: its section writer and reader, and the extension of
// old save data to the game's current types and fields.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data/Database.h"
#include "engine/data/SaveBuffer.h"

void WriteVariableDatabaseToSave(SaveBuffer& save, Database& database);
void WriteDatabaseDataRecordToSave(SaveBuffer& save, DatabaseDataRecord& record,
                                   std::int32_t numbers, std::int32_t strings);
// Replaces the types and settings of the database from the section at the save position,
// then reads the game's own CDataBase.project. reportMissing: report a save without data.
bool ReadVariableDatabaseFromSave(SaveBuffer& save, Database& database, bool reportMissing);
// The same with the .project bytes given (null: the file is missing, which ends the program).
bool ReadVariableDatabaseFromSaveWithProject(SaveBuffer& save, Database& database,
                                             bool reportMissing,
                                             const std::vector<std::uint8_t>* projectBytes);
void SetDatabaseTypeCount(Database& database, std::int32_t count);
void ExtendDatabaseTypeFields(Database& database, std::int32_t type,
                              const std::vector<std::int32_t>& kinds,
                              const std::vector<std::int32_t>& defaults);
