// Clocks and waits. The base is the process's monotonic clock; its waits only sleep.
#pragma once

#include <cstdint>

#include "engine/core/SubsystemServices.h"

namespace engine {

class ClockServices : public SubsystemServices {
 public:
  // Milliseconds and microseconds since the process started; the millisecond clock is a
  // 32-bit counter whose differences are taken modulo 2^32.
  virtual std::int32_t GetTimeMilliseconds();
  virtual std::int64_t GetTimeMicroseconds();
  virtual void WaitMilliseconds(int ms);  // processes window messages meanwhile
  // Waits up to the microseconds, ending early when a window message arrives; it processes
  // none: the caller pumps and reads the clock again. The base knows no window and returns at
  // once, so a caller's loop of pumps keeps spinning as it would without this wait.
  virtual void WaitForWindowMessage(std::int64_t microseconds);
  virtual void SleepMilliseconds(int ms);
};

}  // namespace engine
