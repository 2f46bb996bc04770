#include "engine/event/EventRun.h"

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/VariableStore.h"
#include "engine/data/events/ParallelCommonEvent.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventMapAccess.h"
#include "engine/event/EventSystemState.h"
#include "engine/event/FastOpcodes.h"
#include "platform/base/QuitRequest.h"

std::uint8_t SaveLoadedFlag = 0;

namespace {

KeyWaitStep g_keyWaitStep = nullptr;

// The command that raised DatabaseErrorFlag, until the flag is reported.
struct DatabaseErrorPlace {
  bool known = false;
  std::int32_t mapEvent = -1;
  std::int32_t commonEvent = -1;
  std::int32_t line = 0;
};
DatabaseErrorPlace g_databaseErrorPlace;

void SetPoint(const EventContext& context, std::int32_t line) {
  engine::EngineWorld& w = engine::World();
  w.pointMapEventId = context.mapEventId;
  w.pointCommonEventId = context.commonEventIndex;
  w.pointLine = line;
}

std::int32_t FrameStep() { return std::max(1, engine::StartUpState().FrameTicks); }

// The guard against endless scripts: report once, then let the context rest three ticks.
void ReportCommandLimit(EventContext& context) {
  engine::EngineServices& s = engine::Services();
  const std::int64_t elapsed =
      (s.Clock().GetTimeMicroseconds() - engine::LoopState().FrameStartStamps[0]) / 1000;
  std::string detail;
  if (elapsed >= 17LL * FrameStep()) {
    detail = FormatText(UiText("1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください").c_str(),
                        static_cast<int>(elapsed), 16 * FrameStep());
  }
  ReportDataError(UiText("1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"),
                  detail, ProcessingPoint());
  context.waitTicks = 3;
  engine::World().commandsThisFrame = 0;
}

}  // namespace

namespace {

// Work counted since the last look for a close. The frame's count looks at each multiple of
// 65536 it passes and stops at the limit, but one command can go on working far past it (a
// CSV import of millions of rows): its looks then come 65536 units apart all the same, not at
// every unit, as a look asks the window system and costs its time.
constexpr std::int64_t kUnitsBetweenLooks = 65536;
std::int64_t g_unitsSinceLook = 0;

}  // namespace

bool CountCommandWork(std::int32_t units) {
  engine::EngineWorld& w = engine::World();
  const std::int64_t before = w.commandsThisFrame;
  const std::int64_t added = std::max(units, 0);
  const std::int64_t after = std::min<std::int64_t>(before + added, kCommandLimit);
  w.commandsThisFrame = static_cast<std::int32_t>(after);
  g_unitsSinceLook += added;
  const bool checkpoint = (before >> 16) != (after >> 16) || (before < kCommandLimit && after >= kCommandLimit);
  if (!checkpoint && g_unitsSinceLook < kUnitsBetweenLooks) return false;
  g_unitsSinceLook = 0;
  return CommandWorkInterrupted();
}

bool CommandWorkInterrupted() {
  // A request to quit is heard here as soon as it is noted, before the window system has made
  // it the window's close.
  if (!ZdQuitRequested() && !engine::Services().Window().IsCloseRequested()) return false;
  engine::EngineWorld& w = engine::World();
  w.commandsThisFrame = kCommandLimit;
  w.sceneIndex = -1;
  return true;
}

namespace {

// A handler run whose allocation failure ends the command with its report, not the player.
// After each command a request to quit is looked for (one load of a flag): a loop of commands
// that each run long then ends with the command under way, whatever their count.
bool RunHandler(const EventCommandEntry& entry, EventContext& context) {
  bool result = true;
  try {
    result = entry.handler(context);
  } catch (const std::bad_alloc&) {
    ReportCommandOutOfMemory();
  } catch (const std::length_error&) {
    // A text or list asked for more than it can ever hold.
    ReportCommandOutOfMemory();
  }
  if (ZdQuitRequested()) CommandWorkInterrupted();
  return result;
}

}  // namespace

