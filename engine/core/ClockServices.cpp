/*
 * Measures time from a start point fixed during static initialisation, and waits by putting the
 * calling thread to sleep.
 */
#include "engine/core/ClockServices.h"

#include <chrono>
#include <thread>

namespace engine {
namespace {

// The steady clock never runs backwards, even when the system time is changed.
const auto kProcessStart = std::chrono::steady_clock::now();

}  // namespace

std::int32_t ClockServices::GetTimeMilliseconds() {
  // The narrowed value turns negative after 2^31 ms, about 24.8 days, and wraps after about 49.7,
  // so compare differences, not values.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  kProcessStart).count();
  // The millisecond clock is a 32-bit counter; callers take differences modulo 2^32.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

std::int64_t ClockServices::GetTimeMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               kProcessStart).count();
}

void ClockServices::WaitMilliseconds(int ms) {
  Note("WaitMilliseconds");
  // Zero or a negative time returns at once.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ClockServices::WaitForWindowMessage(std::int64_t microseconds) { static_cast<void>(microseconds); }

void ClockServices::SleepMilliseconds(int ms) {
  Note("SleepMilliseconds");
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace engine
