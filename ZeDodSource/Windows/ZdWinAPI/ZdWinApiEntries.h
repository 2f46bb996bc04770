// The lists behind the WinApiTable. ZD_WINAPI_DLLS: every "DLL" in load order with its
// load name. ZD_WINAPI_FUNCTIONS: (dll, function) for every function the platform offers a
// stand-in of; its slot takes the stand-in's own type. ZD_WINAPI_ABSENT_FUNCTIONS: (dll,
// function, type) for functions callers test for that the platform does not offer; their
// slots stay null. Adding a function is one line in one list.
#pragma once

#include "platform/base/LastError.h"
#include "platform/fileio/FileIo.h"
#include "platform/kernel32/Kernel32.h"
#include "platform/kernel32/Kernel32String.h"
#include "platform/nls/Nls.h"
#include "platform/process/Process.h"

#define ZD_WINAPI_DLLS(X)                                                                               \
  X(WS2_32, "ws2_32.dll") X(IMM32, "Imm32.dll") X(WINMM, "winmm.dll") X(KERNEL32, "kernel32.dll")        \
  X(OLE32, "ole32.dll") X(OLEAUT32, "oleaut32.dll") X(COMCTL32, "comctl32.dll")                         \
  X(OLE32_SECOND, "Ole32.dll") X(USER32, "User32.dll") X(GDI32, "gdi32.dll")                            \
  X(ADVAPI32, "advapi32.dll") X(SHELL32, "shell32.dll") X(NTDLL, "ntdll.dll") X(MFPLAT, "Mfplat.dll")   \
  X(MFREADWRITE, "Mfreadwrite.dll") X(PROPSYS, "Propsys.dll") X(USP10, "usp10.dll")                     \
  X(SHCORE, "shcore.dll") X(DWMAPI, "dwmapi.dll")

#define ZD_WINAPI_FUNCTIONS(X)                                                                          \
  X(WINMM, timeBeginPeriod)                                                                             \
  X(WINMM, timeEndPeriod)                                                                               \
  X(WINMM, timeGetTime)                                                                                 \
  X(WINMM, timeGetDevCaps)                                                                              \
  X(KERNEL32, GetModuleHandleA)                                                                         \
  X(KERNEL32, GetModuleHandleW)                                                                         \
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
  X(KERNEL32, MultiByteToWideChar)

#define ZD_WINAPI_ABSENT_FUNCTIONS(X)                                                                   \
  X(KERNEL32, GetCurrentDirectoryW, DWORD (*)(DWORD, LPWSTR))                                           \
  X(KERNEL32, GetCurrentDirectoryA, DWORD (*)(DWORD, LPSTR))                                            \
  X(KERNEL32, SetCurrentDirectoryW, BOOL (*)(LPCWSTR))                                                  \
  X(KERNEL32, SetCurrentDirectoryA, BOOL (*)(LPCSTR))                                                   \
  X(USER32, MessageBoxW, int (*)(HWND, LPCWSTR, LPCWSTR, UINT))                                         \
  X(USER32, MessageBoxA, int (*)(HWND, LPCSTR, LPCSTR, UINT))                                           \
  X(SHCORE, SetProcessDpiAwareness, HRESULT (*)(int))
