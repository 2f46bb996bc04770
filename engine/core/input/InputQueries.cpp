/*
 * Answers small questions about held and pressed buttons from the shared input record; nothing
 * here polls, so an answer is only as fresh as the record.
 */
#include "engine/core/input/InputState.h"

namespace engine {

ReportWaitKeys ReadReportWaitKeys() {
  const InputState& s = GetInputState();
  ReportWaitKeys keys;
  keys.f12Held = s.functionHeld[12] != 0;
  keys.f11Held = s.functionHeld[11] != 0;
  keys.confirmPressed = s.buttonPressed[kConfirm] != 0;
  keys.mouseLeftPressed = s.mousePressed[kMouseLeft] != 0;
  keys.confirmHeld = s.buttonHeld[kConfirm] != 0;
  keys.mouseLeftHeld = s.mouseHeld[kMouseLeft] != 0;
  return keys;
}

// Uses liveButtonHeld, a separate array from the buttonHeld read above.
bool ReplayFastForwardHeld() { return GetInputState().liveButtonHeld[kConfirm] != 0; }
bool ReplayFasterHeld() { return GetInputState().liveButtonHeld[kSub] != 0; }
bool ReplayStopHeld() { return GetInputState().liveButtonHeld[kCancel] != 0; }

}  // namespace engine
