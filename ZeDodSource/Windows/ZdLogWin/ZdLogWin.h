// The log's file side: the log folder and file name, creating the file with its byte-order
// mark, and appending one entry (converted to UTF-8) while passing it to the debugger output.
#pragma once

#include "platform/base/WinTypes.h"

namespace ZeDod {

// The log folder (fixed to the current folder at first use), a "\" unless the folder ends
// in "\" or "/", and the file name ("Log.txt"). bytes is the buffer size in bytes.
int BuildLogFilePath(WCHAR* buffer, int bytes);
// Forgets the log folder so the next use fixes it again (the library end does not; tests do).
void ResetLogFolder();
// Deletes the file, creates it anew and writes EF BB BF. 0, or -1 when it cannot be created.
int CreateLogFile(const WCHAR* path);
// Appends the text (wide char code) as UTF-8 and passes it to the debugger output.
// -1 without the multimedia timer library; a file that cannot be opened is skipped (0).
int AppendLogFile(const WCHAR* path, const WCHAR* text);

}  // namespace ZeDod
