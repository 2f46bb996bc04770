// The one set of the library's part tables, and the answers without a part that need more
// than a constant: they reach the other tables or the Windows function table.
#include <chrono>
#include <cstdint>

#include "ZeDodSource/Windows/ZdWindow/WinTable.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"

namespace ZeDod {

LibraryParts& GetLibraryParts() {
  static LibraryParts parts;
  return parts;
}

void ResetLibraryParts() { GetLibraryParts() = LibraryParts{}; }

int SteadyLibraryMilliseconds() {
  static const auto start = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return static_cast<int>(static_cast<std::uint64_t>(elapsed.count()) & 0x7FFFFFFFu);
}

void WriteLogLineKeepingError(int errorCode, const char* utf8) {
  LibraryParts& parts = GetLibraryParts();
  parts.Core.SetFatalErrorInfo(errorCode, utf8);
  parts.Log.WriteLogText(utf8);
}

LRESULT PassImeMessageToDefaultProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Win().DefWindowProcWFunc(window, message, wParam, lParam);
}

}  // namespace ZeDod
