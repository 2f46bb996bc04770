// The wait for a system-memory pool entry that the uploads, the read-backs and the screen's
// transfer share. A refusal because every matching entry is in use passes once the holder
// returns it (the main thread serves loader threads meanwhile through the message pump); a
// refusal because the object cannot be made does not, and neither does a holder that never
// returns, so the wait ends on the first and after 2 s of the second.
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"

#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace ZeDod {

namespace {

constexpr int kBusyWaitLimitMilliseconds = 2000;

}  // namespace

int D3D9LayerMilliseconds() {
  EnsureWinApiTable();
  return WinApiTable.timeGetTimeFunc != nullptr ? static_cast<int>(WinApiTable.timeGetTimeFunc() & 0x7FFFFFFFu) : 0;
}

int D3D9_WaitForPoolEntry(int (*get)(void* context), void* context) {
  const D3D9ApiHooks& hooks = GetD3D9ApiHooks();
  const int start = hooks.GetTimeMilliseconds();
  for (;;) {
    const int entry = get(context);
    if (entry >= 0) return entry;
    if (entry != -1) return -1;
    const int elapsed = static_cast<int>(
        (static_cast<std::uint32_t>(hooks.GetTimeMilliseconds()) - static_cast<std::uint32_t>(start)) & 0x7FFFFFFFu);
    if (elapsed >= kBusyWaitLimitMilliseconds) return -1;
    if (hooks.ProcessWindowMessages() != 0) return -1;
    EnsureWinApiTable();
    if (WinApiTable.SleepFunc != nullptr) WinApiTable.SleepFunc(1);
  }
}

}  // namespace ZeDod
