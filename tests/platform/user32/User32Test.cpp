// The user32 stand-in under a real (virtual) display: windows, the queue, SDL events as
// window messages, timers, quit, cross-thread sends, message boxes and the double-start lock.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/OtherInstance.h"
#include "platform/kernel32/Kernel32Thread.h"
#include "platform/base/QuitRequest.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/platform/user32/XWindowGeometry.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ThreadState.h"
#include "tests/support/WaitingMessages.h"

// SDL's desktop-bus connection keeps a buffer for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen> gSeen;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT && message != WM_SETFOCUS && message != WM_KILLFOCUS) gSeen.push_back({message, wParam, lParam});
  return DefWindowProcW(window, message, wParam, lParam);
}

DWORD gNow = 1000;
DWORD FakeClock() { return gNow; }

class User32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ZdUser32SetClock(&FakeClock);
    ZdIgnoreDisplayFocus(true);  // other test processes share the display
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"TestClass";
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(RegisterClassExW(&wc), 0);
    OpenWindow();
  }
  void OpenWindow() {
    window = CreateWindowExW(0, u"TestClass", u"タイトル", WS_POPUP | WS_CAPTION | WS_SYSMENU, 100, 50, 320, 240,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    Drain();
    gSeen.clear();
  }
  void TearDown() override {
    if (IsWindow(window)) DestroyWindow(window);
    UnregisterClassW(u"TestClass", nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    ZdUser32SetClock(nullptr);
  }
  void Drain() { zd_test::DispatchWaitingMessages(); }
  // A message posted from another thread once this one sleeps in a wait without end ends it
  // (a wait the post does not end is caught by the watchdog).
  void ExpectPostFromAnotherThreadEnds(UINT message, const std::function<DWORD()>& wait) {
    Drain();
    const long waiter = zd_test::CurrentThreadKernelId();
    std::atomic<bool> ended{false};
    std::thread poster([&] {
      zd_test::WaitUntilThreadSleeps(waiter, [&] { return ended.load(); });
      PostMessageW(window, message, 0, 0);
    });
    DWORD result = WAIT_FAILED;
    {
      zd_test::Watchdog watchdog("a wait for a message posted from another thread");
      result = wait();
    }
    ended = true;
    poster.join();
    EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0));
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, message, message, PM_REMOVE));
  }
  Uint32 Id() { return SDL_GetWindowID(ZdGetSdlWindow(window)); }
  HWND window = nullptr;
};

TEST_F(User32Test, WindowHasItsClientSizeTitleAndClass) {
  RECT client{}, rect{};
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 240);
  ASSERT_TRUE(GetWindowRect(window, &rect));
  int w = 0, h = 0;
  SDL_GetWindowSize(ZdGetSdlWindow(window), &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_STREQ(SDL_GetWindowTitle(ZdGetSdlWindow(window)), "タイトル");
  EXPECT_EQ(FindWindowW(u"testclass", nullptr), window);  // class names ignore case
  EXPECT_EQ(FindWindowW(u"OtherClass", nullptr), nullptr);
  POINT p{10, 20};
  ClientToScreen(window, &p);
  EXPECT_EQ(p.x, rect.left + 10);
  EXPECT_EQ(p.y, rect.top + 20);
  EXPECT_FALSE(UnregisterClassW(u"TestClass", nullptr));  // still has a window
}

TEST_F(User32Test, ProgramMovesAndSizesReachTheProcedureAtOnce) {
  ASSERT_TRUE(MoveWindow(window, 200, 150, 640, 480, TRUE));
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].message, WM_MOVE);
  EXPECT_EQ(gSeen[0].lParam, MAKELPARAM(200, 150));
  EXPECT_EQ(gSeen[1].message, WM_SIZE);
  EXPECT_EQ(gSeen[1].lParam, MAKELPARAM(640, 480));
  gSeen.clear();
  SetWindowPos(window, HWND_TOP, 0, 0, 640, 480, SWP_NOMOVE);  // same size: nothing sent
  EXPECT_TRUE(gSeen.empty());
}

