#include "engine/event/commands/PictureCommand.h"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/core/EngineServices.h"
#include "engine/event/EventContext.h"
#include "engine/event/EventRun.h"
#include "engine/event/TextCodes.h"
#include "engine/event/TextExpansion.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/screen/PictureHost.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureMove.h"
#include "engine/screen/PictureShow.h"
#include "engine/screen/PictureWatch.h"

namespace {

constexpr int kKeep = engine::kPictureKeep;
constexpr std::int32_t kRangeBit = 0x1000000;
constexpr std::int32_t kMapBit = 0x2000000;
constexpr std::int32_t kFourCornerBit = 0x4000000;
constexpr std::int32_t kFrameBit = 0x8000000;
constexpr std::int32_t kKeepColour = 0x1000000;
constexpr std::int32_t kComponentColour = 0x2000000;

// The operands of one command. A command shorter than its operation needs reads nothing past
// its list: what it does not hold is absent, and the operation uses its keeping value.
struct PictureOperands {
  EventContext& context;
  const EventCommand& command;
  bool Has(std::size_t n) const { return n < command.args.size(); }
  std::optional<int> Value(std::size_t n) const {
    if (!Has(n)) return std::nullopt;
    return GetArgumentValue(context, command.args[n]);
  }
  int ValueOr(std::size_t n, int fallback) const { return Value(n).value_or(fallback); }
};

struct ZoomPair {
  int x = 100, y = 100;
};

ZoomPair ZoomByMode(const PictureOperands& ops, int mode, int keepValue) {
  const int zoom = ops.ValueOr(10, keepValue);
  switch (mode) {
    case 0: return {zoom, zoom};
    case 1: return {100, zoom};
    case 2: return {zoom, 100};
    case 3: return {zoom, ops.ValueOr(19, keepValue)};
    case 4: return {kKeep, kKeep};
    default: return {100, 100};
  }
}

int CommandColour(const PictureOperands& ops) {
  if (!ops.Has(13)) return 0x646464;
  const std::int32_t stored = ops.command.args[13];
  if (!(stored & kComponentColour)) return stored;
  int c[3];
  for (int i = 0; i < 3; ++i) c[i] = std::clamp(ops.ValueOr(16 + static_cast<std::size_t>(i), 100), 0, 200);
  return c[0] * 65536 + c[1] * 256 + c[2];
}

// The existing pictures of [first, last] in ID order. Each after the first (which the command
// itself counts for) is a command's worth of work for the frame's limit, so that a loop of
// range commands reaches the limit report as a loop of single ones does and a close of the
// window is heard; false when the close stopped it.
template <typename Apply>
bool ForEachPictureInRange(int first, int last, Apply apply) {
  engine::PictureList& list = engine::ThePictureList();
  std::int32_t visited = -1;
  for (std::size_t i = static_cast<std::size_t>(engine::FindPictureIndex(list, first)); i < list.pictures.size(); ++i) {
    engine::Picture& p = list.pictures[i];
    if (p.id < first) continue;
    if (p.id > last) break;
    apply(p);
    if (++visited == 4096) {
      if (CountCommandWork(visited)) return false;
      visited = 0;
    }
  }
  return !CountCommandWork(std::max(visited, 0));
}

// Shows a range in pieces, ascending, with a look for a close of the window after each: one
// piece of text pictures can take as long as a frame. A range of more than 10,000 IDs is
// warned of once, first, and then shown whole in the same pieces; a range whose last ID lies
// below its first shows nothing (after its warning). The show stops when the pictures would
// pass the player's limit (the show has reported it).
template <typename Show>
void ShowInPieces(int first, int last, bool textPictures, Show show) {
  const std::int64_t width = static_cast<std::int64_t>(last) - first;
  if (width < 0) {
    show(first, last);
    return;
  }
  if (engine::WarnOfWidePictureRange(first, last) && CommandWorkInterrupted()) return;
  const std::int64_t piece = textPictures ? 8 : 128;
  for (std::int64_t from = first; from <= last; from += piece) {
    const std::int64_t to = std::min<std::int64_t>(from + piece - 1, last);
    if (!show(static_cast<int>(from), static_cast<int>(to))) return;
    // The command itself counts for the first ID.
    if (CountCommandWork(static_cast<std::int32_t>(to - from + (from == first ? 0 : 1)))) return;
    if (to < last && CommandWorkInterrupted()) return;
  }
}

void RunShow(const PictureOperands& ops, std::int32_t flags, int first, int last, int colour, int delay) {
  const int source = (flags >> 4) & 0xF;
  if (source > 4) return;
  const EventCommand& command = ops.command;
  engine::PictureShowArgs a;
  a.frames = ops.ValueOr(3, 0);
  a.divisionsX = ops.ValueOr(4, 1);
  a.divisionsY = ops.ValueOr(5, 1);
  a.pattern = ops.ValueOr(6, 1);
  a.opacity = ops.ValueOr(7, 255);
  a.x = ops.ValueOr(8, 0);
  a.y = ops.ValueOr(9, 0);
  const ZoomPair zoom = ZoomByMode(ops, (flags >> 20) & 0xF, 100);
  a.zoomX = zoom.x, a.zoomY = zoom.y;
  a.angle = ops.ValueOr(11, 0);
  a.flags = (flags >> 8) & 0xF;
  if (flags & kFrameBit) a.flags += 0x200;
  else if (flags & kMapBit) a.flags += 0x100;
  a.anchor = (flags >> 12) & 0xF;
  a.colour = colour;
  a.delay = delay;
  a.relative = ((flags >> 16) & 0xF) == 1 ? 1 : 0;
  a.kind = (source == 3 || source == 4) ? 4 : 0;
  std::string name = datacmd::StringArg(command, 0);
  if (source == 1 || source == 4) {
    const std::string named = ops.Has(12) ? GetArgumentString(ops.context, command.args[12]) : std::string();
    name = source == 1 ? ConvertTextControlsOneLine(named) : ConvertTextControls(named);
  }
  if (source == 2) {
    const std::string text = ExpandForContext(ops.context, name);
    ShowInPieces(first, last, true,
                 [&](int from, int to) { return engine::ShowTextPictureRange(from, to, text, a); });
  } else if ((source == 0 || source == 1) && (flags & kFourCornerBit)) {
    int corners[8] = {a.x, a.y};
    for (std::size_t i = 0; i < 6; ++i) corners[2 + i] = ops.ValueOr(20 + i, 0);
    a.zoomX = a.zoomY = a.angle = kKeep;
    ShowInPieces(first, last, false,
                 [&](int from, int to) { return engine::ShowPictureRangeFourCorner(from, to, name, a, corners); });
  } else {
    ShowInPieces(first, last, false,
                 [&](int from, int to) { return engine::ShowPictureRange(from, to, name, a); });
  }
}

void RunMove(const PictureOperands& ops, std::int32_t flags, int first, int last, int colour, int delay) {
  const int frames = ops.ValueOr(3, 0);
  const int pattern = ops.ValueOr(6, kKeep);
  const int opacity = ops.ValueOr(7, kKeep);
  const std::optional<int> x = ops.Value(8), y = ops.Value(9);
  const ZoomPair zoom = ZoomByMode(ops, (flags >> 20) & 0xF, kKeep);
  const int angle = ops.ValueOr(11, kKeep);
  const int blend = (flags >> 8) & 0xF;
  const int relative = ((flags >> 16) & 0xF) == 1 ? 1 : 0;
  const bool fourCorner = (flags & kFourCornerBit) != 0;
  int corners[8] = {};
  for (std::size_t i = 0; i < 6; ++i) corners[2 + i] = ops.ValueOr(20 + i, relative ? 0 : kKeep);
  ForEachPictureInRange(first, last, [&](engine::Picture& p) {
    // A coordinate the command does not hold stays where the picture is.
    const int px = x.value_or(relative ? 0 : engine::PictureTruncate(p.xTarget));
    const int py = y.value_or(relative ? 0 : engine::PictureTruncate(p.yTarget));
    if (fourCorner) {
      int c[8];
      std::copy(corners, corners + 8, c);
      c[0] = px, c[1] = py;
      for (int i = 2; i < 8; ++i)
        if (c[i] == kKeep) c[i] = engine::PictureTruncate(i % 2 == 0 ? p.cornerXTarget[i / 2] : p.cornerYTarget[i / 2]);
      engine::MovePictureEx(p, c, pattern, opacity, blend, frames, kKeep, kKeep, kKeep, colour, delay, relative);
    } else {
      engine::MovePicture(p, px, py, pattern, opacity, blend, frames, zoom.x, zoom.y, angle, colour, delay, relative);
    }
    engine::ThePictureHost().ProcessingPoint(p.moveOrigin);  // the map ID
    p.moveOrigin[1] = ops.context.mapEventId;
    p.moveOrigin[2] = ops.context.commonEventIndex;
    p.moveOrigin[3] = ops.context.line;
  });
}

// One line per watched ID of the range, in ascending order.
void WritePictureWatchLines(const EventContext& context, int operation, int delay, int first, int last) {
  if (!engine::PictureWatchActive()) return;
  static const char* const kOperations[4] = {"New", "Move", "Delete", "Delay Reset"};
  auto& window = engine::Services().Window();
  std::string text = operation <= 3 ? window.LookupUiText(kOperations[operation]) : std::string();
  if (operation <= 2 && delay >= 1) text += "(" + window.LookupUiText("D") + std::to_string(delay) + ")";
  engine::AppendCommandWatchLines(first, last, text, context.mapEventId, context.commonEventIndex, context.line);
}

}  // namespace

