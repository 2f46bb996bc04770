// Running contexts frame by frame: one turn of a context (its called event first, its waits,
// the start of the next event on the idle main context) and the dispatcher over command
// codes with the 5,000,000-command guard.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/event/EventCommandTable.h"
#include "engine/event/EventContext.h"

// The per-frame command limit of all contexts together.
inline constexpr std::int32_t kCommandLimit = 5000000;

// Set by a load that replaced the game state; every turn then returns at once.
extern std::uint8_t SaveLoadedFlag;

void RunEventContext(EventContext& context);
// Counts work of one command beyond the command itself (the targets of a run) against the
// frame's limit. Each time the frame's count passes a multiple of 65536 or reaches the limit
// (and after every 65536 units counted past it) it also looks for a close of the window (the close button, SIGINT, SIGTERM): with one waiting, every context
// stops at once and the game quits, as a close during a report does; true then.
bool CountCommandWork(std::int32_t units);
// The bytes that count as one unit of work: about what a light command costs, so a loop of
// commands that each copy, scan or write megabytes fills the frame's limit, and comes to the
// look for a close, as soon in time as a loop of light commands does.
inline constexpr std::size_t kBytesPerWorkUnit = 1024;
// CountCommandWork for a command's bytes copied, scanned or written (fewer than one unit
// count nothing: light commands pay one comparison); true when a close is waiting (the command
// should stop where it stands).
inline bool CountBytesMoved(std::size_t bytes) {
  if (bytes < kBytesPerWorkUnit) return false;
  return CountCommandWork(static_cast<std::int32_t>(std::min<std::size_t>(bytes / kBytesPerWorkUnit, kCommandLimit)));
}
// The same look for a close of the window (or a request to quit noted before it became one),
// made now whatever the frame's count: for the steps of one command that each take long (a
// text picture's set-up, a folder of a deep path), where a count of steps would pass many
// seconds between two looks. The interpreter makes it after every command once a request to
// quit is noted.
bool CommandWorkInterrupted();
// A command that runs out of memory (or would build a text past the limit of EventContext.h)
// ends with its report and the interpreter goes on with the next line.
bool DispatchEventCommand(EventContext& context);
// After a command whose database access failed (DatabaseErrorFlag raised while it ran, from
// clear): the context's report of the failure, made only after the next command that hands
// its result back, names this command's event and line.
void NoteDatabaseErrorAt(const EventContext& context, std::int32_t line);
void StartNextEvent(EventContext& context);

// Handlers of the command codes that this module runs (true: go on; false: run the command
// again in the next turn); the command table names their codes.
bool RunNumberBranchCommand(EventContext& context);
bool RunStringBranchCommand(EventContext& context);
bool RunCaseCommand(EventContext& context);
bool RunOtherCaseCommand(EventContext& context);
bool RunBranchEndCommand(EventContext& context);
bool RunLoopCommand(EventContext& context);
bool RunCountedLoopCommand(EventContext& context);
bool RunBreakCommand(EventContext& context);
bool RunContinueCommand(EventContext& context);
bool RunLoopEndCommand(EventContext& context);
bool RunLabelJumpCommand(EventContext& context);
bool RunVariableOperationCommand(EventContext& context);
bool RunMessageCommand(EventContext& context);
bool RunChoiceCommand(EventContext& context);
bool RunCallCommand(EventContext& context);
bool RunReserveCallCommand(EventContext& context);
bool RunWaitCommand(EventContext& context);

// The number comparison of branches: 0 >, 1 >=, 2 =, 3 <=, 4 <, 5 !=, 6 (left AND right) =
// right; other operators never hold.
bool CompareNumbers(std::int32_t op, std::int32_t left, std::int32_t right);

// Steps shared by the flow handlers.
void SkipBlock(EventContext& context);
void LoopBack(EventContext& context);
void LoopOut(EventContext& context);

// The walk of a label jump from the context's line: the label's line (-1 when none) and the
// loop-stack operations to apply (entry indent x 10 + 1 for a plain loop, x 10 for a counted
// one; negative entries are pops).
std::int32_t FindLabelJump(const EventCommandList& list, std::int32_t jumpLine,
                           const std::string& label, bool expandTexts, EventContext* context,
                           std::vector<std::int32_t>& operations);

// Work of a command that ends after the command's own turn, in a later frame: the store of
// the key a key input waited for, of a finished text input or of a called event's return
// value, the look at the character whose route the event waits for. Reports raised by it name
// that command (the context stands on `line` meanwhile and is the running one), not the
// context that ran a command last (another event); the interpreter's references are as
// before afterwards. A database access it had refused is
// reported for the command right after it, as the run loop reports one after a command, and
// not after whichever command of whichever event runs next.
class CommandPointScope {
 public:
  CommandPointScope(EventContext& context, std::int32_t line);
  ~CommandPointScope();
  CommandPointScope(const CommandPointScope&) = delete;
  CommandPointScope& operator=(const CommandPointScope&) = delete;
  // Reports a database access refused since the scope began (and only then).
  void ReportRefusedDatabaseAccess();

 private:
  EventContext& context_;
  std::int32_t keptLine_;
  const engine::EventContextInfo* keptContext_;
  int keptPoint_[3];
  bool refusalPending_;
};
// The run loop's report of a database access refused by the context's command (named by the
// context's line); it clears the flag the access raised.
void ReportDatabaseAccessError(const EventContext& context);
template <class Work>
void RunAtCommandPoint(EventContext& context, std::int32_t line, Work&& work) {
  CommandPointScope point(context, line);
  work();
  point.ReportRefusedDatabaseAccess();
}

// The key wait of the key-input command: run in the context's turn while keyWaitActive is
// set (the turn ends after it); installed by the module of that command.
using KeyWaitStep = void (*)(EventContext&);
void SetKeyWaitStep(KeyWaitStep step);
