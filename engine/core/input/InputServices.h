// Input polling, the function keys and the replay keys. The base is a player without input
// devices: nothing is ever held or pressed.
#pragma once

#include "engine/core/SubsystemServices.h"

namespace engine {

// The keys an error report waits on.
struct ReportWaitKeys {
  bool f12Held = false, f11Held = false;
  bool confirmPressed = false, mouseLeftPressed = false;
  bool confirmHeld = false, mouseLeftHeld = false;
};

class InputServices : public SubsystemServices {
 public:
  virtual void PollInput() { Note("PollInput"); }
  virtual ReportWaitKeys ReadReportWaitKeys() { return {}; }
  virtual void CheckPadPovAtStart() { Note("CheckPadPovAtStart"); }
  virtual void DiscardMouseWheelSteps() { Note("DiscardMouseWheelSteps"); }
  virtual void ResetInputState() { Note("ResetInputState"); }
  virtual void HandleFunctionKeys(int mode) { Note("HandleFunctionKeys"); }
  virtual bool ReplayFastForwardHeld() { return false; }
  virtual bool ReplayFasterHeld() { return false; }
  virtual bool ReplayStopHeld() { return false; }
  virtual void RenewReplayStream() { Note("RenewReplayStream"); }
  virtual void ReseedFromReplay() { Note("ReseedFromReplay"); }
};

}  // namespace engine
