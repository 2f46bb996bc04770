// Another process of "the same game": a child that takes the double-start lock for a title
// and holds it until released, so a test can see what a second start meets.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include "platform/user32/User32.h"

namespace zd_test {

class OtherInstance {
 public:
  explicit OtherInstance(const WCHAR* title) {
    if (pipe(toParent_) != 0 || pipe(toChild_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      char c = ZdAcquireInstanceLock(title) ? 'y' : 'n';
      (void)!write(toParent_[1], &c, 1);
      (void)!read(toChild_[0], &c, 1);
      _exit(0);
    }
    if (child_ > 0) started_ = read(toParent_[0], &answer_, 1) == 1;
  }
  OtherInstance(const OtherInstance&) = delete;
  OtherInstance& operator=(const OtherInstance&) = delete;
  ~OtherInstance() { End(); }

  // True once the child has answered; Acquired tells whether it got the lock.
  bool Started() const { return started_; }
  bool Acquired() const { return answer_ == 'y'; }

  // Lets the child end and waits for it.
  void End() {
    if (child_ <= 0) return;
    (void)!write(toChild_[1], &answer_, 1);
    waitpid(child_, nullptr, 0);
    child_ = -1;
    for (int fd : {toParent_[0], toParent_[1], toChild_[0], toChild_[1]}) {
      if (fd >= 0) close(fd);
    }
  }

 private:
  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
  pid_t child_ = -1;
  bool started_ = false;
  char answer_ = 0;
};

}  // namespace zd_test
