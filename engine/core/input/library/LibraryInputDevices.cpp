/*
 * Answers the input poll's questions by forwarding each one to the ZeDod library. The records the
 * library fills are set to a neutral state first, so a call that fills nothing still leaves
 * defined values.
 */
#include "engine/core/input/library/LibraryInputDevices.h"

#include <cstring>

#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"

namespace engine {

void LibraryInputDevices::GetAllKeyStates(std::uint8_t* keys) {
  std::memset(keys, 0, 256);
  ZeDod::GetAllKeyStates(keys);
}

void LibraryInputDevices::GetMousePosition(int& x, int& y) { ZeDod::GetMousePosition(&x, &y); }
int LibraryInputDevices::GetMouseButtons() { return ZeDod::GetMouseButtons(); }
int LibraryInputDevices::GetMouseWheelSteps() { return ZeDod::GetMouseWheelSteps(); }
int LibraryInputDevices::GetJoypadInputBits() { return ZeDod::GetJoypadInputBits(); }

void LibraryInputDevices::GetJoypadRawState(JoypadRawState& state) {
  // A closed input layer answers without filling the state: it reads as no pad.
  std::memset(&state, 0, sizeof state);
  // Zero is a real hat direction in the DirectInput convention, so the zeroing alone would not
  // read as a centred hat.
  for (auto& pov : state.POV) pov = -1;
  ZeDod::GetJoypadRawState(&state);
}

int LibraryInputDevices::GetXInputState(XInputPadState& state) {
  std::memset(&state, 0, sizeof state);
  // Without an XInput pad the state stays zeroed. Every failure is folded into -1, so callers see
  // 0 or -1.
  if (ZeDod::IsJoypadXInput(1) != 1) return -1;
  return ZeDod::GetXInputState(&state) == 0 ? 0 : -1;
}

int LibraryInputDevices::QueryJoypadKind() { return ZeDod::QueryJoypadKind(); }
void LibraryInputDevices::ChangeJoypadDeadZone(double zone) { ZeDod::ChangeJoypadDeadZone(zone); }
int LibraryInputDevices::GetMouseCursorVisibleFlag() { return ZeDod::GetMouseCursorVisibleFlag(); }

void UseLibraryInputDevices() {
  static LibraryInputDevices devices;
  SetInputDevices(&devices);
}

}  // namespace engine
