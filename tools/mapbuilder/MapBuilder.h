// Small maps for tests and benchmarks: a W x H map on tileset 0 whose chips have no flags,
// with tiles, flags, tags and events set by chained calls, then put straight into a map
// manager (as a load would leave it) or written as map and tileset file images.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data/maps/MapData.h"
#include "engine/data/maps/Tileset.h"
#include "engine/map/MapManager.h"

class MapBuilder {
 public:
  MapBuilder(std::int32_t width, std::int32_t height);

  // The tile value of one cell of a layer (chip c of the base image is value c).
  MapBuilder& Tile(std::int32_t layer, std::int32_t tx, std::int32_t ty, std::int32_t value);
  // The flag word and tag of a tile index (chip c is index c + 32).
  MapBuilder& Flag(std::int32_t index, std::int32_t flags);
  MapBuilder& Tag(std::int32_t index, std::uint8_t tag);
  MapBuilder& Loop(bool horizontal, bool vertical);
  MapBuilder& Event(const MapEvent& event);

  // An event of one page: no graphic, confirm-key trigger, one command and the end marker.
  static MapEvent MakeEvent(std::int32_t id, std::int32_t tx, std::int32_t ty);

  // Into a map manager, as LoadMap leaves it for map number mapId.
  void Install(engine::MapManager& manager, std::int32_t mapId = 0) const;

  MapData map;
  TilesetList tilesets;
  bool loopH = false, loopV = false;
};
