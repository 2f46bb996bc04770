// The shared state of the user32 stand-in (User32Internal.h): the lock, the window records,
// classes, queues and timers, the lookups between handles, SDL windows and records, the
// thread that owns SDL's video, and the call of a window's procedure.
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/base/LibraryStateAllocations.h"
#include "platform/user32/QuitSignals.h"
#include "platform/user32/User32Internal.h"

namespace zd_user32 {

std::recursive_mutex& Lock() {
  static std::recursive_mutex lock;
  return lock;
}
std::map<std::u16string, WindowClass>& Classes() {
  static std::map<std::u16string, WindowClass> classes;
  return classes;
}
std::vector<Window*>& Windows() {
  static std::vector<Window*> windows;
  return windows;
}
std::map<DWORD, ThreadQueue>& Queues() {
  static std::map<DWORD, ThreadQueue> queues;
  return queues;
}
std::vector<Timer>& Timers() {
  static std::vector<Timer> timers;
  return timers;
}

std::u16string FoldName(std::u16string_view name) {
  std::u16string folded(name);
  for (auto& c : folded) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return folded;
}

Window* FromHandle(HWND handle) {
  auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value == 0) return nullptr;
  for (auto* window : Windows()) {
    if (window->handle == value) return window;
  }
  return nullptr;
}

Window* FromSdlId(Uint32 id) {
  if (id == 0) return nullptr;  // controls have no SDL window
  for (auto* window : Windows()) {
    if (window->sdlId == id) return window;
  }
  return nullptr;
}

HWND ToHandle(Window* window) { return reinterpret_cast<HWND>(window->handle); }

DWORD CurrentThreadId() {
  // Asked at every look at a message queue: the system call is made once per thread.
  static thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

namespace {
std::thread::id gVideoThread;
}

// SDL's video and its events belong to the thread that starts them; only the process's main
// thread starts them, so a query from a worker thread cannot take the events away from it.
bool EnsureVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  if (static_cast<pid_t>(::syscall(SYS_gettid)) != ::getpid()) return false;
  // SDL's quit event then comes only from outside requests (Ctrl+C, a termination signal),
  // never as an echo of the last window closing, which already arrives as WM_CLOSE.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  {
    ZdLibraryStateAllocations libraryState;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  }
  // The program's handler of termination requests stays in front of whatever SDL put in place
  // (nothing, where the handler came first).
  WatchQuitSignals();
  gVideoThread = std::this_thread::get_id();
  return true;
}

bool IsVideoThread() { return SDL_WasInit(SDL_INIT_VIDEO) && std::this_thread::get_id() == gVideoThread; }

void SyncRectFromSdl(Window* window, bool* moved, bool* sized) {
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window->sdl, &x, &y);
  SDL_GetWindowSize(window->sdl, &w, &h);
  RECT old = window->rect;
  window->rect = {x, y, x + w, y + h};
  if (moved) *moved = old.left != x || old.top != y;
  if (sized) *sized = (old.right - old.left) != w || (old.bottom - old.top) != h;
}

LRESULT CallProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard guard(Lock());
    Window* window = FromHandle(handle);
    if (!window) return 0;
    proc = window->proc;
  }
  return proc ? proc(handle, message, wParam, lParam) : DefWindowProcW(handle, message, wParam, lParam);
}

}  // namespace zd_user32
