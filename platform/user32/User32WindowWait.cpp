// The video thread's wait for window input, on the X connection itself. SDL's own wait pumps
// the window system twice before it blocks (each pump reads the connection several times and
// polls the input devices), and the thread that waits pumps again as soon as the wait ends
// anyway: an idle game, which waits once a frame, spent about a tenth of its time there. Here
// the wait flushes what Xlib holds, looks once at what has arrived and sleeps in poll() on the
// connection and on a descriptor that other threads' messages write to. Other video drivers,
// and waits without an end, keep SDL's wait.
#include <X11/Xlib.h>  // before SDL's window-manager header, which includes it too

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

#include "platform/user32/UnheardClose.h"
#include "platform/user32/User32WindowWait.h"

namespace zd_user32 {

namespace {

// Xlib's XPending, from the copy SDL's X11 driver has loaded; null when none is loaded.
using PendingFunction = int (*)(Display*);
PendingFunction Pending() {
  static const PendingFunction pending = [] {
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return library != nullptr ? reinterpret_cast<PendingFunction>(dlsym(library, "XPending")) : nullptr;
  }();
  return pending;
}

int WakeDescriptor() {
  static const int descriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return descriptor;
}

bool WaitForInputOn(void* connection, std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  auto* display = static_cast<Display*>(connection);
  const PendingFunction pending = Pending();
  const bool endless = deadline == Clock::time_point::max();
  if (display == nullptr || pending == nullptr || endless || WakeDescriptor() < 0) {
    if (endless) return SDL_WaitEventTimeout(nullptr, -1) != 0;
    const auto wholeMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (SDL_WaitEventTimeout(nullptr, static_cast<int>(std::clamp<std::int64_t>(wholeMs, 0, 0x7FFFFFFF))) != 0)
      return true;
    std::this_thread::sleep_until(deadline);
    return false;
  }
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
  // Sends what Xlib has buffered (a wait must not hold back the program's own requests) and
  // takes in what the connection already has: events read in by an earlier reply are in
  // Xlib's queue, where poll() would not see them.
  if (pending(display) > 0) return true;
  pollfd ready[2] = {{ConnectionNumber(display), POLLIN, 0}, {WakeDescriptor(), POLLIN, 0}};
  // To the nanosecond: a frame's pacing waits to a deadline within the millisecond, and a wait
  // rounded to whole milliseconds would need a second sleep (a second wake-up) to meet it.
  const std::int64_t leftNs = std::max<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count(), 0);
  const timespec timeout{static_cast<time_t>(leftNs / 1000000000), static_cast<long>(leftNs % 1000000000)};
  const int count = ppoll(ready, 2, &timeout, nullptr);
  if ((ready[1].revents & POLLIN) != 0) {
    std::uint64_t posted = 0;
    static_cast<void>(read(WakeDescriptor(), &posted, sizeof posted));
  }
  return count > 0;
}

}  // namespace

void* WindowSystemConnection(SDL_Window* window) {
  if (window == nullptr) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

bool WaitForWindowInput(void* connection, std::chrono::steady_clock::time_point deadline) {
  // A look at the window system from another thread (UnheardClose.h) is left for while it waits.
  NoteVideoThreadWait(true);
  const bool input = WaitForInputOn(connection, deadline);
  NoteVideoThreadWait(false);
  return input;
}

void PrepareWindowInputWake() { static_cast<void>(WakeDescriptor()); }

void WakeWindowInputWait() {
  if (WakeDescriptor() < 0) return;
  const std::uint64_t one = 1;
  static_cast<void>(write(WakeDescriptor(), &one, sizeof one));
}

}  // namespace zd_user32
