/*
 * Keeps a quit request as a lock-free flag beside four descriptor slots, so that a signal handler
 * can note it. A request is stored even while the program does not listen; listening only decides
 * whether ZdQuitRequested reports it.
 */
#include "platform/base/QuitRequest.h"

#include <unistd.h>

#include <atomic>

namespace {

std::atomic<bool> gQuitListening{false};
std::atomic<bool> gQuitRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
std::atomic<int> gWakes[4] = {-1, -1, -1, -1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

}  // namespace

void ZdListenForQuitRequests(bool listen) { gQuitListening.store(listen); }

bool ZdListensForQuitRequests() { return gQuitListening.load(); }

void ZdNoteQuitRequest() {
  // Set before the bytes go out, so a woken thread finds the request.
  gQuitRequested.store(true);
  const char byte = 'q';
  for (std::atomic<int>& wake : gWakes) {
    const int fd = wake.load();
    if (fd >= 0) static_cast<void>(!write(fd, &byte, 1));
  }
}

bool ZdQuitRequested() {
  return gQuitRequested.load(std::memory_order_relaxed) &&
         gQuitListening.load(std::memory_order_relaxed);
}

void ZdForgetQuitRequest() { gQuitRequested.store(false); }

void ZdAddQuitRequestWake(int fd) {
  for (std::atomic<int>& wake : gWakes) {
    // Fresh for each slot, because a failed exchange overwrites it with the slot's content.
    int none = -1;
    if (wake.compare_exchange_strong(none, fd)) return;
  }
}

void ZdRemoveQuitRequestWake(int fd) {
  for (std::atomic<int>& wake : gWakes) {
    int given = fd;
    if (wake.compare_exchange_strong(given, -1)) return;
  }
}
