#include "platform/user32/QuitSignals.h"

#include <signal.h>

#include <atomic>
#include <cerrno>

#include "platform/base/QuitRequest.h"
#include "platform/user32/User32WindowWait.h"

namespace zd_user32 {
namespace {

constexpr int kWatchedSignals[2] = {SIGINT, SIGTERM};
struct sigaction gHandlerBehind[2];
struct sigaction gWatchAction;
std::atomic<bool> gQuitSignalArrived{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

int WatchedSlot(int signal) { return signal == SIGINT ? 0 : 1; }

bool SameSignalHandler(const struct sigaction& a, const struct sigaction& b) {
  if ((a.sa_flags & SA_SIGINFO) != (b.sa_flags & SA_SIGINFO)) return false;
  return (a.sa_flags & SA_SIGINFO) != 0 ? a.sa_sigaction == b.sa_sigaction : a.sa_handler == b.sa_handler;
}

void OnQuitSignal(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  ZdNoteQuitRequest();
  gQuitSignalArrived.store(true);
  const struct sigaction& earlier = gHandlerBehind[WatchedSlot(signal)];
  if ((earlier.sa_flags & SA_SIGINFO) != 0) {
    earlier.sa_sigaction(signal, info, context);
  } else {
    earlier.sa_handler(signal);
  }
  // SDL's handler puts itself back in its place when it runs: this watch goes in front again.
  struct sigaction now {};
  if (sigaction(signal, nullptr, &now) == 0 && SameSignalHandler(now, earlier)) sigaction(signal, &gWatchAction, nullptr);
  WakeWindowInputWait();
  errno = saved;
}

bool IsSignalHandler(const struct sigaction& action) {
  if ((action.sa_flags & SA_SIGINFO) != 0) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN && action.sa_handler != nullptr;
}

}  // namespace

void WatchQuitSignals() {
  static const bool watched = [] {
    // The wake's descriptor exists before a handler may need it.
    PrepareWindowInputWake();
    gWatchAction.sa_sigaction = OnQuitSignal;
    gWatchAction.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&gWatchAction.sa_mask);
    for (const int signal : kWatchedSignals) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) != 0 || !IsSignalHandler(current)) continue;
      gHandlerBehind[WatchedSlot(signal)] = current;
      sigaction(signal, &gWatchAction, nullptr);
    }
    return true;
  }();
  static_cast<void>(watched);
}

bool TakeQuitSignal() { return gQuitSignalArrived.exchange(false); }

}  // namespace zd_user32
