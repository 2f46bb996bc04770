// System services of the library: clocks, the timed wait, the local date, library threads,
// the SectionLock that records who took it, the current folder in the library's char code,
// the clipboard text and a few library-wide flags (window destroyed, asynchronous loading,
// fatal-error info). The parts the portable modules use are declared in the narrow headers of
// ZeDodSource/ZdSystem (clocks, threads, the lock, the current folder, the flags), which this
// one includes; what only the Windows half uses stays here.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdSystem/Clock.h"
#include "ZeDodSource/ZdSystem/CurrentFolder.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"
#include "ZeDodSource/ZdSystem/LibraryThread.h"
#include "ZeDodSource/ZdSystem/SectionLock.h"
#include "platform/base/WinTypes.h"
#include "platform/kernel32/Kernel32Thread.h"

namespace ZeDod {

// ---------------------------------------------------------------- clocks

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

// ---------------------------------------------------------------- clipboard

// With a null buffer: the size in bytes of the clipboard's text block. Otherwise copies the
// UTF-16 text (bounded by capacity bytes when capacity >= 0) and returns 0. -1 when the
// clipboard cannot be opened or holds no Unicode text.
int ReadClipboardText(WCHAR* buffer, int capacity);
int SetClipboardText(const WCHAR* text);

}  // namespace ZeDod
