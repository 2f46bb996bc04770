#include "engine/event/commands/EffectCommand.h"

#include <algorithm>
#include <cstdint>

#include "engine/event/EventContext.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/screen/PictureList.h"

namespace {

constexpr int kMaskOn = 1001;
constexpr int kMaskOff = 1002;

}  // namespace

bool RunEffectCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t packed = datacmd::Arg(command, 1);
  const int target = packed & 0xF;
  const int kind = (packed >> 4) & 0xFF;
  // Each value operand is read once, and only when the command holds it.
  const auto value = [&](std::size_t n) {
    return n < command.args.size() ? GetArgumentValue(context, command.args[n]) : 0;
  };
  const int frames = value(2);
  if (target == 0 || target == 3) {
    const int a = value(3), b = value(4);
    const int first = std::min(a, b), last = std::max(a, b);
    const int p1 = value(5), p2 = value(6), p3 = value(7);
    if (target == 0) {
      engine::ApplyPictureRangeOperation(first, last, kind, p1, p2, p3, frames);
    } else if (kind == 0) {
      engine::ApplyPictureRangeOperation(-2147483647, 2147483646, kMaskOff, 0, 0, 0, 0);
    } else if (kind == 1 || kind == 2) {
      engine::ApplyPictureRangeOperation(first, last, kind == 1 ? kMaskOn : kMaskOff, p1, p2, p3, frames);
    }
  }
  return true;
}
