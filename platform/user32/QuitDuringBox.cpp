#include "platform/user32/QuitDuringBox.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <utility>

#include "platform/base/QuitRequest.h"
#include "platform/process/ProcessTree.h"
#include "platform/user32/User32.h"

namespace zd_user32 {
namespace {

constexpr int kSignals[2] = {SIGINT, SIGTERM};
// How often the window's close is looked for: well inside the time a close must take to end
// the program.
constexpr int kCloseLookMs = 50;
// What `requested_` holds after the window's close (a signal's number after a signal).
constexpr int kWindowClosed = -1;

// One watch at a time: the handler reaches it through these.
std::mutex& WatchLock() {
  static std::mutex lock;
  return lock;
}
int gWakePipe[2] = {-1, -1};
struct sigaction gEarlier[2];
volatile sig_atomic_t gArrived = 0;

int SlotOf(int signal) { return signal == SIGINT ? 0 : 1; }

std::atomic<int> gBoxesShown{0};

void OnTermination(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  ZdNoteQuitRequest();
  gArrived = signal;
  const char byte = static_cast<char>(signal);
  if (gWakePipe[1] >= 0) (void)!write(gWakePipe[1], &byte, 1);
  // Whoever handled the request before still hears of it (SDL turns it into its quit event).
  const struct sigaction& earlier = gEarlier[SlotOf(signal)];
  if ((earlier.sa_flags & SA_SIGINFO) != 0) {
    if (earlier.sa_sigaction != nullptr) earlier.sa_sigaction(signal, info, context);
  } else if (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN &&
             earlier.sa_handler != nullptr) {
    earlier.sa_handler(signal);
  }
  errno = saved;
}

}  // namespace

QuitDuringBox::QuitDuringBox(std::function<bool()> closeArrived) : closeArrived_(std::move(closeArrived)) {
  gBoxesShown.fetch_add(1);
  WatchLock().lock();
  before_ = ZdDescendantProcesses();
  gArrived = 0;
  if (pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gWakePipe[0] = gWakePipe[1] = -1;
    return;
  }
  struct sigaction mine {};
  mine.sa_sigaction = OnTermination;
  mine.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&mine.sa_mask);
  for (int signal : kSignals) sigaction(signal, &mine, &gEarlier[SlotOf(signal)]);
  installed_ = true;
  // The watch's thread has started before the box call returns here: the box call forks at
  // once (SDL draws its box in a child process), and a child forked while a new thread is still
  // setting itself up can inherit a lock that thread holds (the sanitizer build's allocator's)
  // and then wait on it for ever.
  std::promise<void> started;
  std::future<void> running = started.get_future();
  watcher_ = std::thread([this, &started] {
    started.set_value();
    Watch();
  });
  running.wait();
}

QuitDuringBox::~QuitDuringBox() {
  if (installed_) {
    stop_ = true;
    const char byte = 0;
    (void)!write(gWakePipe[1], &byte, 1);
    watcher_.join();
    // The earlier handling comes back, unless the earlier handler already put itself back in
    // place of this one (SDL's does when it runs).
    for (int signal : kSignals) {
      struct sigaction now {};
      sigaction(signal, nullptr, &now);
      if ((now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == OnTermination) {
        sigaction(signal, &gEarlier[SlotOf(signal)], nullptr);
      }
    }
    close(gWakePipe[0]);
    close(gWakePipe[1]);
    gWakePipe[0] = gWakePipe[1] = -1;
  }
  const int arrived = gArrived;
  const struct sigaction earlier = gEarlier[SlotOf(arrived)];
  WatchLock().unlock();
  gBoxesShown.fetch_sub(1);
  // Without a handler of its own the process ends on the request, now that the box is gone.
  if (installed_ && arrived != 0 && (earlier.sa_flags & SA_SIGINFO) == 0 &&
      earlier.sa_handler == SIG_DFL) {
    raise(arrived);
  }
}

void QuitDuringBox::Watch() {
  for (;;) {
    pollfd wake{gWakePipe[0], POLLIN, 0};
    // Once a request has arrived, a box shown again in its place is ended too, until the box
    // call returns.
    const int timeout = requested_.load() != 0 ? 10 : closeArrived_ ? kCloseLookMs : -1;
    poll(&wake, 1, timeout);
    char bytes[16];
    while (read(gWakePipe[0], bytes, sizeof bytes) > 0) {}
    if (gArrived != 0) {
      requested_ = gArrived;
    } else if (requested_.load() == 0 && !stop_.load() && closeArrived_ && closeArrived_()) {
      requested_ = kWindowClosed;
      ZdNoteQuitRequest();
    }
    if (requested_.load() != 0) ZdKillDescendantsExcept(before_);
    if (stop_.load()) return;
  }
}

}  // namespace zd_user32

bool ZdMessageBoxShown() { return zd_user32::gBoxesShown.load() > 0; }
