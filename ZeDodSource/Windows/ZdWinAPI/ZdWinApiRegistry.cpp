/*
 * Forwards registry calls and one lower-casing call through the function slots of the shared
 * WinApiTable. Each wrapper first calls EnsureWinApiTable, then tests its slot, and only then
 * passes its arguments on unchanged and returns the slot's own result. The order matters because a
 * slot read before the table is filled would look like a function that is absent. The wrappers
 * keep no state of their own and do not check their arguments.
 */
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinApiRegistry.h"

namespace ZeDod {
namespace {

// The cast brings the unsigned error constant to the signed LSTATUS the wrappers return. It is
// nonzero, so a caller that compares the result with ERROR_SUCCESS takes it as a failure.
constexpr LSTATUS NoFunction = static_cast<LSTATUS>(ERROR_PROC_NOT_FOUND);

}  // namespace

LSTATUS WinApi_RegOpenKey(HKEY parent, const WCHAR* subKey, HKEY* key) {
  EnsureWinApiTable();
  // On this path key is not written, so the caller may use it only after a success status.
  if (WinApiTable.RegOpenKeyWFunc == nullptr) return NoFunction;
  return WinApiTable.RegOpenKeyWFunc(parent, subKey, key);
}

// Unlike WinApi_RegOpenKey, this one lets the caller state options and the access rights wanted
// for the opened key.
LSTATUS WinApi_RegOpenKeyEx(HKEY parent, const WCHAR* subKey, DWORD options, REGSAM access, HKEY* key) {
  EnsureWinApiTable();
  if (WinApiTable.RegOpenKeyExWFunc == nullptr) return NoFunction;
  return WinApiTable.RegOpenKeyExWFunc(parent, subKey, options, access, key);
}

// units is the capacity of name in WCHARs, not bytes: a WCHAR[260] buffer passes 260 here. Callers
// list subkeys by raising index from 0 until the status is no longer success, and a null slot ends
// such a loop on its first pass.
LSTATUS WinApi_RegEnumKey(HKEY key, DWORD index, WCHAR* name, DWORD units) {
  EnsureWinApiTable();
  if (WinApiTable.RegEnumKeyWFunc == nullptr) return NoFunction;
  return WinApiTable.RegEnumKeyWFunc(key, index, name, units);
}

// bytes counts bytes in both directions: the size of data going in, the size of the value coming
// out. For a WCHAR[260] buffer that is 260 * sizeof(WCHAR), where WinApi_RegEnumKey would take
// 260.
LSTATUS WinApi_RegQueryValueEx(HKEY key, const WCHAR* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                               DWORD* bytes) {
  EnsureWinApiTable();
  // type, data and bytes keep what the caller put in them here, so an unchanged size is no sign
  // that a value was read.
  if (WinApiTable.RegQueryValueExWFunc == nullptr) return NoFunction;
  return WinApiTable.RegQueryValueExWFunc(key, valueName, reserved, type, data, bytes);
}

// Converts text in place; length counts WCHARs, so no terminator is needed.
DWORD WinApi_CharLowerBuff(WCHAR* text, DWORD length) {
  EnsureWinApiTable();
  // The result is a count and not a status, so NoFunction would read as 127 converted units; 0
  // says that nothing was converted, and text keeps its case.
  if (WinApiTable.CharLowerBuffWFunc == nullptr) return 0;
  return WinApiTable.CharLowerBuffWFunc(text, length);
}

}  // namespace ZeDod