struct EventCase {
  const char* name;
  SDL_Event (*make)(Uint32 id);
  std::vector<Seen> expected;
};

SDL_Event KeyEvent(Uint32 id, Uint32 type, SDL_Scancode sc, Uint16 mod = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = id;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  return e;
}

TEST_F(User32Test, SdlEventsBecomeWindowMessagesInOrder) {
  const std::vector<EventCase> cases = {
      {"key down", [](Uint32 id) { return KeyEvent(id, SDL_KEYDOWN, SDL_SCANCODE_LEFT); },
       {{WM_KEYDOWN, 0x25, 1}}},
      {"key up", [](Uint32 id) { return KeyEvent(id, SDL_KEYUP, SDL_SCANCODE_A); },
       {{WM_KEYUP, 'A', static_cast<LPARAM>(1 | (1 << 30) | (1u << 31))}}},
      {"enter types a carriage return", [](Uint32 id) { return KeyEvent(id, SDL_KEYDOWN, SDL_SCANCODE_RETURN); },
       {{WM_KEYDOWN, 0x0D, 1}, {WM_CHAR, 0x0D, 1}}},
      {"alt key is a system key", [](Uint32 id) { return KeyEvent(id, SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT); },
       {{WM_SYSKEYDOWN, 0x73, 1 | (1 << 29)}}},
      {"text", [](Uint32 id) {
         SDL_Event e{};
         e.type = SDL_TEXTINPUT;
         e.text.windowID = id;
         SDL_strlcpy(e.text.text, "a漢", sizeof(e.text.text));
         return e;
       },
       {{WM_CHAR, u'a', 1}, {WM_CHAR, u'漢', 1}}},
      {"mouse move", [](Uint32 id) {
         SDL_Event e{};
         e.type = SDL_MOUSEMOTION;
         e.motion.windowID = id;
         e.motion.x = 30;
         e.motion.y = 40;
         return e;
       },
       {{WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)}, {WM_MOUSEMOVE, 0, MAKELPARAM(30, 40)}}},
      {"right button", [](Uint32 id) {
         SDL_Event e{};
         e.type = SDL_MOUSEBUTTONDOWN;
         e.button.windowID = id;
         e.button.button = SDL_BUTTON_RIGHT;
         e.button.x = 5;
         e.button.y = 6;
         return e;
       },
       {{WM_RBUTTONDOWN, 0, MAKELPARAM(5, 6)}}},
      {"wheel two notches down", [](Uint32 id) {
         SDL_Event e{};
         e.type = SDL_MOUSEWHEEL;
         e.wheel.windowID = id;
         e.wheel.y = -2;
         return e;
       },
       {{WM_MOUSEWHEEL, MAKELONG(0, static_cast<WORD>(-240)), 0}}},
      {"focus lost", [](Uint32 id) {
         SDL_Event e{};
         e.type = SDL_WINDOWEVENT;
         e.window.windowID = id;
         e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
         e.window.data2 = kZdSyntheticEventMark;
         return e;
       },
       {{WM_ACTIVATE, WA_INACTIVE, 0}, {WM_ACTIVATEAPP, FALSE, 0}}},
      {"focus gained", [](Uint32 id) {
         SDL_Event e{};
         e.type = SDL_WINDOWEVENT;
         e.window.windowID = id;
         e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
         e.window.data2 = kZdSyntheticEventMark;
         return e;
       },
       {{WM_ACTIVATEAPP, TRUE, 0}, {WM_ACTIVATE, WA_ACTIVE, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gSeen.clear();
    SDL_Event e = c.make(Id());
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    Drain();
    std::vector<Seen> got;
    for (auto& s : gSeen) {
      if (s.message == WM_SETCURSOR) s.wParam = 0;
      if (s.message == WM_MOUSEWHEEL) s.lParam = 0;  // the cursor's screen position
      if (s.message == WM_MOUSEMOVE || s.message == WM_RBUTTONDOWN) s.wParam = 0;
      if (s.message == WM_MOUSEWHEEL) s.wParam &= 0xFFFF0000u;
      if (s.message == WM_MOVE || s.message == WM_SIZE) continue;
      got.push_back(s);
    }
    // The display may hand the new window its focus at any moment; those real activation
    // messages come before the pushed event's, so the pushed event's messages end the list.
    bool aboutFocus = c.expected.front().message == WM_ACTIVATE || c.expected.front().message == WM_ACTIVATEAPP;
    if (!aboutFocus) {
      std::erase_if(got, [](const Seen& s) { return s.message == WM_ACTIVATE || s.message == WM_ACTIVATEAPP; });
    }
    ASSERT_GE(got.size(), c.expected.size());
    size_t base = got.size() - c.expected.size();
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(got[base + i].message, c.expected[i].message) << i;
      EXPECT_EQ(got[base + i].wParam, c.expected[i].wParam) << i;
      EXPECT_EQ(got[base + i].lParam, c.expected[i].lParam) << i;
    }
  }
}

TEST_F(User32Test, EchoesOfTheProgramsOwnResizesAreNoUserResize) {
  SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(GetWindowLongW(window, GWL_STYLE) | WS_THICKFRAME));
  MoveWindow(window, 100, 50, 500, 400, TRUE);
  MoveWindow(window, 100, 50, 600, 450, TRUE);
  auto sizeEvent = [&](int w, int h) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = Id();
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = w;
    e.window.data2 = h;
    SDL_PushEvent(&e);
  };
  auto sizings = [] {
    int n = 0;
    for (auto& s : gSeen) n += s.message == WM_SIZING;
    return n;
  };
  gSeen.clear();
  sizeEvent(500, 400);  // the late echo of the first move
  Drain();
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 600);
  EXPECT_EQ(sizings(), 0);
  sizeEvent(700, 500);  // the user's drag
  Drain();
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 700);
  EXPECT_EQ(client.bottom, 500);
  EXPECT_EQ(sizings(), 1);
}

