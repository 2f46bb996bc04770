/*
 * Moves the player by input, routes and pixel shifts, leads the party followers and asks events to
 * start. UpdatePlayer runs the input part, then the update part, then the confirm key. Each step
 * or shift is recorded newest first, and UpdatePartyFollowers reads the records further back for
 * each follower, then clears the frame's flags. The event checks cover the player's own cell, the
 * cell it runs into and the cell it faces, and they do nothing while the main context is busy.
 * GatherPartyFollowers must have filled the trail before a line can follow by steps.
 */
#include "engine/map/GamePlayer.h"

#include <algorithm>

#include "engine/core/EngineServices.h"
#include "engine/core/MapCoordinates.h"
#include "engine/core/input/InputState.h"
#include "engine/event/EventSystemState.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapWorld.h"
#include "engine/map/MoveRoutes.h"

namespace engine {
namespace {

// Screen-state kinds the player reads.
constexpr std::int32_t kPlayerShadow = 36;
constexpr std::int32_t kFollowerSpacing = 37;
// One kind for each follower, counted up from here: the first reads 87, the second 88.
constexpr std::int32_t kFirstFollowerShadow = 87;

// Without a running screen state each kind reads as 0, so a player can be built before there is
// one.
std::int32_t ScreenValue(std::int32_t kind) {
  const ScreenStateValues* screen = GetRunningScreenState();
  return screen ? screen->GameStateValue(kind) : 0;
}

std::uint8_t PlayerShadowByte() { return static_cast<std::uint8_t>(ScreenValue(kPlayerShadow) & 0xFF); }

// A service that is not connected counts as not busy.
bool MainBusy() { return Outside().mainContextBusy && Outside().mainContextBusy(); }

void SetFirstOption(Game_Character& c, std::uint8_t value) {
  if (c.pageOptions.empty()) c.pageOptions.push_back(0);
  c.pageOptions[0] = value;
}

// Both ends count, and a low above high matches nothing.
bool Between(std::int32_t low, std::int32_t value, std::int32_t high) { return low <= value && value <= high; }

// The rows test of the start checks: the taller test for an event of extended height first,
// then the plain one.
bool RowsOverlap(const Game_Event& e, std::int32_t low, std::int32_t high) {
  // With both bounds at 10, a plain event matches in row 10 and one of extended height in row 11
  // too.
  return (e.extendedHeight && Between(low, e.y, high + 1)) || Between(low, e.y, high);
}

// The fine position (quarter pixels) at which a character stands exactly on its cell.
std::int32_t CellFine(std::int32_t cell, std::int32_t offset) {
  // The same sum as in CheckCharacterMoving: cell 3 with offset 5 and 32-pixel tiles gives 212,
  // which is 192 + 20.
  return (cell * Rules().tileSize + 2 * offset) * 2;
}

// Loop wrap of one axis for a character standing still outside the map: its coordinate
// brought inside by whole map spans; the fine position follows.
void WrapStandingCoordinate(std::int32_t& cell, std::int32_t& fine, std::int32_t offset, std::int32_t span) {
  if (span <= 0 || (cell >= 0 && cell <= span - 1) || fine != CellFine(cell, offset)) return;
  // The remainder of a negative number is negative in C++, hence the added span and the second
  // remainder: with span 40, cell -1 gives 39.
  const std::int32_t wrapped = ((cell % span) + span) % span;
  fine += (wrapped - cell) * Rules().tileSize * 2;
  cell = wrapped;
}

}  // namespace

Game_Player::Game_Player() {
  graphicFile.clear();
  isPlayer = 1;
  wallSlide = 1;
  SetFirstOption(*this, PlayerShadowByte());
  appearanceOverride = -1;
  steppedThisFrame = 0;
  trail.clear();
  runningRoute.commands.clear();
  shiftHistoryX.clear();
  shiftHistoryY.clear();
}

void MakePartyFollowers() {
  std::vector<Game_Character>& followers = GetMapWorld().followers;
  // Replaces any earlier followers together with their positions; the new ones stand at cell 0, 0
  // until something places them.
  followers.assign(kPartyFollowerCount, Game_Character());
  for (std::size_t i = 0; i < followers.size(); ++i) {
    followers[i].passThrough = 1;
    followers[i].ghost = 1;
    // Counts down from -3, below the -2 a character is created with.
    followers[i].characterId = -3 - static_cast<std::int32_t>(i);
  }
}

void Game_Player::RecordPlayerStep(std::int32_t direction) {
  if (parallelMode) {
    parallelStep = direction;
  } else {
    // Newest first, so index 0 is this frame's step and a higher index lies further back. In
    // parallel mode one direction is enough, since all followers copy it in the same frame.
    trail.insert(trail.begin(), direction);
  }
  steppedThisFrame = 1;
}

void Game_Player::RecordPlayerShift(std::int32_t dx, std::int32_t dy) {
  shiftRecorded = 0;
  // Frames without a shift are not recorded, so the followers halt where they are when the player
  // does.
  if (dx == 0 && dy == 0) return;
  shiftHistoryX.insert(shiftHistoryX.begin(), dx);
  shiftHistoryY.insert(shiftHistoryY.begin(), dy);
  shiftRecorded = 1;
}

bool Game_Player::CanPlayerStep(std::int32_t px, std::int32_t py, std::int32_t d) const {
  if (ghost) return true;
  const MapManager& map = TheMap();
  // Never below 1, so the remainders cannot divide by zero on a map without a size.
  const std::int32_t spanX = std::max(1, 2 * map.GetMapWidth()), spanY = std::max(1, 2 * map.GetMapHeight());
  // A step over the right or lower edge folds to the other side: with span 40, column 40 becomes
  // 0. A column of -1 stays -1 and is left for IsInsideMap to judge.
  const std::int32_t tx = (px + DirectionDx(d, step)) % spanX, ty = (py + DirectionDy(d, step)) % spanY;
  return map.IsInsideMap(tx, ty, false) && CanCharacterStep(px, py, d);
}

// Events are tested before the move, at the cell aimed for. From edit version 326 on this happens
// only when the step is blocked; before that, on every attempt.
bool Game_Player::PlayerMove(std::int32_t d, bool turn) {
  if (Rules().editVersion < 326 || !CanPlayerStep(x, y, d)) {
    CheckTouchAt(x + DirectionDx(d, step), y + DirectionDy(d, step), 0);
  }
  return MoveCharacterInDirection(d, turn);
}

bool Game_Player::InputAllowed() const {
  const EventSystemState& system = GetEventSystemState();
  const bool message = system.messageContext != nullptr || system.messageRequest != 0;
  // A transfer's held transition keeps the player still until its event has ended.
  const bool transition =
      (system.transitionRunning && (system.transitionFlag || system.pendingCapture)) || system.transitionHold != 0;
  // The cast is needed because CheckCharacterMoving refreshes the moving flag, so this const test
  // does write to the player. A step under way or a forced route holds input back.
  return !const_cast<Game_Player*>(this)->CheckCharacterMoving() && !MainBusy() && !routeDriven &&
         !message && !transition;
}

void Game_Player::RunInputPart() {
  if (!InputAllowed()) return;
  const InputState& input = GetInputState();
  const std::int32_t mode = Rules().moveDirectionMode;
  // A mode other than 4 or 8 gives direction 0, and the player does not walk by input.
  const std::int32_t d = mode == 8 ? input.direction8 : mode == 4 ? input.direction4 : 0;
  const bool turn = !directionFix;
  const std::uint8_t* allowed = input.playerEnabled;
  auto partAllowed = [allowed](std::int32_t part) {
    switch (part) {
      case 2: return allowed[kReadDown] != 0;
      case 8: return allowed[kReadUp] != 0;
      case 4: return allowed[kReadLeft] != 0;
      case 6: return allowed[kReadRight] != 0;
      default: return false;
    }
  };
  if (d == 2 || d == 4 || d == 6 || d == 8) {
    if (partAllowed(d)) PlayerMove(d, turn);
    return;
  }
  if (mode != 8 || (d != 1 && d != 3 && d != 7 && d != 9)) return;
  // Splits the diagonal into its two keys: 1 is down and left, 9 is up and right.
  const std::int32_t v = d <= 3 ? 2 : 8, h = (d == 1 || d == 7) ? 4 : 6;
  const bool vertical = partAllowed(v), horizontal = partAllowed(h);
  if (vertical && horizontal) {
    if (Rules().editVersion < 326 || !CanPlayerStep(x, y, d)) {
      CheckTouchAt(x + DirectionDx(d, step), y + DirectionDy(d, step), 0);
    }
    MoveCharacterInDirection(d, turn);
  } else if (vertical) {
    PlayerMove(v, turn);
  } else if (horizontal) {
    PlayerMove(h, turn);
  }
}

void Game_Player::WrapAroundLoopingMap() {
  MapWorld& world = GetMapWorld();
  MapManager& map = world.manager;
  const std::int32_t tile = Rules().tileSize;
  auto wrapAxis = [&](bool loops, std::int32_t& cell, std::int32_t& fine, std::int32_t offset,
                      std::int32_t extent, std::int32_t& scroll, int& worldScroll) {
    const std::int32_t span = 2 * extent;
    if (!loops || span <= 0 || (cell >= 0 && cell <= span - 1) || fine != CellFine(cell, offset)) return;
    // With the scroll locked the view must stay, so the player alone is moved.
    if (!isPlayer || world.screen.scrollLock) {
      WrapStandingCoordinate(cell, fine, offset, span);
      return;
    }
    // The view moves with the player, so the picture does not jump.
    const std::int32_t fineSpan = extent * tile * 4;
    // Screen places come from fine position minus scroll, so adding the same span to both leaves
    // the picture unchanged: 20 tiles of 32 pixels take cell -1 to 39 and add 2560 to each.
    while (cell < 0) {
      cell += span;
      fine += fineSpan;
      scroll += fineSpan;
    }
    while (cell > span - 1) {
      cell -= span;
      fine -= fineSpan;
      scroll -= fineSpan;
    }
    worldScroll = scroll;
  };
  wrapAxis(map.loopsHorizontally, x, fineX, pixelOffsetX, map.GetMapWidth(), map.scrollX, World().scrollX);
  const std::int32_t oldY = y;
  wrapAxis(map.loopsVertically, y, fineY, pixelOffsetY, map.GetMapHeight(), map.scrollY, World().scrollY);
  if (y != oldY) map.InvalidateEventRowIndex();
}

void Game_Player::RunUpdatePart(std::int32_t entryX, std::int32_t entryY, bool movingAtEntry) {
  MapWorld& world = GetMapWorld();
  if (appearanceOverride != ScreenValue(kPlayerShadow)) SetFirstOption(*this, PlayerShadowByte());
  // Taken before the update, as FollowShiftWithScroll needs the place the player came from.
  const std::int32_t oldFineX = fineX, oldFineY = fineY;
  // Catches a step the input part has just begun; the flag then stays set until the player comes
  // to rest.
  if (x != entryX || y != entryY) changedCell = 1;
  UpdateCharacter();
  // Must precede the followers' update, which uses and clears shiftRecorded.
  RecordPlayerShift(shiftDeltaX, shiftDeltaY);
  UpdatePartyFollowers();
  FollowShiftWithScroll(oldFineX, oldFineY);
  // Comes after the scroll has followed, because a wrap moves the fine position by a whole map and
  // would look like a huge shift.
  WrapAroundLoopingMap();
  if (world.screen.keepMovingDuringEvents || !MainBusy()) {
    if (idleTicks > 20 * moveFrequency * moveFrequency && moveType == 1) ExecuteMoveRouteStep(*this);
  }
  if (routeDriven && waitTicks <= 0) ExecuteMoveRouteStep(*this);
  if (shiftTotalX != 0 || shiftTotalY != 0) {
    const std::int32_t sx = shiftTotalX, sy = shiftTotalY;
    // With a positive pixel offset the player already reaches right or down out of its cell, so
    // moving left or up meets its own column or row first.
    const std::int32_t y1 = pixelOffsetY < 1 ? y - 1 : y, x1 = pixelOffsetX < 1 ? x - 1 : x;
    if (sx > 0) {
      if (sy > 0) CheckTouchAt(x + 1, y + 1, 3);
      else if (sy < 0) CheckTouchAt(x + 1, y1, 9);
      else CheckTouchAt(x + 1, y, 6);
    } else if (sx < 0) {
      if (sy > 0) CheckTouchAt(x1, y + 1, 1);
      else if (sy < 0) CheckTouchAt(x1, y1, 7);
      else CheckTouchAt(x1, y, 4);
    } else {
      if (sy > 0) CheckTouchAt(x, y + 1, 2);
      else CheckTouchAt(x, y1, 8);
    }
    FaceTowardOffset(sx, sy);
  }
  if (!CheckCharacterMoving() || cellChangedByShift) {
    // The mask is indexed by trigger. At rest only event-touch is tested; player-touch joins in on
    // arrival at a cell, so such an event does not start again and again under a player who stands
    // still.
    TriggerMask mask{0, 0, 0, 0, 1};
    if (movingAtEntry || changedCell || cellChangedByShift) {
      changedCell = 0;
      mask = {0, 0, 0, 1, 1};
    }
    CheckEventsAtPlayer(mask);
  }
  // Cleared last, since both the touch tests and the arrival test above read them.
  shifted = cellChangedByShift = 0;
  shiftTotalX = shiftTotalY = 0;
  shiftDeltaX = shiftDeltaY = 0;
}

void Game_Player::UpdatePlayer(std::int32_t inputPhase, std::int32_t updatePhase) {
  // Noted before the input part, so a step that begins there counts as a change of cell.
  const std::int32_t entryX = x, entryY = y;
  const bool movingAtEntry = CheckCharacterMoving();
  if (inputPhase) RunInputPart();
  if (updatePhase) RunUpdatePart(entryX, entryY, movingAtEntry);
  // Asked afresh, because the parts above may have set the player moving. Confirm then tests the
  // events at the player and the one in front, both with trigger 0 alone.
  if (inputPhase && InputAllowed()) {
    const InputState& input = GetInputState();
    if (input.playerEnabled[kReadConfirm] && input.buttonPressed[kConfirm]) {
      const TriggerMask confirm{1, 0, 0, 0, 0};
      CheckEventsAtPlayer(confirm);
      CheckEventInFront(confirm);
    }
  }
}

bool Game_Player::CheckEventsAtPlayer(const TriggerMask& mask) {
  if (MainBusy()) return false;
  bool started = false;
  const std::int32_t hp = extendedHeight ? 1 : 0;
  for (Game_Event& e : TheMap().events) {
    const std::int32_t t = e.trigger, rx = e.RangeX(), ry = e.RangeY();
    // The range test comes first and keeps the index within the mask's five entries.
    if (t < 0 || t > 4 || !mask[static_cast<std::size_t>(t)]) continue;
    // At x 10 with range 0 a player-touch event must be in column 10, while an event-touch one may
    // be in 9 to 11.
    const std::int32_t reach = t == kTriggerEventTouch ? rx + 1 : rx;
    if (!RowsOverlap(e, y - ry - hp, y + ry) || !Between(x - reach, e.x, x + reach)) continue;
    if (e.IsJumping()) continue;
    e.RequestEventStart();
    // True means that a matching event was asked to start; RequestEventStart may still decline,
    // for instance for an empty command list.
    started = true;
  }
  return started;
}

bool Game_Player::CheckTouchAt(std::int32_t px, std::int32_t py, std::int32_t d) {
  if (MainBusy()) return false;
  bool started = false;
  const std::int32_t hp = extendedHeight ? 1 : 0;
  // Between two cells the player touches one more row or column across its movement. A direction
  // of 0, as PlayerMove passes, adds nothing.
  const std::int32_t oy = ((d == 4 || d == 6) && pixelOffsetY >= 1) ? 1 : 0;
  const std::int32_t ox = ((d == 2 || d == 8) && pixelOffsetX >= 1) ? 1 : 0;
  for (Game_Event& e : TheMap().events) {
    if (e.trigger != kTriggerPlayerTouch && e.trigger != kTriggerEventTouch) continue;
    const std::int32_t rx = e.RangeX(), ry = e.RangeY();
    if (!RowsOverlap(e, py - ry - hp, py + ry + oy) || !Between(px - rx - 1, e.x, px + rx + 1 + ox)) continue;
    // A walkable event does not block, so it is left to the check at the player's own cell.
    if (e.IsJumping() || e.IsEventWalkable()) continue;
    e.RequestEventStart();
    started = true;
  }
  return started;
}

bool Game_Player::CheckEventInFront(const TriggerMask& mask) {
  if (MainBusy()) return false;
  MapManager& map = TheMap();
  const std::int32_t f = direction;
  std::int32_t fx = x + DirectionDx(f, step);
  // Facing up, a player of extended height looks two half tiles ahead whatever its step is.
  std::int32_t fy = (f == 8 && extendedHeight) ? y - 2 : y + DirectionDy(f, step);
  if ((f == 1 || f == 4 || f == 7) && pixelOffsetX >= 1) ++fx;
  if (f >= 7 && pixelOffsetY >= 1) ++fy;
  auto loopAxis = [](bool loops, std::int32_t& c, std::int32_t extent) {
    if (!loops) return;
    if (c >= 2 * extent - 1) c -= 2 * extent - 1;
    else if (c <= -1) c += 2 * extent;
  };
  loopAxis(map.loopsHorizontally, fx, map.GetMapWidth());
  loopAxis(map.loopsVertically, fy, map.GetMapHeight());
  const std::int32_t hp = extendedHeight ? 1 : 0;
  // Stops at the first match in the map's event order, so one press starts one event here, unlike
  // the checks above, which ask every match.
  auto startFirst = [&](std::int32_t cx, std::int32_t cy, std::int32_t lift, std::int32_t oy, std::int32_t ox) {
    for (Game_Event& e : map.events) {
      const std::int32_t t = e.trigger, rx = e.RangeX(), ry = e.RangeY();
      if (t < 0 || t > 4 || !mask[static_cast<std::size_t>(t)]) continue;
      if (!RowsOverlap(e, cy - ry - lift, cy + ry + oy) || !Between(cx - rx - 1, e.x, cx + rx + 1 + ox)) continue;
      if (e.IsJumping() || e.IsEventWalkable()) continue;
      e.RequestEventStart();
      return true;
    }
    return false;
  };
  // The extra row of a player of extended height counts when it faces sideways.
  const std::int32_t lift = (f >= 4 && f <= 6) ? hp : 0;
  const std::int32_t oy = ((f == 4 || f == 6) && pixelOffsetY >= 1) ? 1 : 0;
  const std::int32_t ox = ((f == 2 || f == 8) && pixelOffsetX >= 1) ? 1 : 0;
  if (startFirst(fx, fy, lift, oy, ox)) return true;
  // Looks across a counter only when nothing in front was started, one whole tile further: with
  // step 2, a player at column 10 facing right tests 12 and then 14.
  if (!map.IsCounterTileAt(fx, fy)) return false;
  return startFirst(fx + DirectionDx(f, 2), fy + DirectionDy(f, 2), 0, 0, 0);
}

void Game_Player::UpdatePartyFollowers() {
  MapWorld& world = GetMapWorld();
  MapManager& map = world.manager;
  const bool partyLine = world.screen.partyLine != 0;
  // At least 1, or every follower would read entry 0, the player's own step of this frame.
  const std::size_t spacing = static_cast<std::size_t>(std::max(1, ScreenValue(kFollowerSpacing)));
  std::vector<Game_Character>& followers = world.followers;
  for (std::size_t i = 1; i <= followers.size(); ++i) {
    Game_Character& f = followers[i - 1];
    if (partyLine) f.moveSpeed = moveSpeed;
    if (i <= kPartyFollowerCount) {
      const std::int32_t shadow = ScreenValue(kFirstFollowerShadow + static_cast<std::int32_t>(i) - 1);
      // A value of -1 copies the player's shadow, lower ones give 255, and others are cut to a
      // byte.
      SetFirstOption(f, shadow == -1 ? PlayerShadowByte() : shadow <= -2 ? 255 : static_cast<std::uint8_t>(shadow));
    }
    if (partyLine && steppedThisFrame) {
      std::int32_t d = 0;
      if (parallelMode) d = parallelStep;
      else if (i * spacing < trail.size()) d = trail[i * spacing];
      // The zeros that GatherPartyFollowers puts in the trail fail this test, so a follower waits
      // until real steps have reached its entry.
      if (d >= 1 && d <= 9 && d != 5) f.MoveCharacterInDirection(d, true);
    }
    if (partyLine && shiftRecorded) {
      std::int32_t dx = 0, dy = 0;
      if (parallelMode) {
        if (shiftHistoryX.size() >= 2) dx = shiftHistoryX[0], dy = shiftHistoryY[0];
      } else {
        // Shifts are recorded by frame and not by step, so they are read three times as far back:
        // with spacing 1 the second follower takes entry 6.
        const std::size_t at = i * std::max<std::size_t>(1, 3 * spacing);
        if (at < shiftHistoryX.size() && at < shiftHistoryY.size()) dx = shiftHistoryX[at], dy = shiftHistoryY[at];
      }
      f.ShiftCharacterPosition(dx, dy);
      f.FaceTowardOffset(dx, dy);
    }
    f.UpdateCharacter();
    if (map.loopsHorizontally) WrapStandingCoordinate(f.x, f.fineX, f.pixelOffsetX, 2 * map.GetMapWidth());
    if (map.loopsVertically) WrapStandingCoordinate(f.y, f.fineY, f.pixelOffsetY, 2 * map.GetMapHeight());
  }
  // One entry in and one out keeps the trail's length constant, and it goes only after every
  // follower has read.
  if (steppedThisFrame && !parallelMode && !trail.empty()) trail.pop_back();
  if (shiftRecorded && !parallelMode && shiftHistoryX.size() > 18 * spacing) {
    shiftHistoryX.pop_back();
    if (!shiftHistoryY.empty()) shiftHistoryY.pop_back();
  }
  // Cleared here so that one step or shift moves the followers once.
  steppedThisFrame = 0;
  shiftRecorded = 0;
}

void Game_Player::GatherPartyFollowers() {
  for (Game_Character& f : GetMapWorld().followers) {
    // Copies the fine place and offsets too, so the followers stand exactly on the player, even in
    // the middle of a step.
    f.x = x;
    f.y = y;
    f.fineX = fineX;
    f.fineY = fineY;
    f.pixelOffsetX = pixelOffsetX;
    f.pixelOffsetY = pixelOffsetY;
  }
  // Gives the trail its length as well as clearing it. UpdatePartyFollowers drops one entry for
  // each one added, so a trail that starts empty would stay too short to follow.
  trail.assign(100, 0);
  shiftHistoryX.clear();
  shiftHistoryY.clear();
}

void Game_Player::SetMapScrollCenter(std::int64_t placeX, std::int64_t placeY) {
  MapWorld& world = GetMapWorld();
  MapManager& map = world.manager;
  const MapRules& r = Rules();
  const std::int32_t tile = r.tileSize;
  // The cell the transfer puts the player on: a place outside the map centres the view on the
  // clamped (or wrapped) cell the player stands on, never on the place asked for.
  const MapPlace place = PlaceOnMap(placeX, placeY, 1, map.GetMapWidth(), map.GetMapHeight(),
                                    map.loopsHorizontally != 0, map.loopsVertically != 0);
  const std::int64_t x = place.x, y = place.y;
  // Quarter pixels from the cell's centre, less half a screen: x 20 with 32-pixel tiles and a
  // screen of 640 gives 1344 - 1280 = 64, or 16 pixels. The sum runs in 64 bits and is held within
  // int32.
  std::int32_t sx = SaturatedInt32((2 * x + 2) * tile - 2 * r.screenWidth - 4 * world.screen.centreOffsetX);
  std::int32_t sy = SaturatedInt32((2 * y + 2) * tile - 2 * r.screenHeight - 4 * world.screen.centreOffsetY);
  // Without looping the view stops at the map's edges: 1280 pixels of map on a 640-pixel screen
  // allow 0 to 2560. A map smaller than the screen stays at 0.
  if (!map.loopsHorizontally) sx = std::clamp(sx, 0, std::max(0, (map.GetMapWidth() * tile - r.screenWidth) * 4));
  if (!map.loopsVertically) sy = std::clamp(sy, 0, std::max(0, (map.GetMapHeight() * tile - r.screenHeight) * 4));
  map.scrollX = sx;
  map.scrollY = sy;
  // The scroll is kept in two places, which must agree.
  World().scrollX = sx;
  World().scrollY = sy;
}

}  // namespace engine
