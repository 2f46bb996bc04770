// The message queue: posted and sent messages per thread, WM_QUIT, WM_PAINT when nothing else
// waits, timers, and the pump that hands SDL's events to their translation (User32Events.cpp).
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/base/LastError.h"
#include "platform/base/QuitRequest.h"
#include "platform/kernel32/Kernel32Thread.h"
#include "platform/kernel32/Kernel32Time.h"
#include "platform/user32/QuitSignals.h"
#include "platform/user32/UnheardClose.h"
#include "platform/user32/User32Internal.h"
#include "platform/user32/User32WindowWait.h"

using namespace zd_user32;

namespace {

DWORD (*gClock)() = nullptr;

std::map<int, std::function<void(const SDL_Event&)>>& Listeners() {
  static std::map<int, std::function<void(const SDL_Event&)>> listeners;
  return listeners;
}

bool InFilter(UINT message, UINT low, UINT high) {
  if (low == 0 && high == 0) return true;
  return message >= low && message <= high;
}

bool WindowMatches(HWND wanted, HWND actual) {
  if (wanted == nullptr) return true;  // any window of the thread, and thread messages
  if (wanted == HWND_THREAD_MESSAGES) return actual == nullptr;
  return wanted == actual;
}

}  // namespace

namespace zd_user32 {

void PostFromEvent(Window* window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{ToHandle(window), message, wParam, lParam, ZdUser32Now(), {}};
  bool sent = message == WM_ACTIVATE || message == WM_ACTIVATEAPP || message == WM_SETFOCUS ||
              message == WM_KILLFOCUS || message == WM_SIZE || message == WM_MOVE;
  if (!sent) {
    PostToQueue(window->threadId, msg);
    return;
  }
  auto& queue = Queues()[window->threadId];
  Message entry;
  entry.msg = msg;
  entry.sent = true;
  queue.messages.push_back(entry);
  WakeQueue(queue);
}

}  // namespace zd_user32

namespace {

// The SDL event that only ends a thread's wait in SDL; (Uint32)-1 when SDL had none left.
Uint32 WakeEventType() {
  static const Uint32 type = SDL_RegisterEvents(1);
  return type;
}

}  // namespace

namespace zd_user32 {

void WakeVideoThreadWait() {
  // The video thread's wait ends on its wake descriptor, or, when it waits in SDL, on an
  // event pushed from any thread (the pump drops it again).
  WakeWindowInputWait();
  if (WakeEventType() == static_cast<Uint32>(-1)) return;
  SDL_Event wake{};
  wake.type = WakeEventType();
  SDL_PushEvent(&wake);
}

void WakeQueue(ThreadQueue& queue) {
  queue.wake.notify_all();
  if (!queue.sdlWaiter) return;
  queue.sdlWaiter = false;
  WakeVideoThreadWait();
}

void PostToQueue(DWORD threadId, const MSG& msg) {
  std::lock_guard guard(Lock());
  auto& queue = Queues()[threadId];
  Message entry;
  entry.msg = msg;
  queue.messages.push_back(entry);
  WakeQueue(queue);
}

}  // namespace zd_user32

void ZdUser32SetClock(DWORD (*clock)()) { gClock = clock; }
// The process clock of the kernel stand-in, so a simulated clock drives message times and timers.
DWORD ZdUser32Now() { return gClock ? gClock() : timeGetTime(); }

int ZdAddSdlEventListener(std::function<void(const SDL_Event&)> listener) {
  std::lock_guard guard(Lock());
  static int next = 1;
  Listeners()[next] = std::move(listener);
  return next++;
}

void ZdRemoveSdlEventListener(int id) {
  std::lock_guard guard(Lock());
  Listeners().erase(id);
}