TEST_F(User32Test, DisplayFocusIsIgnoredOnRequest) {
  for (bool ignore : {true, false}) {
    ZdIgnoreDisplayFocus(ignore);
    gSeen.clear();
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = Id();
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;  // unmarked: as the display sends it
    SDL_PushEvent(&e);
    Drain();
    bool seen = false;
    for (auto& s : gSeen) seen |= s.message == WM_ACTIVATEAPP;
    EXPECT_EQ(seen, !ignore);
  }
  ZdIgnoreDisplayFocus(true);
}

TEST_F(User32Test, CloseDestroysTheWindowAndQuitComesLast) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = Id();
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
  PostMessageW(window, WM_USER + 1, 0, 0);
  PostQuitMessage(3);
  MSG msg;
  std::vector<UINT> order;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    order.push_back(msg.message);
    if (msg.message == WM_QUIT) {
      EXPECT_EQ(msg.wParam, 3u);
      break;
    }
    DispatchMessageW(&msg);
  }
  // The user message was posted before the SDL close was taken in; the quit comes last of all.
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(order[1], WM_CLOSE);
  EXPECT_EQ(order[2], WM_QUIT);
  EXPECT_FALSE(IsWindow(window));
  bool destroyed = false;
  for (auto& s : gSeen) destroyed |= s.message == WM_DESTROY;
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(User32Test, QuitRequestFromOutsideClosesTheWindow) {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  Drain();
  ASSERT_FALSE(gSeen.empty());
  EXPECT_EQ(gSeen.front().message, WM_CLOSE);
  EXPECT_FALSE(IsWindow(window));
}

