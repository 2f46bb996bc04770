#include "engine/event/EventSystemState.h"

namespace {
EventSystemState* g_systemStateObject = nullptr;
}  // namespace

EventSystemState& GetEventSystemState() {
  static EventSystemState state;
  return g_systemStateObject != nullptr ? *g_systemStateObject : state;
}

void SetEventSystemStateObject(EventSystemState* state) { g_systemStateObject = state; }

EventScreenSettings& GetEventScreenSettings() {
  static EventScreenSettings settings;
  return settings;
}

EventTextInputAccess& GetEventTextInput() {
  static EventTextInputAccess access;
  return access;
}
