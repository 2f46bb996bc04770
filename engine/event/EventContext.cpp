#include "engine/event/EventContext.h"

#include <algorithm>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/data/TextBudget.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventMapAccess.h"
#include "engine/event/EventRun.h"
#include "engine/event/EventSystemState.h"
#include "engine/event/TextExpansion.h"

namespace {

constexpr const char* kNoMapEventForSelf =
    "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d";

bool InRange(std::int32_t id, std::int32_t first, std::int32_t last) {
  return id >= first && id <= last;
}

// Map-event self variables are read from the context's map unless a common event of a newer
// game runs them.
void ApplyMapOverride(const EventContext& context) {
  if (context.commonEventIndex == -1 || EventEditVersion() < 317) {
    GetVariableStore().mapIdOverride = context.mapId;
  }
}

}  // namespace

std::int32_t EventEditVersion() {
  const BasicData& basic = GetBasicData();
  return basic.shortSettings.size() > 15 ? basic.EditVersion() : 10000;
}

namespace {

// The windows and error reports must not keep a context that goes away.
void ForgetContext(const EventContext& context) {
  engine::EngineWorld& w = engine::World();
  if (w.runningContext == &context) w.runningContext = context.parent;
  EventSystemState& system = GetEventSystemState();
  if (system.messageContext == &context) system.messageContext = nullptr;
  if (system.choiceContext == &context) system.choiceContext = nullptr;
  ReleaseTransitionHold(context);
}

// A context that moves keeps what it holds: the transfer's held transition, the windows it
// waits for and the text input it opened.
void MoveHolds(EventContext& from, EventContext& to) {
  EventSystemState& system = GetEventSystemState();
  if (system.transitionHoldOwner == &from) system.transitionHoldOwner = &to;
  if (system.messageContext == &from) system.messageContext = &to;
  if (system.choiceContext == &from) system.choiceContext = &to;
  EventTextInputAccess& input = GetEventTextInput();
  if (input.owner == &from) input.owner = &to;
}

// The fields a copy and a move take over alike: numbers, flags and the caller link. The
// lists, the text and the pointers into the record's own storage are left to the caller.
void CopyPlainFields(EventContext& to, const EventContext& from) {
  to.active = from.active;
  to.callDepth = from.callDepth;
  to.line = from.line;
  to.waitingForWindow = from.waitingForWindow;
  to.waitingForMoves = from.waitingForMoves;
  to.keyWaitActive = from.keyWaitActive;
  to.mapId = from.mapId;
  to.mapEventId = from.mapEventId;
  to.commonEventIndex = from.commonEventIndex;
  to.waitTicks = from.waitTicks;
  to.parent = from.parent;
  to.branchState = from.branchState;
  to.keyScanState = from.keyScanState;
  to.padScanState = from.padScanState;
  to.textInputHandle = from.textInputHandle;
  to.textInputTarget = from.textInputTarget;
  to.textInputLimit = from.textInputLimit;
  to.textInputNoCancel = from.textInputNoCancel;
  to.keyWaitLimit = from.keyWaitLimit;
  to.downloadWait = from.downloadWait;
  to.waitCharacter = from.waitCharacter;
  to.parallel = from.parallel;
  to.returnTarget = from.returnTarget;
  to.returnSource = from.returnSource;
  to.waitingForScroll = from.waitingForScroll;
}

// A waiting download holds the address of its caller's wait flag (1 until it ends): a context
// that goes away takes it back, one that moves hands the new address over. Nothing else than
// a running download with the wait flag sets it, so other contexts cost a test.
void DropWaitFlag(EventContext& context) {
  if (context.downloadWait != 0) engine::Services().Tools().DropDownloadWaitFlag(&context.downloadWait);
}

}  // namespace

namespace {

// The run a record held goes away with the record or under an assignment: dropped with its
// list (its page or condition gone, the map changed, a load, a new game), the input it opened
// ends as cancelled, or the game would wait for it for ever; nothing keeps pointing at it.
void EndRunOfRecord(EventContext& context) {
  if (GetEventTextInput().owner == &context) EndTextInput(context, true);
  ForgetContext(context);
  DropWaitFlag(context);
}

}  // namespace

EventContext::~EventContext() { EndRunOfRecord(*this); }