// The report's wait: a wait of 16 ms, then at once a look at the queue, again and again, while
// the window system stays quiet. A termination signal that arrives between two waits (here
// raised on this thread itself) closes the window within a few of them, however quiet the
// window system is: SDL only marks the request, and a look skipped because a wait had just
// ended left it marked for good.
TEST_F(User32Test, ATerminationSignalReachesAWaitThatLooksRightAfterEachWait) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    if (!IsWindow(window)) OpenWindow();
    struct sigaction handler {};
    ASSERT_EQ(sigaction(signal, nullptr, &handler), 0);
    // SDL's video put its handler in place; without one the signal would end this program.
    ASSERT_TRUE((handler.sa_flags & SA_SIGINFO) != 0 || (handler.sa_handler != SIG_DFL && handler.sa_handler != SIG_IGN));
    Drain();
    ASSERT_EQ(raise(signal), 0);
    bool closed = false;
    int waits = 0;
    for (; waits < 200 && !closed; ++waits) {
      ZdMsgWaitMicroseconds(16000);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        closed |= msg.message == WM_CLOSE;
        DispatchMessageW(&msg);
      }
    }
    EXPECT_TRUE(closed);
    EXPECT_LE(waits, 2);
    EXPECT_FALSE(IsWindow(window));
  }
}

// Every way a request to quit comes is noted at once: SDL's quit event and the close of the
// program's window when the queue takes them in, a termination signal in its handler (before
// any look at the queue). The close of another window (a tool's) is no request to quit.
TEST_F(User32Test, ARequestToQuitIsNotedByEveryWayItComes) {
  HWND other = CreateWindowExW(0, u"TestClass", u"other", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  const Uint32 otherId = SDL_GetWindowID(ZdGetSdlWindow(other));
  const auto close = [](Uint32 id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
  };
  close(otherId);
  // Earlier tests made requests of their own.
  ZdForgetQuitRequest();
  ZdListenForQuitRequests(true);
  Drain();
  EXPECT_FALSE(IsWindow(other));
  EXPECT_FALSE(ZdQuitRequested());
  struct Case {
    const char* what;
    std::function<void(Uint32)> request;
    bool atOnce;
  };
  const Case cases[] = {
      {"SDL's quit event", [](Uint32) { SDL_Event e{}; e.type = SDL_QUIT; SDL_PushEvent(&e); }, false},
      {"the window's close", close, false},
      {"SIGTERM", [](Uint32) { raise(SIGTERM); }, true},
      {"SIGINT", [](Uint32) { raise(SIGINT); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!IsWindow(window)) OpenWindow();
    ZdForgetQuitRequest();
    c.request(Id());
    EXPECT_EQ(ZdQuitRequested(), c.atOnce);
    Drain();
    EXPECT_TRUE(ZdQuitRequested());
    EXPECT_FALSE(IsWindow(window));
  }
  ZdForgetQuitRequest();
  ZdListenForQuitRequests(false);
}

// The close button's request, while the video thread works on and reads nothing: another
// thread finds it on the connection, notes the request and leaves the close where it was, so
// the window still gets it at the queue's next look. Nothing is looked at while the video
// thread has looked at the window system within the time given.
TEST_F(User32Test, AWindowCloseTheVideoThreadHasNotReadIsFoundFromAnotherThread) {
  Drain();
  ASSERT_TRUE(zd_test::CloseXWindowFromOutside(zd_test::XWindowOf(ZdGetSdlWindow(window))));
  ZdForgetQuitRequest();
  ZdListenForQuitRequests(true);
  bool found = false;
  std::thread([&] {
    EXPECT_FALSE(ZdLookForUnheardWindowClose(3600000));
    found = zd_test::PollUntil([] { return ZdLookForUnheardWindowClose(0); });
  }).join();
  EXPECT_TRUE(found);
  EXPECT_TRUE(ZdQuitRequested());
  ZdForgetQuitRequest();
  ZdListenForQuitRequests(false);
  Drain();
  ASSERT_FALSE(gSeen.empty());
  bool closed = false;
  for (const Seen& s : gSeen) closed |= s.message == WM_CLOSE;
  EXPECT_TRUE(closed);
  EXPECT_FALSE(IsWindow(window));
}

UINT gTimerCalls = 0;
void CALLBACK CountTimer(HWND, UINT, UINT_PTR, DWORD) { ++gTimerCalls; }

TEST_F(User32Test, TimersFollowTheClockAndRunOnTheWindowThread) {
  gTimerCalls = 0;
  ASSERT_NE(SetTimer(window, 7, 100, CountTimer), 0u);
  Drain();
  EXPECT_EQ(gTimerCalls, 0u);
  gNow += 99;
  Drain();
  EXPECT_EQ(gTimerCalls, 0u);
  gNow += 1;
  Drain();
  EXPECT_EQ(gTimerCalls, 1u);
  gNow += 1000;  // a late timer fires once, not once per missed period
  Drain();
  EXPECT_EQ(gTimerCalls, 2u);
  ASSERT_TRUE(KillTimer(window, 7));
  gNow += 1000;
  Drain();
  EXPECT_EQ(gTimerCalls, 2u);
  EXPECT_FALSE(KillTimer(window, 7));
}

TEST_F(User32Test, SendFromAnotherThreadRunsOnTheWindowThread) {
  LRESULT result = -1;
  std::thread sender([&] { result = SendMessageW(window, WM_USER + 5, 1, 2); });
  bool seen = false;
  while (!seen) {
    Drain();
    for (auto& s : gSeen) seen |= s.message == WM_USER + 5;
    std::this_thread::yield();
  }
  sender.join();
  EXPECT_EQ(result, 0);
}

// The message wait takes nothing from the queue: it ends for a posted message or a due timer
// (also when it has no end of its own), when another thread posts while it waits, and otherwise
// after its time (not before it: a floor a loaded machine cannot break).
TEST_F(User32Test, MessageWaitEndsForMessagesAndTimersElseAfterItsTime) {
  using Clock = std::chrono::steady_clock;
  const auto elapsedMs = [](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  };
  // Nothing waiting (late events of the window's showing are taken first).
  DWORD result = WAIT_OBJECT_0;
  auto start = Clock::now();
  for (int tries = 0; tries < 5 && result != WAIT_TIMEOUT; ++tries) {
    Drain();
    start = Clock::now();
    result = MsgWaitForMultipleObjects(0, nullptr, FALSE, 40, QS_ALLINPUT);
  }
  EXPECT_EQ(result, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_GE(elapsedMs(start), 39);

  // The waits below have no end of their own: only what they wait for ends them.
  const auto endless = [] { return MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT); };
  ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 0, 0));
  {
    zd_test::Watchdog watchdog("a wait with a message posted");
    EXPECT_EQ(endless(), static_cast<DWORD>(WAIT_OBJECT_0));
  }
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE));

  ExpectPostFromAnotherThreadEnds(WM_USER + 2, endless);

  ASSERT_NE(SetTimer(window, 9, 100, CountTimer), 0u);
  Drain();
  gNow += 100;
  {
    zd_test::Watchdog watchdog("a wait with a timer due");
    EXPECT_EQ(endless(), static_cast<DWORD>(WAIT_OBJECT_0));
  }
  KillTimer(window, 9);

  HANDLE none = nullptr;
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &none, FALSE, 0, QS_ALLINPUT), static_cast<DWORD>(WAIT_FAILED));
}

