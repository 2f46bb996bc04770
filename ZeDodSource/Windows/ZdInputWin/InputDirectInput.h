// The DirectInput objects the input layer keeps in its state record, by their interfaces
// (internal to the input layer).
#pragma once

#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "platform/input/DirectInput8.h"

namespace ZeDod {

inline constexpr DWORD kPadBackgroundLevel = DISCL_BACKGROUND | DISCL_NONEXCLUSIVE;
inline constexpr DWORD kPadForegroundLevel = DISCL_FOREGROUND | DISCL_EXCLUSIVE;

// The DirectInput object; null in the joystick-only mode and while closed.
inline D_IDirectInput8W* DirectInputObject() {
  void* p = GetInputDeviceState().DirectInput;
  return p == nullptr || p == kJoystickOnlyMode ? nullptr : static_cast<D_IDirectInput8W*>(p);
}
inline D_IDirectInputDevice8W* AsDevice(void* p) { return static_cast<D_IDirectInputDevice8W*>(p); }
inline D_IDirectInputEffect* AsEffect(void* p) { return static_cast<D_IDirectInputEffect*>(p); }

inline HWND InputMainWindow() {
  return GetInputHost().GetMainWindow();
}

// The enumeration callback of the pad set-up: registers one DirectInput game controller as
// the next pad (or leaves it to XInput). Stops the enumeration once 16 pads are registered.
BOOL RegisterDirectInputJoypad(const DIDEVICEINSTANCEW* instance, void* context);
// Whether Windows' device list names the product as an XInput device; the list is read
// through WMI, which this platform does not offer, so the answer is 0 there.
int IsXInputDeviceByWmi(const GUID& productGuid);

// Gives back a pad's DirectInput device, effects and event (the record keeps its other fields).
void ReleaseDirectInputPadRecord(JoypadRecord& pad);

// Whether a manual-reset notification event is signalled now (a zero wait).
bool InputEventSignalled(HANDLE event);

}  // namespace ZeDod
