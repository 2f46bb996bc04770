// The library's parts joined as the player joins them before a windowed start with both
// devices on offer: the window tests and benchmarks that choose Direct3D 9, Direct3D 11 or
// the software path afterwards all begin here.
#pragma once

#include <string>

#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"

namespace zd_test {

// Modules load from `moduleFolder`; the window ignores the display's focus (a test's window
// never has it); the common parts, both Direct3D back ends and then `alsoJoin` (back ends of
// a module of the test's own, or nothing) are joined afresh; the window settings are the
// defaults, windowed.
inline void JoinBothDevicesWindowed(const std::string& moduleFolder, void (*alsoJoin)() = nullptr) {
  using namespace ZeDod;
  ZdSetModuleFolder(moduleFolder);
  ZdIgnoreDisplayFocus(true);
  ResetLibraryParts();
  ConnectLibraryParts();
  ConnectDirect3D11Backend();
  ConnectDirect3D9Backend();
  if (alsoJoin != nullptr) alsoJoin();
  ResetWindowSettings();
  StoreWindowModeFlag(1);
}

}  // namespace zd_test
