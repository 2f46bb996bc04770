#include "engine/data/events/MoveRouteSave.h"

#include <cstring>

#include "engine/data/DataServices.h"

bool ReadMoveCommandFromSave(SaveBuffer& save, MoveCommand& command) {
  std::uint8_t argCount = 0;
  if (!save.ReadByte(command.code) || !save.ReadByte(argCount)) return false;
  command.args.resize(argCount);
  for (auto& arg : command.args) {
    if (!save.ReadInt32(arg)) return false;
  }
  std::uint8_t textLength = 0;
  if (!save.ReadByte(textLength)) return false;
  char text[256];
  if (!save.ReadBytes(text, textLength)) return false;
  const void* zero = std::memchr(text, 0, textLength);
  command.text.assign(text, zero ? static_cast<const char*>(zero) - text : textLength);
  return true;
}

bool ReadMoveRouteFromSave(SaveBuffer& save, MoveRouteRecord& route) {
  std::int32_t count = 0;
  // Every map event holds two routes: their six bytes and count are one fixed run.
  if (!ReadSaveFields(save, 10, [&](auto& f) {
        return f.U8(route.animationSpeed) && f.U8(route.moveSpeed) && f.U8(route.moveFrequency) &&
               f.U8(route.moveType) && f.U8(route.characterFlags) && f.U8(route.routeFlags) &&
               f.I32(count);
      })) {
    return false;
  }
  if (count < 0 || count > kMaxMoveRouteCommands) return false;
  // Each command takes at least three bytes; a count the save cannot hold overflows now
  // rather than after sizing the list.
  const std::int32_t at = save.position;
  if (!save.Bounds(static_cast<std::int64_t>(count) * 3)) return false;
  save.position = at;
  route.commands.resize(static_cast<std::size_t>(count));
  for (auto& command : route.commands) {
    if (!ReadMoveCommandFromSave(save, command)) return false;
  }
  return true;
}

std::string MoveRouteSaveProblem(const MoveRouteRecord& route) {
  if (route.commands.size() > static_cast<std::size_t>(kMaxMoveRouteCommands)) {
    return std::to_string(route.commands.size()) + " commands";
  }
  for (std::size_t i = 0; i < route.commands.size(); ++i) {
    const MoveCommand& command = route.commands[i];
    if (command.args.size() > 255 || command.text.size() > 254) {
      return "command " + std::to_string(i) + " (code " + std::to_string(command.code) + ", " +
             std::to_string(command.args.size()) + " arguments, text of " +
             std::to_string(command.text.size()) + " bytes)";
    }
  }
  return {};
}

bool WriteMoveRouteToSave(SaveBuffer& save, const MoveRouteRecord& route) {
  const std::string problem = MoveRouteSaveProblem(route);
  if (!problem.empty()) {
    // Told once per save: in the one pass of the body that is not quiet.
    if (save.quiet == 0 && GetDataServices().isTestPlay()) {
      // No key of the UI text table: the text stands as written in either language.
      ReportDataError("エラー：移動ルートがセーブデータに保存できる大きさを超えています",
                      problem, ProcessingPoint());
    }
    return false;
  }
  save.WriteByte(route.animationSpeed);
  save.WriteByte(route.moveSpeed);
  save.WriteByte(route.moveFrequency);
  save.WriteByte(route.moveType);
  save.WriteByte(route.characterFlags);
  save.WriteByte(route.routeFlags);
  save.WriteInt32(static_cast<std::int32_t>(route.commands.size()));
  for (const MoveCommand& command : route.commands) {
    save.WriteByte(command.code);
    save.WriteByte(static_cast<std::uint8_t>(command.args.size()));
    for (std::int32_t arg : command.args) save.WriteInt32(arg);
    const auto length = static_cast<std::uint8_t>(command.text.size() + 1);
    save.WriteByte(length);
    save.WriteBytes(command.text.c_str(), length);
  }
  return true;
}