namespace {

// The value a finished callee hands back, read and written in the caller's terms.
void StoreReturnValue(EventContext& context) {
  const std::int32_t rest = context.returnSource % 100;
  if (rest >= 5 && rest <= 9) {
    SetStringVariableFromContext(context, context.returnTarget,
                                 GetArgumentString(context, context.returnSource));
  } else {
    SetVariableFromContext(context, context.returnTarget,
                           GetArgumentValue(context, context.returnSource));
  }
}

bool SceneStopped() { return engine::World().sceneIndex <= 0; }

// The open text input of a context: false while the player is still typing; otherwise the
// text (or the prefix alone after a cancel) goes into the target variable.
bool FinishTextInput(EventContext& context) {
  EventTextInputAccess& input = GetEventTextInput();
  const bool escape = input.escapePressed && input.escapePressed();
  const bool escapeCounts = escape && (EventEditVersion() <= 202 || context.textInputNoCancel == 0);
  const bool otherEnd = input.otherEndInput && input.otherEndInput();
  const int handle = context.textInputHandle;
  int state = -1;
  if (!escapeCounts && !otherEnd) {
    state = input.handleState ? input.handleState(handle) : 0;
    if (state == 0) return false;
  }
  if (state == -1 && !escape && input.handleState) state = input.handleState(handle);
  const bool cancelled = escape || state == 2;
  // The typed text is taken before the field is released.
  const std::string typed = !cancelled && input.handleText ? input.handleText(handle) : std::string();
  EndTextInput(context, cancelled, typed);
  return true;
}

}  // namespace

void SetKeyWaitStep(KeyWaitStep step) { g_keyWaitStep = step; }

void NoteDatabaseErrorAt(const EventContext& context, std::int32_t line) {
  g_databaseErrorPlace = {true, context.mapEventId, context.commonEventIndex, line};
}

CommandPointScope::CommandPointScope(EventContext& context, std::int32_t line)
    : context_(context), keptLine_(context.line), refusalPending_(DatabaseErrorFlag >= 1) {
  engine::EngineWorld& w = engine::World();
  keptContext_ = w.runningContext;
  keptPoint_[0] = w.pointMapEventId;
  keptPoint_[1] = w.pointCommonEventId;
  keptPoint_[2] = w.pointLine;
  context_.line = line;
  SetPoint(context_, line);
  w.runningContext = &context_;
}

CommandPointScope::~CommandPointScope() {
  context_.line = keptLine_;
  engine::EngineWorld& w = engine::World();
  w.pointMapEventId = keptPoint_[0];
  w.pointCommonEventId = keptPoint_[1];
  w.pointLine = keptPoint_[2];
  w.runningContext = keptContext_;
}

void CommandPointScope::ReportRefusedDatabaseAccess() {
  if (refusalPending_ || DatabaseErrorFlag < 1) return;
  ReportDatabaseAccessError(context_);
}

bool RunWaitCommand(EventContext& context) {
  const EventCommand& command = *context.currentCommand;
  const std::int32_t ticks = command.args.size() > 1 ? GetArgumentValue(context, command.args[1]) : 0;
  context.waitTicks = ticks < 0 ? 0 : ticks;
  return true;
}

void ReportDatabaseAccessError(const EventContext& context) {
  // Named by the command whose access failed; raised by this one, or outside the commands,
  // the flag names this one.
  DatabaseErrorPlace place = g_databaseErrorPlace;
  if (!place.known) place = {true, context.mapEventId, context.commonEventIndex, context.line};
  g_databaseErrorPlace = DatabaseErrorPlace();
  ReportDataError(FormatText(UiText("Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました").c_str(),
                             place.mapEvent, place.commonEvent, place.line),
                  "", "");
  DatabaseErrorFlag = 0;
}

void RunEventContext(EventContext& context) {
  if (SaveLoadedFlag) return;
  engine::EngineWorld& w = engine::World();
  SetPoint(context, context.line);
  for (;;) {
    if (++w.commandsThisFrame > kCommandLimit) ReportCommandLimit(context);

    if (!context.children.empty()) {
      RunEventContext(context.children.front());
      if (SaveLoadedFlag || SceneStopped()) return;
      if (!context.children.empty() && context.children.front().Idle()) {
        // The context stands on the line after its call command.
        SetPoint(context, context.line - 1);
        w.runningContext = &context;
        if (context.returnTarget != 0) {
          RunAtCommandPoint(context, context.line - 1, [&] { StoreReturnValue(context); });
          context.returnTarget = 0;
          context.returnSource = 0;
        }
        DestroyEventContext(context.children.front());
        context.children.clear();
      }
      if (!context.children.empty()) return;
    }

    if (context.textInputHandle != 0 && !FinishTextInput(context)) return;

    if (context.downloadWait != 0) return;
    if (context.waitingForWindow) return;
    const EventSystemState& system = GetEventSystemState();
    if (system.transitionRunning && (system.transitionFlag || system.pendingCapture) && !TransitionHeldBy(context)) {
      return;
    }
    EventMapAccess& map = GetEventMapAccess();
    if (context.waitCharacter != -1000) {
      std::int32_t ref = context.waitCharacter;
      if (context.currentCommand && context.currentCommand->args.size() > 1) {
        // The route command that waits reads its character again, as it stands on the next line.
        RunAtCommandPoint(context, context.line - 1,
                          [&] { ref = GetArgumentValue(context, context.currentCommand->args[1]); });
      }
      if (map.CharacterRouteRunning(ref)) return;
      context.waitCharacter = -1000;
    }
    if (context.waitingForMoves) {
      if (map.AnyRouteRunning()) return;
      context.waitingForMoves = 0;
    }
    if (context.waitingForScroll) {
      if (map.ScrollRemaining()) return;
      context.waitingForScroll = 0;
    }
    if (context.keyWaitActive) {
      if (g_keyWaitStep) g_keyWaitStep(context);
      return;
    }
    if (context.waitTicks > 0) {
      context.waitTicks -= FrameStep();
      return;
    }
    if (system.mapTransferRequested && system.mapTransferTarget != map.CurrentMapId()) return;
    if (w.sceneIndex == 0) return;

    if (context.Idle()) {
      if (context.active && context.callDepth == 0) StartNextEvent(context);
      if (context.Idle()) return;
    }

    SetPoint(context, context.line);
    map.SetPageRefreshFlag(true);
    w.runningContext = &context;
    const bool result = DispatchEventCommand(context);
    if (!result || SceneStopped()) return;
    if (engine::LoopState().StateReloadFlag) {
      // The game state is being replaced: stop here, standing before the next command,
      // instead of passing over the rest of the list.
      ++context.line;
      return;
    }

    if (DatabaseErrorFlag >= 1) ReportDatabaseAccessError(context);
    if (SaveLoadedFlag) return;
    ++context.line;
  }
}