EventContext::EventContext(const EventContext& other) : engine::EventContextInfo(other) {
  *this = other;
}

EventContext& EventContext::operator=(const EventContext& other) {
  if (this == &other) return *this;
  EndRunOfRecord(*this);
  CopyPlainFields(*this, other);
  children = other.children;
  commandList = other.commandList;
  ownCommands = other.ownCommands;
  autoStartCommonEvents = other.autoStartCommonEvents;
  loopIndents = other.loopIndents;
  loopCounts = other.loopCounts;
  textInputText = other.textInputText;
  currentCommand = other.currentCommand;
  FixInnerPointers(other);
  return *this;
}

EventContext::EventContext(EventContext&& other) noexcept : engine::EventContextInfo(other) {
  *this = std::move(other);
}

EventContext& EventContext::operator=(EventContext&& other) noexcept {
  if (this == &other) return *this;
  EndRunOfRecord(*this);
  MoveHolds(other, *this);
  // The vectors move their storage, so only pointers at the record itself need fixing.
  const bool ranOwn = other.commandList == &other.ownCommands;
  const std::ptrdiff_t current =
      (ranOwn && other.currentCommand) ? other.currentCommand - other.ownCommands.data() : -1;
  if (other.downloadWait != 0) engine::Services().Tools().MoveDownloadWaitFlag(&other.downloadWait, &downloadWait);
  CopyPlainFields(*this, other);
  children = std::move(other.children);
  commandList = ranOwn ? &ownCommands : other.commandList;
  ownCommands = std::move(other.ownCommands);
  autoStartCommonEvents = std::move(other.autoStartCommonEvents);
  loopIndents = std::move(other.loopIndents);
  loopCounts = std::move(other.loopCounts);
  textInputText = std::move(other.textInputText);
  currentCommand = current >= 0 ? ownCommands.data() + current : other.currentCommand;
  for (EventContext& child : children) child.parent = this;
  other.commandList = nullptr;
  other.currentCommand = nullptr;
  other.downloadWait = 0;
  return *this;
}

void EventContext::FixInnerPointers(const EventContext& source) {
  if (source.commandList == &source.ownCommands) {
    commandList = &ownCommands;
    if (source.currentCommand && !source.ownCommands.empty()) {
      const std::ptrdiff_t at = source.currentCommand - source.ownCommands.data();
      if (at >= 0 && static_cast<std::size_t>(at) < ownCommands.size()) {
        currentCommand = ownCommands.data() + at;
      }
    }
    // The copy's compiled literals point at its own arguments.
    CopyCommandList(source.ownCommands, ownCommands);
  }
  for (EventContext& child : children) child.parent = this;
}

void CopyCommandList(const EventCommandList& source, EventCommandList& destination) {
  if (&source != &destination) destination = source;
  for (std::size_t i = 0; i < destination.size() && i < source.size(); ++i) {
    const EventCommand& from = source[i];
    EventCommand& to = destination[i];
    if (from.resolvedSlots().empty() || from.args.empty()) continue;
    const std::int32_t* first = from.args.data();
    const std::int32_t* last = first + from.args.size();
    for (std::int32_t*& slot : to.editResolvedSlots()) {
      if (slot >= first && slot < last) slot = to.args.data() + (slot - first);
    }
  }
}

void EndTextInput(EventContext& context, bool cancelled, const std::string& typed) {
  EventTextInputAccess& input = GetEventTextInput();
  const int handle = context.textInputHandle;
  context.textInputHandle = 0;
  if (cancelled) context.textInputNoCancel = 0;
  // A copy of the context that opened the input holds its handle, not the input: it lets the
  // handle go and touches nothing of the input.
  const bool copy = input.owner != nullptr && input.owner != &context;
  if (copy || handle == 0) return;
  input.owner = nullptr;
  input.inputOpen = 0;
  // The field is released however the input ends: a field left behind would stay the
  // library's active one, take the player's typing and keep its handle for good.
  if (input.freeHandle) input.freeHandle(handle);
  input.inputState = cancelled ? -1 : 0;
  if (!cancelled) {
    // The typed text holds no internal codes; a backslash is the code of a literal one.
    std::string cleaned;
    for (char c : typed) {
      if (c == '\x01') continue;
      if (c == '\\') {
        cleaned += "\x01\x02\x01";
      } else {
        cleaned.push_back(c);
      }
    }
    context.textInputText += cleaned;
  }
  // The context stands on the line after the command that opened the input.
  RunAtCommandPoint(context, context.line - 1, [&] { StoreTextInputResult(context, context.textInputText); });
}

