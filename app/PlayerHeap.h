// The player's heap: reserved ahead at the start, and its reserve's pages made ready while the
// start waits anyway.
#pragma once

#include <cstddef>

// Reserves the heap 64 MB ahead in 2 MB pages (call first thing in main, before any thread).
void ReserveHeapInLargePages();

// Makes the first `bytes` of the heap's free end resident and writable without changing a byte
// of them, so that the allocations after it fault no more; nothing when the heap was not
// reserved. Safe beside allocations on other threads.
void PopulateHeapReserve(std::size_t bytes);
