// One tagged heap with two-level segregated fit classes. The memory layer (ZdHeap.h) keeps
// two of them; this header is for the layer and for tests that look inside a heap.
//
// Blocks start on 16-byte boundaries with their MemTag and 16 guard bytes of 0xAA; the
// last 16 bytes of every block are guards too. A user address is the first multiple of its
// alignment at or after tag + MemTagUserOffset; the 4 bytes before it hold the distance
// back to the tag.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZeDodSource/ZdSystem/SectionLock.h"

namespace ZeDod {

struct Heap;
struct HeapMemInfo;

struct MemTag {
  char MagicID[4];           // "DMEM"
  char Name[18];             // owner's source path, last 17 characters; "Free" / "NoName"
  std::uint8_t Flag;         // bits 0-1 line bits 16-17; 2 in use; 3 next; 4 prev; 5 hidden
  std::uint8_t FLI;
  std::uint8_t SLI;
  std::uint8_t IDHigh;       // ID bits 16-23
  std::uint16_t IDLow;       // ID bits 0-15
  std::uint16_t TimeStamp;
  std::uint16_t Line;        // line bits 0-15
  std::size_t Size;          // whole block, tag and guards included
  std::size_t AllocAddress;  // unused while tags lie inside their blocks
  std::uint8_t* UserAddress;
  std::size_t UserSize;
  MemTag* Prev;              // block list
  MemTag* Next;
  MemTag* ListPrev;          // class list while free, in-use list while in use
  MemTag* ListNext;
  Heap* UseHeap;
  HeapMemInfo* UseHeapMem;
};

inline constexpr std::uint8_t MemTagFlagInUse = 0x04;
inline constexpr std::uint8_t MemTagFlagNext = 0x08;
inline constexpr std::uint8_t MemTagFlagPrev = 0x10;
inline constexpr std::uint8_t MemTagFlagHidden = 0x20;

// The tag rounded up to 16 bytes, the guard run, and the smallest free block a split may
// leave (room for a tag, both guards and a little data).
inline constexpr std::size_t MemTagSize = (sizeof(MemTag) + 15) & ~std::size_t{15};
inline constexpr std::size_t MemTagGuardSize = 16;
inline constexpr std::size_t MemTagUserOffset = MemTagSize + MemTagGuardSize + 4;
inline constexpr std::size_t MemTagMinFreeBlock = ((MemTagSize + 2 * MemTagGuardSize + 40) + 15) & ~std::size_t{15};
inline constexpr std::uint8_t MemTagGuardByte = 0xAA;

// The platform page record of one page block.
struct HeapPageRecord {
  void* Address;
  std::size_t Size;
  std::uint8_t Rest[16];
};

struct HeapMemInfo {
  void* PageAddress;
  std::size_t PageSize;
  std::uint8_t* AlignedStart;
  std::size_t UsableSize;
  MemTag* FirstTag;         // address of the first block
  std::size_t BlockAreaSize;
  int UseMemTagCount;
  MemTag* FirstBlockTag;    // the first block's tag (the same block, kept for the checks)
  HeapMemInfo* Prev;
  HeapMemInfo* Next;
  std::uint32_t Flag;       // bit 0: the heap owns these pages and gives them back
  HeapPageRecord Page;
};

using HeapCommitPages = int (*)(void* user, HeapPageRecord* record, std::size_t size);
using HeapPagesAddress = void* (*)(void* user, HeapPageRecord* record);
using HeapPagesSize = std::size_t (*)(void* user, HeapPageRecord* record);
using HeapReleasePages = int (*)(void* user, HeapPageRecord* record);

struct Heap {
  int InitializeFlag;
  std::size_t GrowSize;
  HeapCommitPages CommitPages;
  HeapPagesAddress PagesAddress;
  HeapPagesSize PagesSize;
  HeapReleasePages ReleasePages;
  void* PageUser;
  int Mode;
  std::uint32_t Aligned;
  std::uint32_t IDCounter;
  std::uint16_t TimeStamp;
  int UseSeparateInfo;
  HeapMemInfo* FirstHeapMem;
  int FreeTagNum;
  std::size_t TotalFreeSize;
  MemTag* FirstTag;
  MemTag* LastTag;
  int UseTagNum;
  std::size_t TotalUseSize;
  MemTag* UseFirstTag;
  MemTag* UseLastTag;
  SectionLock Lock;
  std::uint32_t FirstLevelBitmap;
  std::uint32_t SecondLevelBitmap[32];
  MemTag* FreeLists[32][32];
  // When set, the heap keeps one page block of at most twice its growth step committed
  // after its last block is freed, instead of giving the pages back and committing new
  // ones at the next allocation. Off for a new heap; the memory layer sets it for its two.
  int KeepsEmptyPageBlock;
  // When not 0, emptied page blocks stay committed instead while all of the heap's empty
  // page blocks together hold at most this many bytes; past it they go back. Work that
  // fills several page blocks and frees them again (a burst of strings, a scene's images)
  // then finds its pages committed and faulted in already. It takes the place of the
  // one-block rule above. Off for a new heap; the memory layer sets it for its two.
  std::size_t KeptEmptyPagesLimit;
  // The memory layer's lock when this is one of the layer's two heaps (the layer sets it
  // after starting the heap), else null: every heap call looks it up, so it is read from the
  // record itself instead of being searched for.
  SectionLock* LayerLock;
};

// Page functions over the platform's virtual memory.
int CommitHeapPages(void* user, HeapPageRecord* record, std::size_t size);
void* GetHeapPagesAddress(void* user, HeapPageRecord* record);
std::size_t GetHeapPagesSize(void* user, HeapPageRecord* record);
int ReleaseHeapPages(void* user, HeapPageRecord* record);

int InitializeHeap(Heap* heap, std::size_t growSize);
int TerminateHeap(Heap* heap);
void* AllocMemory(Heap* heap, std::size_t size, std::size_t alignment, const char* name, int line);
void* ReallocMemory(void* pointer, std::size_t size, const char* name, int line);
int FreeMemory(void* pointer, int byTag);
std::size_t GetAllocSize(void* pointer);
int HeapErrorCheck(Heap* heap);
int DumpHeap(Heap* heap);
int DumpMemTag(void* pointer, int byTag);
int AddHeapMemory(Heap* heap, std::size_t size);

// The same as AllocMemory, ReallocMemory and FreeMemory for the memory layer, which holds
// its own lock around every use of its two heaps: their own locks are not taken again.
void* AllocMemoryInLayer(Heap* heap, std::size_t size, std::size_t alignment, const char* name, int line);
void* ReallocMemoryInLayer(void* pointer, std::size_t size, const char* name, int line);
int FreeMemoryInLayer(void* pointer, int byTag);

// The memory layer's lock when `heap` is one of the layer's two heaps, else null.
inline SectionLock* MemoryLayerLockOf(const Heap* heap) { return heap->LayerLock; }

// Holds what one heap call needs: the heap's lock, and for one of the memory layer's heaps
// the layer's lock first (the layer's own order), so that a direct call never runs beside a
// layer call. A call from the layer (`fromLayer`), which holds the layer's lock around every
// use of its heaps, takes nothing more for them; any other heap still takes its own lock.
class HeapLock {
 public:
  HeapLock(Heap* heap, bool fromLayer) {
    SectionLock* layerLock = MemoryLayerLockOf(heap);
    if (layerLock != nullptr && fromLayer) return;
    layer_ = layerLock;
    heap_ = heap;
    if (layer_ != nullptr) AcquireSectionLock(layer_, __FILE__, __LINE__);
    AcquireSectionLock(&heap_->Lock, __FILE__, __LINE__);
  }
  ~HeapLock() {
    if (heap_ != nullptr) ReleaseSectionLock(&heap_->Lock);
    if (layer_ != nullptr) ReleaseSectionLock(layer_);
  }
  HeapLock(const HeapLock&) = delete;
  HeapLock& operator=(const HeapLock&) = delete;

