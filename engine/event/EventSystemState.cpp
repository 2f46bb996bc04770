/*
 * Hands out the records that the interpreter and the window side share. Each getter answers the
 * registered object, or a static record of its own while none is registered. Registering only
 * switches the pointer and copies nothing, so a reference taken before a switch still means the
 * earlier record.
 */
#include "engine/event/EventSystemState.h"

namespace {
EventSystemState* g_systemStateObject = nullptr;
}  // namespace

EventSystemState& GetEventSystemState() {
  static EventSystemState state;
  return g_systemStateObject != nullptr ? *g_systemStateObject : state;
}

void SetEventSystemStateObject(EventSystemState* state) { g_systemStateObject = state; }

void HoldTransitionFor(const EventContext& context) {
  EventSystemState& system = GetEventSystemState();
  system.transitionHold = 1;
  system.transitionHoldOwner = &context;
}

// The end of any other context leaves the hold alone, since the owner's address must match before
// both fields are cleared together.
void ReleaseTransitionHold(const EventContext& context) {
  EventSystemState& system = GetEventSystemState();
  if (system.transitionHoldOwner != &context) return;
  system.transitionHold = 0;
  system.transitionHoldOwner = nullptr;
}

bool TransitionHeldBy(const EventContext& context) {
  const EventSystemState& system = GetEventSystemState();
  return system.transitionHold != 0 && system.transitionHoldOwner == &context;
}

namespace {
EventScreenSettings* g_screenSettingsObject = nullptr;
}  // namespace

EventScreenSettings& GetEventScreenSettings() {
  static EventScreenSettings settings;
  return g_screenSettingsObject != nullptr ? *g_screenSettingsObject : settings;
}

void SetEventScreenSettingsObject(EventScreenSettings* settings) { g_screenSettingsObject = settings; }

EventTextInputAccess& GetEventTextInput() {
  static EventTextInputAccess access;
  return access;
}
