// Connects the library's parts to each other: the start, end and pump reach the input, text
// input and key-input layers through their slots, and the input layer reaches the window.
// Parts that are not in the build yet keep null slots, which the library skips.
#include <algorithm>
#include <string>

#include "platform/base/Utf16.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdIME/ZdIME.h"
#include "ZeDodSource/Windows/ZdInputWin/InputHost.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdInputString/ZdInputString.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMath/ZdMath.h"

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

std::u16string Wide(const char* utf8) { return ZdUtf8ToUtf16(utf8 ? utf8 : ""); }

// The core services: log, clocks, flags, memory, handles, char codes, the function table.
void ConnectCore(LibraryParts& parts) {
  parts.WriteLogText = [](const char* text) { WriteLogText(Wide(text).c_str()); };
  parts.WriteLogTextWithError = [](int code, const char* text) { WriteLogTextWithError(code, Wide(text).c_str()); };
  parts.IncrementLogIndent = [] { IncrementLogIndent(); };
  parts.DecrementLogIndent = [] { DecrementLogIndent(); };
  parts.OpenLogFile = OpenLogFile;
  parts.CloseLogFile = CloseLogFile;
  parts.GetTimeMilliseconds = GetTimeMilliseconds;
  parts.SleepMilliseconds = [](int ms) { SleepMilliseconds(ms); };
  parts.ClearWindowDestroyed = ClearWindowDestroyed;
  parts.MarkWindowDestroyed = MarkWindowDestroyed;
  parts.SetASyncLoadEnabled = SetASyncLoadEnabled;
  parts.InitializePerformanceCounter = InitializePerformanceCounter;
  parts.SetPerformanceCounterFrequency = SetPerformanceCounterFrequency;
  parts.SetFatalErrorInfo = [](int code, const char* text) { return SetFatalErrorInfo(code, Wide(text).c_str()); };
  parts.InitializeCharCodeSystem = InitializeCharCodeSystem;
  parts.DetectDefaultCharCode = [] {
    DetectDefaultCharCode();
    return 0;
  };
  parts.BuildSineTable = [] {
    BuildSineTable();
    return 0;
  };
  parts.MemoryTick = MemoryTick;
  parts.DumpAllAllocations = DumpAllAllocations;
  parts.TerminateMemory = TerminateMemory;
  parts.RunDeferredHandleDeletes = RunDeferredHandleDeletes;
  parts.FreeWinApiTable = FreeWinApiTable;
  parts.LowLevelGetCurrentDirectory = [](char* buffer, int bytes) {
    WCHAR folder[3072 / sizeof(WCHAR)] = {};
    GetCurrentDirectoryText(folder, sizeof(folder));
    std::string utf8 = ZdUtf16ToUtf8(std::u16string_view(folder, ZdUtf16Length(folder)));
    if (bytes <= 0 || static_cast<int>(utf8.size()) >= bytes) return -1;
    std::copy(utf8.begin(), utf8.end(), buffer);
    buffer[utf8.size()] = 0;
    return 0;
  };
  parts.LowLevelSetCurrentDirectory = [](const char* folder) { return SetCurrentDirectoryText(Wide(folder).c_str()); };
}

}  // namespace

void ConnectLibraryParts() {
  LibraryParts& parts = GetLibraryParts();
  ConnectCore(parts);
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
