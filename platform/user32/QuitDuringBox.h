// A message box shown by the window system runs in a process of its own (SDL starts one, or a
// dialog program) while the caller waits for its answer. A request to quit meanwhile must still
// end the wait: this watch ends every process the box started once a request is noted
// (platform/base/QuitRequest.h: a termination signal through the program's one handler,
// QuitSignals.h; the close of the program's window, which the quit watch's look on another
// thread finds while nobody reads the window), so the box call returns and the program goes on
// to meet the request in its own order. A request noted before the box ends it at once.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zd_user32 {

class QuitDuringBox {
 public:
  // Starts watching: the processes that already run below this one are left alone.
  QuitDuringBox();
  // Stops watching. A termination request that nothing in the program hears (it has no
  // handler of its own and does not listen for requests) ends the process now, as it would
  // have without the box.
  ~QuitDuringBox();
  QuitDuringBox(const QuitDuringBox&) = delete;
  QuitDuringBox& operator=(const QuitDuringBox&) = delete;

  // Whether a request arrived during the watch (or before it, in a program that listens).
  bool QuitRequested() const { return requested_.load(); }

 private:
  void Watch();

  std::vector<pid_t> before_;
  std::atomic<bool> requested_{false};
  std::atomic<bool> stop_{false};
  bool watching_ = false;
  std::thread watcher_;
};

}  // namespace zd_user32