// The wait to the microsecond ends after its time, not at the whole millisecond below it (a
// frame's pacing waits for a deadline within the millisecond), and at once for a message, also
// one posted from another thread while it waits; a wait of no time returns at once.
TEST_F(User32Test, MicrosecondMessageWaitEndsAfterItsTimeOrForAMessage) {
  using Clock = std::chrono::steady_clock;
  const auto elapsedUs = [](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count();
  };
  for (const std::int64_t wait : {1500, 2700, 40000}) {
    DWORD result = WAIT_OBJECT_0;
    auto start = Clock::now();
    for (int tries = 0; tries < 5 && result != WAIT_TIMEOUT; ++tries) {
      Drain();
      start = Clock::now();
      result = ZdMsgWaitMicroseconds(wait);
    }
    EXPECT_EQ(result, static_cast<DWORD>(WAIT_TIMEOUT)) << wait;
    EXPECT_GE(elapsedUs(start), wait) << wait;
  }
  Drain();
  for (const std::int64_t none : {0, -5}) {
    zd_test::Watchdog watchdog("a wait of no time");
    EXPECT_EQ(ZdMsgWaitMicroseconds(none), static_cast<DWORD>(WAIT_TIMEOUT)) << none;
  }

  // A year: as good as no end, so that only the message ends these waits.
  const auto yearLong = [] { return ZdMsgWaitMicroseconds(std::int64_t{1} << 45); };
  ASSERT_TRUE(PostMessageW(window, WM_USER + 3, 0, 0));
  {
    zd_test::Watchdog watchdog("a wait with a message posted");
    EXPECT_EQ(yearLong(), static_cast<DWORD>(WAIT_OBJECT_0));
  }
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));

  ExpectPostFromAnotherThreadEnds(WM_USER + 4, yearLong);
}

