// What the input, text-input and key-input parts call in the rest of the library: the log,
// clocks, the window (message pump, inactive wait, cursor, wheel), memory, the clipboard, the
// text char code and drawing. The library start fills the slots of the parts it has; a null
// slot falls back to the neutral behaviour noted beside it, and tests fill them with fakes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/WinTypes.h"

namespace ZeDod {

struct InputHost {
  // ---- log (null: nothing written)
  void (*WriteLog)(const char* utf8) = nullptr;
  void (*IncrementLogIndent)() = nullptr;
  void (*DecrementLogIndent)() = nullptr;
  // ---- clocks (null: a steady clock of the input layer's own)
  DWORD (*TimeGetTime)() = nullptr;
  int (*GetTimeMilliseconds)() = nullptr;
  std::uint64_t (*GetTimeMicroseconds)() = nullptr;
  // ---- window
  int (*ProcessWindowMessages)() = nullptr;  // non-zero: the window system has ended; null: 0
  int (*WaitWhileInactive)() = nullptr;      // null: no wait
  int (*IsAppActive)() = nullptr;            // null: 1
  int (*IsInActivationHandling)() = nullptr; // null: 0
  int (*IsRunWhileInactive)() = nullptr;     // null: 0
  int (*IsWindowClosePosted)() = nullptr;    // null: 0
  int (*IsWindowThread)() = nullptr;         // null: 1
  HWND (*GetMainWindow)() = nullptr;         // null: no window
  int (*GetCursorScreenPos)(int* x, int* y) = nullptr;  // null: (0, 0)
  int (*SetCursorScreenPos)(int x, int y) = nullptr;
  int* (*WheelAccumulator)() = nullptr;      // the window procedure's vertical wheel units
  int (*GetWindowsVersionCode)() = nullptr;  // null: 0x10C (Windows 10)
  LRESULT (*DefWindowProc)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
  // ---- memory (null: the C heap)
  void* (*Malloc)(std::size_t bytes, const char* file, int line) = nullptr;
  void (*Free)(void* block) = nullptr;
  // ---- the fatal-error path (null: the process ends with -1)
  void (*ExitOnFatalError)(const char* utf8) = nullptr;
  // ---- clipboard (null: none)
  int (*SetClipboardText)(const WCHAR* text) = nullptr;
  // Copies the clipboard text with its terminator when it fits; returns its length in units
  // (-1 when there is none).
  int (*GetClipboardText)(WCHAR* buffer, int units) = nullptr;
  // ---- the library's text char code (null: UTF-8)
  // UTF-16 -> text code; returns the bytes written without the terminator (buffer may be
  // null to measure; bytes counts the room including the terminator).
  int (*WideToText)(const WCHAR* text, int units, char* buffer, int bytes) = nullptr;
  // text code -> UTF-16; returns the units written without the terminator (measure as above).
  int (*TextToWide)(const char* text, WCHAR* buffer, int units) = nullptr;
  // ---- drawing (null: nothing drawn, a 640 x 480 area and a 16-pixel font of 8-pixel units)
  int (*GetDrawArea)(int* left, int* top, int* right, int* bottom) = nullptr;
  int (*SetDrawClipRect)(int left, int top, int right, int bottom) = nullptr;
  int (*DrawBoxShape)(int x1, int y1, int x2, int y2, unsigned int colour, int fill) = nullptr;
  int (*GetDefaultFontHandle)() = nullptr;
  int (*GetFontSizeOfHandle)(int font) = nullptr;
  int (*GetWideStringWidth)(const WCHAR* text, int units, int font) = nullptr;
  int (*DrawWideStringWithFont)(int x, int y, const WCHAR* text, int units, unsigned int colour, int font,
                                unsigned int edgeColour) = nullptr;
  unsigned int (*MakeScreenColor)(int r, int g, int b) = nullptr;  // null: 0x00RRGGBB
};

InputHost& GetInputHost();

// The host calls with their fallbacks.
void InputLog(const char* utf8);
void InputLogFormat(const char* format, ...);
void InputLogIndent();
void InputLogUnindent();
DWORD InputTimeGetTime();
int InputTimeMilliseconds();
int InputProcessWindowMessages();
int InputIsAppActive();
int InputWindowsVersion();
void* InputMalloc(std::size_t bytes, const char* file, int line);
void InputFree(void* block);
int InputWideToText(const WCHAR* text, int units, char* buffer, int bytes);
int InputTextToWide(const char* text, WCHAR* buffer, int units);

}  // namespace ZeDod
