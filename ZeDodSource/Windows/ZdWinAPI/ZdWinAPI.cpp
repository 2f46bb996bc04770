/*
 * Fills a table of Windows function pointers and routes the WinApi_ wrappers through it. Loading
 * marks each "DLL" present or missing, fills the slots accordingly, registers the built-in
 * graphics modules and COM classes, and then probes whether the wide functions work. Each wrapper
 * makes sure the table is loaded before reading WideApiFlag; file and text wrappers can fall back
 * to narrow calls or library string functions, while window wrappers return a failure value.
 * Freeing empties the table so that the next wrapper call loads it again, which is also when
 * changed test settings take effect.
 */
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

#include <cstring>
#include <set>
#include <string>

#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "platform/com/ComClasses.h"
#include "platform/wic/Wic.h"
#include "platform/ddraw/DirectDraw.h"
#include "platform/gpu/Gpu.h"
#include "platform/input/DirectInput8.h"

namespace ZeDod {

WinApiTableRecord WinApiTable;

namespace {

// Indexed by the WINAPI_DLL_ ids, so the order of the list must agree with their values.
const char* const dllNames[WINAPI_DLL_COUNT] = {
#define ZD_WINAPI_DLL(id, loadName) loadName,
    ZD_WINAPI_DLLS(ZD_WINAPI_DLL)
#undef ZD_WINAPI_DLL
};

// The "DLLs" the platform offers stand-ins from: those that have at least one entry in the
// function list.
bool DllProvided(int dll) {
  // Built once, on the first call. Each listed function inserts its "DLL", and the set folds the
  // repeats together.
  static const std::set<int> provided = [] {
    std::set<int> result;
#define ZD_WINAPI_PROVIDED(dll, name) result.insert(WINAPI_DLL_##dll);
    ZD_WINAPI_FUNCTIONS(ZD_WINAPI_PROVIDED)
#undef ZD_WINAPI_PROVIDED
    return result;
  }();
  return provided.count(dll) != 0;
}

// Holds load names exactly as given; the lookup is case-sensitive. A loaded table does not notice
// changes here until it has been freed and loaded again.
std::set<std::string>& MissingDlls() {
  static std::set<std::string> missing;
  return missing;
}

int wideDisabledForTest = 0;

// The order in which the release gives the "DLLs" back.
const int releaseOrder[WINAPI_DLL_COUNT] = {
    WINAPI_DLL_DWMAPI,    WINAPI_DLL_WINMM,       WINAPI_DLL_KERNEL32, WINAPI_DLL_OLE32,  WINAPI_DLL_OLEAUT32,
    WINAPI_DLL_COMCTL32,  WINAPI_DLL_OLE32_SECOND, WINAPI_DLL_USER32,  WINAPI_DLL_GDI32,  WINAPI_DLL_ADVAPI32,
    WINAPI_DLL_SHELL32,   WINAPI_DLL_NTDLL,       WINAPI_DLL_MFPLAT,   WINAPI_DLL_MFREADWRITE, WINAPI_DLL_PROPSYS,
    WINAPI_DLL_USP10,     WINAPI_DLL_SHCORE,      WINAPI_DLL_WS2_32,   WINAPI_DLL_IMM32,
};

// A UTF-16 text converted to the library's narrow text code: on the stack up to
// WinApiStackTextBytes, else in a tagged heap block. Valid() is false when the heap block
// could not be had (the wrapper then fails without calling the platform).
class NarrowText {
 public:
  // Null text leaves data_ null while Valid() stays true, so the narrow function receives null
  // just as the wide one would. Otherwise the size estimate picks the storage: 82 units need 82 *
  // 6 + 16 = 508 bytes and fit the stack, 83 need 514 and go to the heap.
  explicit NarrowText(const WCHAR* text) {
    if (text == nullptr) return;
    const int units = static_cast<int>(CharCodeStrLength(CHARCODE_UTF16LE, text));
    const int bytes = WinApiNarrowBufferBytes(units);
    if (bytes <= WinApiStackTextBytes) {
      data_ = stack_;
    } else {
      heap_ = static_cast<char*>(TaggedMalloc(static_cast<std::size_t>(bytes), __FILE__, __LINE__));
      data_ = heap_;
      if (data_ == nullptr) {
        failed_ = true;
        return;
      }
    }
    ConvertStringCharCode(text, -1, GetWideCharCode(), data_, static_cast<std::uint32_t>(bytes), GetTextCharCode());
  }
  ~NarrowText() {
    if (heap_ != nullptr) TaggedFree(heap_);
  }
  // A copy would point into the other object's stack_ or free the same heap block twice.
  NarrowText(const NarrowText&) = delete;
  NarrowText& operator=(const NarrowText&) = delete;
  bool Valid() const { return !failed_; }
  bool OnHeap() const { return heap_ != nullptr; }
  const char* Get() const { return data_; }

