/*
 * Most time queries here come from one microsecond count: steady-clock time since processStart, or
 * an atomic counter while the simulated clock is on. The tick functions divide that count, and the
 * performance counter reads the same sources in nanoseconds. Each change to the simulated counter
 * ends with ZdWakeWaiters, so that timed waits look at the clock again. Calendar time is separate:
 * it comes from CLOCK_REALTIME, which simulation does not move, and a fixed value can replace it
 * for GetLocalTime alone.
 */
#include "platform/kernel32/Kernel32Time.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/prctl.h>

#include "platform/kernel32/Kernel32WaitCore.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

const SteadyClock::time_point processStart = SteadyClock::now();

std::atomic<bool> simulated{false};
std::atomic<int> heldPeriods{0};
std::atomic<std::uint64_t> simulatedMicroseconds{0};

// Guards localTimeOverride, which has too many fields to be read or replaced in one atomic step.
std::mutex localTimeMutex;
std::optional<SYSTEMTIME> localTimeOverride;

// tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes year 2024,
// month 1. Weekdays start at Sunday = 0 in both.
SYSTEMTIME FromTm(const std::tm& tm, int milliseconds) {
  SYSTEMTIME out{};
  out.wYear = static_cast<WORD>(tm.tm_year + 1900);
  out.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  out.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  out.wDay = static_cast<WORD>(tm.tm_mday);
  out.wHour = static_cast<WORD>(tm.tm_hour);
  out.wMinute = static_cast<WORD>(tm.tm_min);
  out.wSecond = static_cast<WORD>(tm.tm_sec);
  out.wMilliseconds = static_cast<WORD>(milliseconds);
  return out;
}

SYSTEMTIME NowAsSystemTime(bool local) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  if (local) {
    localtime_r(&now.tv_sec, &tm);
  } else {
    gmtime_r(&now.tv_sec, &tm);
  }
  return FromTm(tm, static_cast<int>(now.tv_nsec / 1000000));
}

}  // namespace

std::uint64_t ZdClockMicroseconds() {
  if (simulated.load(std::memory_order_acquire)) return simulatedMicroseconds.load(std::memory_order_acquire);
  auto elapsed = SteadyClock::now() - processStart;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

void ZdClockUseSimulated(bool on, std::uint64_t startMicroseconds) {
  // The start value goes in before the flag: a thread that sees the flag on through its acquire
  // load then also sees this start, not an older count.
  simulatedMicroseconds.store(startMicroseconds, std::memory_order_release);
  simulated.store(on, std::memory_order_release);
  ZdWakeWaiters();
}

bool ZdClockIsSimulated() { return simulated.load(std::memory_order_acquire); }

void ZdClockAdvance(std::uint64_t microseconds) {
  if (!simulated.load(std::memory_order_acquire)) return;
  // An atomic add, so that advances made by several threads at once all count.
  simulatedMicroseconds.fetch_add(microseconds, std::memory_order_acq_rel);
  ZdWakeWaiters();
}

void ZdClockSet(std::uint64_t microseconds) {
  if (!simulated.load(std::memory_order_acquire)) return;
  simulatedMicroseconds.store(microseconds, std::memory_order_release);
  ZdWakeWaiters();
}

void ZdClockSetLocalTimeOverride(const SYSTEMTIME* fixed) {
  std::lock_guard lock(localTimeMutex);
  if (fixed == nullptr) {
    localTimeOverride.reset();
  } else {
    localTimeOverride = *fixed;
  }
}

// The cast keeps the low 32 bits: after 4294967296 ms, about 49.7 days, the result is 0 again.
DWORD timeGetTime() { return static_cast<DWORD>(ZdClockMicroseconds() / 1000); }

UINT timeGetDevCaps(TIMECAPS* caps, UINT size) {
  if (caps == nullptr || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}

// The Linux timers already have a fine resolution. What a program asks for with a period is
// sleeps that end on time; here a sleep may end late by the thread's timer slack (50 us by
// default, so that the kernel can bundle wake-ups). While a period is held the calling thread's
// slack is 1 us, and the threads it starts inherit it; the end of the last period gives the
// default back.
UINT timeBeginPeriod(UINT period) {
  // Only zero is refused; the length is not used otherwise, so periods of 1 and 20 have the same
  // effect.
  if (period == 0) return TIMERR_NOCANDO;
  heldPeriods.fetch_add(1, std::memory_order_acq_rel);
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  return TIMERR_NOERROR;
}

UINT timeEndPeriod(UINT period) {
  if (period == 0) return TIMERR_NOCANDO;
  int held = heldPeriods.load(std::memory_order_acquire);
  // A failed exchange reloads held and tries again; at 0 the loop stops, so an unmatched end
  // cannot make the count negative. Afterwards held is the count before this call: 1 means the
  // last period ended, while 2 leaves the slack alone.
  while (held > 0 && !heldPeriods.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel)) {
  }
  if (held == 1) prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);  // 0: the thread's default
  return TIMERR_NOERROR;
}

DWORD GetTickCount() { return static_cast<DWORD>(ZdClockMicroseconds() / 1000); }
ULONGLONG GetTickCount64() { return ZdClockMicroseconds() / 1000; }

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
  if (counter == nullptr) return FALSE;
  if (simulated.load(std::memory_order_acquire)) {
    // Microseconds become nanoseconds to match the fixed frequency: 1500 us reads as 1500000.
    counter->QuadPart = static_cast<LONGLONG>(simulatedMicroseconds.load(std::memory_order_acquire) * 1000);
  } else {
    auto elapsed = SteadyClock::now() - processStart;
    counter->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  }
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return FALSE;
  frequency->QuadPart = 1000000000;
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  if (simulated.load(std::memory_order_acquire)) {
    // Sleeping on the simulated clock moves it: the sleeper's time passes at once.
    if (milliseconds != 0 && milliseconds != 0xFFFFFFFFu) ZdClockAdvance(std::uint64_t{milliseconds} * 1000);
    std::this_thread::yield();
    return;
  }
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void GetLocalTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  {
    // The inner block releases the lock before the system clock is read.
    std::lock_guard lock(localTimeMutex);
    if (localTimeOverride) {
      *time = *localTimeOverride;
      return;
    }
  }
  *time = NowAsSystemTime(true);
}

void GetSystemTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  *time = NowAsSystemTime(false);
}
