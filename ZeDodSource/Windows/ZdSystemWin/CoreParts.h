// The core services as the library's start, end, message pump and window reach them: clocks
// and the sleep, the library flags, the performance counter, the fatal-error info and the
// process end, memory, deferred handle deletes, char codes, the sine table, the Windows
// function table, the system-information log and COM. A fresh table answers as a library
// without these parts; ConnectCoreParts joins the real ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/base/ProcessEnd.h"
#include "platform/base/WinTypes.h"

namespace ZeDod {

// A steady clock of the library's own, in the 31 bits of GetTimeMilliseconds.
int SteadyLibraryMilliseconds();

struct CoreParts {
  int (*GetTimeMilliseconds)() = SteadyLibraryMilliseconds;
  void (*SleepMilliseconds)(int ms) = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  int (*ClearWindowDestroyed)() = [] { return 0; };
  int (*MarkWindowDestroyed)() = [] { return 0; };
  int (*SetASyncLoadEnabled)(int flag) = [](int) { return 0; };
  int (*InitializePerformanceCounter)() = [] { return 0; };
  // 0 makes the library clock run on the multimedia timer instead of the counter.
  void (*SetPerformanceCounterFrequency)(std::uint64_t frequency) = [](std::uint64_t) {};
  int (*SetFatalErrorInfo)(int code, const char* utf8) = [](int, const char*) { return 0; };
  void (*ExitProcess)(int code) = [](int code) { ZdEndProcess(code); };
  int (*InitializeCharCodeSystem)() = [] { return 0; };
  int (*BuildSineTable)() = [] { return 0; };
  int (*DetectDefaultCharCode)() = [] { return 0; };
  void (*MemoryTick)() = [] {};
  void (*DumpAllAllocations)() = [] {};
  int (*TerminateMemory)() = [] { return 0; };
  int (*RunDeferredHandleDeletes)(int untilEmpty) = [](int) { return 0; };
  int (*FreeWinApiTable)() = [] { return 0; };
  // Negative: no report of its own; the window system then writes its short form.
  int (*LogSystemInformation)() = [] { return -1; };
  HRESULT (*CoInitializeEx)() = [] { return S_OK; };  // no apartments on this platform
  void (*CoUninitialize)() = [] {};
};

void ConnectCoreParts(CoreParts& parts);

}  // namespace ZeDod
