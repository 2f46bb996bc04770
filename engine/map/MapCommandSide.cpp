// The live map as the commands that control events, move the party and move the view see it.
#include <algorithm>

#include "engine/core/EngineServices.h"
#include "engine/map/MapAccess.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapWorld.h"
#include "engine/map/MoveRoutes.h"

namespace engine {
namespace {

Game_Character* AsCharacter(GameCharacterAccess& c) { return dynamic_cast<Game_Character*>(&c); }

std::int32_t ScreenValue(std::int32_t kind) {
  const ScreenStateValues* screen = GetRunningScreenState();
  return screen ? screen->GameStateValue(kind) : 0;
}

// The first event standing on (x, y), or null.
const Game_Event* EventStandingAt(std::int32_t x, std::int32_t y) {
  for (const Game_Event& e : TheMap().events) {
    // EraseMapEvent leaves an event in the list, so erased ones must be passed over here. With
    // several events on one cell the first in list order wins.
    if (e.x == x && e.y == y && !e.erased) return &e;
  }
  return nullptr;
}

// The tile flag bits of a layer folded into five bits.
std::int32_t FoldedFlags(std::int32_t f) {
  // Bit 4 goes to bit 0, bits 8 and 9 to bits 1 and 2, bits 6 and 7 to bits 3 and 4; the masks
  // drop what lies above. For 0x150 (bits 4, 6 and 8) the parts are 2, 1 and 8, giving 11.
  return (((f >> 8) << 1) & 7) | ((f >> 4) & 1) | (((f >> 6) << 3) & 0x1F);
}

}  // namespace

bool LiveMapAccess::EraseMapEvent(std::int32_t id, std::int32_t fade) {
  Game_Event* event = TheMap().FindEvent(id);
  if (event == nullptr) return false;
  // The opacity must be recorded before a fade of 0 clears it below. A fade of 30 sets both length
  // and remainder to 30 and leaves the opacity as it is for now.
  event->eraseOpacity = event->opacity;
  event->eraseRemaining = event->eraseLength = fade;
  // An erased event's context runs no more (the fade ends with the context gone): what it
  // holds ends now, not after the fade.
  for (EventContext& context : event->contexts) CloseEventContext(context);
  if (fade == 0) event->opacity = 0;
  return true;
}

std::int32_t LiveMapAccess::Width() { return TheMap().GetMapWidth(); }
std::int32_t LiveMapAccess::Height() { return TheMap().GetMapHeight(); }
bool LiveMapAccess::Loops(bool vertical) {
  return (vertical ? TheMap().loopsVertically : TheMap().loopsHorizontally) != 0;
}
std::int32_t LiveMapAccess::TileSize() { return Rules().tileSize; }
std::int32_t LiveMapAccess::FrameValue() { return TheMap().frameCounter; }

std::int32_t LiveMapAccess::CharacterId(GameCharacterAccess& c) {
  const Game_Character* character = AsCharacter(c);
  return character ? character->characterId : -1000;
}

void LiveMapAccess::PlaceCharacter(GameCharacterAccess& c, std::int32_t x, std::int32_t y, bool halfTiles) {
  if (Game_Character* character = AsCharacter(c)) character->SetCharacterPosition(x, y, halfTiles ? 1 : 0);
}

void LiveMapAccess::GiveMoveRoute(GameCharacterAccess& c, const MoveRouteRecord& route, bool stepNow) {
  Game_Character* character = AsCharacter(c);
  if (character == nullptr) return;
  // The command that gives the route is the one the interpreter runs now.
  const EngineWorld& w = World();
  const std::array<std::int32_t, 3> giver = {w.pointMapEventId, w.pointCommonEventId, w.pointLine};
  const std::array<std::int32_t, 3> kept = character->routeGiver;
  // The new giver is in place while SetMoveRoute runs; if the route is refused, the former giver
  // is put back and no step is taken.
  character->routeGiver = giver;
  if (!character->SetMoveRoute(route)) {
    character->routeGiver = kept;
    return;
  }
  if (stepNow) ExecuteMoveRouteStep(*character);
}

std::int32_t LiveMapAccess::CharacterQuery(GameCharacterAccess& c, std::int32_t query) {
  Game_Character* character = AsCharacter(c);
  if (character == nullptr) return -1;
  auto* event = dynamic_cast<Game_Event*>(character);
  // True only for an event with a current page. The queries that test it therefore answer 0 for
  // the player and the followers, even while they move.
  const bool page = event != nullptr && event->currentPage >= 0;
  switch (query) {
    case 4:
      return character->height;
    case 5:
      return character->direction;
    case 6:
      return character->GetCharacterScreenX(true);
    case 7:
      return character->GetCharacterScreenY(true);
    case 8:
      return character->pageOptions.empty() ? -1 : character->pageOptions[0];
    case 9:
      return TheMap().GetTileTagAt(character->x, character->y);
    case 10:
      return character->characterId;
    case 11: {
      const std::int32_t tile = Rules().tileSize;
      // At least 1, since the size is a divisor below and a map without width or height would
      // divide by zero.
      const std::int32_t w = std::max(1, TheMap().GetMapWidth() * tile);
      const std::int32_t h = std::max(1, TheMap().GetMapHeight() * tile);
      const std::int32_t sx = character->GetCharacterScreenX(true) % w;
      const std::int32_t sy = character->GetCharacterScreenY(true) % h;
      // The remainder keeps its sign, so -5 stays -5. With 16-pixel tiles and a 320 x 240 screen,
      // x counts from -15 to 335 and y from -15 to 271: the lower edge allows one tile more.
      return (-tile < sx && sx < Rules().screenWidth + tile && -tile < sy && sy < Rules().screenHeight + 2 * tile) ? 1 : 0;
    }
    case 12:
      if (event == nullptr) return 0;
      // This query changes state: the page is set up first, then returned counted from 1, so a
      // currentPage of -1 gives 0.
      event->SetupEventPage(1);
      return event->currentPage + 1;
    case 13:
      if (event == nullptr) return 0;
      // Without a page the answer is fixed at -1 from editVersion 230 on; below that, currentPage
      // goes out as it stands.
      if (!page && Rules().editVersion >= 230) return -1;
      return event->currentPage;
    case 14:
    case 15:
      if (!page || event->pageOptions.size() < 3) return 0;
      // Query 14 reads option 1 and query 15 option 2, hence the test for three entries.
      return event->pageOptions[static_cast<std::size_t>(query - 13)];
    case 16:
      return page ? character->pattern : 0;
    case 17:
      return page && (character->CheckCharacterMoving() || character->IsCharacterBusy()) ? 1 : 0;
    default:
      return 0;
  }
}

std::int32_t LiveMapAccess::PositionQuery(std::int32_t query, std::int32_t x, std::int32_t y, bool inTiles) {
  MapManager& map = TheMap();
  auto tileNumber = [&](std::int32_t layer) { return std::max(0, map.GetMapTileId(x, y, layer)); };
  switch (query) {
    case 0:
      return map.GetTileTagAt(x, y);
    case 1: {
      const Game_Event* e = EventStandingAt(x, y);
      return e ? e->characterId : -1;
    }
    case 2:
      return map.GetTilePassability(x, y) ? 1 : 0;
    case 3: {
      const Game_Event* e = EventStandingAt(x, y);
      // The first event found blocks the cell only if it has a graphic and is not set to be passed
      // through.
      const bool blocked = e != nullptr && e->HasGraphic() && !e->passThrough;
      return map.GetTilePassability(x, y) && !blocked ? 1 : 0;
    }
    case 4:
      // Searches from the top layer down, so layers holding 12, 0 and 0 give 12. Layer 0 is
      // returned even when it is 0.
      for (std::int32_t layer = 2; layer >= 1; --layer) {
        if (tileNumber(layer) > 0) return tileNumber(layer);
      }
      return tileNumber(0);
    case 5:
    case 6:
    case 7:
      return tileNumber(query - 5);
    case 8:
    case 9:
    case 10: {
      const std::int32_t layer = query - 8;
      // With inTiles, (x, y) is the tile's upper left half-tile cell, so the lower two are at y +
      // 1: tags 0 and 3 there give 3.
      if (!inTiles) return map.TagAt(map.GetMapTileId(x, y, layer));
      // A tile is the larger of the tags of its two lower half-tile cells.
      return std::max(map.TagAt(map.GetMapTileId(x, y + 1, layer)), map.TagAt(map.GetMapTileId(x + 1, y + 1, layer)));
    }
    case 17:
    case 18:
    case 19:
      return FoldedFlags(map.FlagAt(map.GetMapTileId(x, y, query - 17)));
    default:
      return -1;  // no tile information is loaded
  }
}

std::vector<std::string> LiveMapAccess::OverlayNames(GameCharacterAccess& c) {
  const Game_Character* character = AsCharacter(c);
  return character ? character->overlayNames : std::vector<std::string>();
}

void LiveMapAccess::SetOverlayName(GameCharacterAccess& c, const std::string& name, std::int32_t slot) {
  if (Game_Character* character = AsCharacter(c)) character->SetCharacterOverlayGraphic(name, slot);
}

void LiveMapAccess::SetOpacity(GameCharacterAccess& c, std::int32_t opacity) {
  // Nothing is clamped here; the value is cut to 16 bits, so its range is for the caller to keep.
  if (Game_Character* character = AsCharacter(c)) character->opacity = static_cast<std::int16_t>(opacity);
}

void LiveMapAccess::RefreshFollowerShadows() {
  // The low eight bits of the screen value; without a running screen state it is 0.
  const std::uint8_t shadow = static_cast<std::uint8_t>(ScreenValue(36) & 0xFF);
  for (Game_Character& f : GetMapWorld().followers) {
    f.SetShadowNumber(shadow);
    f.appearanceOverride = -1;
  }
}

void LiveMapAccess::GatherPartyFollowers() { ThePlayer().GatherPartyFollowers(); }

void LiveMapAccess::SetTrailPause(bool on) {
  ThePlayer().parallelMode = on ? 1 : 0;
  // The step goes back to 0 on switching off as well as on, so no count carries over.
  ThePlayer().parallelStep = 0;
}

void LiveMapAccess::SetPartyFollowing(bool on) { GetMapWorld().screen.partyLine = on ? 1 : 0; }

void LiveMapAccess::StartScreenShake(std::int32_t amplitude, std::int32_t speed, std::int32_t axis,
                                     std::int32_t frames) {
  TheMap().StartScreenShake(amplitude, speed, axis, frames);
}

// Ends both axes by their remaining frames; the other shake settings stay as they were.
void LiveMapAccess::StopScreenShake() { TheMap().shake.framesX = TheMap().shake.framesY = 0; }

void LiveMapAccess::ScrollMap(std::int32_t dx, std::int32_t dy, std::int32_t speed) {
  TheMap().ScrollMap(dx, dy, speed);
}

// Reads the manager's own scroll, which can be ahead of the copy in World() until UpdateMapManager
// writes that after the event updates.
std::int32_t LiveMapAccess::Scroll(bool vertical) { return vertical ? TheMap().scrollY : TheMap().scrollX; }
void LiveMapAccess::SetViewLock(bool on) { GetMapWorld().screen.scrollLock = on ? 1 : 0; }
std::int32_t LiveMapAccess::CentreOffset(bool vertical) {
  const MapScreenValues& screen = GetMapWorld().screen;
  return vertical ? screen.centreOffsetY : screen.centreOffsetX;
}

}  // namespace engine
