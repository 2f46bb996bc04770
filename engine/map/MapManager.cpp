#include "engine/map/MapManager.h"

#include <cstdlib>
#include <string>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/EngineServices.h"
#include "engine/data/VariableStore.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/data/events/ParallelCommonEvent.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapWorld.h"
#include "engine/screen/ScreenState.h"
#include "platform/base/QuitRequest.h"

namespace engine {

namespace {

// Field counts of the map-settings type that the optional settings need.
constexpr std::int32_t kPanoramaFields = 5;
constexpr std::int32_t kPanoramaSpecFields = 8;

// Events made between two looks for a request to quit.
constexpr std::size_t kEventsBetweenQuitLooks = 256;

std::int32_t MapSettingsFieldCount() { return Outside().systemFieldCount(0); }

void ResetMapFieldsOfWorld(MapManager& m) {
  EngineWorld& w = World();
  w.currentMap = m.currentMapId;
  w.mapLoaded = m.currentMapId >= 0;
  w.mapHeight = m.map.header.height;
  w.scrollX = m.scrollX;
  w.scrollY = m.scrollY;
  w.loopVertical = m.loopsVertically != 0;
}

}  // namespace

MapManager::MapManager() {
  InitTilesetList(tilesets);
  ResetMapManager();
}

void MapManager::ResetMapManager() {
  rowIndex.stale = true;
  currentMapId = -1;
  scrollX = scrollY = 0;
  zoom = ZoomState();
  pageRefreshRequest = 0;
  frameCounter = 0;
  shakeOffsetX = shakeOffsetY = 0;
  shake = ShakeState();
  events.clear();
  parallelSlots.clear();
  reserved.clear();
}

std::int32_t MapManager::FindEventIndex(std::int32_t id) const {
  return FindMapEventIndex(map, id);
}

Game_Event* MapManager::FindEvent(std::int32_t id) {
  const std::int32_t index = FindEventIndex(id);
  if (index < 0 || static_cast<std::size_t>(index) >= events.size()) return nullptr;
  return &events[static_cast<std::size_t>(index)];
}

void MapManager::LoadMap(std::int32_t mapId) {
  rowIndex.stale = true;
  currentMapId = mapId;
  RefreshMapRules();
  const std::string file = Outside().systemString(0, mapId, 0);
  if (!ReadMapFile(map, file)) {
    World().sceneIndex = -1;
    return;
  }
  const std::int32_t number = map.header.tilesetNumber;
  if (number < 0 || static_cast<std::size_t>(number) >= tilesets.size()) {
    // A map naming a tileset the list does not hold cannot be shown or walked on: the same
    // end as a map file that cannot be read. (No key of the UI text table: the text stands as
    // written in either language.)
    Outside().reportError(
        "マップのタイルセット番号が不正です [" + std::to_string(number) + "]",
        file, "");
    World().sceneIndex = -1;
    return;
  }
  tileset = tilesets[static_cast<std::size_t>(number)];
  for (std::size_t k = 0; k <= 31; ++k) tileImageNames[k] = tileset.imageFiles[k];
  tileFlags = tileset.chipFlags;
  initialTileFlags = tileFlags;
  tileTags = tileset.chipTags;
  scrollX = scrollY = 0;
  pageRefreshRequest = 0;
  events.clear();
  events.reserve(map.events.size());
  for (const MapEvent& record : map.events) {
    // Each event is a character with its contexts: thousands take long to make. A request to
    // quit ends the load between them, as a map that cannot be read does (the transfer stops
    // before the player is placed) but with nothing to report.
    if (events.size() % kEventsBetweenQuitLooks == kEventsBetweenQuitLooks - 1 && ZdQuitRequested()) {
      World().sceneIndex = -1;
      return;
    }
    events.emplace_back(currentMapId, record);
  }
  if (parallelSlots.empty()) MakeParallelSlots();
  scroll = ScrollRequest();
  ApplyMapSettings();
  eventNames.clear();
  for (const MapEvent& record : map.events) eventNames[record.name] = record.eventId;
  ResetMapFieldsOfWorld(*this);
}

void MapManager::LeaveWithoutMap() {
  rowIndex.stale = true;
  currentMapId = -1;
  scrollX = scrollY = 0;
  pageRefreshRequest = 0;
  events.clear();
  eventNames.clear();
  if (parallelSlots.empty()) MakeParallelSlots();
  ResetMapFieldsOfWorld(*this);
}

void MapManager::MakeParallelSlots() {
  parallelSlots = MakeParallelCommonEventSlots<EventContext>(CommonEvents(), Outside().getVariable);
}

void MapManager::ApplyMapSettings() {
  // The map's panorama goes into the running screen state, which the view draws from.
  ScreenState& state = TheScreenState();
  std::int32_t& number = state.panoramaFogWords[kPanoramaNumber];
  std::int32_t& speedX = state.panoramaFogWords[kPanoramaSpeedX];
  std::int32_t& speedY = state.panoramaFogWords[kPanoramaSpeedY];
  std::int32_t& divisor = state.panoramaWord;
  std::string& setting = state.panoramaFile;
  const std::int32_t fields = MapSettingsFieldCount();
  if (fields >= kPanoramaFields) {
    const std::int32_t n = Outside().systemNumber(0, currentMapId, 4);
    if (n >= -1) {
      number = n;
    } else if (n == -3 && fields >= kPanoramaSpecFields) {
      number = -2;
      std::string text = Outside().systemString(0, currentMapId, 7);
      std::erase(text, '\r');
      if (text.empty()) {
        setting.clear();
        speedX = speedY = divisor = 0;
      } else {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (lines.size() < 4) {
          const std::size_t end = text.find('\n', start);
          lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
          if (end == std::string::npos) break;
          start = end + 1;
        }
        lines.resize(4);
        auto decimal = [](const std::string& s) {
          return static_cast<std::int32_t>(std::strtol(s.c_str(), nullptr, 10));
        };
        setting = lines[0];
        speedX = decimal(lines[1]);
        speedY = decimal(lines[2]);
        divisor = decimal(lines[3]);
      }
      if (!setting.empty()) {
        World().PanoramaSpecPending = true;
      } else {
        World().PanoramaSpecPending = false;
        number = -1;
      }
    }
  }
  loopsHorizontally = loopsVertically = 0;
  const std::int32_t loop = Outside().systemNumber(0, currentMapId, 3);
  if (loop == 1 || loop == 3) loopsHorizontally = 1;
  if (loop == 2 || loop == 3) loopsVertically = 1;
}

void MapManager::ReloadCurrentMapTiles(std::int32_t mapId) {
  currentMapId = mapId;
  MapData fresh;
  if (!ReadMapFile(fresh, Outside().systemString(0, mapId, 0))) {
    World().sceneIndex = -1;
    return;
  }
  map.layers = std::move(fresh.layers);
  mapTilesPending = false;
}

void MapManager::EndEventContexts() {
  for (Game_Event& event : events) event.contexts.clear();
  parallelSlots.clear();
}

void MapManager::ReloadTestPlayData() {
  const std::int32_t keptX = scrollX, keptY = scrollY;
  EngineServices& s = Services();
  const StartUpGlobals& g = StartUpState();
  // The event maps are emptied and the common events read again from one entry.
  s.Events().ClearCommonEventMaps();
  s.GameData().ReadCommonEventFile(g.BasicDataFolder + "CommonEvent.dat");
  s.Events().RebuildCommonEventNameMap();
  TheScreenState().panoramaFogWords[kPanoramaNumber] = -1;
  s.GameData().SetUpDatabases();
  s.GameData().BuildDatabaseNameMaps();
  s.Events().CompileCommonEvents();
  s.GameData().ReadTilesetFile(g.BasicDataFolder + "TileSetData.dat");
  s.Sound().RenewSoundManager();
  parallelSlots.clear();
  s.Events().ResetMainEventContext();
  s.GameData().LinkDatabases();
  LoadMap(currentMapId);
  if (World().sceneIndex == -1) return;
  StartMapSound();
  scrollX = keptX;
  scrollY = keptY;
  ResetMapFieldsOfWorld(*this);
}

void MapManager::UpdateMapManager() {
  World().commandsThisFrame = 0;
  if (pageRefreshRequest) RefreshEventPages();
  AdvanceScroll();
  UpdateScreenShake();
  UpdateShakeOffsets();
  AdvanceZoom();
  // The step tests of the event updates look events up by row.
  struct RowIndexUse {
    EventRowIndex& index;
    explicit RowIndexUse(EventRowIndex& i) : index(i) {
      index.active = true;
      index.stale = true;
    }
    ~RowIndexUse() { index.active = false; }
  } use(rowIndex);
  for (std::size_t i = 0; i < events.size(); ++i) {
    events[i].UpdateEvent();
    if (Outside().saveLoaded()) return;
  }
  frameCounter = (frameCounter + 1) % kMapFrameCounterPeriod;
  EngineWorld& w = World();
  w.scrollX = scrollX;
  w.scrollY = scrollY;
  w.zoomPercent = zoom.currentPercent;
  w.zoomActive = zoom.currentPercent != 100;
}

void MapManager::RefreshEventPages() {
  if (currentMapId < 0) {
    pageRefreshRequest = 0;
    return;
  }
  // The variable store reads the current map through the map access.
  for (Game_Event& event : events) event.SetupEventPage(0);
  // A running context is left alone; a stopped one is destroyed, not paused.
  for (ParallelCommonEventSlot& slot : parallelSlots) {
    UpdateParallelCommonEvent(slot, CommonEvents(), Outside().getVariable);
  }
  pageRefreshRequest = 0;
}

void MapManager::StartMapSound() {
  const std::int32_t fields = MapSettingsFieldCount();
  MapScreenValues& screen = GetMapWorld().screen;
  for (int kind = 0; kind < 2; ++kind) {
    std::int32_t& percent = kind == 0 ? screen.bgmVolumePercent : screen.bgsVolumePercent;
    const std::int32_t n = Outside().systemNumber(0, currentMapId, 1 + kind);
    if (n == -3 && fields >= 6 + kind) {
      const std::string name = Outside().systemString(0, currentMapId, 5 + kind);
      if (Outside().registerSoundByName) {
        std::int32_t recorded = percent;
        const int number = Outside().registerSoundByName(kind, name, recorded);
        if (number != -10) Outside().playSound(kind, number, 5);
        percent = recorded;
      }
    } else if (n >= -1) {
      Outside().playSound(kind, n, 5);
    }
    if (Outside().applyMapSoundVolume) Outside().applyMapSoundVolume(kind, percent);
  }
}

}  // namespace engine
