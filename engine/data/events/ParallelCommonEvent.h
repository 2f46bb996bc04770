// Start and stop of parallel common events by their start condition.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/data/VariableStore.h"
#include "engine/data/events/CommonEvent.h"

// Whether a compare operator (high four bits of a start byte) holds for value v and
// compare value c: 0 v > c, 1 v >= c, 2 v = c, 3 v <= c, 4 v < c, 5 v != c,
// 6 (v AND c) = c; 7 to 15 never.
bool CompareOperatorHolds(std::int32_t op, std::int32_t v, std::int32_t c);

// The variable that a common event's start condition reads: an ID in 1600000..1699999 names
// one of the event's own self variables (15000000 + index x 100 + ID mod 100).
std::int32_t CommonEventConditionVariable(const CommonEvent& event, std::int32_t index);

// Whether the event at index should have a running parallel context: start type 3 always,
// start type 2 while its condition holds, any other start type never.
bool ParallelCommonEventShouldRun(const CommonEvent& event, std::int32_t index,
                                  const std::function<std::int32_t(std::int32_t)>& getVariable);

// One slot of the map manager's list of parallel common events: the event's index and at
// most one context running it. Context is the interpreter's event context, which offers
// ResetEventContext(active), a commandList member (none = null) and a parallel member.
template <typename Context>
struct ParallelCommonEventSlot {
  std::int32_t commonEventIndex = 0;
  std::vector<Context> contexts;
};

// One slot per common event of start type 2 or 3, in list order, each started or stopped by
// its condition: what the map manager builds when it first builds its list.
template <typename Context>
std::vector<ParallelCommonEventSlot<Context>> MakeParallelCommonEventSlots(
    const CommonEventList& list, const std::function<std::int32_t(std::int32_t)>& getVariable);

// Starts or stops the slot's context by the event's start condition. A context that exists
// while the condition holds is left alone; one that no longer should run is destroyed (not
// paused), so a restart begins again at the first line. The per-frame update starts a context
// whose commandList is none on the event's commands.
template <typename Context>
void UpdateParallelCommonEvent(ParallelCommonEventSlot<Context>& slot, const CommonEventList& list,
                               const std::function<std::int32_t(std::int32_t)>& getVariable) {
  const bool known = slot.commonEventIndex >= 0 &&
                     static_cast<std::size_t>(slot.commonEventIndex) < list.size();
  if (!known ||
      !ParallelCommonEventShouldRun(list[static_cast<std::size_t>(slot.commonEventIndex)],
                                    slot.commonEventIndex, getVariable)) {
    slot.contexts.clear();
    return;
  }
  if (!slot.contexts.empty()) return;
  slot.contexts.emplace_back();
  Context& context = slot.contexts.back();
  ResetEventContext(context, 0);
  context.commandList = nullptr;
  context.parallel = 1;
}

// The same over the game's common events and variable store.
template <typename Context>
void UpdateParallelCommonEvent(ParallelCommonEventSlot<Context>& slot) {
  UpdateParallelCommonEvent(slot, CommonEvents(),
                            [](std::int32_t id) { return GetVariable(id); });
}

template <typename Context>
std::vector<ParallelCommonEventSlot<Context>> MakeParallelCommonEventSlots(
    const CommonEventList& list, const std::function<std::int32_t(std::int32_t)>& getVariable) {
  std::vector<ParallelCommonEventSlot<Context>> slots;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::int32_t type = list[i].startType();
    if (type != 2 && type != 3) continue;
    slots.push_back({static_cast<std::int32_t>(i), {}});
    UpdateParallelCommonEvent(slots.back(), list, getVariable);
  }
  return slots;
}
