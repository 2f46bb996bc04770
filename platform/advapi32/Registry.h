// The read-only registry calls the sound layer makes to list its ASIO drivers. This platform
// has no registry: every key is missing, so opening one answers ERROR_FILE_NOT_FOUND and the
// other calls, which need an open key, answer ERROR_INVALID_HANDLE.
#pragma once

#include "platform/base/LastError.h"
#include "platform/base/WinTypes.h"

using LSTATUS = LONG;
using REGSAM = DWORD;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;

LSTATUS RegOpenKeyW(HKEY parent, LPCWSTR subKey, HKEY* key);
LSTATUS RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* key);
// The name of subkey `index` into `name` (at most `units` units with the terminator).
LSTATUS RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD units);
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* bytes);
LSTATUS RegCloseKey(HKEY key);
