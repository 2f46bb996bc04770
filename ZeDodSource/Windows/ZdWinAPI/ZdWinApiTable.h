// The WinApiTable record: the loaded and wide-API flags, then for each "DLL" its module
// handle and one slot per function. Slots are declared from the list in ZdWinApiEntries.h;
// adding a function is one line there.
#pragma once

#include <type_traits>

#include "platform/base/WinTypes.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinApiEntries.h"

namespace ZeDod {

// The "DLLs" in load order (ole32 is loaded twice, the second time as "Ole32.dll").
enum WinApiDll : int {
#define ZD_WINAPI_DLL(id, loadName) WINAPI_DLL_##id,
  ZD_WINAPI_DLLS(ZD_WINAPI_DLL)
#undef ZD_WINAPI_DLL
      WINAPI_DLL_COUNT
};

struct WinApiTableRecord {
  int LoadedFlag;
  int WideApiFlag;
  HMODULE Module[WINAPI_DLL_COUNT];
#define ZD_WINAPI_SLOT(dll, name) decltype(&::name) name##Func;
#define ZD_WINAPI_ABSENT_SLOT(dll, name, type) std::type_identity_t<type> name##Func;
  ZD_WINAPI_FUNCTIONS(ZD_WINAPI_SLOT)
  ZD_WINAPI_ABSENT_FUNCTIONS(ZD_WINAPI_ABSENT_SLOT)
#undef ZD_WINAPI_SLOT
#undef ZD_WINAPI_ABSENT_SLOT
};

extern WinApiTableRecord WinApiTable;

// The load name of a "DLL" ("kernel32.dll", ...).
const char* WinApiDllName(int dll);

}  // namespace ZeDod
