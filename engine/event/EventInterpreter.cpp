/*
 * Steps the main context and the parallel common events through the same RunEventContext.
 * Preparing a new state compiles the common events before it resets the main context.
 */
#include "engine/event/EventInterpreter.h"

#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventRun.h"
#include "engine/event/TextExpansion.h"

EventContext& MainEventContext() {
  // Lives for the whole run and is never destroyed, so no exit-time order can touch it.
  static EventContext* main = new EventContext();
  return *main;
}

void PrepareEventsForNewState() {
  BindTextExpansionToThisThread();
  CompileCommonEvents();
  ResetMainEventContext();
}

void ResetMainEventContext() { ResetEventContext(MainEventContext(), 1); }

void RunMainEventContext() { RunEventContext(MainEventContext()); }

void RunParallelCommonEvents(std::vector<ParallelCommonEventSlot<EventContext>>& slots) {
  CommonEventList& events = CommonEvents();
  for (ParallelCommonEventSlot<EventContext>& slot : slots) {
    if (slot.contexts.empty()) continue;
    EventContext& context = slot.contexts.front();
    const std::size_t index = static_cast<std::size_t>(slot.commonEventIndex);
    if (context.Idle()) {
      // A negative index such as -1 becomes a huge unsigned value in the cast, so this one
      // comparison rejects it too.
      if (index >= events.size()) continue;
      StartEventContext(context, &events[index].commands, -1, slot.commonEventIndex);
    }
    // A context still busy from an earlier call skips the start above and carries on here.
    RunEventContext(context);
  }
}
