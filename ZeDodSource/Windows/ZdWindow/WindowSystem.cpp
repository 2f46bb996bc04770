// The window system's start and end: the surviving settings, the double-start check, the
// window class and the window, the screen-saver hold, COM and the loader threads.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/Utf16.h"
#include "ZeDodSource/Windows/ZdWindow/WinTable.h"
#include "ZeDodSource/Windows/ZdWindow/WindowState.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"

namespace ZeDod {

namespace {

// The class name only when both the class name and the title are unset at the start. Since the
// double-start check searches by class name, two programs that both leave these unset find each
// other.
constexpr char16_t kDefaultClassName[] = u"D123987X";
constexpr char16_t kDefaultTitle[] = u"ZeDod";
// Upper bound on the message passes TerminateWindowSystem spends waiting for the window to close.
constexpr int kEndPumpPasses = 1000;

// The target must hold kTitleUnits units. At most 255 are copied, so the terminator always fits; a
// null source gives an empty string.
void CopyTitle(WCHAR* target, const WCHAR* source) {
  int n = 0;
  while (source && source[n] && n < kTitleUnits - 1) {
    target[n] = source[n];
    ++n;
  }
  target[n] = 0;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text past 511 bytes is cut, as vsnprintf keeps the last byte of the buffer for the terminator.
// The attribute on the declaration lets the compiler check arguments against the format.
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return buffer;
}

// The library clock: the performance counter, unless the multimedia timer changes more often
// within the test (at most 60 changes of either, or one second of the timer). The test also
// ends after a bounded number of looks, so clocks that stand still (simulated) cannot hold it.
void ChooseClockSource() {
  auto& t = WinApiTable;
  LARGE_INTEGER frequency{};
  if (t.QueryPerformanceFrequencyFunc) t.QueryPerformanceFrequencyFunc(&frequency);
  // These limits stand when the capability call is absent, so the period begun below is then 1 ms.
  TIMECAPS caps{1, 1000};
  if (t.timeGetDevCapsFunc) t.timeGetDevCapsFunc(&caps, sizeof(caps));
  // Kept because timeEndPeriod must be given the same value as timeBeginPeriod;
  // TerminateWindowSystem reads it back from the record.
  WS().W.TimerPeriod = caps.wPeriodMin;
  if (t.timeBeginPeriodFunc) t.timeBeginPeriodFunc(caps.wPeriodMin);
  // With either clock missing there is nothing to compare, and the core keeps the clock it already
  // has.
  if (frequency.QuadPart == 0 || !t.timeGetTimeFunc || !t.QueryPerformanceCounterFunc) return;
  WindowLog("タイマーの精度を検査します\n");
  DWORD startTime = t.timeGetTimeFunc(), lastTime = startTime;
  LARGE_INTEGER lastCounter{};
  t.QueryPerformanceCounterFunc(&lastCounter);
  int timerChanges = 0, counterChanges = 0;
  for (int looks = 0; looks < 10000000 && timerChanges < 60 && counterChanges < 60; ++looks) {
    DWORD time = t.timeGetTimeFunc();
    LARGE_INTEGER counter{};
    t.QueryPerformanceCounterFunc(&counter);
    if (time != lastTime) ++timerChanges;
    if (counter.QuadPart != lastCounter.QuadPart) ++counterChanges;
    lastTime = time;
    lastCounter = counter;
    // The unsigned difference stays right when the timer wraps: from 0xFFFFFF00 to 0x2E8 it gives
    // 0x100 + 0x2E8 = 1000, and the test ends.
    if (time - startTime >= 1000) break;
  }
  WindowLog(Format("精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d \n", timerChanges,
                   counterChanges)
                .c_str());
  // A tie, such as 0 to 0 from clocks that stand still, keeps the counter. Only a timer that
  // changed strictly more often sends the core a frequency of 0.
  if (timerChanges > counterChanges) {
    WindowLog(Format("Multi Media Timer を使用します Timer 精度 : %d.00 ms  \n", static_cast<int>(caps.wPeriodMin)).c_str());
    Parts().Core.SetPerformanceCounterFrequency(0);
  } else {
    WindowLog(Format("パフォーマンスカウンターを使用します タイマー精度 : %lf KHz  \n",
                     static_cast<double>(frequency.QuadPart) / 1000.0)
                  .c_str());
  }
}

// The selected display's size and place; a window scale the program did not set follows the
// display's DPI.
void SelectedDisplayForWindow(const WindowSettings& s, int* dispW, int* dispH, int* dispL, int* dispT) {
  // 96 DPI means a scale of 1. At 144 DPI a factor of 1.0 becomes 1.0 * 144 / 96 = 1.5. Besides
  // filling the outputs this may change the window scale, so callers must read the scale factors
  // after this call, not before.
  int dpiX = 96, dpiY = 96;
  GetSelectedDisplayInfo(dispW, dispH, nullptr, nullptr, dispL, dispT, nullptr, nullptr, &dpiX, &dpiY);
  if (!s.ScaleSet && (dpiX != 96 || dpiY != 96)) {
    double x = 0, y = 0;
    GetWindowScaleFactors(&x, &y);
    SetWindowScaleFactors(x * dpiX / 96.0, y * dpiY / 96.0);
  }
}

}  // namespace

LibraryParts& Parts() { return GetLibraryParts(); }

// Built at the first call, so settings can be stored before the window start. Settings and W are
// separate members so that the start can replace W alone.
WindowStateRecord& WS() {
  static WindowStateRecord state;
  return state;
}

// Handed out by reference, which lets InitializeWindowSystem reset the pump by assigning a fresh
// state.
WindowPumpState& GetWindowPumpState() {
  static WindowPumpState state{};
  return state;
}

int WindowNowMilliseconds() { return Parts().Core.GetTimeMilliseconds(); }

void WindowLog(const char* utf8) { Parts().Log.WriteLogText(utf8); }

void WindowLogError(int code, const char* utf8) { Parts().Log.WriteLogTextWithError(code, utf8); }

int FullScreenResolutionKind() { return Parts().Graphics.GetFullScreenResolutionKind(); }
bool WindowedOrKindZero() { return WS().Settings.WindowModeFlag != 0 || FullScreenResolutionKind() == 0; }
// The exact opposite of WindowedOrKindZero; a change to one condition needs the matching change in
// the other.
bool ExclusiveFullScreen() { return WS().Settings.WindowModeFlag == 0 && FullScreenResolutionKind() != 0; }

void ScreenSize(int* w, int* h) {
  int width = 640, height = 480;
  Parts().Graphics.GetScreenSizeOrDefault(&width, &height);
  if (w) *w = width;
  if (h) *h = height;
}

// The destroyed state is held both in the record and in the core. Setting it through here keeps
// the two in step.
void SetDestroyedFlags() {
  WS().W.WindowDestroyed = 1;
  Parts().Core.MarkWindowDestroyed();
}

int IsWindowDestroyedFlag() { return WS().W.WindowDestroyed; }
int IsCreatingWindow() { return WS().W.CreatingWindow; }
const WCHAR* GetWindowClassName() { return WS().Settings.ClassName; }
int GetLogicalProcessorCount() { return WS().Settings.ProcessorCount; }
int GetWindowsVersionCode() { return WS().Settings.VersionCode; }
const WCHAR* GetWindowsName() { return WS().Settings.WindowsName; }
int MeasureToolBarHeight() { return 0; }
// The handle as recorded, with no check that the window still exists; LiveMainWindow makes that
// check.
HWND GetLibraryWindowHandle() { return WS().W.MainWindow; }
HWND LiveMainWindow() { return WS().W.MainWindow && Win().IsWindowFunc(WS().W.MainWindow) ? WS().W.MainWindow : nullptr; }
HWND GetOutputWindowHandle() { return WS().W.MainWindow; }
int IsWindowedMode() { return WS().Settings.WindowModeFlag; }
int IsAppActive() { return WS().W.Active; }
// Compares with the thread that ran InitializeWindowSystem. Before that the stored id is the empty
// one, which matches no running thread, so the answer is 0.
int IsWindowThread() { return std::this_thread::get_id() == WS().W.Thread ? 1 : 0; }
int IsAppMinimized() { return WS().W.Minimized; }
int IsAppMaximized() { return WS().W.Maximized; }
int IsWindowUserResizable() { return WS().Settings.Resizable; }
int HasExplicitWindowScale() { return WS().Settings.ScaleSet; }
// Returns -1 and leaves the rectangle untouched unless the window is maximised. A null pointer is
// allowed and just asks for the state.
int GetMaximizedClientRect(RECT* rect) {
  if (!WS().W.Maximized) return -1;
  if (rect != nullptr) *rect = WS().W.MaximizedClient;
  return 0;
}
// Returns -1 before a window handle is recorded. The rectangle is the stored copy, not a fresh
// question to the system.
int GetMainClientScreenRect(RECT* rect) {
  if (!WS().W.MainWindow) return -1;
  if (rect != nullptr) *rect = WS().W.ClientScreen;
  return 0;
}
// Reading clears the mark, so one maximisation is reported to one caller only; a second reader
// would get 0.
int TakeFreshMaximization() {
  const int fresh = WS().W.FreshMaximisation;
  WS().W.FreshMaximisation = 0;
  return fresh;
}
int IsPaintingWindowPicture() { return WS().W.Painting; }
int SetFpuPreserveFlag(int flag) {
  WS().Settings.FpuPreserve = flag != 0 ? 1 : 0;
  return 0;
}
int GetFpuPreserveFlag() { return WS().Settings.FpuPreserve; }
// At most 63 units are kept, leaving room for the terminator in the 64-unit field. A null name
// empties it.
void SetGraphicsInterfaceName(const char16_t* name) {
  WCHAR* to = WS().W.GraphicsInterfaceName;
  int i = 0;
  for (; name != nullptr && name[i] != 0 && i < 63; ++i) to[i] = static_cast<WCHAR>(name[i]);
  to[i] = 0;
}
const WCHAR* GetGraphicsInterfaceName() { return WS().W.GraphicsInterfaceName; }
void SetAppActiveFlag(int active) { WS().W.Active = active; }
void MarkInactiveWaitStart() {
  WS().W.InactiveWaitStart = WindowNowMilliseconds();
  WS().W.InactiveWaitFlag = 1;
}

// Also clears ComInitialized, so call it after TerminateCom, which would otherwise return -1
// without ending COM.
void ResetWindowSettings() { WS().Settings = WindowSettings{}; }

// A class name already present wins, then a title the program set, then the default. Once chosen
// the name stays through later title changes, which the end relies on when it unregisters the
// class.
int SetDefaultWindowClassName() {
  auto& s = WS().Settings;
  if (s.ClassName[0] != 0) return 0;
  CopyTitle(s.ClassName, s.TitleSet && s.Title[0] ? s.Title : kDefaultClassName);
  return 0;
}

int GetPlannedScreenSize(int* width, int* height) {
  int w = 640, h = 480;
  // The order matters: a windowed start never asks for a display mode. Full screen falls back to
  // the screen size only when choosing a mode fails with a negative result.
  if (WS().Settings.WindowModeFlag != 0 || Parts().Graphics.ChooseFullScreenDisplayMode(&w, &h) < 0) {
    ScreenSize(&w, &h);
  }
  if (width) *width = w;
  if (height) *height = h;
  return h;
}

namespace {

// The system's name and version code from the platform record and the version record.
struct SystemName {
  std::u16string name = u"Windows";
  DWORD build = 0;
  std::u16string servicePack;
};

// Appends to the name already in n, so 6.1 gives "Windows7" and code 0x109. A pair without a
// branch or row, such as 5.2, changes neither name nor code.
void NameNtSystem(SystemName& n, DWORD major, DWORD minor, int& code) {
  struct Row {
    DWORD major, minor;
    const char16_t* name;
    int code;
  };
  static constexpr Row kRows[] = {{6, 0, u"Vista", 0x108}, {6, 1, u"7", 0x109},   {6, 2, u"8", 0x10A},
                                  {6, 3, u"8.1", 0x10B},   {6, 4, u"10", 0x10C}, {10, 0, u"10", 0x10C}};
  if (major == 3) {
    n.name += u"NT 3.51";
    code = 0x104;
  } else if (major == 4) {
    n.name += u"4.0";
    code = 0x105;
  } else if (major == 5 && minor == 0) {
    n.name += u"2000";
    code = 0x106;
  } else if (major == 5 && minor == 1) {
    n.name += u"XP";
    code = 0x107;
  } else {
    for (const Row& row : kRows) {
      if (row.major == major && row.minor == minor) {
        n.name += row.name;
        code = row.code;
      }
    }
  }
}

// Version and code as the version records tell them; an unknown system appends nothing and
// leaves the code as it was.
SystemName DescribeSystem(int& code) {
  auto& t = WinApiTable;
  SystemName n;
  OSVERSIONINFOW v{};
  // The system checks this size to know which form of the record it is filling, so it must be set
  // before the call.
  v.dwOSVersionInfoSize = sizeof(v);
  if (t.GetVersionExWFunc) t.GetVersionExWFunc(&v);
  const char16_t* csd = reinterpret_cast<const char16_t*>(v.szCSDVersion);
  // A record that was never filled is all zero and takes this branch too.
  if (v.dwPlatformId == 0) {
    n.name += u"3.1";
    code = 0;
  } else if (v.dwPlatformId == 1) {
    if (v.dwMinorVersion == 0) {
      n.name += v.szCSDVersion[0] == 'C' ? u"95OSR2" : u"95";
      code = 1;
    } else if (v.dwMinorVersion == 10) {
      n.name += v.szCSDVersion[0] == 'A' ? u"98SE" : u"98";
      code = 2;
    } else if (v.dwMinorVersion == 90) {
      n.name += u"Me";
      code = 3;
    }
  } else if (v.dwPlatformId == 2 && v.dwMajorVersion > 5 && v.dwMinorVersion > 1 && t.RtlGetVersionFunc) {
    // Past Windows 8 the version record no longer tells the truth; the native one does.
    OSVERSIONINFOW r{};
    r.dwOSVersionInfoSize = sizeof(r);
    t.RtlGetVersionFunc(&r);
    if (r.dwMajorVersion == 10 && r.dwMinorVersion == 0) {
      // Windows 11 still reports version 10.0, so only the build number tells the two apart: 19045
      // gives "10" and 0x10C, 22631 gives "11" and 0x10D.
      n.name += r.dwBuildNumber >= 22000 ? u"11" : u"10";
      code = r.dwBuildNumber >= 22000 ? 0x10D : 0x10C;
    } else if (r.dwMajorVersion == 6) {
      NameNtSystem(n, r.dwMajorVersion, r.dwMinorVersion, code);
    }
    n.build = r.dwBuildNumber;
    n.servicePack = reinterpret_cast<const char16_t*>(r.szCSDVersion);
  } else if (v.dwPlatformId == 2) {
    NameNtSystem(n, v.dwMajorVersion, v.dwMinorVersion, code);
    n.build = v.dwBuildNumber;
    n.servicePack = csd;
  }
  return n;
}

}  // namespace

// The system information: library version, processor count (the loader threads and the sound
// thread follow it) and the system's name and version code (the repeat filter, the display
// restore and the input paths follow it); then the finest multimedia timer period.
int LogSystemInformation() {
  // A result of 0 or more from the core ends the work here, and the processor count and version
  // settings below stay as they are.
  int result = Parts().Core.LogSystemInformation();
  if (result >= 0) return result;
  EnsureWinApiTable();
  auto& t = WinApiTable;
  auto& s = WS().Settings;
  WindowLog("システムの情報を出力します\n");
  Parts().Log.IncrementLogIndent();
  WindowLog("ＺｅＤｏｄライブラリ Ver3.24e\n");
  SYSTEM_INFO info{};
  if (t.GetSystemInfoFunc) t.GetSystemInfoFunc(&info);
  s.ProcessorCount = static_cast<int>(info.dwNumberOfProcessors);
  WindowLog(Format("論理プロセッサの数 : %d\n", s.ProcessorCount).c_str());
  SystemName n = DescribeSystem(s.VersionCode);
  std::string text = ZdUtf16ToUtf8(n.name);
  // Build 0 means no build is known and the plain name is kept. Otherwise the text reads like
  // "Windows7 ( Build 7601 Service Pack 1 )".
  if (n.build != 0) {
    text = Format("%s ( Build %d %s )", text.c_str(), static_cast<int>(n.build), ZdUtf16ToUtf8(n.servicePack).c_str());
  }
  const std::u16string wide = ZdUtf8ToUtf16(text);
  // Cut to 255 units so that the terminator below stays inside WindowsName.
  const std::size_t units = std::min<std::size_t>(wide.size(), kTitleUnits - 1);
  std::copy_n(wide.begin(), units, s.WindowsName);
  s.WindowsName[units] = 0;
  WindowLog(("ＯＳ  " + text + "\n").c_str());
  TIMECAPS caps{1, 1000};
  if (t.timeGetDevCapsFunc) t.timeGetDevCapsFunc(&caps, sizeof(caps));
  if (t.timeBeginPeriodFunc) t.timeBeginPeriodFunc(caps.wPeriodMin);
  Parts().Log.DecrementLogIndent();
  return 0;
}

// Returns -1 only when COM is already initialised through here. A failed attempt also returns 0
// but leaves ComInitialized at 0, so TerminateCom will not uninitialise what never began.
int InitializeCom() {
  auto& s = WS().Settings;
  if (s.ComInitialized) return -1;
  WindowLog("ＣＯＭの初期化... ");
  HRESULT hr = Parts().Core.CoInitializeEx();
  if (hr < 0) {
    WindowLog("失敗\n");
    return 0;
  }
  WindowLog("成功\n");
  s.ComInitialized = 1;
  return 0;
}

int TerminateCom() {
  auto& s = WS().Settings;
  if (!s.ComInitialized) return -1;
  Parts().Core.CoUninitialize();
  WindowLog("ＣＯＭを終了... 完了\n");
  s.ComInitialized = 0;
  return 0;
}

// Must run on the thread that is to own the window and pump its messages. Returns 0 once the
// window is shown and the loader threads run; every return of -1 has set the destroyed flags
// first.
int InitializeWindowSystem() {
  auto& state = WS();
  // The reset comes first because later steps store the thread, timer period and frame widths in
  // this record.
  state.W = WindowRecord{};
  GetWindowPumpState() = WindowPumpState{};
  state.W.InactiveWaitStart = -1;
  // Needed before ChooseClockSource, which reads its function pointers straight from the table.
  EnsureWinApiTable();
  auto& s = state.Settings;
  auto& w = state.W;

  w.Instance = nullptr;
  w.Thread = std::this_thread::get_id();
  PrepareASyncLoader();
  Parts().Files.InitializeFileAccess();
  // The name must be settled before the double-start search, the class registration and the window
  // creation, which all use it.
  SetDefaultWindowClassName();

  int plannedW = 0, plannedH = 0;
  GetPlannedScreenSize(&plannedW, &plannedH);

  ChooseClockSource();

  // The screen saver is held off for this process only (never the desktop's setting).
  Win().SystemParametersInfoWFunc(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);

  WindowLog("ソフトの二重起動検査... ");
  // Has to precede the creation of our own window, which would otherwise be found as the other
  // instance.
  if (Win().FindWindowWFunc(s.ClassName, nullptr) != nullptr) {
    WindowLogError(0x1010002, "二重起動されています、ソフトを終了します\n");
    SetDestroyedFlags();
    return -1;
  }
  WindowLog("二重起動はされていませんでした\n");

  // Stays 1 until the window has been refitted. CreateWindowExW calls the window procedure before
  // it returns, so messages arrive while MainWindow is still null.
  w.CreatingWindow = 1;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WindowProcedure;
  wc.hInstance = w.Instance;
  // An icon handle goes first, then a resource id, then the system's application icon.
  wc.hIcon = s.Icon ? s.Icon : Win().LoadIconWFunc(w.Instance, s.IconId ? MAKEINTRESOURCEW(static_cast<WORD>(s.IconId)) : IDI_APPLICATION);
  wc.hCursor = Win().LoadCursorWFunc(nullptr, IDC_ARROW);
  // With the null brush the system does not paint the background when the window is erased.
  wc.hbrBackground = GetStockBrush(NULL_BRUSH);
  wc.lpszClassName = s.ClassName;
  WindowLog("ウインドウクラスを登録します... ");
  if (Win().RegisterClassExWFunc(&wc) != 0) {
    WindowLog("登録に成功しました\n");
  } else {
    SetDestroyedFlags();
  }

  // TitleSet stays 0, so the default title is not mistaken for one the program chose.
  if (!s.TitleSet || s.Title[0] == 0) CopyTitle(s.Title, kDefaultTitle);

  HWND window = nullptr;
  if (s.WindowModeFlag != 0) {
    WindowLog("ウインドウモード起動用のウインドウを作成します\n");
    DWORD style = WindowStyleFor(s.StyleIndex, s.Resizable != 0, false);
    DWORD exStyle = WindowExStyleFor(s.StyleIndex);
    w.RequestedCursorVisible = 1;
    int dispW = 0, dispH = 0, dispL = 0, dispT = 0;
    // Comes before the scale factors are read below, since it may adapt them to the display's DPI.
    SelectedDisplayForWindow(s, &dispW, &dispH, &dispL, &dispT);
    int screenW = 0, screenH = 0;
    ScreenSize(&screenW, &screenH);
    double scaleX = 1.0, scaleY = 1.0;
    GetWindowScaleFactors(&scaleX, &scaleY);
    // Fractions are dropped: 640 x 480 at 1.25 gives 800 x 600, while 481 lines would give 601.
    int clientW = static_cast<int>(screenW * scaleX);
    int clientH = static_cast<int>(screenH * scaleY);
    const RECT adjusted = FramedWindowRect(w, clientW, clientH, style, exStyle);
    int winW = adjusted.right - adjusted.left, winH = adjusted.bottom - adjusted.top;
    // The frame lies around a client area at (0, 0), so its left and top are usually negative and
    // dx, dy is where the client corner lands. A frame of (-8, -31)-(648, 488) is 656 x 519; on a
    // 1920 x 1080 display at (0, 0) dx is 632, dy is 280, and the window starts at (624, 249).
    int dx = (dispW - winW) / 2 + dispL, dy = (dispH - winH) / 2 + dispT;
    RECT rect{adjusted.left + dx, adjusted.top + dy, adjusted.right + dx, adjusted.bottom + dy};
    WindowLog(Format("ウインドウ矩形 ( %d, %d )-( %d, %d )\n", static_cast<int>(rect.left), static_cast<int>(rect.top),
                     static_cast<int>(rect.right), static_cast<int>(rect.bottom))
                  .c_str());
    // A position the program set replaces the computed one; the size stays the same either way.
    int x = s.PositionSet ? s.PositionX : rect.left;
    int y = s.PositionSet ? s.PositionY : rect.top;
    window = Win().CreateWindowExWFunc(exStyle, s.ClassName, s.Title, style, x, y, winW, winH, nullptr, nullptr, w.Instance,
                             nullptr);
  } else {
    WindowLog("フルスクリーンモード用のウインドウを作成します\n");
    Parts().Graphics.SetupDisplayInfo();
    int dispW = 0, dispH = 0, dispL = 0, dispT = 0;
    SelectedDisplayForWindow(s, &dispW, &dispH, &dispL, &dispT);
    w.RequestedCursorVisible = 0;
    window = Win().CreateWindowExWFunc(WS_EX_TOPMOST, s.ClassName, s.Title, WS_POPUP, dispL, dispT, plannedW, plannedH,
                             nullptr, nullptr, w.Instance, nullptr);
    w.ClientScreen = {dispL, dispT, dispL + dispW, dispT + dispH};
    int kind = FullScreenResolutionKind();
    // For these two kinds the client area is the planned size, not the whole display. With a
    // display at (1920, 0) and 640 x 480 planned, it becomes (1920, 0)-(2560, 480).
    if (kind == 2 || kind == 3) {
      w.ClientScreen.right = dispL + plannedW;
      w.ClientScreen.bottom = dispT + plannedH;
    }
  }
  // Stored even when null: TerminateWindowSystem takes a null handle to mean there is nothing to
  // end.
  w.MainWindow = window;
  if (!window) {
    SetDestroyedFlags();
    WindowLogError(0x1010003, "ウインドウの作成に失敗しました\n");
    return -1;
  }
  WindowLog("ウインドウの作成に成功しました\n");

  WindowLog("ウインドウを表示します\n");
  Win().ShowWindowFunc(window, WindowShowCommandFor(s.StyleIndex));
  Win().UpdateWindowFunc(window);
  if (Win().RegisterTouchWindowFunc) Win().RegisterTouchWindowFunc(window, 0);

  w.ClosePosted = 0;
  w.QuitPosted = 0;
  w.Active = 1;
  if (ExclusiveFullScreen()) {
    WindowLog("カーソルを不可視にしました\n");
    Win().SetCursorFunc(nullptr);
  }

  WindowLog("ＩＭＥを無効にしました\n");
  if (Win().WINNLSEnableIMEFunc) {
    int requested = Parts().TextInput.IsImeRequested();
    Win().WINNLSEnableIMEFunc(window, requested ? TRUE : FALSE);
  }

  if (WindowedOrKindZero()) {
    RECT client{};
    // GetClientRect always starts at (0, 0), so right and bottom are the width and height; adding
    // the converted origin gives screen coordinates. GetOutputWindowHandle needs MainWindow stored
    // by now.
    Win().GetClientRectFunc(GetOutputWindowHandle(), &client);
    POINT origin{0, 0};
    Win().ClientToScreenFunc(GetOutputWindowHandle(), &origin);
    w.ClientScreen = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  }

  SetMouseCursorVisible(w.RequestedCursorVisible);
  w.EndingState = 0;
  Win().BringWindowToTopFunc(window);
  RefitWindowSize();
  w.CreatingWindow = 0;
  // A set position serves one start; the next computes its own unless the program sets it again.
  s.PositionSet = 0;

  // ProcessorCount is 0 when LogSystemInformation has not filled it, hence the minimum of one
  // thread.
  if (LaunchASyncLoadThreads(std::max(1, s.ProcessorCount)) != 0) {
    WindowLogError(0x1010004, "非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
    SetDestroyedFlags();
    return -1;
  }
  return 0;
}

int TerminateWindowSystem() {
  auto& w = WS().W;
  if (!w.MainWindow) return 0;
  WindowLog("ウィンドウ関連の終了処理... ");
  Win().SystemParametersInfoWFunc(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);
  if (Win().WINNLSEnableIMEFunc) Win().WINNLSEnableIMEFunc(w.MainWindow, TRUE);
  SetMouseCursorVisible(1);
  // The flag keeps a second WM_CLOSE from being queued. The message is posted, not sent, so the
  // pump loop below delivers it.
  if (!w.ClosePosted) {
    w.ClosePosted = 1;
    Win().PostMessageWFunc(w.MainWindow, WM_CLOSE, 0, 0);
  }
  // A window that is already gone cannot answer the close; its destroy has run before. A hook
  // that keeps the close from the window must not hold the end forever.
  for (int pass = 0; pass < kEndPumpPasses; ++pass) {
    // Waiting stops at the quit, when the window no longer exists, or when the pump returns
    // nonzero.
    if (w.QuitPosted || !Win().IsWindowFunc(w.MainWindow) || ProcessWindowMessages() != 0) break;
  }
  // Windows refuses to unregister a class that still has windows, so this follows the closing
  // loop.
  Win().UnregisterClassWFunc(WS().Settings.ClassName, w.Instance);
  ApplySystemKeyLock(0);
  FreeDroppedFiles();
  Parts().TextInput.DeleteAllKeyInputHandles();
  SetDestroyedFlags();
  Parts().Files.TerminateFileAccess();
  // The threads stop before the loader they work with is disposed, the reverse of prepare and
  // launch at the start.
  HaltASyncLoadThreads();
  DisposeASyncLoader();
  // Balances the period begun in ChooseClockSource; 0 means none was recorded.
  if (Win().timeEndPeriodFunc && w.TimerPeriod) Win().timeEndPeriodFunc(w.TimerPeriod);
  WindowLog("完了\n");
  return 0;
}

}  // namespace ZeDod
