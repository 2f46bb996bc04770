// The window's extras: dropped files, the system-key lock's keyboard hook (its caller's side
// and the exported installer with its hook procedure) and the tool bar that never exists.
#include "ZeDodSource/Windows/ZdWindow/WinTable.h"
#include "ZeDodSource/Windows/ZdWindow/WindowState.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace {

// The hook handle the hook procedure passes on with.
HHOOK gKeyboardHookHandle = nullptr;

bool KeyDown(int virtualKey) {
  auto& t = ZeDod::WinApiTable;
  return t.GetAsyncKeyStateFunc && (t.GetAsyncKeyStateFunc(virtualKey) & 0x8000) != 0;
}

// Swallows the Windows keys and Ctrl+Escape (down and up alike), so the Start menu cannot take
// the player out of a full-screen game; Ctrl+Shift+Escape and everything else pass.
LRESULT CALLBACK SystemKeyHookProcedure(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    if (key->vkCode == VK_LWIN || key->vkCode == VK_RWIN) return 1;
    if (key->vkCode == VK_ESCAPE && KeyDown(VK_CONTROL) && !KeyDown(VK_SHIFT)) return 1;
  }
  auto& t = ZeDod::WinApiTable;
  return t.CallNextHookExFunc ? t.CallNextHookExFunc(gKeyboardHookHandle, code, wParam, lParam) : 0;
}

}  // namespace

// The hook module's installer, found by its exported name. The module's own instance handle is
// recorded by nothing in this program, so it is null.
extern "C" __attribute__((visibility("default"))) int SetMSGHookDll(HWND, HHOOK* handle, int enable) {
  ZeDod::EnsureWinApiTable();
  auto& t = ZeDod::WinApiTable;
  if (enable) {
    gKeyboardHookHandle =
        t.SetWindowsHookExAFunc ? t.SetWindowsHookExAFunc(WH_KEYBOARD_LL, SystemKeyHookProcedure, nullptr, 0) : nullptr;
    if (handle) *handle = gKeyboardHookHandle;
    return gKeyboardHookHandle ? 1 : 0;
  }
  if (t.UnhookWindowsHookExFunc && handle) t.UnhookWindowsHookExFunc(*handle);
  return 1;
}

namespace ZeDod {

namespace {
using HookInstaller = int (*)(HWND, HHOOK*, int);

void RemoveSystemKeyHook() {
  auto& w = WS().W;
  if (!w.HookModule) return;
  auto install = reinterpret_cast<HookInstaller>(Win().GetProcAddressFunc(w.HookModule, "SetMSGHookDll"));
  if (install) install(w.MainWindow, &w.KeyboardHook, 0);
  Win().FreeLibraryFunc(w.HookModule);
  w.HookModule = nullptr;
  w.KeyboardHook = nullptr;
}
}  // namespace

int ApplySystemKeyLock(int active) {
  auto& s = WS().Settings;
  auto& w = WS().W;
  if (!s.SystemKeyLock || GetWindowsVersionCode() < 0x104) return 0;
  if (!active) {
    RemoveSystemKeyHook();
    return 0;
  }
  if (w.HookModule) return 0;
  w.HookModule = Win().LoadLibraryWFunc(s.HookModulePath);
  if (!w.HookModule) return -1;
  auto install = reinterpret_cast<HookInstaller>(Win().GetProcAddressFunc(w.HookModule, "SetMSGHookDll"));
  if (install) install(w.MainWindow, &w.KeyboardHook, 1);
  return 0;
}

int ApplyDragAcceptFiles() {
  if (Win().DragAcceptFilesFunc) Win().DragAcceptFilesFunc(WS().W.MainWindow, WS().Settings.AcceptDroppedFiles);
  return 0;
}

int StoreDroppedFiles(HDROP drop) {
  auto& w = WS().W;
  auto& t = Win();
  const UINT count = t.DragQueryFileWFunc(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count && w.DroppedFileCount < kMaxDroppedFiles; ++i) {
    const UINT length = t.DragQueryFileWFunc(drop, i, nullptr, 0);
    auto* name = static_cast<WCHAR*>(ZD_MALLOC((static_cast<std::size_t>(length) + 1) * sizeof(WCHAR)));
    if (!name) break;
    t.DragQueryFileWFunc(drop, i, name, length + 1);
    w.DroppedFiles[w.DroppedFileCount++] = name;
  }
  t.DragFinishFunc(drop);
  return 0;
}

int GetDroppedFileCount() { return WS().W.DroppedFileCount; }

const WCHAR* GetDroppedFileName(int index) {
  auto& w = WS().W;
  return index >= 0 && index < w.DroppedFileCount ? w.DroppedFiles[index] : nullptr;
}

int FreeDroppedFiles() {
  auto& w = WS().W;
  for (int i = 0; i < w.DroppedFileCount; ++i) {
    ZD_FREE(w.DroppedFiles[i]);
    w.DroppedFiles[i] = nullptr;
  }
  w.DroppedFileCount = 0;
  return 0;
}

}  // namespace ZeDod
