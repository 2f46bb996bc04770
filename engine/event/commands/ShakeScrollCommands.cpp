// Commands 280 and 281: the map view's shake, its scroll by a distance or back to the player,
// and the lock of its following of the player.
#include <algorithm>

#include "engine/core/MapCoordinates.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/event/commands/MapCommandAccess.h"
#include "engine/event/commands/MapCommands.h"

namespace {

// The view position that centres the player on one axis (quarter pixels).
std::int32_t PlayerViewTarget(bool vertical) {
  MapCommandAccess& map = GetMapCommandAccess();
  MapCommandServices& services = GetMapCommandServices();
  MapCharacterAccess* characters = GetMapCharacterAccess();
  GameCharacterAccess* player = characters ? characters->PartyMember(0) : nullptr;
  const std::int32_t p = player ? (vertical ? player->PositionY() : player->PositionX()) : 0;
  const double scale = services.WindowScale() > 0 ? services.WindowScale() : 1.0;
  const std::int32_t screen = static_cast<std::int32_t>(
      (vertical ? services.ScreenHeight() : services.ScreenWidth()) / scale);
  const std::int32_t tile = map.TileSize();
  std::int32_t target = ((p + 1) * tile - screen - 2 * map.CentreOffset(vertical)) * 2;
  if (!map.Loops(vertical)) {
    const std::int32_t extent = vertical ? map.Height() : map.Width();
    target = std::clamp(target, 0, std::max(0, (extent * tile - screen) * 4));
  }
  return target;
}

}  // namespace

bool RunShakeCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t word = datacmd::Arg(command, 1);
  const std::int32_t axis = (word >> 8) & 15;
  MapCommandAccess& map = GetMapCommandAccess();
  if (axis == 0 || axis == 1) {
    map.StartScreenShake(word & 15, (word >> 4) & 15, axis,
                         GetArgumentValue(context, datacmd::Arg(command, 2)));
  } else if (axis == 2) {
    map.StopScreenShake();
  }
  return true;
}

bool RunScrollCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t word = datacmd::Arg(command, 1);
  const std::int32_t speed = (word >> 4) & 15;
  MapCommandAccess& map = GetMapCommandAccess();
  switch (word & 15) {
    case 0: {
      // Tiles or pixels into quarter pixels; a distance past int32 is the farthest it holds.
      const std::int64_t unit = 4 * ((word & 0x200) ? 1 : map.TileSize());
      map.ScrollMap(engine::SaturatedInt32(GetArgumentValue(context, datacmd::Arg(command, 2)) * unit),
                    engine::SaturatedInt32(GetArgumentValue(context, datacmd::Arg(command, 3)) * unit), speed);
      context.waitingForScroll = (word & 0x100) ? 1 : 0;
      break;
    }
    case 1:
      map.ScrollMap(PlayerViewTarget(false) - map.Scroll(false),
                    PlayerViewTarget(true) - map.Scroll(true), speed);
      context.waitingForScroll = (word & 0x100) ? 1 : 0;
      break;
    case 2:
    case 3:
      map.SetViewLock((word & 15) == 2);
      break;
    default:
      break;
  }
  return true;
}
