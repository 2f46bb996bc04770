// Character movement: the per-frame update that slides a character toward its cell, the
// jump arc, the walking cycle, the shake and the display cycle; the step test against the
// map, the events and the player; the single steps, the jump and the pixel shift.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/MapCoordinates.h"
#include "engine/map/GameCharacter.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapWorld.h"
#include "engine/map/MoveRoutes.h"

namespace engine {

namespace {

// Moves characters over a grid of half-tile cells and brings their drawn position after them. A
// step tests the target with CanCharacterStep and changes x and y at once; later calls of
// UpdateCharacter then slide or arc fineX and fineY, held in quarter pixels, toward that cell. A
// pixel shift instead moves cell, offset and fine position together. Code that changes y calls
// NoteRowChanged afterwards, since the step test looks events up by row.
std::int32_t Mod(std::int32_t v, std::int32_t n) { return n > 0 ? ((v % n) + n) % n : v; }

void AdjustIntervalsOnce(MapRules& r) {
  // The rules are shared by all characters and this runs on every update, so without the flag the
  // intervals would shrink again each time. Intervals of 12 become 6 for speeds 1 to 4, 8 for
  // speed 5 and 9 for speed 6.
  if (r.intervalsAdjusted || r.patternCount != 5) return;
  r.intervalsAdjusted = true;
  for (std::size_t i = 1; i <= 4; ++i) r.animationIntervals[i] /= 2;
  r.animationIntervals[5] = r.animationIntervals[5] * 2 / 3;
  r.animationIntervals[6] = r.animationIntervals[6] * 3 / 4;
}

}  // namespace

// Position comes first, then the effect counters and the walking pattern, then the route. A step
// the route starts here therefore begins to slide on the next update.
void Game_Character::UpdateCharacter() {
  MapRules& r = Rules();
  AdjustIntervalsOnce(r);
  const std::int32_t tile = r.tileSize;
  if (jumpTicksLeft > 0) {
    const std::int32_t t = std::max(0, jumpTicksLeft - r.frameTicks);
    jumpTicksLeft = t;
    const std::int64_t tx = (static_cast<std::int64_t>(x) * tile + 2 * pixelOffsetX) * 2;
    const std::int64_t ty = (static_cast<std::int64_t>(y) * tile + 2 * pixelOffsetY) * 2;
    // Covers an equal share of the remaining way each tick and lands exactly on the target at t =
    // 0. From 0 to 90 with t at 2, 1, 0 the position is 30, 60, 90. The product is taken in 64
    // bits because position times ticks can outgrow 32.
    fineX = static_cast<std::int32_t>((static_cast<std::int64_t>(fineX) * t + tx) / (t + 1));
    fineY = static_cast<std::int32_t>((static_cast<std::int64_t>(fineY) * t + ty) / (t + 1));
  } else if (CheckCharacterMoving() || shifted) {
    SlideCharacter();
  } else {
    UpdateStandingAnimation();
  }
  if (effects[4] > 0) effects[4] -= 1;
  if (cycle[1] > 0) {
    // With a length of 10, mode 0 counts 0 to 19 and mode 1 counts 0 to 9; another mode holds the
    // position. The length test above also keeps the remainder from dividing by zero.
    if (cycle[3] == 0) cycle[2] = (cycle[2] + 1) % (2 * cycle[1]);
    else if (cycle[3] == 1) cycle[2] = (cycle[2] + 1) % cycle[1];
  }
  if (shakeCount < 1) {
    shakeOffsetX = shakeOffsetY = 0;
  } else {
    // At least 1, because it divides the amplitudes below.
    const std::int32_t f = std::max(1, shakeHalfPeriod);
    const std::int32_t l = shakeTimer;
    std::int32_t ox, oy;
    // The timer runs from 2f down to 1, so the offset grows to the full amplitude at f and shrinks
    // again. With f = 4 and amplitude 8, timers 8, 6, 4, 2 give 0, 4, 8, 4.
    if (l >= f) {
      ox = shakeAmplitudeX - shakeAmplitudeX * (l - f) / f;
      oy = shakeAmplitudeY - shakeAmplitudeY * (l - f) / f;
    } else {
      ox = l * shakeAmplitudeX / f;
      oy = l * shakeAmplitudeY / f;
    }
    // Odd and even counts swing to opposite sides, so successive swings alternate.
    const std::int32_t sign = (shakeCount % 2 != 0) ? 1 : -1;
    shakeOffsetX = sign * ox;
    shakeOffsetY = sign * oy;
    shakeTimer -= 1;
    if (shakeTimer <= 0) {
      // From 100000 up the count only flips between an even number and the next odd one, so the
      // shake goes on without end and still alternates sides.
      if (shakeCount < 100000) shakeCount -= 1;
      else shakeCount = (shakeCount % 2 == 0) ? shakeCount + 1 : shakeCount - 1;
      shakeTimer = 2 * f;
    }
  }
  if (effects2[2] > 0) effects2[2] -= 1;
  if (animationTime > r.AnimationInterval(animationSpeed)) {
    // The short allowance on idleTicks keeps the walking cycle from snapping to the standing
    // pattern between two steps in a row.
    if (steppingAnimation || idleTicks <= r.frameTicks + moveGrace || animateStanding != 0) {
      AdvancePattern();
    } else {
      pattern = standingPattern;
      patternStep = 0;
    }
    animationTime = 0.0;
  }
  // The update that uses up the last of the wait does not run the route; the next one does.
  if (waitTicks > 0) {
    waitTicks -= r.frameTicks;
  } else if (!isPlayer && routeDriven) {
    ExecuteMoveRouteStep(*this);
  }
  // Older entries are filled before newer ones are overwritten; the other order would lose a frame
  // of history.
  movingTwoAgo = movingBefore;
  movingBefore = moving;
  deltaHistory[1] = deltaHistory[0];
  deltaHistory[0] = shiftDeltaX;
  deltaHistory[3] = deltaHistory[2];
  deltaHistory[2] = shiftDeltaY;
  if (r.editVersion >= 331) {
    // Lowered before it is renewed, so a shift leaves the full 4 for the next update's idle test.
    moveGrace = std::max(0, moveGrace - 1);
    if (shiftDeltaX != 0 || shiftDeltaY != 0) moveGrace = 4;
  }
}

void Game_Character::AdvancePattern() {
  const MapRules& r = Rules();
  const std::int32_t count = r.patternCount;
  if (r.patternCycleMode != 0 && count > 0) {
    // Plain wrap-around: with three patterns and base 0 the sequence is 1, 2, 0.
    patternStep = static_cast<std::int16_t>((patternStep + 1) % count);
    pattern = static_cast<std::int16_t>((patternBase + patternStep) % count);
  } else if (count == 3) {
    // Swings around the base over four steps: with base 1, steps 0 to 3 show 1, 2, 1, 0.
    patternStep = static_cast<std::int16_t>((patternStep + 1) % 4);
    pattern = static_cast<std::int16_t>(patternStep < 2 ? patternBase + patternStep
                                                        : patternBase - patternStep + 2);
  } else if (count == 5) {
    // Swings two patterns either way over eight steps: with base 2, steps 0 to 7 show 2, 3, 4, 3,
    // 2, 1, 0, 1.
    patternStep = static_cast<std::int16_t>((patternStep + 1) % 8);
    pattern = static_cast<std::int16_t>(patternStep < 5 ? patternBase - std::abs(2 - patternStep) + 2
                                                        : patternBase + std::abs(6 - patternStep) - 2);
  }
}

void Game_Character::SlideCharacter() {
  const MapRules& r = Rules();
  const MapScreenValues& screen = GetMapWorld().screen;
  const std::int32_t tile = r.tileSize;
  const std::int32_t s = r.Speed(isPlayer || ghost, moveSpeed) * r.frameTicks;
  const std::int32_t tx = (x * tile + 2 * pixelOffsetX) * 2;
  const std::int32_t ty = (y * tile + 2 * pixelOffsetY) * 2;
  // Used while both axes still have way to go; a speed of 16 at 70 percent gives 11. The minimum
  // of 1 keeps a slow character from stalling.
  const std::int32_t diagX = std::max(1, s * screen.diagonalPercentX / 100);
  const std::int32_t diagY = std::max(1, s * screen.diagonalPercentY / 100);
  // The min and max calls stop each axis on its target. Downward motion goes before the horizontal
  // and upward after it, and each looks at whether the other axis has arrived to pick full or
  // diagonal speed, so reordering them changes the speed on the frame an axis arrives.
  if (fineY < ty) fineY = fineX == tx ? std::min(fineY + s, ty) : std::min(fineY + diagY, ty);
  if (fineX > tx) {
    fineX = fineY == ty ? std::max(fineX - s, tx) : std::max(fineX - diagX, tx);
  } else if (fineX < tx) {
    fineX = fineY == ty ? std::min(fineX + s, tx) : std::min(fineX + diagX, tx);
  }
  if (fineY > ty) fineY = fineX == tx ? std::max(fineY - s, ty) : std::max(fineY - diagY, ty);
  if (x * tile * 2 < fineX - 4 * pixelOffsetX && fineY - 4 * pixelOffsetY == y * tile * 2) pursuitSlide = 0;
  // Idle time counts from the update of arrival. From edit version 335 every update still under
  // way sets it back to zero.
  if (fineX == tx && fineY == ty) idleTicks += r.frameTicks;
  else if (r.editVersion >= 335) idleTicks = 0;
  if (walkingAnimation) animationTime += r.frameTicks;
  else if (steppingAnimation) animationTime += 0.75 * r.frameTicks;
}

void Game_Character::UpdateStandingAnimation() {
  const MapRules& r = Rules();
  if (animateStanding == 1 && walkingAnimation) animationTime += r.frameTicks;
  else if (steppingAnimation) animationTime += 0.75 * r.frameTicks;
  else if (pattern != standingPattern) animationTime += r.frameTicks;
  if (!(idleCountHold && !idleCountKeep)) idleTicks += r.frameTicks;
}

bool Game_Character::CanCharacterStep(std::int32_t cx, std::int32_t cy, std::int32_t d) const {
  return CanStepPass(cx, cy, d, true);
}

// Tests the map edge, both tiles, the events and the player, in that order. A tall character
// moving by half tiles is tested a second time from the row above; firstPass keeps that from
// repeating.
bool Game_Character::CanStepPass(std::int32_t cx, std::int32_t cy, std::int32_t d,
                                 bool firstPass) const {
  MapWorld& world = GetMapWorld();
  MapManager& map = world.manager;
  const std::int32_t w2 = 2 * map.GetMapWidth(), h2 = 2 * map.GetMapHeight();
  std::int32_t gx = cx + DirectionDx(d, step);
  std::int32_t gy = cy + DirectionDy(d, step);
  // A character is two cells wide, so the last column is refused: on a map 20 tiles wide, gx may
  // be 0 to 38. Tall characters may reach one row above the top.
  if (!map.loopsHorizontally && (gx < 0 || gx >= w2 - 1)) return false;
  if (!map.loopsVertically && (gy < (extendedHeight ? -1 : 0) || gy >= h2 - 1)) return false;
  if (map.loopsHorizontally) gx = Mod(gx + w2, w2);
  if (map.loopsVertically) gy = Mod(gy + h2, h2);
  if (!passThrough) {
    // The tile left must open in direction d and the tile entered in the opposite one, 10 - d: a
    // step right (6) asks the target about 4.
    if (!map.CanPassTile(cx, cy, d, step, extendedHeight) ||
        !map.CanPassTile(gx, gy, 10 - d, step, extendedHeight)) {
      return false;
    }
    // The player and ghosts walk through events that have no graphic.
    const bool lenient = isPlayer || ghost;
    // Whether an event stands in the way of the target cell.
    const auto blocks = [&](const Game_Event& e) {
      if (e.characterId == characterId) return false;
      const std::int32_t ey = Mod(e.y + h2, h2);
      bool rows;
      if (e.extendedHeight) {
        // A tall event also fills the row above its own, so one at row 10 blocks targets in rows
        // 10 and 9. A tall character taking full steps is checked against the row above its target
        // as well.
        rows = ey == gy || ey == Mod(gy + 1, h2) || (step == 2 && extendedHeight && ey == Mod(gy - 1, h2));
      } else {
        rows = ey == Mod(gy, h2);
      }
      if (!rows) return false;
      const std::int32_t ex = Mod(e.x + w2, w2);
      // Characters two cells wide overlap when their columns differ by at most one: a target at 10
      // meets events at 9, 10 and 11.
      const bool columns = ex == Mod(gx - 1 + w2, w2) || ex == gx || ex == Mod(gx + 1, w2);
      if (!columns || e.passThrough) return false;
      return !lenient || e.HasGraphic();
    };
    // Only the rows gy - 1 to gy + 1 can hold such an event.
    if (map.EventsInRow(gy) != nullptr) {
      std::int32_t seen[3];
      for (std::int32_t k = 0; k < 3; ++k) {
        const std::int32_t row = Mod(gy - 1 + k + h2, h2);
        seen[k] = row;
        // On a very low map the wrapped rows can coincide, and each needs only one look.
        if ((k > 0 && seen[0] == row) || (k > 1 && seen[1] == row)) continue;
        // A list for row gy is taken to mean that its neighbours have lists too.
        for (const std::int32_t i : *map.EventsInRow(row)) {
          if (blocks(map.events[static_cast<std::size_t>(i)])) return false;
        }
      }
    } else {
      for (const Game_Event& e : map.events) {
        if (blocks(e)) return false;
      }
    }
    if (!isPlayer) {
      const Game_Character& p = world.player;
      const std::int32_t py = Mod(p.y + h2, h2);
      const bool rows = py == gy || (p.extendedHeight && Mod(p.y + h2 - 1, h2) == gy);
      const std::int32_t px = Mod(p.x + w2, w2);
      const bool columns = px == Mod(gx + 1, w2) || px == Mod(gx, w2) || px == Mod(gx - 1 + w2, w2);
      // The player stops only characters that have a graphic, and not while its own passThrough is
      // set.
      if (rows && columns && !p.passThrough && HasGraphic()) return false;
    }
  }
  if (firstPass && step == 1 && extendedHeight) return CanStepPass(cx, cy - 1, d, false);
  return true;
}

bool Game_Character::MoveStraight(std::int32_t d, bool turn) {
  // With turn set the character faces the obstacle even if the step then fails.
  if (turn && !directionFix) {
    direction = static_cast<std::int16_t>(d);
    idleTicks = 0;
  }
  if (!CanCharacterStep(x, y, d)) {
    // A blocked step left or up still closes the remaining pixel gap, leaving the character flush
    // with its cell.
    if (d == 4) pixelOffsetX = 0;
    if (d == 8) pixelOffsetY = 0;
    return false;
  }
  // A successful step faces d even when turn is false; only directionFix prevents it, which is
  // what StepBackward relies on.
  if (!directionFix) {
    direction = static_cast<std::int16_t>(d);
    idleTicks = 0;
  }
  x += DirectionDx(d, step);
  y += DirectionDy(d, step);
  NoteRowChanged();
  idleTicks = 0;
  // The trail the followers replay is the player's own business.
  if (isPlayer) RecordPlayerStep(d);
  lastStepDirection = d;
  // Pixel offsets reach right and down, so a step in one of those directions may push the offset
  // into a blocked cell. The result can then be false although the cell has changed.
  if (d == 2) return OffsetTest(false);
  if (d == 6) return OffsetTest(true);
  return true;
}

bool Game_Character::MoveCharacterDown(bool turn) { return MoveStraight(2, turn); }
bool Game_Character::MoveCharacterLeft(bool turn) { return MoveStraight(4, turn); }
bool Game_Character::MoveCharacterRight(bool turn) { return MoveStraight(6, turn); }
bool Game_Character::MoveCharacterUp(bool turn) { return MoveStraight(8, turn); }

bool Game_Character::MoveCharacterInDirection(std::int32_t d, bool turn) {
  switch (d) {
    case 1: return MoveCharacterDownLeft(turn);
    case 2: return MoveCharacterDown(turn);
    case 3: return MoveCharacterDownRight(turn);
    case 4: return MoveCharacterLeft(turn);
    case 6: return MoveCharacterRight(turn);
    case 7: return MoveCharacterUpLeft(turn);
    case 8: return MoveCharacterUp(turn);
    case 9: return MoveCharacterUpRight(turn);
    default: return false;
  }
}

// The offset test after a step: an offset into a cell that cannot be entered is dropped,
// and the step then reports false.
bool Game_Character::OffsetTest(bool horizontal) {
  if (horizontal) {
    if (pixelOffsetX > 0 && !CanCharacterStep(x, y, 6)) {
      pixelOffsetX = 0;
      return false;
    }
  } else if (pixelOffsetY > 0 && !CanCharacterStep(x, y, 2)) {
    pixelOffsetY = 0;
    return false;
  }
  return true;
}

// Takes one axis of a diagonal: the character moves by part but faces the diagonal d. Storing part
// lets MoveDiagonal favour the other axis next time.
void Game_Character::MoveInPart(std::int32_t part, std::int32_t d) {
  lastStepDirection = part;
  FaceCode(d);
  x += DirectionDx(part, step);
  y += DirectionDy(part, step);
  NoteRowChanged();
  idleTicks = 0;
  // The trail the followers replay is the player's own business.
  if (isPlayer) RecordPlayerStep(part);
}

bool Game_Character::MoveDiagonal(std::int32_t d, bool turn) {
  const std::int32_t v = d <= 3 ? 2 : 8;
  const std::int32_t h = (d == 1 || d == 7) ? 4 : 6;
  if (turn) FaceCode(d);
  const std::int32_t sy = DirectionDy(v, step), sx = DirectionDx(h, step);
  enum { kDiagonal, kVertical, kHorizontal } how;
  // Both ways round the corner must be open, vertical first and horizontal first, so a diagonal
  // never cuts past a blocked cell.
  if (CanCharacterStep(x, y, v) && CanCharacterStep(x, y + sy, h) && CanCharacterStep(x, y, h) &&
      CanCharacterStep(x + sx, y, v)) {
    lastStepDirection = d;
    FaceCode(d);
    x += sx;
    y += sy;
    NoteRowChanged();
    idleTicks = 0;
    if (isPlayer) RecordPlayerStep(d);
    how = kDiagonal;
  } else if (!(wallSlide || pursuitSlide)) {
    return false;
  } else if (lastStepDirection != v && CanCharacterStep(x, y, v)) {
    // Vertical is preferred unless the last step was already vertical, so sliding along an
    // obstacle alternates between the axes where both are open. The last branch returns to
    // vertical when horizontal is blocked.
    MoveInPart(v, d);
    how = kVertical;
  } else if (CanCharacterStep(x, y, h)) {
    MoveInPart(h, d);
    how = kHorizontal;
  } else if (CanCharacterStep(x, y, v)) {
    MoveInPart(v, d);
    how = kVertical;
  } else {
    return false;
  }
  bool ok = true;
  switch (d) {
    case 1:
      if (how == kDiagonal) ok = OffsetTest(false);
      else if (how == kVertical) { pixelOffsetX = 0; ok = OffsetTest(false); }
      else pixelOffsetY = 0;
      break;
    case 3:
      // The second test stands before the && so that it runs, and can drop its offset, even when
      // the first has failed.
      if (how == kDiagonal) { ok = OffsetTest(true); ok = OffsetTest(false) && ok; }
      else if (how == kVertical) ok = OffsetTest(false);
      else ok = OffsetTest(true);
      break;
    case 7:
      if (how == kVertical) pixelOffsetX = 0;
      else if (how == kHorizontal) pixelOffsetY = 0;
      break;
    case 9:
      if (how == kDiagonal) ok = OffsetTest(true);
      else if (how == kVertical) pixelOffsetX = 0;
      else { pixelOffsetY = 0; ok = OffsetTest(true); }
      break;
    default: break;
  }
  return ok;
}

void Game_Character::StepBackward() {
  static constexpr std::int32_t kBack[10] = {0, 9, 8, 7, 6, 0, 4, 3, 2, 1};
  const std::uint8_t fix = directionFix;
  // Holds the facing during the step, as a successful move would otherwise turn the character. The
  // former value is put back because it may have been set already.
  directionFix = 1;
  if (direction >= 1 && direction <= 9) MoveCharacterInDirection(kBack[direction], false);
  directionFix = fix;
}

std::int32_t Game_Character::JumpCharacter(std::int32_t dx, std::int32_t dy) {
  // Tiles of a route's values into half tiles; a far jump lands near the map, on the cell a
  // looping map gives it.
  const MapManager& map = TheMap();
  const std::int32_t cx = HeldHalfTiles(std::int64_t{dx} * step, map.GetMapWidth());
  const std::int32_t cy = HeldHalfTiles(std::int64_t{dy} * step, map.GetMapHeight());
  if ((cx != 0 || cy != 0) && !directionFix) {
    idleTicks = 0;
    // Equal distances face up or down. This comes before the landing test, so a refused jump still
    // turns the character.
    if (std::abs(cy) >= std::abs(cx)) direction = cy < 0 ? 8 : 2;
    else direction = cx < 0 ? 4 : 6;
  }
  // Only the landing cell is tested, not the cells jumped over, and a jump on the spot skips the
  // test. A refused jump returns 0.
  if ((cx != 0 || cy != 0) && !CanCharacterStep(x + cx, y + cy, 0)) return 0;
  if (walkingAnimation || steppingAnimation) pattern = standingPattern;
  animationTime = 0.0;
  savedDirection = 0;
  idleTicks = 0;
  x += cx;
  y += cy;
  NoteRowChanged();
  const std::int32_t root = static_cast<std::int32_t>(std::floor(std::sqrt(static_cast<double>(cx) * cx + static_cast<double>(cy) * cy)));
  // Longer jumps take more ticks and faster characters fewer. For (6, 8) the root is 10, and at
  // speed 3 l is (10 - 3 + 15) / 2 = 11, so the jump lasts 22 ticks.
  const std::int32_t l = std::max(0, (root - moveSpeed + 15) / 2);
  jumpHalf = l;
  jumpTicksLeft = 2 * l;
  return 2 * l;
}

void Game_Character::ShiftCharacterPosition(std::int32_t dx, std::int32_t dy) {
  const std::int32_t half = std::max(1, Rules().tileSize / 2);
  shiftTotalX += dx;
  shiftTotalY += dy;
  const std::int32_t keptStep = step;
  // A shift crosses one half-tile cell at a time, so the step test must use that size. The real
  // step is restored after both axes, and a return before then would lose it.
  step = 1;
  const std::int32_t oldFineX = fineX, oldFineY = fineY;
  if (dx > 0) {
    shifted = 1;
    while (true) {
      // When blocked, the offset is taken back so the character ends flush with its cell. An
      // offset in y overlaps the row below, so that row must be open in the next column too.
      if (!CanCharacterStep(x, y, 6) || (pixelOffsetY > 0 && !CanCharacterStep(x + 1, y, 2))) {
        fineX -= 4 * pixelOffsetX;
        pixelOffsetX = 0;
        break;
      }
      if (pixelOffsetX + dx < half) {
        pixelOffsetX += dx;
        fineX += 4 * dx;
        break;
      }
      x += 1;
      cellChangedByShift = 1;
      fineX += 4 * half;
      if (dx == half) break;
      // The rest may turn negative and still comes out right. With half = 16, offset 10 and dx 10,
      // x rises by one, dx becomes -6 and the offset ends at 4: 16 + 4 is 20 pixels, 10 more than
      // before.
      dx -= half;
    }
  } else if (dx < 0) {
    shifted = 1;
    while (dx != 0) {
      if (!CanCharacterStep(x, y, 4) || (pixelOffsetY > 0 && !CanCharacterStep(x - 1, y, 2))) {
        // A blocked shift left can still use up the offset but go no further: offset 5 with dx -8
        // moves 5 pixels.
        const std::int32_t m = std::max(dx, -pixelOffsetX);
        fineX += 4 * m;
        pixelOffsetX += m;
        break;
      }
      if (pixelOffsetX + dx >= 0) {
        pixelOffsetX += dx;
        fineX += 4 * dx;
        break;
      }
      x -= 1;
      cellChangedByShift = 1;
      fineX -= 4 * half;
      // With half = 16, offset 3 and dx -8, the character drops one cell and dx becomes 8, so the
      // offset ends at 11 and the net move is 8 pixels left.
      dx += half;
    }
  }
  // The vertical part starts from the cell and offset the horizontal part has just left.
  if (dy > 0) {
    shifted = 1;
    while (true) {
      if (!CanCharacterStep(x, y, 2) || (pixelOffsetX > 0 && !CanCharacterStep(x, y + 1, 6))) {
        fineY -= 4 * pixelOffsetY;
        pixelOffsetY = 0;
        break;
      }
      if (pixelOffsetY + dy < half) {
        pixelOffsetY += dy;
        fineY += 4 * dy;
        break;
      }
      y += 1;
      NoteRowChanged();
      cellChangedByShift = 1;
      fineY += 4 * half;
      if (dy == half) break;
      dy -= half;
    }
  } else if (dy < 0) {
    shifted = 1;
    while (dy != 0) {
      if (!CanCharacterStep(x, y, 8) || (pixelOffsetX > 0 && !CanCharacterStep(x, y - 1, 6))) {
        const std::int32_t m = std::max(dy, -pixelOffsetY);
        fineY += 4 * m;
        pixelOffsetY += m;
        break;
      }
      if (pixelOffsetY + dy >= 0) {
        pixelOffsetY += dy;
        fineY += 4 * dy;
        break;
      }
      y -= 1;
      NoteRowChanged();
      cellChangedByShift = 1;
      fineY -= 4 * half;
      dy += half;
    }
  }
  step = keptStep;
  // Records the pixels really moved, which may be fewer than asked for; UpdateCharacter reads them
  // for its history and grace count.
  shiftDeltaX += (fineX - oldFineX) / 4;
  shiftDeltaY += (fineY - oldFineY) / 4;
  if (isPlayer) FollowShiftWithScroll(oldFineX, oldFineY);
}

void Game_Character::FollowShiftWithScroll(std::int32_t oldFineX, std::int32_t oldFineY) {
  MapWorld& world = GetMapWorld();
  if (world.screen.scrollLock) return;
  MapManager& map = world.manager;
  const MapRules& r = Rules();
  const std::int32_t tile = r.tileSize;
  std::int32_t sx = fineX / 4 - map.scrollX / 4;
  std::int32_t sy = fineY / 4 - map.scrollY / 4;
  // On a looping map the scroll position can lie ahead of the character; whole map widths bring
  // the difference back to a positive screen position.
  if (map.loopsHorizontally && map.GetMapWidth() > 0) while (sx < 0) sx += map.GetMapWidth() * tile;
  if (map.loopsVertically && map.GetMapHeight() > 0) while (sy < 0) sy += map.GetMapHeight() * tile;
  // The left edge of a tile centred on the screen, in quarter pixels: a 640 pixel width and 32
  // pixel tile give 1216, which is 304 pixels.
  const std::int32_t cx = (r.screenWidth + 2 * world.screen.centreOffsetX - tile) * 2;
  const std::int32_t cy = (r.screenHeight + 2 * world.screen.centreOffsetY - tile) * 2;
  const std::int32_t movedX = fineX - oldFineX, movedY = fineY - oldFineY;
  // The map scrolls only when the player moves away from the centre on the side it is already on,
  // so walking back toward the centre leaves the view still.
  if (movedY > 0 && 4 * sy > cy) map.ScrollMapDown(movedY);
  if (movedX < 0 && 4 * sx < cx) map.ScrollMapLeft(-movedX);
  if (movedX > 0 && 4 * sx > cx) map.ScrollMapRight(movedX);
  if (movedY < 0 && 4 * sy < cy) map.ScrollMapUp(-movedY);
}

}  // namespace engine
