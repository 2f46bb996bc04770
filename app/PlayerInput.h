// The player's input services: the engine's input poll over the library's devices, the
// function keys, the error report's wait keys and the replay stream.
#pragma once

#include "engine/core/input/InputServices.h"

class PlayerInput : public engine::InputServices {
 public:
  void PollInput() override;
  void HandleFunctionKeys(int mode) override;
  engine::ReportWaitKeys ReadReportWaitKeys() override;
  void CheckPadPovAtStart() override;
  void ResetInputState() override;
  bool ReplayFastForwardHeld() override;
  bool ReplayFasterHeld() override;
  bool ReplayStopHeld() override;
  void RenewReplayStream() override;
  void ReseedFromReplay() override;
};
