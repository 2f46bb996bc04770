// The message queue: posted and sent messages per thread, WM_QUIT, WM_PAINT when nothing else
// waits, timers, and SDL events turned into the window messages they stand for.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/kernel32/Kernel32Thread.h"
#include "platform/kernel32/Kernel32Time.h"
#include "platform/user32/User32Internal.h"
#include "platform/user32/User32WindowWait.h"

using namespace zd_user32;

namespace {

DWORD (*gClock)() = nullptr;
bool gIgnoreDisplayFocus = false;


std::map<int, std::function<void(const SDL_Event&)>>& Listeners() {
  static std::map<int, std::function<void(const SDL_Event&)>> listeners;
  return listeners;
}

struct ImeState {
  std::u16string composition;
  int cursor = 0;
  std::u16string result;
};
ImeState& Ime() {
  static ImeState state;
  return state;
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

// Post a message from an SDL event to the queue of the window's thread. Activation, focus,
// size and position changes are sent messages on Windows: the procedure gets them inside the
// next PeekMessage or GetMessage, before any posted message, and the caller never sees them.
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

WPARAM VirtualKeyOf(const SDL_Keysym& key) {
  SDL_Scancode sc = key.scancode;
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
  if (sc == SDL_SCANCODE_0) return '0';
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return 0x70 + (sc - SDL_SCANCODE_F1);
  if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return 0x7C + (sc - SDL_SCANCODE_F13);
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return 0x61 + (sc - SDL_SCANCODE_KP_1);
  switch (sc) {
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return 0x0D;
    case SDL_SCANCODE_ESCAPE: return 0x1B;
    case SDL_SCANCODE_BACKSPACE: return 0x08;
    case SDL_SCANCODE_TAB: return 0x09;
    case SDL_SCANCODE_SPACE: return 0x20;
    case SDL_SCANCODE_PAGEUP: return 0x21;
    case SDL_SCANCODE_PAGEDOWN: return 0x22;
    case SDL_SCANCODE_END: return 0x23;
    case SDL_SCANCODE_HOME: return 0x24;
    case SDL_SCANCODE_LEFT: return 0x25;
    case SDL_SCANCODE_UP: return 0x26;
    case SDL_SCANCODE_RIGHT: return 0x27;
    case SDL_SCANCODE_DOWN: return 0x28;
    case SDL_SCANCODE_PRINTSCREEN: return 0x2C;
    case SDL_SCANCODE_INSERT: return 0x2D;
    case SDL_SCANCODE_DELETE: return 0x2E;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return 0x10;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return 0x11;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return 0x12;
    case SDL_SCANCODE_PAUSE: return 0x13;
    case SDL_SCANCODE_CAPSLOCK: return 0x14;
    case SDL_SCANCODE_LGUI: return 0x5B;
    case SDL_SCANCODE_RGUI: return 0x5C;
    case SDL_SCANCODE_APPLICATION: return 0x5D;
    case SDL_SCANCODE_KP_0: return 0x60;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
    case SDL_SCANCODE_KP_PLUS: return 0x6B;
    case SDL_SCANCODE_KP_MINUS: return 0x6D;
    case SDL_SCANCODE_KP_PERIOD: return 0x6E;
    case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x90;
    case SDL_SCANCODE_SCROLLLOCK: return 0x91;
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_GRAVE: return 0xC0;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_BACKSLASH: return 0xDC;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    case SDL_SCANCODE_INTERNATIONAL1: return 0xE2;
    default: return 0;
  }
}

WPARAM MouseKeyFlags(Uint32 buttons) {
  WPARAM flags = 0;
  if (buttons & SDL_BUTTON_LMASK) flags |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) flags |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) flags |= MK_MBUTTON;
  SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) flags |= MK_SHIFT;
  if (mod & KMOD_CTRL) flags |= MK_CONTROL;
  return flags;
}

// An event that reports what the program itself asked for (in order) is only its echo.
bool TakeEcho(std::deque<std::pair<int, int>>& pending, int a, int b) {
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (it->first == a && it->second == b) {
      pending.erase(pending.begin(), it + 1);
      return true;
    }
  }
  return false;
}

void PostClientSize(Window* window, WPARAM kind) {
  PostFromEvent(window, WM_SIZE, kind,
                MAKELPARAM(window->rect.right - window->rect.left, window->rect.bottom - window->rect.top));
}

