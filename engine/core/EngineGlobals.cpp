/*
 * Holds the start-up and loop values in function-local objects; one reset restores both and the
 * debug window's state, leaving references valid.
 */
#include "engine/core/EngineGlobals.h"

#include "engine/core/DebugWindowState.h"

namespace engine {

StartUpGlobals& StartUpState() {
  static StartUpGlobals state;
  return state;
}

LoopGlobals& LoopState() {
  static LoopGlobals state;
  return state;
}

void ResetEngineGlobals() {
  StartUpState() = StartUpGlobals();
  LoopState() = LoopGlobals();
  ResetDebugWindowState();
}

}  // namespace engine
