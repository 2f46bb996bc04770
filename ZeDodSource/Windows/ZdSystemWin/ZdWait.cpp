// The timed wait of the frame pacing: it pumps the window messages while sleeping and spins
// the last few milliseconds for precision.
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace ZeDod {

int WaitMilliseconds(int milliseconds) {
  EnsureWinApiTable();
  const std::uint64_t start = ReadPerformanceCounter();
  if (milliseconds > 4) {
    const std::uint64_t sleepEnd = start + MillisecondsToCounter(static_cast<std::uint64_t>(milliseconds - 4));
    while (ReadPerformanceCounter() < sleepEnd) {
      if (ProcessWindowMessages() != 0) return 0;
      SleepMilliseconds(1);
    }
  }
  const std::uint64_t end = start + MillisecondsToCounter(milliseconds > 0 ? static_cast<std::uint64_t>(milliseconds) : 0);
  while (ReadPerformanceCounter() < end) {
  }
  return 0;
}

}  // namespace ZeDod
