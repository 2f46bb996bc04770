/*
 * Holds the built-in command list as a compile-time array and copies it once, on first use, into a
 * table that can grow. Lookups go through that copy: small codes by a direct index, the others by
 * binary search, so both depend on the entries staying sorted by code. Installing a handler
 * changes an entry in place or inserts a new one, and an insertion rebuilds the index. Pointers
 * and spans handed out refer to the table's own storage, so they should not be kept across an
 * installation that adds a code.
 */
#include "engine/event/EventCommandTable.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "engine/event/EventRun.h"

namespace {

using enum CommandMode;

// The commands in code order. A result command may make its context wait (a window, a
// called event, a wait, a text input) or change what the context's turn tests next, so the
// turn looks at its waits before the next line; inline commands never do.
constexpr EventCommandEntry kCommands[] = {
    {cmd::kMessage, "message (with a following choice)", kResult, RunMessageCommand},
    {cmd::kChoice, "choice", kResult, RunChoiceCommand},
    {cmd::kCloseChoice, "close the choice window", kResult, nullptr},
    {cmd::kCloseMessage, "close the message window", kResult, nullptr},
    {cmd::kDebugText, "debug text", kInline, nullptr},
    {cmd::kClearDebugText, "clear the debug text", kInline, nullptr},
    {cmd::kNumberBranch, "number branch", kInline, RunNumberBranchCommand},
    {cmd::kStringBranch, "string branch", kInline, RunStringBranchCommand},
    {cmd::kVariableOperation, "variable operation", kInline, RunVariableOperationCommand},
    {cmd::kStringOperation, "string operation", kResult, nullptr},
    {cmd::kKeyInput, "key input", kResult, nullptr},
    {cmd::kVariableOperationPlus, "variable operation+", kInline, nullptr},
    {cmd::kInputSimulation, "input simulation", kInline, nullptr},
    {cmd::kInputEnable, "input enabling", kInline, nullptr},
    {cmd::kTransfer, "transfer and placement", kResult, nullptr},
    {cmd::kSound, "sound", kInline, nullptr},
    {cmd::kSpeech, "removed speech synthesis", kInline, nullptr},
    {cmd::kPicture, "picture", kInline, nullptr},
    {cmd::kToneOrFlash, "tone or flash", kResult, nullptr},
    {cmd::kTransitionSetUp, "transition set-up", kResult, nullptr},
    {cmd::kScreenCapture, "screen capture", kResult, nullptr},
    {cmd::kTransition, "transition", kResult, nullptr},
    {cmd::kLoop, "loop", kInline, RunLoopCommand},
    {cmd::kBreak, "break", kInline, RunBreakCommand},
    {cmd::kEndEvent, "end the event", kResult, nullptr},
    {cmd::kEraseEvent, "erase the event", kResult, nullptr},
    {cmd::kReturnToTitle, "return to the title", kResult, nullptr},
    {cmd::kEndGame, "end the game", kResult, nullptr},
    {cmd::kContinue, "continue", kInline, RunContinueCommand},
    {cmd::kFreezeMapView, "freeze the map view", kResult, nullptr},
    {cmd::kUnfreezeMapView, "unfreeze the map view", kResult, nullptr},
    {cmd::kCountedLoop, "loop a number of times", kInline, RunCountedLoopCommand},
    {cmd::kWait, "wait", kResult, RunWaitCommand},
    {cmd::kMoveRoute, "move route", kResult, nullptr},
    {cmd::kWaitForMoves, "wait for moves", kResult, nullptr},
    {cmd::kCall, "call an event", kResult, RunCallCommand},
    {cmd::kReserveCall, "reserve a common event", kResult, RunReserveCallCommand},
    {cmd::kJumpToLabel, "jump to a label", kInline, RunLabelJumpCommand},
    {cmd::kSaveLoad, "save and load", kResult, nullptr},
    {cmd::kReadSaveVariable, "read a save-data value", kResult, nullptr},
    {cmd::kWriteSaveVariable, "write a save-data value", kResult, nullptr},
    {cmd::kRouteSwitchOn, "route switch on", kResult, nullptr},
    {cmd::kRouteSwitchOff, "route switch off", kResult, nullptr},
    {cmd::kChipSetting, "chip setting", kResult, nullptr},
    {cmd::kTilesetChange, "tileset change", kResult, nullptr},
    {cmd::kTilePaint, "tile painting", kResult, nullptr},
    {cmd::kDatabase, "database operation", kInline, nullptr},
    {cmd::kDatabaseCsv, "database CSV", kInline, nullptr},
    {cmd::kDatabaseRecord, "database records", kInline, nullptr},
    {cmd::kDownload, "download", kResult, nullptr},
    {cmd::kParty, "party and characters", kResult, nullptr},
    {cmd::kShake, "shake", kResult, nullptr},
    {cmd::kScroll, "scroll", kResult, nullptr},
    {cmd::kEffect, "effects", kResult, nullptr},
    {cmd::kCommonEventByName, "common-event call by name and file insert", kResult, nullptr},
    {cmd::kCase, "case", kInline, RunCaseCommand},
    {cmd::kOtherCase, "other case", kInline, RunOtherCaseCommand},
    {cmd::kElseCase, "case", kInline, RunCaseCommand},
    {cmd::kOtherElseCase, "other case", kInline, RunOtherCaseCommand},
    {cmd::kLoopEnd, "loop end", kInline, RunLoopEndCommand},
    {cmd::kBranchEnd, "branch end", kInline, RunBranchEndCommand},
    {cmd::kSystemCommand, "system command", kResult, nullptr},
};

constexpr bool InCodeOrder(const EventCommandEntry& a, const EventCommandEntry& b) { return a.code < b.code; }
// A row added out of order stops the build here; otherwise the binary search could miss codes that
// are present.
static_assert(std::is_sorted(std::begin(kCommands), std::end(kCommands), InCodeOrder),
              "the lookup searches the table by code");

// Compares an entry with a bare code, so the binary search needs no dummy entry to search for.
bool CodeBefore(const EventCommandEntry& entry, std::int32_t code) { return entry.code < code; }

// The dispatcher looks up every command it runs, so the codes below kDirectCodes find their
// entry by index; the rest are searched by code.
constexpr std::int32_t kDirectCodes = 1024;

// The index stores positions, not pointers, so it survives a reallocation of the vector but not a
// shift of its entries. Whatever inserts or reorders entries must call Index afterwards.
struct Table {
  std::vector<EventCommandEntry> entries{std::begin(kCommands), std::end(kCommands)};
  std::array<std::int16_t, kDirectCodes> direct{};  // entry index + 1; 0 for none

