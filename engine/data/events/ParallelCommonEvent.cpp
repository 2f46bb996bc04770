/*
 * Decides from a common event's start type, and for type 2 from one variable compared with a
 * stored value, whether it should be running in parallel.
 */
#include "engine/data/events/ParallelCommonEvent.h"

bool CompareOperatorHolds(std::int32_t op, std::int32_t v, std::int32_t c) {
  switch (op) {
    case 0: return v > c;
    case 1: return v >= c;
    case 2: return v == c;
    case 3: return v <= c;
    case 4: return v < c;
    case 5: return v != c;
    // All bits of c must be set in v: 6 holds for 2 but not for 1, and c = 0 holds for any v.
    case 6: return (v & c) == c;
    default: return false;
  }
}

std::int32_t CommonEventConditionVariable(const CommonEvent& event, std::int32_t index) {
  const std::int32_t id = event.conditionVariable;
  // For index 3, ID 1600005 becomes 15000305.
  if (id >= 1600000 && id <= 1699999) return 15000000 + index * 100 + id % 100;
  return id;
}

bool ParallelCommonEventShouldRun(const CommonEvent& event, std::int32_t index,
                                  const std::function<std::int32_t(std::int32_t)>& getVariable) {
  switch (event.startType()) {
    case 3: return true;
    case 2: {
      const std::int32_t v = getVariable(CommonEventConditionVariable(event, index));
      return CompareOperatorHolds(event.compareOperator(), v, event.conditionValue);
    }
    default: return false;
  }
}