namespace {

// The forms of the fast variable operations (10 x assignment + calculation) that
// ApplyFastOperation runs.
bool IsFastOperationForm(std::int32_t form) {
  return (form >= 0 && form <= 32 && form % 10 <= 2) || form == 40 || form == 41;
}

// What DecodeFusedPass gives while a slot is not current: the pass is looked at again later.
constexpr std::int32_t kSlotsNotCurrent = -2;

// The operations of lines first .. last put into pass: their number; FusedPass::kNotFused
// when a line is no fast variable operation or there are too many; kSlotsNotCurrent.
std::int32_t DecodeFusedPass(const EventCommand* commands, std::int32_t first, std::int32_t last,
                             FusedPass& pass) {
  if (first < 0 || last < first - 1 || last - first + 1 > kMaxFusedOperations)
    return FusedPass::kNotFused;
  std::int32_t length = 0;
  for (std::int32_t line = first; line <= last; ++line) {
    const EventCommand& command = commands[line];
    const std::int32_t form = command.code() - cmd::kFastOperation;
    const std::vector<std::int32_t>& co = command.compiledOperands();
    const std::vector<std::int32_t*>& slots = command.resolvedSlots();
    if (!IsFastOperationForm(form) || co.size() < 8 || slots.size() < 3)
      return FusedPass::kNotFused;
    if (SlotStorageCheckPending || co[kOperationEpoch] != CompiledSlotEpoch)
      return kSlotsNotCurrent;
    pass.operations[length++] = {slots[0], slots[1], slots[2], static_cast<std::int16_t>(form)};
  }
  return length;
}

}  // namespace

std::int32_t RunFusedPasses(FusedPass& pass, const EventCommand& end, std::int32_t endLine,
                            std::int32_t target, std::int32_t count, std::int32_t done) {
  if (pass.loopEnd != &end) {
    const std::int32_t length = DecodeFusedPass(&end - endLine, target + 1, endLine - 1, pass);
    if (length == kSlotsNotCurrent) return 0;
    pass.loopEnd = &end;
    pass.length = length;
  }
  if (pass.length < 0) return 0;
  // Whole passes (the operations and the loop end) while the limit has room for them.
  const std::int32_t length = pass.length;
  const std::int32_t passes = std::min(count, (kCommandLimit - done) / (length + 1));
  for (std::int32_t left = passes; left > 0; --left) {
    for (std::int32_t k = 0; k < length; ++k) {
      const FusedOperation& operation = pass.operations[k];
      ApplyFastOperation(cmd::kFastOperation + operation.form, *operation.target, *operation.left,
                         *operation.right);
    }
    // Every pass reads and writes its values in memory, as the commands do one by one: the
    // compiler must not fold the passes into one (the values may be one another, too).
    asm volatile("" ::: "memory");
  }
  return passes;
}

