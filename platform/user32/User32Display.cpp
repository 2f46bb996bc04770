// Displays, metrics, DPI, the cursor, system parameters, message boxes, the clipboard and the
// few screen device-context queries the library makes. Without a display the desktop is a
// single 1920 x 1080 screen at 96 DPI and 32 bits per pixel.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/user32/QuitDuringBox.h"
#include "platform/user32/User32Internal.h"
#include "platform/user32/User32Pointer.h"

using namespace zd_user32;

namespace {

constexpr int kHeadlessWidth = 1920;
constexpr int kHeadlessHeight = 1080;

struct DisplayState {
  int showCount = 0;  // the cursor display counter of ShowCursor
  HCURSOR cursor = LoadCursorW(nullptr, IDC_ARROW);
  bool screenSaverInhibited = false;
  UINT foregroundLockTimeout = 200000;
  bool messageBoxHeadless = false;
  bool clipboardOpen = false;
  RECT clip{};
  bool clipped = false;
  bool overridden = false;
  RECT overrideBounds{};
  RECT overrideWork{};
  std::vector<RECT> displays;  // a test's displays in place of SDL's (empty: SDL's)
};
DisplayState& State() {
  static DisplayState state;
  return state;
}

int SdlDisplayCount() { return EnsureVideo() ? std::max(SDL_GetNumVideoDisplays(), 0) : 0; }
int DisplayCount() {
  return State().displays.empty() ? SdlDisplayCount() : static_cast<int>(State().displays.size());
}

SDL_Rect ToSdl(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

bool DisplayBounds(int index, SDL_Rect* bounds, SDL_Rect* usable) {
  if (index == 0 && State().overridden) {
    *bounds = ToSdl(State().overrideBounds);
    if (usable) *usable = ToSdl(State().overrideWork);
    return true;
  }
  if (index < 0 || index >= DisplayCount()) return false;
  if (!State().displays.empty()) {
    *bounds = ToSdl(State().displays[static_cast<std::size_t>(index)]);
    if (usable) *usable = *bounds;
    return true;
  }
  if (SDL_GetDisplayBounds(index, bounds) != 0) return false;
  if (usable && SDL_GetDisplayUsableBounds(index, usable) != 0) *usable = *bounds;
  return true;
}

// The logical DPI: what the display reports when it reports a plausible value, else 96.
int DisplayDpi(int index) {
  float ddpi = 0, hdpi = 0, vdpi = 0;
  if (index >= 0 && index < DisplayCount() && SDL_GetDisplayDPI(SdlDisplayOf(index), &ddpi, &hdpi, &vdpi) == 0) {
    int dpi = static_cast<int>(std::lround(hdpi));
    if (dpi >= 72 && dpi <= 480) return dpi;
  }
  return 96;
}

HMONITOR MonitorOf(int index) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index + 1)); }
int IndexOf(HMONITOR monitor) { return static_cast<int>(reinterpret_cast<uintptr_t>(monitor)) - 1; }

int DisplayAt(POINT p) {
  int count = DisplayCount();
  for (int i = 0; i < count; ++i) {
    SDL_Rect b;
    if (DisplayBounds(i, &b, nullptr) && p.x >= b.x && p.x < b.x + b.w && p.y >= b.y && p.y < b.y + b.h) return i;
  }
  return -1;
}

