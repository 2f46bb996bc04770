// Threads, events, semaphores and the waits on them.
#include "platform/kernel32/Kernel32Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/kernel32/Kernel32Time.h"
#include "platform/kernel32/Kernel32WaitCore.h"

namespace {

// Every waitable object's state is read and changed under ZdWaitMutex().
class Waitable : public ZdKernelObject {
 public:
  // Must leave the state unchanged, because a wait-all may test an object many times before it
  // takes any of them.
  virtual bool Signalled() const = 0;
  // Called once a wait is satisfied by this object (auto-reset events and semaphores).
  virtual void Consume() {}
};

// Becomes signalled when the procedure returns and stays so, since Consume is not overridden:
// later waits on an ended thread succeed at once. The running thread shares ownership, so closing
// the handle early does not destroy the object under it.
class ThreadObject : public Waitable {
 public:
  bool Signalled() const override { return ended; }
  DWORD id = 0;
  bool started = false;  // the procedure has begun (no longer held at the start gate)
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
  // The start gate and a self-suspended thread both wait for this to reach zero.
  DWORD suspendCount = 0;
  int priority = THREAD_PRIORITY_NORMAL;
  pthread_t native{};
  bool nativeKnown = false;
  bool realtime = false;  // raised to the real-time class by a time-critical priority
};

class EventObject : public Waitable {
 public:
  bool Signalled() const override { return signalled; }
  void Consume() override {
    if (!manualReset) signalled = false;
  }
  // When false, the first wait satisfied by the event clears it, so one SetEvent releases one
  // waiter.
  bool manualReset = false;
  bool signalled = false;
};

class SemaphoreObject : public Waitable {
 public:
  bool Signalled() const override { return count > 0; }
  void Consume() override { --count; }
  LONG count = 0;
  LONG maximum = 0;
};

// Starting at 1000 keeps 0 out of the ids handed out, short of wraparound; critical sections use
// owner 0 to mean free.
std::atomic<DWORD> nextThreadId{1000};
// Null in threads that CreateThread did not start. The pointer owns nothing; the thread's closure
// keeps the object alive while the procedure runs.
thread_local ThreadObject* currentThreadObject = nullptr;

// Means "the calling thread", so each function that accepts it must test for it before looking the
// handle up.
const HANDLE currentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
// A thread this platform did not create (the main thread) keeps its own mark.
thread_local bool currentThreadRealtime = false;
// A negative value asks the system for the limit, 0 refuses the real-time class and 1 or more
// allows it.
std::atomic<long> realtimeLimitForTest{-1};

bool RealtimeClassAllowed() {
  const long forced = realtimeLimitForTest.load();
  if (forced >= 0) return forced >= 1;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0) return false;
  // A soft limit of 1 is enough, because ApplySchedulingClass asks for priority 1.
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 1;
}

// The time-critical level is the one a sound device's thread asks for: here the real-time
// class at its lowest priority (SCHED_FIFO 1), when the user's RLIMIT_RTPRIO allows it;
// otherwise the thread stays as it is. Any other level takes back a class given before.
// Windows answers TRUE either way, and so does the caller of this.
void ApplySchedulingClass(pthread_t thread, int priority, bool* realtime) {
  if (priority == THREAD_PRIORITY_TIME_CRITICAL) {
    if (*realtime || !RealtimeClassAllowed()) return;
    sched_param param{};
    param.sched_priority = 1;
    // The mark is set only when the change succeeded, so a later lower priority undoes only a
    // raise made here.
    if (pthread_setschedparam(thread, SCHED_FIFO, &param) == 0) *realtime = true;
  } else if (*realtime) {
    sched_param param{};
    param.sched_priority = 0;
    // On failure the mark stays set and the next change of priority tries again.
    if (pthread_setschedparam(thread, SCHED_OTHER, &param) == 0) *realtime = false;
  }
}

std::shared_ptr<ThreadObject> FindThread(HANDLE handle) {
  return ZdFindKernelObjectAs<ThreadObject>(handle);
}

}  // namespace

// Allocated once and never deleted: threads are detached and may still take the mutex while static
// objects are being destroyed at process exit.
std::mutex& ZdWaitMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// One condition serves all objects, gates and suspended threads. Wakers therefore use notify_all,
// since notify_one could pick a thread that waits for something else, and each sleeper must test
// its own condition again after waking.
std::condition_variable& ZdWaitCondition() {
  static std::condition_variable* condition = new std::condition_variable;
  return *condition;
}

// Passing through the mutex first matters: a waiter holds it from its check until it sleeps, so
// the notification cannot fall between the two and be lost.
void ZdWakeWaiters() {
  { std::lock_guard lock(ZdWaitMutex()); }
  ZdWaitCondition().notify_all();
}

// ---------------------------------------------------------------- threads

constinit thread_local DWORD zdCurrentThreadId = 0;

// Draws from the same counter as CreateThread, so the two kinds of thread do not share ids.
DWORD ZdAssignCurrentThreadId() {
  zdCurrentThreadId = nextThreadId.fetch_add(1);
  return zdCurrentThreadId;
}

