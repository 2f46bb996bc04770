#include "platform/user32/QuitSignals.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/base/QuitRequest.h"
#include "platform/user32/User32.h"
#include "platform/user32/User32WindowWait.h"

namespace zd_user32 {
namespace {

constexpr int kWatchedSignals[2] = {SIGINT, SIGTERM};
// What handled each signal before this handler (a handler of another part, or the default).
struct sigaction gBehind[2];
bool gWatched[2] = {false, false};
struct sigaction gWatchAction;
std::atomic<bool> gQuitSignalWaiting{false};
// A request nothing hears, held while a message box waits (the signal's number).
volatile sig_atomic_t gHeldForBox = 0;
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

int WatchedSlot(int signal) { return signal == SIGINT ? 0 : 1; }

bool IsSignalHandler(const struct sigaction& action) {
  if ((action.sa_flags & SA_SIGINFO) != 0) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN &&
         action.sa_handler != nullptr;
}

bool SameSignalHandler(const struct sigaction& a, const struct sigaction& b) {
  if ((a.sa_flags & SA_SIGINFO) != (b.sa_flags & SA_SIGINFO)) return false;
  return (a.sa_flags & SA_SIGINFO) != 0 ? a.sa_sigaction == b.sa_sigaction
                                        : a.sa_handler == b.sa_handler;
}

bool IsOurs(const struct sigaction& action) { return SameSignalHandler(action, gWatchAction); }

// The signal's own end of the process: the default action, raised again (it is delivered once
// the handler that raises it has returned).
void EndAsTheDefault(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void CallBehind(int signal, siginfo_t* info, void* context) {
  const struct sigaction& behind = gBehind[WatchedSlot(signal)];
  if ((behind.sa_flags & SA_SIGINFO) != 0) {
    behind.sa_sigaction(signal, info, context);
  } else {
    behind.sa_handler(signal);
  }
  // SDL's handler puts itself back in its place when it runs: this one goes in front again.
  struct sigaction now {};
  if (sigaction(signal, nullptr, &now) == 0 && SameSignalHandler(now, behind))
    sigaction(signal, &gWatchAction, nullptr);
}

void OnQuitSignal(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  ZdNoteQuitRequest();
  gQuitSignalWaiting.store(true);
  WakeWindowInputWait();
  if (IsSignalHandler(gBehind[WatchedSlot(signal)])) {
    CallBehind(signal, info, context);
  } else if (!ZdListensForQuitRequests()) {
    // Nothing hears the request: the process ends as the signal's default end would end it,
    // once a message box that waits has ended.
    if (ZdMessageBoxShown()) {
      gHeldForBox = signal;
    } else {
      EndAsTheDefault(signal);
    }
  }
  errno = saved;
}

}  // namespace

void WatchQuitSignals() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  static const bool prepared = [] {
    // The wake's descriptor exists before a handler may need it.
    PrepareWindowInputWake();
    gWatchAction.sa_sigaction = OnQuitSignal;
    gWatchAction.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&gWatchAction.sa_mask);
    return true;
  }();
  static_cast<void>(prepared);
  for (const int signal : kWatchedSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || IsOurs(current)) continue;
    // A signal the program was started ignoring (nohup, a shell's background job) stays so.
    if (!gWatched[WatchedSlot(signal)] && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_IGN)
      continue;
    // The default, or a handler of another part that stays behind this one.
    if (!gWatched[WatchedSlot(signal)] || IsSignalHandler(current))
      gBehind[WatchedSlot(signal)] = current;
    gWatched[WatchedSlot(signal)] = true;
    sigaction(signal, &gWatchAction, nullptr);
  }
}

bool QuitSignalWaiting() { return gQuitSignalWaiting.load(); }

bool TakeQuitSignal() { return gQuitSignalWaiting.exchange(false); }

void EndOnQuitSignalHeldForBox() {
  const int held = gHeldForBox;
  if (held == 0) return;
  gHeldForBox = 0;
  EndAsTheDefault(held);
}

}  // namespace zd_user32