void ApplyCursorVisibility() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(State().showCount >= 0 && State().cursor ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace

void ZdOverridePrimaryDisplay(const RECT* bounds, const RECT* workArea) {
  std::lock_guard guard(Lock());
  State().overridden = bounds != nullptr;
  if (bounds) {
    State().overrideBounds = *bounds;
    State().overrideWork = workArea ? *workArea : *bounds;
  }
}

void ZdOverrideDisplays(const RECT* bounds, int count) {
  std::lock_guard guard(Lock());
  State().displays.assign(bounds, bounds != nullptr && count > 0 ? bounds + count : bounds);
}

namespace zd_user32 {

int ReportedDisplayCount() { return DisplayCount(); }
int SdlDisplayOf(int display) { return display >= 0 && display < SdlDisplayCount() ? display : 0; }

namespace {

void DisplayRectsOf(Window* window, SDL_Rect* bounds, SDL_Rect* usable) {
  int index = window && window->sdl ? SDL_GetWindowDisplayIndex(window->sdl) : 0;
  if (window && !State().displays.empty())
    index = DisplayAt({(window->rect.left + window->rect.right) / 2, (window->rect.top + window->rect.bottom) / 2});
  *bounds = {0, 0, kHeadlessWidth, kHeadlessHeight};
  *usable = *bounds;
  if (!DisplayBounds(index < 0 ? 0 : index, bounds, usable)) DisplayBounds(0, bounds, usable);
}

}  // namespace

RECT WorkAreaOf(Window* window) {
  SDL_Rect bounds, usable;
  DisplayRectsOf(window, &bounds, &usable);
  return {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
}

RECT DisplayAreaOf(Window* window) {
  SDL_Rect bounds, usable;
  DisplayRectsOf(window, &bounds, &usable);
  return {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
}

HWND TaskbarHandle() {
  static int taskbar;
  RECT rect;
  return TaskbarRect(&rect) ? reinterpret_cast<HWND>(&taskbar) : nullptr;
}

bool TaskbarRect(RECT* rect) {
  SDL_Rect b, u;
  if (!DisplayBounds(0, &b, &u)) return false;
  RECT bounds{b.x, b.y, b.x + b.w, b.y + b.h}, work{u.x, u.y, u.x + u.w, u.y + u.h};
  if (work.top > bounds.top) {
    *rect = {bounds.left, bounds.top, bounds.right, work.top};
  } else if (work.bottom < bounds.bottom) {
    *rect = {bounds.left, work.bottom, bounds.right, bounds.bottom};
  } else if (work.left > bounds.left) {
    *rect = {bounds.left, bounds.top, work.left, bounds.bottom};
  } else if (work.right < bounds.right) {
    *rect = {work.right, bounds.top, bounds.right, bounds.bottom};
  } else {
    return false;
  }
  return true;
}

}  // namespace zd_user32

int GetSystemMetrics(int index) {
  SDL_Rect b{0, 0, kHeadlessWidth, kHeadlessHeight}, work = b;
  bool have = DisplayBounds(0, &b, &work) && DisplayCount() > 0;
  switch (index) {
    case SM_CXSCREEN: return b.w;
    case SM_CYSCREEN: return b.h;
    // The client area a full-screen window gets: the primary display's work area (the stand-in's
    // windows have no caption of their own).
    case SM_CXFULLSCREEN: return work.w;
    case SM_CYFULLSCREEN: return work.h;
    case SM_CMONITORS: return have ? DisplayCount() : 1;
    case SM_XVIRTUALSCREEN: case SM_YVIRTUALSCREEN:
    case SM_CXVIRTUALSCREEN: case SM_CYVIRTUALSCREEN: {
      int left = b.x, top = b.y, right = b.x + b.w, bottom = b.y + b.h;
      for (int i = 1; i < DisplayCount(); ++i) {
        SDL_Rect o;
        if (!DisplayBounds(i, &o, nullptr)) continue;
        left = std::min(left, o.x);
        top = std::min(top, o.y);
        right = std::max(right, o.x + o.w);
        bottom = std::max(bottom, o.y + o.h);
      }
      if (index == SM_XVIRTUALSCREEN) return left;
      if (index == SM_YVIRTUALSCREEN) return top;
      if (index == SM_CXVIRTUALSCREEN) return right - left;
      return bottom - top;
    }
    default: return 0;
  }
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  int index = DisplayAt(point);
  if (index >= 0) return MonitorOf(index);
  if (flags == MONITOR_DEFAULTTONULL) return nullptr;
  return MonitorOf(0);
}

HMONITOR MonitorFromWindow(HWND handle, DWORD flags) {
  RECT rect{};
  if (!GetWindowRect(handle, &rect)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorOf(0);
  {
    std::lock_guard guard(Lock());
    Window* window = FromHandle(handle);
    if (window && window->sdl && State().displays.empty()) {
      int index = SDL_GetWindowDisplayIndex(window->sdl);
      if (index >= 0) return MonitorOf(index);
    }
  }
  return MonitorFromPoint({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFOEXW* info) {
  if (!info) return FALSE;
  int index = IndexOf(monitor);
  SDL_Rect bounds{0, 0, kHeadlessWidth, kHeadlessHeight}, usable = bounds;
  if (!DisplayBounds(index, &bounds, &usable) && index != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->rcMonitor = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
  info->rcWork = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
  info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize >= sizeof(MONITORINFOEXW)) {
    std::u16string name = ZdUtf8ToUtf16("\\\\.\\DISPLAY" + std::to_string(index + 1));
    std::fill(std::begin(info->szDevice), std::end(info->szDevice), 0);
    std::copy(name.begin(), name.end(), info->szDevice);
  }
  return TRUE;
}

BOOL EnumDisplayMonitors(HDC, const RECT*, MONITORENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  int count = std::max(DisplayCount(), 1);
  for (int i = 0; i < count; ++i) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorOf(i), &info);
    if (!proc(MonitorOf(i), nullptr, &info.rcMonitor, data)) break;
  }
  return TRUE;
}

HRESULT GetDpiForMonitor(HMONITOR monitor, int, UINT* dpiX, UINT* dpiY) {
  if (!dpiX || !dpiY) return E_INVALIDARG;
  int dpi = DisplayDpi(IndexOf(monitor));
  *dpiX = *dpiY = static_cast<UINT>(dpi);
  return S_OK;
}

// The stand-in always reports system-aware logical pixels; nothing to switch.
HRESULT SetProcessDpiAwareness(int) { return S_OK; }

// Read from the window system at every call, as Windows does: a pointer moved by another
// program without a motion event is seen at once.
BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  int x = 0, y = 0;
  if (SDL_WasInit(SDL_INIT_VIDEO) && !QueryWindowSystemPointer(&x, &y)) SDL_GetGlobalMouseState(&x, &y);
  *point = {x, y};
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return FALSE;
  return SDL_WarpMouseGlobal(x, y) == 0 ? TRUE : FALSE;
}

int ShowCursor(BOOL show) {
  std::lock_guard guard(Lock());
  State().showCount += show ? 1 : -1;
  ApplyCursorVisibility();
  return State().showCount;
}

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard guard(Lock());
  HCURSOR old = State().cursor;
  State().cursor = cursor;
  ApplyCursorVisibility();
  return old;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  static int arrow;
  return name == IDC_ARROW ? reinterpret_cast<HCURSOR>(&arrow) : nullptr;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  // No icon resources here: the application icon stands for every request.
  static int application;
  (void)instance;
  (void)name;
  return reinterpret_cast<HICON>(&application);
}

BOOL ClipCursor(const RECT* rect) {
  std::lock_guard guard(Lock());
  State().clipped = rect != nullptr;
  if (rect) State().clip = *rect;
  // The rectangle is in screen coordinates; SDL confines to a rectangle of the window's own
  // coordinates. A full-screen window is never confined.
  for (auto* window : Windows()) {
    if (!window->sdl) continue;
    // A game may set its clip every frame: the window system hears of it only when it changes
    // (each change flushes the X connection and reads it back).
    const SDL_Rect* current = SDL_GetWindowMouseRect(window->sdl);
    const bool fullScreen = (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_FULLSCREEN) != 0;
    if (!rect || fullScreen) {
      if (current != nullptr) SDL_SetWindowMouseRect(window->sdl, nullptr);
      continue;
    }
    int x = 0, y = 0;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    const SDL_Rect area{rect->left - x, rect->top - y, rect->right - rect->left, rect->bottom - rect->top};
    if (current == nullptr || !SDL_RectEquals(current, &area)) SDL_SetWindowMouseRect(window->sdl, &area);
  }
  return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT) {
  std::lock_guard guard(Lock());
  switch (action) {
    case SPI_SETSCREENSAVEACTIVE:
      // Held off for this process only; the desktop's own setting is never written, so a crash
      // leaves the user's settings as they were.
      State().screenSaverInhibited = uiParam == FALSE;
      if (EnsureVideo()) uiParam ? SDL_EnableScreenSaver() : SDL_DisableScreenSaver();
      return TRUE;
    case SPI_GETSCREENSAVEACTIVE:
      if (pvParam) *static_cast<BOOL*>(pvParam) = State().screenSaverInhibited ? FALSE : TRUE;
      return TRUE;
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
      if (pvParam) *static_cast<DWORD*>(pvParam) = State().foregroundLockTimeout;
      return TRUE;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
      State().foregroundLockTimeout = static_cast<UINT>(reinterpret_cast<uintptr_t>(pvParam));
      return TRUE;
    case SPI_GETWORKAREA: {
      if (!pvParam) return FALSE;
      MONITORINFOEXW info{};
      info.cbSize = sizeof(info);
      GetMonitorInfoW(MonitorOf(0), &info);
      *static_cast<RECT*>(pvParam) = info.rcWork;
      return TRUE;
    }
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
  }
}

bool ZdIsScreenSaverInhibited() {
  std::lock_guard guard(Lock());
  return State().screenSaverInhibited;
}

bool ZdHasDisplay() { return DisplayCount() > 0; }

void ZdSetMessageBoxHeadless(bool headless) {
  std::lock_guard guard(Lock());
  State().messageBoxHeadless = headless;
}

namespace {

struct BoxButtons {
  int ids[3];
  const char* names[3];
  int count;
};

BoxButtons ButtonsOf(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL}, {"OK", "Cancel"}, 2};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, IDRETRY, IDIGNORE}, {"Abort", "Retry", "Ignore"}, 3};
    case MB_YESNOCANCEL: return {{IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}, 3};
    case MB_YESNO: return {{IDYES, IDNO}, {"Yes", "No"}, 2};
    case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL}, {"Retry", "Cancel"}, 2};
    default: return {{IDOK}, {"OK"}, 1};
  }
}

