// A fake environment for the game-data tests: files in memory, recorded reports, message
// boxes and program ends, and a runtime generator of the documented formula.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "tools/gamedata/GameDataWriter.h"

struct ReportedError {
  std::string message;
  std::string detail;
  std::string point;
};

class DataTestEnvironment {
 public:
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::vector<ReportedError> reports;
  std::vector<std::pair<std::string, std::string>> messageBoxes;
  std::vector<int> endCodes;
  std::vector<std::string> debugLines;
  std::int64_t randomSeed = 1;
  int renameAttempts = 0;

  DataTestEnvironment() {
    ResetDataServices();
    DataServices& s = GetDataServices();
    s.reportError = [this](bool, const std::string& m, const std::string& d, const std::string& p) {
      reports.push_back({m, d, p});
    };
    s.processingPointText = [] { return std::string("[point]"); };
    s.messageBox = [this](const std::string& c, const std::string& t) {
      messageBoxes.emplace_back(c, t);
    };
    s.endProgram = [this](int code) { endCodes.push_back(code); };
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
    s.gameRandom = [this](int mode, std::int32_t value) -> std::int32_t {
      if (mode == 1) return static_cast<std::int32_t>(randomSeed);
      if (mode == 2) return static_cast<std::int32_t>(randomSeed = value);
      randomSeed = (randomSeed * 16807) % 2147483647;
      return static_cast<std::int32_t>(randomSeed);
    };
    s.isTestPlay = [] { return true; };
    s.debugWindowOpen = [] { return true; };
    s.appendDebugLine = [this](const std::string& line) { debugLines.push_back(line); };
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
  ~DataTestEnvironment() { ResetDataServices(); }

  // Puts a database's two files where the loaders look for stem.
  void AddDatabase(const std::string& stem, const gamedata::DatabaseContents& db) {
    files["Data/" + stem + ".dat"] = gamedata::WriteDatabaseDat(db);
    files["Data/" + stem + ".project"] = gamedata::WriteDatabaseProject(db);
  }
};