void CloseEventContext(EventContext& context) {
  for (EventContext& child : context.children) CloseEventContext(child);
  if (context.textInputHandle != 0) EndTextInput(context, true);
  ReleaseTransitionHold(context);
  EventSystemState& system = GetEventSystemState();
  if (system.messageContext == &context) system.messageContext = nullptr;
  if (system.choiceContext == &context) system.choiceContext = nullptr;
  DropWaitFlag(context);
  context.downloadWait = 0;
  context.waitingForWindow = 0;
  context.waitingForMoves = 0;
  context.waitingForScroll = 0;
  context.keyWaitActive = 0;
  context.waitTicks = 0;
  context.waitCharacter = -1000;
}

void DestroyEventContext(EventContext& context) {
  CloseEventContext(context);
  // After the store, whose reports name this context: nothing may keep it now.
  ForgetContext(context);
  for (EventContext& child : context.children) DestroyEventContext(child);
  context.children.clear();
  context.textInputText.clear();
  context.loopIndents.clear();
  context.loopCounts.clear();
  context.autoStartCommonEvents.clear();
  context.ownCommands.clear();
  if (context.commandList == &context.ownCommands) context.commandList = nullptr;
}

void ResetEventContext(EventContext& context, std::int32_t active) {
  // A reset (a new game, a rebuild after a load or a test-play reload) ends what the context
  // held as any other stop does: its open input ends as cancelled.
  CloseEventContext(context);
  context.callDepth = 0;
  context.active = static_cast<std::uint8_t>(active);
  if (active == 1) {
    context.autoStartCommonEvents.clear();
    const CommonEventList& events = CommonEvents();
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].startType() == 1) context.autoStartCommonEvents.push_back(events[i]);
    }
  }
  ClearEventContext(context);
}

void ClearEventContext(EventContext& context) {
  CloseEventContext(context);
  context.mapId = 0;
  context.mapEventId = -1;
  context.commonEventIndex = -1;
  context.commandList = nullptr;
  for (EventContext& child : context.children) DestroyEventContext(child);
  context.children.clear();
  std::fill(context.branchState.begin(), context.branchState.begin() + 50, 0);
  context.loopIndents.clear();
  context.loopCounts.clear();
  context.keyScanState = 0;
  context.padScanState = 0;
  context.returnTarget = 0;
  context.returnSource = 0;
}

void StartEventContext(EventContext& context, EventCommandList* list, std::int32_t mapEventId,
                       std::int32_t commonEventIndex) {
  ClearEventContext(context);
  context.mapId = GetEventMapAccess().CurrentMapId();
  context.mapEventId = mapEventId;
  context.commonEventIndex = commonEventIndex;
  context.commandList = list;
  context.line = 0;
  context.parent = nullptr;
  std::fill(context.branchState.begin(), context.branchState.begin() + 50, 0);
}

void FinishEventContext(EventContext& context) {
  // The end of the event that ran a transfer with the held transition lets the transition play.
  ReleaseTransitionHold(context);
  context.commandList = nullptr;
  context.line = -1;
  context.loopIndents.clear();
  context.loopCounts.clear();
  if (engine::LoopState().StateReloadFlag) return;
  if (context.active && context.callDepth == 0 && context.mapEventId >= 0) {
    if (MapEventAccess* event = GetEventMapAccess().FindEvent(context.mapEventId)) {
      if (event->TurnedToPlayer()) {
        event->SetTurnedToPlayer(false);
        event->RestoreSavedDirection();
      }
    }
    context.mapEventId = -1;
  }
}

std::int32_t ConvertContextId(const EventContext& context, std::int32_t id, bool selfRange) {
  if (InRange(id, 1600000, 1699999)) {
    return 15000000 + context.commonEventIndex * 100 + id % 100;
  }
  if (InRange(id, 9190000, 9199999)) return 9100000 + context.mapEventId * 10 + id % 10;
  if (selfRange && InRange(id, 1100000, 1199999)) {
    return context.mapEventId < 0 ? -1 : 1000000 + context.mapEventId * 10 + id % 10;
  }
  return id;
}

