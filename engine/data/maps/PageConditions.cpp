#include "engine/data/VariableStore.h"
#include "engine/data/events/ParallelCommonEvent.h"
#include "engine/data/maps/MapData.h"

namespace {

// The ID that a condition names for event eventNumber: self variables and event information
// given for "this event" are turned into those of the event being tested. Computed as the
// original's 32-bit arithmetic does, wrapping for event numbers no map holds.
std::int32_t ForThisEvent(std::int32_t id, std::int32_t eventNumber, std::int32_t base) {
  const std::uint32_t wrapped = static_cast<std::uint32_t>(base) +
                                10u * static_cast<std::uint32_t>(eventNumber) +
                                static_cast<std::uint32_t>(id % 10);
  return static_cast<std::int32_t>(wrapped);
}

}  // namespace

bool TestPageConditions(const EventPage& page, std::int32_t eventNumber,
                        const std::function<std::int32_t(std::int32_t)>& getVariable) {
  for (std::size_t k = 0; k < 4; ++k) {
    const std::uint8_t flags = page.conditionFlags[k];
    if ((flags & 1) == 0) return true;
    std::int32_t v = page.conditionVariables[k];
    if (v >= 1000000 && v <= 1199999) v = ForThisEvent(v, eventNumber, 1000000);
    if (v >= 9190000 && v <= 9199999) v = ForThisEvent(v, eventNumber, 9100000);
    const std::int32_t a = getVariable(v);
    const std::int32_t stored = page.conditionValues[k];
    // The value side is remapped from 1100000 on only; 1000000..1099999 stays as it is.
    std::int32_t w = stored;
    if (w >= 1100000 && w <= 1199999) w = ForThisEvent(w, eventNumber, 1000000);
    if (w >= 9190000 && w <= 9199999) w = ForThisEvent(w, eventNumber, 9100000);
    const std::int32_t b = getVariable(w);
    const std::int32_t op = flags >> 4;
    const bool passes = op == 6 ? (a & b) == stored : CompareOperatorHolds(op, a, b);
    if (!passes) return false;
  }
  return true;
}

bool TestPageConditions(const EventPage& page, std::int32_t eventNumber) {
  return TestPageConditions(page, eventNumber, [](std::int32_t id) { return GetVariable(id); });
}
