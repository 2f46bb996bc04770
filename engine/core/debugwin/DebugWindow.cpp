#include "engine/core/debugwin/DebugWindow.h"

#include <algorithm>

#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/EngineWorld.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/GameIni.h"
#include "engine/core/StartUp.h"
#include "engine/data/DataFileCursor.h"
#include "engine/text/TextHelpers.h"
#include "platform/process/Process.h"
#include "platform/user32/Shell.h"
#include "platform/user32/dialog/Dialog.h"

namespace engine {
namespace {

HWND MainWindow() { return static_cast<HWND>(Services().Window().GetLibraryWindowHandle()); }
HWND DebugDialog() { return static_cast<HWND>(DebugWindowState().DebugDialogHandle); }

// The right edge the dialog keeps 200 pixels inside of: the monitor the start-up chose, or,
// when it chose none (a display number was configured), the main window's own monitor.
LONG MonitorRightEdge(HWND main) {
  const std::int32_t* r = StartUpState().MonitorRect;
  if (r[0] != 0 || r[1] != 0 || r[2] != 0 || r[3] != 0) return r[2];
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &info)) return info.rcMonitor.right;
  return 0;
}

// CR LF becomes LF, searching from the start after each change: so a run of CRs before an LF
// goes with it ("\r\r\n" gives "\n"). One pass gives the same text.
std::u16string WithLfLineEnds(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'\n') {
      while (!out.empty() && out.back() == u'\r') out.pop_back();
    }
    out.push_back(c);
  }
  return out;
}

void LayOutDialog(HWND dialog, int w, int h) {
  MoveWindow(GetDlgItem(dialog, kDebugLogTextBox), 0, 0, w, h - 45, TRUE);
  HWND hint = GetDlgItem(dialog, kDebugKeyHint);
  MoveWindow(hint, 0, h - 40, w - 70, 36, TRUE);
  InvalidateRect(hint, nullptr, TRUE);
  MoveWindow(GetDlgItem(dialog, kDebugSaveButton), w - 65, h - 40, 55, 32, TRUE);
}

}  // namespace

void RegisterDebugDialogResource() {
  DialogTemplate t;
  t.title = u"デバッグウィンドウ";
  t.fontFace = u"MS UI Gothic";
  t.pointSize = 9;
  t.charSet = 128;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | DS_SETFONT;
  t.cx = 132;
  t.cy = 295;
  t.controls = {
      {kDebugLogTextBox, u"EDIT", u"",
       ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_READONLY | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE,
       WS_EX_STATICEDGE, 0, 0, 132, 268},
      {kDebugKeyHint, u"STATIC", u" F3:デバッグウィンドウ切換", SS_SUNKEN | WS_VISIBLE, 0, 0, 272, 90, 20},
      {kDebugSaveButton, u"BUTTON", u"ログ保存", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 94, 272, 30, 18},
  };
  ZdRegisterDialogTemplate(kDebugDialogResource, t);
}

void OpenDebugWindow(HINSTANCE instance) {
  DebugWindowGlobals& st = DebugWindowState();
  HWND main = MainWindow();
  StartUpState().MainWindowHandle = main;
  RegisterDebugDialogResource();
  HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(kDebugDialogResource), main, DebugDialogProc, 0);
  // Without a dialog nothing is open; the text keeps collecting as while it is closed.
  if (dialog == nullptr) return;
  st.DebugDialogHandle = dialog;
  ZeDod::SetModelessDialogWindow(dialog);
  RECT mainRect{};
  GetWindowRect(main, &mainRect);
  const LONG x = std::min<LONG>(mainRect.right + 2, MonitorRightEdge(main) - 200);
  SetWindowPos(dialog, nullptr, x, mainRect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(dialog, SW_SHOW);
  SetFocus(main);
  std::u16string().swap(st.DebugLogText);
  World().debugLogRefreshPending = true;
  st.DebugWindowOpen = 1;
}

void RefreshDebugWindow() {
  DebugWindowGlobals& st = DebugWindowState();
  if (st.DebugDialogHandle != nullptr && st.DebugWindowOpen == 1) {
    HWND edit = GetDlgItem(DebugDialog(), kDebugLogTextBox);
    const int p = GetScrollPos(edit, SB_HORZ);
    SendMessageW(edit, WM_SETREDRAW, 0, 0);
    const std::u16string& all = st.DebugLogText;
    const std::u16string shown = all.size() > kDebugTextShown ? all.substr(all.size() - kDebugTextShown) : all;
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    SendMessageW(edit, EM_LINESCROLL, static_cast<WPARAM>(p / 6), 65535);
    SendMessageW(edit, WM_SETREDRAW, 1, 0);
  }
  World().debugLogRefreshPending = false;
}

void CloseDebugWindow() {
  DebugWindowState().DebugWindowOpen = 0;
  DestroyWindow(DebugDialog());
}

