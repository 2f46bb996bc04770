// The system keyboard hook and dropped files. An X11 or Wayland client cannot hook the
// system's keyboard, so a low-level hook is never installed. Dropped files come from SDL's
// drop events only while a window accepts them; a drop list (HDROP) holds their names.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

ZD_DECLARE_HANDLE(HHOOK);
ZD_DECLARE_HANDLE(HDROP);

inline constexpr int WH_KEYBOARD_LL = 13;
inline constexpr int HC_ACTION = 0;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_LWIN = 0x5B;
inline constexpr int VK_RWIN = 0x5C;

struct KBDLLHOOKSTRUCT {
  DWORD vkCode;
  DWORD scanCode;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};

using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

// Always null: the system keyboard cannot be hooked here.
HHOOK SetWindowsHookExA(int kind, HOOKPROC procedure, HINSTANCE module, DWORD thread);
BOOL UnhookWindowsHookEx(HHOOK hook);
// No hook stands behind ours: the event goes on (0).
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// Whether SDL delivers dropped files and texts (off when accept is 0).
void DragAcceptFiles(HWND window, BOOL accept);
// Index 0xFFFFFFFF: the number of names. Otherwise the length of name `index` (without the
// terminator), copied into `buffer` (at most size - 1 units and a terminator) when given.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);
void DragFinish(HDROP drop);
// A drop list of UTF-16 names (what SDL's drop events gather); DragFinish frees it.
HDROP ZdMakeDropList(const std::vector<std::u16string>& names);

// Opening a document with the program the desktop associates with it: xdg-open started with
// posix_spawnp and the file as its one argument (no shell, so no character of the name is
// interpreted). Only the default verb (null or "open") without parameters is served; the
// answer is above 32 on success, 31 (no association) otherwise.
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder, int show);
// Replaces the opener (tests): it gets the file name and answers whether it started; null
// restores xdg-open.
void ZdSetShellOpenHook(std::function<bool(const std::string& file)> hook);