// The program's first window: the one a request to end the program closes.
HWND FirstProgramWindow() {
  std::lock_guard guard(Lock());
  for (Window* window : Windows()) {
    if (window->sdl != nullptr && window->parent == nullptr) return ToHandle(window);
  }
  return nullptr;
}

// Whether the window's close or the end of the program is already on its way: looked at on
// the video thread, never taken (the message loop ends the program in its own order).
bool EndOnItsWay(HWND first) {
  MSG msg;
  return (first != nullptr && PeekMessageW(&msg, first, WM_CLOSE, WM_CLOSE, PM_NOREMOVE)) ||
         PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
}

void DispatchCloseOnItsWay(HWND first) {
  MSG msg;
  if (first != nullptr && PeekMessageW(&msg, first, WM_CLOSE, WM_CLOSE, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::string body = text ? ZdUtf16ToUtf8(std::u16string_view(text, ZdUtf16Length(text))) : "";
  std::string title = caption ? ZdUtf16ToUtf8(std::u16string_view(caption, ZdUtf16Length(caption))) : "Error";
  BoxButtons buttons = ButtonsOf(type);
  int defaultIndex = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
  if (defaultIndex >= buttons.count) defaultIndex = 0;
  bool headless;
  {
    std::lock_guard guard(Lock());
    headless = State().messageBoxHeadless;
  }
  // Unattended runs (CI, scripted runs under a virtual display) set ZD_HEADLESS: nobody could
  // answer a box there.
  const char* unattended = std::getenv("ZD_HEADLESS");
  if (unattended && unattended[0] && std::string(unattended) != "0") headless = true;
  const bool display = !headless && ZdHasDisplay();
  // The window is read only on the video thread; a box of another thread leaves it to that.
  const bool videoThread = display && IsVideoThread();
  const HWND first = videoThread ? FirstProgramWindow() : nullptr;
  // A close or an end already on its way - one that ended an earlier box among them - ends the
  // box at once: a game that shows box after box, with no frame between, would otherwise wait
  // in the next one.
  const bool ending = videoThread && EndOnItsWay(first);
  if (display && !ending) {
    SDL_MessageBoxButtonData data[3]{};
    for (int i = 0; i < buttons.count; ++i) {
      data[i].buttonid = buttons.ids[i];
      data[i].text = buttons.names[i];
      if (i == defaultIndex) data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    }
    SDL_MessageBoxData box{};
    UINT icon = type & 0xF0;
    box.flags = icon == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR
                : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                         : SDL_MESSAGEBOX_INFORMATION;
    box.window = ZdGetSdlWindow(owner);
    box.title = title.c_str();
    box.message = body.c_str();
    box.numbuttons = buttons.count;
    box.buttons = data;
    int pressed = -1;
    int shown = -1;
    {
      // The box's own process would outlive a termination request or the close of the program's
      // window (which the quit watch's look finds while nobody reads the window): the watch ends
      // it.
      zd_user32::QuitDuringBox watch;
      shown = SDL_ShowMessageBox(&box, &pressed);
    }
    // A box the close or a request ended returns as if answered: the program goes on in its
    // own order and meets the close at its next look at its messages.
    if (shown == 0) return pressed > 0 ? pressed : buttons.ids[defaultIndex];
  }
  std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
  // The close already on its way goes to the window's procedure, as a box's own message loop
  // hands it on (on Windows it dispatches the messages of the thread's other windows): a
  // program that ends on the close ends here instead of showing box after box first.
  if (ending) DispatchCloseOnItsWay(first);
  return buttons.ids[defaultIndex];
}

// ---- clipboard ----

BOOL OpenClipboard(HWND) {
  std::lock_guard guard(Lock());
  if (State().clipboardOpen) return FALSE;
  State().clipboardOpen = true;
  return TRUE;
}

BOOL CloseClipboard() {
  std::lock_guard guard(Lock());
  bool was = State().clipboardOpen;
  State().clipboardOpen = false;
  return was ? TRUE : FALSE;
}

BOOL EmptyClipboard() {
  std::lock_guard guard(Lock());
  if (!State().clipboardOpen) return FALSE;
  return ZdSetClipboardText(u"") ? TRUE : FALSE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_UNICODETEXT) return FALSE;
  return EnsureVideo() && SDL_HasClipboardText() ? TRUE : FALSE;
}

bool ZdSetClipboardText(const std::u16string& text) {
  if (!EnsureVideo()) return false;
  return SDL_SetClipboardText(ZdUtf16ToUtf8(text).c_str()) == 0;
}

bool ZdGetClipboardText(std::u16string& text) {
  text.clear();
  if (!EnsureVideo() || !SDL_HasClipboardText()) return false;
  char* utf8 = SDL_GetClipboardText();
  if (!utf8) return false;
  text = ZdUtf8ToUtf16(utf8);
  SDL_free(utf8);
  return true;
}
