// Fuzz target over the game-data readers: the first byte chooses the reader, the rest is the
// file or save section it reads. Every input must end in a result or the reader's error
// path, never in a read outside the bytes given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/VariableDatabaseSave.h"
#include "engine/data/VariableStore.h"
#include "tests/engine/data/FuzzGameData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zd_fuzz::QuietDataServicesOnce(true);
  if (size < 1) return 0;
  const std::vector<std::uint8_t> body(data + 1, data + size);
  switch (data[0] % 5) {
    case 0:
      GetBasicData().ApplyDefaults();
      ReadGameDatBytes(body, "Game.dat", true);
      break;
    case 1: {
      // A .dat file followed by its .project file; the second byte chooses the split point.
      if (body.empty()) break;
      const std::vector<std::uint8_t> files(body.begin() + 1, body.end());
      const auto split = static_cast<std::ptrdiff_t>((body[0] * files.size()) / 256);
      const std::vector<std::uint8_t> dat(files.begin(), files.begin() + split);
      const std::vector<std::uint8_t> project(files.begin() + split, files.end());
      Database database;
      LoadDatabaseFromBytes(database, dat, &project, "S.dat", "S");
      for (std::int32_t t = 0; t < database.TypeCount() && t < 4; ++t) {
        database.GetDatabaseDataName(t, 0);
        database.ReadDatabaseString(t, 0, 0);
      }
      break;
    }
    case 2: {
      const std::vector<std::uint8_t> project = body;
      SaveBuffer save;
      save.version = 130;
      save.BeginReading({});
      Database database;
      LoadDatabaseFromBytes(database, {}, &project, "S.dat", "S");
      break;
    }
    case 3: {
      SaveBuffer save;
      save.version = body.empty() ? 130 : (body[0] & 1 ? 130 : 110);
      save.BeginReading(body);
      VariableStore store;
      store.ReadVariablesFromSave(save, false);
      break;
    }
    default: {
      SaveBuffer save;
      save.version = 130;
      save.BeginReading(body);
      Database database;
      const std::vector<std::uint8_t> project = {0, 0, 0, 0};
      ReadVariableDatabaseFromSaveWithProject(save, database, false, &project);
      break;
    }
  }
  return 0;
}
