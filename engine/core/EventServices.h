// The event command interpreter as the skeleton drives it: the main context and the parallel
// common events every frame, the common events compiled and their name maps rebuilt at every
// new game. The base is a player without an interpreter: no event runs.
#pragma once

#include <string>

#include "engine/core/SubsystemServices.h"

namespace engine {

class EventServices : public SubsystemServices {
 public:
  virtual void RunMainEventContext() { Note("RunEventContext(main)"); }
  // Starts (when not active) and runs the context of every parallel common event, in order.
  virtual void RunParallelCommonEvents() { Note("RunParallelCommonEvents"); }
  virtual void ResetMainEventContext() { Note("ResetEventContext"); }
  // Every running event of the game ends (the main context, the parallel common events and
  // the map events), before a new game replaces the state they write.
  virtual void EndRunningEvents() { Note("EndRunningEvents"); }
  virtual void DrawEventTextInputs() { Note("DrawEventTextInputs"); }
  virtual void CompileCommonEvents() { Note("CompileCommonEvents"); }
  virtual void ClearCommonEventMaps() { Note("ClearCommonEventMaps"); }
  virtual void RebuildCommonEventNameMap() { Note("RebuildCommonEventNameMap"); }
  virtual std::string UnescapeBackslashes(const std::string& text) { return text; }
};

}  // namespace engine
