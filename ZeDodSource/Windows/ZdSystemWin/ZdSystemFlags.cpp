// The library-wide flags, the fatal-error info and the current folder in the library's
// wide char code.
#include <cstdarg>
#include <cstring>

#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdChar/ZdChar.h"

namespace ZeDod {

namespace {

// Holds process-wide state behind small setters and getters: the window and async-load flags and
// the last fatal error's code and text. Beside it stand the fatal exit with a formatted message
// and the current folder, which is converted between UTF-16 for the system and the library's wide
// char code for callers.
int windowDestroyed = 0;
int asyncLoadEnabled = 0;
int fatalErrorCode = 0;
WCHAR fatalErrorText[8192 / sizeof(WCHAR)];

}  // namespace

int ClearWindowDestroyed() {
  windowDestroyed = 0;
  return 0;
}

int MarkWindowDestroyed() {
  windowDestroyed = 1;
  return 0;
}

int IsWindowDestroyed() { return windowDestroyed; }

int SetASyncLoadEnabled(int flag) {
  asyncLoadEnabled = flag;
  return 0;
}

// Whatever nonzero value was set, the answer is 1.
int IsASyncLoadEnabled() { return asyncLoadEnabled != 0 ? 1 : 0; }

int SetFatalErrorInfo(int errorCode, const WCHAR* text) {
  fatalErrorCode = errorCode;
  // Counts characters, not bytes. The loop stops one short of it to leave room for the terminator,
  // so a longer text is cut; a null text stores an empty one.
  const std::size_t capacity = sizeof fatalErrorText / sizeof fatalErrorText[0];
  std::size_t n = 0;
  if (text != nullptr) {
    while (n < capacity - 1 && text[n] != 0) ++n;
    std::memcpy(fatalErrorText, text, n * sizeof(WCHAR));
  }
  fatalErrorText[n] = 0;
  return 0;
}

int GetFatalErrorCode() { return fatalErrorCode; }
const WCHAR* GetFatalErrorText() { return fatalErrorText; }

// The message is built in a local buffer of 1024 characters, then handed to ExitOnFatalErrorText,
// whose answer is passed on.
int ExitOnFatalErrorFormat(const WCHAR* format, ...) {
  WCHAR text[1024];
  va_list arguments;
  va_start(arguments, format);
  CharCodeFormat(CHARCODE_UTF16LE, 1, GetTextCharCode(), CHARCODE_UTF16LE, text, 1024, format, arguments);
  va_end(arguments);
  return ExitOnFatalErrorText(text);
}

WCHAR* GetCurrentDirectoryText(WCHAR* buffer, int bytes) {
  WCHAR folder[1024];
  folder[0] = 0;
  // A failed query leaves an empty folder, so the caller's buffer receives an empty text instead
  // of stale data.
  if (WinApi_GetCurrentDirectory(1024, folder) == 0) folder[0] = 0;
  folder[1023] = 0;
  if (buffer != nullptr && bytes > 0) {
    // The size of the target is given in bytes, as in the opposite conversion below, where sizeof
    // folder is passed.
    ConvertStringCharCode(folder, -1, CHARCODE_UTF16LE, buffer, static_cast<std::uint32_t>(bytes), GetWideCharCode());
  }
  return buffer;
}

int SetCurrentDirectoryText(const WCHAR* text) {
  WCHAR folder[1024];
  folder[0] = 0;
  ConvertStringCharCode(text, -1, GetWideCharCode(), folder, sizeof folder, CHARCODE_UTF16LE);
  return WinApi_SetCurrentDirectory(folder) ? 0 : -1;
}

}  // namespace ZeDod
