// What the fuzz targets over the game data and the events set up before their first input:
// data services that report nothing, show nothing and end nothing (and never rename a real file
// for a broken input), and the game data an event runs on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/GameStateInterfaces.h"

namespace zd_fuzz {

// Once a process; with `refuseLoads` every file load fails too.
inline void QuietDataServicesOnce(bool refuseLoads) {
  static bool done = false;
  if (done) return;
  done = true;
  DataServices& s = GetDataServices();
  s.messageBox = [](const std::string&, const std::string&) {};
  s.reportError = [](bool, const std::string&, const std::string&, const std::string&) {};
  s.endProgram = [](int) {};
  s.renameFile = [](const std::string&, const std::string&) { return false; };
  if (refuseLoads) s.loadFile = [](const std::string&, std::vector<std::uint8_t>&) { return false; };
}

// Quiet error reports, the basic data's defaults, a System DB of 24 types whose type 14 sizes
// the normal variables, and a plain screen state as the running one.
inline void SetUpFuzzGameData(std::int32_t normalVariables) {
  static PlainScreenStateValues screen;
  GetDataServices().reportError = [](bool, const std::string&, const std::string&, const std::string&) {};
  GetBasicData().ApplyDefaults();
  Database& system = GetSystemDatabase();
  system.kind = kSystemDb;
  system.types.assign(24, InitDatabaseType());
  system.types[14].records.resize(static_cast<std::size_t>(normalVariables));
  SetRunningScreenState(&screen);
}

}  // namespace zd_fuzz