namespace {

// Whether the window system is worth a look now. SDL's look reads the X connection anew for
// each kind of event it checks, several system calls each time, and a thread that pumps again
// and again (a frame's last microseconds are spun on the pump) would pay them at every turn:
// the connection is read at most once a millisecond, unless SDL already holds events (those
// pushed from other threads, or read in by a wait for events) to hand out. Under the simulated
// clock every pump looks, as the tests that drive it expect.
thread_local std::chrono::steady_clock::time_point lastLook{};

bool LookAtWindowSystem() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  // A termination request waits for this look (QuitSignals.h).
  if (QuitSignalWaiting()) {
    lastLook = now;
    return true;
  }
  if (!ZdClockIsSimulated() && now - lastLook < std::chrono::milliseconds(1) &&
      !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
    return false;
  lastLook = now;
  return true;
}

}  // namespace

void ZdPumpSdlEvents() {
  if (!IsVideoThread()) return;
  NoteVideoThreadLook();
  if (!LookAtWindowSystem()) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == WakeEventType()) continue;
    TranslateSdlEvent(event);
    std::vector<std::function<void(const SDL_Event&)>> listeners;
    {
      std::lock_guard guard(Lock());
      for (auto& [id, fn] : Listeners()) listeners.push_back(fn);
    }
    for (auto& fn : listeners) fn(event);
  }
  // A termination request closes the program's first window, as SDL's quit event would; one
  // that came before the window waits for it.
  if (QuitSignalWaiting()) {
    std::lock_guard guard(Lock());
    if (!Windows().empty() && TakeQuitSignal()) {
      ZdNoteQuitRequest();
      PostFromEvent(Windows().front(), WM_CLOSE, 0, 0);
    }
  }
}

namespace {

// Due timers of the calling thread become WM_TIMER messages (one per timer at most).
void QueueDueTimers(DWORD threadId) {
  std::lock_guard guard(Lock());
  DWORD now = ZdUser32Now();
  auto& queue = Queues()[threadId];
  for (auto& timer : Timers()) {
    if (timer.threadId != threadId) continue;
    if (static_cast<int32_t>(now - timer.due) < 0) continue;
    bool pending = false;
    for (auto& m : queue.messages) {
      pending |= m.msg.message == WM_TIMER && m.msg.hwnd == timer.window && m.msg.wParam == timer.id;
    }
    if (pending) continue;
    timer.due = now + timer.elapse;
    Message entry;
    entry.msg = {timer.window, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc), now, {}};
    queue.messages.push_back(entry);
  }
}

// Messages sent from other threads run here, while their sender waits.
void RunSentMessages(DWORD threadId) {
  for (;;) {
    Message entry;
    {
      std::lock_guard guard(Lock());
      auto& q = Queues()[threadId].messages;
      auto it = std::find_if(q.begin(), q.end(), [](const Message& m) { return m.sent; });
      if (it == q.end()) return;
      entry = *it;
      q.erase(it);
    }
    if (entry.msg.message == WM_SIZING && !entry.result) {
      RECT rect = entry.proposed;
      CallProc(entry.msg.hwnd, WM_SIZING, entry.msg.wParam, reinterpret_cast<LPARAM>(&rect));
      // The window takes the size the procedure left; a correction goes back to the desktop.
      MoveWindow(entry.msg.hwnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
      continue;
    }
    LRESULT result = CallProc(entry.msg.hwnd, entry.msg.message, entry.msg.wParam, entry.msg.lParam);
    if (!entry.result) continue;  // sent by the system, nobody waits for the answer
    std::lock_guard guard(Lock());
    *entry.result = result;
    *entry.done = true;
    for (auto& [id, queue] : Queues()) queue.wake.notify_all();
  }
}

// One look at the queue: a posted message, else WM_QUIT, else WM_PAINT of an invalid window.
bool TakeMessage(MSG* msg, HWND window, UINT low, UINT high, bool remove) {
  DWORD threadId = CurrentThreadId();
  ZdPumpSdlEvents();
  RunSentMessages(threadId);
  QueueDueTimers(threadId);
  std::lock_guard guard(Lock());
  auto& queue = Queues()[threadId];
  for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
    if (it->sent) continue;
    if (!WindowMatches(window, it->msg.hwnd) || !InFilter(it->msg.message, low, high)) continue;
    *msg = it->msg;
    if (remove) queue.messages.erase(it);
    return true;
  }
  if (queue.quitPosted && (window == nullptr || window == HWND_THREAD_MESSAGES) && InFilter(WM_QUIT, low, high)) {
    *msg = {nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, ZdUser32Now(), {}};
    if (remove) queue.quitPosted = false;
    return true;
  }
  if (InFilter(WM_PAINT, low, high) && window != HWND_THREAD_MESSAGES) {
    for (auto* w : Windows()) {
      if (w->threadId != threadId || !w->invalid || !w->visible || w->destroying) continue;
      if (!WindowMatches(window, ToHandle(w))) continue;
      *msg = {ToHandle(w), WM_PAINT, 0, 0, ZdUser32Now(), {}};
      return true;  // stays until BeginPaint validates the window
    }
  }
  return false;
}

}  // namespace

BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  if (!msg) return FALSE;
  return TakeMessage(msg, window, filterMin, filterMax, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
  if (!msg) return -1;
  DWORD threadId = CurrentThreadId();
  for (;;) {
    if (TakeMessage(msg, window, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    if (IsVideoThread()) {
      SDL_WaitEventTimeout(nullptr, 5);
    } else {
      std::unique_lock guard(Lock());
      Queues()[threadId].wake.wait_for(guard, std::chrono::milliseconds(5));
    }
  }
}

namespace {

// Whether PeekMessage would find something for the thread (lock held); otherwise `timeout` is
// shortened to the thread's next timer.
bool MessageWaiting(DWORD threadId, const ThreadQueue& queue, DWORD& timeout) {
  if (!queue.messages.empty() || queue.quitPosted) return true;
  for (auto* w : Windows()) {
    if (w->threadId == threadId && w->invalid && w->visible && !w->destroying) return true;
  }
  const DWORD now = ZdUser32Now();
  for (const auto& timer : Timers()) {
    if (timer.threadId != threadId) continue;
    const auto left = static_cast<std::int32_t>(timer.due - now);
    if (left <= 0) return true;
    timeout = std::min(timeout, static_cast<DWORD>(left));
  }
  return false;
}

}  // namespace

namespace {

// The wait of MsgWaitForMultipleObjects for no handles, in microseconds (-1: without end). The
// time counts from the call: the deadline is taken once, before the look at the queue.
DWORD WaitForThreadMessages(std::int64_t timeoutUs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  // A year is as good as no end here, and start + the time cannot overflow.
  timeoutUs = std::min<std::int64_t>(timeoutUs, std::int64_t{1} << 45);
  const DWORD threadId = CurrentThreadId();
  const bool simulated = ZdClockIsSimulated();
  void* connection = nullptr;
  {
    std::unique_lock guard(Lock());
    auto& queue = Queues()[threadId];
    // The thread's next timer shortens the wait; timers count whole milliseconds.
    DWORD timerMs = INFINITE;
    if (MessageWaiting(threadId, queue, timerMs)) return WAIT_OBJECT_0;
    if (timerMs != INFINITE && (timeoutUs < 0 || static_cast<std::int64_t>(timerMs) * 1000 < timeoutUs))
      timeoutUs = static_cast<std::int64_t>(timerMs) * 1000;
    if (!simulated && !IsVideoThread()) {
      const auto waiting = [&] {
        DWORD unused = INFINITE;
        return MessageWaiting(threadId, queue, unused);
      };
      if (timeoutUs < 0) {
        queue.wake.wait(guard, waiting);
        return WAIT_OBJECT_0;
      }
      return queue.wake.wait_for(guard, std::chrono::microseconds(timeoutUs), waiting) ? WAIT_OBJECT_0
                                                                                       : WAIT_TIMEOUT;
    }
    // The window system's input arrives on its connection: the video thread waits there, and
    // a message from another thread wakes it (WakeQueue).
    queue.sdlWaiter = !simulated;
    if (!simulated)
      for (Window* window : Windows())
        if (window->sdl != nullptr && (connection = WindowSystemConnection(window->sdl)) != nullptr) break;
  }
  bool input = false;
  if (simulated) {
    // The simulated clock moves by the time, in whole milliseconds.
    const std::int64_t ms = timeoutUs < 0 ? -1 : std::min<std::int64_t>((timeoutUs + 999) / 1000, 0x7FFFFFFF);
    Sleep(ms < 0 ? INFINITE : static_cast<DWORD>(ms));
  } else {
    input = WaitForWindowInput(
        connection, timeoutUs < 0 ? Clock::time_point::max() : start + std::chrono::microseconds(timeoutUs));
    // The wait read the window system last; what it found there (still in Xlib's queue, not
    // yet in SDL's) is for the next pump to take.
    lastLook = input ? Clock::time_point{} : Clock::now();
  }
  std::lock_guard guard(Lock());
  auto& queue = Queues()[threadId];
  queue.sdlWaiter = false;
  DWORD unused = INFINITE;
  return input || MessageWaiting(threadId, queue, unused) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // namespace

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
  static_cast<void>(handles);
  static_cast<void>(waitAll);
  static_cast<void>(wakeMask);
  if (count != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return WaitForThreadMessages(
      milliseconds == INFINITE ? -1 : static_cast<std::int64_t>(std::min<DWORD>(milliseconds, 0x7FFFFFFF)) * 1000);
}

DWORD ZdMsgWaitMicroseconds(std::int64_t microseconds) {
  return WaitForThreadMessages(microseconds < 0 ? 0 : microseconds);
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  // Printable characters arrive through SDL text input as WM_CHAR; the keys that type a
  // control character get theirs here.
  WPARAM ch = 0;
  switch (msg->wParam) {
    case 0x08: ch = 0x08; break;
    case 0x09: ch = 0x09; break;
    case 0x0D: ch = 0x0D; break;
    case 0x1B: ch = 0x1B; break;
    default:
      if (msg->wParam >= 'A' && msg->wParam <= 'Z' && (SDL_GetModState() & KMOD_CTRL)) ch = msg->wParam - 'A' + 1;
      break;
  }
  if (ch == 0) return FALSE;
  std::lock_guard guard(Lock());
  Window* window = FromHandle(msg->hwnd);
  if (!window) return FALSE;
  PostFromEvent(window, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, ch, msg->lParam);
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, ZdUser32Now());
    return 0;
  }
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard guard(Lock());
  if (!handle) {
    PostToQueue(CurrentThreadId(), {nullptr, message, wParam, lParam, ZdUser32Now(), {}});
    return TRUE;
  }
  Window* window = FromHandle(handle);
  if (!window) return FALSE;
  PostToQueue(window->threadId, {handle, message, wParam, lParam, ZdUser32Now(), {}});
  return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  PostToQueue(threadId, {nullptr, message, wParam, lParam, ZdUser32Now(), {}});
  return TRUE;
}

LRESULT SendMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD target = 0;
  {
    std::lock_guard guard(Lock());
    Window* window = FromHandle(handle);
    if (!window) return 0;
    target = window->threadId;
  }
  if (target == CurrentThreadId()) return CallProc(handle, message, wParam, lParam);
  // Another thread's window: queue it as a sent message and wait until that thread runs it.
  LRESULT result = 0;
  bool done = false;
  std::unique_lock guard(Lock());
  Message entry;
  entry.msg = {handle, message, wParam, lParam, ZdUser32Now(), {}};
  entry.sent = true;
  entry.result = &result;
  entry.done = &done;
  auto& queue = Queues()[target];
  queue.messages.push_back(entry);
  WakeQueue(queue);
  while (!done) {
    queue.wake.wait_for(guard, std::chrono::milliseconds(5));
    if (!FromHandle(handle)) {
      // The window went away before it answered: drop the request.
      auto& q = queue.messages;
      for (auto it = q.begin(); it != q.end(); ++it) {
        if (it->done == &done) {
          q.erase(it);
          break;
        }
      }
      break;
    }
  }
  return result;
}

void PostQuitMessage(int exitCode) {
  std::lock_guard guard(Lock());
  auto& queue = Queues()[CurrentThreadId()];
  queue.quitPosted = true;
  queue.quitCode = exitCode;
  WakeQueue(queue);
}

LRESULT DefWindowProcW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(handle);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) return SendMessageW(handle, WM_CLOSE, 0, 0);
      if ((wParam & 0xFFF0) == SC_MINIMIZE) ShowWindow(handle, SW_MINIMIZE);
      if ((wParam & 0xFFF0) == SC_MAXIMIZE) ShowWindow(handle, SW_MAXIMIZE);
      // Back from maximized or minimized to the rectangle the window had before.
      if ((wParam & 0xFFF0) == SC_RESTORE) ShowWindow(handle, SW_RESTORE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(handle, &paint);
      EndPaint(handle, &paint);
      return 0;
    }
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_SETCURSOR: {
      std::lock_guard guard(Lock());
      Window* window = FromHandle(handle);
      if (window && LOWORD(static_cast<DWORD_PTR>(lParam)) == HTCLIENT) {
        auto it = Classes().find(FoldName(window->className));
        if (it != Classes().end() && it->second.cursor) SetCursor(it->second.cursor);
      }
      return FALSE;
    }
    default:
      return 0;
  }
}