// The window system's own input ends the wait as well: the window moved from another
// connection (as a window manager moves it) while the thread waits without end.
TEST_F(User32Test, MessageWaitEndsForTheWindowSystemsInput) {
  const unsigned long xwindow = zd_test::XWindowOf(ZdGetSdlWindow(window));
  if (xwindow == 0) GTEST_SKIP() << "not on an X display";
  for (int x : {40, 90}) {
    Drain();
    // The move comes once this thread sleeps in a wait without end, which only it can end.
    const long waiter = zd_test::CurrentThreadKernelId();
    std::atomic<bool> ended{false};
    std::thread mover([&] {
      zd_test::WaitUntilThreadSleeps(waiter, [&] { return ended.load(); });
      zd_test::MoveXWindowFromOutside(xwindow, x, 60);
    });
    DWORD result = WAIT_FAILED;
    {
      zd_test::Watchdog watchdog("a wait for the window system's input");
      result = MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
    }
    ended = true;
    mover.join();
    EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0)) << "move to " << x;
  }
}

TEST_F(User32Test, GeometryQueriesAndScreenSaver) {
  EXPECT_EQ(GetDeviceCaps(GetDC(nullptr), BITSPIXEL) * GetDeviceCaps(GetDC(nullptr), PLANES), 32);
  int dpi = GetDeviceCaps(GetDC(nullptr), LOGPIXELSX);
  EXPECT_GE(dpi, 72);
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info));
  EXPECT_EQ(info.rcMonitor.right - info.rcMonitor.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_GE(info.rcWork.left, info.rcMonitor.left);
  EXPECT_LE(info.rcWork.bottom, info.rcMonitor.bottom);

  SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);
  EXPECT_TRUE(ZdIsScreenSaverInhibited());
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);
  EXPECT_FALSE(ZdIsScreenSaverInhibited());
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

// The cursor's confinement reaches SDL as the window's own rectangle, set again only when it
// changes: the same clip asked frame after frame stays, a new one replaces it, none frees it.
TEST_F(User32Test, CursorClipIsTheWindowsMouseRectangle) {
  SDL_Window* sdl = ZdGetSdlWindow(window);
  int x = 0, y = 0;
  SDL_GetWindowPosition(sdl, &x, &y);
  const auto expectClip = [&](const RECT* screen, const char* step) {
    const SDL_Rect* clip = SDL_GetWindowMouseRect(sdl);
    if (screen == nullptr) {
      EXPECT_EQ(clip, nullptr) << step;
      return;
    }
    ASSERT_NE(clip, nullptr) << step;
    EXPECT_EQ(clip->x, screen->left - x) << step;
    EXPECT_EQ(clip->y, screen->top - y) << step;
    EXPECT_EQ(clip->w, screen->right - screen->left) << step;
    EXPECT_EQ(clip->h, screen->bottom - screen->top) << step;
  };
  const RECT first{x + 10, y + 20, x + 110, y + 70}, second{x + 5, y + 5, x + 50, y + 60};
  EXPECT_TRUE(ClipCursor(&first));
  expectClip(&first, "first");
  EXPECT_TRUE(ClipCursor(&first));
  expectClip(&first, "first again");
  EXPECT_TRUE(ClipCursor(&second));
  expectClip(&second, "second");
  EXPECT_TRUE(ClipCursor(nullptr));
  expectClip(nullptr, "freed");
  EXPECT_TRUE(ClipCursor(nullptr));
  expectClip(nullptr, "freed again");
}

