// The one way tests wait for something another thread, process or the X server brings about:
// look at the condition, and between looks give the machine a moment. The limit is only a
// safety cap for a condition that never comes (a fault), never a time the test measures, so it
// is long enough for a loaded machine: a test that passes does not depend on it. A watchdog
// puts the same cap on a call that waits without end for another thread to end it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace zd_test {

// The safety cap of a poll: far beyond what a condition takes on a slow, busy machine.
inline constexpr std::chrono::seconds kPollLimit{60};

// Looks at `condition` until it holds or `limit` has passed, `step` apart; whether it held (it
// is looked at once more at the limit, so a condition met meanwhile counts).
template <class Condition>
bool PollUntil(Condition&& condition, std::chrono::steady_clock::duration limit = kPollLimit,
               std::chrono::steady_clock::duration step = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return static_cast<bool>(condition());
    std::this_thread::sleep_for(step);
  }
}

// While it lives, a call that must end by itself (a wait without end that something else is to
// end) is watched: still going after `limit`, the program reports `what` and aborts, so that a
// fault fails the run soon instead of hanging it until the test's time-out.
class Watchdog {
 public:
  explicit Watchdog(std::string what, std::chrono::steady_clock::duration limit = kPollLimit)
      : what_(std::move(what)), thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "still waiting after the safety limit: %s\n", what_.c_str());
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace zd_test