  Table() { Index(); }
  void Index() {
    // Old positions are cleared first, so a rebuild starts with every code marked as absent.
    direct.fill(0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::int32_t code = entries[i].code;
      // The lower bound matters as much as the upper: a negative code cast to size_t would index
      // far outside the array.
      if (code >= 0 && code < kDirectCodes) {
        // The position is stored plus one to keep 0 free for "none": entry 0 is stored as 1, entry
        // 5 as 6. The 16-bit slot limits indexed positions to 32766.
        direct[static_cast<std::size_t>(code)] = static_cast<std::int16_t>(i + 1);
      }
    }
  }
};

// Built on the first call, so a handler installed during another file's static initialization
// still finds a complete table.
Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

// Code 1023 is answered from the index and code 1024 by the search. A found entry may still have a
// null handler, so callers have two cases to test: no entry, and an entry without a handler.
const EventCommandEntry* FindEventCommand(std::int32_t code) {
  Table& table = TheTable();
  if (code >= 0 && code < kDirectCodes) {
    const std::int16_t slot = table.direct[static_cast<std::size_t>(code)];
    return slot ? &table.entries[static_cast<std::size_t>(slot - 1)] : nullptr;
  }
  const auto found = std::lower_bound(table.entries.begin(), table.entries.end(), code, CodeBefore);
  // The search gives the first entry whose code is not below the wanted one, which may be the end
  // or a higher code, so both are ruled out before the entry is returned.
  return found != table.entries.end() && found->code == code ? &*found : nullptr;
}

std::span<const EventCommandEntry> EventCommands() { return TheTable().entries; }

void SetEventCommandHandler(std::int32_t code, EventCommandHandler handler) {
  Table& table = TheTable();
  // Searches even for small codes, because a missing code also needs the position where it
  // belongs.
  const auto found = std::lower_bound(table.entries.begin(), table.entries.end(), code, CodeBefore);
  if (found != table.entries.end() && found->code == code) {
    // Only the handler changes; name, mode and position stay, so the index remains correct. A null
    // handler leaves the entry in the table.
    found->handler = handler;
    return;
  }
  // Inserting before the first higher code, or at the end when there is none, keeps the order the
  // search relies on.
  table.entries.insert(found, {code, "", CommandMode::kInline, handler});
  // Entries after the insertion point have moved up by one, so their stored positions are stale
  // until this rebuild.
  table.Index();
}
