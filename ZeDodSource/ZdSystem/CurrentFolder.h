// The current folder in the library's wide char code, as the file layer asks and sets it; built
// by Windows/ZdSystemWin over the platform's current directory.
#pragma once

#include "platform/base/WinTypes.h"

namespace ZeDod {

// Texts here are UTF-16, the wide char code of this system; bytes is the buffer size in bytes.
// Returns the buffer.
WCHAR* GetCurrentDirectoryText(WCHAR* buffer, int bytes);
// 0, or -1 when the platform refuses the folder.
int SetCurrentDirectoryText(const WCHAR* text);

}  // namespace ZeDod
