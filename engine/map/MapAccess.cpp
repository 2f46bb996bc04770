/*
 * Answers what the interpreter, the character variables and the data commands ask of the live map,
 * and passes the engine's map steps on to it. ConnectLiveMap plugs one LiveMapAccess into four
 * access points. Its methods then look up the map world anew on each call, so a renewed world
 * needs no new connection. Queries read the map manager, the player and the followers directly,
 * while the Raise methods leave a request or a counted key in World(). LiveMapServices renews the
 * world, and its LoadMap then fills the values it cleared.
 */
#include "engine/map/MapAccess.h"

#include <algorithm>

#include "engine/core/EngineServices.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapWorld.h"
#include "engine/map/MoveRoutes.h"

namespace engine {

namespace {

// Turns a reference number into a character: 0 and up is an event ID, -2 the player, -3 and below
// the followers in order. So -5 gives index -3 + 5 = 2, the third follower. -1, an unknown event
// or a follower beyond the list gives null, which callers must test.
Game_Character* CharacterByRef(std::int32_t ref) {
  MapWorld& w = GetMapWorld();
  if (ref >= 0) return w.manager.FindEvent(ref);
  if (ref == -2) return &w.player;
  if (ref <= -3) {
    const std::int64_t index = -3LL - ref;
    if (index < static_cast<std::int64_t>(w.followers.size())) return &w.followers[static_cast<std::size_t>(index)];
  }
  return nullptr;
}

void FillGraphic(const Game_Character& c, CharacterGraphicInfo& out) {
  out.graphicTile = c.tileGraphic;
  out.graphicFile = c.graphicFile;
  out.overlays = c.overlayNames;
}

bool RouteRuns(const Game_Character& c) { return c.routeDriven != 0; }

}  // namespace

// Two of the interfaces declare this, one const and one not, so both overloads are needed.
std::int32_t LiveMapAccess::CurrentMapId() { return TheMap().currentMapId; }
std::int32_t LiveMapAccess::CurrentMapId() const { return TheMap().currentMapId; }
bool LiveMapAccess::PageRefreshFlag() { return TheMap().pageRefreshRequest != 0; }
// Raising the flag refreshes nothing yet: the next UpdateMapManager calls RefreshEventPages at its
// start, which clears it again.
void LiveMapAccess::SetPageRefreshFlag(bool on) { TheMap().pageRefreshRequest = on ? 1 : 0; }
void LiveMapAccess::RefreshEventPages() { TheMap().RefreshEventPages(); }
std::int32_t LiveMapAccess::EventCount() { return static_cast<std::int32_t>(TheMap().events.size()); }

// The index is a place in the event list, not an event ID. The pointer leads into that list, which
// a map load clears, so it must not be kept across one.
MapEventAccess* LiveMapAccess::EventAt(std::int32_t index) {
  auto& events = TheMap().events;
  if (index < 0 || static_cast<std::size_t>(index) >= events.size()) return nullptr;
  return &events[static_cast<std::size_t>(index)];
}

MapEventAccess* LiveMapAccess::FindEvent(std::int32_t id) { return TheMap().FindEvent(id); }

// A reference that names no character counts as having no route running.
bool LiveMapAccess::CharacterRouteRunning(std::int32_t ref) {
  const Game_Character* c = CharacterByRef(ref);
  return c != nullptr && RouteRuns(*c);
}

bool LiveMapAccess::AnyRouteRunning() {
  MapWorld& w = GetMapWorld();
  if (RouteRuns(w.player)) return true;
  if (std::any_of(w.followers.begin(), w.followers.end(), RouteRuns)) return true;
  return std::any_of(w.manager.events.begin(), w.manager.events.end(), RouteRuns);
}

bool LiveMapAccess::ScrollRemaining() {
  const ScrollRequest& s = TheMap().scroll;
  return s.remainingX > 0 || s.remainingY > 0;
}

GameCharacterAccess* LiveMapAccess::FindMapEvent(std::int32_t eventId) { return TheMap().FindEvent(eventId); }

// Counts the party upwards, unlike CharacterByRef: 0 is the player and 1 is followers[0]. The test
// for member >= 1 comes before the cast, which would turn a negative number into a huge size.
GameCharacterAccess* LiveMapAccess::PartyMember(std::int32_t member) {
  MapWorld& w = GetMapWorld();
  if (member == 0) return &w.player;
  if (member >= 1 && static_cast<std::size_t>(member) <= w.followers.size()) {
    return &w.followers[static_cast<std::size_t>(member - 1)];
  }
  return nullptr;
}

std::int32_t LiveMapAccess::FollowerCount() const {
  return static_cast<std::int32_t>(GetMapWorld().followers.size());
}

// The player and the followers are not Game_Event objects, so the cast gives null and the call
// does nothing for them.
void LiveMapAccess::SetupEventPage(GameCharacterAccess& event) {
  if (auto* e = dynamic_cast<Game_Event*>(&event)) e->SetupEventPage(1);
}

void LiveMapAccess::SetCharacterGraphic(GameCharacterAccess& character, const std::string& name) {
  if (auto* c = dynamic_cast<Game_Character*>(&character)) c->SetCharacterGraphic(name);
}

void LiveMapAccess::ShiftCharacterPosition(GameCharacterAccess& character, std::int32_t dx, std::int32_t dy) {
  if (auto* c = dynamic_cast<Game_Character*>(&character)) c->ShiftCharacterPosition(dx, dy);
}

void LiveMapAccess::RaiseCharacterGraphicsChanged() {
  World().GraphicRefreshFlag = true;
  World().charaChipReloadRequest = true;
}

// This and the next four hand out references into the map manager. LoadMap copies the current
// tileset, its flags and its tags from the list entry, so changes act on those copies and the next
// map load replaces them.
Tileset& LiveMapAccess::CurrentTileset() { return TheMap().tileset; }
std::array<std::string, 32>& LiveMapAccess::TileImageNames() { return TheMap().tileImageNames; }
std::vector<std::int32_t>& LiveMapAccess::ChipFlags() { return TheMap().tileFlags; }
std::vector<std::int32_t>& LiveMapAccess::SavedChipFlags() { return TheMap().initialTileFlags; }
std::vector<std::uint8_t>& LiveMapAccess::TileTags() { return TheMap().tileTags; }
const TilesetList& LiveMapAccess::Tilesets() { return TheMap().tilesets; }
TileLayers& LiveMapAccess::Layers() { return TheMap().map.layers; }
std::int32_t LiveMapAccess::MapWidth() { return TheMap().GetMapWidth(); }
std::int32_t LiveMapAccess::MapHeight() { return TheMap().GetMapHeight(); }
void LiveMapAccess::RaiseTileFlagsChanged() { World().tileFlagsRefreshRequest = true; }
void LiveMapAccess::RaiseEventGraphicsChanged() { RaiseCharacterGraphicsChanged(); }
void LiveMapAccess::RaiseMapLayerCacheInvalid() { ++World().mapDrawCacheKey; }
std::int32_t LiveMapAccess::TileMode() { return Services().Screen().FrameValues().tileMode; }
void LiveMapAccess::SetRouteSwitch(bool on) { GetMapWorld().screen.keepMovingDuringEvents = on ? 1 : 0; }

// LoadMap fills the name table in record order, so of several events with one name the last
// stands: if events 3 and 7 share a name, the answer is 7. An unknown name leaves id untouched.
bool LiveMapAccess::FindMapEventIdByName(const std::string& name, std::int32_t& id) {
  const auto& names = TheMap().eventNames;
  const auto it = names.find(name);
  if (it == names.end()) return false;
  id = it->second;
  return true;
}

bool LiveMapAccess::MapEventName(std::int32_t id, std::string& name) {
  for (const Game_Event& e : TheMap().events) {
    if (e.characterId != id) continue;
    name = e.record.name;
    return true;
  }
  return false;
}

bool LiveMapAccess::MapEventGraphic(std::int32_t id, CharacterGraphicInfo& out) {
  for (const Game_Event& e : TheMap().events) {
    if (e.characterId != id) continue;
    FillGraphic(e, out);
    return true;
  }
  return false;
}

// Takes party references only: -1 and event IDs are turned away here, as MapEventGraphic answers
// for events.
bool LiveMapAccess::PartyGraphic(std::int32_t ref, CharacterGraphicInfo& out) {
  if (ref > -2) return false;
  const Game_Character* c = CharacterByRef(ref);
  if (c == nullptr) return false;
  FillGraphic(*c, out);
  return true;
}

// The access points keep the address of access, so it must live until DisconnectLiveMap has run.
void ConnectLiveMap(LiveMapAccess& access) {
  ConnectMapOutside();
  SetEventMapAccess(&access);
  SetMapCharacterAccess(&access);
  SetDataMapAccess(&access);
  SetMapCommandAccess(&access);
}

// Each point is emptied only if it still holds this object, so an access plugged in later stays.
// The casts matter because the four bases lie at different addresses within one object.
void DisconnectLiveMap(LiveMapAccess& access) {
  ReleaseMapWorld();
  if (&GetEventMapAccess() == static_cast<EventMapAccess*>(&access)) SetEventMapAccess(nullptr);
  if (GetMapCharacterAccess() == static_cast<MapCharacterAccess*>(&access)) SetMapCharacterAccess(nullptr);
  if (&GetDataMapAccess() == static_cast<DataMapAccess*>(&access)) SetDataMapAccess(nullptr);
  if (&GetMapCommandAccess() == static_cast<MapCommandAccess*>(&access)) SetMapCommandAccess(nullptr);
}

void LiveMapServices::RenewPlayerAndMap() {
  RefreshMapRules();
  RenewMapWorld();
  EngineWorld& w = World();
  // World() keeps its own copies of these map values; they are cleared here so that nothing of the
  // former map is read before LoadMap sets them again.
  w.mapLoaded = false;
  w.mapHeight = 0;
  w.scrollX = w.scrollY = 0;
}

void LiveMapServices::ApplyMovementSettings() {
  RefreshMapRules();
  ThePlayer().ApplyMovementSettings();
}

void LiveMapServices::LoadMap(int map) { TheMap().LoadMap(map); }
void LiveMapServices::StartMapSound() { TheMap().StartMapSound(); }
void LiveMapServices::UpdateMapManager() { TheMap().UpdateMapManager(); }

void LiveMapServices::UpdatePlayer(int inputPhase, int updatePhase) {
  // The player is a plain character until it has controls of its own: it runs the route a
  // command gives it and stands where the transfer put it.
  if (!updatePhase) return;
  Game_Character& p = ThePlayer();
  p.UpdateCharacter();
  // The route step comes after the character's own update, and only once no wait ticks are left.
  if (p.routeDriven && p.waitTicks <= 0) ExecuteMoveRouteStep(p);
}

void LiveMapServices::ReloadCurrentMapTiles(int map) { TheMap().ReloadCurrentMapTiles(map); }
void LiveMapServices::ReloadTestPlayData() { TheMap().ReloadTestPlayData(); }
void LiveMapServices::SetCharacterPosition(std::int64_t x, std::int64_t y) {
  // The transfer's own command is named when its place lies outside the map.
  ThePlayer().SetCharacterPosition(x, y, 1, World().transfer.point);
}

void LiveMapServices::SetMapScrollCenter(std::int64_t x, std::int64_t y) { Game_Player::SetMapScrollCenter(x, y); }

}  // namespace engine
