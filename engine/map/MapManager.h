// The map the player is on: the map read from its file, a copy of its tileset record, the
// map events, the parallel common events with their contexts, the tile flags and tags in
// force and the view (scroll, zoom, shake). One live instance exists for the whole run; a
// new game replaces it by a fresh one.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/data/events/ParallelCommonEvent.h"
#include "engine/data/maps/MapData.h"
#include "engine/data/maps/Tileset.h"
#include "engine/event/EventContext.h"
#include "engine/map/GameEvent.h"

struct SaveBuffer;

namespace engine {

using ParallelCommonEventSlot = ::ParallelCommonEventSlot<EventContext>;

// Frame counter period: the counter never holds this value.
inline constexpr std::int32_t kMapFrameCounterPeriod = 2400000;

struct ScrollRequest {
  std::int32_t horizontalDirection = 0;
  std::int32_t verticalDirection = 0;
  std::int32_t remainingX = 0;
  std::int32_t remainingY = 0;
  std::int32_t stepX = 4;
  std::int32_t stepY = 4;
};

struct ShakeState {
  std::int32_t amplitudeX = 0, speedX = 0, amplitudeY = 0, speedY = 0;
  std::int32_t framesX = 0, framesY = 0;
  std::int32_t offsetX = 0, offsetY = 0;
  std::int32_t directionX = 0, directionY = 0;
};

struct ZoomState {
  std::int32_t targetX = 0, startX = 0, targetY = 0, startY = 0;
  std::int32_t targetPercent = 100, startPercent = 100;
  std::int32_t totalFrames = 0, framesLeft = 0;
  std::int32_t currentX = 0, currentY = 0, currentPercent = 100;
};

// Map events by the half-tile row they stand on, so that a step test during the frame's
// event updates looks only at the events of the rows around its target instead of every
// event. It is built when the event updates start and serves only while they run; every
// change of an event's row in that time moves its entry along.
struct EventRowIndex {
  // A copy (a snapshot, or a snapshot copied back) starts unbuilt: its entries would name
  // the other object's events.
  EventRowIndex() = default;
  EventRowIndex(const EventRowIndex&) {}
  EventRowIndex& operator=(const EventRowIndex&) {
    *this = EventRowIndex();
    return *this;
  }
  EventRowIndex(EventRowIndex&&) = default;
  EventRowIndex& operator=(EventRowIndex&&) = default;

  bool active = false;
  bool stale = true;
  const Game_Event* base = nullptr;  // the events vector it was built over
  std::size_t count = 0;
  std::int32_t rowCount = 0;
  std::vector<std::vector<std::int32_t>> rows;  // event indices by row
  std::vector<std::int32_t> rowOf;              // the row each event is listed in
};

// Records and columns of an earlier map state that a reader may fill instead of making new
// ones (a save snapshot's read reuses those of the snapshot before it). What they hold counts
// for nothing: every record is made fresh before its section is read into it.
struct MapStateStorage {
  std::vector<Game_Event> events;
  TileLayers layers;
};

class MapManager {
 public:
  MapManager();

  void ResetMapManager();
  void LoadMap(std::int32_t mapId);
  // No map, as a new game stands before its first transfer (a save written by the variable-
  // writing command alone holds none): no map events; the parallel common events run.
  void LeaveWithoutMap();
  void ReloadCurrentMapTiles(std::int32_t mapId);
  void ReloadTestPlayData();
  // The contexts of the map events and of the parallel common events end (each ends what it
  // holds, an open text input as cancelled) while the game state they write still stands.
  void EndEventContexts();
  void UpdateMapManager();
  void RefreshEventPages();
  void StartMapSound();
  void WriteMapStateToSave(SaveBuffer& save) const;
  // With storage (and no events held), the stored records and layers are filled in place of
  // new ones.
  bool ReadMapStateFromSave(SaveBuffer& save, bool loadMap, MapStateStorage* storage = nullptr);
  std::int32_t GetMapWidth() const { return map.header.width; }
  std::int32_t GetMapHeight() const { return map.header.height; }
  bool HasMap() const { return currentMapId >= 0; }