void SaveDebugLog() {
  const std::string text = ToUtf8(WithLfLineEnds(DebugWindowState().DebugLogText));
  // A failed write has already said so in its message box: the old (or missing) file is not
  // opened and no success is announced.
  if (!WriteTextFile(text, kDebugLogFileName)) return;
  ShellExecuteA(static_cast<HWND>(StartUpState().MainWindowHandle), nullptr, kDebugLogFileName, "", nullptr,
                SW_SHOWNORMAL);
  ReportError(true, Services().Window().LookupUiText("デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "",
              "");
}

void AppendDebugLogText(const std::u16string& text) {
  std::u16string& log = DebugWindowState().DebugLogText;
  // Every writer passes here (reports, debug texts, value and picture watches): a long line
  // is quoted only so far, its line end kept.
  if (text.size() <= kQuotedTextBytes) {
    log += text;
  } else {
    for (std::size_t from = 0; from < text.size();) {
      std::size_t end = text.find(u'\n', from);
      end = end == std::u16string::npos ? text.size() : end + 1;
      std::size_t body = end;
      while (body > from && (text[body - 1] == u'\n' || text[body - 1] == u'\r')) --body;
      log += QuotedText(text.substr(from, body - from));
      log.append(text, body, end - body);
      from = end;
    }
  }
  if (log.size() > kDebugTextHistory) {
    // The oldest lines go, from a line start on, and their room with them.
    std::size_t from = log.size() - kDebugTextHistory * 3 / 4;
    const std::size_t next = log.find(u"\r\n", from);
    if (next != std::u16string::npos && next + 2 < log.size()) from = next + 2;
    log = log.substr(from);
  }
  World().debugLogRefreshPending = true;
}

INT_PTR DebugDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DebugWindowGlobals& st = DebugWindowState();
  GameIniSettings& ini = GameIni();
  switch (message) {
    case WM_SIZE: {
      const int w = LOWORD(static_cast<DWORD_PTR>(lParam)), h = HIWORD(static_cast<DWORD_PTR>(lParam));
      if (st.SizeRestorePending) {
        if (w < ini.DebugWindow_Width) st.FrameWidth = ini.DebugWindow_Width - w;
        if (h < ini.DebugWindow_Height) st.FrameHeight = ini.DebugWindow_Height - h;
        st.SizeRestorePending = false;
      }
      LayOutDialog(dialog, w, h);
      ini.DebugWindow_Width = w + st.FrameWidth;
      ini.DebugWindow_Height = h + st.FrameHeight;
      break;
    }
    case WM_CLOSE:
      CloseDebugWindow();
      break;
    case WM_SHOWWINDOW:
      if (wParam == 1 && ini.DebugWindow_Width > 0 && ini.DebugWindow_Height > 0) {
        st.SizeRestorePending = true;
        SetWindowPos(dialog, nullptr, 0, 0, ini.DebugWindow_Width, ini.DebugWindow_Height,
                     SWP_NOMOVE | SWP_NOZORDER);
      }
      break;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      if (limits) limits->ptMinTrackSize = {100, 150};
      break;
    }
    case WM_COMMAND:
      if (LOWORD(static_cast<DWORD>(wParam)) == kDebugSaveButton) {
        // The save's notice waits for the player inside the message loop: the game must run
        // while this window, not the game's, has the focus.
        Services().Window().SetRunWhileInactiveFlag(1);
        SaveDebugLog();
        Services().Window().SetRunWhileInactiveFlag(World().basic.Byte(19));
        SetFocus(dialog);
        SetFocus(MainWindow());
      }
      break;
    default:
      break;
  }
  return 0;
}

LRESULT MainWindowMessageHook(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_CLOSE) {
    if (!LoopState().LibraryEnding) {
      DestroyWindow(MainWindow());
      Shutdown();
    }
  } else if (message == WM_SYSCOMMAND) {
    const WPARAM command = wParam & 0xFFF0;
    if (command == SC_RESTORE) DebugWindowState().WindowMaximised = 0;
    if (command == SC_MAXIMIZE) DebugWindowState().WindowMaximised = 1;
  }
  return 0;
}

bool DebugWindowTools::DebugWindowOpen() { return DebugWindowState().DebugWindowOpen == 1; }
void DebugWindowTools::OpenDebugWindow() { engine::OpenDebugWindow(GetModuleHandleW(nullptr)); }
void DebugWindowTools::CloseDebugWindow() { engine::CloseDebugWindow(); }
void DebugWindowTools::RefreshDebugWindow() { engine::RefreshDebugWindow(); }
void DebugWindowTools::AppendDebugLogText(const std::u16string& text) { engine::AppendDebugLogText(text); }

void DebugWindowTools::ClearDebugLogText() {
  std::u16string().swap(DebugWindowState().DebugLogText);
  World().debugLogRefreshPending = true;
}

}  // namespace engine
