// The lists behind the WinApiTable. ZD_WINAPI_DLLS: every "DLL" in load order with its
// load name. ZD_WINAPI_FUNCTIONS: (dll, function) for every function the platform offers a
// stand-in of; its slot takes the stand-in's own type. ZD_WINAPI_ABSENT_FUNCTIONS: (dll,
// function, type) for functions callers test for that the platform does not offer; their
// slots stay null. Adding a function is one line in one list.
#pragma once

#include "platform/base/LastError.h"
#include "platform/fileio/FileFind.h"
#include "platform/fileio/FileFolder.h"
#include "platform/fileio/FileIo.h"
#include "platform/fonts/Fonts.h"
#include "platform/gdi/Gdi.h"
#include "platform/kernel32/Kernel32.h"
#include "platform/kernel32/Kernel32String.h"
#include "platform/nls/Nls.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "platform/user32/DisplaySettings.h"
#include "platform/user32/Shell.h"
#include "platform/input/KeyboardState.h"
#include "platform/advapi32/Registry.h"
#include "platform/mf/Mfapi.h"
#include "platform/com/ClsidString.h"
#include "platform/nls/CharLower.h"
#include "platform/winmm/Mci.h"
#include "platform/winmm/WaveOut.h"

// Position in this list is data: the X-macro pastes each id into an enumerator of WinApiDll,
// counting from 0, and that number indexes Module in WinApiTableRecord. WS2_32 is 0, KERNEL32 is
// 3, OLE32 is 4, OLE32_SECOND is 7 and DWMAPI is 18, which makes WINAPI_DLL_COUNT and the length
// of Module 19. A row put in the middle shifts the number of every later row, so use the
// enumerators and not literal numbers. Ids must be unique because a repeated one would redeclare
// its enumerator; the two ole32 rows therefore need different ids, though their load names differ
// only in the case of one letter.
#define ZD_WINAPI_DLLS(X)                                                                               \
  X(WS2_32, "ws2_32.dll") X(IMM32, "Imm32.dll") X(WINMM, "winmm.dll") X(KERNEL32, "kernel32.dll")        \
  X(OLE32, "ole32.dll") X(OLEAUT32, "oleaut32.dll") X(COMCTL32, "comctl32.dll")                         \
  X(OLE32_SECOND, "Ole32.dll") X(USER32, "User32.dll") X(GDI32, "gdi32.dll")                            \
  X(ADVAPI32, "advapi32.dll") X(SHELL32, "shell32.dll") X(NTDLL, "ntdll.dll") X(MFPLAT, "Mfplat.dll")   \
  X(MFREADWRITE, "Mfreadwrite.dll") X(PROPSYS, "Propsys.dll") X(USP10, "usp10.dll")                     \
  X(SHCORE, "shcore.dll") X(DWMAPI, "dwmapi.dll")

