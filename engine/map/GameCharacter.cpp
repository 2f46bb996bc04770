/*
 * Sets up and places a map character, gives it graphics and forced routes, and turns its position
 * into screen coordinates. The position is held twice: x and y in half tiles, fineX and fineY in
 * quarter pixels, with a pixel offset on top. The setters here write both forms together, and
 * CheckCharacterMoving compares them: a character stands still when each fine value equals cell *
 * tile * 2 + 4 * offset. The setters that change y also report it through NoteRowChanged. The
 * screen methods start from the fine position less the map's scroll, so they follow a step under
 * way.
 */
#include "engine/map/GameCharacter.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/EngineServices.h"
#include "engine/core/MapCoordinates.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapWorld.h"
#include "engine/map/MoveRoutes.h"
#include "engine/text/TextHelpers.h"

namespace engine {

// A character's routes start as a fresh page's route: its option bytes 0, 3, 3, 3, 3, 2.
MoveRouteRecord DefaultCharacterRoute() { return DefaultPageMoveRoute(); }

Game_Character::Game_Character() {
  SetCharacterGraphic("");
  ApplyMovementSettings();
}

void Game_Character::ApplyMovementSettings() {
  const MapRules& r = Rules();
  extendedHeight = r.extendedHeight == 1 ? 1 : 0;
  // Steps count in half tiles, so a move unit of 1 gives 2, a whole tile.
  step = r.moveUnit == 1 ? 2 : 1;
  eightDirections = r.eightDirectionGraphics ? 1 : 0;
  // The standing pattern is the middle one: index 1 of 3, index 2 of 5. Other counts leave the
  // pattern fields as they were.
  if (r.patternCount == 3) {
    patternBase = standingPattern = 1;
    pattern = 1;
  } else if (r.patternCount == 5) {
    patternBase = standingPattern = 2;
    pattern = 2;
  }
}

void Game_Character::SetCharacterPosition(std::int64_t px, std::int64_t py, std::int32_t unit,
                                          const std::string& point) {
  MapManager& map = TheMap();
  const std::int32_t w = map.GetMapWidth(), h = map.GetMapHeight();
  const MapPlace place = PlaceOnMap(px, py, unit, w, h, map.loopsHorizontally != 0, map.loopsVertically != 0);
  if (place.outside) {
    // The place as asked for, which a doubled transfer may carry past int32.
    const std::string message =
        FillPlaceholders(MapUiText("エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"),
                         {std::to_string(characterId), std::to_string(px), std::to_string(py),
                          std::to_string(map.currentMapId)});
    char detail[512];
    std::snprintf(detail, sizeof detail,
                  MapUiText("強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です").c_str(),
                  w - 1, h - 1);
    Outside().reportError(message, detail, point.empty() ? Outside().processingPoint() : point);
  }
  // The clamp keeps the caller's unit: the first or the last column and row in tiles or half
  // tiles. A character left outside could take no step back in.
  x = place.x;
  y = place.y;
  // Comes after the write to y, because the manager is handed the event itself and not the row.
  NoteRowChanged();
  pixelOffsetX = pixelOffsetY = 0;
  savedDirection = 0;
  const std::int32_t tile = Rules().tileSize;
  // The offsets are zero by now, so the cell alone gives the fine place: with 32-pixel tiles, x 5
  // gives 320 quarter pixels, which is 80 pixels or 2.5 tiles.
  fineX = x * tile * 2;
  fineY = y * tile * 2;
}

// Returns -1 when the graphic is set and 0 when it is refused: an erased character that is neither
// player nor ghost keeps its old one. Whoever erases an event must therefore clear its graphic
// first, as UpdateEvent does.
std::int32_t Game_Character::SetCharacterGraphic(const std::string& name) {
  if (erased && !isPlayer && !ghost) return 0;
  graphicFile = name;
  graphicKind = 0;
  if (name.find("T.png") != std::string::npos || name.find("T.PNG") != std::string::npos) graphicKind = 1;
  if (name.find("TX.png") != std::string::npos || name.find("TX.PNG") != std::string::npos) graphicKind = 2;
  if (name.find("$.png") != std::string::npos || name.find("$.PNG") != std::string::npos) graphicKind = -1;
  World().GraphicRefreshFlag = true;
  World().charaChipReloadRequest = true;
  return -1;
}

// A negative slot clears the list, and slot 0 counts as slot 1. Empty names at the end are
// trimmed, so the result is the highest slot in use: a name in slot 3 of an empty list gives 3,
// and emptying that slot again gives 0.
std::int32_t Game_Character::SetCharacterOverlayGraphic(const std::string& name, std::int32_t slot) {
  if (erased && !isPlayer && !ghost) return 0;
  if (slot < 0) {
    overlayNames.clear();
  } else {
    slot = std::clamp(slot, 1, 5);
    if (overlayNames.size() < static_cast<std::size_t>(slot)) overlayNames.resize(static_cast<std::size_t>(slot));
    overlayNames[static_cast<std::size_t>(slot - 1)] = name;
    overlaysChanged = 1;
  }
  while (!overlayNames.empty() && overlayNames.back().empty()) overlayNames.pop_back();
  return static_cast<std::int32_t>(overlayNames.size());
}

bool Game_Character::SetMoveRoute(const MoveRouteRecord& route) {
  if (route.commands.size() > kMaxRunnableRouteCommands) {
    // The step indexes are 16 bits: a longer route could not be walked to its end.
    if (Rules().testPlay) {
      // No key of the UI text table: the text stands as written in either language.
      Outside().reportError("[動作指定]の命令数が多すぎます",
                            std::to_string(route.commands.size()), Outside().processingPoint());
    }
    return false;
  }
  // Set aside only when no saved route with commands exists, so a second given route does not
  // overwrite the one put away for the first.
  if (savedRoute.commands.empty()) {
    savedRoute = runningRoute;
    savedStep = runningStep;
  }
  runningRoute = route;
  routeDriven = 1;
  runningStep = 0;
  // With no saved direction, RestoreSavedDirection leaves the facing the route gives.
  savedDirection = 0;
  waitTicks = 0;
  // The check comes before the first step, which runs within this call and not in the next update.
  CheckMoveRoute(*this);
  ExecuteMoveRouteStep(*this);
  return true;
}

void Game_Character::NoteRowChanged() {
  // The downcast holds because Game_Event is the class that answers true to IsEvent.
  if (IsEvent()) GetMapWorld().manager.NoteEventRowChanged(static_cast<const Game_Event&>(*this));
}

// A place set as it is given (off the map too), only a far one held near the map.
void Game_Character::SetPositionX(std::int64_t halfTiles) {
  x = HeldHalfTiles(halfTiles, TheMap().GetMapWidth());
  // The offset is added back, so a character that stood still still counts as standing after the
  // change.
  fineX = x * Rules().tileSize * 2 + 4 * pixelOffsetX;
}

void Game_Character::SetPositionY(std::int64_t halfTiles) {
  y = HeldHalfTiles(halfTiles, TheMap().GetMapHeight());
  NoteRowChanged();
  fineY = y * Rules().tileSize * 2 + 4 * pixelOffsetY;
}

void Game_Character::SetShadowNumber(std::uint8_t shadow) {
  if (pageOptions.empty()) pageOptions.resize(1);
  pageOptions[0] = shadow;
}

// Refreshes the stored flag as well as returning it, so a call changes the character.
bool Game_Character::CheckCharacterMoving() {
  const std::int32_t tile = Rules().tileSize;
  moving = (fineX - 4 * pixelOffsetX == x * tile * 2 && fineY - 4 * pixelOffsetY == y * tile * 2) ? 0 : 1;
  return moving != 0;
}

// Reads the flags as they were last stored and does not compare the positions again.
bool Game_Character::IsCharacterBusy() const {
  return moving || movingBefore || movingTwoAgo || moveGrace > 0;
}

namespace {

// Division truncates toward zero, which already rounds a negative value up; only the positive side
// needs the 3. So 5 gives 2 and -5 gives -1.
std::int32_t CeilQuarter(std::int32_t d) {
  // Rounds up in quarter pixels, toward positive infinity.
  return d >= 0 ? (d + 3) / 4 : -((-d) / 4);
}

}  // namespace

std::int32_t Game_Character::GetCharacterScreenX(bool wrap) const {
  const MapManager& map = TheMap();
  const MapRules& r = Rules();
  const std::int32_t tile = r.tileSize;
  const std::int32_t span = map.GetMapWidth() * tile;
  std::int32_t sx = CeilQuarter(fineX - map.scrollX) + tile / 2;
  if (wrap && map.loopsHorizontally && span > 0) {
    while (sx < 0) sx += span;
  }
  // Past the right edge by more than half of the map's off-screen width, the copy on the left is
  // nearer. With a span of 960 and a screen of 640 the limit is 800, so 900 becomes -60.
  if (map.loopsHorizontally && sx > r.screenWidth + std::max(0, (span - r.screenWidth) / 2)) sx -= span;
  return sx + map.shakeOffsetX;
}

std::int32_t Game_Character::GetCharacterScreenY(bool wrap) const {
  const MapManager& map = TheMap();
  const std::int32_t tile = Rules().tileSize;
  std::int32_t arc = 0;
  if (jumpTicksLeft > 0) {
    // A parabola over the jump, highest when the ticks left equal jumpHalf. With 32-pixel tiles
    // the divisor is 5, so a half of 10 lifts by 60 pixels at the top and by 0 at either end.
    const std::int32_t t = std::abs(jumpTicksLeft - jumpHalf);
    const std::int32_t divisor = std::max(1, 160 / std::max(1, tile));
    arc = (t * t - jumpHalf * jumpHalf) * 3 / divisor;
  }
  const std::int32_t span = map.GetMapHeight() * tile;
  // Screen y grows downward, so height is subtracted and the arc is zero or negative; adding a
  // tile gives the lower edge of the cell.
  std::int32_t sy = arc + CeilQuarter(fineY - map.scrollY) - height + tile;
  const std::int32_t m = 0;
  if (wrap && map.loopsVertically && span > 0) {
    while (sy < m) sy += span;
  }
  if (map.loopsVertically) {
    if (sy > span) sy -= span;
    if (sy <= m) sy += span;
  }
  return sy + map.shakeOffsetY;
}

// Leaves out height and the jump arc, so the result stays on the ground line below a raised or
// jumping character.
std::int32_t Game_Character::GetCharacterScreenBaseY() const {
  const MapManager& map = TheMap();
  const std::int32_t tile = Rules().tileSize;
  const std::int32_t span = map.GetMapHeight() * tile;
  std::int32_t sy = CeilQuarter(fineY - map.scrollY) + tile;
  const std::int32_t m = 0;
  if (map.loopsVertically && span > 0) {
    while (sy < m) sy += span;
    if (sy > span - map.scrollY / 4) sy -= span;
    if (sy <= m) sy += span;
    if (sy > span) sy -= span;
  }
  return sy + map.shakeOffsetY;
}

}  // namespace engine
