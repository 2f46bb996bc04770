// The registry and lower-case wrappers of the WinApiTable, wide only: the platform has no
// narrow registry functions. A missing slot answers ERROR_PROC_NOT_FOUND (the lower-case
// wrapper: 0 units), as a call into a missing "DLL" would fail.
#pragma once

#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace ZeDod {

LSTATUS WinApi_RegOpenKey(HKEY parent, const WCHAR* subKey, HKEY* key);
LSTATUS WinApi_RegOpenKeyEx(HKEY parent, const WCHAR* subKey, DWORD options, REGSAM access, HKEY* key);
LSTATUS WinApi_RegEnumKey(HKEY key, DWORD index, WCHAR* name, DWORD units);
LSTATUS WinApi_RegQueryValueEx(HKEY key, const WCHAR* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                               DWORD* bytes);
DWORD WinApi_CharLowerBuff(WCHAR* text, DWORD length);

}  // namespace ZeDod
