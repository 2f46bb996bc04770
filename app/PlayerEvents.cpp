// The player's event interpreter: the common events compiled and the main context reset at
// every new game; every frame the main context and the parallel common events, in the frame
// update's order.
#include "app/PlayerEvents.h"

#include <string>
#include <vector>

#include "ZeDodSource/ZdInputString/ZdInputString.h"

#include "engine/core/input/InputState.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/data/events/CommonEventNames.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventInterpreter.h"
#include "engine/event/EventMapAccess.h"
#include "engine/event/EventSystemState.h"
#include "engine/event/TextCodes.h"
#include "engine/event/TextExpansion.h"
#include "engine/event/commands/GameFolderFiles.h"
#include "engine/map/MapWorld.h"

void ConnectPlayerEventServices() {
  EventTextInputAccess& input = GetEventTextInput();
  input.escapePressed = [] { return engine::GetInputState().escapePressed != 0; };
  // Enter pressed by the input simulation command (which the key-input field never sees)
  // confirms the input as the player's Enter does.
  input.otherEndInput = [] { return engine::GetInputState().virtualEnter != 0; };
  input.handleState = [](int handle) { return ZeDod::GetKeyInputHandleState(handle); };
  input.handleText = [](int handle) {
    // The handle's whole text: its limit is counted in text units, three bytes at most each.
    std::vector<char> buffer(4096, '\0');
    ZeDod::GetKeyInputHandleTextBounded(buffer.data(), static_cast<int>(buffer.size()), handle);
    return std::string(buffer.data());
  };
  input.freeHandle = [](int handle) { ZeDod::FreeKeyInputHandle(handle); };
}

void PlayerEvents::CompileCommonEvents() {
  // Text expansion runs on the thread that runs the events.
  BindTextExpansionToThisThread();
  ::CompileCommonEvents();
}

void PlayerEvents::ResetMainEventContext() { ::ResetMainEventContext(); }
void PlayerEvents::EndRunningEvents() {
  ::ResetMainEventContext();
  engine::TheMap().EndEventContexts();
}
void PlayerEvents::RunMainEventContext() {
  // A file write of an earlier frame that the disk refused is reported like one refused at once.
  ReportFailedWritesBehind();
  ::RunMainEventContext();
}
void PlayerEvents::RunParallelCommonEvents() { ::RunParallelCommonEvents(engine::TheMap().parallelSlots); }

void PlayerEvents::ClearCommonEventMaps() {
  // The list starts again from one empty event, which the file then replaces; events called
  // by name and inserted files are looked up afresh in what the file brings.
  ClearCommonEventNameMaps();
  CommonEvents().Clear();
  CommonEvents().Resize(1);
}

void PlayerEvents::RebuildCommonEventNameMap() { ::RebuildCommonEventNameMap(); }

std::string PlayerEvents::UnescapeBackslashes(const std::string& text) { return ::UnescapeBackslashes(text); }
