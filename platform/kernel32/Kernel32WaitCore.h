// Inside the kernel32 stand-ins: the one lock and condition that every waitable object
// (threads, events, semaphores) and the simulated clock share.
#pragma once

#include <condition_variable>
#include <mutex>

std::mutex& ZdWaitMutex();
std::condition_variable& ZdWaitCondition();
// Wakes every waiter so it re-checks its objects and its time-out.
void ZdWakeWaiters();
