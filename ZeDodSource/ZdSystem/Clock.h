// The library's clocks and its plain sleep, as the portable modules read them; built by
// Windows/ZdSystemWin over the platform's timers.
#pragma once

#include <cstdint>

namespace ZeDod {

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
// The calling thread sleeps, without pumping messages (a negative time sleeps 0).
int SleepMilliseconds(int milliseconds);

}  // namespace ZeDod