 private:
  char stack_[WinApiStackTextBytes];
  char* heap_ = nullptr;
  char* data_ = nullptr;
  // Tells a failed allocation apart from null input, since data_ is null in both cases.
  bool failed_ = false;
};

bool UseWide() { return WinApiTable.WideApiFlag != 0; }

}  // namespace

// An id out of range gives an empty string rather than null, so the result can be used as text
// without a check.
const char* WinApiDllName(int dll) { return dll >= 0 && dll < WINAPI_DLL_COUNT ? dllNames[dll] : ""; }

int LoadWinApiTable() {
  if (WinApiTable.LoadedFlag) return 0;
  for (int dll = 0; dll < WINAPI_DLL_COUNT; ++dll) {
    // A slot that already holds a module value is kept, even if its name has since been listed as
    // missing; FreeWinApiTable clears these values.
    if (WinApiTable.Module[dll] != nullptr) continue;
    const bool present = DllProvided(dll) && MissingDlls().count(dllNames[dll]) == 0;
    // A loaded "DLL" gets a distinct non-null module value; the platform needs no real one.
    WinApiTable.Module[dll] = present ? reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x10000 + dll * 0x1000))
                                      : nullptr;
  }
// The leading :: picks the platform's global function, not one of the same name inside ZeDod. A
// missing "DLL" leaves all its functions null, which is what the wrappers test for.
#define ZD_WINAPI_FILL(dll, name) \
  WinApiTable.name##Func = WinApiTable.Module[WINAPI_DLL_##dll] != nullptr ? &::name : nullptr;
#define ZD_WINAPI_CLEAR(dll, name, type) WinApiTable.name##Func = nullptr;
  ZD_WINAPI_FUNCTIONS(ZD_WINAPI_FILL)
  ZD_WINAPI_ABSENT_FUNCTIONS(ZD_WINAPI_CLEAR)
#undef ZD_WINAPI_FILL
#undef ZD_WINAPI_CLEAR
  // The built-in modules: d3d11.dll and dxgi.dll over the OpenGL device, unless a test has
  // registered its own.
  if (!ZdModuleRegistered("d3d11.dll")) ZdGpuRegisterD3D11Modules();
  // Tested separately from d3d11.dll, so a test can replace one module and still get the built-in
  // other.
  if (!ZdModuleRegistered("d3d9.dll")) ZdGpuRegisterD3D9Module();
  // The COM classes the platform serves (the imaging factory in its class registry, DirectInput 8
  // behind it); every other class is unregistered.
  if (MissingDlls().count("ole32.dll") == 0) {
    ZdWicRegisterClass();
    ZdDirectDrawRegisterClass();
    ZdComSetFallback(&DirectInputCoCreateInstance);
    // Comes after the slots have been filled, so this assignment is the one that stands.
    WinApiTable.CoCreateInstanceFunc = &ZdComCreateInstance;
  }

  // The wide functions work when GetCurrentDirectoryW writes into the buffer.
  int wide = 0;
  if (WinApiTable.GetCurrentDirectoryWFunc != nullptr) {
    static WCHAR probe[1024];
    // 0xFFFF is not a character in UTF-16, so finding it still in place means the function wrote
    // nothing. The probe relies on this mark and not on the return value.
    probe[0] = 0xFFFF;
    WinApiTable.GetCurrentDirectoryWFunc(1024, probe);
    wide = probe[0] != 0xFFFF ? 1 : 0;
  }
  // The test switch can only turn the wide functions off; it cannot turn them on when the probe
  // has failed.
  WinApiTable.WideApiFlag = wideDisabledForTest ? 0 : wide;
  // Set last, once slots and WideApiFlag are filled in, because EnsureWinApiTable skips the load
  // as soon as it sees this flag.
  WinApiTable.LoadedFlag = 1;
  return 0;
}

