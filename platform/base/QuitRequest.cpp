#include "platform/base/QuitRequest.h"

#include <atomic>

namespace {

std::atomic<bool> gQuitListening{false};
std::atomic<bool> gQuitRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

}  // namespace

void ZdListenForQuitRequests(bool listen) { gQuitListening.store(listen); }

void ZdNoteQuitRequest() { gQuitRequested.store(true); }

bool ZdQuitRequested() { return gQuitRequested.load(std::memory_order_relaxed) && gQuitListening.load(std::memory_order_relaxed); }

void ZdForgetQuitRequest() { gQuitRequested.store(false); }
