// Critical sections and thread-local slots.
#include <pthread.h>

#include <array>
#include <atomic>
#include <mutex>

#include "platform/base/LastError.h"
#include "platform/kernel32/Kernel32Thread.h"

// The lock word is 0 while the section is free, 1 while it is held and 2 while it is held
// and a thread may be asleep on it: an enter or leave that meets no other thread is one
// locked instruction on the word, and only a leave that finds 2 wakes a sleeper.
struct ZdCriticalSectionState {
  std::atomic<int> word{0};
  std::atomic<DWORD> owner{0};
  long recursion = 0;  // touched only by the owner
};

namespace {

// Entry against another holder: the word is set to 2 before every sleep, so that the
// holder's leave (which clears it) knows to wake a sleeper, and each waker tries again.
[[gnu::noinline]] void WaitForSection(std::atomic<int>& word) {
  while (word.exchange(2, std::memory_order_acquire) != 0) word.wait(2, std::memory_order_relaxed);
}

bool TakeFreeSection(std::atomic<int>& word) {
  int expected = 0;
  return word.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  if (section == nullptr) return;
  section->state = new ZdCriticalSectionState;
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  if (section == nullptr || section->state == nullptr) return;
  delete section->state;
  section->state = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
  ZdCriticalSectionState* state = section->state;
  const DWORD self = GetCurrentThreadId();
  if (state->owner.load(std::memory_order_relaxed) == self) {
    ++state->recursion;
    return;
  }
  if (!TakeFreeSection(state->word)) WaitForSection(state->word);
  state->owner.store(self, std::memory_order_relaxed);
  state->recursion = 1;
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
  ZdCriticalSectionState* state = section->state;
  const DWORD self = GetCurrentThreadId();
  if (state->owner.load(std::memory_order_relaxed) == self) {
    ++state->recursion;
    return TRUE;
  }
  if (!TakeFreeSection(state->word)) return FALSE;
  state->owner.store(self, std::memory_order_relaxed);
  state->recursion = 1;
  return TRUE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
  ZdCriticalSectionState* state = section->state;
  // Only the owner may leave: a stray leave from another thread would otherwise free a
  // section its owner still relies on.
  if (state->owner.load(std::memory_order_relaxed) != GetCurrentThreadId()) return;
  if (--state->recursion > 0) return;
  state->owner.store(0, std::memory_order_relaxed);
  if (state->word.exchange(0, std::memory_order_release) == 2) state->word.notify_one();
}

// ---------------------------------------------------------------- thread-local slots

namespace {

constexpr DWORD tlsSlotCount = 1088;

struct TlsRegistry {
  std::mutex mutex;
  std::array<bool, tlsSlotCount> used{};
  // Raised by every allocation, so a slot freed and allocated again reads null in every
  // thread until that thread sets it.
  std::array<std::atomic<std::uint32_t>, tlsSlotCount> generation{};
};

TlsRegistry& Registry() {
  static TlsRegistry* registry = new TlsRegistry;
  return *registry;
}

struct TlsValue {
  std::uint32_t generation = 0;
  void* value = nullptr;
};
thread_local std::array<TlsValue, tlsSlotCount> tlsValues{};

bool SlotInUse(DWORD index) {
  if (index >= tlsSlotCount) return false;
  std::lock_guard lock(Registry().mutex);
  return Registry().used[index];
}

}  // namespace

DWORD TlsAlloc() {
  TlsRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  for (DWORD i = 0; i < tlsSlotCount; ++i) {
    if (!registry.used[i]) {
      registry.used[i] = true;
      registry.generation[i].fetch_add(1);
      return i;
    }
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
  TlsRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  if (index >= tlsSlotCount || !registry.used[index]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  registry.used[index] = false;
  return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
  if (!SlotInUse(index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  TlsValue& slot = tlsValues[index];
  if (slot.generation != Registry().generation[index].load()) return nullptr;
  return slot.value;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  if (!SlotInUse(index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TlsValue& slot = tlsValues[index];
  slot.generation = Registry().generation[index].load();
  slot.value = value;
  return TRUE;
}

// Fiber-local slots are the system's thread keys: their destructors run at a thread's end
// without the dynamic loader's lock, which a first-used C++ thread-local with a destructor
// takes (and waits for while another thread loads a large library).
DWORD FlsAlloc(PFLS_CALLBACK_FUNCTION callback) {
  pthread_key_t key{};
  if (::pthread_key_create(&key, callback) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FLS_OUT_OF_INDEXES;
  }
  static_assert(sizeof(pthread_key_t) <= sizeof(DWORD));
  if (static_cast<DWORD>(key) == FLS_OUT_OF_INDEXES) {
    ::pthread_key_delete(key);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FLS_OUT_OF_INDEXES;
  }
  return static_cast<DWORD>(key);
}

BOOL FlsFree(DWORD index) {
  if (index == FLS_OUT_OF_INDEXES || ::pthread_key_delete(static_cast<pthread_key_t>(index)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

PVOID FlsGetValue(DWORD index) {
  if (index == FLS_OUT_OF_INDEXES) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return ::pthread_getspecific(static_cast<pthread_key_t>(index));
}

BOOL FlsSetValue(DWORD index, PVOID value) {
  if (index == FLS_OUT_OF_INDEXES || ::pthread_setspecific(static_cast<pthread_key_t>(index), value) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
