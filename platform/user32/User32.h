// Window classes, windows, the message queue, timers, cursor, clipboard, message boxes,
// monitors and DPI over SDL2, with the Windows names and signatures the library calls.
// SDL events become the WM_* messages a window procedure expects and are queued in the
// order they arrived; they are dispatched through DispatchMessageW like any posted message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/base/WinTypes.h"

#include <SDL2/SDL_stdinc.h>

union SDL_Event;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, RECT*, LPARAM);
ZD_DECLARE_HANDLE(HACCEL);

// ---- messages ----
inline constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
                      WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008,
                      WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ACTIVATEAPP = 0x001C,
                      WM_SETCURSOR = 0x0020, WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082,
                      WM_NCHITTEST = 0x0084, WM_NCRBUTTONDOWN = 0x00A4, WM_KEYDOWN = 0x0100,
                      WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105,
                      WM_SYSCHAR = 0x0106, WM_IME_STARTCOMPOSITION = 0x010D,
                      WM_IME_ENDCOMPOSITION = 0x010E, WM_IME_COMPOSITION = 0x010F,
                      WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_ENTERMENULOOP = 0x0211,
                      WM_EXITMENULOOP = 0x0212, WM_SIZING = 0x0214, WM_MOVING = 0x0216,
                      WM_DEVICECHANGE = 0x0219, WM_ENTERSIZEMOVE = 0x0231, WM_EXITSIZEMOVE = 0x0232,
                      WM_DROPFILES = 0x0233, WM_IME_SETCONTEXT = 0x0281, WM_IME_NOTIFY = 0x0282,
                      WM_IME_REQUEST = 0x0288, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201,
                      WM_LBUTTONUP = 0x0202, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                      WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208, WM_MOUSEWHEEL = 0x020A,
                      WM_MOUSEHWHEEL = 0x020E, WM_TOUCH = 0x0240, WM_DISPLAYCHANGE = 0x007E,
                      WM_USER = 0x0400, MM_MCINOTIFY = 0x03B9, WM_SETREDRAW = 0x000B,
                      WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E,
                      WM_SHOWWINDOW = 0x0018, WM_GETMINMAXINFO = 0x0024, WM_SETFONT = 0x0030,
                      WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_HSCROLL = 0x0114,
                      WM_VSCROLL = 0x0115;
inline constexpr UINT PM_NOREMOVE = 0, PM_REMOVE = 1;
inline constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
inline constexpr WORD WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
inline constexpr WPARAM SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
                        SC_CLOSE = 0xF060, SC_RESTORE = 0xF120, SC_SCREENSAVE = 0xF140,
                        SC_MONITORPOWER = 0xF170;
inline constexpr WPARAM WMSZ_LEFT = 1, WMSZ_RIGHT = 2, WMSZ_TOP = 3, WMSZ_TOPLEFT = 4, WMSZ_TOPRIGHT = 5,
                        WMSZ_BOTTOM = 6, WMSZ_BOTTOMLEFT = 7, WMSZ_BOTTOMRIGHT = 8;
inline constexpr WPARAM DBT_DEVNODES_CHANGED = 7;
inline constexpr LRESULT HTCLIENT = 1, HTMENU = 5;
inline constexpr WPARAM MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8, MK_MBUTTON = 0x10;
inline constexpr LPARAM GCS_COMPSTR = 0x0008, GCS_CURSORPOS = 0x0080, GCS_RESULTSTR = 0x0800;
inline constexpr short WHEEL_DELTA = 120;

// ---- styles ----
inline constexpr DWORD WS_OVERLAPPED = 0, WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u,
                       WS_VSCROLL = 0x00200000u, WS_HSCROLL = 0x00100000u, WS_VISIBLE = 0x10000000u,
                       WS_MINIMIZE = 0x20000000u, WS_MAXIMIZE = 0x01000000u, WS_CAPTION = 0x00C00000u,
                       WS_BORDER = 0x00800000u, WS_SYSMENU = 0x00080000u, WS_THICKFRAME = 0x00040000u,
                       WS_MINIMIZEBOX = 0x00020000u, WS_MAXIMIZEBOX = 0x00010000u;
inline constexpr DWORD WS_EX_TOPMOST = 0x08u, WS_EX_TOOLWINDOW = 0x80u, WS_EX_WINDOWEDGE = 0x100u;
inline constexpr UINT CS_VREDRAW = 1, CS_HREDRAW = 2;
inline constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_USERDATA = -21;
inline constexpr int GCL_HICON = -14, GCL_HCURSOR = -12;
inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_MAXIMIZE = 3, SW_SHOW = 5,
                     SW_MINIMIZE = 6, SW_RESTORE = 9;
