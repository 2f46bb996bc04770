// The player's event interpreter and map manager: the common events compiled and the main
// context reset at every new game; every frame the map manager's step, the main context and
// the parallel common events, in the frame update's order.
#include <string>
#include <vector>

#include "ZeDodSource/ZdInputString/ZdInputString.h"

#include "app/PlayerEventMap.h"
#include "app/PlayerServices.h"
#include "engine/core/input/InputState.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventInterpreter.h"
#include "engine/event/EventMapAccess.h"
#include "engine/event/EventSystemState.h"
#include "engine/event/TextCodes.h"
#include "engine/event/TextExpansion.h"

void PlayerServices::ConnectEventServices() {
  // The interpreter sees the map manager through its map access.
  SetEventMapAccess(eventMap_.get());
  EventTextInputAccess& input = GetEventTextInput();
  input.escapePressed = [] { return engine::GetInputState().escapePressed != 0; };
  input.handleState = [](int handle) { return ZeDod::GetKeyInputHandleState(handle); };
  input.handleText = [](int handle) {
    // The handle's whole text: its limit is counted in text units, three bytes at most each.
    std::vector<char> buffer(4096, '\0');
    ZeDod::GetKeyInputHandleTextBounded(buffer.data(), static_cast<int>(buffer.size()), handle);
    return std::string(buffer.data());
  };
  input.freeHandle = [](int handle) { ZeDod::FreeKeyInputHandle(handle); };
}

void PlayerServices::CompileCommonEvents() {
  // Text expansion runs on the thread that runs the events.
  BindTextExpansionToThisThread();
  ::CompileCommonEvents();
}

void PlayerServices::ResetMainEventContext() { ::ResetMainEventContext(); }
void PlayerServices::RunMainEventContext() { ::RunMainEventContext(); }
void PlayerServices::RunParallelCommonEvents() { ::RunParallelCommonEvents(eventMap_->ParallelSlots()); }

std::string PlayerServices::UnescapeBackslashes(const std::string& text) { return ::UnescapeBackslashes(text); }

void PlayerServices::RenewPlayerAndMap() { eventMap_->Renew(); }
void PlayerServices::LoadMap(int map) { eventMap_->Load(map); }
void PlayerServices::UpdateMapManager() { eventMap_->Update(); }
