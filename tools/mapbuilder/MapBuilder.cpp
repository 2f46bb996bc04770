/*
 * Collects a small map and its one tileset through chained setters, then copies both into a map
 * manager. The constructor fixes the layer sizes and the 96 entries of the flag and tag tables;
 * Tile, Flag and Tag index these directly, so their arguments must lie inside. Install changes
 * nothing in the builder, so one builder can fill several managers.
 */
#include "tools/mapbuilder/MapBuilder.h"

#include "tools/eventdata/EventDataWriter.h"

MapBuilder::MapBuilder(std::int32_t width, std::int32_t height) {
  map.header.width = width;
  map.header.height = height;
  map.header.tilesetNumber = 0;
  map.layers.assign(3, std::vector<std::vector<std::int32_t>>(
                           static_cast<std::size_t>(width), std::vector<std::int32_t>(static_cast<std::size_t>(height), 0)));
  // Layer 0 shows chip 0 everywhere, the upper layers hold nothing (an empty autotile).
  for (std::size_t l = 1; l < 3; ++l) {
    for (auto& column : map.layers[l]) column.assign(column.size(), 100000);
  }
  map.events.clear();
  Tileset tileset;
  // 32 indices ahead of the base image, then 64 chips: chip 63 is the last, at index 95.
  tileset.chipFlags.assign(32 + 64, 0);
  tileset.chipTags.assign(32 + 64, 0);
  tilesets = {tileset};
}

MapBuilder& MapBuilder::Tile(std::int32_t layer, std::int32_t tx, std::int32_t ty, std::int32_t value) {
  map.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)] = value;
  return *this;
}

MapBuilder& MapBuilder::Flag(std::int32_t index, std::int32_t flags) {
  tilesets[0].chipFlags[static_cast<std::size_t>(index)] = flags;
  return *this;
}

MapBuilder& MapBuilder::Tag(std::int32_t index, std::uint8_t tag) {
  tilesets[0].chipTags[static_cast<std::size_t>(index)] = tag;
  return *this;
}

MapBuilder& MapBuilder::Loop(bool horizontal, bool vertical) {
  loopH = horizontal;
  loopV = vertical;
  return *this;
}

MapBuilder& MapBuilder::Event(const MapEvent& event) {
  map.events.push_back(event);
  // The header repeats the list's length, so both change together here.
  map.header.eventCount = static_cast<std::int32_t>(map.events.size());
  return *this;
}

MapEvent MapBuilder::MakeEvent(std::int32_t id, std::int32_t tx, std::int32_t ty) {
  MapEvent event;
  event.eventId = id;
  event.name = "event" + std::to_string(id);
  event.x = tx;
  event.y = ty;
  EventPage& page = event.pages[0];
  page.graphicNumber = -1;
  page.graphicFile = "";
  // commandCount below must match the number of entries in this list.
  page.commandList = {MakeCommand(0), MakeCommand(0)};
  page.commandList.back().args = {-1};
  page.commandCount = 2;
  return event;
}

void MapBuilder::Install(engine::MapManager& manager, std::int32_t mapId) const {
  manager.currentMapId = mapId;
  manager.map = map;
  manager.tilesets = tilesets;
  manager.tileset = tilesets[0];
  // Working flags and initial flags start out equal, both copied from the tileset.
  manager.tileFlags = manager.tileset.chipFlags;
  manager.initialTileFlags = manager.tileFlags;
  manager.tileTags = manager.tileset.chipTags;
  manager.loopsHorizontally = loopH ? 1 : 0;
  manager.loopsVertically = loopV ? 1 : 0;
  manager.events.clear();
  manager.events.reserve(map.events.size());
  for (const MapEvent& record : map.events) manager.events.emplace_back(mapId, record);
  manager.eventNames.clear();
  // Events that share a name share one entry, and the last one's id stays. MakeEvent puts the id
  // into the name, so different ids don't collide.
  for (const MapEvent& record : map.events) manager.eventNames[record.name] = record.eventId;
}
