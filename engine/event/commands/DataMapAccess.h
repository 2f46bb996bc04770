// What the data commands (strings, files, databases, tiles and input) need of the map
// manager: the least set of operations they read and write. The map manager plugs its
// object in here; until it does, the commands work on the plain state kept below.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/data/maps/MapData.h"
#include "engine/data/maps/Tileset.h"

// One character graphic as the "<<GET_MAPEV_FILENAME>>" query reads it.
struct CharacterGraphicInfo {
  std::int32_t graphicTile = -1;  // 0 and above: the page shows a map tile
  std::string graphicFile;
  std::vector<std::string> overlays;  // in their order
};

class DataMapAccess {
 public:
  virtual ~DataMapAccess() = default;
  // The current tileset, the 32 image names, the chip flags with their saved copy and the
  // tile tags of the map manager.
  virtual Tileset& CurrentTileset() = 0;
  virtual std::array<std::string, 32>& TileImageNames() = 0;
  virtual std::vector<std::int32_t>& ChipFlags() = 0;
  virtual std::vector<std::int32_t>& SavedChipFlags() = 0;
  virtual std::vector<std::uint8_t>& TileTags() = 0;
  // The game's tileset list (TileSetData.dat).
  virtual const TilesetList& Tilesets() = 0;
  // The current map's layers (layers[l][x][y]) with its width and height in tiles.
  virtual TileLayers& Layers() = 0;
  virtual std::int32_t MapWidth() = 0;
  virtual std::int32_t MapHeight() = 0;
  // Flags of the system state that the next frame acts on.
  virtual void RaiseTileFlagsChanged() = 0;
  virtual void RaiseEventGraphicsChanged() = 0;
  virtual void RaiseMapLayerCacheInvalid() = 0;
  // The screen state's tile mode and route switch.
  virtual std::int32_t TileMode() = 0;
  virtual void SetRouteSwitch(bool on) = 0;
  // The current map's map-event name map; false when the name is not there.
  virtual bool FindMapEventIdByName(const std::string& name, std::int32_t& id) = 0;
  // The first Game_Event of the current map with that event ID: the name of its map-event
  // record and its graphic; false when there is none.
  virtual bool MapEventName(std::int32_t id, std::string& name) = 0;
  virtual bool MapEventGraphic(std::int32_t id, CharacterGraphicInfo& out) = 0;
  // The player (-2) or a party follower (-3 .. -7); false when there is none.
  virtual bool PartyGraphic(std::int32_t ref, CharacterGraphicInfo& out) = 0;
};

// The plain state: a map manager of its own whose fields tests and a game without the map
// layer fill directly.
class PlainDataMapState : public DataMapAccess {
 public:
  Tileset tileset;
  std::array<std::string, 32> imageNames;
  std::vector<std::int32_t> chipFlags;
  std::vector<std::int32_t> savedChipFlags;
  std::vector<std::uint8_t> tileTags;
  TilesetList tilesets;
  TileLayers layers;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t tileMode = 0;
  bool routeSwitch = false;
  bool tileFlagsChanged = false;
  bool eventGraphicsChanged = false;
  bool layerCacheInvalid = false;
  std::map<std::string, std::int32_t> eventIdsByName;
  struct Event {
    std::int32_t id = 0;
    std::string name;
    CharacterGraphicInfo graphic;
  };
  std::vector<Event> events;
  std::map<std::int32_t, CharacterGraphicInfo> party;  // by reference -2 .. -7

  // An empty map of width x height tiles with three layers of tile value 0.
  void MakeMap(std::int32_t w, std::int32_t h);

  Tileset& CurrentTileset() override { return tileset; }
  std::array<std::string, 32>& TileImageNames() override { return imageNames; }
  std::vector<std::int32_t>& ChipFlags() override { return chipFlags; }
  std::vector<std::int32_t>& SavedChipFlags() override { return savedChipFlags; }
  std::vector<std::uint8_t>& TileTags() override { return tileTags; }
  const TilesetList& Tilesets() override { return tilesets; }
  TileLayers& Layers() override { return layers; }
  std::int32_t MapWidth() override { return width; }
  std::int32_t MapHeight() override { return height; }
  void RaiseTileFlagsChanged() override { tileFlagsChanged = true; }
  void RaiseEventGraphicsChanged() override { eventGraphicsChanged = true; }
  void RaiseMapLayerCacheInvalid() override { layerCacheInvalid = true; }
  std::int32_t TileMode() override { return tileMode; }
  void SetRouteSwitch(bool on) override { routeSwitch = on; }
  bool FindMapEventIdByName(const std::string& name, std::int32_t& id) override;
  bool MapEventName(std::int32_t id, std::string& name) override;
  bool MapEventGraphic(std::int32_t id, CharacterGraphicInfo& out) override;
  bool PartyGraphic(std::int32_t ref, CharacterGraphicInfo& out) override;
};

void SetDataMapAccess(DataMapAccess* access);  // null: the plain state
DataMapAccess& GetDataMapAccess();
PlainDataMapState& GetPlainDataMapState();