// Clears the module values in the fixed release order and then the function slots. Modules and COM
// classes registered by the load are left registered; the next load checks for the modules and
// registers the classes again.
int FreeWinApiTable() {
  if (!WinApiTable.LoadedFlag) return 0;
  for (int dll : releaseOrder) WinApiTable.Module[dll] = nullptr;
#define ZD_WINAPI_EMPTY(dll, name) WinApiTable.name##Func = nullptr;
#define ZD_WINAPI_EMPTY_ABSENT(dll, name, type) WinApiTable.name##Func = nullptr;
  ZD_WINAPI_FUNCTIONS(ZD_WINAPI_EMPTY)
  ZD_WINAPI_ABSENT_FUNCTIONS(ZD_WINAPI_EMPTY_ABSENT)
#undef ZD_WINAPI_EMPTY
#undef ZD_WINAPI_EMPTY_ABSENT
  WinApiTable.WideApiFlag = 0;
  WinApiTable.LoadedFlag = 0;
  return 0;
}

// Affects the next load only: with a table already loaded, call FreeWinApiTable first. Names add
// up over several calls until null clears them.
void SetWinApiDllMissingForTest(const char* dllName) {
  if (dllName == nullptr) {
    MissingDlls().clear();
  } else {
    MissingDlls().insert(dllName);
  }
}

// Read while the table loads, so it too needs a FreeWinApiTable first if one is already loaded.
void SetWinApiWideDisabledForTest(int disabled) { wideDisabledForTest = disabled; }

// ---------------------------------------------------------------- wrappers

