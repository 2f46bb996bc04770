// The run state of one running event script: which command list it runs and where, what it
// waits for, its branch and loop states, the event it has called, and the variable access
// through the running event (the IDs that name "this event's" own variables).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/EngineWorld.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/data/events/EventCommand.h"

struct EventContext : public engine::EventContextInfo {
  std::uint8_t active = 0;
  std::int32_t callDepth = 0;
  std::int32_t line = 0;
  std::uint8_t waitingForWindow = 0;
  std::uint8_t waitingForMoves = 0;
  std::uint8_t keyWaitActive = 0;
  std::int32_t mapId = 0;
  std::int32_t mapEventId = -1;
  std::int32_t commonEventIndex = -1;
  std::int32_t waitTicks = 0;
  std::vector<EventContext> children;  // empty, or the one called event
  EventContext* parent = nullptr;
  std::array<std::int32_t, 500> branchState{};
  EventCommandList* commandList = nullptr;  // none while idle
  EventCommandList ownCommands;
  std::vector<CommonEvent> autoStartCommonEvents;
  std::vector<std::int32_t> loopIndents;
  std::vector<std::int32_t> loopCounts;
  std::int32_t keyScanState = 0;
  std::int32_t padScanState = 0;
  std::int32_t textInputHandle = 0;
  std::int32_t textInputTarget = 0;
  std::int32_t textInputLimit = 0;
  std::string textInputText;
  std::int32_t textInputNoCancel = 0;
  std::int32_t keyWaitLimit = 0;
  std::int32_t downloadWait = 0;
  std::int32_t waitCharacter = -1000;
  std::int32_t parallel = 0;
  EventCommand* currentCommand = nullptr;
  std::int32_t returnTarget = 0;
  std::int32_t returnSource = 0;
  std::uint8_t waitingForScroll = 0;

  EventContext() = default;  // InitEventContext
  // Copies keep their own list when the source ran its own copy, and their callee points
  // back at the copy, so a copied context never runs through storage of the source.
  EventContext(const EventContext& other);
  EventContext& operator=(const EventContext& other);
  EventContext(EventContext&& other) noexcept;
  EventContext& operator=(EventContext&& other) noexcept;
  // A context that goes away stops being the running context of error reports.
  ~EventContext() override;

  bool Idle() const { return commandList == nullptr; }

  // What the error reporter and the call trace read.
  int LineNumber() const override { return line; }
  int MapEventId() const override { return mapEventId; }
  int CommonEventId() const override { return commonEventIndex; }
  const engine::EventContextInfo* Parent() const override { return parent; }
  const engine::EventContextInfo* FirstChild() const override {
    return children.empty() ? nullptr : &children.front();
  }

 private:
  void FixInnerPointers(const EventContext& source);
};

// Lifecycle.
// The one end of what a context holds, whichever way it stops (its event ends or is erased,
// its page or condition goes, the map changes, the interpreter is reset, a load or a new game
// replaces the state): an open text input ends as cancelled (its prefix stored, the global
// flag cleared, system value 39 -1, the field released), and every other wait is let go (a
// key input, a window, a timer, a route or scroll, a download, the transfer's held
// transition), so nothing else of the game waits for it. Its called events end the same way.
// DestroyEventContext and ClearEventContext run it; a context that goes away without them
// (dropped with its list) ends the input it owns all the same.
void CloseEventContext(EventContext& context);
void DestroyEventContext(EventContext& context);
void ResetEventContext(EventContext& context, std::int32_t active);
void ClearEventContext(EventContext& context);
void StartEventContext(EventContext& context, EventCommandList* list, std::int32_t mapEventId,
                       std::int32_t commonEventIndex);
void FinishEventContext(EventContext& context);

// Variable access through a context.
std::int32_t GetArgumentValue(EventContext& context, std::int32_t id);
std::string GetArgumentString(EventContext& context, std::int32_t id);
void SetVariableFromContext(EventContext& context, std::int32_t id, std::int32_t value);
// A text longer than the limit below is reported and not stored.
void SetStringVariableFromContext(EventContext& context, std::int32_t id, const std::string& text);
// What a text input leaves in its target, however it ends: the text, or in a number variable
// the decimal integer the text begins with (as the string command stores any text there).
void StoreTextInputResult(EventContext& context, const std::string& text);
// Ends the context's open text input: confirmed, the typed text (internal codes cleaned)
// appended to the prefix, system value 39 0; or cancelled, the prefix alone, 39 -1. Either
// way the text goes into the target, the field is released and the global flag cleared.
void EndTextInput(EventContext& context, bool cancelled, const std::string& typed = std::string());

// The longest text a string variable holds or a command builds, in bytes (16 MB): far above
// any text a game keeps, low enough that a script that doubles a text in a loop stops long
// before it exhausts the memory.
inline constexpr std::size_t kTextLimit = std::size_t{16} << 20;
// True, after the report, when a text of `size` bytes would pass the limit.
bool TextPassesLimit(std::size_t size);
// The report of a command that could not get the memory it asked for: it ends, the game goes on.
void ReportCommandOutOfMemory();

// The ID a variable ID names in the context's terms (1600000 and 9190000 ranges; with
// selfRange also the 1100000 range, which gives -1 without a map event).
std::int32_t ConvertContextId(const EventContext& context, std::int32_t id, bool selfRange);

// The number of callers above the context (0 for a top-level context).
std::int32_t CallChainDepth(const EventContext& context);

// Copies a command list for a context to run, pointing the literal slots of compiled
// commands at the copy's own arguments.
void CopyCommandList(const EventCommandList& source, EventCommandList& destination);

// The edit version of the game's data (the behaviour to follow).
std::int32_t EventEditVersion();

class GameCharacterAccess;
struct MoveRouteRecord;

// The character a reference names (read through the context first): -1 this map event, -2
// the player, -3 .. -7 the party followers, 0 and above a map event; none for the rest.
GameCharacterAccess* FindCharacterByRef(EventContext& context, std::int32_t ref);

// A copy of a move route with the variable IDs in its arguments replaced, as seen by the
// character that moves (characterEventId names "this event" while the route is resolved).
MoveRouteRecord ResolveMoveRouteArguments(EventContext& context, const MoveRouteRecord& route,
                                          std::int32_t characterEventId);
