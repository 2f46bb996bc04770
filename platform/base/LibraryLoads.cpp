/*
 * Counts the library loads under way and lets a thread block until none is left; one mutex guards
 * both counters.
 */
#include "platform/base/LibraryLoads.h"

#include <condition_variable>
#include <mutex>

namespace {

struct RunningLoads {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
  int waiting = 0;
};

RunningLoads& LibraryLoadState() {
  // The exit's own steps may still load: never destroyed.
  static RunningLoads* loads = new RunningLoads;
  return *loads;
}

}  // namespace

void ZdLibraryLoadBegins() {
  RunningLoads& loads = LibraryLoadState();
  std::lock_guard lock(loads.mutex);
  ++loads.running;
}

void ZdLibraryLoadEnds() {
  RunningLoads& loads = LibraryLoadState();
  std::lock_guard lock(loads.mutex);
  // An end without a begin leaves the count at 0, since a negative count would keep the wait from
  // ending.
  if (loads.running > 0 && --loads.running == 0) loads.ended.notify_all();
}

void ZdWaitForLibraryLoads() {
  RunningLoads& loads = LibraryLoadState();
  std::unique_lock lock(loads.mutex);
  ++loads.waiting;
  // The mutex is released while blocked, so loads can end, and a load begun meanwhile is waited
  // for too.
  loads.ended.wait(lock, [&] { return loads.running == 0; });
  --loads.waiting;
}

bool ZdLibraryLoadsAwaited() {
  RunningLoads& loads = LibraryLoadState();
  std::lock_guard lock(loads.mutex);
  return loads.waiting > 0;
}
