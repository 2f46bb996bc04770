// What the event commands that control events, move the party and its characters and move
// the view need of the live map and of the rest of the player: the least set of operations
// they read and write. The map layer plugs its object in here; the base is a game without a
// map, in which these commands find nothing to act on. The outside services (graphics,
// sound, pictures, memory) are a second object with the same kind of base.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/GameStateInterfaces.h"
#include "engine/data/events/EventCommand.h"

class MapCommandAccess {
 public:
  virtual ~MapCommandAccess() = default;
  // Erases the first event of the current map with that ID for the rest of the visit: its
  // opacity fades out over `fade` frames (0: at once). False when the map has no such event.
  virtual bool EraseMapEvent(std::int32_t id, std::int32_t fade) { return false; }

  // The map: size in tiles, looping axes, tile size, the frame value.
  virtual std::int32_t Width() { return 0; }
  virtual std::int32_t Height() { return 0; }
  virtual bool Loops(bool vertical) { return false; }
  virtual std::int32_t TileSize() { return 32; }
  virtual std::int32_t FrameValue() { return 0; }

  // Characters (as FindCharacterByRef gives them).
  virtual std::int32_t CharacterId(GameCharacterAccess& c) { return 0; }
  // Places the character on (x, y): half tiles, or tiles when halfTiles is false.
  virtual void PlaceCharacter(GameCharacterAccess& c, std::int32_t x, std::int32_t y,
                              bool halfTiles) {}
  // Gives the character the route; with `stepNow`, its first step runs at once.
  virtual void GiveMoveRoute(GameCharacterAccess& c, const MoveRouteRecord& route, bool stepNow) {}
  // The character queries of the variable operation+ beyond the position (4 and up).
  virtual std::int32_t CharacterQuery(GameCharacterAccess& c, std::int32_t query) { return 0; }
  // The map position queries of the variable operation+ (x, y in half tiles; inTiles: the
  // position was given in tiles).
  virtual std::int32_t PositionQuery(std::int32_t query, std::int32_t x, std::int32_t y,
                                     bool inTiles) {
    return 0;
  }

  // The party: members 1 to 6 (the player, then the followers).
  virtual std::vector<std::string> OverlayNames(GameCharacterAccess& c) { return {}; }
  // SetCharacterOverlayGraphic: slot 1 to 5; a negative slot clears them all.
  virtual void SetOverlayName(GameCharacterAccess& c, const std::string& name, std::int32_t slot) {}
  virtual void SetOpacity(GameCharacterAccess& c, std::int32_t opacity) {}
  // Every follower takes the party's shadow number and loads its graphic again.
  virtual void RefreshFollowerShadows() {}
  virtual void GatherPartyFollowers() {}
  virtual void SetTrailPause(bool on) {}
  virtual void SetPartyFollowing(bool on) {}

  // The view: shake, scroll (quarter pixels), the view lock and the centre offsets.
  virtual void StartScreenShake(std::int32_t amplitude, std::int32_t speed, std::int32_t axis,
                                std::int32_t frames) {}
  virtual void StopScreenShake() {}
  virtual void ScrollMap(std::int32_t dx, std::int32_t dy, std::int32_t speed) {}
  virtual std::int32_t Scroll(bool vertical) { return 0; }
  virtual void SetViewLock(bool on) {}
  virtual std::int32_t CentreOffset(bool vertical) { return 0; }
};

void SetMapCommandAccess(MapCommandAccess* access);  // null: the game without a map
MapCommandAccess& GetMapCommandAccess();

// What those commands need outside the map. The base is a player without graphics, sound
// and pictures: nothing is copied or playing, and no picture exists.
class MapCommandServices {
 public:
  virtual ~MapCommandServices() = default;
  // The top-left width x height area of the current draw screen into the graph; -1 when
  // nothing was copied.
  virtual std::int32_t CopyDrawScreenToGraph(std::int32_t width, std::int32_t height,
                                             std::int32_t graph) {
    return -1;
  }
  // The transition of a transfer: when no message or choice window is shown and no
  // transition runs, the draw screen is captured and the prepared transition started (held
  // until the event ends with `hold`).
  virtual void StartTransferTransition(bool hold) {}
  // The playing BGM (bgs false) or BGS: number (-1 none), position and length (ms, 0 none).
  virtual std::int32_t MusicNumber(bool bgs) { return -1; }
  virtual std::int32_t MusicPositionMs(bool bgs) { return 0; }
  virtual std::int32_t MusicLengthMs(bool bgs) { return 0; }
  // A picture's current coordinate; false when no picture has that ID.
  virtual bool PictureCoordinate(std::int32_t id, std::int32_t coordinate, std::int32_t& value) {
    return false;
  }
  // The lowest map-event ID whose picture covers the pointer; -1 none.
  virtual std::int32_t EventUnderPointer() { return -1; }
  // The UI language row (0 to 6).
  virtual std::int32_t LanguageRow() { return 0; }
  virtual bool JoypadIsXInput() { return false; }
  // The window scale and the screen size in game pixels.
  virtual double WindowScale() { return 1.0; }
  virtual std::int32_t ScreenWidth();
  virtual std::int32_t ScreenHeight();
  // The working set and the total physical memory in bytes.
  virtual std::int64_t WorkingSetBytes();
  virtual std::int64_t PhysicalMemoryBytes();
};

void SetMapCommandServices(MapCommandServices* services);  // null: the base
MapCommandServices& GetMapCommandServices();
