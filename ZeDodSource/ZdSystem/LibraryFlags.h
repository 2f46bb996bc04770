// The library-wide flags the portable modules read and set (window destroyed, asynchronous
// loading, fatal-error info); kept by Windows/ZdSystemWin.
#pragma once

#include "platform/base/WinTypes.h"

namespace ZeDod {

int ClearWindowDestroyed();
int MarkWindowDestroyed();
int IsWindowDestroyed();
int SetASyncLoadEnabled(int flag);
int IsASyncLoadEnabled();
// Keeps the code and a copy of the text (bounded to 8192 bytes; null keeps an empty text).
int SetFatalErrorInfo(int errorCode, const WCHAR* text);
int GetFatalErrorCode();
const WCHAR* GetFatalErrorText();
// Formats (UTF-16 format, narrow arguments in the text char code, 1024 units) and ends the
// process through ExitOnFatalErrorText; returns -1 only when that could not even start.
int ExitOnFatalErrorFormat(const WCHAR* format, ...);

}  // namespace ZeDod
