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
// What the on-screen log draws with; the connect step fills it. Every slot starts at the answer
// of a library that cannot draw (no font, nothing drawn, no area: the log's own line height);
// while the text draw is that one, the log cannot draw at all. Colours are 0x00RRGGBB; font -2
// is the default font.
struct ScreenLogDrawParts {
  int (*CreateFont)(int size) = [](int) { return -1; };  // a Font handle, or negative on failure
  int (*DeleteFont)(int handle) = [](int) { return 0; };
  int (*SetFontLostFlag)(int handle, int* flag) = [](int, int*) { return 0; };
  int (*FontSize)(int handle) = [](int) { return 0; };  // the line height (0: the log's own)
  int (*TextWidth)(const WCHAR* text, int count, int font) = [](const WCHAR*, int, int) { return 0; };
  int (*DrawText)(int x, int y, const WCHAR* text, int count, unsigned colour, int font, unsigned edgeColour) =
      [](int, int, const WCHAR*, int, unsigned, int, unsigned) { return 0; };
  void (*DrawArea)(int area[4]) = [](int*) {};  // left, top, right, bottom
  void (*ScreenSize)(int* width, int* height) = [](int*, int*) {};
};
ScreenLogDrawParts& GetScreenLogDrawParts();
// Whether the connect step gave the log a text draw.
int ScreenLogCanDraw();
// Draws the open log's lines from the draw area's top-left, one font height apart, each in
// runs of one colour pair. 0, -1 when the log is closed or cannot draw.
int DrawScreenLog();
// Whether an open log draws at the present (nothing in the player turns it on).
int SetScreenLogEnabled(int flag);
// Line 0..79 of the log: its text (cut at 254 units) in one colour pair. -1 for a bad line.
int SetScreenLogLine(int line, const WCHAR* text, unsigned colour, unsigned edgeColour);

}  // namespace ZeDod
