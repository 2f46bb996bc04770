// Activation and deactivation (pause and resume of sound and movies, device restore), the
// repaint of the window from the back screen, the cursor's visibility and the conversion of
// positions between the desktop and the draw screen.
#include <algorithm>

#include "ZeDodSource/Windows/ZdWindow/WinTable.h"
#include "ZeDodSource/Windows/ZdWindow/WindowState.h"

namespace ZeDod {

namespace {

// A partial repaint waits until more than this many milliseconds have passed since the last
// recorded present: at 64 it is still held back, at 65 it goes through.
constexpr int kPartialRepaintMs = 64;

// Nonzero pauses, zero resumes. The callers check RunWhileInactive for a window; exclusive full
// screen does not ask it.
void PauseMedia(int pause) {
  if (pause) {
    Parts().Movies.PauseAllMovies();
  } else {
    Parts().Movies.ResumeAllMovies();
  }
  Parts().Sound.PauseOrResumeAllSounds(pause);
  Parts().Sound.PauseOrResumeAllSoftSoundPlayers(pause);
}

void Reacquire() { Parts().Input.ReacquireInputDevices(); }

// Margins that centre the scaled screen in a maximised client area, both 0 otherwise. A screen 640
// wide at scale 2.248 covers 1438 pixels, so a client 1920 wide leaves (1920 - 1438) / 2 = 241 at
// the left. Both position conversions below use it, which keeps them inverse to each other.
void CentringOffsets(int* ox, int* oy, double sx, double sy) {
  auto& w = WS().W;
  *ox = *oy = 0;
  if (!w.Maximized) return;
  int screenW = 0, screenH = 0;
  ScreenSize(&screenW, &screenH);
  *ox = ((w.MaximizedClient.right - w.MaximizedClient.left) - static_cast<int>(screenW * sx)) / 2;
  *oy = ((w.MaximizedClient.bottom - w.MaximizedClient.top) - static_cast<int>(screenH * sy)) / 2;
}

}  // namespace

// Holds an activation in the ring while the pump defers them, else applies it at once. Window
// creation bypasses the ring, as ApplyActivation then only records the state. A full ring also
// falls through to the direct call, so no waiting entry is overwritten.
int QueueOrApplyActivation(WPARAM wParam, LPARAM lParam, int fromActivateApp, int noRepaint) {
  auto& w = WS().W;
  if (GetWindowPumpState().DeferActivations && !w.CreatingWindow && w.RingCount < kActivationRingSize) {
    w.RingWParam[w.RingWrite] = wParam;
    w.RingLParam[w.RingWrite] = lParam;
    w.RingFromApp[w.RingWrite] = fromActivateApp;
    w.RingNoRepaint[w.RingWrite] = noRepaint;
    w.RingWrite = (w.RingWrite + 1) % kActivationRingSize;
    ++w.RingCount;
    return 0;
  }
  ApplyActivation(wParam, fromActivateApp, noRepaint);
  return 0;
}

int GetDeferredActivationCount() { return WS().W.RingCount; }

// Replays the ring oldest first. An entry leaves the ring before it is applied, so an activation
// queued by the messages this raises finds its slot free and is served by the same loop.
int ApplyDeferredActivations() {
  auto& w = WS().W;
  while (w.RingCount > 0) {
    WPARAM wParam = w.RingWParam[w.RingRead];
    int fromApp = w.RingFromApp[w.RingRead];
    w.RingRead = (w.RingRead + 1) % kActivationRingSize;
    --w.RingCount;
    ApplyActivation(wParam, fromApp, 0);
  }
  return 0;
}

// Takes the wParam of WM_ACTIVATE: the low word tells activation, the high word a minimised
// window. InActivation is set for the whole run and each return path clears it again, which a new
// early return must do too.
int ApplyActivation(WPARAM wParam, int fromActivateApp, int noRepaint) {
  (void)fromActivateApp;
  (void)noRepaint;
  auto& w = WS().W;
  auto& s = WS().Settings;
  w.InActivation = 1;
  int active = LOWORD(wParam) != 0 ? 1 : 0;
  if (w.CreatingWindow) {
    w.Active = active;
    w.InActivation = 0;
    return 0;
  }
  // A minimised window counts as inactive even when it is activated: low word 1 with high word 1
  // gives active 1 but state 0.
  int state = HIWORD(wParam) == 0 ? active : 0;
  if (active && state == 0 && ExclusiveFullScreen() && w.MainWindow) {
    // Exclusive full screen minimised the window when the focus left. The focus is back while
    // it is still minimised: nothing else restores it when no window manager runs, and the
    // library would wait inactive for good. It is restored here, as a window manager would,
    // and the activation counts.
    Win().ShowWindowFunc(w.MainWindow, SW_RESTORE);
    state = w.Minimized ? 0 : 1;
  }
  // One loss of focus can arrive as both WM_ACTIVATE and WM_ACTIVATEAPP; the second stops here, so
  // media and devices are not handled twice.
  if (state == w.Active) {
    w.InActivation = 0;
    return 0;
  }
  // Stored before the calls below, because showing or minimising the window can send activation
  // messages back into this method, and those must meet the new state and stop at the comparison
  // above.
  w.Active = state;
  ApplySystemKeyLock(state);
  bool exclusive = ExclusiveFullScreen();
  if (state) {
    if (ImeResetNeeded()) Parts().TextInput.RequestImeReset();
    if (!exclusive) Parts().Graphics.Graphics_Backend_Device_CheckLost();
    if (exclusive && IsLibraryInitialized()) {
      if (Parts().Graphics.GraphicsApi() == 2) {
        Parts().Graphics.Graphics_D3D11_SetFullscreenState(1);
      } else {
        Parts().Graphics.RecreateGraphicsDevice();
      }
      PauseMedia(0);
      Reacquire();
    } else {
      if (!s.RunWhileInactive) PauseMedia(0);
      // Full screen of kind 0 is topmost only while active; the deactivation branch takes that
      // away so other windows can cover it.
      if (s.WindowModeFlag == 0 && FullScreenResolutionKind() == 0) {
        Win().SetWindowPosFunc(w.MainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
      }
      Reacquire();
    }
  } else {
    bool directDraw = Parts().Graphics.UsesDirectDrawPresent() != 0;
    if (exclusive) {
      if (Parts().Graphics.GraphicsApi() == 2) {
        Parts().Graphics.Graphics_D3D11_SetFullscreenState(0);
      } else {
        Parts().Graphics.Graphics_Backend_Device_Release();
      }
      // The desktop's display mode is never changed here, so there is nothing to restore.
      Win().ShowWindowFunc(w.MainWindow, SW_MINIMIZE);
    }
    if (exclusive && directDraw) {
      SetDwmCompositionEnabled(1);
      if (!Parts().Graphics.HasGraphRestoreCallback()) {
        WindowLog("復元関数が登録されていないため終了します\n");
        // ClosePosted keeps this to a single WM_CLOSE, however often the path is taken.
        if (!w.ClosePosted) {
          w.ClosePosted = 1;
          Win().PostMessageWFunc(w.MainWindow, WM_CLOSE, 0, 0);
        }
        w.InActivation = 0;
        return -1;
      }
      PauseMedia(1);
    } else if (!exclusive) {
      if (!s.RunWhileInactive) PauseMedia(1);
      Reacquire();
    }
    if (s.WindowModeFlag == 0 && FullScreenResolutionKind() == 0) {
      Win().SetWindowPosFunc(w.MainWindow, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
    }
  }
  if (Parts().Input.IsInputOpen()) Parts().Input.ApplyJoypadVibration();
  w.InActivation = 0;
  return 0;
}

bool ImeResetNeeded() { return Parts().TextInput.IsImeOnAndOpen() != 0; }

void PaintWindow(HDC dc, const RECT* paintRect) {
  auto& w = WS().W;
  if (!Parts().Graphics.IsGraphicsStarted()) {
    int r = 0, g = 0, b = 0;
    bool coloured = Parts().Graphics.GetBackgroundColour(&r, &g, &b) != 0;
    Win().FillRectFunc(dc, paintRect, coloured ? nullptr : GetStockBrush(BLACK_BRUSH));
    return;
  }
  if (Parts().Graphics.GetDrawTarget() != -2) return;
  // The program's vertical sync setting is kept aside and put back at the end, so a repaint does
  // not wait for the display.
  int vsync = Parts().Graphics.GetVSyncWait();
  Parts().Graphics.SetVSyncWait(0);
  RECT client{};
  Win().GetClientRectFunc(GetOutputWindowHandle(), &client);
  bool whole = paintRect && paintRect->left == client.left && paintRect->top == client.top &&
               paintRect->right == client.right && paintRect->bottom == client.bottom;
  int now = WindowNowMilliseconds();
  if (whole) {
    Parts().Graphics.PresentScreenWithSubBackBuffer();
  } else if (!w.PartialPending) {
    // The first partial repaint only starts the clock. If it comes at 1000 ms, one at 1050 draws
    // nothing and one at 1065 presents; if none follows, ServePendingPartialRepaint presents
    // later.
    w.PartialPending = 1;
    w.LastPresentTime = now;
  } else if (ElapsedMs(now, w.LastPresentTime) > kPartialRepaintMs) {
    Parts().Graphics.PresentScreenWithSubBackBuffer();
    w.LastPresentTime = now;
  }
  Parts().Graphics.SetVSyncWait(vsync);
}

// Delivers the repaint PaintWindow put off. It does nothing until the wait is over, so it has to
// be called repeatedly while PartialPending is set.
void ServePendingPartialRepaint() {
  auto& w = WS().W;
  if (!w.PartialPending) return;
  int now = WindowNowMilliseconds();
  if (ElapsedMs(now, w.LastPresentTime) <= kPartialRepaintMs) return;
  Parts().Graphics.PresentScreenWithSubBackBufferAlias();
  w.LastPresentTime = now;
  w.PartialPending = 0;
}

// Passing -1 applies the stored request again, even when nothing changed. Only a request of
// exactly 1 shows the cursor. In a window the cursor is hidden only over the client area, so it
// stays usable on the frame and the desktop.
int SetMouseCursorVisible(int flag) {
  auto& w = WS().W;
  if (flag != -1) w.RequestedCursorVisible = flag;
  int effective = w.RequestedCursorVisible == 1 ? 1 : 0;
  if (flag == -1 || effective != w.EffectiveCursorVisible) {
    if (effective == 0 && (WS().Settings.WindowModeFlag == 0 || IsCursorInClientArea())) {
      // ShowCursor moves a counter by one and the cursor shows while it is 0 or more, so one call
      // may not be enough.
      while (Win().ShowCursorFunc(FALSE) >= 0) {
      }
    } else {
      while (Win().ShowCursorFunc(TRUE) < 0) {
      }
    }
    if (w.MainWindow) {
      Win().PostMessageWFunc(w.MainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(w.MainWindow), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    }
  }
  w.EffectiveCursorVisible = effective;
  return 0;
}

int IsCursorInClientArea() {
  POINT p{};
  Win().GetCursorPosFunc(&p);
  auto& c = WS().W.ClientScreen;
  return p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom ? 1 : 0;
}

// Full screen leaves the mapping to the graphics layer and keeps the position unchanged if that
// fails. In a window the client origin and the margins come off before the division: desktop x
// 300, client left 100 and scale 2 give 100. The result is not clamped, so positions outside the
// client fall outside the screen.
int WindowToScreenPos(int x, int y, int* outX, int* outY) {
  if (WS().Settings.WindowModeFlag == 0) {
    int rx = x, ry = y;
    if (Parts().Graphics.DisplayToScreenPos(x, y, &rx, &ry) < 0) {
      rx = x;
      ry = y;
    }
    *outX = rx;
    *outY = ry;
    return 0;
  }
  double sx = 1, sy = 1;
  GetWindowScaleFactors(&sx, &sy);
  int px = x - WS().W.ClientScreen.left, py = y - WS().W.ClientScreen.top;
  int ox = 0, oy = 0;
  CentringOffsets(&ox, &oy, sx, sy);
  px -= ox;
  py -= oy;
  *outX = static_cast<int>(px / sx);
  *outY = static_cast<int>(py / sy);
  return 0;
}

int GetCursorScreenPos(int* x, int* y) {
  POINT p{};
  Win().GetCursorPosFunc(&p);
  return WindowToScreenPos(p.x, p.y, x, y);
}

// Moves the cursor, running WindowToScreenPos backwards: scale, then margin, then client origin.
// In a window the scaled position is clamped first: x 700 on a 640 wide screen at scale 2 becomes
// 1280, not 1400.
int ScreenToWindowPos(int x, int y) {
  int rx = x, ry = y;
  if (WS().Settings.WindowModeFlag == 0) {
    if (Parts().Graphics.ScreenToDisplayPos(x, y, &rx, &ry) < 0) {
      rx = x;
      ry = y;
    }
  } else {
    double sx = 1, sy = 1;
    GetWindowScaleFactors(&sx, &sy);
    int screenW = 0, screenH = 0;
    ScreenSize(&screenW, &screenH);
    int maxX = static_cast<int>(screenW * sx), maxY = static_cast<int>(screenH * sy);
    rx = std::clamp(static_cast<int>(x * sx), 0, maxX);
    ry = std::clamp(static_cast<int>(y * sy), 0, maxY);
    int ox = 0, oy = 0;
    CentringOffsets(&ox, &oy, sx, sy);
    rx += WS().W.ClientScreen.left + ox;
    ry += WS().W.ClientScreen.top + oy;
  }
  Win().SetCursorPosFunc(rx, ry);
  return 0;
}

// Windows refuses a foreground change while its lock timeout runs, so the timeout is set to 0 for
// the call and put back afterwards. It is a system-wide setting, so the restore must stay on every
// path.
void BringWindowToForeground(HWND window) {
  DWORD timeout = 0;
  Win().SystemParametersInfoWFunc(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
  Win().SystemParametersInfoWFunc(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
  Win().SetForegroundWindowFunc(window);
  // The set call takes the number itself in the pointer argument, not an address; the null pointer
  // above is therefore a timeout of 0.
  Win().SystemParametersInfoWFunc(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(static_cast<uintptr_t>(timeout)), 0);
  Win().SetWindowPosFunc(WS().W.MainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace ZeDod
