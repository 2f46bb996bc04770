// Connects the library's parts to each other: the start, end and pump reach the input, text
// input and key-input layers through their slots, and the input layer reaches the window.
// Parts that are not in the build yet keep null slots, which the library skips.
#include <algorithm>
#include <string>

#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdIME/ZdIME.h"
#include "ZeDodSource/Windows/ZdInputWin/InputHost.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/ZdInputString/ZdInputString.h"

namespace ZeDod {

namespace {

int SetClipboardFromWide(const WCHAR* text) {
  std::u16string value;
  for (int i = 0; text && text[i]; ++i) value.push_back(text[i]);
  return ZdSetClipboardText(value) ? 0 : -1;
}

int ClipboardToWide(WCHAR* buffer, int units) {
  std::u16string value;
  if (!ZdGetClipboardText(value)) return -1;
  if (buffer && units > static_cast<int>(value.size())) {
    std::copy(value.begin(), value.end(), buffer);
    buffer[value.size()] = 0;
  }
  return static_cast<int>(value.size());
}

}  // namespace

void ConnectLibraryParts() {
  LibraryParts& parts = GetLibraryParts();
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
  parts.StartTextInput = StartTextInput;
  parts.StopTextInput = StopTextInput;
  parts.PushInputChar = PushInputChar;
  parts.IsInputCharRingFull = IsInputCharRingFull;
  parts.OnImeMessage = OnImeMessage;
  parts.IsImeRequested = IsImeRequested;
  parts.IsImeOnAndOpen = IsImeOnAndOpen;
  parts.IsImeComposing = IsImeComposing;
  parts.RequestImeReset = RequestImeReset;
  parts.ProcessActiveKeyInput = ProcessActiveKeyInput;
  parts.DeleteAllKeyInputHandles = DeleteAllKeyInputHandles;

  InputHost& host = GetInputHost();
  host.WriteLog = WindowLog;
  host.GetTimeMilliseconds = WindowNowMilliseconds;
  host.ProcessWindowMessages = ProcessWindowMessages;
  host.WaitWhileInactive = WaitWhileInactive;
  host.IsAppActive = IsAppActive;
  host.IsInActivationHandling = IsInActivation;
  host.IsRunWhileInactive = GetRunWhileInactiveFlag;
  host.IsWindowClosePosted = IsWindowClosePosted;
  host.IsWindowThread = IsWindowThread;
  host.GetMainWindow = GetLibraryWindowHandle;
  host.GetCursorScreenPos = GetCursorScreenPos;
  host.SetCursorScreenPos = ScreenToWindowPos;
  host.WheelAccumulator = MouseWheelAccumulatorPointer;
  host.GetWindowsVersionCode = GetWindowsVersionCode;
  host.DefWindowProc = DefWindowProcW;
  host.SetClipboardText = SetClipboardFromWide;
  host.GetClipboardText = ClipboardToWide;
}

}  // namespace ZeDod
