// Clocks and sleeping. Every clock of the process reads one monotonic time base that
// starts at 0 when the process starts. Tests replace it with a simulated clock that only
// moves when they advance it (or when a thread sleeps on it), so nothing waits for real time.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"

inline constexpr UINT TIMERR_NOERROR = 0;
inline constexpr UINT TIMERR_NOCANDO = 97;

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};

// Milliseconds since process start, wrapping at 2^32 like the Windows multimedia timer.
DWORD timeGetTime();
UINT timeGetDevCaps(TIMECAPS* caps, UINT size);
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// The performance counter counts nanoseconds since process start (frequency 10^9).
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// Sleep(0) yields the processor; under the simulated clock a sleep advances the clock.
void Sleep(DWORD milliseconds);
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);

// --- The replaceable clock -------------------------------------------------------------
// Microseconds on the process clock (real or simulated).
std::uint64_t ZdClockMicroseconds();
// Switches the simulated clock on (starting at startMicroseconds) or back to real time.
void ZdClockUseSimulated(bool simulated, std::uint64_t startMicroseconds = 0);
bool ZdClockIsSimulated();
// Moves the simulated clock forward (no effect on the real clock).
void ZdClockAdvance(std::uint64_t microseconds);
// Sets the simulated clock to an absolute value (it may also go backwards for wrap tests).
void ZdClockSet(std::uint64_t microseconds);

// Local date and time source for GetLocalTime; tests may fix it (null restores the real one).
void ZdClockSetLocalTimeOverride(const SYSTEMTIME* fixed);
