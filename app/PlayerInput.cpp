/*
 * Hands each input service on to the engine's free function of the same name, keeping no state of
 * its own.
 */
#include "app/PlayerInput.h"

#include "engine/core/fkeys/FunctionKeys.h"
#include "engine/core/input/InputState.h"
#include "engine/core/replay/ReplayStream.h"

// Without engine:: the name would find this member first and call itself without end.
void PlayerInput::PollInput() { engine::PollInput(); }
// The mode is not passed on, so its value changes nothing here.
void PlayerInput::HandleFunctionKeys(int mode) { engine::HandleFunctionKeys(); }
engine::ReportWaitKeys PlayerInput::ReadReportWaitKeys() { return engine::ReadReportWaitKeys(); }
void PlayerInput::CheckPadPovAtStart() { engine::CheckPadPovAtStart(); }
void PlayerInput::ResetInputState() { engine::ResetInputState(); }
bool PlayerInput::ReplayFastForwardHeld() { return engine::ReplayFastForwardHeld(); }
bool PlayerInput::ReplayFasterHeld() { return engine::ReplayFasterHeld(); }
bool PlayerInput::ReplayStopHeld() { return engine::ReplayStopHeld(); }
void PlayerInput::RenewReplayStream() { engine::RenewReplayStream(); }
void PlayerInput::ReseedFromReplay() { engine::ReseedFromReplay(); }
