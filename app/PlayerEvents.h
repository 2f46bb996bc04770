// The player's event interpreter: the common events compiled, their name maps rebuilt and
// the main context reset at every new game; every frame the main context and the parallel
// common events of the map manager, in the frame update's order.
#pragma once

#include <string>

#include "engine/core/EventServices.h"

class PlayerEvents : public engine::EventServices {
 public:
  void CompileCommonEvents() override;
  void ResetMainEventContext() override;
  void EndRunningEvents() override;
  void RunMainEventContext() override;
  void RunParallelCommonEvents() override;
  // The common-event list starts again from one empty event; the name map and the map of
  // inserted ".common" files are emptied, and the name map is filled again once the file has
  // been read.
  void ClearCommonEventMaps() override;
  void RebuildCommonEventNameMap() override;
  std::string UnescapeBackslashes(const std::string& text) override;
};

// The interpreter's text input (the frame's Escape key and the library's key-input string
// handles); the map access is the live map's (engine/map).
void ConnectPlayerEventServices();