// What the window and its SDL window show: the SDL window is what the user sees, so a state
// that only the record holds is no maximize at all.
struct Shown {
  RECT rect;
  bool zoomed;
};

Shown ShownState(HWND window) {
  Shown shown{};
  GetWindowRect(window, &shown.rect);
  shown.zoomed = IsZoomed(window) != 0;
  return shown;
}

void ExpectSdlWindowAt(HWND window, const RECT& rect, const char* step) {
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(ZdGetSdlWindow(window), &x, &y);
  SDL_GetWindowSize(ZdGetSdlWindow(window), &w, &h);
  EXPECT_EQ(x, rect.left) << step;
  EXPECT_EQ(y, rect.top) << step;
  EXPECT_EQ(w, rect.right - rect.left) << step;
  EXPECT_EQ(h, rect.bottom - rect.top) << step;
  // And where the display really shows it.
  if (!zd_test::XWindowGeometry(ZdGetSdlWindow(window), &x, &y, &w, &h)) return;
  EXPECT_EQ(x, rect.left) << step;
  EXPECT_EQ(y, rect.top) << step;
  EXPECT_EQ(w, rect.right - rect.left) << step;
  EXPECT_EQ(h, rect.bottom - rect.top) << step;
}

// The system commands a program sends itself act through DefWindowProc even without a window
// manager on the display: maximize takes the work area, restore gives the old rectangle back,
// and each change reaches the procedure as WM_SIZE of its kind.
TEST_F(User32Test, MaximizeAndRestoreCommandsMoveTheShownWindow) {
  RECT display{0, 0, 1024, 768}, work{0, 0, 1024, 728};
  ZdOverridePrimaryDisplay(&display, &work);
  MoveWindow(window, 100, 50, 320, 240, TRUE);
  const RECT normal{100, 50, 420, 290};
  struct Step {
    const char* name;
    WPARAM command;
    RECT rect;
    bool zoomed;
    int sizeKind;  // the WM_SIZE kind the procedure gets, -1 for none
  };
  const Step steps[] = {
      {"restore of a normal window changes nothing", SC_RESTORE, normal, false, -1},
      {"maximize takes the work area", SC_MAXIMIZE, work, true, static_cast<int>(SIZE_MAXIMIZED)},
      {"restore gives the old rectangle back", SC_RESTORE, normal, false, static_cast<int>(SIZE_RESTORED)},
      {"low bits of the command are ignored", SC_MAXIMIZE | 2, work, true, static_cast<int>(SIZE_MAXIMIZED)},
      {"restore again", SC_RESTORE | 2, normal, false, static_cast<int>(SIZE_RESTORED)},
  };
  for (const Step& step : steps) {
    gSeen.clear();
    SendMessageW(window, WM_SYSCOMMAND, step.command, 0);
    Shown shown = ShownState(window);
    EXPECT_EQ(shown.zoomed, step.zoomed) << step.name;
    EXPECT_EQ(shown.rect.left, step.rect.left) << step.name;
    EXPECT_EQ(shown.rect.top, step.rect.top) << step.name;
    EXPECT_EQ(shown.rect.right, step.rect.right) << step.name;
    EXPECT_EQ(shown.rect.bottom, step.rect.bottom) << step.name;
    ExpectSdlWindowAt(window, step.rect, step.name);
    int sizeKind = -1;
    for (auto& seen : gSeen) {
      if (seen.message == WM_SIZE) sizeKind = static_cast<int>(seen.wParam);
    }
    EXPECT_EQ(sizeKind, step.sizeKind) << step.name;
    // The answers of the display to these changes are no user action: nothing changes.
    Drain();
    EXPECT_EQ(IsZoomed(window) != 0, step.zoomed) << step.name;
    ExpectSdlWindowAt(window, step.rect, step.name);
  }
  ZdOverridePrimaryDisplay(nullptr, nullptr);
}

