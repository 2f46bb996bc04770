// The player's heap: reserved ahead at the start, and its reserve's pages made ready while the
// start waits anyway.
#pragma once

#include <atomic>
#include <cstddef>

// Reserves the heap 64 MB ahead in 2 MB pages (call first thing in main, before any thread).
void ReserveHeapInLargePages();

// Makes the first `bytes` of the heap's free end resident and writable without changing a byte
// of them, so that the allocations after it fault no more; nothing when the heap was not
// reserved. Safe beside allocations on other threads. Both population calls work a large page
// at a time and return early once `stop` is set.
void PopulateHeapReserve(std::size_t bytes, const std::atomic<bool>& stop);

// The same for the library's large heap: the free memory it carves next, up to `bytes`.
void PopulateLibraryHeapAhead(std::size_t bytes, const std::atomic<bool>& stop);
