// Command 130: the player's map transfer (a request the frame update carries out) or the
// placement of another character on the current map, with an optional screen transition.
#include "engine/core/EngineServices.h"
#include "engine/core/MapCoordinates.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/event/EventMapAccess.h"
#include "engine/event/EventSystemState.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/event/commands/MapCommandAccess.h"
#include "engine/event/commands/MapCommands.h"

namespace {

using datacmd::Arg;

constexpr std::int32_t kPlayerTarget = -1;
constexpr std::int32_t kRunningEventTarget = -2;
constexpr std::int32_t kSystemDbTarget = -10001;
constexpr std::int32_t kSystemDbPlaces = 7;  // System DB type of the transfer places

// The transition of argument 5 (bits 4-7): 1 and 2 capture the screen and start it; 2 also
// holds it (and the player's keys) until the context that ran the command ends its run.
void StartTransferTransition(EventContext& context, const EventCommand& command) {
  if (command.args.size() < 6) return;
  const std::int32_t t = (Arg(command, 5) >> 4) & 15;
  if (t != 1 && t != 2) return;
  if (t == 2) HoldTransitionFor(context);
  GetMapCommandServices().StartTransferTransition(t == 2);
}

}  // namespace

bool RunTransferCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t target = Arg(command, 1);
  const bool hasFlags = command.args.size() >= 6;
  const bool halfTiles = hasFlags && (Arg(command, 5) & 1) != 0;
  bool player = target == kPlayerTarget || target == kSystemDbTarget;
  bool fromValue = false;
  GameCharacterAccess* character = nullptr;
  if (target == kRunningEventTarget) {
    character = FindCharacterByRef(context, -1);
    if (character == nullptr) return true;
  } else if (!player) {
    const std::int32_t v = GetArgumentValue(context, target);
    if (v <= -1000) return true;
    if (v == -2) {
      player = true;
      fromValue = true;
    } else {
      character = FindCharacterByRef(context, v);
      if (character == nullptr) return true;
    }
  }

  if (!player) {
    GetMapCommandAccess().PlaceCharacter(*character, GetArgumentValue(context, Arg(command, 2)),
                                         GetArgumentValue(context, Arg(command, 3)), halfTiles);
    StartTransferTransition(context, command);
    return true;
  }

  engine::MapTransferRequest& request = engine::World().transfer;
  EventSystemState& system = GetEventSystemState();
  // A transition this context's own transfer holds does not make it wait: it ends only with
  // the context's run.
  if (request.requested || (system.transitionRunning && !TransitionHeldBy(context))) return false;
  // Half tiles in 64 bits: the place is clamped into the map when the transfer is carried out.
  std::int32_t mapId = 0;
  std::int64_t x = 0, y = 0;
  if (target == kSystemDbTarget) {
    Database& places = GetSystemDatabase();
    const std::int32_t e = GetArgumentValue(context, Arg(command, 2));
    mapId = GetArgumentValue(context, places.ReadDatabaseNumber(kSystemDbPlaces, e, 0));
    x = engine::HalfTilesOf(GetArgumentValue(context, places.ReadDatabaseNumber(kSystemDbPlaces, e, 1)), false);
    y = engine::HalfTilesOf(GetArgumentValue(context, places.ReadDatabaseNumber(kSystemDbPlaces, e, 2)), false);
  } else {
    const std::int32_t requested = GetArgumentValue(context, Arg(command, 4));
    mapId = (fromValue || requested == -1) ? GetEventMapAccess().CurrentMapId() : requested;
    x = engine::HalfTilesOf(GetArgumentValue(context, Arg(command, 2)), halfTiles);
    y = engine::HalfTilesOf(GetArgumentValue(context, Arg(command, 3)), halfTiles);
  }
  request.requested = true;
  request.map = mapId;
  request.x = x;
  request.y = y;
  request.point = ProcessingPoint();
  // The interpreter holds its contexts while a transfer to another map is pending.
  system.mapTransferRequested = 1;
  system.mapTransferTarget = mapId;
  context.waitTicks = 1;
  StartTransferTransition(context, command);
  return true;
}