void TranslateWindowEvent(Window* window, const SDL_WindowEvent& e) {
  bool focus = e.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.event == SDL_WINDOWEVENT_FOCUS_LOST;
  if (focus && gIgnoreDisplayFocus && e.data2 != kZdSyntheticEventMark) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      PostFromEvent(window, WM_ACTIVATEAPP, TRUE, 0);
      PostFromEvent(window, WM_ACTIVATE, MAKELONG(WA_ACTIVE, window->minimized ? 1 : 0), 0);
      PostFromEvent(window, WM_SETFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      PostFromEvent(window, WM_KILLFOCUS, 0, 0);
      PostFromEvent(window, WM_ACTIVATE, MAKELONG(WA_INACTIVE, window->minimized ? 1 : 0), 0);
      PostFromEvent(window, WM_ACTIVATEAPP, FALSE, 0);
      break;
    case SDL_WINDOWEVENT_MOVED: {
      int x = e.data1, y = e.data2;
      if (TakeEcho(window->pendingPositions, x, y)) break;
      if (x == window->rect.left && y == window->rect.top) break;
      int w = window->rect.right - window->rect.left, h = window->rect.bottom - window->rect.top;
      window->rect = {x, y, x + w, y + h};
      PostFromEvent(window, WM_MOVE, 0, MAKELPARAM(x, y));
      break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int w = e.data1, h = e.data2;
      if (w <= 0 || h <= 0) break;
      if (TakeEcho(window->pendingSizes, w, h)) break;
      if (w == window->rect.right - window->rect.left && h == window->rect.bottom - window->rect.top) break;
      if ((window->style & WS_THICKFRAME) && !window->maximized && !window->minimized) {
        // The user dragged the frame: the procedure may correct the size first.
        Message entry;
        entry.msg = {ToHandle(window), WM_SIZING, WMSZ_BOTTOMRIGHT, 0, ZdUser32Now(), {}};
        entry.sent = true;
        entry.proposed = {window->rect.left, window->rect.top, window->rect.left + w, window->rect.top + h};
        auto& queue = Queues()[window->threadId];
        queue.messages.push_back(entry);
        WakeQueue(queue);
        break;
      }
      window->rect.right = window->rect.left + w;
      window->rect.bottom = window->rect.top + h;
      PostClientSize(window, window->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
      break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
      if (!window->minimized) {
        window->minimized = true;
        PostFromEvent(window, WM_SIZE, SIZE_MINIMIZED, 0);
      }
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      window->minimized = false;
      window->maximized = true;
      SyncRectFromSdl(window, nullptr, nullptr);
      PostClientSize(window, SIZE_MAXIMIZED);
      break;
    case SDL_WINDOWEVENT_RESTORED:
      window->minimized = false;
      window->maximized = false;
      SyncRectFromSdl(window, nullptr, nullptr);
      PostClientSize(window, SIZE_RESTORED);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      window->invalid = true;
      break;
    case SDL_WINDOWEVENT_CLOSE:
      PostFromEvent(window, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

void PostUnits(Window* window, UINT message, const std::u16string& text) {
  for (char16_t unit : text) PostFromEvent(window, message, unit, 1);
}

Window* FocusWindow() {
  SDL_Window* focus = SDL_GetKeyboardFocus();
  if (focus) {
    if (Window* window = FromSdlId(SDL_GetWindowID(focus))) return window;
  }
  return Windows().empty() ? nullptr : Windows().front();
}

}  // namespace

namespace {

// The SDL event that only ends a thread's wait in SDL; (Uint32)-1 when SDL had none left.
Uint32 WakeEventType() {
  static const Uint32 type = SDL_RegisterEvents(1);
  return type;
}

}  // namespace

namespace zd_user32 {

void WakeQueue(ThreadQueue& queue) {
  queue.wake.notify_all();
  if (!queue.sdlWaiter) return;
  // The video thread's wait ends on its wake descriptor, or, when it waits in SDL, on an
  // event pushed from any thread (the pump drops it again).
  queue.sdlWaiter = false;
  WakeWindowInputWait();
  if (WakeEventType() == static_cast<Uint32>(-1)) return;
  SDL_Event wake{};
  wake.type = WakeEventType();
  SDL_PushEvent(&wake);
}

void PostToQueue(DWORD threadId, const MSG& msg) {
  std::lock_guard guard(Lock());
  auto& queue = Queues()[threadId];
  Message entry;
  entry.msg = msg;
  queue.messages.push_back(entry);
  WakeQueue(queue);
}

void TranslateSdlEvent(const SDL_Event& event) {
  std::lock_guard guard(Lock());
  switch (event.type) {
    case SDL_WINDOWEVENT:
      if (Window* window = FromSdlId(event.window.windowID)) TranslateWindowEvent(window, event.window);
      return;
    case SDL_QUIT:
      // A request to end the program from outside (Ctrl+C in the terminal, a termination
      // signal) closes the program's first window as its close button would, so the program
      // ends in its own order.
      if (!Windows().empty()) PostFromEvent(Windows().front(), WM_CLOSE, 0, 0);
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      Window* window = FromSdlId(event.key.windowID);
      if (!window) window = FocusWindow();
      if (!window) return;
      WPARAM vk = VirtualKeyOf(event.key.keysym);
      if (vk == 0) return;
      bool down = event.type == SDL_KEYDOWN;
      bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
      bool system = alt || vk == 0x79;  // F10 and Alt combinations are system keys
      LPARAM lParam = 1;
      if (event.key.repeat || !down) lParam |= 1 << 30;
      if (!down) lParam |= static_cast<LPARAM>(1u << 31);
      if (alt) lParam |= 1 << 29;
      UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
      PostFromEvent(window, message, vk, lParam);
      return;
    }
    case SDL_TEXTINPUT: {
      Window* window = FromSdlId(event.text.windowID);
      if (!window) window = FocusWindow();
      if (!window) return;
      std::u16string text = ZdUtf8ToUtf16(event.text.text);
      if (window->composing) {
        Ime().result = text;
        Ime().composition.clear();
        Ime().cursor = 0;
        window->composing = false;
        PostFromEvent(window, WM_IME_COMPOSITION, text.empty() ? 0 : text[0], GCS_RESULTSTR);
        PostFromEvent(window, WM_IME_ENDCOMPOSITION, 0, 0);
      }
      PostUnits(window, WM_CHAR, text);
      return;
    }
    case SDL_TEXTEDITING: {
      Window* window = FromSdlId(event.edit.windowID);
      if (!window) window = FocusWindow();
      if (!window) return;
      std::u16string text = ZdUtf8ToUtf16(event.edit.text);
      Ime().composition = text;
      Ime().cursor = static_cast<int>(ZdUtf8ToUtf16(std::string(event.edit.text).substr(
                                                        0, static_cast<size_t>(std::max(0, event.edit.start))))
                                          .size());
      if (!text.empty() && !window->composing) {
        window->composing = true;
        PostFromEvent(window, WM_IME_STARTCOMPOSITION, 0, 0);
      }
      if (window->composing) PostFromEvent(window, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
      if (text.empty() && window->composing) {
        window->composing = false;
        PostFromEvent(window, WM_IME_ENDCOMPOSITION, 0, 0);
      }
      return;
    }
    case SDL_MOUSEMOTION: {
      Window* window = FromSdlId(event.motion.windowID);
      if (!window) return;
      LPARAM at = MAKELPARAM(event.motion.x, event.motion.y);
      PostFromEvent(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(ToHandle(window)),
                    MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
      PostFromEvent(window, WM_MOUSEMOVE, MouseKeyFlags(event.motion.state), at);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      Window* window = FromSdlId(event.button.windowID);
      if (!window) return;
      bool down = event.type == SDL_MOUSEBUTTONDOWN;
      UINT message = 0;
      switch (event.button.button) {
        case SDL_BUTTON_LEFT: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        default: return;
      }
      PostFromEvent(window, message, MouseKeyFlags(SDL_GetMouseState(nullptr, nullptr)),
                    MAKELPARAM(event.button.x, event.button.y));
      return;
    }
    case SDL_MOUSEWHEEL: {
      Window* window = FromSdlId(event.wheel.windowID);
      if (!window) return;
      int sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      int x = 0, y = 0;
      SDL_GetGlobalMouseState(&x, &y);
      LPARAM at = MAKELPARAM(x, y);
      WPARAM keys = MouseKeyFlags(SDL_GetMouseState(nullptr, nullptr));
      if (event.wheel.y != 0) {
        auto delta = static_cast<short>(event.wheel.y * WHEEL_DELTA * sign);
        PostFromEvent(window, WM_MOUSEWHEEL, MAKELONG(static_cast<WORD>(keys), static_cast<WORD>(delta)), at);
      }
      if (event.wheel.x != 0) {
        auto delta = static_cast<short>(event.wheel.x * WHEEL_DELTA * sign);
        PostFromEvent(window, WM_MOUSEHWHEEL, MAKELONG(static_cast<WORD>(keys), static_cast<WORD>(delta)), at);
      }
      return;
    }
    case SDL_DISPLAYEVENT: {
      SDL_DisplayMode mode{};
      SDL_GetDesktopDisplayMode(0, &mode);
      for (auto* window : Windows()) PostFromEvent(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(mode.w, mode.h));
      return;
    }
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
      for (auto* window : Windows()) PostFromEvent(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
      break;
    default:
      break;
  }
}

}  // namespace zd_user32

void ZdUser32SetClock(DWORD (*clock)()) { gClock = clock; }
void ZdIgnoreDisplayFocus(bool ignore) {
  std::lock_guard guard(Lock());
  gIgnoreDisplayFocus = ignore;
}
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
  if (!ZdClockIsSimulated() && now - lastLook < std::chrono::milliseconds(1) &&
      !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
    return false;
  lastLook = now;
  return true;
}

}  // namespace

void ZdPumpSdlEvents() {
  if (!IsVideoThread() || !LookAtWindowSystem()) return;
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
}

std::u16string ZdImeCompositionText() {
  std::lock_guard guard(Lock());
  return Ime().composition;
}
int ZdImeCompositionCursor() {
  std::lock_guard guard(Lock());
  return Ime().cursor;
}
std::u16string ZdImeResultText() {
  std::lock_guard guard(Lock());
  return Ime().result;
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
