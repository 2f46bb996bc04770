/*
 * Keeps the current map's data and the parallel common-event slots in step with the shared engine
 * world. Renew empties everything, Load fills it for one map, and Update runs each frame,
 * refreshing pages only when the shared flag asks for it.
 */
#include "app/PlayerEventMap.h"

#include "engine/core/EngineServices.h"
#include "engine/data/Database.h"
#include "engine/data/VariableStore.h"
#include "engine/data/events/CommonEvent.h"

namespace {

std::int32_t ReadVariable(std::int32_t id) { return GetVariable(id); }

}  // namespace

std::int32_t PlayerEventMap::CurrentMapId() { return engine::World().currentMap; }

void PlayerEventMap::RefreshEventPages() {
  if (CurrentMapId() >= 0) {
    for (ParallelCommonEventSlot<EventContext>& slot : slots_) {
      UpdateParallelCommonEvent(slot, CommonEvents(), ReadVariable);
    }
  }
  // Cleared after the loop, so a request raised while the slots are being updated is dropped as
  // well.
  SetPageRefreshFlag(false);
}

void PlayerEventMap::Renew() {
  map_ = MapData();
  slots_.clear();
  InitTilesetList(tilesets_);
  SetPageRefreshFlag(false);
  engine::EngineWorld& w = engine::World();
  w.mapLoaded = false;
  w.mapHeight = 0;
  w.scrollX = 0;
  w.scrollY = 0;
}

void PlayerEventMap::Load(std::int32_t map) {
  engine::EngineWorld& w = engine::World();
  w.currentMap = map;
  const std::string file = GetSystemDatabase().ReadDatabaseString(0, map, 0);
  // The scene index is the only sign of failure the caller gets, since Load returns nothing.
  if (!ReadMapFile(map_, file)) {
    w.sceneIndex = -1;
    return;
  }
  w.mapLoaded = true;
  w.mapHeight = map_.header.height;
  w.scrollX = 0;
  w.scrollY = 0;
  SetPageRefreshFlag(false);
  // Only Renew empties the slots, so a later transfer keeps the running contexts.
  if (slots_.empty()) slots_ = MakeParallelCommonEventSlots<EventContext>(CommonEvents(), ReadVariable);
}

void PlayerEventMap::Update() {
  engine::World().commandsThisFrame = 0;
  if (PageRefreshFlag()) RefreshEventPages();
}

void PlayerMap::RenewPlayerAndMap() { map_.Renew(); }
void PlayerMap::LoadMap(int map) { map_.Load(map); }
void PlayerMap::UpdateMapManager() { map_.Update(); }