inline constexpr UINT SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOREDRAW = 0x8,
                      SWP_NOACTIVATE = 0x10, SWP_FRAMECHANGED = 0x20, SWP_SHOWWINDOW = 0x40;
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));
// The thread-message target of PeekMessage.
inline const HWND HWND_THREAD_MESSAGES = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
// Stock cursor and icon identifiers (MAKEINTRESOURCE values).
inline const LPCWSTR IDC_ARROW = reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(32512));
inline const LPCWSTR IDI_APPLICATION = reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(32512));
// Not constexpr: an integer-to-pointer cast is never a constant expression.
inline LPCWSTR MAKEINTRESOURCEW(WORD id) {
  return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id));
}

// ---- metrics, parameters ----
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17,
                     SM_CMONITORS = 80, SM_XVIRTUALSCREEN = 76, SM_YVIRTUALSCREEN = 77,
                     SM_CXVIRTUALSCREEN = 78, SM_CYVIRTUALSCREEN = 79;
inline constexpr UINT SPI_GETSCREENSAVEACTIVE = 0x0010, SPI_SETSCREENSAVEACTIVE = 0x0011,
                      SPI_GETWORKAREA = 0x0030, SPI_GETFOREGROUNDLOCKTIMEOUT = 0x2000,
                      SPI_SETFOREGROUNDLOCKTIMEOUT = 0x2001;
inline constexpr UINT SPIF_UPDATEINIFILE = 1, SPIF_SENDCHANGE = 2;

// ---- message boxes ----
inline constexpr UINT MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3, MB_YESNO = 4,
                      MB_RETRYCANCEL = 5, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
                      MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40, MB_DEFBUTTON2 = 0x100,
                      MB_DEFBUTTON3 = 0x200;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// ---- monitors, device capabilities ----
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0, MONITOR_DEFAULTTOPRIMARY = 1, MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;
inline constexpr int HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, LOGPIXELSX = 88,
                     LOGPIXELSY = 90, VREFRESH = 116;
inline constexpr int BLACK_BRUSH = 4, NULL_BRUSH = 5;
inline constexpr UINT CF_UNICODETEXT = 13;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

struct MONITORINFOEXW {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
  WCHAR szDevice[32];
};

constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(lo), static_cast<WORD>(hi)));
}
constexpr int GET_X_LPARAM(LPARAM v) { return static_cast<short>(LOWORD(static_cast<DWORD_PTR>(v))); }
constexpr int GET_Y_LPARAM(LPARAM v) { return static_cast<short>(HIWORD(static_cast<DWORD_PTR>(v))); }
constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM v) { return static_cast<short>(HIWORD(v)); }

// ---- classes and windows ----
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL BringWindowToTop(HWND window);
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
HWND SetActiveWindow(HWND window);
HWND GetDesktopWindow();
// Windows of this process are found by class and title; "Shell_TrayWnd" finds the taskbar
// (a pseudo window covering the part of the primary display outside its work area). Across processes a class name is
// found when another process of the same game folder holds that class's instance lock
// (ZdAcquireInstanceLock); the handle returned for it is only good for a null test.
HWND FindWindowW(LPCWSTR className, LPCWSTR title);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
LONG SetWindowLongW(HWND window, int index, LONG value);
LONG GetWindowLongW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR buffer, int size);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// A window created with WS_CHILD and a parent is a control inside its parent: it has no SDL
// window of its own, its rectangle is in the parent's client coordinates, its painting is the
// parent's, and it is destroyed with the parent.
HWND GetParent(HWND window);
// The keyboard focus of this process's windows: a top-level window is also given the display's
// input focus; a control passes it to its top-level window.
HWND SetFocus(HWND window);
HWND GetFocus();

// ---- messages ----
BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
// Waits until the calling thread has a message for PeekMessage (posted, sent, WM_QUIT, a window to
// repaint, a due timer, or input from the window system) or the milliseconds pass (INFINITE: no
// limit); it takes no message. Only the message wait is offered: with handles it fails. Returns
// WAIT_OBJECT_0 + count for a message, WAIT_TIMEOUT after the time.
inline constexpr DWORD QS_ALLINPUT = 0x04FF;
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);
// The same wait for no handles, to the microsecond (a negative time waits not at all): a wait
// for a deadline within the millisecond then costs one wake-up, not a wait and a sleep after it.
DWORD ZdMsgWaitMicroseconds(std::int64_t microseconds);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int TranslateAcceleratorW(HWND window, HACCEL table, MSG* msg);
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);

// ---- painting (the window draws through the graphics layer; these only validate) ----
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// A window's device context (null window: the screen's); the graphics stand-in (platform/gdi)
// paints through it. Each window has one, kept until the window is destroyed.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// The window a context from GetDC paints (null for the screen's and for other contexts).
HWND ZdWindowOfDc(HDC dc);
// Device capabilities of a screen or display device context: 32 bits per pixel, one plane,
// the display's size, refresh rate and logical DPI (displays from CreateDCW; else the primary).
int GetDeviceCaps(HDC dc, int index);

// ---- cursor ----
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
int ShowCursor(BOOL show);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
BOOL ClipCursor(const RECT* rect);