bool DispatchEventCommand(EventContext& context) {
  engine::EngineWorld& w = engine::World();
  const bool& reload = engine::LoopState().StateReloadFlag;
  NoteSlotStorageMayHaveMoved();
  // While only the inlined opcodes run, the line, the reported line, the command, the frame's
  // count and the list live in locals: the opcodes store through int32 slots, which would
  // otherwise oblige every one of these to be written and read back around each store. The
  // locals go back into the context and the world before any other code can look at them.
  std::int32_t line = context.line - 1;
  std::int32_t point = w.pointLine;
  std::int32_t done = w.commandsThisFrame;
  EventCommand* current = context.currentCommand;
  EventCommand* commands = context.commandList->data();
  std::size_t count = context.commandList->size();
  LoopJumpCache jumps;
  FusedPass fused;
  // The reload flag is only ever raised by code outside the inlined opcodes, and every call
  // to such code passes through writeBack first: the flag is read again only after one.
  // Read at every step, its address was kept in the stack frame and loaded at each command.
  bool outsideRan = true;
  auto writeBack = [&] {
    jumps.Forget();
    fused.loopEnd = nullptr;
    outsideRan = true;
    context.line = line;
    context.currentCommand = current;
    w.pointLine = point;
    w.commandsThisFrame = done;
  };
  while (done < kCommandLimit) {
    if (outsideRan) {
      if (reload) break;
      outsideRan = false;
    }
    ++line;
    point = line;
    if (line < 0 || static_cast<std::size_t>(line) >= count) {
      // Every list ends with its -1 record; a run beyond it ends the event the same way.
      writeBack();
      FinishEventContext(context);
      return true;
    }
    EventCommand& command = commands[line];
    current = &command;
    const std::int32_t code = command.args.empty() ? cmd::kEmptyLine : command.args[0];
    // The fast opcodes lie above every plain code (the list's end and the pass's end too), so
    // the inner loops of compiled scripts pass one comparison before their opcode runs.
    if (code >= cmd::kFirstFastOpcode) {
      if (RunFastOpcode(context, command, line, done, writeBack, jumps, fused)) {
        ++done;
        continue;
      }
    } else if (code == cmd::kEndOfList) {
      writeBack();
      FinishEventContext(context);
      return true;
    } else if (code == cmd::kEndOfPass) {
      break;
    }
    writeBack();
    if (const EventCommandEntry* entry = FindEventCommand(code); entry && entry->handler) {
      const CommandMode mode = entry->mode;
      const bool accessesClean = DatabaseErrorFlag < 1;
      const bool result = RunHandler(*entry, context);
      if (accessesClean && DatabaseErrorFlag >= 1) NoteDatabaseErrorAt(context, line);
      if (mode == CommandMode::kResult) return result;
      // A handler may have grown the storage that compiled commands point into.
      NoteSlotStorageMayHaveMoved();
      line = context.line;
      point = w.pointLine;
      done = w.commandsThisFrame;
      current = context.currentCommand;
      commands = context.commandList->data();
      count = context.commandList->size();
    }
    ++done;
  }
  writeBack();
  return true;
}

void StartNextEvent(EventContext& context) {
  EventMapAccess& map = GetEventMapAccess();
  if (map.PageRefreshFlag()) map.RefreshEventPages();
  EventSystemState& system = GetEventSystemState();
  CommonEventList& events = CommonEvents();
  if (system.reservedCommonEvent >= 0) {
    const std::int32_t index = system.reservedCommonEvent;
    system.reservedCommonEvent = -1;
    // A reservation of an event the list does not hold starts nothing.
    if (static_cast<std::size_t>(index) < events.size()) {
      CopyCommandList(events[static_cast<std::size_t>(index)].commands, context.ownCommands);
      StartEventContext(context, &context.ownCommands, context.mapEventId, index);
    }
    return;
  }
  const std::int32_t count = map.EventCount();
  for (std::int32_t i = 0; i < count; ++i) {
    MapEventAccess* event = map.EventAt(i);
    if (!event || !event->StartRequest() || event->Erased()) continue;
    if (event->PageTrigger() != 1) {
      event->SetStartRequest(false);
      if (!event->TurnedToPlayer()) {
        event->SaveDirectionAndTurnTowardPlayer();
        event->SetTurnedToPlayer(true);
      }
    }
    CopyCommandList(event->Commands(), context.ownCommands);
    if (context.ownCommands.empty()) context.ownCommands.emplace_back().args = {-1};
    StartEventContext(context, &context.ownCommands, event->Id(), -1);
    return;
  }
  for (const CommonEvent& event : context.autoStartCommonEvents) {
    const std::int32_t variable = CommonEventConditionVariable(event, event.id);
    if (!CompareOperatorHolds(event.compareOperator(), GetVariable(variable), event.conditionValue)) {
      continue;
    }
    CopyCommandList(event.commands, context.ownCommands);
    StartEventContext(context, &context.ownCommands, -1, event.id);
    return;
  }
}
