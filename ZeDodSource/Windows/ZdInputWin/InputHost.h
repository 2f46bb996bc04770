// What the input, text-input and key-input parts call in the rest of the library: the log,
// clocks, the window (message pump, inactive wait, cursor, wheel), memory, the clipboard, the
// text char code and drawing. The library start fills the slots of the parts it has; the others
// keep the answer noted beside them, and tests fill them with fakes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/WinTypes.h"

namespace ZeDod {

// The bodies of the slots that need more than a line: the input layer's own clock, the C heap,
// UTF-8 as text code, a wheel accumulator of its own, the width of a 16-pixel font of 8-pixel
// units, the process ending with -1.
DWORD InputOwnTimeGetTime();
int InputOwnTimeMilliseconds();
int* InputOwnWheelAccumulator();
void* InputOwnMalloc(std::size_t bytes, const char* file, int line);
void InputOwnFree(void* block);
void InputOwnExit(const char* utf8);
int InputOwnWideToText(const WCHAR* text, int units, char* buffer, int bytes);
int InputOwnTextToWide(const char* text, WCHAR* buffer, int units);
int InputOwnWideStringWidth(const WCHAR* text, int units, int font);

// Every slot starts at the answer of a library without the part behind it, so callers never
// test a slot; the library start fills the slots of the parts it has.
struct InputHost {
  // ---- log (without one: nothing written)
  void (*WriteLog)(const char* utf8) = [](const char*) {};
  void (*IncrementLogIndent)() = [] {};
  void (*DecrementLogIndent)() = [] {};
  // ---- clocks (without one: a steady clock of the input layer's own)
  DWORD (*TimeGetTime)() = InputOwnTimeGetTime;
  int (*GetTimeMilliseconds)() = InputOwnTimeMilliseconds;  // TimeGetTime's, below 2^31
  // ---- window
  int (*ProcessWindowMessages)() = [] { return 0; };  // non-zero: the window system has ended
  int (*WaitWhileInactive)() = [] { return 0; };      // no wait
  int (*IsAppActive)() = [] { return 1; };
  int (*IsInActivationHandling)() = [] { return 0; };
  int (*IsRunWhileInactive)() = [] { return 0; };
  int (*IsWindowClosePosted)() = [] { return 0; };
  int (*IsWindowThread)() = [] { return 1; };
  HWND (*GetMainWindow)() = []() -> HWND { return nullptr; };  // no window
  int (*GetCursorScreenPos)(int* x, int* y) = [](int* x, int* y) {  // (0, 0)
    if (x) *x = 0;
    if (y) *y = 0;
    return 0;
  };
  int (*SetCursorScreenPos)(int x, int y) = [](int, int) { return 0; };
  // The window procedure's vertical wheel units (without a window: the input layer's own).
  int* (*WheelAccumulator)() = InputOwnWheelAccumulator;
  int (*GetWindowsVersionCode)() = [] { return 0x10C; };  // Windows 10
  LRESULT (*DefWindowProc)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) =
      [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
  // ---- memory (without the library's: the C heap)
  void* (*Malloc)(std::size_t bytes, const char* file, int line) = InputOwnMalloc;
  void (*Free)(void* block) = InputOwnFree;
  // ---- the fatal-error path (without the library's: the process ends with -1)
  void (*ExitOnFatalError)(const char* utf8) = InputOwnExit;
  // ---- clipboard (without one: nothing kept, nothing there)
  int (*SetClipboardText)(const WCHAR* text) = [](const WCHAR*) { return -1; };
  // Copies the clipboard text with its terminator when it fits; returns its length in units
  // (-1 when there is none).
  int (*GetClipboardText)(WCHAR* buffer, int units) = [](WCHAR*, int) { return -1; };
  // ---- the library's text char code (without one: UTF-8)
  // UTF-16 -> text code; returns the bytes written without the terminator (buffer may be
  // null to measure; bytes counts the room including the terminator).
  int (*WideToText)(const WCHAR* text, int units, char* buffer, int bytes) = InputOwnWideToText;
  // text code -> UTF-16; returns the units written without the terminator (measure as above).
  int (*TextToWide)(const char* text, WCHAR* buffer, int units) = InputOwnTextToWide;
  // ---- drawing (without one: nothing drawn, a 640 x 480 area and a 16-pixel font of 8-pixel
  // units, the default font handle -2, colours as 0x00RRGGBB)
  int (*GetDrawArea)(int* left, int* top, int* right, int* bottom) = [](int* left, int* top, int* right,
                                                                        int* bottom) {
    *left = 0;
    *top = 0;
    *right = 640;
    *bottom = 480;
    return 0;
  };
  int (*SetDrawClipRect)(int left, int top, int right, int bottom) = [](int, int, int, int) { return 0; };
  int (*DrawBoxShape)(int x1, int y1, int x2, int y2, unsigned int colour, int fill) =
      [](int, int, int, int, unsigned int, int) { return 0; };
  int (*GetDefaultFontHandle)() = [] { return -2; };
  int (*GetFontSizeOfHandle)(int font) = [](int) { return 16; };
  int (*GetWideStringWidth)(const WCHAR* text, int units, int font) = InputOwnWideStringWidth;
  int (*DrawWideStringWithFont)(int x, int y, const WCHAR* text, int units, unsigned int colour, int font,
                                unsigned int edgeColour) = [](int, int, const WCHAR*, int, unsigned int, int,
                                                              unsigned int) { return 0; };
  unsigned int (*MakeScreenColor)(int r, int g, int b) = [](int r, int g, int b) {
    return static_cast<unsigned int>((r << 16) | (g << 8) | b);
  };
};

InputHost& GetInputHost();

// The host calls.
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
