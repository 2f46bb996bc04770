// The command table: every command code the interpreter knows, with its name, the way the
// dispatcher runs it and its handler. The interpreter's own handlers are in the table from
// the start; a module that runs further commands installs its handlers with
// SetEventCommandHandler before events run, and a code whose handler is missing is passed
// over like a line without a command.
#pragma once

#include <cstdint>
#include <span>

#include "engine/event/EventCommandCodes.h"

struct EventContext;

// True: the command is done; false: it runs again in the context's next turn.
using EventCommandHandler = bool (*)(EventContext&);

enum class CommandMode : std::uint8_t {
  kInline,  // the dispatcher goes on with the next line in the same pass
  kResult,  // the dispatcher hands the handler's result back to the context's turn
};

struct EventCommandEntry {
  std::int32_t code;
  const char* name;
  CommandMode mode;
  EventCommandHandler handler;  // null until its module installs it
};

// The entry of a code; null for a code without a command (comments, 0, unknown numbers).
// The end of the list (-1) and the end of the pass (1002) belong to the dispatcher itself.
const EventCommandEntry* FindEventCommand(std::int32_t code);

// Every entry, in code order.
std::span<const EventCommandEntry> EventCommands();

// Installs the handler of a code: it runs in the mode the table gives the code. A code the
// table does not know (a test's own) gets an entry of its own and runs inline.
void SetEventCommandHandler(std::int32_t code, EventCommandHandler handler);
