// The library lock: a process-wide re-entrant lock whose waiters are served in arrival order.
// Each waiting entry has its own event; a released lock is handed to waiter 0, and a newcomer
// that finds it free while others wait queues behind them. A leave by a thread that does not
// hold the lock is ignored, as the critical sections do.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"

namespace ZeDod {

namespace {

constexpr int kWaiters = 4096;

struct WaitEvent {
  std::mutex Mutex;
  std::condition_variable Signal;
  bool Set = false;
  void Wait() {
    std::unique_lock lock(Mutex);
    Signal.wait(lock, [&] { return Set; });
  }
  void Raise() {
    std::lock_guard lock(Mutex);
    Set = true;
    Signal.notify_all();
  }
  void Reset() {
    std::lock_guard lock(Mutex);
    Set = false;
  }
};

struct Waiter {
  std::thread::id Thread;
  WaitEvent* Event;
};

struct LockRecord {
  int Created = 0;
  int Locked = 0;
  std::thread::id Owner;
  int Recursion = 0;
  Waiter Waiting[kWaiters] = {};
  WaitEvent* Events = nullptr;
  int WaitingCount = 0;
  SectionLock Section;
  std::atomic<bool> SectionMade{false};
};

// The section that guards the record, as a scoped hold.
struct Hold {
  explicit Hold(SectionLock* lock) : Lock(lock) { ZD_ACQUIRE_SECTION_LOCK(Lock); }
  ~Hold() { ReleaseSectionLock(Lock); }
  SectionLock* Lock;
};

LockRecord& Lock() {
  static LockRecord* record = new LockRecord;
  return *record;
}

}  // namespace

int EnterLibraryLock() {
  auto& l = Lock();
  static std::once_flag made;
  std::call_once(made, [&] {
    CreateSectionLock(&l.Section);
    l.SectionMade = true;
  });
  {
    Hold hold(&l.Section);
    if (!l.Created) {
      if (!l.Events) l.Events = new WaitEvent[kWaiters];
      for (int i = 0; i < kWaiters; ++i) l.Waiting[i] = {std::thread::id(), &l.Events[i]};
      l.Created = 1;
    }
  }
  auto self = std::this_thread::get_id();
  for (;;) {
    ZD_ACQUIRE_SECTION_LOCK(&l.Section);
    bool mine = l.Locked && l.Owner == self;
    bool freeNoWait = !l.Locked && l.WaitingCount == 0;
    bool freeFirst = !l.Locked && l.WaitingCount > 0 && l.Waiting[0].Thread == self;
    if (mine || freeNoWait || freeFirst) {
      if (freeFirst) {
        WaitEvent* event = l.Waiting[0].Event;
        for (int i = 1; i < l.WaitingCount; ++i) l.Waiting[i - 1] = l.Waiting[i];
        if (l.WaitingCount > 1) l.Waiting[l.WaitingCount - 1] = {std::thread::id(), event};
        --l.WaitingCount;
      }
      ++l.Recursion;
      l.Locked = 1;
      l.Owner = self;
      ReleaseSectionLock(&l.Section);
      return 0;
    }
    if (l.WaitingCount == kWaiters) {
      ReleaseSectionLock(&l.Section);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // A thread already queued waits on its own entry again; a newcomer takes the next one.
    int entry = -1;
    for (int i = 0; i < l.WaitingCount; ++i) {
      if (l.Waiting[i].Thread == self) entry = i;
    }
    if (entry < 0) {
      entry = l.WaitingCount++;
      l.Waiting[entry].Thread = self;
    }
    WaitEvent* event = l.Waiting[entry].Event;
    ReleaseSectionLock(&l.Section);
    event->Wait();
    event->Reset();
  }
}

int LeaveLibraryLock() {
  auto& l = Lock();
  if (!l.SectionMade) return 0;
  ZD_ACQUIRE_SECTION_LOCK(&l.Section);
  // Only the owner's leave counts: a stray leave from another thread would free the lock
  // under its owner and let a third thread in beside it.
  if (!l.Locked || l.Owner != std::this_thread::get_id()) {
    ReleaseSectionLock(&l.Section);
    return 0;
  }
  if (l.Recursion == 1) {
    l.Locked = 0;
    l.Owner = std::thread::id();
    if (l.WaitingCount > 0) {
      l.Recursion = 0;
      WaitEvent* event = l.Waiting[0].Event;
      ReleaseSectionLock(&l.Section);
      event->Raise();
      std::this_thread::yield();
      return 0;
    }
  }
  if (l.Recursion > 0) --l.Recursion;
  ReleaseSectionLock(&l.Section);
  return 0;
}

int GetLibraryLockRecursion() {
  if (!Lock().SectionMade) return 0;
  Hold hold(&Lock().Section);
  return Lock().Recursion;
}

int GetLibraryLockWaiterCount() {
  if (!Lock().SectionMade) return 0;
  Hold hold(&Lock().Section);
  return Lock().WaitingCount;
}

// The events stay with the process: a thread may still be leaving its wait. Closing the lock
// marks it not created, so the next use starts it afresh.
void CloseLibraryLock() {
  auto& l = Lock();
  if (!l.SectionMade) return;
  Hold hold(&l.Section);
  l.Created = 0;
}

}  // namespace ZeDod
