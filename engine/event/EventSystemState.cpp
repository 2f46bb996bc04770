#include "engine/event/EventSystemState.h"

EventSystemState& GetEventSystemState() {
  static EventSystemState state;
  return state;
}

EventScreenSettings& GetEventScreenSettings() {
  static EventScreenSettings settings;
  return settings;
}

EventTextInputAccess& GetEventTextInput() {
  static EventTextInputAccess access;
  return access;
}
