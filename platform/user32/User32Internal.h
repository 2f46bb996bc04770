// Shared state of the user32 stand-in: the window records, classes and message queues.
#pragma once

#include <SDL2/SDL.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "platform/user32/User32.h"

namespace zd_user32 {

inline constexpr std::uint32_t kWindowMagic = 0x5A44574E;  // "ZDWN"

struct WindowClass {
  std::u16string name;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  UINT style = 0;
};

struct Window {
  std::uint32_t magic = kWindowMagic;
  // The handle value: never reused within the process, so a stale handle finds no window.
  std::uintptr_t handle = 0;
  SDL_Window* sdl = nullptr;
  Uint32 sdlId = 0;
  std::u16string className;
  std::u16string title;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR userData = 0;
  std::thread::id thread;
  DWORD threadId = 0;
  RECT rect{};  // client area in screen coordinates; the stand-in's windows have no frame
  RECT restoreRect{};  // the rectangle before a maximize
  // Sizes and positions the program gave SDL whose echo events may still be on their way; an
  // echo is no user action.
  std::deque<std::pair<int, int>> pendingSizes;
  std::deque<std::pair<int, int>> pendingPositions;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool invalid = false;  // WM_PAINT pending
  bool destroying = false;
  bool composing = false;
  // A control: the window it lies in (its rectangle is then in that window's client area).
  HWND parent = nullptr;
  // Dialogs: sent WM_SHOWWINDOW; no size below the minimum tracking size.
  bool dialog = false;
  int minTrackWidth = 0;
  int minTrackHeight = 0;
};

struct Message {
  MSG msg{};
  // Sent from another thread: the sender waits for the result.
  bool sent = false;
  LRESULT* result = nullptr;
  bool* done = nullptr;
  // A user's resize of a resizable window: the size it proposes, offered to the procedure as
  // WM_SIZING before the window takes it.
  RECT proposed{};
};

struct ThreadQueue {
  std::deque<Message> messages;
  bool quitPosted = false;
  int quitCode = 0;
  std::condition_variable_any wake;
  // The video thread is in MsgWaitForMultipleObjects waiting for window input: a message from
  // another thread also wakes it there.
  bool sdlWaiter = false;
};

struct Timer {
  HWND window;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  DWORD due;
  DWORD threadId;
};

// One lock guards everything below; window procedures are always called without it.
std::recursive_mutex& Lock();
std::map<std::u16string, WindowClass>& Classes();  // keyed by the lower-cased name
std::vector<Window*>& Windows();
std::map<DWORD, ThreadQueue>& Queues();
std::vector<Timer>& Timers();

std::u16string FoldName(std::u16string_view name);
Window* FromHandle(HWND window);  // null unless a live window of this process (lock held)
Window* FromSdlId(Uint32 id);
HWND ToHandle(Window* window);
DWORD CurrentThreadId();
bool EnsureVideo();
// The displays the stand-in reports: SDL's, or those a test put in their place
// (ZdOverrideDisplays); and the SDL display whose modes and DPI a reported one has (a display
// beyond SDL's, of a test's split screen, has the first one's).
int ReportedDisplayCount();
int SdlDisplayOf(int display);
// SDL's events are read only on the thread that started SDL video.
bool IsVideoThread();
void PostToQueue(DWORD threadId, const MSG& msg);
// Post a message from an SDL event to the queue of the window's thread (lock held). Activation,
// focus, size and position changes are sent messages on Windows: the procedure gets them inside
// the next PeekMessage or GetMessage, before any posted message, and the caller never sees them.
void PostFromEvent(Window* window, UINT message, WPARAM wParam, LPARAM lParam);
// Wakes the queue's waiters after a message was added to it (lock held).
void WakeQueue(ThreadQueue& queue);
// Ends the video thread's wait for window input, if it waits (any thread, any lock).
void WakeVideoThreadWait();
// Re-reads the SDL window's position and size into the record; returns what changed.
void SyncRectFromSdl(Window* window, bool* moved, bool* sized);
LRESULT CallProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void TranslateSdlEvent(const SDL_Event& event);
void ReleaseAllInstanceLocks();
// The desktop's taskbar, told from the primary display's work area: a pseudo window whose
// rectangle is the strip of the display outside the work area; null when there is none.
HWND TaskbarHandle();
bool TaskbarRect(RECT* rect);
// The work area of the display a window is on, and the whole of that display.
RECT WorkAreaOf(Window* window);
RECT DisplayAreaOf(Window* window);

}  // namespace zd_user32
