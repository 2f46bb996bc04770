// Operand access shared by the data command handlers.
#pragma once

#include <cstdint>
#include <string>

#include "engine/data/events/EventCommand.h"
#include "engine/event/EventContext.h"

namespace datacmd {

// Integer argument n of the running command (0 when the command has fewer).
inline std::int32_t Arg(const EventCommand& command, std::size_t n) {
  return n < command.args.size() ? command.args[n] : 0;
}
// String argument n of the running command (empty when it has fewer).
inline std::string StringArg(const EventCommand& command, std::size_t n) {
  return n < command.stringArgs.size() ? command.stringArgs[n] : std::string();
}
inline const EventCommand& Current(const EventContext& context) { return *context.currentCommand; }

// The byte count of the UTF-8 character that begins with the byte; -1 for a byte that begins
// none.
inline std::int32_t Utf8ByteCount(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xF8 && lead <= 0xFB) return 5;
  if (lead >= 0xFC && lead <= 0xFD) return 6;
  return -1;
}

// Every byte c removed from the text.
inline std::string WithoutByte(std::string text, char c) {
  std::string out;
  out.reserve(text.size());
  for (char b : text) {
    if (b != c) out.push_back(b);
  }
  return out;
}

}  // namespace datacmd
