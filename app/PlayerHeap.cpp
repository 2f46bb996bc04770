#include "app/PlayerHeap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;

std::atomic<bool> reserved{false};

// Asks the system to back [from, to) now, one large page (or what is left of one) a call: a
// call holds the process's address-space lock, and a mapping made meanwhile (the GL driver's
// compiled code on the main thread) waits for the whole call. Nothing is written.
void PopulatePages(std::uintptr_t from, std::uintptr_t to, const std::atomic<bool>& stop) {
  for (std::uintptr_t at = from; at < to && !stop.load(std::memory_order_relaxed);) {
    const std::uintptr_t end = std::min(to, (at & ~(kLargePage - 1)) + kLargePage);
    madvise(reinterpret_cast<void*>(at), end - at, MADV_POPULATE_WRITE);
    at = end;
  }
}

}  // namespace

// The start allocates some 50 MB in the main thread (the GL driver's texture storage, decoded
// images, shader compiles), each new 4 KB page one fault, which on a virtual machine costs tens
// of microseconds: a sixth of the time to the first frame. The heap is therefore reserved 64 MB
// ahead and that reserve taken in 2 MB pages (one fault each, where the system allows them for
// memory that asks); blocks up to 32 MB come from the heap rather than from a mapping of their
// own, so that the driver's storage lands there too. What the program computes is unchanged.
void ReserveHeapInLargePages() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  void* const before = sbrk(0);
  // One block past the heap's free end makes the allocator grow it by the reserve at once.
  void* volatile grow = std::malloc(4 << 20);
  std::free(grow);
  void* const after = sbrk(0);
  if (before == reinterpret_cast<void*>(-1) || after == reinterpret_cast<void*>(-1)) return;
  const std::uintptr_t from =
      (reinterpret_cast<std::uintptr_t>(before) + kLargePage - 1) & ~(kLargePage - 1);
  const auto to = reinterpret_cast<std::uintptr_t>(after);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  reserved.store(true, std::memory_order_relaxed);
}

// A 2 MB page is still cleared by the system at its first write, some milliseconds each on a
// virtual machine: the first frame's texture storage and images met some fifteen of them. The
// population asks the system to clear them now (it writes nothing itself, so the allocator's
// bytes beside it stay as they are); the free end is the top of the heap, which the allocator
// hands out from its low end first.
void PopulateHeapReserve(std::size_t bytes, const std::atomic<bool>& stop) {
  if (!reserved.load(std::memory_order_relaxed) || bytes == 0) return;
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // The main heap's free end runs from its top block to the end of the heap.
  const std::size_t top = mallinfo2().keepcost;
  if (end == static_cast<std::uintptr_t>(-1) || top == 0 || top > end) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = (end - top + page - 1) & ~(page - 1);
  const std::uintptr_t to = std::min<std::uintptr_t>(end, from + bytes);
  PopulatePages(from, to, stop);
}

void PopulateLibraryHeapAhead(std::size_t bytes, const std::atomic<bool>& stop) {
  ZeDod::FreeMemoryRange ranges[8];
  const int count = ZeDod::LargeHeapNextFreeRanges(bytes, ranges, 8);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  for (int i = 0; i < count && !stop.load(std::memory_order_relaxed); ++i) {
    const auto start = reinterpret_cast<std::uintptr_t>(ranges[i].address);
    // Whole small pages inside the range: the heap's own bytes at either end stay untouched
    // (a large page's first fault backs them all the same).
    const std::uintptr_t from = (start + page - 1) & ~(page - 1);
    const std::uintptr_t to = (start + ranges[i].size) & ~(page - 1);
    if (to > from) PopulatePages(from, to, stop);
  }
}
