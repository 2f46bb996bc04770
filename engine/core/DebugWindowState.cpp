/*
 * Keeps the debug window's state in one function-local object that a reset overwrites in place.
 */
#include "engine/core/DebugWindowState.h"

namespace engine {

DebugWindowGlobals& DebugWindowState() {
  static DebugWindowGlobals state;
  return state;
}

void ResetDebugWindowState() { DebugWindowState() = DebugWindowGlobals{}; }

}  // namespace engine