  // Passability and tile queries (MapPassability.cpp).
  bool IsInsideMap(std::int32_t x, std::int32_t y, bool extendedHeight) const;
  bool CanPassTile(std::int32_t x, std::int32_t y, std::int32_t d, std::int32_t step,
                   bool extendedHeight) const;
  bool GetTilePassability(std::int32_t x, std::int32_t y) const;
  std::int32_t GetMapTileId(std::int32_t x, std::int32_t y, std::int32_t layer) const;
  std::uint8_t GetTileTagAt(std::int32_t x, std::int32_t y) const;
  bool IsBushTileAt(std::int32_t x, std::int32_t y) const;
  bool IsCounterTileAt(std::int32_t x, std::int32_t y) const;
  // The tile index of a tile value, and the flag word and tag of an index (none outside).
  static std::int32_t TileIndex(std::int32_t value);
  std::int32_t FlagAt(std::int32_t index) const;
  std::uint8_t TagAt(std::int32_t index) const;
  // The topmost tile index of the cell that is not 0, from layer down; layer becomes the one
  // it lies on (0 with index 0 when every layer is empty).
  std::int32_t TopmostIndexFrom(std::int32_t x, std::int32_t y, std::int32_t& layer) const;

  // The view (MapView.cpp).
  void ScrollMap(std::int32_t dx, std::int32_t dy, std::int32_t speed);
  void ScrollMapRight(std::int32_t amount);
  void ScrollMapLeft(std::int32_t amount);
  void ScrollMapDown(std::int32_t amount);
  void ScrollMapUp(std::int32_t amount);
  void StartMapZoom(std::int32_t x, std::int32_t y, std::int32_t percent, std::int32_t frames);
  void StartScreenShake(std::int32_t amplitude, std::int32_t speed, std::int32_t axis,
                        std::int32_t frames);
  void UpdateScreenShake();
  void AdvanceScroll();
  void AdvanceZoom();
  void UpdateShakeOffsets();
  // The scroll as the system values show it: game pixels; a write is kept inside the map's
  // scrollable range (wrapped on a looping axis) and stored in quarter pixels.
  std::int32_t ScrollPixels(bool vertical) const;
  void SetScrollPixels(bool vertical, std::int32_t pixels);

  // The row index (EventRowIndex.cpp). EventsInRow gives the indices of the events whose row
  // (y modulo twice the map height) is `row`, or null when the index does not serve now and
  // the caller looks at every event.
  const std::vector<std::int32_t>* EventsInRow(std::int32_t row);
  void NoteEventRowChanged(const Game_Event& event);
  void InvalidateEventRowIndex() { rowIndex.stale = true; }

  // The event index by ID (the map's list order), -1 when absent.
  std::int32_t FindEventIndex(std::int32_t id) const;
  Game_Event* FindEvent(std::int32_t id);

  // Fields, in the order of the design.
  Tileset tileset;
  MapData map;
  std::int32_t currentMapId = -1;
  std::int32_t scrollX = 0, scrollY = 0;
  ScrollRequest scroll;
  // Entry 0 the base tileset image, entry k + 1 autotile k (entry 31 is never set).
  std::array<std::string, 32> tileImageNames;
  std::uint8_t pageRefreshRequest = 0;
  std::vector<std::uint8_t> tileTags;
  std::vector<std::int32_t> tileFlags;
  std::vector<std::int32_t> initialTileFlags;
  std::vector<Game_Event> events;
  std::vector<ParallelCommonEventSlot> parallelSlots;
  std::int32_t frameCounter = 0;
  std::uint8_t loopsHorizontally = 0, loopsVertically = 0;
  std::int32_t shakeOffsetX = 0, shakeOffsetY = 0;
  ShakeState shake;
  std::vector<std::int32_t> reserved;
  TilesetList tilesets;
  ZoomState zoom;
  std::map<std::string, std::int32_t> eventNames;
  // Set by a save without tiles: the next frame re-reads the layers from the map file.
  bool mapTilesPending = false;
  EventRowIndex rowIndex;

 private:
  void MakeParallelSlots();
  void ApplyMapSettings();
};

}  // namespace engine
