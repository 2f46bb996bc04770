#include "platform/user32/QuitDuringBox.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <future>
#include <mutex>

#include "platform/base/QuitRequest.h"
#include "platform/process/ProcessTree.h"
#include "platform/user32/QuitSignals.h"
#include "platform/user32/User32.h"

namespace zd_user32 {
namespace {

// One watch at a time; its wake is a pipe made once and never closed (a signal handler may
// write to it at any moment), given to the quit requests while a box waits.
std::mutex& WatchLock() {
  static std::mutex lock;
  return lock;
}
int gWakePipe[2] = {-1, -1};

std::atomic<int> gBoxesShown{0};

void Drain() {
  char bytes[64];
  while (read(gWakePipe[0], bytes, sizeof bytes) > 0) {}
}

}  // namespace

QuitDuringBox::QuitDuringBox() {
  gBoxesShown.fetch_add(1);
  WatchLock().lock();
  before_ = ZdDescendantProcesses();
  // A signal reaches the program's one handler, which notes it.
  WatchQuitSignals();
  if (gWakePipe[0] < 0 && pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gWakePipe[0] = gWakePipe[1] = -1;
    return;
  }
  Drain();
  ZdAddQuitRequestWake(gWakePipe[1]);
  // A request already noted: the program is on its way out, the box ends at once.
  if (ZdQuitRequested()) requested_ = true;
  watching_ = true;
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
  if (watching_) {
    ZdRemoveQuitRequestWake(gWakePipe[1]);
    stop_ = true;
    const char byte = 0;
    (void)!write(gWakePipe[1], &byte, 1);
    watcher_.join();
  }
  WatchLock().unlock();
  gBoxesShown.fetch_sub(1);
  // Without a handler of its own the process ends on the request, now that the box is gone.
  EndOnQuitSignalHeldForBox();
}

void QuitDuringBox::Watch() {
  for (;;) {
    pollfd wake{gWakePipe[0], POLLIN, 0};
    // Once a request has arrived, a box shown again in its place is ended too, until the box
    // call returns.
    poll(&wake, 1, requested_.load() ? 10 : -1);
    char bytes[16];
    bool woken = false;
    while (read(gWakePipe[0], bytes, sizeof bytes) > 0) woken = true;
    if (stop_.load()) return;
    if (woken) requested_ = true;
    if (requested_.load()) ZdKillDescendantsExcept(before_);
  }
}

}  // namespace zd_user32

bool ZdMessageBoxShown() { return zd_user32::gBoxesShown.load() > 0; }
