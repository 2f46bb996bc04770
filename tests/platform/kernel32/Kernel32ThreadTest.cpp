/*
 * Checks the Win32-style calls for threads, handles, events, semaphores, critical sections, thread
 * and fiber local slots and interlocked arithmetic against the results Windows programs expect.
 * The tests create real threads and observe them through waits, exit codes and atomics, joining or
 * waiting before they read what a thread left behind. Small thread bodies at the top report
 * through a shared flag or a probe passed as the parameter. The scheduling test also changes a
 * realtime limit that outlives a single call, so it puts the setting back at its end.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/kernel32/Kernel32.h"

namespace {

// Shared by the thread bodies below, so a test that reads it sets it to 0 before creating its
// thread.
std::atomic<int> ran{0};

DWORD MarkRan(LPVOID parameter) {
  ran = 1;
  // The parameter comes back as the exit code, which lets a test check both with one number: 42
  // goes in and GetExitCodeThread gives 42.
  return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
}

DWORD SuspendSelfThenMark(LPVOID) {
  // The call does not return until another thread resumes this one, so the store of 2 proves that
  // a resume happened.
  SuspendThread(GetCurrentThread());
  ran = 2;
  return 5;
}

TEST(Kernel32Threads, SuspendedThreadRunsOnlyAfterResume) {
  ran = 0;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, MarkRan, reinterpret_cast<LPVOID>(42), CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(ran.load(), 0);
  // A zero time-out polls: the unfinished thread gives WAIT_TIMEOUT at once instead of blocking
  // the test.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  // ResumeThread returns the suspend count from before the call. CREATE_SUSPENDED starts it at 1,
  // so 1 comes back and the count drops to 0, which lets the thread run.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ran.load(), 1);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  // The handle outlives the thread it names until it is closed; a finished thread reports a count
  // of 0, not an error.
  EXPECT_EQ(ResumeThread(thread), 0u);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(Kernel32Threads, ThreadCanSuspendItselfUntilResumed) {
  ran = 0;
  HANDLE thread = CreateThread(nullptr, 0, SuspendSelfThenMark, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  while (ResumeThread(thread) == 0) std::this_thread::yield();  // until it has suspended
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ran.load(), 2);
  CloseHandle(thread);
}

TEST(Kernel32Threads, PrioritiesAreRecorded) {
  HANDLE thread = CreateThread(nullptr, 0, MarkRan, nullptr, CREATE_SUSPENDED, nullptr);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
  ResumeThread(thread);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

// A thread that notes its scheduling policy at its start and again once it is let go.
struct PolicyProbe {
  // Manual-reset and initially unsignalled, so the thread stays at its wait until the test sets
  // it. The struct has no destructor: whoever creates a probe closes this handle.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // -1 means not noted yet.
  std::atomic<int> before{-1}, after{-1};
};

int OwnPolicy() {
  int policy = -1;
  sched_param param{};
  pthread_getschedparam(pthread_self(), &policy, &param);
  return policy;
}

// The probe lives on the test's stack, so the test must wait for this thread to end before the
// probe goes out of scope.
DWORD NotePolicy(LPVOID parameter) {
  auto* probe = static_cast<PolicyProbe*>(parameter);
  probe->before = OwnPolicy();
  WaitForSingleObject(probe->go, INFINITE);
  probe->after = OwnPolicy();
  return 0;
}

// Whether this process may put a thread in the real-time class at all (privilege or the
// system's real-time budget decide, beside the limit).
bool KernelAllowsRealtime() {
  bool allowed = false;
  // The attempt runs on a throwaway thread so that the caller keeps its own policy; the join makes
  // the captured result ready to read.
  std::thread([&] {
    sched_param param{};
    param.sched_priority = 1;
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  }).join();
  return allowed;
}

TEST(Kernel32Threads, TimeCriticalRunsInTheRealtimeClassWhenTheLimitAllowsIt) {
  rlimit real{};
  ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &real), 0);
  const bool realAllows = real.rlim_cur == RLIM_INFINITY || real.rlim_cur >= 1;
  const bool kernelAllows = KernelAllowsRealtime();
  // Each row pairs a limit with whether it permits realtime. The policy changes only if the kernel
  // agrees too: {0, false} expects no change even where KernelAllowsRealtime is true.
  struct Case {
    long limit;  // -1: the process's own
    bool allows;
  } cases[] = {{-1, realAllows}, {0, false}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    ZdSetRealtimeLimitForTest(c.limit);
    PolicyProbe probe;
    HANDLE thread = CreateThread(nullptr, 0, NotePolicy, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Success is expected in each case, even where the limit keeps the thread out of the realtime
    // class.
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
    // Set after the priority call, so that the second policy reading cannot come before the raise.
    SetEvent(probe.go);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    // The first reading may fall before or after the raise. That does no harm, as it is compared
    // only where the raise leaves the policy alone.
    EXPECT_EQ(probe.after.load(), c.allows && kernelAllows ? SCHED_FIFO : probe.before.load());
    CloseHandle(thread);
    CloseHandle(probe.go);
  }
  // The calling thread through its pseudo handle: raised, then back to the normal class.
  ZdSetRealtimeLimitForTest(1);
  // Read on the test thread, whose policy the new thread below inherits, so it serves as the
  // normal class to return to.
  const int own = OwnPolicy();
  std::thread([&] {
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(OwnPolicy(), kernelAllows ? SCHED_FIFO : own);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(OwnPolicy(), own);
  }).join();
  // Back to the process's own limit, so later tests do not run under the forced value of 1.
  ZdSetRealtimeLimitForTest(-1);
}

TEST(Kernel32Handles, BadHandlesAreRefused) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  // Clears the error first, so the code read below must come from the refused second close.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  // Failure is 0xFFFFFFFF because 0 is a valid answer, the count of a thread that was not
  // suspended.
  EXPECT_EQ(ResumeThread(event), 0xFFFFFFFFu);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(Kernel32Events, AutoResetIsConsumedManualResetStays) {
  // The second argument selects manual reset and the third the initial state: both events start
  // signalled and differ only in how a wait treats them.
  HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  CloseHandle(automatic);
  CloseHandle(manual);
}

TEST(Kernel32Events, WaitAnyReportsTheFirstSignalledAndWaitAllNeedsEvery) {
  // Only the second event starts signalled, so wait-any must answer index 1 and wait-all must time
  // out.
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, TRUE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_TIMEOUT);
  std::thread setter([&] { SetEvent(events[0]); });
  // The setter may run before or during this wait; a manual-reset event stays set, so either order
  // ends it.
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForMultipleObjects(0, events, FALSE, 0), WAIT_FAILED);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

TEST(Kernel32Semaphores, CountsAndRefusesReleasePastMaximum) {
  // An initial count of 3 above the maximum of 2 is refused with a null handle.
  EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 2, nullptr);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 1);
  // The count is already 2, and one more would pass the maximum. A refused release leaves it at 2:
  // exactly two waits succeed below and the third times out.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  CloseHandle(semaphore);
}

TEST(Kernel32CriticalSections, ReentrantForOwnerAndImmuneToForeignLeave) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);
  // Starts at -1, which is neither TRUE nor FALSE, so a passing check shows that the thread stored
  // its answer.
  std::atomic<int> foreignGotIt{-1};
  // The attempt needs a second thread, because the owner's own try would succeed by re-entering.
  std::thread other([&] {
    LeaveCriticalSection(&section);  // not the owner: must change nothing
    foreignGotIt = TryEnterCriticalSection(&section);
  });
  other.join();
  EXPECT_EQ(foreignGotIt.load(), FALSE);
  LeaveCriticalSection(&section);
  std::thread stillHeld([&] { foreignGotIt = TryEnterCriticalSection(&section); });
  stillHeld.join();
  EXPECT_EQ(foreignGotIt.load(), FALSE);  // one enter is still outstanding
  LeaveCriticalSection(&section);
  std::thread nowFree([&] {
    foreignGotIt = TryEnterCriticalSection(&section);
    // The thread that took the section must also leave it, or it would still be owned when it is
    // deleted.
    if (foreignGotIt) LeaveCriticalSection(&section);
  });
  nowFree.join();
  EXPECT_EQ(foreignGotIt.load(), TRUE);
  DeleteCriticalSection(&section);
}

// Threads that keep meeting at one section: each holds it (entered twice, as a caller that
// re-enters does) while it reads and writes a plain counter. A lost increment shows a broken
// exclusion, a hang a waiter that was never woken.
TEST(Kernel32CriticalSections, ExcludeContendingThreadsAndWakeEveryWaiter) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  constexpr int threadCount = 4;
  constexpr int rounds = 20000;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        EnterCriticalSection(&section);
        EnterCriticalSection(&section);
        // Read and write are split on purpose, with a yield sometimes between them: if two threads
        // were inside together, both could read 10 and both write 11, losing one increment.
        const long seen = counter;
        if (i % 64 == 0) std::this_thread::yield();  // keep the others waiting now and then
        counter = seen + 1;
        LeaveCriticalSection(&section);
        LeaveCriticalSection(&section);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // With nothing lost this is 4 x 20000 = 80000.
  EXPECT_EQ(counter, static_cast<long>(threadCount) * rounds);
  DeleteCriticalSection(&section);
}

TEST(Kernel32ThreadLocalSlots, ValuesArePerThreadAndFreshAfterReallocation) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  int mine = 1;
  ASSERT_TRUE(TlsSetValue(slot, &mine));
  // Starts non-null, so the null found afterwards must have been read by the other thread.
  void* seenByOther = &mine;
  std::thread other([&] { seenByOther = TlsGetValue(slot); });
  other.join();
  EXPECT_EQ(seenByOther, nullptr);
  EXPECT_EQ(TlsGetValue(slot), &mine);
  ASSERT_TRUE(TlsFree(slot));
  EXPECT_FALSE(TlsFree(slot));
  EXPECT_FALSE(TlsSetValue(slot, &mine));
  // The allocator may hand out the same index again; the old pointer to mine must not show through
  // it.
  DWORD again = TlsAlloc();
  EXPECT_EQ(TlsGetValue(again), nullptr);
  TlsFree(again);
}

// A fiber-local slot's callback gets each ending thread's own value, and nothing from a thread
// that left its value null; the values are per thread.
std::vector<void*> flsEnded;
// The callback runs for threads that are ending, so the list is guarded against two of them
// appending at once.
std::mutex flsEndedLock;
void NoteFlsEnd(PVOID value) {
  std::lock_guard lock(flsEndedLock);
  flsEnded.push_back(value);
}

TEST(Kernel32FiberLocalSlots, TheCallbackGetsEachEndingThreadsValue) {
  flsEnded.clear();
  const DWORD slot = FlsAlloc(&NoteFlsEnd);
  ASSERT_NE(slot, FLS_OUT_OF_INDEXES);
  int a = 0, b = 0;
  void* seenBeforeSet = &a;
  std::thread first([&] {
    seenBeforeSet = FlsGetValue(slot);
    EXPECT_TRUE(FlsSetValue(slot, &a));
    EXPECT_EQ(FlsGetValue(slot), &a);
  });
  // Joining before the second thread starts fixes the order of the callbacks, which the comparison
  // with {&a, &b} depends on.
  first.join();
  std::thread second([&] { EXPECT_TRUE(FlsSetValue(slot, &b)); });
  second.join();
  std::thread none([&] { EXPECT_EQ(FlsGetValue(slot), nullptr); });
  none.join();
  EXPECT_EQ(seenBeforeSet, nullptr);
  EXPECT_EQ(flsEnded, (std::vector<void*>{&a, &b}));
  EXPECT_EQ(FlsGetValue(slot), nullptr);  // this thread set nothing
  EXPECT_TRUE(FlsFree(slot));
  EXPECT_FALSE(FlsSetValue(FLS_OUT_OF_INDEXES, &a));
}

TEST(Kernel32Interlocked, OperationsReturnWhatWindowsReturns) {
  // The value goes 5, 6, 5, 9, 11, 11, 1. Increment and decrement return the new value, the
  // exchange calls the old one: adding 2 to 9 returns 9 and leaves 11.
  volatile LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 2), 9);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 0), 11);  // no match: unchanged
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 11), 11);
  EXPECT_EQ(value, 1);
}

}  // namespace
