// Window modes, the twelve window styles, scale factors, position, caption, icon, the hook
// and the window-size fitting that keeps the client area at the scaled screen size.
#include <cmath>
#include <cstdio>

#include "platform/base/Utf16.h"
#include "ZeDodSource/Windows/ZdWindow/WinTable.h"
#include "ZeDodSource/Windows/ZdWindow/WindowState.h"

namespace ZeDod {

namespace {

// What one selectable window style needs: the two style words and the command for ShowWindow.
struct StyleEntry {
  DWORD Style;
  DWORD ExStyle;
  int Show;
};

constexpr DWORD kCaptioned = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kMaximizable = kCaptioned | WS_MAXIMIZEBOX;

// Indexed by StyleIndex, so the order of the rows is part of the interface. Row 8 is the only one
// that opens maximised. The lookup methods below answer an index outside 0 to 11 with row 0, while
// SelectWindowStyle refuses it.
constexpr StyleEntry kStyles[12] = {
    {kCaptioned, WS_EX_WINDOWEDGE, SW_SHOW},
    {WS_POPUP | WS_SYSMENU, WS_EX_WINDOWEDGE, SW_SHOW},
    {WS_POPUP | WS_SYSMENU, 0, SW_SHOW},
    {kCaptioned, WS_EX_TOOLWINDOW, SW_SHOW},
    {WS_POPUP | WS_SYSMENU, WS_EX_TOOLWINDOW, SW_SHOW},
    {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_WINDOWEDGE, SW_SHOW},
    {kCaptioned, WS_EX_WINDOWEDGE, SW_SHOW},
    {kMaximizable, WS_EX_WINDOWEDGE, SW_SHOW},
    {kMaximizable | WS_MAXIMIZE, WS_EX_WINDOWEDGE, SW_MAXIMIZE},
    {kCaptioned, WS_EX_WINDOWEDGE, SW_SHOW},
    {kMaximizable, WS_EX_WINDOWEDGE, SW_SHOW},
    {WS_POPUP | WS_CAPTION, WS_EX_WINDOWEDGE, SW_SHOW},
};

// Scales computed by division rarely match exactly, so they are compared with a small tolerance.
bool Near(double a, double b) { return std::fabs(a - b) < 1e-7; }

// The taskbar's rectangle, when the desktop has one.
bool FindTaskbar(RECT* rect) {
  HWND taskbar = Win().FindWindowWFunc(u"Shell_TrayWnd", nullptr);
  return taskbar != nullptr && Win().GetWindowRectFunc(taskbar, rect);
}

// GetClientRect always starts at 0, 0 and so gives only the size; the place on the desktop comes
// from converting the client's origin.
void ReadClientInScreen(HWND window, RECT* out) {
  RECT client{};
  Win().GetClientRectFunc(window, &client);
  POINT origin{0, 0};
  Win().ClientToScreenFunc(window, &origin);
  *out = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

}  // namespace

// Wraps the frame around a client area placed at 0, 0, so the left and top of the result are the
// negated frame widths. With a frame of 8, 31, 8 and 8 around 640 x 480 the result is -8, -31,
// 648, 488, and the four widths are kept in the record. The FALSE says the window has no menu.
RECT FramedWindowRect(WindowRecord& w, int clientW, int clientH, DWORD style, DWORD exStyle) {
  RECT adjusted{0, 0, clientW, clientH};
  Win().AdjustWindowRectExFunc(&adjusted, style, FALSE, exStyle);
  w.FrameLeft = -adjusted.left;
  w.FrameTop = -adjusted.top;
  w.FrameRight = adjusted.right - clientW;
  w.FrameBottom = adjusted.bottom - clientH;
  return adjusted;
}

// Builds on the table row: the resizable frame and the visible bit are added per call, so a window
// not yet shown can be styled without appearing.
DWORD WindowStyleFor(int index, bool resizable, bool shown) {
  if (index < 0 || index > 11) index = 0;
  DWORD style = kStyles[index].Style;
  if (resizable) style |= WS_THICKFRAME;
  if (shown) style |= WS_VISIBLE;
  return style;
}
DWORD WindowExStyleFor(int index) { return kStyles[(index < 0 || index > 11) ? 0 : index].ExStyle; }
int WindowShowCommandFor(int index) { return kStyles[(index < 0 || index > 11) ? 0 : index].Show; }

// Changes the setting only; the window follows when ApplyWindowStyle runs.
int StoreWindowModeFlag(int flag) {
  WS().Settings.WindowModeFlag = flag;
  WindowLog(flag ? "ウインドウモードフラグが立てられました\n" : "ウインドウモードフラグが倒されました\n");
  return 0;
}

// Stores the flag, restyles the window and then has the graphics layer change the screen, in that
// order, since the style code reads the flag. Any two nonzero values count as the same mode.
// Without a live window only the setting changes and the result is 0.
int ChangeWindowMode(int windowed) {
  WindowLog("ChangeWindowMode実行 \n");
  auto& w = WS().W;
  int current = WS().Settings.WindowModeFlag != 0 ? 1 : 0;
  if ((windowed != 0 ? 1 : 0) == current) return 0;
  w.Shown = 1;
  GetWindowPumpState().DisplayChangedFlag = 0;
  StoreWindowModeFlag(windowed);
  if (!LiveMainWindow()) return 0;
  // While this is set WM_MOVE does not update the client origin and WM_DISPLAYCHANGE does not end
  // the program, as the switch itself can raise both.
  w.WindowModeChanging = 1;
  // Makes ApplyWindowStyle compute the window size from the planned screen instead of keeping the
  // present one.
  w.ApplyFromSetter = 1;
  ApplyWindowStyle();
  w.ApplyFromSetter = 0;
  int result = Parts().Graphics.ChangeScreenMode(-1, -1, -1, -1);
  w.WindowModeChanging = 0;
  return result;
}

int IsWindowModeChanging() { return WS().W.WindowModeChanging; }

// When WindowedOrKindZero says no, the index is only stored, for a later ApplyWindowStyle.
int SelectWindowStyle(int index) {
  if (index < 0 || index > 11) return -1;
  WS().Settings.StyleIndex = index;
  if (WindowedOrKindZero()) ApplyWindowStyle();
  if (HWND window = LiveMainWindow()) {
    // Windows caches the frame, so new style bits show only after a call with SWP_FRAMECHANGED;
    // the other flags leave place, size and order alone.
    Win().SetWindowPosFunc(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    Win().UpdateWindowFunc(window);
  }
  return 0;
}

int EnableWindowResize() {
  if (WS().Settings.Resizable) return 0;
  WS().Settings.Resizable = 1;
  if (WindowedOrKindZero()) ApplyWindowStyle();
  return 0;
}

// A y of 0 or less takes the value of x, so 2 and 0 give 2 by 2. An x of 0 or less becomes 1, so 0
// and 3 give 1 by 3. Factors equal to the stored ones return early and leave ScaleSet as it was.
int SetWindowScaleFactors(double x, double y) {
  auto& s = WS().Settings;
  if (y <= 0) y = x;
  if (x == s.ScaleX && y == s.ScaleY) return 0;
  s.ScaleSet = 1;
  s.ScaleX = x <= 0 ? 1.0 : x;
  s.ScaleY = y <= 0 ? 1.0 : y;
  if (WindowedOrKindZero()) {
    auto& w = WS().W;
    w.ScaleChanging = 1;
    w.ApplyFromSetter = 1;
    ApplyWindowStyle();
    w.ApplyFromSetter = 0;
    w.ScaleChanging = 0;
  }
  return 0;
}

// The factors in force, which can differ from the stored ones: 1 in exclusive full screen, and one
// common factor when maximised so the picture keeps its shape. These overrides are not written
// back, so the stored scale applies again afterwards.
int GetWindowScaleFactors(double* x, double* y) {
  auto& s = WS().Settings;
  auto& w = WS().W;
  if (s.ScaleX <= 0) s.ScaleX = 1.0;
  if (s.ScaleY <= 0) s.ScaleY = 1.0;
  double sx = s.ScaleX, sy = s.ScaleY;
  if (ExclusiveFullScreen()) {
    sx = sy = 1.0;
  } else if (w.Maximized) {
    int screenW = 0, screenH = 0;
    ScreenSize(&screenW, &screenH);
    // For a 1920 x 1080 client and a 640 x 480 screen the factors are 1919 / 640 = 2.998 and 1079
    // / 480 = 2.248; the smaller is used, so the whole screen fits.
    double fx = static_cast<double>(w.MaximizedClient.right - w.MaximizedClient.left - 1) / screenW;
    double fy = static_cast<double>(w.MaximizedClient.bottom - w.MaximizedClient.top - 1) / screenH;
    sx = sy = std::min(fx, fy);
  }
  if (x) *x = sx;
  if (y) *y = sy;
  return 0;
}

// Hands the position over through the settings. RefitWindowSize moves the window there and then
// drops PositionSet, except during the start or a screen mode change. Without a live window the
// position stays for later use.
int PlaceMainWindow(int x) {
  auto& s = WS().Settings;
  s.PositionX = x;
  s.PositionY = 0;
  s.PositionSet = 1;
  RefitWindowSize();
  return 0;
}

int GetMainWindowPosition(int* x, int* y) {
  RECT rect{};
  Win().GetWindowRectFunc(WS().W.MainWindow, &rect);
  if (x) *x = rect.left;
  if (y) *y = rect.top;
  return 0;
}

int SetWindowCaption(const char* text) {
  std::u16string wide = ZdUtf8ToUtf16(text ? text : "");
  return SetWindowCaptionW(wide.c_str());
}

// Copies at most kTitleUnits - 1 units and ends them with a zero; longer text is cut and null
// gives an empty title. The copy is kept even when no window exists yet.
int SetWindowCaptionW(const WCHAR* text) {
  auto& s = WS().Settings;
  int n = 0;
  while (text && text[n] && n < kTitleUnits - 1) {
    s.Title[n] = text[n];
    ++n;
  }
  s.Title[n] = 0;
  s.TitleSet = 1;
  if (HWND window = LiveMainWindow()) Win().SetWindowTextWFunc(window, s.Title);
  return 0;
}

int SetRunWhileInactiveFlag(int flag) {
  WS().Settings.RunWhileInactive = flag;
  return 0;
}
int GetRunWhileInactiveFlag() { return WS().Settings.RunWhileInactive; }
int GetMouseCursorVisibleFlag() { return WS().W.RequestedCursorVisible; }
int IsWindowClosePosted() { return WS().W.ClosePosted; }

// The flags are asked first; they cover a close that is no longer waiting in the queue, which the
// peeks could not find.
int IsWindowCloseRequested() {
  auto& pump = GetWindowPumpState();
  if (WS().W.ClosePosted || pump.QuitFlag || pump.DestroyReceived) return 1;
  // Looked at, never taken: the close stays queued for the message loop, which ends the
  // program in its own order. The look also gathers what the window system holds (a
  // termination signal, the close button).
  MSG msg;
  if (Win().PeekMessageWFunc(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE)) return 1;
  return Win().PeekMessageWFunc(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) ? 1 : 0;
}

int ApplyWindowIconResource() {
  WS().Settings.IconId = 100;
  if (HWND window = LiveMainWindow()) {
    HICON icon = Win().LoadIconWFunc(WS().W.Instance, MAKEINTRESOURCEW(100));
    // The icon belongs to the window class, so it changes for each window of that class.
    Win().SetClassLongPtrWFunc(window, GCL_HICON, reinterpret_cast<LONG_PTR>(icon));
  }
  return 0;
}

// The desktop compositor cannot be switched on this platform: the request is remembered only.
int SetDwmCompositionEnabled(int flag) {
  auto& w = WS().W;
  int off = flag ? 0 : 1;
  // Enabling before anything was disabled leaves the record untouched.
  if (!w.DwmRequestMade && !off) return 0;
  w.DwmRequestMade = 1;
  w.DwmCompositionOffRequested = off;
  return 0;
}

int SetMessageHook(MessageHookFunction hook) {
  WS().Settings.Hook = hook;
  return 0;
}
int ClearMessageHookHandledFlag() {
  WS().W.HookHandled = 0;
  return 0;
}
// Called from inside the message hook to claim a message: WindowProcedure then returns the hook's
// result and does nothing more with it. It clears the flag before each hook call, so the claim
// covers one message.
int SetMessageHookHandledFlag() {
  WS().W.HookHandled = 1;
  return 0;
}
int SetModelessDialogWindow(HWND dialog) {
  WS().W.ModelessDialog = dialog;
  return 0;
}
HWND GetModelessDialogWindow() { return WS().W.ModelessDialog; }

// Takes the display selected by the graphics layer or, if that has none, builds the same record
// from the primary monitor. Null outputs are skipped, so callers ask only for what they need.
int GetSelectedDisplayInfo(int* width, int* height, int* colourBits, int* refreshRate, int* left, int* top,
                           int* desktopWidth, int* desktopHeight, int* dpiX, int* dpiY) {
  DisplayRecord d{};
  bool have = Parts().Graphics.GetSelectedDisplay(&d) >= 0;
  if (!have) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    Win().GetMonitorInfoWFunc(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    HDC dc = Win().GetDCFunc(nullptr);
    d.Monitor = info.rcMonitor;
    d.Width = d.DesktopWidth = info.rcMonitor.right - info.rcMonitor.left;
    d.Height = d.DesktopHeight = info.rcMonitor.bottom - info.rcMonitor.top;
    // Colour depth is planes times bits per pixel, for example 1 * 32 = 32.
    d.ColourBits = Win().GetDeviceCapsFunc(dc, PLANES) * Win().GetDeviceCapsFunc(dc, BITSPIXEL);
    d.RefreshRate = Win().GetDeviceCapsFunc(dc, VREFRESH);
    d.DpiX = Win().GetDeviceCapsFunc(dc, LOGPIXELSX);
    d.DpiY = Win().GetDeviceCapsFunc(dc, LOGPIXELSY);
    Win().ReleaseDCFunc(nullptr, dc);
  }
  if (width) *width = d.Width;
  if (height) *height = d.Height;
  if (colourBits) *colourBits = d.ColourBits;
  if (refreshRate) *refreshRate = d.RefreshRate;
  if (left) *left = d.Monitor.left;
  if (top) *top = d.Monitor.top;
  if (desktopWidth) *desktopWidth = d.DesktopWidth;
  if (desktopHeight) *desktopHeight = d.DesktopHeight;
  if (dpiX) *dpiX = d.DpiX;
  if (dpiY) *dpiY = d.DpiY;
  return 0;
}

int GetSelectedDisplayDpi(int* dpiX, int* dpiY) {
  return GetSelectedDisplayInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, dpiX, dpiY);
}

// Expects the lParam of WM_MOVE, which holds the client's corner and not the frame's. If the
// client size cannot be read, the old rectangle stays.
void UpdateClientOrigin(LPARAM packedPosition) {
  auto& w = WS().W;
  RECT client{};
  if (!Win().GetClientRectFunc(w.MainWindow, &client)) return;
  // These macros keep the sign, which matters on a monitor left of or above the primary one: a low
  // word of 0xFF38 is -200, not 65336.
  int x = GET_X_LPARAM(packedPosition), y = GET_Y_LPARAM(packedPosition);
  w.ClientScreen = {x, y, x + client.right, y + client.bottom};
  if (Parts().Graphics.GetDrawTarget() == -4) {
    int previous = Parts().Graphics.GetMaskScreenUse();
    Parts().Graphics.SetMaskScreenUse(0);
    Parts().Graphics.SetMaskScreenUse(previous);
  }
}

// Puts style, size and place of the live window in line with the settings. The window branch
// centres the window in the space the taskbar leaves; the full-screen branch covers the selected
// display. Without a live window it does nothing, so setters may call it early.
int ApplyWindowStyle() {
  auto& s = WS().Settings;
  auto& w = WS().W;
  HWND window = LiveMainWindow();
  if (!window) return 0;
  RECT windowRect{}, clientRect{};
  Win().GetWindowRectFunc(window, &windowRect);
  Win().GetClientRectFunc(window, &clientRect);
  int plannedW = 0, plannedH = 0;
  GetPlannedScreenSize(&plannedW, &plannedH);

  if (s.WindowModeFlag != 0) {
    WindowLog("ウインドウスタイルをウインドウモード用に変更します... ");
    DWORD style = WindowStyleFor(s.StyleIndex, s.Resizable != 0, w.Shown != 0);
    DWORD exStyle = WindowExStyleFor(s.StyleIndex);
    Win().SetWindowLongWFunc(window, GWL_EXSTYLE, static_cast<LONG>(exStyle));
    Win().SetWindowLongWFunc(window, GWL_STYLE, static_cast<LONG>(style));

    int dpiX = 96, dpiY = 96, dispW = 0, dispH = 0, dispL = 0, dispT = 0;
    GetSelectedDisplayInfo(&dispW, &dispH, nullptr, nullptr, &dispL, &dispT, nullptr, nullptr, &dpiX, &dpiY);
    double sx = 1, sy = 1;
    GetWindowScaleFactors(&sx, &sy);
    // Plain means a scale of 1, or one equal to the display's own scaling: at 144 dpi that is 144
    // / 96 = 1.5.
    bool plain = (Near(sx, 1.0) && Near(sy, 1.0)) ||
                 ((dpiX != 96 || dpiY != 96) && Near(sx, dpiX / 96.0) && Near(sy, dpiY / 96.0));
    int clientW = static_cast<int>(plannedW * sx), clientH = static_cast<int>(plannedH * sy);
    const RECT adjusted = FramedWindowRect(w, clientW, clientH, style, exStyle);
    int winW = windowRect.right - windowRect.left, winH = windowRect.bottom - windowRect.top;
    int savedW = 0, savedH = 0;
    bool modeChange = Parts().Graphics.IsScreenModeChanging(&savedW, &savedH) != 0;
    // A setter or a scale that is not plain gets the computed size. Otherwise the present size is
    // kept, which preserves a size the window already has.
    if (w.ApplyFromSetter || !plain) {
      winW = adjusted.right - adjusted.left;
      winH = adjusted.bottom - adjusted.top;
    } else if (modeChange) {
      // Only the difference between the screens is added: a window 656 wide going from a 640 to an
      // 800 screen becomes 656 + 800 - 640 = 816, frame included.
      winW += clientW - savedW;
      winH += clientH - savedH;
    }

    int x = windowRect.left, y = windowRect.top;
    RECT bar{};
    if (!FindTaskbar(&bar)) {
      x = dispL + (dispW - winW) / 2;
      y = dispT + (dispH - winH) / 2;
    } else {
      int th = bar.bottom - bar.top, tw = bar.right - bar.left;
      // The four cases are a bar at the top, bottom, right and left. With a display 1080 high, a
      // bar of 40 at the top and a window 520 high, y is 40 + (1080 - 40 - 520) / 2 = 300; with
      // the bar at the bottom it is 260. A bar matching no case leaves the window at its present
      // corner.
      if (bar.left <= 0 && bar.top <= 0 && bar.right >= dispW) {
        x = dispL + (dispW - winW) / 2;
        y = dispT + th + (dispH - th - winH) / 2;
      } else if (bar.left <= 0 && bar.top > 0 && bar.right >= dispW && bar.bottom >= dispH) {
        x = dispL + (dispW - winW) / 2;
        y = dispT + (dispH - th - winH) / 2;
      } else if (bar.left > 0 && bar.top <= 0 && bar.right >= dispW && bar.bottom >= dispH) {
        x = dispL + (dispW - tw - winW) / 2;
        y = dispT + (dispH - winH) / 2;
      } else if (bar.left <= 0 && bar.top <= 0 && bar.right < dispW && bar.bottom >= dispH) {
        x = dispL + tw + (dispW - tw - winW) / 2;
        y = dispT + (dispH - winH) / 2;
      }
    }
    // A position set by the program wins over the centring.
    if (s.PositionSet) {
      x = s.PositionX;
      y = s.PositionY;
    }
    // Two calls are needed: the first takes the window out of the topmost group it may have joined
    // in full screen, the second raises it above the ordinary windows.
    Win().SetWindowPosFunc(window, HWND_NOTOPMOST, x, y, winW, winH, 0);
    Win().SetWindowPosFunc(window, HWND_TOP, x, y, winW, winH, 0);
    RECT client{};
    ReadClientInScreen(window, &client);
    if (!s.PositionSet && (client.left < dispL || client.top < dispT)) {
      RECT now{};
      Win().GetWindowRectFunc(window, &now);
      int nx = now.left, ny = now.top;
      if (client.left < dispL) nx = now.left - client.left;
      if (client.top < dispT) ny = now.top - client.top;
      Win().SetWindowPosFunc(window, HWND_TOP, nx, ny, 0, 0, SWP_NOSIZE);
    }
    // Reapplies the cursor request, since the client area may now lie elsewhere under the cursor.
    SetMouseCursorVisible(-1);
  } else {
    WindowLog("ウインドウスタイルをフルスクリーンモード用に変更します... ");
    Win().SetWindowLongWFunc(window, GWL_EXSTYLE, static_cast<LONG>(WS_EX_TOPMOST));
    Win().SetWindowLongWFunc(window, GWL_STYLE, static_cast<LONG>(WS_POPUP | (w.Shown ? WS_VISIBLE : 0)));
    int dispW = 0, dispH = 0, dispL = 0, dispT = 0;
    GetSelectedDisplayInfo(&dispW, &dispH, nullptr, nullptr, &dispL, &dispT, nullptr, nullptr, nullptr, nullptr);
    RECT rect{dispL, dispT, dispL + dispW, dispT + dispH};
    int kind = FullScreenResolutionKind();
    // For kinds 2 and 3 the kept client rectangle has the planned screen size, although the window
    // below still covers the whole display.
    if (kind == 2 || kind == 3) {
      rect.right = rect.left + plannedW;
      rect.bottom = rect.top + plannedH;
    }
    w.ClientScreen = rect;
    Win().ShowWindowFunc(window, SW_SHOW);
    Win().UpdateWindowFunc(window);
    // SDL's desktop full screen covers the display; the graphics layer scales the game inside.
    Win().SetWindowPosFunc(window, HWND_TOPMOST, dispL, dispT, dispW, dispH, SWP_NOREDRAW);
    w.RequestedCursorVisible = 0;
  }
  WindowLog("完了\n");
  Win().SetActiveWindowFunc(window);
  Win().PostMessageWFunc(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  return 0;
}

// Resizes the window so its client area matches the scaled screen, or the desktop in full screen
// of kind 0. A changed size brings WM_SIZE, whose handler calls this method again; that second
// pass asks for the same size and so comes to rest.
void RefitWindowSize() {
  auto& s = WS().Settings;
  auto& w = WS().W;
  if (IsLibraryStarting()) w.SizeComputedDuringStart = 1;
  HWND window = LiveMainWindow();
  if (!window || ExclusiveFullScreen()) return;
  int wantW = 0, wantH = 0;
  if (s.WindowModeFlag != 0) {
    int plannedW = 0, plannedH = 0;
    GetPlannedScreenSize(&plannedW, &plannedH);
    double sx = 1, sy = 1;
    GetWindowScaleFactors(&sx, &sy);
    wantW = static_cast<int>(plannedW * sx);
    wantH = static_cast<int>(plannedH * sy);
  } else {
    GetSelectedDisplayInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wantW, &wantH, nullptr, nullptr);
  }
  RECT windowRect{}, client{};
  Win().GetWindowRectFunc(window, &windowRect);
  Win().GetClientRectFunc(window, &client);
  // The kept client rectangle follows the client's size here: a size change that leaves the
  // window where it was brings no move notice, and the device present sizes its buffer by it.
  w.ClientScreen.right = w.ClientScreen.left + client.right;
  w.ClientScreen.bottom = w.ClientScreen.top + client.bottom;
  // The frame is measured on the real window: 656 x 519 around a 640 x 480 client gives 16 and 39,
  // so a wanted 800 x 600 needs 816 x 639.
  int frameW = (windowRect.right - windowRect.left) - client.right;
  int frameH = (windowRect.bottom - windowRect.top) - client.bottom;
  RECT target{windowRect.left, windowRect.top, windowRect.left + frameW + wantW, windowRect.top + frameH + wantH};
  int savedW = 0, savedH = 0;
  bool modeChange = Parts().Graphics.IsScreenModeChanging(&savedW, &savedH) != 0;
  if (s.PositionSet) {
    int width = target.right - target.left, height = target.bottom - target.top;
    target = {s.PositionX, s.PositionY, s.PositionX + width, s.PositionY + height};
    // A set position is used once, but it survives the start and a mode change, where further fits
    // must still find it.
    if (!IsLibraryStarting() && !modeChange) s.PositionSet = 0;
  } else if (w.Maximized) {
    target = w.MaximizedWindow;
    // OnSize compares with this rectangle when the window is maximised the next time.
    w.LastFittedWindow = target;
  }
  Win().MoveWindowFunc(window, target.left, target.top, target.right - target.left, target.bottom - target.top, TRUE);
  if (WindowedOrKindZero() && !w.Shown) {
    // Set before the restyle, because ApplyWindowStyle adds the visible bit only when Shown is
    // set.
    w.Shown = 1;
    ApplyWindowStyle();
  }
}

int WasWindowSizeComputedDuringStart() { return WS().W.SizeComputedDuringStart; }
// Drops the position RefitWindowSize kept alive through the start, but only if a fit was asked for
// in that time.
void ClearWindowSizeComputedDuringStart() {
  if (WS().W.SizeComputedDuringStart) WS().Settings.PositionSet = 0;
  WS().W.SizeComputedDuringStart = 0;
}

}  // namespace ZeDod
