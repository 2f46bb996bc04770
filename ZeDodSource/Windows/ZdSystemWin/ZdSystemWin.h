// System services of the library: clocks, the timed wait, the local date, library threads,
// the SectionLock that records who took it, the current folder in the library's char code,
// the clipboard text and a few library-wide flags (window destroyed, asynchronous loading,
// fatal-error info).
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "platform/kernel32/Kernel32Thread.h"

namespace ZeDod {

// ---------------------------------------------------------------- clocks

// The multimedia timer with bit 31 cleared: 0..2147483647, then it wraps to 0; -1 when the
// timer library is not loaded. Differences must go through ElapsedMilliseconds.
int GetTimeMilliseconds();
// Milliseconds from `earlier` to `later`, two readings of GetTimeMilliseconds, taken
// modulo 2^31 so that a wrap between them still gives the true (small) difference.
inline int ElapsedMilliseconds(int later, int earlier) {
  return static_cast<int>((static_cast<std::uint32_t>(later) - static_cast<std::uint32_t>(earlier)) &
                          0x7FFFFFFFu);
}
// Microseconds: counter x 10^6 / frequency with a 128-bit product; the millisecond timer
// x 1000 without a counter; all bits set without the timer library.
std::uint64_t GetTimeMicroseconds();
// The raw performance counter; the millisecond timer without one; 0 without either.
std::uint64_t ReadPerformanceCounter();
std::uint64_t CounterToMicroseconds(std::uint64_t ticks);
std::uint64_t CounterToNanoseconds(std::uint64_t ticks);
std::uint64_t MillisecondsToCounter(std::uint64_t milliseconds);
// Sleeps and pumps messages (ProcessWindowMessages) until 4 ms before the end, then spins;
// returns 0 at once when the pump reports the end of the window system.
int WaitMilliseconds(int milliseconds);

struct DateRecord {
  std::int32_t Year;
  std::int32_t Mon;
  std::int32_t Day;
  std::int32_t Hour;
  std::int32_t Min;
  std::int32_t Sec;
};
int GetLocalDateTime(DateRecord* record);
// A file time (UTC) as a local date: converted to local time before it is split.
int FileTimeToDateRecord(const FILETIME* fileTime, DateRecord* record);

// The counter state the library start fills (step "performance counter" of the start):
// queries the frequency; the counter counts as available when it is non-zero.
int InitializePerformanceCounter();
// Sets the counter state directly (0 = no counter); the start and tests use it.
void SetPerformanceCounterFrequency(std::uint64_t frequency);
std::uint64_t GetPerformanceCounterFrequency();
int IsPerformanceCounterAvailable();

// ---------------------------------------------------------------- threads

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
int SleepMilliseconds(int milliseconds);
DWORD GetCurrentThreadIdValue();
DWORD GetThreadRecordId(ThreadRecord* record);

// ---------------------------------------------------------------- locks

// Every lock of the library. Re-entrant for its holder; records the latest acquirer.
struct SectionLock {
  CRITICAL_SECTION Section;
  char File[512];
  int Line;
  DWORD ThreadId;
  // The caller's path text File was last copied from: the same source-file text (callers
  // pass __FILE__) is not copied again, which keeps the heap's locks cheap.
  const char* FileSource;
};
int CreateSectionLock(SectionLock* lock);
int DestroySectionLock(SectionLock* lock);
int AcquireSectionLock(SectionLock* lock, const char* file, int line);
int ReleaseSectionLock(SectionLock* lock);

#define ZD_ACQUIRE_SECTION_LOCK(lock) ::ZeDod::AcquireSectionLock((lock), __FILE__, __LINE__)

// ---------------------------------------------------------------- folders and clipboard

// The current folder in the library's wide char code (texts here are UTF-16, the wide
// char code of this system); bytes is the buffer size in bytes. Returns the buffer.
WCHAR* GetCurrentDirectoryText(WCHAR* buffer, int bytes);
// 0, or -1 when the platform refuses the folder.
int SetCurrentDirectoryText(const WCHAR* text);

// With a null buffer: the size in bytes of the clipboard's text block. Otherwise copies the
// UTF-16 text (bounded by capacity bytes when capacity >= 0) and returns 0. -1 when the
// clipboard cannot be opened or holds no Unicode text.
int ReadClipboardText(WCHAR* buffer, int capacity);
int SetClipboardText(const WCHAR* text);

// ---------------------------------------------------------------- flags

int ClearWindowDestroyed();
int MarkWindowDestroyed();
int IsWindowDestroyed();
int SetASyncLoadEnabled(int flag);
int IsASyncLoadEnabled();
// Keeps the code and a copy of the text (bounded to 8192 bytes; null keeps an empty text).
int SetFatalErrorInfo(int errorCode, const WCHAR* text);
int GetFatalErrorCode();
const WCHAR* GetFatalErrorText();
// Formats (UTF-16 format, narrow arguments in the text char code, 1024 units) and ends the
// process through ExitOnFatalErrorText; returns -1 only when that could not even start.
int ExitOnFatalErrorFormat(const WCHAR* format, ...);

}  // namespace ZeDod
