// Threads, events, semaphores, waits, critical sections, thread-local slots and the
// interlocked operations. Threads run on std::thread; one created suspended starts on a
// gate that ResumeThread opens. Priorities are recorded; the time-critical one also puts the
// thread in the real-time class (SCHED_FIFO 1) when RLIMIT_RTPRIO allows it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/base/WinTypes.h"
#include "platform/kernel32/KernelObject.h"

struct SECURITY_ATTRIBUTES;

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// --- Threads ---------------------------------------------------------------------------
HANDLE CreateThread(SECURITY_ATTRIBUTES* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, DWORD* threadId);
// Resumes a suspended thread: the previous suspend count, or (DWORD)-1 for a bad handle.
DWORD ResumeThread(HANDLE thread);
// Only a thread's own suspension is possible here (it blocks until resumed); suspending
// another thread fails with (DWORD)-1 and ERROR_NOT_SUPPORTED.
DWORD SuspendThread(HANDLE thread);
// The pseudo handle of the calling thread (valid only in the calling thread, not closed).
HANDLE GetCurrentThread();
// The calling thread's id (a thread this platform did not create gets one at its first
// call). Inline, because every critical section's enter and leave asks for it.
extern constinit thread_local DWORD zdCurrentThreadId;
DWORD ZdAssignCurrentThreadId();
inline DWORD GetCurrentThreadId() {
  const DWORD id = zdCurrentThreadId;
  return id != 0 ? id : ZdAssignCurrentThreadId();
}
// Records the priority; THREAD_PRIORITY_TIME_CRITICAL runs the thread SCHED_FIFO at
// priority 1 when getrlimit(RLIMIT_RTPRIO) allows 1, else leaves it as it is; any other
// priority takes that back. TRUE for any thread handle, as on Windows.
BOOL SetThreadPriority(HANDLE thread, int priority);
// Tests: the RLIMIT_RTPRIO value SetThreadPriority goes by (-1: the process's own).
void ZdSetRealtimeLimitForTest(long limit);
int GetThreadPriority(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// --- Events and semaphores -------------------------------------------------------------
HANDLE CreateEventA(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE CreateEventW(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES* security, LONG initialCount, LONG maximumCount, LPCSTR name);
HANDLE CreateSemaphoreW(SECURITY_ATTRIBUTES* security, LONG initialCount, LONG maximumCount, LPCWSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// --- Waits -----------------------------------------------------------------------------
// Waits on threads (signalled once ended), events and semaphores. Time-outs follow the
// process clock, so under the simulated clock a wait with a time-out ends once the
// clock has been advanced past it.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// --- Critical sections -----------------------------------------------------------------
// Re-entrant for the owning thread. A leave by a thread that does not own the section
// changes nothing (it must not free a section someone else holds).
struct ZdCriticalSectionState;
struct CRITICAL_SECTION {
  ZdCriticalSectionState* state;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

// --- Thread-local slots ----------------------------------------------------------------
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);

// --- Fiber-local slots (threads only: there are no fibers here) --------------------------
// A slot's callback runs, with the thread's value, when a thread that set a non-null value
// ends (its thread function returned; not the process's first thread at the process's end).
// FlsFree does not call it for the threads still holding values, and a value set again by
// the callback is not seen to again past the system's few destructor passes.
using PFLS_CALLBACK_FUNCTION = void (*)(PVOID);
inline constexpr DWORD FLS_OUT_OF_INDEXES = 0xFFFFFFFF;
DWORD FlsAlloc(PFLS_CALLBACK_FUNCTION callback);
BOOL FlsFree(DWORD index);
PVOID FlsGetValue(DWORD index);
BOOL FlsSetValue(DWORD index, PVOID value);

// --- Interlocked operations (sequentially consistent) ----------------------------------
inline LONG InterlockedIncrement(volatile LONG* target) {
  return __atomic_add_fetch(const_cast<LONG*>(target), 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(volatile LONG* target) {
  return __atomic_sub_fetch(const_cast<LONG*>(target), 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(volatile LONG* target, LONG value) {
  return __atomic_exchange_n(const_cast<LONG*>(target), value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) {
  return __atomic_fetch_add(const_cast<LONG*>(target), value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  LONG expected = comparand;
  __atomic_compare_exchange_n(const_cast<LONG*>(target), &expected, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return expected;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(const_cast<PVOID*>(target), value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
  PVOID expected = comparand;
  __atomic_compare_exchange_n(const_cast<PVOID*>(target), &expected, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return expected;
}