std::int32_t GetArgumentValue(EventContext& context, std::int32_t id) {
  if (id < 1000000) return id;
  if (InRange(id, 1100000, 1199999) && context.mapEventId < 0) return 0;
  const std::int32_t converted = ConvertContextId(context, id, true);
  ApplyMapOverride(context);
  return GetVariable(converted);
}

std::string GetArgumentString(EventContext& context, std::int32_t id) {
  const std::int32_t converted = ConvertContextId(context, id, false);
  ApplyMapOverride(context);
  return GetStringVariable(converted);
}

void SetVariableFromContext(EventContext& context, std::int32_t id, std::int32_t value) {
  const std::int32_t converted = ConvertContextId(context, id, true);
  if (converted == -1 && InRange(id, 1100000, 1199999)) {
    ReportDataError(FormatText(UiText(kNoMapEventForSelf).c_str(), id), ProcessingPoint(), "");
    return;
  }
  ApplyMapOverride(context);
  SetVariable(converted, value);
}

void SetStringVariableFromContext(EventContext& context, std::int32_t id,
                                  const std::string& text) {
  if (TextPassesLimit(text.size())) return;
  // Every text a command stores was copied at least once: the copy counts as its work.
  CountBytesMoved(text.size());
  const std::int32_t converted = ConvertContextId(context, id, false);
  ApplyMapOverride(context);
  SetStringVariable(converted, nullptr, text);
}

bool TextPassesLimit(std::size_t size) {
  if (size <= kTextLimit) return false;
  ReportDataError(UiText(kTextTooLongMessage), FormatText("%zu bytes", size), ProcessingPoint());
  return true;
}

void StoreTextInputResult(EventContext& context, const std::string& text) {
  const std::int32_t target = context.textInputTarget;
  if (IsNumericSlot(target)) {
    SetVariableFromContext(context, target, ReadLeadingInteger(text, 0));
  } else {
    SetStringVariableFromContext(context, target, text);
  }
}

void ReportCommandOutOfMemory() { ReportDataError(UiText(kTextTooLongMessage), "", ProcessingPoint()); }

std::int32_t CallChainDepth(const EventContext& context) {
  std::int32_t depth = 0;
  for (const EventContext* up = context.parent; up; up = up->parent) ++depth;
  return depth;
}

GameCharacterAccess* FindCharacterByRef(EventContext& context, std::int32_t ref) {
  MapCharacterAccess* map = GetMapCharacterAccess();
  if (!map) return nullptr;
  const std::int32_t value = GetArgumentValue(context, ref);
  if (value == -1) return context.mapEventId == -1 ? nullptr : map->FindMapEvent(context.mapEventId);
  if (value == -2) return map->PartyMember(0);
  if (value <= -3 && value >= -7) return map->PartyMember(-2 - value);
  if (value >= 0) return map->FindMapEvent(value);
  return nullptr;
}

MoveRouteRecord ResolveMoveRouteArguments(EventContext& context, const MoveRouteRecord& route,
                                          std::int32_t characterEventId) {
  MoveRouteRecord resolved = route;
  const std::int32_t saved = context.mapEventId;
  context.mapEventId = characterEventId;
  const bool newer = EventEditVersion() >= 325;
  for (MoveCommand& command : resolved.commands) {
    const bool keepFirst = command.code == 28 || command.code == 55;
    for (std::size_t i = keepFirst ? 1 : 0; i < command.args.size(); ++i) {
      std::int32_t& v = command.args[i];
      if (v < 1000000) continue;
      const bool thisEvent = InRange(v, 1100000, 1199999);
      if (newer) {
        if (InRange(v, 1000000, 1099999) || InRange(v, 2000000, 2999999)) continue;
        if (thisEvent) {
          if (context.mapEventId >= 0) v = v + context.mapEventId * 10 - 100000;
          continue;
        }
        v = GetArgumentValue(context, v);
      } else {
        v = (thisEvent && context.mapEventId < 0) ? 0 : GetArgumentValue(context, v);
      }
    }
  }
  context.mapEventId = saved;
  return resolved;
}
