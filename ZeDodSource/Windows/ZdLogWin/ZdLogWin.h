// The log's file side: the log folder and file name, creating the file with its byte-order
// mark, and appending one entry (converted to UTF-8) while passing it to the debugger output.
#pragma once

#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "platform/base/WinTypes.h"

namespace ZeDod {

// The log folder (fixed to the current folder at first use), a "\" unless the folder ends
// in "\" or "/", and the file name chosen when the log opened ("Log.txt" until then).
// bytes is the buffer size in bytes.
int BuildLogFilePath(WCHAR* buffer, int bytes);
// Forgets the log folder so the next use fixes it again (the library end does not; tests do).
void ResetLogFolder();
// The log's file name, chosen when it opens: the file-name setting when it is set (up to 255
// units), else with the dated-name switch "Log" + year_month_day_hour_minute_second of the
// local time + ".txt", else "Log.txt". Nothing in this system sets either, as the library
// leaves them empty and off.
void SetLogFileNameSetting(const WCHAR* name);
void SetLogDatedFileName(int on);
void ChooseLogFileName();
// "Log2024_5_6_7_8_9.txt" for 6 May 2024 07:08:09; -1 when the buffer of units is too small.
int MakeDatedLogFileName(const DateRecord& date, WCHAR* buffer, int units);
// Deletes the file, creates it anew and writes EF BB BF. 0, or -1 when it cannot be created.
int CreateLogFile(const WCHAR* path);
// Appends the text (wide char code) as UTF-8 and passes it to the debugger output.
// -1 without the multimedia timer library; a file that cannot be opened is skipped (0).
int AppendLogFile(const WCHAR* path, const WCHAR* text);

}  // namespace ZeDod
