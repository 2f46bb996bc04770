/*
 * Hands out the installed map object, which is not owned here, or a static eventless one.
 */
#include "engine/event/EventMapAccess.h"

namespace {
EventMapAccess& EmptyMap() {
  static EventMapAccess map;
  return map;
}
EventMapAccess* g_map = nullptr;
}  // namespace

void SetEventMapAccess(EventMapAccess* access) { g_map = access; }
EventMapAccess& GetEventMapAccess() { return g_map ? *g_map : EmptyMap(); }
