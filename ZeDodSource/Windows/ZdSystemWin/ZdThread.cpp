// Library threads and the SectionLock.
#include <cstring>

#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace ZeDod {

namespace {

DWORD ThreadTrampoline(LPVOID parameter) {
  auto* record = static_cast<ThreadRecord*>(parameter);
  record->Procedure(record, record->Argument);
  return 0;
}

}  // namespace

// The thread is created suspended and runs only after ResumeLibraryThread. (A thread that
// suspended itself at its start could miss a resume that came first and then sleep for
// ever; creating it suspended keeps the promise - it never runs before its creator has set
// it up and resumed it - without that race.)
int CreateLibraryThread(ThreadRecord* record, ThreadProcedure procedure, void* argument) {
  EnsureWinApiTable();
  if (record == nullptr || procedure == nullptr || WinApiTable.CreateThreadFunc == nullptr) return -1;
  record->Procedure = procedure;
  record->Argument = argument;
  DWORD id = 0;
  HANDLE thread = WinApiTable.CreateThreadFunc(nullptr, 0, ThreadTrampoline, record, CREATE_SUSPENDED, &id);
  if (thread == nullptr) return -1;
  record->ThreadHandle = thread;
  record->ThreadId = id;
  return 0;
}

int CloseLibraryThread(ThreadRecord* record) {
  EnsureWinApiTable();
  if (record->ThreadHandle != nullptr && WinApiTable.CloseHandleFunc != nullptr) {
    WinApiTable.CloseHandleFunc(record->ThreadHandle);
  }
  record->ThreadHandle = nullptr;
  return 0;
}

int IsLibraryThreadOpen(ThreadRecord* record) { return record->ThreadHandle != nullptr ? 1 : 0; }

int SetLibraryThreadPriority(ThreadRecord* record, int level) {
  static const int priorities[4] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                    THREAD_PRIORITY_HIGHEST};
  if (level < 0 || level > 3) return 0;
  EnsureWinApiTable();
  if (WinApiTable.SetThreadPriorityFunc != nullptr) WinApiTable.SetThreadPriorityFunc(record->ThreadHandle, priorities[level]);
  return 0;
}

int ResumeLibraryThread(ThreadRecord* record) {
  EnsureWinApiTable();
  if (WinApiTable.ResumeThreadFunc == nullptr) return 1;
  const DWORD previous = WinApiTable.ResumeThreadFunc(record->ThreadHandle);
  return previous != 0 ? 1 : 0;  // (DWORD)-1, an error, counts as non-zero too
}

int SuspendCurrentThread() {
  EnsureWinApiTable();
  if (WinApiTable.SuspendThreadFunc != nullptr) WinApiTable.SuspendThreadFunc(WinApiTable.GetCurrentThreadFunc());
  return 0;
}

int SleepMilliseconds(int milliseconds) {
  EnsureWinApiTable();
  if (WinApiTable.SleepFunc != nullptr) WinApiTable.SleepFunc(milliseconds < 0 ? 0 : static_cast<DWORD>(milliseconds));
  return 0;
}

DWORD GetCurrentThreadIdValue() {
  EnsureWinApiTable();
  return WinApiTable.GetCurrentThreadIdFunc != nullptr ? WinApiTable.GetCurrentThreadIdFunc() : 0;
}

DWORD GetThreadRecordId(ThreadRecord* record) { return record->ThreadId; }

// The locks call the platform directly rather than through the table: the heap takes
// them on every allocation, and the table itself may not be loaded while the memory
// layer starts.
int CreateSectionLock(SectionLock* lock) {
  InitializeCriticalSection(&lock->Section);
  lock->File[0] = 0;
  lock->FileSource = nullptr;
  lock->Line = 0;
  lock->ThreadId = 0;
  return 0;
}

int DestroySectionLock(SectionLock* lock) {
  DeleteCriticalSection(&lock->Section);
  return 0;
}

int AcquireSectionLock(SectionLock* lock, const char* file, int line) {
  const DWORD thread = GetCurrentThreadId();
  EnterCriticalSection(&lock->Section);
  if (file != lock->FileSource || file == nullptr) {
    std::size_t length = 0;
    if (file != nullptr) {
      length = strnlen(file, sizeof lock->File - 1);
      std::memcpy(lock->File, file, length);
    }
    lock->File[length] = 0;
    lock->FileSource = file;
  }
  lock->Line = line;
  lock->ThreadId = thread;
  return 0;
}

int ReleaseSectionLock(SectionLock* lock) {
  LeaveCriticalSection(&lock->Section);
  return 0;
}

}  // namespace ZeDod
