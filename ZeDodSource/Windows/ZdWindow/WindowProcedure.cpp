// The window procedure: window messages become changes of the window state and calls into
// the input layer; the engine's hook sees every message first. Also the inactive wait.
#include <algorithm>

#include "ZeDodSource/Windows/ZdWindow/WinTable.h"
#include "ZeDodSource/Windows/ZdWindow/WindowState.h"

namespace ZeDod {

namespace {

// Typed characters and editing keys repeat within this many milliseconds only by accident of
// the newer systems' double delivery; the filter drops such a repeat.
constexpr int kRepeatFilterMs = 40;

// Gates the repeat filters and the input method checks in OnKeyDown and OnChar; older systems take
// each message as it comes.
bool NewerSystem() { return GetWindowsVersionCode() >= 0x10C; }

bool ImeOnAndOpen() { return Parts().TextInput.IsImeOnAndOpen() != 0; }
bool ImeComposing() { return Parts().TextInput.IsImeComposing() != 0; }

void PushChar(WCHAR c) { Parts().TextInput.PushInputChar(c); }

// Turns the editing keys of the table into character codes for the input ring. Other keys return
// before the repeat memory is touched, so they do not disturb the filter. During a composition the
// keys belong to the input method.
void OnKeyDown(WPARAM key) {
  if (NewerSystem() && ImeComposing()) return;
  if (Parts().TextInput.IsInputCharRingFull()) return;
  int code = 0;
  switch (key) {
    case 0x2E: code = 0x10; break;
    case 0x25: code = 0x1D; break;
    case 0x27: code = 0x1C; break;
    case 0x26: code = 0x1E; break;
    case 0x28: code = 0x1F; break;
    case 0x24: code = 0x1A; break;
    case 0x23: code = 0x19; break;
    case 0x21: code = 0x17; break;
    case 0x22: code = 0x15; break;
    default: return;
  }
  auto& w = WS().W;
  int now = WindowNowMilliseconds();
  // A dropped repeat does not move the stored time. With a key taken at 1000, one at 1030 is
  // dropped and one at 1041 passes, still measured from 1000.
  if (NewerSystem() && w.LastKeyCode == code && ElapsedMs(now, w.LastKeyTime) <= kRepeatFilterMs) return;
  w.LastKeyCode = code;
  w.LastKeyTime = now;
  PushChar(static_cast<WCHAR>(code));
}

// Filters typed characters into the input ring. With the input method open, characters above 0x20
// are left out here, while the space and the control codes still go on.
void OnChar(WPARAM wParam) {
  if (NewerSystem() && ImeComposing()) return;
  auto& w = WS().W;
  int c = static_cast<int>(wParam & 0xFFFF);
  if (NewerSystem() && c > 0x20 && ImeOnAndOpen()) return;
  int now = WindowNowMilliseconds();
  if (NewerSystem() && c == w.LastChar && ElapsedMs(now, w.LastCharTime) < kRepeatFilterMs) return;
  // Remembered before the line feed is changed below, so a line feed straight after a carriage
  // return is not taken for a repeat.
  w.LastChar = c;
  w.LastCharTime = now;
  if (c == 0x0A) c = 0x0D;
  static constexpr int kControls[] = {0x01, 0x03, 0x08, 0x09, 0x0D, 0x10, 0x16, 0x18, 0x1B};
  // Characters from 0x20 up pass; of the control codes only the listed ones do.
  bool pass = c >= 0x20 || std::find(std::begin(kControls), std::end(kControls), c) != std::end(kControls);
  if (pass) PushChar(static_cast<WCHAR>(c));
}

// The position of a mouse message in draw-screen pixels.
void MousePosition(LPARAM lParam, int* x, int* y) {
  int px = GET_X_LPARAM(lParam), py = GET_Y_LPARAM(lParam);
  // Mouse messages count from the client's corner, while WindowToScreenPos expects desktop
  // positions, so the origin is added first.
  if (WindowedOrKindZero()) {
    px += WS().W.ClientScreen.left;
    py += WS().W.ClientScreen.top;
  }
  WindowToScreenPos(px, py, x, y);
}

// Brings the system cursor in line with EffectiveCursorVisible. It runs on mouse and cursor
// messages, because in a window the answer changes as the cursor crosses the client's edge.
void CursorRule() {
  auto& w = WS().W;
  if (w.EffectiveCursorVisible == 0 && (WS().Settings.WindowModeFlag == 0 || IsCursorInClientArea())) {
    Win().SetCursorFunc(nullptr);
    while (Win().ShowCursorFunc(FALSE) >= 0) {
    }
  } else {
    while (Win().ShowCursorFunc(TRUE) < 0) {
    }
  }
}

void OnMouse(UINT message, LPARAM lParam) {
  int x = 0, y = 0;
  MousePosition(lParam, &x, &y);
  int button = 0, kind = -1;
  switch (message) {
    case WM_LBUTTONDOWN: button = 1; kind = 0; break;
    case WM_RBUTTONDOWN: button = 2; kind = 0; break;
    case WM_MBUTTONDOWN: button = 4; kind = 0; break;
    case WM_LBUTTONUP: button = 1; kind = 1; break;
    case WM_RBUTTONUP: button = 2; kind = 1; break;
    case WM_MBUTTONUP: button = 4; kind = 1; break;
    default: break;
  }
  // A press is recorded twice, as a click and as an event; a release is only an event. A plain
  // move leaves kind at -1 and records neither.
  if (kind == 0) Parts().Input.AppendMouseClick(button, x, y);
  if (kind >= 0) Parts().Input.AppendMouseButtonEvent(button, x, y, kind);
  CursorRule();
}

// Adds up wheel steps until the reader resets them. A change of direction starts afresh: 240
// followed by -120 gives -120, not 120, so old steps need not be undone first.
void OnWheel(int* accumulator, WPARAM wParam) {
  int delta = GET_WHEEL_DELTA_WPARAM(wParam);
  if ((delta < 0 && *accumulator > 0) || (delta > 0 && *accumulator < 0)) {
    *accumulator = delta;
  } else {
    *accumulator += delta;
  }
}

// Windows runs its own loop while a menu is open or the window is dragged, and the program stands
// still meanwhile. The window therefore counts as inactive until InModalLoop is cleared. The flag
// also keeps nested notices from doing this twice.
void EnterModalLoop() {
  auto& w = WS().W;
  if (WindowedOrKindZero() && !w.InModalLoop) {
    w.InModalLoop = 1;
    ApplyActivation(0, 0, 1);
  }
}

void OnSize(HWND window, WPARAM wParam) {
  auto& w = WS().W;
  Win().GetWindowRectFunc(window, &w.WindowRect);
  if (wParam != SIZE_MAXIMIZED) {
    w.Maximized = 0;
    w.Minimized = wParam == SIZE_MINIMIZED ? 1 : 0;
    RefitWindowSize();
    return;
  }
  bool wasMinimized = w.Minimized != 0;
  w.Minimized = 0;
  // The maximised rectangles are read only on the way from the normal state. After a minimise, or
  // on a repeated notice, the stored ones remain valid.
  if (!wasMinimized && !w.Maximized) {
    RECT savedClient = w.MaximizedClient, savedWindow = w.MaximizedWindow;
    Win().GetClientRectFunc(window, &w.MaximizedClient);
    Win().GetWindowRectFunc(window, &w.MaximizedWindow);
    int dx = savedWindow.left - w.LastFittedWindow.left, dy = savedWindow.top - w.LastFittedWindow.top;
    w.MaximizedWindow.left += dx;
    w.MaximizedWindow.right += dx;
    w.MaximizedWindow.top += dy;
    w.MaximizedWindow.bottom += dy;
    int same = (w.MaximizedWindow.left == savedWindow.left) + (w.MaximizedWindow.top == savedWindow.top) +
               (w.MaximizedWindow.right == savedWindow.right) + (w.MaximizedWindow.bottom == savedWindow.bottom);
    // If at least three edges agree with the earlier maximised window, it is taken as the same one
    // and the earlier client and window rectangles are put back.
    if (same >= 3) {
      w.MaximizedClient = savedClient;
      w.MaximizedWindow = savedWindow;
    }
  }
  if (!w.Maximized) w.FreshMaximisation = 1;
  // Set before the refit, which picks its target and scale by this flag and whose move can bring
  // another WM_SIZE that must not read the rectangles again.
  w.Maximized = 1;
  RefitWindowSize();
}

// Rewrites the rectangle proposed during a drag so the client keeps the screen's proportions. With
// a 640 x 480 screen and a frame of 16 x 39, a right edge dragged to a width of 976 gives a client
// 960 wide, 960 * 480 / 640 = 720 high, scale 1.5 and a window of 976 x 759.
void OnSizing(WPARAM edge, RECT* proposed) {
  auto& w = WS().W;
  Win().GetWindowRectFunc(w.MainWindow, &w.WindowRect);
  int dispW = 0, dispH = 0;
  GetSelectedDisplayInfo(&dispW, &dispH, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  int screenW = 0, screenH = 0;
  ScreenSize(&screenW, &screenH);
  RECT client{};
  Win().GetClientRectFunc(w.MainWindow, &client);
  int frameW = (w.WindowRect.right - w.WindowRect.left) - client.right;
  int frameH = (w.WindowRect.bottom - w.WindowRect.top) - client.bottom;
  int proposedW = proposed->right - proposed->left, proposedH = proposed->bottom - proposed->top;
  int clientW = proposedW > dispW ? dispW - frameW : proposedW - frameW;
  int clientH = proposedH > dispH ? dispH - frameH : proposedH - frameH;
  bool byWidth;
  switch (edge) {
    case WMSZ_LEFT: case WMSZ_RIGHT: byWidth = true; break;
    case WMSZ_TOP: case WMSZ_BOTTOM: byWidth = false; break;
    default:
      // At a corner the side that has grown more leads: a 960 x 600 client of a 640 x 480 screen
      // compares 1.5 with 1.25 and follows the width.
      byWidth = static_cast<double>(clientW) / screenW > static_cast<double>(clientH) / screenH;
      break;
  }
  double scale;
  if (byWidth) {
    clientW = std::min(clientW, dispW - frameW);
    clientH = clientW * screenH / screenW;
    scale = static_cast<double>(clientW) / screenW;
  } else {
    clientH = std::min(clientH, dispH - frameH);
    clientW = clientH * screenW / screenH;
    scale = static_cast<double>(clientH) / screenH;
  }
  // The shorter side stops at 16 pixels and the other follows: 640 x 480 shrinks no further than
  // 21 x 16.
  if (clientW < 16 || clientH < 16) {
    if (screenW > screenH) {
      clientH = 16;
      clientW = screenW * 16 / screenH;
    } else {
      clientW = 16;
      clientH = screenH * 16 / screenW;
    }
    scale = static_cast<double>(clientW) / screenW;
  }
  auto& s = WS().Settings;
  // Written straight into the settings, because SetWindowScaleFactors would restyle and move the
  // window in the middle of the drag.
  s.ScaleX = s.ScaleY = scale;
  int newW = clientW + frameW, newH = clientH + frameH;
  // The edge opposite the dragged one stays in place; otherwise the window would wander while it
  // is resized.
  switch (edge) {
    case WMSZ_LEFT: case WMSZ_BOTTOMLEFT:
      proposed->left = proposed->right - newW;
      proposed->bottom = proposed->top + newH;
      break;
    case WMSZ_TOP: case WMSZ_TOPRIGHT:
      proposed->right = proposed->left + newW;
      proposed->top = proposed->bottom - newH;
      break;
    case WMSZ_TOPLEFT:
      proposed->left = proposed->right - newW;
      proposed->top = proposed->bottom - newH;
      break;
    default:
      proposed->right = proposed->left + newW;
      proposed->bottom = proposed->top + newH;
      break;
  }
}

}  // namespace

// The unsigned difference with the top bit removed survives a clock that wraps: from 0x7FFFFFFF to
// 0 is 1 ms. The order of the arguments matters, as 5 after 10 gives 2147483643 and not -5.
int ElapsedMs(int later, int earlier) {
  return static_cast<int>((static_cast<unsigned>(later) - static_cast<unsigned>(earlier)) & 0x7FFFFFFFu);
}

// Cases that break go on to the system's default handling at the end; cases that return keep the
// message from it. The hook runs first and can claim a message.
LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  EnsureWinApiTable();
  auto& s = WS().Settings;
  auto& w = WS().W;
  if (s.Hook) {
    w.HookHandled = 0;
    LRESULT result = s.Hook(window, message, wParam, lParam);
    if (w.HookHandled) return result;
  }
  switch (message) {
    case WM_DESTROY:
      WindowLog("ウインドウが破棄されようとしています\n");
      w.QuitPosted = 1;
      Win().PostQuitMessageFunc(0);
      SetDestroyedFlags();
      GetWindowPumpState().DestroyReceived = 1;
      WindowLog("ソフトを終了する準備が整いました\n");
      break;
    case WM_MOVE:
      Win().GetWindowRectFunc(window, &w.WindowRect);
      // During a mode change ApplyWindowStyle sets the place itself, so the moves it causes are
      // ignored here.
      if (WindowedOrKindZero() && !w.WindowModeChanging) UpdateClientOrigin(lParam);
      break;
    case WM_SIZE:
      OnSize(window, wParam);
      break;
    case WM_ACTIVATE:
      QueueOrApplyActivation(wParam, lParam, 0, 0);
      break;
    case WM_ACTIVATEAPP:
      // Only the loss of focus is taken from this message; gaining it comes through WM_ACTIVATE,
      // which also tells whether the window is minimised.
      if (wParam == FALSE) QueueOrApplyActivation(wParam, lParam, 1, 0);
      break;
    case WM_PAINT: {
      w.PaintedOnce = 1;
      PAINTSTRUCT paint;
      HDC dc = Win().BeginPaintFunc(window, &paint);
      if (dc && WindowedOrKindZero()) {
        // Keeps IsInactiveWaitNeeded from asking for a wait while a repaint is running.
        w.Painting = 1;
        PaintWindow(dc, &paint.rcPaint);
        w.Painting = 0;
      }
      // Must follow each BeginPaint, even when nothing was drawn, or the area stays invalid and
      // WM_PAINT keeps coming.
      Win().EndPaintFunc(window, &paint);
      break;
    }
    case WM_CLOSE: {
      WindowLog("ウインドウを閉じようとしています\n");
      Win().DestroyWindowFunc(window);
      // DestroyWindow has already run the WM_DESTROY case by now. An ending that is under way
      // keeps its state.
      if (w.EndingState == 0) w.EndingState = 4;
      return 0;
    }
    case WM_SETCURSOR:
      // Some entries, such as a right press on the frame, need not be followed by an exit notice;
      // the next cursor message ends the pause for them.
      if (w.InModalLoop) {
        w.InModalLoop = 0;
        QueueOrApplyActivation(1, 0, 0, 1);
      }
      CursorRule();
      break;
    case WM_DISPLAYCHANGE: {
      int bits = 0;
      Parts().Graphics.GetScreenSizeAndDepth(nullptr, nullptr, &bits);
      if (WindowedOrKindZero() && !w.WindowModeChanging && static_cast<int>(wParam) != bits && bits != 0) {
        bool restorable = Parts().Graphics.HasGraphRestoreCallback() != 0;
        // A change to 24 or 8 bits closes the program even when a restore callback exists; at
        // other depths the callback decides.
        if (!restorable || wParam == 24 || wParam == 8) {
          WindowLog("復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
          if (!w.ClosePosted) {
            w.ClosePosted = 1;
            Win().PostMessageWFunc(window, WM_CLOSE, 0, 0);
          }
        } else {
          Parts().Movies.ResumeAllMovies();
        }
      }
      GetWindowPumpState().DisplayChangedFlag = 1;
      break;
    }
    case WM_NCHITTEST:
      if (ExclusiveFullScreen() && Parts().Graphics.IsHardwareDeviceActive() &&
          HIWORD(static_cast<DWORD_PTR>(lParam)) < 8) {
        return HTMENU;
      }
      break;
    case WM_NCRBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
      EnterModalLoop();
      break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
      if (w.InModalLoop) {
        w.InModalLoop = 0;
        QueueOrApplyActivation(1, 0, 0, 1);
      }
      break;
    case WM_KEYDOWN:
      OnKeyDown(wParam);
      break;
    case WM_CHAR:
      OnChar(wParam);
      break;
    case WM_SYSCHAR:
      w.LastSysChar = static_cast<WORD>(wParam);
      // The default handling would look for a menu shortcut, so the character is only stored.
      return 0;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST:
      return Parts().TextInput.OnImeMessage(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of the command itself, so they are masked off before the
      // comparison.
      switch (wParam & 0xFFF0) {
        case SC_MOVE:
          if (!w.InModalLoop) {
            w.InModalLoop = 1;
            ApplyActivation(0, 0, 1);
          }
          break;
        case SC_MONITORPOWER:
        case SC_SCREENSAVE:
          // Returning here keeps the default handling from starting the screen saver or switching
          // the monitor off.
          return 1;
        default:
          break;
      }
      break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      OnMouse(message, lParam);
      break;
    case WM_MOUSEWHEEL:
      OnWheel(&w.WheelY, wParam);
      break;
    case WM_MOUSEHWHEEL:
      OnWheel(&w.WheelX, wParam);
      break;
    case WM_SIZING:
      if (WindowedOrKindZero() && lParam) OnSizing(wParam, reinterpret_cast<RECT*>(lParam));
      break;
    case WM_MOVING:
      Win().GetWindowRectFunc(window, &w.WindowRect);
      // Replacing the proposed rectangle with the present one holds the window still in exclusive
      // full screen.
      if (ExclusiveFullScreen() && lParam) *reinterpret_cast<RECT*>(lParam) = w.WindowRect;
      break;
    case WM_DROPFILES:
      StoreDroppedFiles(reinterpret_cast<HDROP>(wParam));
      break;
    case WM_DEVICECHANGE:
      if (wParam == DBT_DEVNODES_CHANGED) GetWindowPumpState().DeviceChangeFlag = 1;
      break;
    case MM_MCINOTIFY:
      Parts().Sound.OnMciNotify(wParam, lParam);
      break;
    case 0x0505:
      return Parts().Network.OnSocketMessage(wParam, lParam);
    case 0x046F:
    case 0x0470:
      Parts().Input.SetInputMessageFlag(message == 0x046F ? 0 : 1, wParam == 1 ? 1 : 0);
      break;
    default:
      break;
  }
  return Win().DefWindowProcWFunc(window, message, wParam, lParam);
}

int* MouseWheelAccumulatorPointer() { return &WS().W.WheelY; }
int IsInActivation() { return WS().W.InActivation; }

int GetMouseWheelAccumulator(int horizontal) { return horizontal ? WS().W.WheelX : WS().W.WheelY; }
void SetMouseWheelAccumulator(int horizontal, int value) { (horizontal ? WS().W.WheelX : WS().W.WheelY) = value; }

// A present or repaint in progress never waits, nor does a program allowed to run while inactive.
// Otherwise the window must be both active and not minimised to go on.
int IsInactiveWaitNeeded() {
  auto& w = WS().W;
  if (Parts().Graphics.IsPresentingNow()) return 0;
  if (w.Painting) return 0;
  if (w.Active && !w.Minimized) return 0;
  if (WS().Settings.RunWhileInactive) return 0;
  return 1;
}

// Returns the bare answer of the check when no window is left to wait for. Otherwise it pumps
// messages at least once and until the window is active and not minimised, or until the pump
// reports something other than 0, which is passed on to the caller.
int WaitWhileInactive() {
  auto& w = WS().W;
  int needed = IsInactiveWaitNeeded();
  if (!needed || w.WindowDestroyed || !w.MainWindow) return needed;
  w.InactiveWaitStart = WindowNowMilliseconds();
  w.InactiveWaitFlag = 1;
  int result = 0;
  do {
    result = ProcessWindowMessages();
  } while (result == 0 && !(w.Active && !w.Minimized));
  return result;
}

}  // namespace ZeDod