HANDLE WinApi_CreateFile(const WCHAR* path, DWORD access, DWORD shareMode, DWORD disposition) {
  // Has to come before UseWide, which reads a flag that only a load can set. The other wrappers
  // keep the same order.
  EnsureWinApiTable();
  if (UseWide()) {
    if (WinApiTable.CreateFileWFunc == nullptr) return INVALID_HANDLE_VALUE;
    return WinApiTable.CreateFileWFunc(path, access, shareMode, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // Lives until the wrapper returns, which keeps the converted text valid throughout the platform
  // call.
  NarrowText narrow(path);
  if (!narrow.Valid() || WinApiTable.CreateFileAFunc == nullptr) return nullptr;
  return WinApiTable.CreateFileAFunc(narrow.Get(), access, shareMode, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                                     nullptr);
}

BOOL WinApi_DeleteFile(const WCHAR* path) {
  EnsureWinApiTable();
  if (UseWide()) return WinApiTable.DeleteFileWFunc != nullptr ? WinApiTable.DeleteFileWFunc(path) : FALSE;
  NarrowText narrow(path);
  // FALSE also covers a failed conversion and an empty slot, so the caller cannot tell these from
  // a refusal by the platform.
  if (!narrow.Valid() || WinApiTable.DeleteFileAFunc == nullptr) return FALSE;
  return WinApiTable.DeleteFileAFunc(narrow.Get());
}

void WinApi_OutputDebugString(const WCHAR* text) {
  EnsureWinApiTable();
  if (UseWide()) {
    if (WinApiTable.OutputDebugStringWFunc != nullptr) WinApiTable.OutputDebugStringWFunc(text);
    return;
  }
  NarrowText narrow(text);
  // If the conversion buffer could not be had, the message is dropped without notice.
  if (narrow.Valid() && WinApiTable.OutputDebugStringAFunc != nullptr) WinApiTable.OutputDebugStringAFunc(narrow.Get());
}

HMODULE WinApi_GetModuleHandle(const WCHAR* moduleName) {
  EnsureWinApiTable();
  if (UseWide()) return WinApiTable.GetModuleHandleWFunc != nullptr ? WinApiTable.GetModuleHandleWFunc(moduleName) : nullptr;
  // A null name asks for the module of the running program, so there is no text to convert.
  if (moduleName == nullptr) {
    return WinApiTable.GetModuleHandleAFunc != nullptr ? WinApiTable.GetModuleHandleAFunc(nullptr) : nullptr;
  }
  NarrowText narrow(moduleName);
  if (!narrow.Valid() || WinApiTable.GetModuleHandleAFunc == nullptr) return nullptr;
  return WinApiTable.GetModuleHandleAFunc(narrow.Get());
}

BOOL WinApi_SetCurrentDirectory(const WCHAR* path) {
  EnsureWinApiTable();
  if (UseWide()) {
    return WinApiTable.SetCurrentDirectoryWFunc != nullptr ? WinApiTable.SetCurrentDirectoryWFunc(path) : FALSE;
  }
  NarrowText narrow(path);
  if (!narrow.Valid() || WinApiTable.SetCurrentDirectoryAFunc == nullptr) return FALSE;
  return WinApiTable.SetCurrentDirectoryAFunc(narrow.Get());
}

DWORD WinApi_GetCurrentDirectory(DWORD length, WCHAR* buffer) {
  EnsureWinApiTable();
  if (UseWide()) {
    return WinApiTable.GetCurrentDirectoryWFunc != nullptr ? WinApiTable.GetCurrentDirectoryWFunc(length, buffer) : 0;
  }
  // The narrow path answers 0 for a missing or zero-length buffer before anything is written to
  // it.
  if (WinApiTable.GetCurrentDirectoryAFunc == nullptr || buffer == nullptr || length == 0) return 0;
  char narrow[1024];
  if (WinApiTable.GetCurrentDirectoryAFunc(sizeof narrow, narrow) == 0) return 0;
  narrow[sizeof narrow - 1] = 0;
  // The converter takes the target size in bytes while length counts UTF-16 units, so 260 units
  // are passed as 520.
  ConvertStringCharCode(narrow, -1, GetTextCharCode(), buffer, length * 2, GetWideCharCode());
  // Counts the converted text again, because the narrow function's result is in bytes of another
  // encoding.
  return CharCodeStrLength(CHARCODE_UTF16LE, buffer);
}

int WinApi_lstrlen(const WCHAR* text) {
  EnsureWinApiTable();
  // Unlike the file wrappers, the string functions need no narrow form: when the flag is off or
  // the slot is empty, the library's own UTF-16 routine does the work.
  if (UseWide() && WinApiTable.lstrlenWFunc != nullptr) return WinApiTable.lstrlenWFunc(text);
  return text == nullptr ? 0 : static_cast<int>(CharCodeStrLength(CHARCODE_UTF16LE, text));
}

int WinApi_lstrcmp(const WCHAR* a, const WCHAR* b) {
  EnsureWinApiTable();
  if (UseWide() && WinApiTable.lstrcmpWFunc != nullptr) return WinApiTable.lstrcmpWFunc(a, b);
  return CharCodeStrCompare(CHARCODE_UTF16LE, a, b);
}

WCHAR* WinApi_lstrcpy(WCHAR* destination, const WCHAR* source) {
  EnsureWinApiTable();
  // Neither path is given a size, so the destination must have room for the whole source and its
  // terminator.
  if (UseWide() && WinApiTable.lstrcpyWFunc != nullptr) return WinApiTable.lstrcpyWFunc(destination, source);
  CharCodeStrCopy(CHARCODE_UTF16LE, destination, source);
  return destination;
}

WCHAR* WinApi_lstrcpyn(WCHAR* destination, const WCHAR* source, int length) {
  EnsureWinApiTable();
  if (UseWide() && WinApiTable.lstrcpynWFunc != nullptr) return WinApiTable.lstrcpynWFunc(destination, source, length);
  // Leaves the destination untouched. Without this test a length of 0 would give units - 1 = -1,
  // which the unsigned cast below turns into a huge count.
  if (length <= 0) return destination;
  // The library's fallback copies at most 128 units.
  const int units = length > 128 ? 128 : length;
  // One unit is held back for the terminator: a length of 200 is cut to 128 and copies at most 127
  // units of text.
  CharCodeStrCopyN(CHARCODE_UTF16LE, destination, source, static_cast<std::uint32_t>(units - 1));
  return destination;
}

int WinApi_MessageBox(const WCHAR* text) {
  EnsureWinApiTable();
  static const WCHAR caption[] = u"エラー";
  if (UseWide()) {
    return WinApiTable.MessageBoxWFunc != nullptr ? WinApiTable.MessageBoxWFunc(nullptr, text, caption, 0) : 0;
  }
  NarrowText narrowText(text);
  NarrowText narrowCaption(caption);
  // Both texts must have been converted; otherwise no box appears and the result is 0, which
  // MessageBox itself uses for failure.
  if (!narrowText.Valid() || !narrowCaption.Valid() || WinApiTable.MessageBoxAFunc == nullptr) return 0;
  return WinApiTable.MessageBoxAFunc(nullptr, narrowText.Get(), narrowCaption.Get(), 0);
}

// ---------------------------------------------------------------- window functions

namespace {

// Calls the wide form when the wide API works and the platform has it; else the failure
// value (the platform has no narrow forms of the window functions).
// The slot is named by member so that it is read after the guard has loaded the table.
template <typename Slot, typename Result, typename... Args>
Result CallWide(Slot WinApiTableRecord::*member, Result failure, Args... args) {
  EnsureWinApiTable();
  const Slot slot = WinApiTable.*member;
  // The caller gets the same value when the call was never made as when the platform reports that
  // value itself.
  if (!UseWide() || slot == nullptr) return failure;
  return slot(args...);
}

}  // namespace

// LONG{0} supplies the failure value and also fixes the template's return type. Zero is a valid
// previous value too, so it does not prove a failure.
LONG WinApi_SetWindowLong(HWND window, int index, LONG value) {
  return CallWide(&WinApiTableRecord::SetWindowLongWFunc, LONG{0}, window, index, value);
}
LONG WinApi_GetWindowLong(HWND window, int index) {
  return CallWide(&WinApiTableRecord::GetWindowLongWFunc, LONG{0}, window, index);
}
// FALSE also means an empty queue, so without the wide API a message loop simply sees no messages.
BOOL WinApi_PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  return CallWide(&WinApiTableRecord::PeekMessageWFunc, FALSE, msg, window, filterMin, filterMax, remove);
}
LRESULT WinApi_SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWide(&WinApiTableRecord::SendMessageWFunc, LRESULT{0}, window, message, wParam, lParam);
}
BOOL WinApi_PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWide(&WinApiTableRecord::PostMessageWFunc, FALSE, window, message, wParam, lParam);
}
LRESULT WinApi_DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWide(&WinApiTableRecord::DefWindowProcWFunc, LRESULT{0}, window, message, wParam, lParam);
}
int WinApi_TranslateAccelerator(HWND window, HACCEL table, MSG* msg) {
  return CallWide(&WinApiTableRecord::TranslateAcceleratorWFunc, 0, window, table, msg);
}
LRESULT WinApi_DispatchMessage(const MSG* msg) {
  return CallWide(&WinApiTableRecord::DispatchMessageWFunc, LRESULT{0}, msg);
}
// Uses the pointer-sized form, unlike WinApi_SetWindowLong with its LONG, so a handle or function
// pointer fits in a 64-bit process.
ULONG_PTR WinApi_SetClassLong(HWND window, int index, LONG_PTR value) {
  return CallWide(&WinApiTableRecord::SetClassLongPtrWFunc, ULONG_PTR{0}, window, index, value);
}
HCURSOR WinApi_LoadCursor(HINSTANCE instance, LPCWSTR name) {
  return CallWide(&WinApiTableRecord::LoadCursorWFunc, HCURSOR{}, instance, name);
}
HICON WinApi_LoadIcon(HINSTANCE instance, LPCWSTR name) {
  return CallWide(&WinApiTableRecord::LoadIconWFunc, HICON{}, instance, name);
}
BOOL WinApi_SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
  return CallWide(&WinApiTableRecord::SystemParametersInfoWFunc, FALSE, action, uiParam, pvParam, winIni);
}
BOOL WinApi_IsDialogMessage(HWND dialog, MSG* msg) {
  return CallWide(&WinApiTableRecord::IsDialogMessageWFunc, FALSE, dialog, msg);
}
HWND WinApi_CreateWindowEx(DWORD exStyle, const WCHAR* className, const WCHAR* title, DWORD style, int x, int y,
                           int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return CallWide(&WinApiTableRecord::CreateWindowExWFunc, HWND{}, exStyle, className, title, style, x, y, width, height, parent,
                  menu, instance, param);
}
HWND WinApi_FindWindow(const WCHAR* className, const WCHAR* title) {
  return CallWide(&WinApiTableRecord::FindWindowWFunc, HWND{}, className, title);
}
BOOL WinApi_SetWindowText(HWND window, const WCHAR* text) {
  return CallWide(&WinApiTableRecord::SetWindowTextWFunc, FALSE, window, text);
}
ATOM WinApi_RegisterClassEx(const WNDCLASSEXW* windowClass) {
  return CallWide(&WinApiTableRecord::RegisterClassExWFunc, ATOM{0}, windowClass);
}
// Fails with INVALID_HANDLE_VALUE rather than null, as FindFirstFile itself does, so one test by
// the caller covers both cases.
HANDLE WinApi_FindFirstFile(const WCHAR* pattern, WIN32_FIND_DATAW* data) {
  return CallWide(&WinApiTableRecord::FindFirstFileWFunc, INVALID_HANDLE_VALUE, pattern, data);
}
// FALSE is also the normal end of a search, so an enumeration loop stops either way.
BOOL WinApi_FindNextFile(HANDLE search, WIN32_FIND_DATAW* data) {
  return CallWide(&WinApiTableRecord::FindNextFileWFunc, FALSE, search, data);
}
BOOL WinApi_UnregisterClass(const WCHAR* className, HINSTANCE instance) {
  return CallWide(&WinApiTableRecord::UnregisterClassWFunc, FALSE, className, instance);
}