bool RunPictureCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const PictureOperands ops{context, command};
  const std::int32_t flags = datacmd::Arg(command, 1);
  const int operation = flags & 0xF;
  if (operation > 3) {
    // No picture changes; a watched ID still gets its line (without an operation text).
    const int id = ops.ValueOr(2, 0);
    WritePictureWatchLines(context, operation, 0, id, id);
    return true;
  }
  int colour = 0x646464, delay = 0;
  if (operation <= 1) {
    colour = CommandColour(ops);
    delay = ops.ValueOr(14, 0);
  } else if (operation == 2) {
    delay = ops.ValueOr(4, 0);
    colour = kKeepColour;
  }
  int first = ops.ValueOr(2, 0);
  int last = first;
  static const std::size_t kLastIdArgument[4] = {15, 15, 6, 3};
  if ((flags & kRangeBit) && ops.Has(kLastIdArgument[operation])) {
    const int other = ops.ValueOr(kLastIdArgument[operation], first);
    first = std::min(first, other);
    last = std::max(last, other);
  }
  WritePictureWatchLines(context, operation, delay, first, last);
  switch (operation) {
    case 0: RunShow(ops, flags, first, last, colour, delay); break;
    case 1: RunMove(ops, flags, first, last, colour, delay); break;
    case 2:
      ForEachPictureInRange(first, last, [&](engine::Picture& p) {
        engine::ErasePicture(p, ops.ValueOr(3, 0), delay, kKeepColour);
      });
      break;
    default:
      ForEachPictureInRange(first, last, [](engine::Picture& p) {
        p.queue.clear();
        p.queuedStrings.clear();
      });
      break;
  }
  return true;
}
