// The clipboard's Unicode text, moved through a global memory block as Windows does.
#include <cstring>
#include <string>

#include "platform/kernel32/Kernel32Memory.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace ZeDod {

namespace {
// Reads and replaces the clipboard's text, with a movable global block as the stopover in both
// directions. Both functions fill the function table first and close the clipboard on each path
// that opened it.
constexpr UINT ClipboardUnicodeText = 13;
}  // namespace

// With a null buffer the answer is the block's size in bytes, so a caller can ask for the size
// first and then fetch the text. With a buffer it is 0, and -1 means no text could be had.
int ReadClipboardText(WCHAR* buffer, int capacity) {
  EnsureWinApiTable();
  if (WinApiTable.OpenClipboardFunc == nullptr || !WinApiTable.OpenClipboardFunc(nullptr)) return -1;
  std::u16string text;
  const bool available = WinApiTable.IsClipboardFormatAvailableFunc != nullptr &&
                         WinApiTable.IsClipboardFormatAvailableFunc(ClipboardUnicodeText) && ZdGetClipboardText(text);
  if (!available) {
    WinApiTable.CloseClipboardFunc();
    return -1;
  }
  // The text lives in a global block like the one the clipboard hands out; its size
  // includes the terminator and the block's slack.
  const SIZE_T bytes = (text.size() + 1) * sizeof(WCHAR);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) {
    WinApiTable.CloseClipboardFunc();
    return -1;
  }
  auto* data = static_cast<WCHAR*>(GlobalLock(block));
  std::memcpy(data, text.c_str(), bytes);
  int result = 0;
  if (buffer == nullptr) {
    result = static_cast<int>(GlobalSize(block));
  } else {
    SIZE_T copy = bytes;
    // The capacity counts bytes, not characters, and a negative one sets no limit: "abc" takes 8
    // bytes with its end, and a capacity of 4 copies "ab".
    if (capacity >= 0 && copy > static_cast<SIZE_T>(capacity)) copy = static_cast<SIZE_T>(capacity);
    std::memcpy(buffer, data, copy);
  }
  GlobalUnlock(block);
  GlobalFree(block);
  WinApiTable.CloseClipboardFunc();
  return result;
}

int SetClipboardText(const WCHAR* text) {
  EnsureWinApiTable();
  // A null text counts as empty and leaves length at 0, which also skips the copy below.
  std::size_t length = 0;
  while (text != nullptr && text[length] != 0) ++length;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (length + 1) * sizeof(WCHAR));
  if (block == nullptr) return 0;
  auto* data = static_cast<WCHAR*>(GlobalLock(block));
  if (length != 0) std::memcpy(data, text, length * sizeof(WCHAR));
  data[length] = 0;
  GlobalUnlock(block);
  if (WinApiTable.OpenClipboardFunc != nullptr && WinApiTable.OpenClipboardFunc(nullptr)) {
    // Drops what the clipboard held in other formats, so that no older content stays beside the
    // new text.
    WinApiTable.EmptyClipboardFunc();
    ZdSetClipboardText(std::u16string(data, length));
    WinApiTable.CloseClipboardFunc();
  }
  GlobalFree(block);
  return 0;
}

}  // namespace ZeDod
