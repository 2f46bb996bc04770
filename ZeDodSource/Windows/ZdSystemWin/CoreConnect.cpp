// The core services' slots: clocks, flags and the fatal-error info of this module, and the
// memory, handle, char-code, math and function-table modules the library start steps call.
#include <string>

#include "platform/base/Utf16.h"
#include "ZeDodSource/Windows/ZdSystemWin/CoreParts.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdMath/ZdMath.h"

namespace ZeDod {

void ConnectCoreParts(CoreParts& parts) {
  parts.GetTimeMilliseconds = GetTimeMilliseconds;
  parts.SleepMilliseconds = [](int ms) { SleepMilliseconds(ms); };
  parts.ClearWindowDestroyed = ClearWindowDestroyed;
  parts.MarkWindowDestroyed = MarkWindowDestroyed;
  parts.SetASyncLoadEnabled = SetASyncLoadEnabled;
  parts.InitializePerformanceCounter = InitializePerformanceCounter;
  parts.SetPerformanceCounterFrequency = SetPerformanceCounterFrequency;
  parts.SetFatalErrorInfo = [](int code, const char* text) {
    return SetFatalErrorInfo(code, ZdUtf8ToUtf16(text ? text : "").c_str());
  };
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
}

}  // namespace ZeDod
