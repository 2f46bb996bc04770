// The library's parts joined as the player joins them before a windowed start: the window
// tests and benchmarks that start the library (on a device or on the software path) begin here.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"

namespace zd_test {

// Modules load from `moduleFolder`; the window ignores the display's focus (a test's window
// never has it); the common parts and then `backEnds` in their order (device back ends,
// back ends of a module of the test's own; null ones left out) are joined afresh; the window
// settings are the defaults, windowed.
inline void JoinLibraryWindowed(const std::string& moduleFolder,
                                std::initializer_list<void (*)()> backEnds = {}) {
  using namespace ZeDod;
  ZdSetModuleFolder(moduleFolder);
  ZdIgnoreDisplayFocus(true);
  ResetLibraryParts();
  ConnectLibraryParts();
  for (void (*join)() : backEnds)
    if (join != nullptr) join();
  ResetWindowSettings();
  StoreWindowModeFlag(1);
}

}  // namespace zd_test
