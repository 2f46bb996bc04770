#include "engine/data/events/MoveRouteSave.h"

#include <algorithm>
#include <cstring>

#include "engine/data/events/EventDataServices.h"

namespace {

// Takes width bytes at the save position, or raises the overflow flag.
const std::uint8_t* Take(SaveBuffer& save, std::int32_t width) {
  const std::int64_t end = static_cast<std::int64_t>(save.position) + width;
  const std::int64_t limit = std::min<std::int64_t>(save.size, save.buffer.size());
  if (save.position < 0 || end > limit) {
    save.overflow = 1;
    return nullptr;
  }
  const std::uint8_t* p = save.buffer.data() + save.position;
  save.position += width;
  save.lastItemWidth = width;
  return p;
}

bool TakeByte(SaveBuffer& save, std::uint8_t& out) {
  const std::uint8_t* p = Take(save, 1);
  if (p == nullptr) return false;
  out = *p;
  return true;
}

bool TakeInt32(SaveBuffer& save, std::int32_t& out) {
  const std::uint8_t* p = Take(save, 4);
  if (p == nullptr) return false;
  out = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                  (static_cast<std::uint32_t>(p[1]) << 8) |
                                  (static_cast<std::uint32_t>(p[2]) << 16) |
                                  (static_cast<std::uint32_t>(p[3]) << 24));
  return true;
}

void Put(SaveBuffer& save, const void* data, std::int32_t width) {
  if (save.measuring == 0) {
    const std::size_t end = static_cast<std::size_t>(save.position) + width;
    if (save.buffer.size() < end) save.buffer.resize(end);
    std::memcpy(save.buffer.data() + save.position, data, static_cast<std::size_t>(width));
  }
  save.position += width;
  save.lastItemWidth = width;
}

void PutByte(SaveBuffer& save, std::uint8_t value) { Put(save, &value, 1); }

void PutInt32(SaveBuffer& save, std::int32_t value) {
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 24)};
  Put(save, bytes, 4);
}

}  // namespace

bool ReadMoveCommandFromSave(SaveBuffer& save, MoveCommand& command) {
  std::uint8_t argCount = 0;
  if (!TakeByte(save, command.code) || !TakeByte(save, argCount)) return false;
  command.args.resize(argCount);
  for (auto& arg : command.args) {
    if (!TakeInt32(save, arg)) return false;
  }
  std::uint8_t textLength = 0;
  if (!TakeByte(save, textLength)) return false;
  const std::uint8_t* text = Take(save, textLength);
  if (text == nullptr) return false;
  const void* zero = std::memchr(text, 0, textLength);
  command.text.assign(reinterpret_cast<const char*>(text),
                      zero ? static_cast<const std::uint8_t*>(zero) - text : textLength);
  return true;
}

bool ReadMoveRouteFromSave(SaveBuffer& save, MoveRouteRecord& route) {
  if (!TakeByte(save, route.animationSpeed) || !TakeByte(save, route.moveSpeed) ||
      !TakeByte(save, route.moveFrequency) || !TakeByte(save, route.moveType) ||
      !TakeByte(save, route.characterFlags) || !TakeByte(save, route.routeFlags)) {
    return false;
  }
  std::int32_t count = 0;
  if (!TakeInt32(save, count)) return false;
  if (count < 0 || count > kMaxMoveRouteCommands) return false;
  // Each command takes at least three bytes; a count the save cannot hold overflows now
  // rather than after sizing the list.
  if (static_cast<std::int64_t>(count) * 3 > static_cast<std::int64_t>(save.size) - save.position) {
    save.overflow = 1;
    return false;
  }
  route.commands.resize(static_cast<std::size_t>(count));
  for (auto& command : route.commands) {
    if (!ReadMoveCommandFromSave(save, command)) return false;
  }
  return true;
}

std::string MoveRouteSaveProblem(const MoveRouteRecord& route) {
  for (std::size_t i = 0; i < route.commands.size(); ++i) {
    const MoveCommand& command = route.commands[i];
    if (command.args.size() > 255 || command.text.size() > 254) {
      return "command " + std::to_string(i) + " (code " + std::to_string(command.code) + ", " +
             std::to_string(command.args.size()) + " arguments, text of " +
             std::to_string(command.text.size()) + " bytes)";
    }
  }
  if (route.commands.size() > static_cast<std::size_t>(kMaxMoveRouteCommands)) {
    return std::to_string(route.commands.size()) + " commands";
  }
  return {};
}

bool WriteMoveRouteToSave(SaveBuffer& save, const MoveRouteRecord& route) {
  const std::string problem = MoveRouteSaveProblem(route);
  if (!problem.empty()) {
    // Told once per save: in the measuring pass, which every save runs first.
    if (save.measuring != 0 && GetEventDataServices().isTestPlay()) {
      EventDataReportError(
          EventDataUiText("エラー：移動ルートがセーブデータに保存できる大きさを超えています"),
          problem);
    }
    return false;
  }
  PutByte(save, route.animationSpeed);
  PutByte(save, route.moveSpeed);
  PutByte(save, route.moveFrequency);
  PutByte(save, route.moveType);
  PutByte(save, route.characterFlags);
  PutByte(save, route.routeFlags);
  PutInt32(save, static_cast<std::int32_t>(route.commands.size()));
  for (const MoveCommand& command : route.commands) {
    PutByte(save, command.code);
    PutByte(save, static_cast<std::uint8_t>(command.args.size()));
    for (std::int32_t arg : command.args) PutInt32(save, arg);
    const auto length = static_cast<std::uint8_t>(command.text.size() + 1);
    PutByte(save, length);
    const std::string withZero = command.text + '\0';
    Put(save, withZero.data(), length);
  }
  return true;
}
