// Commands 201 and 202: a move route for a character, and the wait for every route's end.
#include "engine/core/EngineServices.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/event/commands/MapCommandAccess.h"
#include "engine/event/commands/MapCommands.h"

namespace {

constexpr std::uint8_t kWaitForEnd = 0x04;

}  // namespace

bool RunMoveRouteCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t ref = datacmd::Arg(command, 1);
  GameCharacterAccess* character = FindCharacterByRef(context, ref);
  // Without a character or a route the command counts as done. The test must come before front(),
  // which needs a list that is not empty.
  if (character == nullptr || command.moveRoutes().empty()) return true;
  MapCommandAccess& map = GetMapCommandAccess();
  const std::int32_t id = map.CharacterId(*character);
  // The event page is set up before the route is given, and only for IDs from 0 up.
  if (id >= 0 && EventEditVersion() >= 317) {
    if (MapCharacterAccess* characters = GetMapCharacterAccess()) characters->SetupEventPage(*character);
  }
  const MoveRouteRecord& stored = command.moveRoutes().front();
  // The reference number is kept for the wait, not the character's address.
  if (stored.routeFlags & kWaitForEnd) context.waitCharacter = ref;
  // Arguments are resolved into a separate route, so the command's stored one stays unchanged for
  // its next run.
  const MoveRouteRecord route =
      EventEditVersion() >= 230 ? ResolveMoveRouteArguments(context, stored, id) : stored;
  map.GiveMoveRoute(*character, route, engine::World().RouteNoWaitFlag != 0);
  return true;
}

bool RunWaitForMovesCommand(EventContext& context) {
  context.waitingForMoves = 1;
  return true;
}