HANDLE GetCurrentThread() { return currentThreadPseudoHandle; }

// Registers the object, starts a native thread on it and detaches that thread; its end is seen
// through the ended flag instead of a join. Security attributes and stack size are ignored.
HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, DWORD* threadId) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>();
  object->id = nextThreadId.fetch_add(1);
  object->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
  HANDLE handle = ZdAddKernelObject(object);
  try {
    // The closure holds its own shared pointer, so the object outlives a CloseHandle made while
    // the thread runs.
    std::thread thread([object, start, parameter]() {
      zdCurrentThreadId = object->id;
      currentThreadObject = object.get();
      {
        // A thread created suspended waits here until ResumeThread opens the gate.
        std::unique_lock lock(ZdWaitMutex());
        // Without CREATE_SUSPENDED the count is already zero and the thread passes straight
        // through.
        ZdWaitCondition().wait(lock, [&] { return object->suspendCount == 0; });
        // Set under the same lock as the gate check, so SuspendThread sees the thread either still
        // held or already running, with nothing between.
        object->started = true;
      }
      DWORD code = start(parameter);
      {
        std::lock_guard lock(ZdWaitMutex());
        // The code is stored in the same locked step as the flag, so whoever sees the thread ended
        // also reads its final exit code.
        object->exitCode = code;
        object->ended = true;
      }
      ZdWaitCondition().notify_all();
      // Code that runs later at the thread's end, such as a fiber-local slot's callback, then
      // finds null instead of a pointer whose object may be gone.
      currentThreadObject = nullptr;
    });
    {
      // Read under the lock that marks the end, so a thread that has ended is never touched.
      std::lock_guard lock(ZdWaitMutex());
      object->native = thread.native_handle();
      object->nativeKnown = true;
    }
    // Needed before the std::thread goes out of scope, as destroying a joinable one terminates the
    // process.
    thread.detach();
  } catch (...) {
    // The handle was added before the start was tried, so a failed start has to take it back.
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The new thread may already be running, or even have ended, when the id is written here.
  if (threadId != nullptr) *threadId = object->id;
  return handle;
}

// Takes one suspension away and returns the count from before: at 2 it returns 2 and the thread
// stays held, at 1 it returns 1 and the thread goes on. A return of 0 means it was not suspended.
DWORD ResumeThread(HANDLE handle) {
  std::shared_ptr<ThreadObject> object = FindThread(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFFu;
  }
  DWORD previous;
  {
    std::lock_guard lock(ZdWaitMutex());
    previous = object->suspendCount;
    if (object->suspendCount > 0) --object->suspendCount;
  }
  ZdWaitCondition().notify_all();
  return previous;
}

// Supports two cases: a thread suspending itself, and adding a suspension to a thread still held
// at its start gate. A thread that is already running cannot be stopped from outside, and the call
// fails.
DWORD SuspendThread(HANDLE handle) {
  ThreadObject* self = currentThreadObject;
  std::shared_ptr<ThreadObject> object;
  if (handle == currentThreadPseudoHandle) {
    if (self == nullptr) {
      // A thread this platform did not create has no handle anyone could resume it by.
      SetLastError(ERROR_NOT_SUPPORTED);
      return 0xFFFFFFFFu;
    }
  } else {
    object = FindThread(handle);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0xFFFFFFFFu;
    }
  }
  // A thread that passes its own real handle resolves to the same object as the pseudo handle, so
  // both take the self-suspend path.
  ThreadObject* target = object ? object.get() : self;
  std::unique_lock lock(ZdWaitMutex());
  DWORD previous = target->suspendCount;
  if (target == self) {
    ++target->suspendCount;
    // The wait releases the mutex while asleep, which lets ResumeThread lower the count. The call
    // returns only once the count is zero.
    ZdWaitCondition().wait(lock, [&] { return target->suspendCount == 0; });
    return previous;
  }
  if (!target->started && !target->ended) {
    // Still held at its start gate: one more resume is needed before it runs.
    ++target->suspendCount;
    return previous;
  }
  SetLastError(ERROR_NOT_SUPPORTED);
  return 0xFFFFFFFFu;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
  if (handle == currentThreadPseudoHandle) {
    if (currentThreadObject != nullptr) {
      std::lock_guard lock(ZdWaitMutex());
      currentThreadObject->priority = priority;
      ApplySchedulingClass(pthread_self(), priority, &currentThreadObject->realtime);
    } else {
      // Only the real-time mark is kept for such a thread, so GetThreadPriority goes on reporting
      // the normal level for it.
      ApplySchedulingClass(pthread_self(), priority, &currentThreadRealtime);
    }
    return TRUE;
  }
  std::shared_ptr<ThreadObject> object = FindThread(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(ZdWaitMutex());
  object->priority = priority;
  // A thread marks its end under this same lock, so while ended is false here the native handle
  // still names a live thread.
  if (object->nativeKnown && !object->ended) ApplySchedulingClass(object->native, priority, &object->realtime);
  return TRUE;
}

void ZdSetRealtimeLimitForTest(long limit) { realtimeLimitForTest = limit; }

