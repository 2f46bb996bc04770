// The library's three public entry points and their workers: the start (every part of the
// library in its fixed order), the per-frame message processing and the end, each under the
// library lock; the fatal-error exit; and the lock itself (re-entrant for its owner, waiting
// threads served first come first served).
//
// Before LibraryStartUp: ConnectLibraryParts() (or, in tests, ResetLibraryParts() and fakes in
// the tables of GetLibraryParts()), then the window settings of ZdWindow.h (caption, window
// mode, style, scale, hook).
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"

namespace ZeDod {

int LibraryStartUp();
int LibraryShutDown();
int LibraryProcessMessages();

int InitializeLibrary();
int TerminateLibrary();
int ProcessWindowMessages();
// Waits up to the milliseconds for the window thread's next message or input and leaves it for
// the next ProcessWindowMessages: 1 when one came, 0 after the time. Without a window, or off
// the window thread, it sleeps the time. While the pump has work besides the messages (loaders
// waiting on the main thread, the stream sounds of a single processor) it waits at most 1 ms.
int WaitForWindowMessage(int milliseconds);
// The same wait to the microsecond (a frame's pacing waits for a deadline within the
// millisecond): one wake-up where a wait in whole milliseconds would need a sleep after it.
int WaitForWindowMessageMicroseconds(std::int64_t microseconds);

// Logs the text, ends the library and the process with exit code -1. Before that, the hook
// registered with SetFatalExitHook runs (the engine flushes pending save writes there).
[[noreturn]] void ExitOnFatalError(const WCHAR* text);
int ExitOnFatalErrorText(const WCHAR* text);
void SetFatalExitHook(void (*hook)());

int EnterLibraryLock();
int LeaveLibraryLock();
// The lock's state, for tests: recursion count of the holder and the number of waiters.
int GetLibraryLockRecursion();
int GetLibraryLockWaiterCount();
// Closes the lock's events and section (the end and the fatal exit); it is created again at
// its next use.
void CloseLibraryLock();

// Has every subsystem in the build fill its table of the library's parts (ZdWindow/LibraryParts.h) and
// gives the input layer its window functions. Defined in the ZdLibraryConnect module, which
// links those subsystems; the player calls it once before LibraryStartUp.
void ConnectLibraryParts();

}  // namespace ZeDod
