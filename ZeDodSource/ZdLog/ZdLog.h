// The library log: "Log.txt" (UTF-8 with a byte-order mark), written only in test play.
// Every entry also goes to the debugger output. A line starts with the milliseconds since
// the log opened ("%d:") and one TAB per indent level; an entry that continues an
// unfinished line gets neither. LFs not after a CR become CR LF up to the entry's first
// CR LF.
//
// Texts: "wide" texts are in the library's wide char code (UTF-16 in this system), so they
// are WCHAR strings; "text char code" texts are in the library's narrow code (UTF-8).
#pragma once

#include "platform/base/WinTypes.h"

namespace ZeDod {

// The core: -1 when errorCode is non-zero (the code and text are stored as the fatal-error
// info first, even with the log off) or the file cannot be created; else 0.
// logKind 1 is the library's own entries, 0 the user's.
int WriteLogEntry(int logKind, int errorCode, const WCHAR* text);
int WriteLogText(const WCHAR* text);
int WriteLogTextRaw(const WCHAR* text);
int WriteLogTextCp932(const char* text);
// UTF-16 format: %s takes a UTF-16 argument, %S one in the text char code. "\n" is appended.
int WriteLogFormat(const WCHAR* format, ...);
int WriteLogFormatWide(const WCHAR* format, ...);
int WriteLogFormatCp932(const char* format, ...);
int WriteLogTextWithError(int errorCode, const WCHAR* text);
int WriteLogFormatWithError(int errorCode, const WCHAR* format, ...);
int WriteUserLogText(const char* text);
int WriteUserLogTextReturnError(const char* text);

int IncrementLogIndent();
int DecrementLogIndent();
int GetLogIndent();
// The log exists only in test play: testPlayFlag non-zero switches it on, else off.
int SetLogOutputEnabled(int testPlayFlag);
int IsLogOutputEnabled();
int OpenLogFile();
int CloseLogFile();
int IsLogFileOpen();

// The on-screen copy of the log (nothing switches it on in this system). It opens only when
// the graphics back end reports the hardware it draws with (Graphics_Backend_Mask_HardwareAvailable,
// reached through the check the graphics layer registers; without one it is unavailable).
int OpenScreenLog();
int CloseScreenLog();
int IsScreenLogEnabled();
int IsScreenLogOpen();
void SetScreenLogHardwareCheck(int (*hardwareAvailable)());

}  // namespace ZeDod
