// The input layer's slots.
#include "ZeDodSource/Windows/ZdInputWin/InputParts.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"

namespace ZeDod {

// Points the slots of an InputParts table at the functions of the input layer, so that callers
// holding the table reach devices, key state, mouse logs and touch frames. It only stores
// pointers; devices open later, through OpenInputDevices.
void ConnectInputParts(InputParts& parts) {
  parts.OpenInputDevices = OpenInputDevices;
  parts.CloseInputDevices = CloseInputDevices;
  parts.IsInputOpen = IsInputOpen;
  parts.ReacquireInputDevices = ReacquireInputDevices;
  parts.ApplyJoypadVibration = ApplyJoypadVibration;
  parts.SetupJoypads = SetupJoypads;
  parts.UpdateKeyboardState = UpdateKeyboardState;
  parts.UpdateJoypadVibrationTimers = UpdateJoypadVibrationTimers;
  parts.AppendMouseClick = AppendMouseClick;
  parts.AppendMouseButtonEvent = AppendMouseButtonEvent;
  parts.OnTouchFrame = OnTouchFrame;
  parts.SetInputMessageFlag = SetInputMessageFlag;
}

}  // namespace ZeDod
