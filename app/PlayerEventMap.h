// The map manager as far as the player has one yet: the current map's data read from its
// file, the parallel common events with their running contexts, and the page refresh that
// starts and stops them by their conditions. Map events, tiles and the view belong to the map
// subsystem; until it exists the map runs without events.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data/events/ParallelCommonEvent.h"
#include "engine/data/maps/MapData.h"
#include "engine/data/maps/Tileset.h"
#include "engine/event/EventContext.h"
#include "engine/event/EventMapAccess.h"
#include "engine/map/MapServices.h"

class PlayerEventMap : public EventMapAccess {
 public:
  using Slots = std::vector<ParallelCommonEventSlot<EventContext>>;

  std::int32_t CurrentMapId() override;
  // Re-tests every parallel common event: a context is started where its condition holds
  // and none runs, destroyed where it no longer holds. Without a map it only clears the
  // request.
  void RefreshEventPages() override;

  // A fresh map manager (every new game): no map, no parallel common events, the default
  // tileset list.
  void Renew();
  // Loads the map of that number: its file is named by the map settings of the System DB.
  // A map that cannot be read ends the game (scene index -1). The first load makes the
  // parallel common-event slots, which then live on across map changes.
  void Load(std::int32_t map);
  // The per-frame step: the frame's command count starts again and a pending page refresh
  // runs.
  void Update();

  Slots& ParallelSlots() { return slots_; }
  const MapData& Map() const { return map_; }
  // The tileset list, read at every new game.
  TilesetList& Tilesets() { return tilesets_; }

 private:
  MapData map_;
  Slots slots_;
  TilesetList tilesets_;
};

// The map services that exist: a fresh map manager at every new game, the map file read at a
// transfer, and its per-frame step over the parallel common events.
class PlayerMap : public engine::MapServices {
 public:
  explicit PlayerMap(PlayerEventMap& map) : map_(map) {}
  void RenewPlayerAndMap() override;
  void LoadMap(int map) override;
  void UpdateMapManager() override;

 private:
  PlayerEventMap& map_;
};
