// The move-route interpreters: one command at a time from the running route (any character)
// or from the page route (a map event's custom movement); setting commands run on in the same
// call, one step or turn ends it.
#include "engine/map/MoveRoutes.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/data/VariableStore.h"
#include "engine/map/GameEvent.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapWorld.h"

namespace engine {

namespace {

std::int32_t Draw() { return Outside().random(); }

bool InRange(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; }

bool IsMoveCode(std::int32_t code) {
  return code <= 7 || (code >= 16 && code <= 21) || code == 53 || code == 54;
}
bool IsTurnCode(std::int32_t code) { return (code >= 8 && code <= 15) || (code >= 22 && code <= 27); }

// The argument conversion before a command runs. eventRoute: the page route of a map event.
void ConvertArguments(const Game_Character& c, MoveCommand& command, bool eventRoute) {
  // The caller passes a copy of the command, so the stored route keeps its own numbers. Numbers
  // from 1100000 are relative to the character: for character 12, 1100003 becomes 1000000 + 120 +
  // 3 = 1000123. In a running route the player and the followers have no such variables and get 0.
  for (std::int32_t& a : command.args) {
    if (InRange(a, 1100000, 1199999)) {
      if (!eventRoute && (c.isPlayer || c.ghost)) a = 0;
      else a = 1000000 + c.characterId * 10 + a % 10;
    } else if (InRange(a, 9190000, 9199999)) {
      a = 9100000 + c.characterId * 10 + a % 10;
    } else if (InRange(a, 1600000, 1699999)) {
      // For a running route CheckMoveRoute makes this report; here the argument just becomes 0.
      if (eventRoute) {
        Outside().reportError(MapUiText("[動作指定]ではコモンセルフ変数を利用できません。"),
                              Outside().processingPoint(), "");
      }
      a = 0;
    }
  }
}

// A command with too few arguments reads the lacking ones as 0.
std::int32_t Arg(const MoveCommand& command, std::size_t i) {
  return i < command.args.size() ? command.args[i] : 0;
}
std::int32_t Value(const MoveCommand& command, std::size_t i) {
  return Outside().getVariable(Arg(command, i));
}

// Leaves a request for the map manager; the pages are not changed while the route is still
// running.
void RequestPageRefresh() { TheMap().pageRefreshRequest = 1; }

// The four straight directions come first in the table, so two random bits choose among them and
// three bits among all eight: a draw ending in 5 gives 3, down-right. In another mode no number is
// drawn and no step is made.
void StepByDirectionMode(Game_Character& c, bool event) {
  static constexpr std::int32_t kEight[8] = {2, 4, 6, 8, 1, 3, 7, 9};
  const std::int32_t mode = Rules().moveDirectionMode;
  std::int32_t d = 0;
  if (mode == 8) d = kEight[Draw() & 7];
  else if (mode == 4) d = kEight[Draw() & 3];
  else return;
  // The cast relies on the caller: event may be true only for a character that really is a
  // Game_Event.
  if (event) static_cast<Game_Event&>(c).EventMoveInDirection(d, true);
  else c.MoveCharacterInDirection(d, true);
}

void StepForward(Game_Character& c, bool event) {
  const std::int32_t d = c.direction;
  // Directions follow the number pad, where 5 is the middle and leads nowhere.
  if (d < 1 || d > 9 || d == 5) return;
  if (event) static_cast<Game_Event&>(c).EventMoveInDirection(d, true);
  else c.MoveCharacterInDirection(d, true);
}

// One move-group command; false when a target step reports that it cannot be made.
bool RunMove(Game_Character& c, const MoveCommand& command, bool event) {
  static constexpr std::int32_t kStraight[8] = {2, 4, 6, 8, 1, 3, 7, 9};
  const std::int32_t code = command.code;
  if (code <= 7) {
    if (event) static_cast<Game_Event&>(c).EventMoveInDirection(kStraight[code], true);
    else c.MoveCharacterInDirection(kStraight[code], true);
    return true;
  }
  switch (code) {
    case 16:
      if (event) EventRandomStep(static_cast<Game_Event&>(c));
      else StepByDirectionMode(c, false);
      return true;
    case 17:
      if (event) EventStepTowardPlayer(static_cast<Game_Event&>(c));
      else c.StepTowardPlayer();
      return true;
    case 18: c.StepAwayFromPlayer(); return true;
    case 19:
      if (event) EventStepForward(static_cast<Game_Event&>(c));
      else StepForward(c, false);
      return true;
    case 20: c.StepBackward(); return true;
    case 21: c.JumpCharacter(Value(command, 0), Value(command, 1)); return true;
    // The two target steps are the only commands that can answer false, which makes the route pass
    // over them.
    case 53: return c.StepTowardTarget(true, Value(command, 0), 0);
    case 54: return c.StepTowardTarget(false, Value(command, 0), Value(command, 1));
    default: return true;
  }
}

void RunTurn(Game_Character& c, std::int32_t code) {
  switch (code) {
    case 8: case 9: case 10: case 11: {
      static constexpr std::int32_t kFace[4] = {2, 4, 6, 8};
      // A fixed direction ignores the turn and leaves the idle count alone, but the route still
      // goes on to its next command.
      if (!c.directionFix) {
        c.direction = static_cast<std::int16_t>(kFace[code - 8]);
        c.idleTicks = 0;
      }
      break;
    }
    case 12: c.FaceDownLeft(); break;
    case 13: c.FaceDownRight(); break;
    case 14: c.FaceUpLeft(); break;
    case 15: c.FaceUpRight(); break;
    case 22: c.TurnClockwise(); break;
    case 23: c.TurnAnticlockwise(); break;
    case 24: c.TurnRandomly(); break;
    case 25: c.FaceRandomDirection(); break;
    case 26: c.FaceTowardPlayer(); break;
    case 27: c.FaceAwayFromPlayer(); break;
    default: break;
  }
}

// A setting command; true when it ends the call (a positive wait).
bool RunSetting(Game_Character& c, const MoveCommand& command) {
  switch (command.code) {
    case 28:
      // The first argument is the number of the variable to write and is used as it is; the second
      // is read through the variable store.
      Outside().setVariable(Arg(command, 0), Value(command, 1));
      RequestPageRefresh();
      break;
    // Speed, frequency and animation speed take the argument itself, without a look into the
    // variable store.
    case 29: c.moveSpeed = static_cast<std::int16_t>(Arg(command, 0)); break;
    case 30: c.moveFrequency = static_cast<std::int16_t>(Arg(command, 0)); break;
    case 31: c.animationSpeed = static_cast<std::int16_t>(Arg(command, 0)); break;
    case 32: c.steppingAnimation = 1; break;
    case 33: c.steppingAnimation = 0; break;
    case 34: c.walkingAnimation = 1; break;
    case 35: c.walkingAnimation = 0; break;
    case 36: c.directionFix = 1; break;
    case 37: c.directionFix = 0; break;
    case 38: c.passThrough = 1; break;
    case 39: c.passThrough = 0; break;
    case 40: c.displayOption = 1; break;
    case 41: c.displayOption = 0; break;
    case 44: c.SetCharacterGraphic(Outside().systemString(8, Value(command, 0), 0)); break;
    case 45: c.opacity = static_cast<std::int16_t>(std::clamp(Value(command, 0), 0, 255)); break;
    case 46: Outside().playSound(2, Value(command, 0), 1); break;
    case 47:
      c.waitTicks = Value(command, 0);
      // A wait of 0 or less does not end the call, and the next command runs at once.
      if (c.waitTicks > 0) return true;
      break;
    case 48: c.step = 1; break;
    case 49: c.step = 2; break;
    // The codes are not in one run: 50 to 52 give patterns 0 to 2, and 56 and 57 give 3 and 4.
    case 50: case 51: case 52: case 56: case 57: {
      const std::int16_t p = static_cast<std::int16_t>(command.code <= 52 ? command.code - 50 : command.code - 53);
      c.standingPattern = p;
      // From edit version 306 the pattern in use changes at once as well; below that only the
      // standing pattern is set.
      if (Rules().editVersion >= 306) c.pattern = p;
      break;
    }
    case 55:
      Outside().setVariable(Arg(command, 0), Outside().getVariable(Arg(command, 0)) + Value(command, 1));
      RequestPageRefresh();
      break;
    case 58: c.height = Value(command, 0); break;
    default: break;
  }
  return false;
}

void Advance(Game_Character& c) { c.runningStep = static_cast<std::int16_t>(c.runningStep + 1); }

// Runs commands until a move, a turn, a positive wait or the end of the route. A repeating route
// also returns at its end, so one made of settings alone cannot keep this loop running for ever.
void RunRouteSteps(Game_Character& c, bool event) {
  while (true) {
    const std::int32_t count = static_cast<std::int32_t>(c.runningRoute.commands.size());
    // While a wait is left nothing runs; the count is lowered elsewhere.
    if (c.runningStep > count || c.runningStep < 0 || c.waitTicks > 0) return;
    if (c.runningStep == count) {
      if (c.runningRoute.routeFlags & 1) {
        c.runningStep = 0;
      } else {
        // A route given by a command has ended: the route it displaced comes back at the step
        // where it stood. The saved commands are cleared after the copy, not before.
        if (c.routeDriven) {
          c.routeDriven = 0;
          c.routeGiver = {-1, -1, -1};
          c.runningRoute = c.savedRoute;
          c.runningStep = c.savedStep;
          c.savedRoute.commands.clear();
        }
        c.idleTicks = 0;
      }
      return;
    }
    // A copy, because the conversion rewrites the arguments for this character.
    MoveCommand command = c.runningRoute.commands[static_cast<std::size_t>(c.runningStep)];
    ConvertArguments(c, command, event);
    if (IsMoveCode(command.code)) {
      if (!RunMove(c, command, event)) {
        Advance(c);
        return;
      }
      // A step that did not start is tried again at the next call, so a blocked character waits at
      // this command. Route flag 2 passes over it instead.
      if ((c.runningRoute.routeFlags & 2) || c.CheckCharacterMoving() || c.IsJumping()) Advance(c);
      return;
    }
    if (IsTurnCode(command.code)) {
      RunTurn(c, command.code);
      Advance(c);
      return;
    }
    const bool ends = RunSetting(c, command);
    // The route moves on before the return; otherwise a wait would start again each time it ran
    // out.
    Advance(c);
    if (ends) return;
  }
}

// A route given by a command runs on in later frames, outside the turn of the event that gave
// it: its reports name that command. A map event's own route names the event, as the route's
// check does when the page is set up.
void RunRoute(Game_Character& c, bool event) {
  // The scope lives until this function returns, so it covers the reports made while the commands
  // run.
  std::optional<ReportPointScope> point;
  if (c.routeDriven && c.routeGiver[2] != -1) {
    point.emplace(c.routeGiver[0], c.routeGiver[1], c.routeGiver[2]);
  } else if (event && !c.routeDriven) {
    point.emplace(c.characterId, -1, -1);
  }
  RunRouteSteps(c, event);
}

}  // namespace

// Passes false even when the character is a map event, so a running route uses the plain character
// steps and not the event ones. RouteNoWaitFlag lets the next command start before the current
// step or jump is over.
void ExecuteMoveRouteStep(Game_Character& c) {
  if (!World().RouteNoWaitFlag && (c.IsJumping() || c.CheckCharacterMoving())) return;
  RunRoute(c, false);
}

void RunEventCustomRoute(Game_Event& event) {
  if (event.IsJumping() || event.CheckCharacterMoving()) return;
  RunRoute(event, true);
}

// Reports arguments and settings the character cannot use, without changing the route;
// ConvertArguments sets such arguments to 0 when the command runs.
void CheckMoveRoute(const Game_Character& c) {
  for (const MoveCommand& command : c.runningRoute.commands) {
    for (const std::int32_t a : command.args) {
      if (InRange(a, 1100000, 1199999) && (c.isPlayer || c.ghost)) {
        Outside().reportError(MapUiText("[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。"),
                              Outside().processingPoint(), "");
      } else if (InRange(a, 1600000, 1699999)) {
        Outside().reportError(MapUiText("[動作指定]ではコモンセルフ変数を利用できません。"),
                              Outside().processingPoint(), "");
      }
    }
    MapWorld& world = GetMapWorld();
    // Needs a follower, test play and the party line together. The flag belongs to the world and
    // not to the character, so one report silences it for all followers.
    if (command.code == 29 && !command.args.empty() && c.ghost && Rules().testPlay &&
        world.screen.partyLine && world.followerSpeedWarningPending) {
      Outside().reportError(
          MapUiText("[動作指定]ﾃｽﾄ専用ｴﾗｰ(初回のみ): 隊列ON時に仲間に対して「移動速度の設定」はできません(主人公の速度が使われます)。"),
          Outside().processingPoint(), "");
      world.followerSpeedWarningPending = false;
    }
  }
}

void EventRandomStep(Game_Event& event) { StepByDirectionMode(event, true); }
void EventStepForward(Game_Event& event) { StepForward(event, true); }

void MoveRandomly(Game_Event& event) {
  // Of six outcomes, four are a random step, one a step forward, and one no step but a fresh idle
  // count.
  const std::int32_t r = Draw() % 6;
  if (r <= 3) EventRandomStep(event);
  else if (r == 4) EventStepForward(event);
  else event.idleTicks = 0;
}

namespace {

struct Gap {
  std::int32_t dx, dy;
};

// The event's place minus the player's, so a positive dx means the player is to the left and a
// positive dy above. Places are in half tiles, which makes a map 20 tiles wide 40 long for
// LoopDistance.
Gap GapToPlayer(const Game_Character& c) {
  const MapManager& map = TheMap();
  const Game_Character& p = ThePlayer();
  return {LoopDistance(c.x - p.x, 2 * map.GetMapWidth(), map.loopsHorizontally != 0),
          LoopDistance(c.y - p.y, 2 * map.GetMapHeight(), map.loopsVertically != 0)};
}

}  // namespace

void ApproachPlayer(Game_Event& event) {
  const Gap g = GapToPlayer(event);
  // Near means that both gaps together are below 20 half tiles, or ten tiles: gaps of 12 and 7
  // count, 12 and 8 do not. Even when near, two outcomes of six are not aimed at the player.
  if (std::llabs(g.dx) + std::llabs(g.dy) < 20) {
    const std::int32_t r = Draw() % 6;
    if (r <= 3) EventStepTowardPlayer(event);
    else if (r == 4) EventRandomStep(event);
    else EventStepForward(event);
  } else {
    EventRandomStep(event);
  }
}

// Does nothing when the event already stands on the player's place, so below at least one gap is
// not 0.
void EventStepTowardPlayer(Game_Event& event) {
  const Gap g = GapToPlayer(event);
  if (g.dx == 0 && g.dy == 0) return;
  const std::int32_t mode = Rules().moveDirectionMode;
  const std::int32_t h = g.dx > 0 ? 4 : 6;
  const std::int32_t v = g.dy > 0 ? 8 : 2;
  if (mode == 8) {
    event.pursuitSlide = 1;
    if (g.dx != 0 && g.dy != 0) {
      // Joins the two directions into a diagonal: with dx 6 and dy -2 the player is left and
      // below, h is 4 and v is 2, and the step goes to 1.
      event.EventMoveInDirection(v == 8 ? (h == 4 ? 7 : 9) : (h == 4 ? 1 : 3), true);
    } else if (g.dy == 0) {
      event.EventMoveInDirection(h, true);
    } else {
      event.EventMoveInDirection(v, true);
    }
  } else if (mode == 4) {
    std::int64_t ax = std::llabs(g.dx), ay = std::llabs(g.dy);
    // Equal gaps would always favour one axis, so a random bit lengthens one of them. A number is
    // drawn only in this case.
    if (ax == ay) {
      if (Draw() & 1) ay += 1;
      else ax += 1;
    }
    // The longer gap is tried first. If that step did not start, the other axis is tried, provided
    // it has a gap to close, which can lead the event around an obstacle.
    if (ax > ay) {
      event.EventMoveInDirection(h, true);
      if (!event.CheckCharacterMoving() && g.dy != 0) event.EventMoveInDirection(v, true);
    } else {
      event.EventMoveInDirection(v, true);
      if (!event.CheckCharacterMoving() && g.dx != 0) event.EventMoveInDirection(h, true);
    }
  }
}

}  // namespace engine
