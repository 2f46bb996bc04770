// The run-time table of Windows functions and the WinApi_ wrappers. Every library entry
// point first makes sure the table is loaded (EnsureWinApiTable). Each slot holds the
// platform stand-in of that function, or null when the platform has none (or its "DLL"
// is missing), so callers of optional functions test the slot first.
//
// The wrappers take texts in UTF-16 (the library's wide char code) and call the wide
// function; when the wide functions do not work they convert the texts to the library's
// narrow text code and call the narrow function.
#pragma once

#include "platform/base/WinTypes.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinApiTable.h"
#include "platform/fileio/FileFind.h"
#include "platform/user32/User32.h"

namespace ZeDod {

// Fills the table (once; nothing when already loaded). Always 0.
int LoadWinApiTable();
// Empties the table (nothing when not loaded); the next library call loads it again. 0.
int FreeWinApiTable();
// The table guard every library entry point runs first: loads the table when needed and,
// right after a load, declares the process system-DPI aware when that function exists.
inline void EnsureWinApiTable() {
  if (!WinApiTable.LoadedFlag) {
    LoadWinApiTable();
    if (WinApiTable.SetProcessDpiAwarenessFunc != nullptr) WinApiTable.SetProcessDpiAwarenessFunc(1);
  }
}

// Test hooks: treat a "DLL" as missing at the next load (by its load name, e.g.
// "shcore.dll"; null clears the list), and force the narrow path of the wrappers.
void SetWinApiDllMissingForTest(const char* dllName);
void SetWinApiWideDisabledForTest(int disabled);

// ---------------------------------------------------------------- wrappers
// Text in.
HANDLE WinApi_CreateFile(const WCHAR* path, DWORD access, DWORD shareMode, DWORD disposition);
BOOL WinApi_DeleteFile(const WCHAR* path);
void WinApi_OutputDebugString(const WCHAR* text);
HMODULE WinApi_GetModuleHandle(const WCHAR* moduleName);
BOOL WinApi_SetCurrentDirectory(const WCHAR* path);
// Text out: the current folder into a UTF-16 buffer of `length` units; the units written.
DWORD WinApi_GetCurrentDirectory(DWORD length, WCHAR* buffer);
// Record out: the find record as the wide function fills it (the platform has no narrow
// form; without the wide API the search fails with INVALID_HANDLE_VALUE / FALSE).
HANDLE WinApi_FindFirstFile(const WCHAR* pattern, WIN32_FIND_DATAW* data);
BOOL WinApi_FindNextFile(HANDLE search, WIN32_FIND_DATAW* data);
// Wide only, with the library's own string functions as fallback.
int WinApi_lstrlen(const WCHAR* text);
int WinApi_lstrcmp(const WCHAR* a, const WCHAR* b);
WCHAR* WinApi_lstrcpy(WCHAR* destination, const WCHAR* source);
// Copies at most `length` units including the terminator (at most 128 on the fallback).
WCHAR* WinApi_lstrcpyn(WCHAR* destination, const WCHAR* source, int length);
// Text in, fixed caption "エラー", no owner, an OK button only.
int WinApi_MessageBox(const WCHAR* text);

// Window functions. The platform offers only the wide forms of these; without the wide
// API they answer their failure value (0 or null).
LONG WinApi_SetWindowLong(HWND window, int index, LONG value);
LONG WinApi_GetWindowLong(HWND window, int index);
BOOL WinApi_PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
LRESULT WinApi_SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WinApi_PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WinApi_DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int WinApi_TranslateAccelerator(HWND window, HACCEL table, MSG* msg);
LRESULT WinApi_DispatchMessage(const MSG* msg);
ULONG_PTR WinApi_SetClassLong(HWND window, int index, LONG_PTR value);
HCURSOR WinApi_LoadCursor(HINSTANCE instance, LPCWSTR name);
HICON WinApi_LoadIcon(HINSTANCE instance, LPCWSTR name);
BOOL WinApi_SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);
BOOL WinApi_IsDialogMessage(HWND dialog, MSG* msg);
HWND WinApi_CreateWindowEx(DWORD exStyle, const WCHAR* className, const WCHAR* title, DWORD style, int x, int y,
                           int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
HWND WinApi_FindWindow(const WCHAR* className, const WCHAR* title);
BOOL WinApi_SetWindowText(HWND window, const WCHAR* text);
ATOM WinApi_RegisterClassEx(const WNDCLASSEXW* windowClass);
BOOL WinApi_UnregisterClass(const WCHAR* className, HINSTANCE instance);

// Creates a COM object. With loaderThread set (the caller is an asynchronous-load thread)
// the call is handed to the main thread, where the library's COM apartment lives, and its
// result returned. The platform registers DirectInput 8 (CLSID_DirectInput8) only: other
// classes fail with REGDB_E_CLASSNOTREG and a null object, so the callers' fallbacks run.
HRESULT WinApi_CoCreateInstance(REFCLSID classId, void* outer, DWORD context, REFIID interfaceId, void** object,
                                int loaderThread);

// The narrow-buffer size a wrapper needs for a text of `units` UTF-16 units (units x 6 +
// 16 bytes); up to WinApiStackTextBytes it lives on the stack, beyond that on the heap.
inline constexpr int WinApiStackTextBytes = 512;
inline int WinApiNarrowBufferBytes(int units) { return units * 6 + 16; }

}  // namespace ZeDod