 private:
  Heap* heap_ = nullptr;
  SectionLock* layer_ = nullptr;
};

// A tag's flags read as one byte: a block parked in a thread's cache of the memory layer
// (hidden, see below) has its flags written by that thread without the heap's lock, so any
// other thread reads them through here.
inline std::uint8_t MemTagFlags(const MemTag* tag) { return __atomic_load_n(&tag->Flag, __ATOMIC_RELAXED); }

// The memory layer keeps a small cache of freed blocks per thread, so that the common
// free-then-allocate of the same small size takes no lock and no class-list work. A cached
// block stays an in-use block of its heap (its lists, counts and page block do not change)
// with the hidden flag set: dumps leave it out, and a free, reallocation or size query of it
// is refused as of a freed block. These run without any lock, on blocks the caller owns.
//
// The user size a cacheable block serves: the rounded request whose fresh carve gives the
// block's exact size and user address, or 0 when the block is not of that shape.
inline constexpr std::size_t MemTagCachedUserOffset = (MemTagUserOffset + 15) & ~std::size_t{15};
inline constexpr std::size_t MemTagCachedOverhead = MemTagCachedUserOffset + MemTagGuardSize;
inline std::size_t CachedBlockRequest(const MemTag* tag) {
  if (tag->UserAddress != reinterpret_cast<const std::uint8_t*>(tag) + MemTagCachedUserOffset ||
      tag->Size <= MemTagCachedOverhead) {
    return 0;
  }
  const std::size_t request = tag->Size - MemTagCachedOverhead;
  return request % 16 == 0 ? request : 0;
}
// Checks a block freed through the layer (magic, in use, guards) and hides it; false when
// it is not a live, intact block (the ordinary free then reports what is wrong).
bool HideFreedBlock(MemTag* tag);
// Takes up to `wanted` IDs in a row from the heap's counter for a thread's revived blocks
// (fewer where the counter wraps); under the memory layer's lock. Returns the first.
std::uint32_t ReserveMemTagIDs(Heap* heap, std::uint32_t wanted, std::uint32_t* reserved);
// Writes a cached block's tag anew for a request of `size` bytes (owner, line, `id` from a
// reserved run, the time stamp) and shows it again. Returns the user address.
void* ReviveCachedBlock(MemTag* tag, std::uint32_t id, std::size_t size, const char* name, int line);
// Gives a cached block back to its heap; under the memory layer's lock.
void ReleaseCachedBlockInLayer(MemTag* tag);

// The tag of a user address, or null when the offset word in front of it cannot belong to a
// tag (so a wild pointer is refused without reading far from it); and the ID stored in a tag.
// Inline: every free and reallocation starts here.
inline MemTag* UserAddressToMemTag(void* pointer) {
  std::uint32_t distance;
  __builtin_memcpy(&distance, static_cast<std::uint8_t*>(pointer) - 4, 4);
  if (distance < MemTagUserOffset || distance >= MemTagUserOffset + (std::size_t{1} << 30)) return nullptr;
  return reinterpret_cast<MemTag*>(static_cast<std::uint8_t*>(pointer) - distance);
}
// Whether a tag's magic reads "DMEM": compared as one word, as the free and size paths do it
// on every call.
inline bool MemTagMagicIntact(const MemTag* tag) {
  std::uint32_t word, magic;
  __builtin_memcpy(&word, tag->MagicID, 4);
  __builtin_memcpy(&magic, "DMEM", 4);
  return word == magic;
}

// Starts loading the lines a free of the live block `tag` touches beyond its own tag: its
// end guards and the next block's tag (read for a merge, relinked in the in-use list), and the
// offset word of that next block, which the following free of it reads first. The memory
// layer calls it before taking its lock, so that these loads overlap the lock's locked
// instruction instead of waiting behind it. Only hints: nothing is read through them.
inline void PrefetchAroundRelease(const MemTag* tag) {
  const auto* next = reinterpret_cast<const std::uint8_t*>(tag) + tag->Size;
  __builtin_prefetch(next - MemTagGuardSize, 1);
  __builtin_prefetch(next + 48, 1);
  __builtin_prefetch(next + 95, 1);
  __builtin_prefetch(next + MemTagUserOffset - 1, 0);
}
// Starts loading the lines a carve writes beyond the tag of the block it carves: the offset
// word in front of the user data at `user`, the block's new end guards, and the tag and
// guards of the free rest at `rest`. Only hints: nothing is read through them.
inline void PrefetchCarveLines(const std::uint8_t* user, const std::uint8_t* rest) {
  __builtin_prefetch(user - 1, 1);
  __builtin_prefetch(rest - MemTagGuardSize, 1);
  __builtin_prefetch(rest + 48, 1);
  __builtin_prefetch(rest + 112, 1);
  __builtin_prefetch(rest + MemTagSize + MemTagGuardSize - 1, 1);
}
// The same for a carve of `rounded` bytes (a multiple of 16, aligned to 16) from the start of
// the free block expected at `block`. The memory layer calls it before taking its lock with
// the place its thread's last carve ended, where sizes allocated one after another are carved;
// a wrong guess costs a few loads.
inline void PrefetchCarve(const void* block, std::size_t rounded) {
  const std::uint8_t* user = static_cast<const std::uint8_t*>(block) + MemTagCachedUserOffset;
  PrefetchCarveLines(user, user + rounded + MemTagGuardSize);
}
inline std::uint32_t MemTagID(const MemTag* tag) {
  return (static_cast<std::uint32_t>(tag->IDHigh) << 16) | tag->IDLow;
}

// The two heaps of the memory layer (for tests and the dump).
Heap* GetSmallHeap();
Heap* GetLargeHeap();

}  // namespace ZeDod
