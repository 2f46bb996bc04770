// The library's threads, as the portable modules start them; built by Windows/ZdSystemWin over
// the platform's threads.
#pragma once

#include "platform/base/WinTypes.h"

namespace ZeDod {

struct ThreadRecord;
using ThreadProcedure = void (*)(ThreadRecord* record, void* argument);
struct ThreadRecord {
  ThreadProcedure Procedure;
  void* Argument;
  HANDLE ThreadHandle;
  DWORD ThreadId;
};

// Creates the thread; it holds itself suspended until ResumeLibraryThread, then runs the
// procedure and ends with exit code 0. 0, or -1 when no thread could be made.
int CreateLibraryThread(ThreadRecord* record, ThreadProcedure procedure, void* argument);
int CloseLibraryThread(ThreadRecord* record);
int IsLibraryThreadOpen(ThreadRecord* record);
// 0 lowest, 1 below normal, 2 normal, 3 highest; other levels change nothing.
int SetLibraryThreadPriority(ThreadRecord* record, int level);
// 1 when the thread had been suspended (or on error), 0 when it was running.
int ResumeLibraryThread(ThreadRecord* record);
int SuspendCurrentThread();
DWORD GetCurrentThreadIdValue();
DWORD GetThreadRecordId(ThreadRecord* record);

}  // namespace ZeDod
