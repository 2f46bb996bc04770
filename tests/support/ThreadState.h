// Whether a thread of this process is asleep in the kernel, as /proc tells it: the condition a
// test waits for before it does what must happen while another thread waits (post a message
// into a wait, check that a call is held on a lock), instead of a fixed pause that on a slow
// machine may end before the other thread got there.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/PollUntil.h"

namespace zd_test {

// The calling thread's kernel id (what /proc/self/task names).
inline long CurrentThreadKernelId() { return static_cast<long>(::syscall(SYS_gettid)); }

// The thread's scheduler state letter ('R' running, 'S' asleep, 'D' in uninterruptible sleep,
// ...), or 0 when it is gone.
inline char ThreadStateLetter(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');  // the name may hold spaces and parentheses
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// Whether the thread sleeps in a futex wait (a lock, a condition variable): the kernel's wait
// channel says so where it is readable; elsewhere a sleeping thread counts.
inline bool ThreadSleepsOnAFutex(long tid) {
  if (ThreadStateLetter(tid) != 'S') return false;
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/wchan");
  std::string channel;
  std::getline(in, channel);
  return channel.empty() || channel == "0" || channel.find("futex") != std::string::npos;
}

// Waits until the thread sleeps in the kernel (any wait: a poll, a lock, a sleep) or `also`
// holds; whether it does.
template <class Also>
bool WaitUntilThreadSleeps(long tid, Also&& also) {
  return PollUntil([&] {
    const char state = ThreadStateLetter(tid);
    return also() || state == 'S' || state == 'D';
  }, kPollLimit, std::chrono::microseconds(200));
}
inline bool WaitUntilThreadSleeps(long tid) {
  return WaitUntilThreadSleeps(tid, [] { return false; });
}

}  // namespace zd_test
