// A fake environment for the game-data tests: the shared data-services fake (recorded
// reports, message boxes and program ends, the game generator of the documented formula)
// with the files in memory and fresh databases.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "tests/support/DataServicesFake.h"
#include "tools/gamedata/GameDataWriter.h"

class DataTestEnvironment : public DataServicesFake {
 public:
  std::map<std::string, std::vector<std::uint8_t>> files;
  int renameAttempts = 0;

  DataTestEnvironment() {
    debugWindowOpen = true;
    DataServices& s = GetDataServices();
    s.loadFile = [this](const std::string& path, std::vector<std::uint8_t>& out) {
      auto it = files.find(path);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    };
    s.renameFile = [this](const std::string& from, const std::string& to) {
      ++renameAttempts;
      if (files.count(to) || !files.count(from)) return false;
      files[to] = files[from];
      files.erase(from);
      return true;
    };
    GetBasicData() = BasicData();
    GetBasicData().ApplyDefaults();
    GameLanguageRow = 1;
    UiLanguage = 0;
    DatabaseErrorFlag = 0;
    DatabaseDataFolder = "Data/";
    GetUserDatabase() = Database();
    GetUserDatabase().kind = kUserDb;
    GetSystemDatabase() = Database();
    GetSystemDatabase().kind = kSystemDb;
    GetVariableDatabase() = Database();
    GetVariableDatabase().kind = kVariableDb;
    VariableDatabaseStartTables = {};
  }

  // Puts a database's two files where the loaders look for stem.
  void AddDatabase(const std::string& stem, const gamedata::DatabaseContents& db) {
    files["Data/" + stem + ".dat"] = gamedata::WriteDatabaseDat(db);
    files["Data/" + stem + ".project"] = gamedata::WriteDatabaseProject(db);
  }
};
