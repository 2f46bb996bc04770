// Event command records and move routes: the lines of every event script, and the routes
// that move commands and event pages carry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/events/ArgumentList.h"
#include "engine/data/events/CommandTexts.h"

class DataFileCursor;

// One step of a move route.
struct MoveCommand {
  std::uint8_t code = 0;
  ArgumentList args;  // at most 255 in files and saves; a map's share its command lists' blocks
  std::string text;                // at most 254 bytes in files and saves
  bool operator==(const MoveCommand&) const = default;
};

// A move route; the field order is the order in memory (files hold bytes 1, 2, 3, 0, 4, 5).
struct MoveRouteRecord {
  std::uint8_t moveType = 0;
  std::uint8_t animationSpeed = 0;
  std::uint8_t moveSpeed = 0;
  std::uint8_t moveFrequency = 0;
  std::uint8_t characterFlags = 0;
  std::uint8_t routeFlags = 0;  // 1 repeat, 2 skip impossible moves, 4 wait for the end
  std::vector<MoveCommand> commands;
  bool operator==(const MoveRouteRecord&) const = default;
};

// The route of a fresh event page.
MoveRouteRecord DefaultPageMoveRoute();

// Largest number of commands a route may hold.
constexpr std::int32_t kMaxMoveRouteCommands = 65536;

// The rarely filled parts of a command line: a route (only the route command carries one) and
// wide texts. Most lines never have them, so a line holds only a pointer to them and its list
// stays a tighter block. What the pre-compiler derives stays in the line itself: the
// interpreter's fast paths read it at every step, and a second hop there costs more than the
// room it would save.
struct EventCommandExtras {
  std::vector<std::u16string> wideStringArgs;  // never filled by the readers
  std::vector<MoveRouteRecord> moveRoutes;     // empty or exactly one
};

// One command line.
struct EventCommand {
  ArgumentList args{0};  // args[0] is the command code; -1 ends a list
  std::int8_t indent = 0;
  CommandTexts stringArgs;

  EventCommand() = default;
  // A record without its default argument, for a reader that sizes the arguments at once
  // (it then costs no allocation that is thrown away).
  struct Unread {};
  explicit EventCommand(Unread) : args() {}
  // A copy carries its own copy of the extras.
  EventCommand(const EventCommand& other)
      : args(other.args), indent(other.indent), stringArgs(other.stringArgs),
        compiledOperands_(other.compiledOperands_), resolvedSlots_(other.resolvedSlots_),
        extras_(other.extras_ ? std::make_unique<EventCommandExtras>(*other.extras_) : nullptr) {}
  EventCommand& operator=(const EventCommand& other) {
    if (this != &other) {
      args = other.args;
      indent = other.indent;
      stringArgs = other.stringArgs;
      compiledOperands_ = other.compiledOperands_;
      resolvedSlots_ = other.resolvedSlots_;
      extras_ = other.extras_ ? std::make_unique<EventCommandExtras>(*other.extras_) : nullptr;
    }
    return *this;
  }
  EventCommand(EventCommand&&) noexcept = default;
  EventCommand& operator=(EventCommand&&) noexcept = default;
  ~EventCommand() = default;

  std::int32_t code() const { return args.empty() ? 0 : args[0]; }

  // Reading never makes the extras: a line without them reads as empty.
  const std::vector<std::u16string>& wideStringArgs() const { return Extras().wideStringArgs; }
  const std::vector<MoveRouteRecord>& moveRoutes() const { return Extras().moveRoutes; }
  const std::vector<std::int32_t>& compiledOperands() const { return compiledOperands_; }
  const std::vector<std::int32_t*>& resolvedSlots() const { return resolvedSlots_; }

  // Writing makes them on first use.
  std::vector<std::u16string>& editWideStringArgs() { return EditExtras().wideStringArgs; }
  std::vector<MoveRouteRecord>& editMoveRoutes() { return EditExtras().moveRoutes; }
  std::vector<std::int32_t>& editCompiledOperands() { return compiledOperands_; }
  std::vector<std::int32_t*>& editResolvedSlots() { return resolvedSlots_; }

  // Emptying what is absent makes nothing.
  void clearCompiledOperands() { compiledOperands_.clear(); }
  void clearResolvedSlots() { resolvedSlots_.clear(); }
  // Drops all the extras and the pre-compiled parts at once.
  void clearExtras() {
    extras_.reset();
    compiledOperands_.clear();
    resolvedSlots_.clear();
  }

 private:
  static const EventCommandExtras kNoExtras;
  const EventCommandExtras& Extras() const { return extras_ ? *extras_ : kNoExtras; }
  EventCommandExtras& EditExtras() {
    if (!extras_) extras_ = std::make_unique<EventCommandExtras>();
    return *extras_;
  }

  std::vector<std::int32_t> compiledOperands_;  // filled by the pre-compiler
  std::vector<std::int32_t*> resolvedSlots_;    // filled by the pre-compiler
  std::unique_ptr<EventCommandExtras> extras_;
};

using EventCommandList = std::vector<EventCommand>;

void InitEventCommand(EventCommand& command);
void DestroyEventCommand(EventCommand& command);

// Reads one command record at the cursor into an existing record. False when the record runs
// past the end of the data or holds a negative count (the cursor is then broken too).
bool ReadEventCommand(DataFileCursor& cursor, EventCommand& command);

// Blocks that the argument and text lists of one read are carved from: a reader of many
// command lists (a map, a common-event file) hands the same one to each, so their lists
// share a few blocks; without one, each list gets blocks of its own.
struct CommandListStorage {
  ArgumentArena arguments{0};
  CommandTextArena texts{0};
};

// Reads a route from a data file. False for a count above 65536 (the cursor stands after the
// route's ten bytes and stays usable) or for a broken record (the cursor is broken). The
// arguments of commands read fresh come from the storage when there is one.
bool ReadMoveRoute(DataFileCursor& cursor, MoveRouteRecord& route,
                   CommandListStorage* storage = nullptr);
bool ReadMoveCommand(DataFileCursor& cursor, MoveCommand& command,
                     CommandListStorage* storage = nullptr);

// Reads count command records into list (emptied first) and ends the list: the code of the
// last record becomes -1. A count below 1 is a broken record; false then.
bool ReadCommandList(DataFileCursor& cursor, std::int32_t count, EventCommandList& list,
                     CommandListStorage* storage = nullptr);
