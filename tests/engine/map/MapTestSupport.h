// The map tests' world: a fresh map manager and player, the map settings at the design's
// defaults (tile 32, screen 640 x 480, eight directions, three patterns), and the map's
// outside services answered by plain fields: variables in a map, errors recorded, a scripted
// random sequence, the System DB's map settings from a table, map files from memory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/data/DataServices.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapWorld.h"
#include "engine/screen/ScreenState.h"
#include "tests/support/DataServicesFake.h"

// The screen state's panorama, fog and smooth-map settings as a new game has them: neither
// layer shown, the fog at full opacity, no smoothing.
inline void ResetMapViewScreenSettings() {
  engine::ScreenState& s = engine::TheScreenState();
  s.panoramaFogWords = {-1, 0, 0, 0, 255, -1, 0, 0};
  s.panoramaWord = s.fogWord = 0;
  s.panoramaFile.clear();
  s.fogFile.clear();
  s.mapFilterSetting = 0;
}

class MapTestScope {
 public:
  std::map<std::int32_t, std::int32_t> variables;
  std::vector<ReportedError> reports;
  std::vector<std::int32_t> randoms;  // drawn in turn; 0 once used up
  std::size_t drawn = 0;
  bool mainBusy = false;
  std::function<bool()> saveLoaded = [] { return false; };
  std::vector<std::vector<int>> sounds;  // kind, number, fade
  // System DB type 0 by map: number fields 1..4 and string fields 0, 5..7.
  std::map<int, std::map<int, std::int32_t>> numbers;
  std::map<int, std::map<int, std::string>> strings;
  std::int32_t mapSettingsFields = 8;
  // Map files by name.
  std::map<std::string, std::vector<std::uint8_t>> files;

  MapTestScope() {
    engine::Rules() = engine::MapRules();
    engine::World() = engine::EngineWorld();
    engine::RenewMapWorld();
    ResetMapViewScreenSettings();
    CommonEvents().Clear();
    engine::MapOutside& o = engine::Outside();
    o.playSound = [this](int kind, int number, int fade) { sounds.push_back({kind, number, fade}); };
    o.registerSoundByName = nullptr;
    o.applyMapSoundVolume = nullptr;
    o.mainContextBusy = [this] { return mainBusy; };
    o.reportError = [this](const std::string& m, const std::string& d, const std::string& p) {
      reports.push_back({m, d, p});
    };
    o.processingPoint = [] { return std::string("[point]"); };
    o.getVariable = [this](std::int32_t id) {
      if (id < 1000000) return id;
      const auto it = variables.find(id);
      return it == variables.end() ? 0 : it->second;
    };
    o.setVariable = [this](std::int32_t id, std::int32_t v) { variables[id] = v; };
    o.systemString = [this](int, int d, int f) { return strings[d][f]; };
    o.systemNumber = [this](int, int d, int f) { return numbers[d][f]; };
    o.systemFieldCount = [this](int) { return mapSettingsFields; };
    o.random = [this] { return drawn < randoms.size() ? randoms[drawn++] : 0; };
    o.saveLoaded = [this] { return saveLoaded(); };
    GetDataServices().loadFile = [this](const std::string& path, std::vector<std::uint8_t>& out) {
      for (const auto& [name, bytes] : files) {
        if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0) {
          out = bytes;
          return true;
        }
      }
      return false;
    };
  }
  ~MapTestScope() {
    engine::ConnectMapOutside();
    engine::Rules() = engine::MapRules();
    engine::RenewMapWorld();
    ResetMapViewScreenSettings();
    engine::World() = engine::EngineWorld();
    CommonEvents().Clear();
  }
  MapTestScope(const MapTestScope&) = delete;
  MapTestScope& operator=(const MapTestScope&) = delete;

 private:
  DataServicesFake data_;
};
