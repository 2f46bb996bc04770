// A message box shown by the window system runs in a process of its own (SDL starts one, or a
// dialog program) while the caller waits for its answer. A termination request (SIGTERM,
// SIGINT) meanwhile must still end the wait: this watch ends every process the box started
// once such a request arrives, so the box call returns, and hands the request on to whoever
// handled it before (SDL's quit event, or the default end of the process). The close of the
// program's window ends the box the same way, once the look given to the watch sees it.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace zd_user32 {

class QuitDuringBox {
 public:
  // Starts watching: the processes that already run below this one are left alone.
  // `closeArrived`, when given, is asked from the watch's thread a few times a second whether
  // the program's window was closed.
  explicit QuitDuringBox(std::function<bool()> closeArrived = {});
  // Stops watching and puts the earlier signal handling back. A request that arrived while
  // that was the default end of the process ends it now, as it would have without the box.
  ~QuitDuringBox();
  QuitDuringBox(const QuitDuringBox&) = delete;
  QuitDuringBox& operator=(const QuitDuringBox&) = delete;

  // Whether a termination request or the window's close arrived during the watch.
  bool QuitRequested() const { return requested_.load() != 0; }

 private:
  void Watch();

  std::vector<pid_t> before_;
  std::function<bool()> closeArrived_;
  std::atomic<int> requested_{0};
  std::atomic<bool> stop_{false};
  bool installed_ = false;
  std::thread watcher_;
};

}  // namespace zd_user32
