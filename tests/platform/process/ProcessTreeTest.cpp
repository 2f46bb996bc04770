// The listing of this process's descendants while processes come and go: one that ends between
// the look at its entry and the read of it is left out, and the listing goes on (the read of an
// ended process's status fails, which must not end the program: the end of a message box lists
// its processes while they end).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/process/ProcessTree.h"

namespace {

TEST(ProcessTree, ProcessesEndingWhileTheTreeIsListedAreLeftOut) {
  // A child that stays until it is killed, and a thread that starts and reaps children that
  // end at once, as fast as it can.
  const pid_t stays = fork();
  ASSERT_GE(stays, 0);
  if (stays == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that fails
    pause();
    _exit(0);
  }
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      const pid_t brief = fork();
      if (brief == 0) _exit(0);
      if (brief > 0) waitpid(brief, nullptr, 0);
    }
  });
  int withTheStayer = 0;
  for (int i = 0; i < 400; ++i) {
    const std::vector<pid_t> found = ZdDescendantProcesses();
    withTheStayer += std::find(found.begin(), found.end(), stays) != found.end() ? 1 : 0;
    for (pid_t pid : found) EXPECT_GT(pid, 0);
  }
  stop = true;
  churn.join();
  EXPECT_EQ(withTheStayer, 400);
  EXPECT_EQ(ZdKillDescendantsExcept({}), 1);
  EXPECT_EQ(waitpid(stays, nullptr, 0), stays);
  EXPECT_TRUE(ZdDescendantProcesses().empty());
}

}  // namespace
