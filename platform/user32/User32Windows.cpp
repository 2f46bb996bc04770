// Window classes and windows over SDL2. A window's rectangle is its client area: frames and
// captions belong to the desktop's window manager, so AdjustWindowRectEx adds nothing and the
// sizes the library computes are the client sizes SDL is given.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "platform/base/LastError.h"
#include "platform/base/LibraryLoads.h"
#include "platform/base/LoadedLibraries.h"
#include "platform/base/Utf16.h"
#include "platform/user32/UnheardClose.h"
#include "platform/user32/User32Internal.h"
#include "platform/user32/User32Pointer.h"

using namespace zd_user32;

namespace {

std::string Utf8(LPCWSTR text) { return text ? ZdUtf16ToUtf8(std::u16string_view(text, ZdUtf16Length(text))) : ""; }
std::u16string Text(LPCWSTR text) { return text ? std::u16string(text, ZdUtf16Length(text)) : u""; }
bool IsAtom(LPCWSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }
HWND gFocus = nullptr;  // guarded by Lock()

// Window styles the desktop can show: a caption or a sizing frame gives a decorated window,
// a bare popup is borderless; topmost keeps it above the others.
void ApplyStyleToSdl(Window* window) {
  if (!window->sdl) return;
  bool decorated = (window->style & WS_CAPTION) != 0 || (window->style & WS_THICKFRAME) != 0 ||
                   (window->style & WS_POPUP) == 0;
  SDL_SetWindowBordered(window->sdl, decorated ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(window->sdl, (window->style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(window->sdl, (window->exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
}

void NoteEcho(std::deque<std::pair<int, int>>& pending, int a, int b) {
  pending.emplace_back(a, b);
  if (pending.size() > 16) pending.pop_front();
}

// Gives the SDL window a rectangle the stand-in chose itself (maximize, restore); the events
// that answer it are echoes, not the user's doing.
void PlaceSdlWindow(Window* window, const RECT& rect) {
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window->sdl, &x, &y);
  SDL_GetWindowSize(window->sdl, &w, &h);
  int nw = std::max<int>(rect.right - rect.left, 1), nh = std::max<int>(rect.bottom - rect.top, 1);
  if (x != rect.left || y != rect.top) {
    SDL_SetWindowPosition(window->sdl, rect.left, rect.top);
    NoteEcho(window->pendingPositions, rect.left, rect.top);
  }
  if (w != nw || h != nh) {
    SDL_SetWindowSize(window->sdl, nw, nh);
    NoteEcho(window->pendingSizes, nw, nh);
  }
}

// A borderless topmost popup is the full-screen window: SDL's desktop full screen on the
// display it is on, so the display mode is never changed; the graphics layer scales the game
// into it. The window covers the display before it asks for full screen, since without a
// window manager nobody acts on that request.
void ApplyFullScreenForm(Window* window) {
  if (!window->sdl) return;
  bool wantFull = (window->style & WS_POPUP) && !(window->style & (WS_CAPTION | WS_THICKFRAME)) &&
                  (window->exStyle & WS_EX_TOPMOST);
  Uint32 flags = SDL_GetWindowFlags(window->sdl);
  bool isFull = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (wantFull == isFull) return;
  if (wantFull) PlaceSdlWindow(window, DisplayAreaOf(window));
  SDL_SetWindowFullscreen(window->sdl, wantFull ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

// Position and size changes made by the program reach the procedure at once, as on Windows.
void MoveAndNotify(HWND handle, int x, int y, int w, int h, bool move, bool size) {
  bool moved = false, sized = false;
  RECT rect{};
  {
    std::lock_guard guard(Lock());
    Window* window = FromHandle(handle);
    if (!window) return;
    w = std::max({w, 1, window->minTrackWidth});
    h = std::max({h, 1, window->minTrackHeight});
    if (move && (window->rect.left != x || window->rect.top != y)) {
      if (window->sdl) {
        SDL_SetWindowPosition(window->sdl, x, y);
        NoteEcho(window->pendingPositions, x, y);
      }
      moved = true;
    }
    int oldW = window->rect.right - window->rect.left, oldH = window->rect.bottom - window->rect.top;
    if (size && (oldW != w || oldH != h)) {
      if (window->sdl) {
        SDL_SetWindowSize(window->sdl, w, h);
        NoteEcho(window->pendingSizes, w, h);
      }
      sized = true;
    }
    int nx = move ? x : window->rect.left, ny = move ? y : window->rect.top;
    int nw = size ? w : oldW, nh = size ? h : oldH;
    window->rect = {nx, ny, nx + nw, ny + nh};
    rect = window->rect;
    ApplyFullScreenForm(window);
    if (Window* parent = FromHandle(window->parent)) parent->invalid = true;
  }
  if (moved) CallProc(handle, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
  if (sized) {
    WPARAM kind = IsZoomed(handle) ? SIZE_MAXIMIZED : SIZE_RESTORED;
    CallProc(handle, WM_SIZE, kind, MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
  }
}

}  // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
  if (!windowClass || !windowClass->lpszClassName || IsAtom(windowClass->lpszClassName) ||
      !windowClass->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard guard(Lock());
  auto key = FoldName(Text(windowClass->lpszClassName));
  if (Classes().count(key)) {
    SetLastError(1410);  // ERROR_CLASS_ALREADY_EXISTS
    return 0;
  }
  WindowClass entry;
  entry.name = Text(windowClass->lpszClassName);
  entry.proc = windowClass->lpfnWndProc;
  entry.instance = windowClass->hInstance;
  entry.icon = windowClass->hIcon;
  entry.cursor = windowClass->hCursor;
  entry.style = windowClass->style;
  Classes()[key] = entry;
  static ATOM next = 0xC000;
  return next++;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  if (!className || IsAtom(className)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard guard(Lock());
  auto key = FoldName(Text(className));
  auto it = Classes().find(key);
  if (it == Classes().end()) {
    SetLastError(1411);  // ERROR_CLASS_DOES_NOT_EXIST
    return FALSE;
  }
  for (auto* window : Windows()) {
    if (FoldName(window->className) == key) {
      SetLastError(1412);  // ERROR_CLASS_HAS_WINDOWS
      return FALSE;
    }
  }
  Classes().erase(it);
  return TRUE;
}

namespace {
std::atomic<bool> windowsUseOpenGl{true};

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif
}  // namespace

void ZdSetWindowsUseOpenGl(bool use) { windowsUseOpenGl = use; }

void ZdBeginLoadingOpenGlDriver() {
  // ThreadSanitizer does not see the dynamic loader's own lock and takes its bookkeeping in two
  // threads' loads for a race: built with it, the window's start loads the driver itself.
  if (kThreadSanitizer) return;
  static std::atomic<bool> begun{false};
  if (begun.exchange(true)) return;
  // The load holds the dynamic loader's lock for tens of milliseconds, and every look-up in a
  // library waits for it: the start's own look-ups come first.
  zd_user32::ResolveWindowSystemPointerCalls();
  // The exit waits for the load (LibraryLoads.h): counted before its thread starts, so an exit
  // right after this call waits as well.
  ZdLibraryLoadBegins();
  try {
    std::thread([] {
      struct Ended {
        ~Ended() { ZdLibraryLoadEnds(); }
      } ended;
      // The library SDL opens for an OpenGL window, with SDL's flags, and Mesa's driver beside
      // it, with the flags of Mesa's own loader: the process keeps them, and the window's
      // start finds them loaded (the dynamic loader knows a file again by its identity, and
      // Mesa's drivers are one file under several names). Nothing else happens here: without
      // these files the window's start reports what it finds, as before.
      void* gl = ::dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
      if (gl == nullptr) return;
      link_map* map = nullptr;
      if (::dlinfo(gl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return;
      std::string folder = map->l_name;
      const std::size_t slash = folder.rfind('/');
      if (slash == std::string::npos) return;
      folder.resize(slash);
      const std::string driver = folder + "/dri/swrast_dri.so";
      if (::access(driver.c_str(), R_OK) != 0) return;
      // The vendor library that OpenGL's dispatch opens (by its own flags) for Mesa, then the driver.
      ::dlopen("libGLX_mesa.so.0", RTLD_LAZY | RTLD_LOCAL);
      ::dlopen(driver.c_str(), RTLD_NOW | RTLD_GLOBAL);
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the window's start loads them itself.
    ZdLibraryLoadEnds();
  }
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU, HINSTANCE instance, LPVOID) {
  if (!className || IsAtom(className)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* window = new Window;
  {
    std::lock_guard guard(Lock());
    auto it = Classes().find(FoldName(Text(className)));
    if (it == Classes().end()) {
      delete window;
      SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
      return nullptr;
    }
    if (!EnsureVideo()) {
      delete window;
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
    window->className = it->second.name;
    window->proc = it->second.proc;
    window->instance = instance;
    window->title = Text(title);
    window->style = style;
    window->exStyle = exStyle;
    window->thread = std::this_thread::get_id();
    window->threadId = CurrentThreadId();
    width = std::max(width, 1);
    height = std::max(height, 1);
    if ((style & WS_CHILD) && FromHandle(parent)) {
      // A control lives inside its parent's SDL window.
      window->parent = parent;
      static std::uintptr_t nextChild = 0x10002;
      window->handle = nextChild;
      nextChild += 4;
      window->rect = {x, y, x + width, y + height};
      window->visible = (style & WS_VISIBLE) != 0;
      Windows().push_back(window);
    }
  }
  if (window->parent) {
    HWND handle = ToHandle(window);
    CallProc(handle, WM_CREATE, 0, 0);
    return handle;
  }
  {
    std::lock_guard guard(Lock());
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (windowsUseOpenGl) flags |= SDL_WINDOW_OPENGL;
    window->sdl = SDL_CreateWindow(Utf8(title).c_str(), x, y, width, height, flags);
    if (!window->sdl) {
      // Video drivers without OpenGL (SDL's dummy driver, some offscreen set-ups) still give
      // a plain window: the game runs, and whatever draws through OpenGL finds no context.
      window->sdl = SDL_CreateWindow(Utf8(title).c_str(), x, y, width, height,
                                     flags & ~static_cast<Uint32>(SDL_WINDOW_OPENGL));
    }
    if (!window->sdl) {
      delete window;
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
    ZdKeepThreadLocalLibrariesLoaded();
    // The program's window (the first made) has its close looked for while the video thread
    // is at work.
    WatchForUnheardClose(window->sdl);
    window->sdlId = SDL_GetWindowID(window->sdl);
    ApplyFullScreenForm(window);
    static std::uintptr_t nextHandle = 0x10000;
    window->handle = nextHandle;
    nextHandle += 4;
    window->rect = {x, y, x + width, y + height};
    ApplyStyleToSdl(window);
    Windows().push_back(window);
    Queues()[window->threadId];
    ZdAcquireInstanceLock(window->className);
  }
  HWND handle = ToHandle(window);
  CallProc(handle, WM_CREATE, 0, 0);
  if (style & WS_VISIBLE) ShowWindow(handle, (style & WS_MAXIMIZE) ? SW_MAXIMIZE : SW_SHOW);
  return handle;
}

BOOL DestroyWindow(HWND handle) {
  // Controls go first, as their parent's WM_DESTROY may still read them.
  std::vector<HWND> children;
  {
    std::lock_guard guard(Lock());
    for (auto* window : Windows()) {
      if (window->parent == handle && handle != nullptr && !window->destroying) children.push_back(ToHandle(window));
    }
  }
  for (HWND child : children) DestroyWindow(child);
  {
    std::lock_guard guard(Lock());
    Window* window = FromHandle(handle);
    if (!window || window->destroying) {
      SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE
      return FALSE;
    }
    window->destroying = true;
  }
  CallProc(handle, WM_DESTROY, 0, 0);
  CallProc(handle, WM_NCDESTROY, 0, 0);
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window) return TRUE;
  auto& all = Windows();
  all.erase(std::remove(all.begin(), all.end(), window), all.end());
  auto& timers = Timers();
  timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == handle; }),
               timers.end());
  bool classStillUsed = false;
  for (auto* other : all) classStillUsed |= FoldName(other->className) == FoldName(window->className);
  if (!classStillUsed && !window->parent) ZdReleaseInstanceLock(window->className);
  if (Window* parent = FromHandle(window->parent)) parent->invalid = true;
  // Messages still queued for the window are dropped, as Windows does.
  for (auto& [id, queue] : Queues()) {
    auto& q = queue.messages;
    for (auto it = q.begin(); it != q.end();) {
      if (it->msg.hwnd == handle && !it->sent) {
        it = q.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (window->sdl) {
    ForgetUnheardClose(window->sdl);
    SDL_DestroyWindow(window->sdl);
  }
  if (gFocus == handle) gFocus = nullptr;
  window->magic = 0;
  delete window;
  return TRUE;
}

BOOL IsWindow(HWND handle) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  return window && !window->destroying ? TRUE : FALSE;
}

BOOL ShowWindow(HWND handle, int command) {
  bool notifyShow = false;
  {
    std::lock_guard guard(Lock());
    Window* window = FromHandle(handle);
    if (!window) return FALSE;
    if (window->parent) {
      bool was = window->visible;
      window->visible = command != SW_HIDE;
      window->style = window->visible ? (window->style | WS_VISIBLE) : (window->style & ~WS_VISIBLE);
      if (Window* parent = FromHandle(window->parent)) parent->invalid = true;
      return was ? TRUE : FALSE;
    }
    notifyShow = window->dialog && window->visible != (command != SW_HIDE);
  }
  // A dialog hears of its showing before it appears (it may still size itself then).
  if (notifyShow) CallProc(handle, WM_SHOWWINDOW, command != SW_HIDE ? 1 : 0, 0);
  bool wasVisible = false;
  WPARAM sizeKind = SIZE_RESTORED;
  bool sized = false;
  RECT rect{}, before{};
  {
    std::lock_guard guard(Lock());
    Window* window = FromHandle(handle);
    if (!window) return FALSE;
    wasVisible = window->visible;
    before = window->rect;
    switch (command) {
      case SW_HIDE:
        SDL_HideWindow(window->sdl);
        window->visible = false;
        window->style &= ~WS_VISIBLE;
        break;
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
        SDL_ShowWindow(window->sdl);
        SDL_MinimizeWindow(window->sdl);
        window->visible = true;
        window->minimized = true;
        window->style |= WS_VISIBLE;
        sized = true;
        sizeKind = SIZE_MINIMIZED;
        break;
      case SW_MAXIMIZE:
        // The window takes the work area of its display, as a maximized window does. The
        // stand-in gives it that rectangle itself: without a window manager nobody acts on
        // SDL's maximize request, and a window manager that does refines it later through its
        // own size events.
        SDL_ShowWindow(window->sdl);
        if (!window->maximized) window->restoreRect = window->rect;
        window->rect = WorkAreaOf(window);
        PlaceSdlWindow(window, window->rect);
        SDL_MaximizeWindow(window->sdl);
        window->visible = true;
        window->maximized = true;
        window->minimized = false;
        window->style |= WS_VISIBLE | WS_MAXIMIZE;
        sized = true;
        sizeKind = SIZE_MAXIMIZED;
        break;
      case SW_RESTORE:
        SDL_ShowWindow(window->sdl);
        SDL_RestoreWindow(window->sdl);
        if (window->maximized) {
          window->rect = window->restoreRect;
          PlaceSdlWindow(window, window->rect);
        }
        window->visible = true;
        sized = window->maximized || window->minimized;
        window->minimized = window->maximized = false;
        window->style = (window->style | WS_VISIBLE) & ~WS_MAXIMIZE;
        break;
      default:
        SDL_ShowWindow(window->sdl);
        window->visible = true;
        window->style |= WS_VISIBLE;
        break;
    }
    if (window->visible) window->invalid = true;
    rect = window->rect;
  }
  if (rect.left != before.left || rect.top != before.top) {
    CallProc(handle, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
  }
  if (sized) {
    LPARAM size = sizeKind == SIZE_MINIMIZED ? 0 : MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top);
    CallProc(handle, WM_SIZE, sizeKind, size);
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND handle) {
  bool paint = false;
  {
    std::lock_guard guard(Lock());
    Window* window = FromHandle(handle);
    if (!window) return FALSE;
    paint = window->invalid && window->visible;
  }
  if (paint) CallProc(handle, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL InvalidateRect(HWND handle, const RECT*, BOOL) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window) return FALSE;
  window->invalid = true;
  if (Window* parent = FromHandle(window->parent)) parent->invalid = true;
  return TRUE;
}

HWND GetParent(HWND handle) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  return window ? window->parent : nullptr;
}

HWND SetFocus(HWND handle) {
  std::lock_guard guard(Lock());
  HWND previous = gFocus;
  Window* window = FromHandle(handle);
  if (!window) return previous;
  gFocus = handle;
  Window* top = window;
  while (top->parent && FromHandle(top->parent)) top = FromHandle(top->parent);
  if (top->sdl && top->visible) SDL_SetWindowInputFocus(top->sdl);
  return previous;
}

HWND GetFocus() {
  std::lock_guard guard(Lock());
  return FromHandle(gFocus) ? gFocus : nullptr;
}

void ZdSetDialogWindowTraits(HWND handle, int minTrackWidth, int minTrackHeight) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window) return;
  window->dialog = true;
  window->minTrackWidth = std::max(minTrackWidth, 0);
  window->minTrackHeight = std::max(minTrackHeight, 0);
  if (window->sdl) SDL_SetWindowMinimumSize(window->sdl, std::max(minTrackWidth, 1), std::max(minTrackHeight, 1));
}

BOOL BringWindowToTop(HWND handle) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window) return FALSE;
  if (window->visible) SDL_RaiseWindow(window->sdl);
  return TRUE;
}

BOOL SetForegroundWindow(HWND handle) { return BringWindowToTop(handle); }

HWND GetForegroundWindow() {
  std::lock_guard guard(Lock());
  for (auto* window : Windows()) {
    if (window->sdl && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_INPUT_FOCUS)) return ToHandle(window);
  }
  return nullptr;
}

HWND SetActiveWindow(HWND handle) {
  HWND previous = GetForegroundWindow();
  BringWindowToTop(handle);
  return previous;
}

HWND GetDesktopWindow() {
  static int desktop;
  return reinterpret_cast<HWND>(&desktop);
}

HWND FindWindowW(LPCWSTR className, LPCWSTR title) {
  std::u16string wantClass = className && !IsAtom(className) ? FoldName(Text(className)) : u"";
  if (wantClass == u"shell_traywnd") return TaskbarHandle();
  std::u16string wantTitle = Text(title);
  {
    std::lock_guard guard(Lock());
    for (auto* window : Windows()) {
      if (window->destroying) continue;
      if (!wantClass.empty() && FoldName(window->className) != wantClass) continue;
      if (title && window->title != wantTitle) continue;
      return ToHandle(window);
    }
  }
  if (!wantClass.empty() && !title && ZdIsInstanceLockHeldElsewhere(Text(className))) {
    static int foreign;
    return reinterpret_cast<HWND>(&foreign);
  }
  return nullptr;
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL) {
  if (!IsWindow(handle)) return FALSE;
  MoveAndNotify(handle, x, y, width, height, true, true);
  return TRUE;
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  {
    std::lock_guard guard(Lock());
    Window* window = FromHandle(handle);
    if (!window) return FALSE;
    if (!(flags & SWP_NOZORDER)) {
      if (insertAfter == HWND_TOPMOST) window->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) window->exStyle &= ~WS_EX_TOPMOST;
    }
    if (flags & SWP_FRAMECHANGED) ApplyStyleToSdl(window);
    else SDL_SetWindowAlwaysOnTop(window->sdl, (window->exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
  }
  MoveAndNotify(handle, x, y, width, height, !(flags & SWP_NOMOVE), !(flags & SWP_NOSIZE));
  if (flags & SWP_SHOWWINDOW) ShowWindow(handle, SW_SHOW);
  return TRUE;
}

BOOL GetClientRect(HWND handle, RECT* rect) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window || !rect) return FALSE;
  *rect = {0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  return TRUE;
}

BOOL GetWindowRect(HWND handle, RECT* rect) {
  if (handle != nullptr && handle == TaskbarHandle()) return rect && TaskbarRect(rect) ? TRUE : FALSE;
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window || !rect) return FALSE;
  *rect = window->rect;
  return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD) { return rect ? TRUE : FALSE; }

LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWL_STYLE: {
      old = static_cast<LONG>(window->style);
      window->style = static_cast<DWORD>(value);
      ApplyStyleToSdl(window);
      ApplyFullScreenForm(window);
      bool show = (window->style & WS_VISIBLE) != 0;
      if (show != window->visible) {
        show ? SDL_ShowWindow(window->sdl) : SDL_HideWindow(window->sdl);
        window->visible = show;
      }
      break;
    }
    case GWL_EXSTYLE:
      old = static_cast<LONG>(window->exStyle);
      window->exStyle = static_cast<DWORD>(value);
      ApplyStyleToSdl(window);
      ApplyFullScreenForm(window);
      break;
    case GWLP_USERDATA:
      old = window->userData;
      window->userData = value;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      break;
  }
  return old;
}

LONG_PTR GetWindowLongPtrW(HWND handle, int index) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(window->style);
    case GWL_EXSTYLE: return static_cast<LONG>(window->exStyle);
    case GWLP_USERDATA: return window->userData;
    default: return 0;
  }
}

LONG SetWindowLongW(HWND handle, int index, LONG value) {
  LONG_PTR wide = index == GWL_STYLE || index == GWL_EXSTYLE ? static_cast<LONG_PTR>(static_cast<DWORD>(value)) : value;
  return static_cast<LONG>(SetWindowLongPtrW(handle, index, wide));
}
LONG GetWindowLongW(HWND handle, int index) { return static_cast<LONG>(GetWindowLongPtrW(handle, index)); }

ULONG_PTR SetClassLongPtrW(HWND handle, int index, LONG_PTR value) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window) return 0;
  auto it = Classes().find(FoldName(window->className));
  if (it == Classes().end()) return 0;
  ULONG_PTR old = 0;
  if (index == GCL_HICON) {
    old = reinterpret_cast<ULONG_PTR>(it->second.icon);
    it->second.icon = reinterpret_cast<HICON>(value);
  } else if (index == GCL_HCURSOR) {
    old = reinterpret_cast<ULONG_PTR>(it->second.cursor);
    it->second.cursor = reinterpret_cast<HCURSOR>(value);
  }
  return old;
}

BOOL SetWindowTextW(HWND handle, LPCWSTR text) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window) return FALSE;
  window->title = Text(text);
  SDL_SetWindowTitle(window->sdl, Utf8(text).c_str());
  return TRUE;
}

int GetWindowTextW(HWND handle, LPWSTR buffer, int size) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window || !buffer || size <= 0) return 0;
  int n = static_cast<int>(std::min<size_t>(window->title.size(), static_cast<size_t>(size - 1)));
  std::copy_n(window->title.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

BOOL ClientToScreen(HWND handle, POINT* point) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window || !point) return FALSE;
  point->x += window->rect.left;
  point->y += window->rect.top;
  return TRUE;
}

BOOL ScreenToClient(HWND handle, POINT* point) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window || !point) return FALSE;
  point->x -= window->rect.left;
  point->y -= window->rect.top;
  return TRUE;
}

DWORD GetWindowThreadProcessId(HWND handle, DWORD* processId) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window) return 0;
  if (processId) *processId = static_cast<DWORD>(::getpid());
  return window->threadId;
}

BOOL IsIconic(HWND handle) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  return window && window->minimized ? TRUE : FALSE;
}

BOOL IsZoomed(HWND handle) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  return window && window->maximized ? TRUE : FALSE;
}

SDL_Window* ZdGetSdlWindow(HWND handle) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  return window ? window->sdl : nullptr;
}
