// The library's window: its start and end, the window procedure and inactive wait, window
// modes, styles and sizes, activation, painting and the cursor. All of it runs on the window's
// thread; the library start (ZdLibrary) calls InitializeWindowSystem and the end
// TerminateWindowSystem.
#pragma once

#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/ZdSystem/WindowPass.h"
#include "platform/base/WinTypes.h"
#include "platform/user32/Shell.h"
#include "platform/user32/User32.h"

namespace ZeDod {

using MessageHookFunction = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- window system start and end
// Puts the settings made before a start (mode, style, scale, position, title, class name,
// hook) back to their defaults.
void ResetWindowSettings();
int InitializeWindowSystem();
int TerminateWindowSystem();
int InitializeCom();
int TerminateCom();
int SetDefaultWindowClassName();
int GetPlannedScreenSize(int* width, int* height);
int LogSystemInformation();

// ---- window procedure and inactive wait
LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int IsInactiveWaitNeeded();
int WaitWhileInactive();
int IsAppActive();
int IsAppMinimized();
// The window state the presents read: maximised, resizable by the user, given scale factors of
// the program's own, the maximised client rectangle (-1 when not maximised), the report of a
// fresh maximisation (taking it clears it), and whether the window procedure is painting the
// inactive window's picture.
int IsAppMaximized();
int IsWindowUserResizable();
int HasExplicitWindowScale();
int GetMaximizedClientRect(RECT* rect);
// The main window's client rectangle in screen coordinates as the window system keeps it (-1
// without a window).
int GetMainClientScreenRect(RECT* rect);
int TakeFreshMaximization();
int IsPaintingWindowPicture();
// The floating-point-preserve setting of the device creation.
int SetFpuPreserveFlag(int flag);
int GetFpuPreserveFlag();
// The name of the graphics interface in use, as the device back end stores it.
void SetGraphicsInterfaceName(const char16_t* name);
const WCHAR* GetGraphicsInterfaceName();
void SetAppActiveFlag(int active);
void MarkInactiveWaitStart();
// 1 on the thread that created the window (only it pumps the window's messages).
int IsWindowThread();
HWND GetLibraryWindowHandle();
int IsWindowedMode();
// The wheel accumulators in units of 120 per notch (the input layer takes whole notches out).
int GetMouseWheelAccumulator(int horizontal);
void SetMouseWheelAccumulator(int horizontal, int value);
// The vertical accumulator itself, for the input layer that takes notches out of it.
int* MouseWheelAccumulatorPointer();
// 1 while ApplyActivation runs.
int IsInActivation();
// ElapsedMs: ZeDodSource/ZdSystem/WindowPass.h.

// ---- modes, styles and sizes
int ChangeWindowMode(int windowed);
// 1 while ChangeWindowMode switches between window and full screen.
int IsWindowModeChanging();
int StoreWindowModeFlag(int flag);
int SelectWindowStyle(int index);
int EnableWindowResize();
int SetWindowScaleFactors(double x, double y);
int GetWindowScaleFactors(double* x, double* y);
int PlaceMainWindow(int x);
int GetMainWindowPosition(int* x, int* y);
int SetWindowCaption(const char* text);  // the library's narrow char code (UTF-8)
int SetWindowCaptionW(const WCHAR* text);
int SetRunWhileInactiveFlag(int flag);
int GetRunWhileInactiveFlag();
int GetMouseCursorVisibleFlag();
int IsWindowClosePosted();
// Whether the window is closing or a close waits in the queue (the close button, or a request
// to end the program from outside): for long work that cannot wait for the next message pump.
int IsWindowCloseRequested();
int ApplyWindowIconResource();
int SetDwmCompositionEnabled(int flag);
// Installs the engine's window-message hook; it sees every message first and may take one by
// calling SetMessageHookHandledFlag, whereupon its result is the procedure's.
int SetMessageHook(MessageHookFunction hook);
int ClearMessageHookHandledFlag();
int SetMessageHookHandledFlag();
int SetModelessDialogWindow(HWND dialog);
HWND GetModelessDialogWindow();
HWND GetOutputWindowHandle();
int GetSelectedDisplayInfo(int* width, int* height, int* colourBits, int* refreshRate, int* left, int* top,
                           int* desktopWidth, int* desktopHeight, int* dpiX, int* dpiY);
int GetSelectedDisplayDpi(int* dpiX, int* dpiY);
void RefitWindowSize();
void UpdateClientOrigin(LPARAM packedPosition);
int ApplyWindowStyle();

// ---- activation, painting and cursor
int QueueOrApplyActivation(WPARAM wParam, LPARAM lParam, int fromActivateApp, int noRepaint);
int ApplyActivation(WPARAM wParam, int fromActivateApp, int noRepaint);
// Runs the queued activation changes, oldest first (the message pump does after dispatching).
int ApplyDeferredActivations();
int GetDeferredActivationCount();
void PaintWindow(HDC dc, const RECT* paintRect);
// The message pump's share of partial repaints: presents a pending one after 64 ms.
void ServePendingPartialRepaint();
int SetMouseCursorVisible(int flag);
int IsCursorInClientArea();
int WindowToScreenPos(int x, int y, int* outX, int* outY);
int GetCursorScreenPos(int* x, int* y);
int ScreenToWindowPos(int x, int y);
void BringWindowToForeground(HWND window);

// ---- state the message pump and the library start read and set
struct WindowPumpState {
  int QuitFlag;             // the window system has quit (WM_QUIT or destroy)
  int EndingFlag;           // TerminateLibrary runs: the pump gives up after 10 passes
  int DeferActivations;     // set while the pump dispatches
  int DeviceChangeFlag;     // devices arrived or left
  int DisplayChangedFlag;
  int WindowModeToggleRequested;
  int RepaintRequested;
  int DestroyReceived;
};
WindowPumpState& GetWindowPumpState();
// Library flags the window reads (owned by the library lifecycle).
int IsLibraryInitialized();
int IsLibraryStarting();
int GetLogicalProcessorCount();
int GetWindowsVersionCode();
// The system's name as the start logged it ("Windows10 ( Build 19045 Linux ... )").
const WCHAR* GetWindowsName();
// The tool bar's height: this window never has one.
int MeasureToolBarHeight();
// DragAcceptFiles on the main window with the acceptance setting (0: dropped files refused).
int ApplyDragAcceptFiles();
// Keeps the names of a drop (at most 1000 in all) and finishes it.
int StoreDroppedFiles(HDROP drop);
int GetDroppedFileCount();
const WCHAR* GetDroppedFileName(int index);
// Frees the dropped-file names (the window end does it).
int FreeDroppedFiles();
// The caller's side of the system-key lock: on activation load the hook module and install
// its keyboard hook, on deactivation and at the window end remove it. Nothing while the
// setting is off.
int ApplySystemKeyLock(int active);
// Whether the window size was computed while the library was starting, and its clearing at
// the start.
int WasWindowSizeComputedDuringStart();
void ClearWindowSizeComputedDuringStart();
// The class name the window system registered (after InitializeWindowSystem).
const WCHAR* GetWindowClassName();
int IsWindowDestroyedFlag();
// Whether the window is being created (activation changes are only noted then).
int IsCreatingWindow();

// ProcessWindowMessages, WindowNowMilliseconds, WindowLog and WindowLogError are declared in
// ZeDodSource/ZdSystem/WindowPass.h, for the portable modules.

}  // namespace ZeDod
