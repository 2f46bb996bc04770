/*
 * Runs a map event: picks the page in force, starts its commands on touch or by itself, moves it
 * and fades it out. SetupEventPage keeps two page numbers: currentPage for the commands, trigger
 * and contexts, and appliedPage for the looks and movement. They can differ for a while, because a
 * call with keepPage set changes the looks alone. The trigger checks do not run commands; they set
 * startRequest through RequestEventStart. A parallel page is the exception: it owns a context,
 * which UpdateEvent runs every frame after movement, looping and triggers.
 */
#include "engine/map/GameEvent.h"

#include <algorithm>

#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventRun.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapWorld.h"
#include "engine/map/MoveRoutes.h"

namespace engine {

namespace {

bool MainContextBusy() { return Outside().mainContextBusy(); }

}  // namespace

// An event without pages: PageCommands gives an empty list, and SetupEventPage finds no page to
// take up.
Game_Event::Game_Event() : record(MapEvent::WithoutPages{}) {
  passThrough = 1;
  characterId = record.eventId;
}

// The place must be final before SetupEventPage, because a page with the event-touch trigger
// compares it with the player's at once. passThrough stays 1 until a page brings its own flag.
Game_Event::Game_Event(std::int32_t mapIdArg, const MapEvent& recordArg)
    : mapId(mapIdArg), record(recordArg) {
  characterId = record.eventId;
  erased = 0;
  startRequest = 0;
  passThrough = 1;
  SetCharacterPosition(record.x, record.y, 0);
  // The start shift comes from the first page; a record without pages has none.
  if (!record.pages.empty()) {
    const std::uint8_t flags = record.pages[0].moveRoute.characterFlags;
    const std::int32_t tile = Rules().tileSize;
    // Half a tile up or left of the cell the record's place gave (clamped into the map).
    if (flags & 0x40) {
      // Row 0 gives y -1, outside the map; on a map that loops vertically UpdateEvent wraps it.
      // With 32-pixel tiles, tile row 5 is y 10, shifted to 9 with fineY 576.
      y -= 1;
      fineY = y * tile * 2;
    }
    if (flags & 0x80) {
      x -= 1;
      fineX = x * tile * 2;
    }
  }
  SetupEventPage(0);
}

// Gives the record's own list, not the compiled copy in commands. A page number out of range gets
// a shared empty list, so the reference stays valid.
const EventCommandList& Game_Event::PageCommands(std::int32_t page) const {
  static const EventCommandList kNone;
  if (page < 0 || static_cast<std::size_t>(page) >= record.pages.size()) return kNone;
  return record.pages[static_cast<std::size_t>(page)].commandList;
}

void Game_Event::SaveDirectionAndTurnTowardPlayer() {
  // Saved first, since the turn may overwrite direction.
  savedDirection = direction;
  FaceTowardPlayer();
}

void Game_Event::RestoreSavedDirection() {
  // Zero means that nothing is saved. A given route or a page that turns the event resets the
  // value to zero, so the old facing does not come back over the new one.
  if (savedDirection != 0 && !directionFix) direction = static_cast<std::int16_t>(savedDirection);
}

// In half tiles, like x. pageCopy keeps its old content when the event loses its page, so
// currentPage decides whether it may be read.
std::int32_t Game_Event::RangeX() const {
  if (currentPage < 0 || pageCopy.pageOptions.size() < 3) return 0;
  return pageCopy.pageOptions[1];
}

std::int32_t Game_Event::RangeY() const {
  if (currentPage < 0 || pageCopy.pageOptions.size() < 3) return 0;
  return pageCopy.pageOptions[2];
}

// With keepPage 0 both the commands and the looks change. With another value only the looks follow
// the conditions: commands, trigger and contexts stay, so a list already running goes on. A later
// call with 0 then catches up on the commands without applying the looks twice.
void Game_Event::SetupEventPage(std::int32_t keepPage) {
  const MapRules& r = Rules();
  std::int32_t b = -1;
  if (!erased) {
    // Tested from the last page down, so the highest page whose conditions hold wins: if pages 0
    // and 2 hold, page 2 is taken. An erased event skips the search and gets -1.
    for (std::int32_t i = static_cast<std::int32_t>(record.pages.size()) - 1; i >= 0; --i) {
      if (TestPageConditions(record.pages[static_cast<std::size_t>(i)], characterId,
                             Outside().getVariable)) {
        b = i;
        break;
      }
    }
  }
  // The fade keeps its page while it runs; once it has erased the event, the event is left
  // without a page, as a load of the erased event leaves it.
  if (r.editVersion < 323 || !EraseOrdered() || erased) {
    if (b == currentPage && b == appliedPage) return;
  } else {
    if (currentPage == appliedPage) return;
    b = currentPage;
  }
  bool changed = false;
  if (keepPage == 0 && b != currentPage) {
    if (b == -1) {
      currentPage = -1;
      startRequest = 0;
      appliedPage = -1;
      tileGraphic = -1;
      SetCharacterGraphic("");
      SetCharacterOverlayGraphic("", -1);
      moveType = 0;
      trigger = 0;
      commands.clear();
      contexts.clear();
      return;
    }
    pageCopy = record.pages[static_cast<std::size_t>(b)];
    startRequest = 0;
    const bool hadPage = currentPage >= 0;
    currentPage = b;
    changed = true;
    (void)hadPage;
  }
  if (b != appliedPage) {
    const std::int32_t previous = appliedPage;
    appliedPage = b;
    if (b < 0) {
      tileGraphic = -1;
      SetCharacterGraphic("");
      SetCharacterOverlayGraphic("", -1);
      moveType = 0;
    } else {
      const EventPage& page = record.pages[static_cast<std::size_t>(b)];
      // Bits from the lowest: stepping animation, walking animation, fixed direction, pass
      // through, display option, extended height. So 0x0A sets walking animation and pass through.
      const std::uint8_t flags = page.moveRoute.characterFlags;
      tileGraphic = page.graphicNumber;
      // While a rebuild is in progress, graphic, opacity and movement settings keep their present
      // values; direction, route and the remaining flags are still taken from the page.
      if (!World().rebuildInProgress) {
        SetCharacterGraphic(page.graphicFile);
        walkingAnimation = (flags >> 1) & 1;
        steppingAnimation = flags & 1;
        opacity = page.opacity;
        blendMode = page.blendMode;
        moveType = page.moveRoute.moveType;
        moveSpeed = page.moveRoute.moveSpeed;
        moveFrequency = page.moveRoute.moveFrequency;
        animationSpeed = page.moveRoute.animationSpeed;
      }
      // Needs an earlier page, so the first page applied sets the direction in any case.
      const bool keepDirection = page.pageOptions.size() >= 4 && page.pageOptions[3] != 0 && previous >= 0;
      if (r.editVersion >= 317) {
        if (keepDirection || direction == page.direction) {
          pageDirection = direction;
          if (!keepDirection) pattern = page.pattern;
        } else {
          direction = page.direction;
          savedDirection = 0;
          pageDirection = page.direction;
          pattern = page.pattern;
        }
        standingPattern = pattern;
      } else {
        // Older versions compare with the direction of the last page, not the present one. An
        // event turned left (4) between two pages that both face down (2) stays left here, while
        // the branch above turns it back to 2.
        if (!keepDirection && pageDirection != page.direction) {
          direction = pageDirection = page.direction;
          savedDirection = 0;
        }
        if (standingPattern != page.pattern) pattern = standingPattern = page.pattern;
      }
      // A forced route goes on running; the page's route waits in savedRoute for its turn.
      if (routeDriven) {
        savedRoute = page.moveRoute;
        savedStep = 0;
      } else {
        runningRoute = page.moveRoute;
        runningStep = 0;
        routeDriven = 0;
        // Reports of the check name this event.
        const ReportPointScope point(characterId, -1, -1);
        CheckMoveRoute(*this);
      }
      // Ends a fade in progress: with eraseLength -1, EraseOrdered is false again.
      eraseRemaining = eraseLength = -1;
      extendedHeight = (flags >> 5) & 1;
      directionFix = (flags >> 2) & 1;
      passThrough = (flags >> 3) & 1;
      displayOption = (flags >> 4) & 1;
      pageOptions = page.pageOptions;
      step = r.moveUnit == 1 ? 2 : 1;
    }
  }
  if (changed) {
    trigger = pageCopy.startType;
    commands = pageCopy.commandList;
    // Compiles the event's own copy; the record and pageCopy keep the page as loaded.
    CompileMapEventCommands(commands);
    contexts.clear();
    if (trigger == kTriggerParallel) {
      // The context is only prepared here. UpdateEvent finds it idle and starts it.
      contexts.emplace_back();
      ResetEventContext(contexts.back(), 0);
      contexts.back().parallel = 1;
    } else if (trigger == kTriggerEventTouch && !MainContextBusy()) {
      // Tests the touch now, so a player already standing at the event sets it off without either
      // of them moving.
      CheckEventTriggers();
    } else if (trigger == kTriggerAutorun) {
      RequestEventStart();
    }
  }
}

namespace {

// A command list holds its commands and the end marker (code -1).
bool HasCommands(const EventCommandList& list) {
  return std::any_of(list.begin(), list.end(), [](const EventCommand& c) { return c.code() != -1; });
}

}  // namespace

// An empty list or an ordered erase leaves startRequest as it was.
void Game_Event::RequestEventStart() {
  if (HasCommands(commands) && !EraseOrdered()) startRequest = 1;
}

// Divides the touch tests: a walkable event is tested where it stands by CheckEventTriggers, one
// that is not is tested where it is heading by CheckEventTouchAt.
bool Game_Event::IsEventWalkable() const {
  const bool free = !HasGraphic() || passThrough;
  if (!free) return false;
  return TheMap().CanPassTile(x, y, 0, Rules().moveUnit + 1, false);
}

void Game_Event::CheckEventTriggers() {
  if (MainContextBusy()) return;
  if (trigger == kTriggerEventTouch) {
    const Game_Character& p = ThePlayer();
    const std::int32_t hp = p.extendedHeight, rx = RangeX(), ry = RangeY();
    // With ranges 0 and the event at 10, 10 the player counts in columns 9 to 11. The rows are 10
    // alone for a plain player, 9 to 11 for one of extended height, and 9 to 10 when the event is
    // of extended height too.
    if (p.y >= y - ry - hp && y + ry >= p.y - (extendedHeight ? 0 : hp) && p.x >= x - rx - 1 &&
        p.x <= x + rx + 1 && !IsJumping() && IsEventWalkable()) {
      RequestEventStart();
    }
  } else if (trigger == kTriggerAutorun) {
    if (HasCommands(commands) && !EraseOrdered()) startRequest = 1;
  }
}

void Game_Event::CheckEventTouchAt(std::int32_t tx, std::int32_t ty) {
  if (MainContextBusy()) return;
  if (TheMap().FindEventIndex(characterId) < 0) return;
  if (trigger != kTriggerEventTouch) return;
  const Game_Character& p = ThePlayer();
  const std::int32_t hp = p.extendedHeight, rx = RangeX(), ry = RangeY();
  if (p.y >= ty - ry - hp && p.y - hp <= ty + ry && p.x >= tx - rx - 1 && p.x <= tx + rx + 1 &&
      !IsJumping() && !IsEventWalkable()) {
    RequestEventStart();
  }
}

bool Game_Event::EventMoveInDirection(std::int32_t d, bool turn) {
  const bool can = CanCharacterStep(x, y, d);
  // The touch is tested before the move, at the cell aimed for: from x 10 with step 2 to the
  // right, column 12. A free step needs the test only when a range could reach the player from
  // there.
  if (!can || RangeX() != 0 || RangeY() != 0) {
    CheckEventTouchAt(x + DirectionDx(d, step), y + DirectionDy(d, step));
  }
  return MoveCharacterInDirection(d, turn);
}

void Game_Event::UpdateEvent() {
  const MapRules& r = Rules();
  MapWorld& world = GetMapWorld();
  if (EraseOrdered() && !erased) {
    if (eraseRemaining <= 0) {
      // Graphics are cleared before erased is set, as both setters refuse an erased event.
      // SetupEventPage then finds no page and drops the commands and contexts.
      SetCharacterGraphic("");
      SetCharacterOverlayGraphic("", -1);
      erased = 1;
      SetupEventPage(0);
    }
    eraseRemaining -= r.frameTicks;
    // A fade of length 0 divides by 1. Otherwise opacity falls in proportion: from 255 over 60
    // ticks, with 30 left, it is 127. The product is taken in 64 bits so that it cannot overflow.
    const std::int32_t length = eraseLength == 0 ? 1 : eraseLength;
    opacity = static_cast<std::int16_t>(static_cast<std::int64_t>(eraseRemaining) * eraseOpacity / length);
  }
  UpdateCharacter();
  if ((world.screen.keepMovingDuringEvents || !MainContextBusy()) &&
      idleTicks > 20 * moveFrequency * moveFrequency) {
    if (moveType == 1) RunEventCustomRoute(*this);
    else if (moveType == 2) MoveRandomly(*this);
    else if (moveType == 3) ApproachPlayer(*this);
  }
  if (shiftTotalX != 0 && shiftTotalY != 0) {
    // A positive pixel offset already reaches past the cell to the right or down, so a shift left
    // or up runs into the cell's own column or row instead of the one before.
    const std::int32_t oy = pixelOffsetY >= 1 ? 1 : 0, ox = pixelOffsetX >= 1 ? 1 : 0;
    if (shiftTotalX > 0 && shiftTotalY > 0) CheckEventTouchAt(x + 1, y + 1);
    else if (shiftTotalX > 0) CheckEventTouchAt(x + 1, y - 1 + oy);
    else if (shiftTotalY > 0) CheckEventTouchAt(x - 1 + ox, y + 1);
    else CheckEventTouchAt(x - 1 + ox, y - 1 + oy);
  }
  const MapManager& map = world.manager;
  const std::int32_t tile = r.tileSize;
  const std::int32_t w2 = 2 * map.GetMapWidth(), h2 = 2 * map.GetMapHeight();
  if (map.loopsHorizontally && w2 > 0) {
    // Cell and fine position move by the same span, so a step under way goes on unbroken: on a map
    // 20 tiles wide with 32-pixel tiles, x -1 becomes 39 and fineX grows by 2560. The wrap waits
    // while the fine position still lies left of the cell.
    while (x < 0 && fineX >= x * tile * 2) {
      x += w2;
      fineX += map.GetMapWidth() * tile * 4;
    }
    while (x >= w2 && fineX <= x * tile * 2) {
      x -= w2;
      fineX -= map.GetMapWidth() * tile * 4;
    }
  }
  if (map.loopsVertically && h2 > 0) {
    while (y < 0 && fineY >= y * tile * 2) {
      y += h2;
      fineY += map.GetMapHeight() * tile * 4;
    }
    while (y >= h2 && fineY <= y * tile * 2) {
      y -= h2;
      fineY -= map.GetMapHeight() * tile * 4;
    }
  }
  CheckEventTriggers();
  if (!contexts.empty() && !EraseOrdered()) {
    EventContext& context = contexts.front();
    // Started again whenever it is found idle, which makes a parallel page repeat.
    if (context.Idle()) StartEventContext(context, &commands, record.eventId, -1);
    RunEventContext(context);
  }
  // Cleared at the end, since the touch test above reads the totals gathered up to this update.
  shifted = cellChangedByShift = 0;
  shiftTotalX = shiftTotalY = 0;
  shiftDeltaX = shiftDeltaY = 0;
}

}  // namespace engine