// In the record a row such as X(KERNEL32, Sleep) becomes decltype(&::Sleep) SleepFunc, so the name
// must be declared at global scope by one of the headers above and must not be overloaded, or
// decltype cannot pick a type. When a signature changes there, its slot follows and mismatched
// callers stop compiling. The slot macro ignores the dll argument, so a wrong id goes unnoticed in
// the record. Rows of one id need not be adjacent, but row order is the member order of the
// record. A name may stand only once across this list and the absent list, because both make a
// member called name##Func.
#define ZD_WINAPI_FUNCTIONS(X)                                                                          \
  X(WINMM, timeBeginPeriod)                                                                             \
  X(WINMM, timeEndPeriod)                                                                               \
  X(WINMM, timeGetTime)                                                                                 \
  X(WINMM, timeGetDevCaps)                                                                              \
  X(KERNEL32, GetModuleHandleA)                                                                         \
  X(KERNEL32, GetModuleHandleW)                                                                         \
  X(KERNEL32, LoadLibraryW)                                                                             \
  X(KERNEL32, GetProcAddress)                                                                           \
  X(KERNEL32, FreeLibrary)                                                                              \
  X(KERNEL32, CreateEventA)                                                                             \
  X(KERNEL32, SetEvent)                                                                                 \
  X(KERNEL32, ResetEvent)                                                                               \
  X(KERNEL32, CreateThread)                                                                             \
  X(KERNEL32, SetThreadPriority)                                                                        \
  X(KERNEL32, GetThreadPriority)                                                                        \
  X(KERNEL32, GetExitCodeThread)                                                                        \
  X(KERNEL32, GetCurrentThread)                                                                         \
  X(KERNEL32, GetCurrentThreadId)                                                                       \
  X(KERNEL32, SuspendThread)                                                                            \
  X(KERNEL32, ResumeThread)                                                                             \
  X(KERNEL32, WaitForSingleObject)                                                                      \
  X(KERNEL32, WaitForMultipleObjects)                                                                   \
  X(KERNEL32, VirtualAlloc)                                                                             \
  X(KERNEL32, VirtualFree)                                                                              \
  X(KERNEL32, VirtualQuery)                                                                             \
  X(KERNEL32, GlobalAlloc)                                                                              \
  X(KERNEL32, GlobalFree)                                                                               \
  X(KERNEL32, GlobalLock)                                                                               \
  X(KERNEL32, GlobalUnlock)                                                                             \
  X(KERNEL32, GlobalSize)                                                                               \
  X(KERNEL32, CreateSemaphoreA)                                                                         \
  X(KERNEL32, ReleaseSemaphore)                                                                         \
  X(KERNEL32, GetSystemInfo)                                                                            \
  X(KERNEL32, lstrlenA)                                                                                 \
  X(KERNEL32, lstrlenW)                                                                                 \
  X(KERNEL32, lstrcmpA)                                                                                 \
  X(KERNEL32, lstrcmpW)                                                                                 \
  X(KERNEL32, lstrcpyA)                                                                                 \
  X(KERNEL32, lstrcpyW)                                                                                 \
  X(KERNEL32, lstrcpynA)                                                                                \
  X(KERNEL32, lstrcpynW)                                                                                \
  X(KERNEL32, GetTickCount)                                                                             \
  X(KERNEL32, QueryPerformanceCounter)                                                                  \
  X(KERNEL32, QueryPerformanceFrequency)                                                                \
  X(KERNEL32, CloseHandle)                                                                              \
  X(KERNEL32, CreateFileA)                                                                              \
  X(KERNEL32, CreateFileW)                                                                              \
  X(KERNEL32, DeleteFileA)                                                                              \
  X(KERNEL32, DeleteFileW)                                                                              \
  X(KERNEL32, GetFileSize)                                                                              \
  X(KERNEL32, WriteFile)                                                                                \
  X(KERNEL32, ReadFile)                                                                                 \
  X(KERNEL32, SetFilePointer)                                                                           \
  X(KERNEL32, Sleep)                                                                                    \
  X(KERNEL32, InitializeCriticalSection)                                                                \
  X(KERNEL32, DeleteCriticalSection)                                                                    \
  X(KERNEL32, EnterCriticalSection)                                                                     \
  X(KERNEL32, LeaveCriticalSection)                                                                     \
  X(KERNEL32, ExitProcess)                                                                              \
  X(KERNEL32, GetOEMCP)                                                                                 \
  X(KERNEL32, OutputDebugStringA)                                                                       \
  X(KERNEL32, OutputDebugStringW)                                                                       \
  X(KERNEL32, MulDiv)                                                                                   \
  X(KERNEL32, GetLocalTime)                                                                             \
  X(KERNEL32, GetLastError)                                                                             \
  X(KERNEL32, MultiByteToWideChar)                                                                            \
  X(KERNEL32, GetCurrentDirectoryW)                                                                           \
  X(KERNEL32, GetCurrentDirectoryA)                                                                           \
  X(KERNEL32, SetCurrentDirectoryW)                                                                           \
  X(KERNEL32, FindFirstFileW)                                                                                 \
  X(KERNEL32, FindNextFileW)                                                                                  \
  X(KERNEL32, FindClose)                                                                                      \
  X(KERNEL32, SetCurrentDirectoryA)                                                                           \
  X(USER32, CreateWindowExW)                                                                           \
  X(USER32, DestroyWindow)                                                                             \
  X(USER32, IsWindow)                                                                                  \
  X(USER32, ShowWindow)                                                                                \
  X(USER32, UpdateWindow)                                                                              \
  X(USER32, BringWindowToTop)                                                                          \
  X(USER32, SetForegroundWindow)                                                                       \
  X(USER32, GetWindowThreadProcessId)                                                                  \
  X(USER32, SetActiveWindow)                                                                           \
  X(USER32, GetForegroundWindow)                                                                       \
  X(USER32, GetDesktopWindow)                                                                          \
  X(USER32, FindWindowW)                                                                               \
  X(USER32, MoveWindow)                                                                                \
  X(USER32, SetWindowPos)                                                                              \
  X(USER32, GetClientRect)                                                                             \
  X(USER32, AdjustWindowRectEx)                                                                        \
  X(USER32, GetWindowRect)                                                                             \
  X(USER32, SetWindowLongW)                                                                            \
  X(USER32, SetWindowLongPtrW)                                                                         \
  X(USER32, GetWindowLongW)                                                                            \
  X(USER32, GetWindowLongPtrW)                                                                         \
  X(USER32, SetWindowTextW)                                                                            \
  X(USER32, ClientToScreen)                                                                            \
  X(USER32, SetTimer)                                                                                  \
  X(USER32, PostThreadMessageW)                                                                        \
  X(USER32, PeekMessageW)                                                                              \
  X(USER32, GetMessageW)                                                                               \
  X(USER32, MsgWaitForMultipleObjects)                                                                 \
  X(USER32, SendMessageW)                                                                              \
  X(USER32, PostMessageW)                                                                              \
  X(USER32, PostQuitMessage)                                                                           \
  X(USER32, DefWindowProcW)                                                                            \
  X(USER32, TranslateAcceleratorW)                                                                     \
  X(USER32, TranslateMessage)                                                                          \
  X(USER32, DispatchMessageW)                                                                          \
  X(USER32, RegisterClassExW)                                                                          \
  X(USER32, UnregisterClassW)                                                                          \
  X(USER32, SetClassLongPtrW)                                                                          \
  X(USER32, GetDC)                                                                                     \
  X(USER32, ReleaseDC)                                                                                 \
  X(USER32, BeginPaint)                                                                                \
  X(USER32, EndPaint)                                                                                  \
  X(USER32, MessageBoxW)                                                                               \
  X(USER32, GetSystemMetrics)                                                                          \
  X(USER32, ShowCursor)                                                                                \
  X(USER32, SetCursorPos)                                                                              \
  X(USER32, GetCursorPos)                                                                              \
  X(USER32, SetCursor)                                                                                 \
  X(USER32, LoadCursorW)                                                                               \
  X(USER32, LoadIconW)                                                                                 \
  X(USER32, ClipCursor)                                                                                \
  X(USER32, FillRect)                                                                                  \
  X(USER32, SystemParametersInfoW)                                                                     \
  X(USER32, KillTimer)                                                                                 \
  X(USER32, EnumDisplayMonitors)                                                                       \
  X(USER32, IsDialogMessageW)                                                                          \
  X(USER32, OpenClipboard)                                                                             \
  X(USER32, CloseClipboard)                                                                            \
  X(USER32, EmptyClipboard)                                                                            \
  X(USER32, IsClipboardFormatAvailable)                                                                \
  X(USER32, GetMonitorInfoW)                                                                           \
  X(GDI32, GetDeviceCaps)                                                                                     \
  X(GDI32, CreateCompatibleDC)                                                                      \
  X(GDI32, CreateDIBSection)                                                                        \
  X(GDI32, SelectObject)                                                                            \
  X(GDI32, GetObjectW)                                                                              \
  X(GDI32, DeleteObject)                                                                            \
  X(GDI32, DeleteDC)                                                                                \
  X(GDI32, SetDIBitsToDevice)                                                                       \
  X(GDI32, CreateFontW)                                                                             \
  X(GDI32, GetTextMetricsW)                                                                         \
  X(GDI32, GetGlyphOutlineW)                                                                        \
  X(GDI32, GetTextExtentPoint32W)                                                                   \
  X(GDI32, GetCharacterPlacementW)                                                                  \
  X(GDI32, EnumFontFamiliesExW)                                                                     \
  X(GDI32, GetFontUnicodeRanges)                                                                    \
  X(GDI32, GetKerningPairsW)                                                                        \
  X(GDI32, SetTextColor)                                                                            \
  X(GDI32, SetBkColor)                                                                              \
  X(GDI32, SetBkMode)                                                                               \
  X(GDI32, AddFontResourceExW)                                                                      \
  X(GDI32, RemoveFontResourceExW)                                                                   \
  X(USP10, ScriptItemize)                                                                           \
  X(USP10, ScriptShape)                                                                             \
  X(GDI32, StretchDIBits)                                                                           \
  X(GDI32, SetStretchBltMode)                                                                       \
  X(GDI32, GetStockObject)                                                                          \
  X(GDI32, CreateSolidBrush)                                                                        \
  X(GDI32, Rectangle)                                                                               \
  X(GDI32, CreateDCW)                                                                               \
  X(USER32, EnumDisplayDevicesW)                                                                    \
  X(USER32, EnumDisplaySettingsW)                                                                   \
  X(USER32, ChangeDisplaySettingsA)                                                                 \
  X(KERNEL32, GetVersionExW)                                                                        \
  X(NTDLL, RtlGetVersion)                                                                           \
  X(USER32, SetWindowsHookExA)                                                                      \
  X(USER32, UnhookWindowsHookEx)                                                                    \
  X(USER32, CallNextHookEx)                                                                         \
  X(USER32, GetAsyncKeyState)                                                                       \
  X(SHELL32, DragAcceptFiles)                                                                       \
  X(SHELL32, DragQueryFileW)                                                                        \
  X(SHELL32, DragFinish)                                                                            \
  X(KERNEL32, FileTimeToLocalFileTime)                                                              \
  X(KERNEL32, FileTimeToSystemTime)                                                                 \
  X(SHCORE, SetProcessDpiAwareness)                                                                           \
  X(SHCORE, GetDpiForMonitor)                                                                                 \
  X(ADVAPI32, RegOpenKeyW)                                                                          \
  X(ADVAPI32, RegEnumKeyW)                                                                          \
  X(ADVAPI32, RegOpenKeyExW)                                                                        \
  X(ADVAPI32, RegQueryValueExW)                                                                     \
  X(USER32, CharLowerBuffW)                                                                         \
  X(OLE32, CLSIDFromString)                                                                         \
  X(WINMM, waveOutOpen)                                                                             \
  X(WINMM, waveOutPrepareHeader)                                                                    \
  X(WINMM, waveOutWrite)                                                                            \
  X(WINMM, waveOutReset)                                                                            \
  X(WINMM, waveOutUnprepareHeader)                                                                  \
  X(WINMM, waveOutClose)                                                                            \
  X(WINMM, mciSendCommandW)                                                                         \
  X(MFPLAT, MFStartup)                                                                              \
  X(MFPLAT, MFShutdown)                                                                             \
  X(MFREADWRITE, MFCreateSourceReaderFromURL)                                                       \
  X(MFREADWRITE, MFCreateSourceReaderFromByteStream)                                                \
  X(MFPLAT, MFCreateMediaType)                                                                      \
  X(MFPLAT, MFCreateAttributes)                                                                     \
  X(MFPLAT, MFCreateAsyncResult)                                                                    \
  X(MFPLAT, MFInvokeCallback)                                                                       \
  X(MFPLAT, MFCreateWaveFormatExFromMFMediaType)                                                    \
  X(OLE32, CoTaskMemFree)

#define ZD_WINAPI_ABSENT_FUNCTIONS(X)                                                                   \
  X(OLE32, CoCreateInstance, HRESULT (*)(REFCLSID, void*, DWORD, REFIID, void**))                       \
  X(USER32, MessageBoxA, int (*)(HWND, LPCSTR, LPCSTR, UINT))                                           \
  X(USER32, WINNLSEnableIME, BOOL (*)(HWND, BOOL))                                                      \
  X(USER32, ShutdownBlockReasonCreate, BOOL (*)(HWND, LPCWSTR))                                         \
  X(USER32, ShutdownBlockReasonDestroy, BOOL (*)(HWND))                                                 \
  X(USER32, RegisterTouchWindow, BOOL (*)(HWND, ULONG))                                                 \
  X(USER32, GetTouchInputInfo, BOOL (*)(HANDLE, UINT, void*, int))                                      \
  X(DWMAPI, DwmEnableComposition, HRESULT (*)(UINT))                                                    \
  X(GDI32, TextOutW, BOOL (*)(HDC, int, int, LPCWSTR, int))
