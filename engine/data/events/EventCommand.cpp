#include "engine/data/events/EventCommand.h"

#include <algorithm>

#include "engine/data/events/EventDataReader.h"

namespace {

// Smallest encodings, used to bound counts by the bytes that remain.
constexpr std::size_t kMinCommandBytes = 4;      // counts, indent and route flag
constexpr std::size_t kMinMoveCommandBytes = 3;  // code, argument count, text length
constexpr std::size_t kMinStringBytes = 4;       // the byte count alone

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

bool ReadMoveCommand(EventDataReader& reader, MoveCommand& command) {
  command.code = reader.Byte();
  const std::uint8_t argCount = reader.Byte();
  if (!reader.CountFits(argCount, 4)) return false;
  command.args.resize(argCount);
  for (auto& arg : command.args) arg = reader.Int32();
  const std::uint8_t textLength = reader.Byte();
  // Move-command texts are taken as stored, whatever the file's text code.
  command.text = reader.RawText(textLength);
  return !reader.broken();
}

bool ReadMoveRoute(EventDataReader& reader, MoveRouteRecord& route) {
  route.animationSpeed = reader.Byte();
  route.moveSpeed = reader.Byte();
  route.moveFrequency = reader.Byte();
  route.moveType = reader.Byte();
  route.characterFlags = reader.Byte();
  route.routeFlags = reader.Byte();
  const std::int32_t count = reader.Int32();
  if (reader.broken()) return false;
  if (count > kMaxMoveRouteCommands) return false;
  if (!reader.CountFits(count, kMinMoveCommandBytes)) return false;
  route.commands.resize(static_cast<std::size_t>(count));
  for (auto& command : route.commands) {
    if (!ReadMoveCommand(reader, command)) return false;
  }
  return true;
}

bool ReadEventCommand(EventDataReader& reader, EventCommand& command) {
  const std::int8_t argCount = reader.Int8();
  if (!reader.CountFits(argCount, 4)) return false;
  command.args.resize(static_cast<std::size_t>(argCount));
  for (auto& arg : command.args) arg = reader.Int32();
  command.indent = reader.Int8();
  const std::int8_t stringCount = reader.Int8();
  if (!reader.CountFits(stringCount, kMinStringBytes)) return false;
  command.stringArgs.resize(static_cast<std::size_t>(stringCount));
  for (auto& text : command.stringArgs) text = reader.String();
  const std::int8_t routeFlag = reader.Int8();
  if (reader.broken()) return false;
  if (routeFlag >= 1) {
    command.moveRoutes.resize(1);
    // A refused route count is no reason to stop: the next command follows its ten bytes.
    ReadMoveRoute(reader, command.moveRoutes[0]);
  }
  return !reader.broken();
}

bool ReadCommandList(EventDataReader& reader, std::int32_t count, EventCommandList& list) {
  list.clear();
  // A list must hold at least its end record; nothing is written before its start.
  if (count < 1) {
    reader.MarkBroken();
    return false;
  }
  if (!reader.CountFits(count, kMinCommandBytes)) return false;
  list.resize(static_cast<std::size_t>(count));
  for (auto& command : list) {
    if (!ReadEventCommand(reader, command)) return false;
  }
  list.back().args.resize(std::max<std::size_t>(list.back().args.size(), 1));
  list.back().args[0] = -1;
  return true;
}
