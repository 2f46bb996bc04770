/*
 * Answers each call with a fixed failure code and keeps no state; the two open calls also null the
 * caller's key, so no stale handle is left in it.
 */
#include "platform/advapi32/Registry.h"

LSTATUS RegOpenKeyW(HKEY, LPCWSTR, HKEY* key) {
  if (key) *key = nullptr;
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

LSTATUS RegOpenKeyExW(HKEY, LPCWSTR, DWORD, REGSAM, HKEY* key) {
  if (key) *key = nullptr;
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

LSTATUS RegEnumKeyW(HKEY, DWORD, LPWSTR, DWORD) { return static_cast<LSTATUS>(ERROR_INVALID_HANDLE); }

LSTATUS RegQueryValueExW(HKEY, LPCWSTR, DWORD*, DWORD*, BYTE*, DWORD*) {
  return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
}

LSTATUS RegCloseKey(HKEY) { return static_cast<LSTATUS>(ERROR_INVALID_HANDLE); }
