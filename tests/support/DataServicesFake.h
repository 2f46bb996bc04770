// The game-data layer's services as the tests of the data layer, the interpreter and the
// data commands see them: error reports, message boxes, program ends and debug-window lines
// are recorded instead of shown; the processing point reads "[point]"; test play and the
// debug window follow plain fields; the game's generator is the documented minimal standard
// formula (seed * 16807 mod 2^31 - 1) on a seed of its own. The data layer's services are
// reset when the fake is made and again when it ends.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/DataServices.h"

struct ReportedError {
  std::string message;
  std::string detail;
  std::string point;
};

// The data layer's services back to their defaults on entry and on exit.
class DataStateScope {
 public:
  DataStateScope() { ResetDataServices(); }
  ~DataStateScope() { ResetDataServices(); }
  DataStateScope(const DataStateScope&) = delete;
  DataStateScope& operator=(const DataStateScope&) = delete;
};

class DataServicesFake {
 public:
  std::vector<ReportedError> reports;
  std::vector<std::pair<std::string, std::string>> messageBoxes;  // caption, text
  std::vector<int> endCodes;
  std::vector<std::string> debugLines;
  std::vector<std::string> errorLogLines;  // lines the start-up reports add to Game_ErrorLog.txt
  std::int64_t randomSeed = 1;
  bool testPlay = true;
  bool debugWindowOpen = false;

  DataServicesFake() {
    DataServices& s = GetDataServices();
    s.reportError = [this](bool, const std::string& m, const std::string& d, const std::string& p) {
      reports.push_back({m, d, p});
    };
    s.processingPointText = [] { return std::string("[point]"); };
    s.messageBox = [this](const std::string& c, const std::string& t) { messageBoxes.emplace_back(c, t); };
    s.endProgram = [this](int code) { endCodes.push_back(code); };
    s.appendErrorLog = [this](const std::string& line) { errorLogLines.push_back(line); };
    s.gameRandom = [this](int mode, std::int32_t value) -> std::int32_t {
      if (mode == 1) return static_cast<std::int32_t>(randomSeed);
      if (mode == 2) return static_cast<std::int32_t>(randomSeed = value);
      randomSeed = (randomSeed * 16807) % 2147483647;
      return static_cast<std::int32_t>(randomSeed);
    };
    s.isTestPlay = [this] { return testPlay; };
    s.debugWindowOpen = [this] { return debugWindowOpen; };
    s.appendDebugLine = [this](const std::string& line) { debugLines.push_back(line); };
  }
  DataServicesFake(const DataServicesFake&) = delete;
  DataServicesFake& operator=(const DataServicesFake&) = delete;

 private:
  DataStateScope scope_;
};
