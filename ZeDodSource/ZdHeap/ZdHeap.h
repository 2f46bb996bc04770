// The library's memory layer: every allocation of the library comes from two tagged heaps
// (requests up to 65536 bytes from the small heap, larger ones from the large heap) and
// carries its owner's source file and line, guard bytes and a check word. Misuse (a bad
// pointer, damaged guards, a second free) is reported in the log and refused.
//
// A thread keeps a bounded number of the small blocks it frees for its own next requests of
// the same rounded size, so that the common free-then-allocate takes no lock; the totals and
// the allocation dump count such a block as freed, and the thread's blocks go back to the
// heap when it ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZeDod {

// The largest request served by the small heap.
inline constexpr std::size_t SmallHeapMaxRequest = 65536;

// Returns the user address or null. A size of 0 counts as 1; an alignment of 0 means 16
// and alignments below 16 become 16 (a power of two is expected). The first call starts
// the layer. A request whose size arithmetic would overflow is refused with null.
void* TaggedAlloc(std::size_t size, std::size_t alignment, const char* file, int line);
void* TaggedMalloc(std::size_t size, const char* file, int line);
void* TaggedCalloc(std::size_t size, const char* file, int line);
// Null pointer: a new allocation. Size 0 fails (null) and keeps the block. On failure the
// old block stays valid.
void* TaggedRealloc(void* pointer, std::size_t size, const char* file, int line);
// Null does nothing. Returns 0.
int TaggedFree(void* pointer);

// A stretch of free heap memory, for backing ahead of use.
struct FreeMemoryRange {
  void* address;
  std::size_t size;
};

// Where the large heap will carve its next blocks: the low ends of its largest free blocks
// (past their tags), largest first, up to `bytes` in all and `capacity` ranges, into `out`;
// returns how many. A snapshot: nothing is written, and a caller that has the system back
// these pages (the player's start, while it waits anyway) changes no byte of them. None
// before the layer has started.
int LargeHeapNextFreeRanges(std::size_t bytes, FreeMemoryRange* out, int capacity);

std::size_t GetTaggedAllocTotalSize();
int GetTaggedAllocCount();

// Renews both heaps' time stamp from the millisecond clock (seconds, 16 bits).
void MemoryTick();
// Logs every live allocation of both heaps and the totals.
void DumpAllAllocations();
// Checks both heaps: 0, or -1 at the first damaged heap (its message is logged).
int MemoryErrorCheck();
int InitializeMemory();
int TerminateMemory();

}  // namespace ZeDod

#define ZD_MALLOC(size) ::ZeDod::TaggedMalloc((size), __FILE__, __LINE__)
#define ZD_CALLOC(size) ::ZeDod::TaggedCalloc((size), __FILE__, __LINE__)
#define ZD_REALLOC(pointer, size) ::ZeDod::TaggedRealloc((pointer), (size), __FILE__, __LINE__)
#define ZD_ALLOC_ALIGNED(size, alignment) ::ZeDod::TaggedAlloc((size), (alignment), __FILE__, __LINE__)
#define ZD_FREE(pointer) ::ZeDod::TaggedFree(pointer)