// ---- system ----
int GetSystemMetrics(int index);
BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFOEXW* info);
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);
// Per-monitor DPI (effective DPI): the logical DPI of the display.
HRESULT GetDpiForMonitor(HMONITOR monitor, int dpiType, UINT* dpiX, UINT* dpiY);
HRESULT SetProcessDpiAwareness(int value);

// ---- clipboard (text only) ----
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
BOOL IsClipboardFormatAvailable(UINT format);
// The clipboard's UTF-16 text; the stand-in keeps the data itself, so no global memory moves.
bool ZdSetClipboardText(const std::u16string& text);
bool ZdGetClipboardText(std::u16string& text);

// ---- stand-in services ----
// The millisecond clock of message times and timers (the process clock, timeGetTime); tests
// may replace it (null restores it).
void ZdUser32SetClock(DWORD (*clock)());
DWORD ZdUser32Now();
// SDL events that no window message stands for (pads, audio devices, ...) go to these
// listeners while the message queue pumps SDL. Returns an id for ZdRemoveSdlEventListener.
int ZdAddSdlEventListener(std::function<void(const SDL_Event&)> listener);
void ZdRemoveSdlEventListener(int id);
// Takes SDL's pending events into the message queue now (PeekMessage/GetMessage do it too).
void ZdPumpSdlEvents();
// Whether a display is reachable (SDL video starts); message boxes fall back to stderr without.
bool ZdHasDisplay();
// Whether top-level windows made from now on can take an OpenGL context (the default). A window
// made without is shown only through its surface, and making it spares loading the OpenGL driver.
void ZdSetWindowsUseOpenGl(bool use);
// Begins loading the OpenGL library and Mesa's driver on a thread of their own, so that the
// loading (most of an OpenGL window's start) goes on beside the rest of a start. Once per process;
// nothing in a ThreadSanitizer build.
void ZdBeginLoadingOpenGlDriver();
// Looks, from a thread other than the video thread, for the close of the program's first window
// that the video thread has not read: while that thread works on (a command that runs long, a
// wait that reads no window input) its close button would go unheard. A close found is noted as
// a quit request (platform/base/QuitRequest.h) and left where it was, for the video thread's
// next look to take; the video thread's wait is woken, as the look may have read what it waits
// for. Nothing is looked at while the video thread waits for window input (it reads the close
// itself) or has looked at the window system within `quietMs`. True when a close was found.
bool ZdLookForUnheardWindowClose(std::int64_t quietMs);
// Whether a message box (of any thread) waits for its answer on the display now. A request to
// quit ends such a box by itself (its watch ends the box's processes), and the program goes on
// to its own end.
bool ZdMessageBoxShown();
// Forces message boxes onto stderr with their default answer (headless runs, tests); the
// environment variable ZD_HEADLESS=1 does the same for a whole run.
void ZdSetMessageBoxHeadless(bool headless);
// Focus changes of the display itself are dropped while this is set; only focus events that
// carry kZdSyntheticEventMark in their window event's data2 are taken. Tests that share one
// virtual display with other test processes use it, so another window's focus cannot reach
// them.
inline constexpr Sint32 kZdSyntheticEventMark = 0x5A44;
void ZdIgnoreDisplayFocus(bool ignore);
// The screen saver is held off for this process only while a request is active.
bool ZdIsScreenSaverInhibited();
// The IME composition text of the last SDL editing event and the last committed text.
std::u16string ZdImeCompositionText();
int ZdImeCompositionCursor();
std::u16string ZdImeResultText();
// Replaces the primary display's bounds and work area (headless runs and tests); null restores
// what SDL reports.
void ZdOverridePrimaryDisplay(const RECT* bounds, const RECT* workArea);
// Replaces the displays SDL reports by `count` displays of the given bounds (their work areas
// the same), in order, the first primary: a machine with several displays where the test's X
// server has one. The modes and DPI of a display beyond SDL's are those of SDL's first. Null
// (or 0) restores what SDL reports.
void ZdOverrideDisplays(const RECT* bounds, int count);
// Dialog windows: ShowWindow sends them WM_SHOWWINDOW, and size changes keep to the minimum
// tracking size they gave (0 x 0: none). The dialog stand-in sets both.
void ZdSetDialogWindowTraits(HWND window, int minTrackWidth, int minTrackHeight);
// The SDL window behind a window handle (for the graphics layer), or null.
struct SDL_Window* ZdGetSdlWindow(HWND window);
// Double-start lock: one holder per (game folder, class name) at a time across processes. The
// lock is an advisory file lock, released by the system when the holder ends or crashes.
// Returns false when another process holds it. CreateWindowExW takes it for every class it
// creates a top-level window of; FindWindowW tests it.
bool ZdAcquireInstanceLock(const std::u16string& className);
void ZdReleaseInstanceLock(const std::u16string& className);
bool ZdIsInstanceLockHeldElsewhere(const std::u16string& className);
