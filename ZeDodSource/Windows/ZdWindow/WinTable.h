// The window and library code reach Windows through the function table; Win() runs the
// table guard first, so a call made before the start or after the end (when the table was
// released) finds it loaded again.
#pragma once

#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace ZeDod {

inline WinApiTableRecord& Win() {
  EnsureWinApiTable();
  return WinApiTable;
}

}  // namespace ZeDod