int GetThreadPriority(HANDLE handle) {
  if (handle == currentThreadPseudoHandle) {
    if (currentThreadObject == nullptr) return THREAD_PRIORITY_NORMAL;
    std::lock_guard lock(ZdWaitMutex());
    return currentThreadObject->priority;
  }
  std::shared_ptr<ThreadObject> object = FindThread(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  std::lock_guard lock(ZdWaitMutex());
  return object->priority;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
  std::shared_ptr<ThreadObject> object = FindThread(handle);
  if (!object || exitCode == nullptr) {
    // With a bad handle and a null pointer together, the handle error is the one reported.
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(ZdWaitMutex());
  *exitCode = object->exitCode;
  // A thread that has not ended also gives TRUE, with STILL_ACTIVE as its code.
  return TRUE;
}

// ---------------------------------------------------------------- events and semaphores

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR) {
  // The security attributes and the name are ignored, so each call makes a separate event even
  // when names are equal.
  auto object = std::make_shared<EventObject>();
  object->manualReset = manualReset != FALSE;
  object->signalled = initialState != FALSE;
  return ZdAddKernelObject(object);
}

HANDLE CreateEventW(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, LPCWSTR) {
  return CreateEventA(security, manualReset, initialState, nullptr);
}

// Signals do not add up: setting an event that is already signalled changes nothing. All waiters
// wake, but with an auto-reset event the first to get the mutex clears it and the others sleep
// again.
BOOL SetEvent(HANDLE handle) {
  auto object = ZdFindKernelObjectAs<EventObject>(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard lock(ZdWaitMutex());
    object->signalled = true;
  }
  ZdWaitCondition().notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto object = ZdFindKernelObjectAs<EventObject>(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(ZdWaitMutex());
  // No wake-up is needed, as no wait is satisfied by an object becoming unsignalled.
  object->signalled = false;
  return TRUE;
}

HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES*, LONG initialCount, LONG maximumCount, LPCSTR) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<SemaphoreObject>();
  object->count = initialCount;
  object->maximum = maximumCount;
  return ZdAddKernelObject(object);
}

HANDLE CreateSemaphoreW(SECURITY_ATTRIBUTES* security, LONG initialCount, LONG maximumCount, LPCWSTR) {
  return CreateSemaphoreA(security, initialCount, maximumCount, nullptr);
}

// The check compares with the room left instead of adding first, which avoids overflow: with count
// 3 and maximum 5, a release of 3 exceeds the room of 2 and is refused, while a release of 2
// reports 3 and leaves 5.
BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG* previousCount) {
  auto object = ZdFindKernelObjectAs<SemaphoreObject>(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard lock(ZdWaitMutex());
    // Past the maximum the release is refused and the count stays as it was.
    if (releaseCount <= 0 || releaseCount > object->maximum - object->count) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (previousCount != nullptr) *previousCount = object->count;
    object->count += releaseCount;
  }
  // A release of several units can satisfy several waiters, so all of them are woken to look.
  ZdWaitCondition().notify_all();
  return TRUE;
}

// ---------------------------------------------------------------- waits

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // These shared pointers keep the objects alive through the wait even if another thread closes
  // the handles.
  std::vector<std::shared_ptr<Waitable>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = ZdFindKernelObjectAs<Waitable>(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  const bool infinite = milliseconds == INFINITE;
  // The sum is done in 64 bits because a large 32-bit millisecond count times 1000 would not fit
  // in 32. A timeout of 5 ms puts the deadline 5000 microseconds ahead; an infinite wait never
  // looks at it.
  const std::uint64_t deadline = ZdClockMicroseconds() + std::uint64_t{milliseconds} * 1000;
  std::unique_lock lock(ZdWaitMutex());
  for (;;) {
    if (waitAll) {
      bool all = true;
      for (auto& object : objects) all = all && object->Signalled();
      if (all) {
        // Nothing is consumed until all objects are signalled under one hold of the lock, so an
        // unfinished wait-all takes no event or unit from other waiters.
        for (auto& object : objects) object->Consume();
        return WAIT_OBJECT_0;
      }
    } else {
      // The lowest signalled index wins and only that object is consumed; if handles 1 and 2 are
      // both ready, the result is WAIT_OBJECT_0 + 1.
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->Signalled()) {
          objects[i]->Consume();
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    if (!infinite) {
      std::uint64_t now = ZdClockMicroseconds();
      // The objects are tested before the clock, so a timeout of 0 polls: it reports a ready
      // object or times out without sleeping.
      if (now >= deadline) return WAIT_TIMEOUT;
      if (!ZdClockIsSimulated()) {
        // Another object's notification can end this sleep early, so the loop tests again and
        // sleeps only for the time that remains.
        ZdWaitCondition().wait_for(lock, std::chrono::microseconds(deadline - now));
        continue;
      }
    }
    // Infinite waits, and waits on the simulated clock (which wakes them as it moves).
    ZdWaitCondition().wait(lock);
  }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // With a single handle, success is plain WAIT_OBJECT_0; timeouts and errors pass through
  // unchanged.
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