int TranslateAcceleratorW(HWND, HACCEL, MSG*) { return 0; }
// The dialog takes the messages of its own window and of its controls; keyboard navigation
// between controls is not offered (the dialogs here have one button and read-only text).
BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && GetParent(msg->hwnd) != dialog) return FALSE;
  DispatchMessageW(msg);
  return TRUE;
}

UINT_PTR SetTimer(HWND handle, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::lock_guard guard(Lock());
  DWORD threadId = CurrentThreadId();
  if (handle) {
    Window* window = FromHandle(handle);
    if (!window) return 0;
    threadId = window->threadId;
  } else {
    static UINT_PTR nextId = 0x7F00;
    id = nextId++;
  }
  elapse = std::max<UINT>(elapse, 10);
  for (auto& timer : Timers()) {
    if (timer.window == handle && timer.id == id) {
      timer.elapse = elapse;
      timer.proc = proc;
      timer.due = ZdUser32Now() + elapse;
      return handle ? 1 : id;
    }
  }
  Timers().push_back({handle, id, elapse, proc, ZdUser32Now() + elapse, threadId});
  return handle ? 1 : id;
}

BOOL KillTimer(HWND handle, UINT_PTR id) {
  std::lock_guard guard(Lock());
  auto& timers = Timers();
  auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == handle && t.id == id; });
  if (it == timers.end()) return FALSE;
  timers.erase(it);
  // A WM_TIMER already queued for it is dropped too.
  for (auto& [tid, queue] : Queues()) {
    auto& q = queue.messages;
    q.erase(std::remove_if(q.begin(), q.end(),
                           [&](const Message& m) {
                             return m.msg.message == WM_TIMER && m.msg.hwnd == handle && m.msg.wParam == id;
                           }),
            q.end());
  }
  return TRUE;
}

HDC BeginPaint(HWND handle, PAINTSTRUCT* paint) {
  std::lock_guard guard(Lock());
  Window* window = FromHandle(handle);
  if (!window || !paint) return nullptr;
  *paint = {};
  paint->hdc = reinterpret_cast<HDC>(window->handle);
  paint->rcPaint = {0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  window->invalid = false;
  return paint->hdc;
}

BOOL EndPaint(HWND handle, const PAINTSTRUCT*) { return IsWindow(handle); }