// ---------------------------------------------------------------- COM

namespace {

// The call packed for the main thread: both identifiers by value.
struct CoCreateRequest {
  GUID classId;
  void* outer;
  DWORD context;
  GUID interfaceId;
  // Points at the caller's own variable, which the main thread fills in.
  void** object;
};

std::int32_t CoCreateInstanceOnMainThread(MainThreadRequest* request) {
  auto* call = static_cast<CoCreateRequest*>(request->Data);
  // The final 0 makes the call run directly; passing a nonzero value would hand it to the main
  // thread again.
  return WinApi_CoCreateInstance(call->classId, call->outer, call->context, call->interfaceId, call->object, 0);
}

}  // namespace

// Either forwards the call to the main thread or makes it at once through the table. The forwarded
// call comes back into this function with loaderThread 0, so both routes end in the same slot test
// and platform call.
HRESULT WinApi_CoCreateInstance(REFCLSID classId, void* outer, DWORD context, REFIID interfaceId, void** object,
                                int loaderThread) {
  EnsureWinApiTable();
  if (loaderThread) {
    // Request and packed arguments live on this thread's stack, so RequestMainThreadCall must not
    // return before the main thread has finished with them.
    CoCreateRequest call{classId, outer, context, interfaceId, object};
    MainThreadRequest request{};
    request.Function = CoCreateInstanceOnMainThread;
    request.Data = &call;
    return RequestMainThreadCall(&request);
  }
  if (WinApiTable.CoCreateInstanceFunc == nullptr) {
    // Clears the result so that a caller looking only at the pointer sees the failure as well.
    if (object != nullptr) *object = nullptr;
    return REGDB_E_CLASSNOTREG;
  }
  return WinApiTable.CoCreateInstanceFunc(classId, outer, context, interfaceId, object);
}

}  // namespace ZeDod