// A borderless topmost popup covers its display even where no window manager acts on SDL's
// full-screen request; giving the caption back leaves the full screen.
TEST_F(User32Test, BorderlessTopmostPopupCoversTheDisplay) {
  SDL_Rect display{};
  ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
  SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG>(WS_EX_TOPMOST));
  SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE));
  Drain();
  SDL_Window* sdl = ZdGetSdlWindow(window);
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
  ExpectSdlWindowAt(window, {display.x, display.y, display.x + display.w, display.y + display.h}, "full screen");
  SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_CAPTION | WS_VISIBLE));
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
}

TEST_F(User32Test, FullScreenMetricsAreTheWorkArea) {
  RECT display{0, 0, 1920, 1080}, work{0, 0, 1920, 1040};
  ZdOverridePrimaryDisplay(&display, &work);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 1040);
  ZdOverridePrimaryDisplay(nullptr, nullptr);
}

TEST(User32MessageBox, HeadlessAnswersTheDefaultButton) {
  ZdSetMessageBoxHeadless(true);
  struct Case {
    UINT type;
    int answer;
  } cases[] = {{MB_OK, IDOK},
               {MB_YESNO | MB_DEFBUTTON2, IDNO},
               {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONERROR, IDCANCEL},
               {MB_OKCANCEL | MB_DEFBUTTON3, IDOK}};
  for (auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, u"本文", u"エラー", c.type), c.answer);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "エラー: 本文\n");
  }
  ZdSetMessageBoxHeadless(false);
}

std::string FolderA() { return "/tmp/zd-user32-test-game-a-" + std::to_string(getpid()); }

TEST(User32InstanceLock, AnotherProcessOfTheSameGameIsFoundButNotAnotherGame) {
  ZdSetModuleFolder(FolderA());
  zd_test::OtherInstance other(u"Same Title");
  ASSERT_TRUE(other.Started());
  EXPECT_TRUE(other.Acquired());
  EXPECT_TRUE(ZdIsInstanceLockHeldElsewhere(u"Same Title"));
  EXPECT_TRUE(ZdIsInstanceLockHeldElsewhere(u"SAME TITLE"));
  EXPECT_NE(FindWindowW(u"Same Title", nullptr), nullptr);
  EXPECT_FALSE(ZdAcquireInstanceLock(u"Same Title"));
  ZdSetModuleFolder("/tmp/zd-user32-test-game-b-" + std::to_string(getpid()));  // another game with the same title
  EXPECT_FALSE(ZdIsInstanceLockHeldElsewhere(u"Same Title"));
  EXPECT_EQ(FindWindowW(u"Same Title", nullptr), nullptr);
  ZdSetModuleFolder(FolderA());
  other.End();
  EXPECT_FALSE(ZdIsInstanceLockHeldElsewhere(u"Same Title"));  // ended holders leave no lock
  EXPECT_TRUE(ZdAcquireInstanceLock(u"Same Title"));
  ZdReleaseInstanceLock(u"Same Title");
}

}  // namespace

// A video driver without OpenGL still gives the game its window, so an unattended run with
// SDL's dummy or offscreen driver starts instead of reporting a failed start. Each driver is
// tried in a new process (the "threadsafe" style runs the program again): a forked copy of a
// process whose earlier cases opened SDL on the X display would share that display connection
// and SDL's state instead of choosing the driver.
namespace {
[[noreturn]] void OpenAWindowWith(const char* driver) {
  setenv("SDL_VIDEODRIVER", driver, 1);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"NoGlClass";
  if (RegisterClassExW(&wc) == 0) _exit(2);
  HWND window = CreateWindowExW(0, u"NoGlClass", u"t", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                                nullptr, nullptr);
  if (window == nullptr) _exit(3);
  const bool ok = IsWindow(window) && DestroyWindow(window);
  _exit(ok ? 0 : 4);
}
}  // namespace

TEST(User32VideoDrivers, WindowsOpenWithoutOpenGl) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* driver : {"dummy", "offscreen"}) {
    SCOPED_TRACE(driver);
    EXPECT_EXIT(OpenAWindowWith(driver), ::testing::ExitedWithCode(0), "");
  }
}
