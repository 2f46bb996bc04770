// The live map as its neighbours see it: the interpreter (map events, the page refresh, route
// and scroll waits), the variable IDs of characters, the data commands (tiles, tilesets,
// event names and graphics), and the engine skeleton's map services.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/GameStateInterfaces.h"
#include "engine/event/EventMapAccess.h"
#include "engine/event/commands/DataMapAccess.h"
#include "engine/event/commands/MapCommandAccess.h"
#include "engine/map/MapServices.h"

namespace engine {

class LiveMapAccess : public EventMapAccess,
                      public MapCharacterAccess,
                      public DataMapAccess,
                      public MapCommandAccess {
 public:
  // EventMapAccess.
  std::int32_t CurrentMapId() override;
  bool PageRefreshFlag() override;
  void SetPageRefreshFlag(bool on) override;
  void RefreshEventPages() override;
  std::int32_t EventCount() override;
  MapEventAccess* EventAt(std::int32_t index) override;
  MapEventAccess* FindEvent(std::int32_t id) override;
  bool CharacterRouteRunning(std::int32_t ref) override;
  bool AnyRouteRunning() override;
  bool ScrollRemaining() override;

  // MapCharacterAccess.
  std::int32_t CurrentMapId() const override;
  GameCharacterAccess* FindMapEvent(std::int32_t eventId) override;
  GameCharacterAccess* PartyMember(std::int32_t member) override;
  std::int32_t FollowerCount() const override;
  void SetupEventPage(GameCharacterAccess& event) override;
  void SetCharacterGraphic(GameCharacterAccess& character, const std::string& name) override;
  void ShiftCharacterPosition(GameCharacterAccess& character, std::int32_t dx, std::int32_t dy) override;
  void RaiseCharacterGraphicsChanged() override;
  bool ReadCharacterEffects(GameCharacterAccess& character, CharacterEffectSettings& out) override;
  void WriteCharacterEffects(GameCharacterAccess& character, const CharacterEffectSettings& settings) override;
  std::int32_t CharacterIdOf(GameCharacterAccess& character) override;
  void SetCharacterOverlayGraphic(GameCharacterAccess& character, const std::string& name,
                                  std::int32_t slot) override;
  void ReloadCharaChip(GameCharacterAccess& character) override;
  std::vector<std::int32_t> MapEventIds() override;
  void StartMapZoom(std::int32_t x, std::int32_t y, std::int32_t percent, std::int32_t frames) override;
  void SetMapLayersMasked(std::int32_t value) override;

  // DataMapAccess.
  Tileset& CurrentTileset() override;
  std::array<std::string, 32>& TileImageNames() override;
  std::vector<std::int32_t>& ChipFlags() override;
  std::vector<std::int32_t>& SavedChipFlags() override;
  std::vector<std::uint8_t>& TileTags() override;
  const TilesetList& Tilesets() override;
  TileLayers& Layers() override;
  std::int32_t MapWidth() override;
  std::int32_t MapHeight() override;
  void RaiseTileFlagsChanged() override;
  void RaiseEventGraphicsChanged() override;
  void RaiseMapLayerCacheInvalid() override;
  std::int32_t TileMode() override;
  void SetRouteSwitch(bool on) override;
  bool FindMapEventIdByName(const std::string& name, std::int32_t& id) override;
  bool MapEventName(std::int32_t id, std::string& name) override;
  bool MapEventGraphic(std::int32_t id, CharacterGraphicInfo& out) override;
  bool PartyGraphic(std::int32_t ref, CharacterGraphicInfo& out) override;

  // MapCommandAccess (MapCommandSide.cpp).
  bool EraseMapEvent(std::int32_t id, std::int32_t fade) override;
  std::int32_t Width() override;
  std::int32_t Height() override;
  bool Loops(bool vertical) override;
  std::int32_t TileSize() override;
  std::int32_t FrameValue() override;
  std::int32_t CharacterId(GameCharacterAccess& c) override;
  void PlaceCharacter(GameCharacterAccess& c, std::int32_t x, std::int32_t y, bool halfTiles) override;
  void GiveMoveRoute(GameCharacterAccess& c, const MoveRouteRecord& route, bool stepNow) override;
  std::int32_t CharacterQuery(GameCharacterAccess& c, std::int32_t query) override;
  std::int32_t PositionQuery(std::int32_t query, std::int32_t x, std::int32_t y, bool inTiles) override;
  std::vector<std::string> OverlayNames(GameCharacterAccess& c) override;
  void SetOverlayName(GameCharacterAccess& c, const std::string& name, std::int32_t slot) override;
  void SetOpacity(GameCharacterAccess& c, std::int32_t opacity) override;
  void RefreshFollowerShadows() override;
  void GatherPartyFollowers() override;
  void SetTrailPause(bool on) override;
  void SetPartyFollowing(bool on) override;
  void StartScreenShake(std::int32_t amplitude, std::int32_t speed, std::int32_t axis,
                        std::int32_t frames) override;
  void StopScreenShake() override;
  void ScrollMap(std::int32_t dx, std::int32_t dy, std::int32_t speed) override;
  std::int32_t Scroll(bool vertical) override;
  void SetViewLock(bool on) override;
  std::int32_t CentreOffset(bool vertical) override;
};

// The skeleton's map services over the live map: a fresh map and player at every new game,
// the map load, its sound and per-frame step, the player placed by a transfer and updated as
// a plain character (it stands where it is put), and the view centred on it.
class LiveMapServices : public MapServices {
 public:
  void RenewPlayerAndMap() override;
  void ApplyMovementSettings() override;
  void LoadMap(int map) override;
  void StartMapSound() override;
  void UpdateMapManager() override;
  void UpdatePlayer(int inputPhase, int updatePhase) override;
  void ReloadCurrentMapTiles(int map) override;
  void ReloadTestPlayData() override;
  void SetCharacterPosition(std::int64_t x, std::int64_t y) override;
  void SetMapScrollCenter(std::int64_t x, std::int64_t y) override;
};

// Plugs the live map into the interpreter, the variable store and the data commands; the
// disconnection puts back the plain stand-ins where the live map is still plugged in.
void ConnectLiveMap(LiveMapAccess& access);
void DisconnectLiveMap(LiveMapAccess& access);

}  // namespace engine
