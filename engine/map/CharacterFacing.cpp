// Turning a character and moving it one step relative to the player or to a target.
#include <cmath>
#include <cstdlib>

#include "engine/core/MapCoordinates.h"
#include "engine/map/GameCharacter.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapWorld.h"
#include "engine/map/MoveRoutes.h"

namespace engine {

namespace {

// Turns a character and chooses its steps toward or away from the player or another target. The
// player and target operations first take a distance, own cell minus target, so a negative value
// means the target lies to the right or below. Turns end in FaceDirection, which directionFix
// blocks, and steps end in the Move functions, which test whether the cell can be entered.
// Directions follow the number pad: 2 down, 4 left, 6 right, 8 up, odd codes diagonal.
std::int32_t Draw() { return Outside().random(); }

struct Distance {
  std::int32_t dx = 0, dy = 0;
};

// Own cell minus the target's, the shorter way across looping edges.
Distance DistanceTo(const Game_Character& c, std::int32_t tx, std::int32_t ty) {
  // Coordinates count half tiles, so one lap of the map is twice its width or height.
  const MapManager& map = TheMap();
  return {LoopDistance(c.x - tx, 2 * map.GetMapWidth(), map.loopsHorizontally != 0),
          LoopDistance(c.y - ty, 2 * map.GetMapHeight(), map.loopsVertically != 0)};
}

// The player's cell as the face operations see it: half a tile further on where its pixel
// offset reaches a quarter tile.
Distance DistanceToPlayerFacing(const Game_Character& c) {
  const Game_Character& p = ThePlayer();
  const std::int32_t quarter = Rules().tileSize / 4;
  return DistanceTo(c, p.x + (p.pixelOffsetX >= quarter ? 1 : 0), p.y + (p.pixelOffsetY >= quarter ? 1 : 0));
}

// True when both axes differ and neither is more than three times the other, which is where a
// diagonal is chosen over a straight direction. (2, 6) passes because 2 * 3 >= 6, while (2, 7)
// does not.
bool WithinThreeToOne(const Distance& d) {
  const std::int64_t ax = std::llabs(d.dx), ay = std::llabs(d.dy);
  return d.dx != 0 && d.dy != 0 && ax * 3 >= ay && ay * 3 >= ax;
}

}  // namespace

// Tries the distance as it is and one lap either way, and keeps the smallest. With a span of 40,
// own cell 1 and target 39, d is -38 and d + 40 is 2, so the target counts as two cells to the
// left across the edge. An exact half lap keeps the sign of d.
std::int32_t LoopDistance(std::int32_t d, std::int32_t span, bool loops) {
  if (!loops || span <= 0) return d;
  std::int32_t best = d;
  if (std::abs(d - span) < std::abs(best)) best = d - span;
  if (std::abs(d + span) < std::abs(best)) best = d + span;
  return best;
}

// Restarts idleTicks even when the direction stays the same; with directionFix set neither value
// changes.
void Game_Character::FaceDirection(std::int32_t d) {
  if (directionFix) return;
  direction = static_cast<std::int16_t>(d);
  idleTicks = 0;
}

// Without eight directions a diagonal becomes one of its two straight parts. Only a character
// facing right turns to the left; the rest turn down. The other three diagonals work the same way,
// reversing a character that faces against their horizontal part.
void Game_Character::FaceDownLeft() {
  if (eightDirections) FaceDirection(1);
  else FaceDirection(direction == 6 ? 4 : 2);
}
void Game_Character::FaceUpLeft() {
  if (eightDirections) FaceDirection(7);
  else FaceDirection(direction == 6 ? 4 : 8);
}
void Game_Character::FaceUpRight() {
  if (eightDirections) FaceDirection(9);
  else FaceDirection(direction == 4 ? 6 : 8);
}
void Game_Character::FaceDownRight() {
  if (eightDirections) FaceDirection(3);
  else FaceDirection(direction == 4 ? 6 : 2);
}

void Game_Character::FaceCode(std::int32_t d) {
  switch (d) {
    case 1: FaceDownLeft(); break;
    case 3: FaceDownRight(); break;
    case 7: FaceUpLeft(); break;
    case 9: FaceUpRight(); break;
    default: FaceDirection(d); break;
  }
}

void Game_Character::TurnClockwise() {
  if (eightDirections) {
    // Indexed by the current direction, the table runs 1, 4, 7, 8, 9, 6, 3, 2 and back to 1. The
    // zero at 5 means no turn.
    static constexpr std::int32_t kNext[10] = {0, 4, 1, 2, 7, 0, 3, 8, 9, 6};
    if (direction >= 1 && direction <= 9 && kNext[direction]) FaceCode(kNext[direction]);
  } else {
    // Runs 2, 4, 8, 6 and back to 2. Diagonal directions hold zero, so a character facing
    // diagonally stays as it is.
    static constexpr std::int32_t kNext[10] = {0, 0, 4, 0, 8, 0, 2, 0, 6, 0};
    if (direction >= 1 && direction <= 9 && kNext[direction]) FaceDirection(kNext[direction]);
  }
}

void Game_Character::TurnAnticlockwise() {
  if (eightDirections) {
    static constexpr std::int32_t kNext[10] = {0, 2, 3, 6, 1, 0, 9, 4, 7, 8};
    if (direction >= 1 && direction <= 9 && kNext[direction]) FaceCode(kNext[direction]);
  } else {
    static constexpr std::int32_t kNext[10] = {0, 0, 6, 0, 2, 0, 8, 0, 4, 0};
    if (direction >= 1 && direction <= 9 && kNext[direction]) FaceDirection(kNext[direction]);
  }
}

void Game_Character::TurnRandomly() {
  if (Draw() % 2 != 0) TurnAnticlockwise();
  else TurnClockwise();
}

// In mode 8 the eight directions share one draw evenly, and a character without eight directions
// still ends up straight because the diagonal functions resolve it. The remainder is a table
// index, so the random source must not return negative numbers. Other modes neither turn nor draw.
void Game_Character::FaceRandomDirection() {
  const std::int32_t mode = Rules().moveDirectionMode;
  static constexpr std::int32_t kStraight[4] = {8, 6, 4, 2};
  if (mode == 8) {
    const std::int32_t r = Draw() % 8;
    if (r < 4) FaceDirection(kStraight[r]);
    else if (r == 4) FaceDownLeft();
    else if (r == 5) FaceDownRight();
    else if (r == 6) FaceUpLeft();
    else FaceUpRight();
  } else if (mode == 4) {
    FaceDirection(kStraight[Draw() % 4]);
  }
}

void Game_Character::FaceTowardPlayer() {
  const Distance d = DistanceToPlayerFacing(*this);
  if (d.dx == 0 && d.dy == 0) return;
  // With the player four cells right and two down, d is (-4, -2) and the character faces down
  // right. At eight right and one down the ratio is too steep and it faces right.
  if (WithinThreeToOne(d)) {
    if (d.dx <= 0 && d.dy <= 0) FaceDownRight();
    else if (d.dx <= 0) FaceUpRight();
    else if (d.dy <= 0) FaceDownLeft();
    else FaceUpLeft();
  } else if (std::llabs(d.dy) < std::llabs(d.dx)) {
    FaceDirection(d.dx <= 0 ? 6 : 4);
  } else {
    FaceDirection(d.dy > 0 ? 8 : 2);
  }
}

void Game_Character::FaceAwayFromPlayer() {
  const Distance d = DistanceToPlayerFacing(*this);
  if (d.dx == 0 && d.dy == 0) return;
  const MapRules& r = Rules();
  // Diagonals need mode 8 and edit version 220 or later here, whereas facing toward the player has
  // no such condition. Otherwise equal distances fall to the vertical branch.
  if (r.moveDirectionMode == 8 && r.editVersion >= 220 && WithinThreeToOne(d)) {
    if (d.dx <= 0 && d.dy <= 0) FaceUpLeft();
    else if (d.dx <= 0) FaceDownLeft();
    else if (d.dy <= 0) FaceUpRight();
    else FaceDownRight();
  } else if (std::llabs(d.dy) >= std::llabs(d.dx)) {
    FaceDirection(d.dy <= 0 ? 8 : 2);
  } else {
    FaceDirection(d.dx <= 0 ? 4 : 6);
  }
}

// The offset points from the character to the goal, the opposite sign of Distance: positive dx is
// right, negative dy is up.
void Game_Character::FaceTowardOffset(std::int32_t dx, std::int32_t dy) {
  if (directionFix) return;
  const double angle = std::atan2(static_cast<double>(dx), static_cast<double>(-dy));
  // The angle is in tenths of a degree, clockwise from up. Adding 3600 keeps it positive before
  // the remainder, and 225 centres each 450 wide sector on its direction. For (1, 0) this gives
  // 900 + 225 = 1125, sector 2, right. Up is split over sectors 0 and 8, and a zero offset also
  // lands in sector 0.
  const std::int32_t a = static_cast<std::int32_t>(angle / M_PI * 1800.0 + 3600.0) % 3600 + 225;
  const std::int32_t sector = a / 450;
  if (eightDirections) {
    switch (sector) {
      case 0: case 8: FaceDirection(8); break;
      case 1: FaceUpRight(); break;
      case 2: FaceDirection(6); break;
      case 3: FaceDownRight(); break;
      case 4: FaceDirection(2); break;
      case 5: FaceDownLeft(); break;
      case 6: FaceDirection(4); break;
      case 7: FaceUpLeft(); break;
      default: break;
    }
  } else if (Rules().editVersion >= 331) {
    // With four directions the downward diagonals count as down and the upward ones as up. Below
    // edit version 331 such a character does not turn here.
    if (sector == 2) FaceDirection(6);
    else if (sector >= 3 && sector <= 5) FaceDirection(2);
    else if (sector == 6) FaceDirection(4);
    else FaceDirection(8);
  }
}

// A zero d would step right or down, so callers pass an axis that has a distance.
void Game_Character::StepTowardAxis(bool horizontal, std::int32_t d) {
  // d is own minus target: a positive distance steps toward smaller coordinates.
  if (horizontal) MoveCharacterInDirection(d < 1 ? 6 : 4, true);
  else MoveCharacterInDirection(d < 1 ? 2 : 8, true);
}

void Game_Character::StepAwayAxis(bool horizontal, std::int32_t d) {
  if (horizontal) MoveCharacterInDirection(d < 1 ? 4 : 6, true);
  else MoveCharacterInDirection(d < 1 ? 8 : 2, true);
}

// The pursuit step toward a target at distance (dx, dy), by the movement mode.
void Game_Character::PursueDistance(std::int32_t dx, std::int32_t dy) {
  const std::int32_t mode = Rules().moveDirectionMode;
  if (mode == 8) {
    // Lets MoveDiagonal fall back to one axis when the full diagonal is blocked.
    pursuitSlide = 1;
    if (dx != 0 && dy != 0) {
      if (dx < 1 && dy < 1) MoveCharacterDownRight(true);
      else if (dx < 1) MoveCharacterUpRight(true);
      else if (dy < 1) MoveCharacterDownLeft(true);
      else MoveCharacterUpLeft(true);
    } else if (dx != 0) {
      StepTowardAxis(true, dx);
    } else {
      StepTowardAxis(false, dy);
    }
  } else if (mode == 4) {
    std::int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    // Equal distances are settled by a draw that lengthens one axis by 1; only the comparison uses
    // these values, not the step.
    if (ax == ay) {
      if (Draw() % 2 != 0) ay += 1;
      else ax += 1;
    }
    if (ax > ay) {
      StepTowardAxis(true, dx);
      // The shorter axis is tried only when the first step did not set the character moving. With
      // d = (-6, 2) that means right first, then up if right is blocked.
      if (!CheckCharacterMoving() && dy != 0) StepTowardAxis(false, dy);
    } else {
      StepTowardAxis(false, dy);
      if (!CheckCharacterMoving() && dx != 0) StepTowardAxis(true, dx);
    }
  }
}

void Game_Character::StepTowardPlayer() {
  const Game_Character& p = ThePlayer();
  // Uses the player's plain cell, without the quarter-tile adjustment of the face operations.
  const Distance d = DistanceTo(*this, p.x, p.y);
  if (d.dx == 0 && d.dy == 0) return;
  PursueDistance(d.dx, d.dy);
}

void Game_Character::StepAwayFromPlayer() {
  const Game_Character& p = ThePlayer();
  const Distance d = DistanceTo(*this, p.x, p.y);
  if (d.dx == 0 && d.dy == 0) return;
  const MapRules& r = Rules();
  if (r.moveDirectionMode == 8 && r.editVersion >= 220) {
    pursuitSlide = 1;
    if (d.dx == 0) {
      MoveCharacterInDirection(d.dy < 1 ? 8 : 2, true);
    } else if (WithinThreeToOne(d)) {
      if (d.dx < 1 && d.dy < 1) MoveCharacterUpLeft(true);
      else if (d.dx < 1) MoveCharacterDownLeft(true);
      else if (d.dy < 1) MoveCharacterUpRight(true);
      else MoveCharacterDownRight(true);
    } else if (std::llabs(d.dy) >= std::llabs(d.dx)) {
      StepAwayAxis(false, d.dy);
    } else {
      StepAwayAxis(true, d.dx);
    }
    return;
  }
  // Reached in every mode other than 8, and in mode 8 before edit version 220: the longer axis
  // first, then the other if nothing moved.
  std::int64_t ax = std::llabs(d.dx), ay = std::llabs(d.dy);
  if (ax == ay) {
    if (Draw() % 2 != 0) ay += 1;
    else ax += 1;
  }
  if (ay < ax) {
    StepAwayAxis(true, d.dx);
    if (!CheckCharacterMoving() && d.dy != 0) StepAwayAxis(false, d.dy);
  } else {
    StepAwayAxis(false, d.dy);
    if (!CheckCharacterMoving() && d.dx != 0) StepAwayAxis(true, d.dx);
  }
}

// False means there is no target or the character already stands on it. True only says there was a
// distance to cover: the step may have been blocked, and a mode other than 4 or 8 makes none.
bool Game_Character::StepTowardTarget(bool byCharacter, std::int32_t a, std::int32_t b) {
  MapWorld& world = GetMapWorld();
  Distance d;
  if (byCharacter) {
    if (world.manager.events.empty()) return false;
    const Game_Character* target = nullptr;
    // Ids from 0 up are events, -2 is the player, and -3 downward are followers, so -5 is
    // followers[2]. -1 matches no branch and leaves the target null.
    if (a >= 0) {
      target = world.manager.FindEvent(a);
    } else if (a == -2) {
      target = &world.player;
    } else if (a <= -3) {
      const std::int64_t index = -3LL - a;
      if (index < static_cast<std::int64_t>(world.followers.size())) {
        target = &world.followers[static_cast<std::size_t>(index)];
      }
    }
    // A target that is not there (an event not on this map, a follower beyond the list, the
    // character itself) gives no step.
    if (target == nullptr) return false;
    const std::int32_t more = target->pixelOffsetX >= Rules().tileSize / 4 ? 1 : 0;
    d = DistanceTo(*this, target->x + more, target->y + more);
  } else {
    const MapManager& map = world.manager;
    d = DistanceTo(*this, HeldHalfTiles(HalfTilesOf(a, false), map.GetMapWidth()),
                   HeldHalfTiles(HalfTilesOf(b, false), map.GetMapHeight()));
  }
  if (d.dx == 0 && d.dy == 0) return false;
  const std::int32_t mode = Rules().moveDirectionMode;
  if (mode != 8 && mode != 4) return true;
  if (mode == 4) {
    // Ties as in the pursuit of the player; the longer axis first, vertical when |dx| < |dy|.
    std::int64_t ax = std::llabs(d.dx), ay = std::llabs(d.dy);
    if (ax == ay) {
      if (Draw() % 2 != 0) ay += 1;
      else ax += 1;
    }
    if (ax < ay) {
      StepTowardAxis(false, d.dy);
      if (!CheckCharacterMoving() && d.dx != 0) StepTowardAxis(true, d.dx);
    } else {
      StepTowardAxis(true, d.dx);
      if (!CheckCharacterMoving() && d.dy != 0) StepTowardAxis(false, d.dy);
    }
    return true;
  }
  PursueDistance(d.dx, d.dy);
  return true;
}

}  // namespace engine
