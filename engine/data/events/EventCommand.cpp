#include "engine/data/events/EventCommand.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/data/DataFileCursor.h"
#include "engine/data/events/EventDataRead.h"

namespace {

// Smallest encodings, used to bound counts by the bytes that remain.
constexpr std::int64_t kMinCommandBytes = 4;      // counts, indent and route flag
constexpr std::int64_t kMinMoveCommandBytes = 3;  // code, argument count, text length
constexpr std::int64_t kMinStringBytes = 4;       // the byte count alone
// Arguments a command is given room for in a list's first argument block.
constexpr std::size_t kArgumentsPerCommand = 6;
// Largest argument block (16 KB): a long list takes several.
constexpr std::size_t kMaxArgumentBlockValues = 4096;

}  // namespace

MoveRouteRecord DefaultPageMoveRoute() {
  MoveRouteRecord route;
  route.moveType = 0;
  route.animationSpeed = 3;
  route.moveSpeed = 3;
  route.moveFrequency = 3;
  route.characterFlags = 3;
  route.routeFlags = 2;
  return route;
}

void InitEventCommand(EventCommand& command) { command = EventCommand(); }

void DestroyEventCommand(EventCommand& command) {
  command.args.clear();
  command.stringArgs.clear();
  command.wideStringArgs.clear();
  command.moveRoutes.clear();
  command.compiledOperands.clear();
  command.resolvedSlots.clear();
}

bool ReadMoveCommand(DataFileCursor& cursor, MoveCommand& command) {
  command.code = cursor.ReadByte();
  const std::uint8_t argCount = cursor.ReadByte();
  if (!CursorFits(cursor, argCount, 4)) return false;
  command.args.resize(argCount);
  for (auto& arg : command.args) arg = cursor.ReadInt32();
  const std::uint8_t textLength = cursor.ReadByte();
  // Move-command texts are taken as stored, whatever the file's text code.
  command.text = ReadRawText(cursor, textLength);
  return !cursor.broken;
}

bool ReadMoveRoute(DataFileCursor& cursor, MoveRouteRecord& route) {
  route.animationSpeed = cursor.ReadByte();
  route.moveSpeed = cursor.ReadByte();
  route.moveFrequency = cursor.ReadByte();
  route.moveType = cursor.ReadByte();
  route.characterFlags = cursor.ReadByte();
  route.routeFlags = cursor.ReadByte();
  const std::int32_t count = cursor.ReadInt32();
  if (cursor.broken) return false;
  if (count > kMaxMoveRouteCommands) return false;
  if (!CursorFits(cursor, count, kMinMoveCommandBytes)) return false;
  route.commands.resize(static_cast<std::size_t>(count));
  for (auto& command : route.commands) {
    if (!ReadMoveCommand(cursor, command)) return false;
  }
  return true;
}

namespace {

// Each argument was found within the bytes by the caller: they are taken as stored.
void ReadArguments(DataFileCursor& cursor, ArgumentList& args) {
  static_assert(std::endian::native == std::endian::little, "arguments are copied as stored");
  const std::size_t bytes = args.size() * sizeof(std::int32_t);
  if (bytes > 0) std::memcpy(args.data(), cursor.buffer.data() + cursor.position, bytes);
  cursor.position += static_cast<std::int32_t>(bytes);
  if (bytes > 0) cursor.lastWidth = 4;
}

// The record after its argument count, which the caller has read and found within the bytes;
// the arguments come from the arena when there is one.
bool ReadEventCommandAfterCount(DataFileCursor& cursor, EventCommand& command, std::int8_t argCount,
                                ArgumentArena* arena = nullptr) {
  if (arena) {
    arena->Give(command.args, static_cast<std::size_t>(argCount));
  } else {
    command.args.resize(static_cast<std::size_t>(argCount));
  }
  ReadArguments(cursor, command.args);
  command.indent = static_cast<std::int8_t>(cursor.ReadByte());
  const auto stringCount = static_cast<std::int8_t>(cursor.ReadByte());
  if (!CursorFits(cursor, stringCount, kMinStringBytes)) return false;
  command.stringArgs.resize(static_cast<std::size_t>(stringCount));
  for (auto& text : command.stringArgs) text = cursor.ReadString();
  const auto routeFlag = static_cast<std::int8_t>(cursor.ReadByte());
  if (cursor.broken) return false;
  if (routeFlag >= 1) {
    command.moveRoutes.resize(1);
    // A refused route count is no reason to stop: the next command follows its ten bytes.
    ReadMoveRoute(cursor, command.moveRoutes[0]);
  }
  return !cursor.broken;
}

}  // namespace

bool ReadEventCommand(DataFileCursor& cursor, EventCommand& command) {
  const auto argCount = static_cast<std::int8_t>(cursor.ReadByte());
  if (!CursorFits(cursor, argCount, 4)) return false;
  return ReadEventCommandAfterCount(cursor, command, argCount);
}

bool ReadCommandList(DataFileCursor& cursor, std::int32_t count, EventCommandList& list) {
  list.clear();
  // A list must hold at least its end record; nothing is written before its start.
  if (count < 1) {
    cursor.broken = true;
    return false;
  }
  if (!CursorFits(cursor, count, kMinCommandBytes)) return false;
  // The records are made one by one as their turn comes (each is still in the cache when it
  // is filled), their arguments sized once; none moves once reserved.
  const std::size_t wanted = static_cast<std::size_t>(count);
  list.reserve(wanted);
  // The argument lists share blocks sized for a few arguments a command (most lines hold
  // fewer), never more than the bytes left could hold nor so large that an unused tail
  // matters.
  const std::size_t fitting = static_cast<std::size_t>(cursor.Remaining()) / sizeof(std::int32_t);
  ArgumentArena arena(std::min({wanted * kArgumentsPerCommand, fitting, kMaxArgumentBlockValues}));
  for (std::size_t i = 0; i < wanted; ++i) {
    const auto argCount = static_cast<std::int8_t>(cursor.ReadByte());
    if (!CursorFits(cursor, argCount, 4)) {
      // A cut-short list holds as many default records as it counted, this one included.
      list.resize(wanted);
      return false;
    }
    EventCommand& command = list.emplace_back(EventCommand::Unread{});
    if (!ReadEventCommandAfterCount(cursor, command, argCount, &arena)) {
      list.resize(wanted);
      return false;
    }
  }
  // The end record needs a code to overwrite, even when it was stored without arguments.
  if (list.back().args.empty()) list.back().args.push_back(0);
  list.back().args[0] = -1;
  return true;
}
