// One tagged heap: two-level segregated fit classes over page blocks from the platform,
// every block carrying its MemTag and guard bytes.
#include "ZeDodSource/ZdHeap/ZdTlsfHeap.h"

#include <cstdio>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "ZeDodSource/ZdLog/ZdLog.h"
#include "platform/kernel32/Kernel32Memory.h"

namespace ZeDod {

namespace {

// Serves as the smallest page block, the least step by which GrowHeapAndAlloc raises a request,
// and the growth size below which it gives up.
constexpr std::size_t PageBlockMinimum = 1048576;
// An ID has 24 bits in a tag, 16 in IDLow and 8 in IDHigh, so the counter starts again at 0 here.
constexpr std::uint32_t IdLimit = 1u << 24;
// Room the search size adds to a request: the tag, its guard and the offset word in front
// of the user data, the end guard, and rounding slack.
constexpr std::size_t SearchOverhead = MemTagUserOffset + 51;

// `alignment` must be a power of two, or the mask is wrong. AlignUp(300, 16) is 315 with its low
// four bits cleared, 304.
std::size_t AlignUp(std::size_t value, std::size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }
std::uint8_t* Bytes(void* p) { return static_cast<std::uint8_t*>(p); }

// `value` must not be 0, for which __builtin_clzll has no defined result.
int HighestBit(std::size_t value) { return 63 - __builtin_clzll(static_cast<unsigned long long>(value)); }

// The class (first level, second level) of a size; first levels above 31 do not exist.
void SizeClass(std::size_t size, int* first, int* second) {
  // Each power of two is split into 32 equal steps. For 5000 the top bit is 12 (4096), the rest is
  // 904 and 904 >> 7 is 7, so the class is (12, 7), which holds 4992 to 5119.
  const int f = HighestBit(size);
  *first = f;
  const std::size_t rest = size & ~(std::size_t{1} << f);
  // Sizes below 32 (only requests, never blocks) have fewer than five bits below the top.
  *second = static_cast<int>(f >= 5 ? rest >> (f - 5) : rest << (5 - f));
}

// The class one step above (f, l).
void StepUp(int* first, int* second) {
  // A block in a request's own class can still be smaller than the request, while every block of
  // the next class is larger. The step from (12, 31) goes to (13, 0).
  if (*second == 31) {
    ++*first;
    *second = 0;
  } else {
    ++*second;
  }
}

// Zeroes a tag that starts on a 16-byte boundary. Straight 16-byte stores: the string
// instruction a plain memset of this size becomes costs more than the stores themselves,
// and a split writes a fresh tail tag on most allocations.
inline void ZeroMemTag(MemTag* tag) {
#ifdef __SSE2__
  // The stores below cover exactly seven lanes, so a change to the size of MemTag has to change
  // their number too.
  static_assert(sizeof(MemTag) == 7 * 16);
  const __m128i zero = _mm_setzero_si128();
  auto* lanes = reinterpret_cast<__m128i*>(tag);
  // Written out: as a loop the compiler turns it back into the string instruction.
  _mm_store_si128(lanes + 0, zero);
  _mm_store_si128(lanes + 1, zero);
  _mm_store_si128(lanes + 2, zero);
  _mm_store_si128(lanes + 3, zero);
  _mm_store_si128(lanes + 4, zero);
  _mm_store_si128(lanes + 5, zero);
  _mm_store_si128(lanes + 6, zero);
#else
  std::memset(static_cast<void*>(tag), 0, sizeof(MemTag));
#endif
}

bool InUse(const MemTag* tag) { return (MemTagFlags(tag) & MemTagFlagInUse) != 0; }
bool Hidden(const MemTag* tag) { return (MemTagFlags(tag) & MemTagFlagHidden) != 0; }
// In use and not parked in a thread's cache: a block its owner may free or resize.
bool Live(const MemTag* tag) { return (MemTagFlags(tag) & (MemTagFlagInUse | MemTagFlagHidden)) == MemTagFlagInUse; }

// Size has to be set before the call, since the end guard is placed by it.
void WriteGuards(MemTag* tag) {
  std::memset(Bytes(tag) + MemTagSize, MemTagGuardByte, MemTagGuardSize);
  std::memset(Bytes(tag) + tag->Size - MemTagGuardSize, MemTagGuardByte, MemTagGuardSize);
}

bool GuardRunIntact(const std::uint8_t* run) {
  // Eight guard bytes in one word, so that a guard takes two comparisons. GuardsIntact asserts the
  // guard's size and byte value that this depends on.
  constexpr std::uint64_t pattern = 0xAAAAAAAAAAAAAAAAull;
  std::uint64_t words[2];
  std::memcpy(words, run, sizeof words);
  return words[0] == pattern && words[1] == pattern;
}

bool GuardsIntact(const MemTag* tag) {
  static_assert(MemTagGuardSize == 16 && MemTagGuardByte == 0xAA);
  const std::uint8_t* base = reinterpret_cast<const std::uint8_t*>(tag);
  return GuardRunIntact(base + MemTagSize) && GuardRunIntact(base + tag->Size - MemTagGuardSize);
}

bool MagicIntact(const MemTag* tag) { return MemTagMagicIntact(tag); }

// The tag's owner name: the last 17 characters of the source path and a zero byte.
void CopyOwnerName(MemTag* tag, const char* owner) {
  // Name has to hold 18 bytes. "ZeDodSource/ZdHeap/ZdHeap.cpp" has 29 characters and is kept as
  // "ZdHeap/ZdHeap.cpp".
  const std::size_t length = std::strlen(owner);
  if (length >= 17) {
    std::memcpy(tag->Name, owner + length - 17, 18);  // the last 17 characters and the zero after them
  } else {
    std::memcpy(tag->Name, owner, length + 1);
  }
}

// Writes the parts every tag takes anew: magic, in-use bit, line, the next ID, the time
// stamp and the owning heap (the owner name is the caller's).
[[gnu::always_inline]] inline void StampMemTag(Heap* heap, MemTag* tag, bool inUse, int line) {
  std::memcpy(tag->MagicID, "DMEM", 4);
  if (line < 0) line = 0;
  tag->Line = static_cast<std::uint16_t>(line & 0xFFFF);
  // The neighbour flags have to survive, because a block changes between free and used without
  // changing its place among the blocks.
  const auto kept = static_cast<std::uint8_t>(tag->Flag & ~(MemTagFlagInUse | 0x03));
  tag->Flag = static_cast<std::uint8_t>(kept | (inUse ? MemTagFlagInUse : 0) | ((line >> 16) & 0x03));
  const std::uint32_t id = heap->IDCounter;
  tag->IDLow = static_cast<std::uint16_t>(id & 0xFFFF);
  tag->IDHigh = static_cast<std::uint8_t>((id >> 16) & 0xFF);
  // Free tags use up IDs as well, so an allocation that splits a block takes two.
  heap->IDCounter = id + 1 >= IdLimit ? 0 : id + 1;
  tag->TimeStamp = heap->TimeStamp;
  tag->UseHeap = heap;
}

void InitMemTag(Heap* heap, MemTag* tag, bool inUse, const char* name, int line) {
  StampMemTag(heap, tag, inUse, line);
  CopyOwnerName(tag, name != nullptr ? name : (inUse ? "NoName" : "Free"));
}

// A free tag: "Free", line 0.
void InitFreeMemTag(Heap* heap, MemTag* tag) {
  StampMemTag(heap, tag, false, 0);
  std::memcpy(tag->Name, "Free", 5);
}

// ---------------------------------------------------------------- class lists

void InsertFree(Heap* heap, MemTag* tag) {
  // Size has to be final here, as the class comes from it. A listed block that changes size must
  // leave its list first and be inserted again, as ReleaseBlock does around Absorb.
  int f, l;
  SizeClass(tag->Size, &f, &l);
  tag->FLI = static_cast<std::uint8_t>(f);
  tag->SLI = static_cast<std::uint8_t>(l);
  MemTag*& head = heap->FreeLists[f][l];
  tag->ListPrev = nullptr;
  tag->ListNext = head;
  if (head != nullptr) head->ListPrev = tag;
  head = tag;
  heap->SecondLevelBitmap[f] |= 1u << l;
  heap->FirstLevelBitmap |= 1u << f;
}

void RemoveFree(Heap* heap, MemTag* tag) {
  // The class is read from the tag as InsertFree stored it. When the list runs empty its
  // second-level bit is cleared, and when that was the last one the first-level bit too, because
  // AllocLocked relies on a set bit meaning a block is there.
  const int f = tag->FLI, l = tag->SLI;
  if (tag->ListPrev != nullptr) {
    tag->ListPrev->ListNext = tag->ListNext;
  } else {
    heap->FreeLists[f][l] = tag->ListNext;
  }
  if (tag->ListNext != nullptr) tag->ListNext->ListPrev = tag->ListPrev;
  tag->ListPrev = tag->ListNext = nullptr;
  if (heap->FreeLists[f][l] == nullptr) {
    heap->SecondLevelBitmap[f] &= ~(1u << l);
    if (heap->SecondLevelBitmap[f] == 0) heap->FirstLevelBitmap &= ~(1u << f);
  }
}

// ---------------------------------------------------------------- in-use list

void LinkInUse(Heap* heap, MemTag* tag) {
  // Keeps the in-use list in the order of the block list by going back to the nearest used block.
  // With A used and B free before it, the tag is linked right after A; with no used block before
  // it, it becomes the head.
  MemTag* earlier = tag->Prev;
  while (earlier != nullptr && !InUse(earlier)) earlier = earlier->Prev;
  if (earlier == nullptr) {
    tag->ListPrev = nullptr;
    tag->ListNext = heap->UseFirstTag;
    if (heap->UseFirstTag != nullptr) heap->UseFirstTag->ListPrev = tag;
    heap->UseFirstTag = tag;
    if (heap->UseLastTag == nullptr) heap->UseLastTag = tag;
  } else {
    tag->ListPrev = earlier;
    tag->ListNext = earlier->ListNext;
    if (earlier->ListNext != nullptr) earlier->ListNext->ListPrev = tag;
    earlier->ListNext = tag;
    if (heap->UseLastTag == earlier) heap->UseLastTag = tag;
  }
}

// The in-use list and the free class lists share ListPrev and ListNext, so a block has to leave
// one before it enters the other. ReleaseBlock and CarveAllocation both keep to that order.
void UnlinkInUse(Heap* heap, MemTag* tag) {
  if (tag->ListPrev != nullptr) {
    tag->ListPrev->ListNext = tag->ListNext;
  } else {
    heap->UseFirstTag = tag->ListNext;
  }
  if (tag->ListNext != nullptr) {
    tag->ListNext->ListPrev = tag->ListPrev;
  } else {
    heap->UseLastTag = tag->ListPrev;
  }
  tag->ListPrev = tag->ListNext = nullptr;
}

// ---------------------------------------------------------------- block list

void InsertAfter(Heap* heap, MemTag* block, MemTag* added) {
  // Sets the links only. The flags that mark the two blocks as adjoining are set by
  // CarveAllocation.
  added->Prev = block;
  added->Next = block->Next;
  if (block->Next != nullptr) {
    block->Next->Prev = added;
  } else {
    heap->LastTag = added;
  }
  block->Next = added;
}

void RemoveFromBlockList(Heap* heap, MemTag* tag) {
  if (tag->Prev != nullptr) {
    tag->Prev->Next = tag->Next;
  } else {
    heap->FirstTag = tag->Next;
  }
  if (tag->Next != nullptr) {
    tag->Next->Prev = tag->Prev;
  } else {
    heap->LastTag = tag->Prev;
  }
}

// `keeper` takes over `absorbed`, the block right after it in the same page block.
void Absorb(Heap* heap, MemTag* keeper, MemTag* absorbed) {
  // Both blocks must be off the class lists and already counted as free, since the two free tags
  // become one and the count drops by one. No guard is written: the end guard of `absorbed`
  // becomes the keeper's.
  keeper->Size += absorbed->Size;
  keeper->Flag = static_cast<std::uint8_t>((keeper->Flag & ~MemTagFlagNext) | (absorbed->Flag & MemTagFlagNext));
  RemoveFromBlockList(heap, absorbed);
  std::memset(absorbed->MagicID, 0, sizeof absorbed->MagicID);  // a stale tag must not pass for a live one
  --heap->FreeTagNum;
}

void LogDumpLine(MemTag* tag) { DumpMemTag(tag, 1); }

// ---------------------------------------------------------------- carving and release

void CarveAllocation(Heap* heap, MemTag* block, std::uint8_t* user, std::size_t size, std::size_t rounded,
                     const char* name, int line) {
  // The block must be free, on its class list and large enough; the callers check the room. A size
  // of 300 at alignment 16 gives a rounded size of 304, so the tail begins 320 bytes after `user`,
  // behind the 16-byte end guard.
  const std::uintptr_t tailStart = AlignUp(reinterpret_cast<std::uintptr_t>(user + rounded + MemTagGuardSize), 16);
  // The rest's lines are written last: their loads start now, beside the work below.
  PrefetchCarveLines(user, reinterpret_cast<const std::uint8_t*>(tailStart));
  ++heap->UseTagNum;
  ++block->UseHeapMem->UseMemTagCount;
  block->UserAddress = user;
  block->UserSize = size;
  const auto distance = static_cast<std::uint32_t>(user - Bytes(block));
  // A larger alignment can push the user data further from the tag, so the distance is stored
  // directly before the data.
  std::memcpy(user - 4, &distance, 4);
  // Done while the links still belong to the class list; LinkInUse writes the same fields.
  RemoveFree(heap, block);
  InitMemTag(heap, block, true, name, line);
  LinkInUse(heap, block);

  const std::uintptr_t blockEnd = reinterpret_cast<std::uintptr_t>(block) + block->Size;
  // The first test keeps the unsigned difference from wrapping. A rest too small for a free block
  // stays part of this one, so Size may exceed what the request needed.
  if (tailStart <= blockEnd && blockEnd - tailStart >= MemTagMinFreeBlock) {
    auto* tail = reinterpret_cast<MemTag*>(tailStart);
    // The tail's tag falls on bytes that may hold old user data, so no field may be left as found.
    ZeroMemTag(tail);
    tail->Size = blockEnd - tailStart;
    tail->UseHeapMem = block->UseHeapMem;
    // Reads the block's Next flag before it is set below: the tail takes over the old right-hand
    // neighbour, if there was one.
    tail->Flag = static_cast<std::uint8_t>(MemTagFlagPrev | (block->Flag & MemTagFlagNext));
    InitFreeMemTag(heap, tail);
    WriteGuards(tail);
    InsertAfter(heap, block, tail);
    InsertFree(heap, tail);
    block->Flag |= MemTagFlagNext;
    block->Size = tailStart - reinterpret_cast<std::uintptr_t>(block);
    std::memset(Bytes(block) + block->Size - MemTagGuardSize, MemTagGuardByte, MemTagGuardSize);  // the new end
  } else {
    // Only here does the number of free tags drop. With a split, the tail takes the place of the
    // block that was used up.
    --heap->FreeTagNum;
  }
  // Size is already the final one, so a tail stays counted as free: 1024 bytes split into 480 and
  // 544 move just 480 from free to used.
  heap->TotalFreeSize -= block->Size;
  heap->TotalUseSize += block->Size;
}

// Runs inside a heap call, under the locks that call holds.
int SubHeapMemory(Heap* heap, HeapMemInfo* info) {
  // Pages may go back only when one free block fills the whole page block. Each test below logs
  // and leaves everything unchanged when that does not hold.
  MemTag* first = info->FirstBlockTag;
  if (InUse(first)) {
    WriteLogText(u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした");
    LogDumpLine(first);
    return -1;
  }
  if (first->UseHeapMem != info) {
    WriteLogFormat(u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません "
                   u"MemTag->UseHeapMem:0x%ll016x  HeapMemInfo:0x%ll016x",
                   static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(first->UseHeapMem)),
                   static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(info)));
    LogDumpLine(first);
    return -1;
  }
  if (first->Flag & MemTagFlagNext) {
    WriteLogText(u"SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります");
    LogDumpLine(first);
    return -1;
  }
  heap->TotalFreeSize -= first->Size;
  --heap->FreeTagNum;
  RemoveFromBlockList(heap, first);
  RemoveFree(heap, first);
  if (info->Prev != nullptr) {
    info->Prev->Next = info->Next;
  } else {
    heap->FirstHeapMem = info->Next;
  }
  if (info->Next != nullptr) info->Next->Prev = info->Prev;
  // The HeapMemInfo lies inside the pages being released, so the record is copied out first.
  HeapPageRecord record = info->Page;
  heap->ReleasePages(heap->PageUser, &record);
  return 0;
}

// Whether an emptied page block stays committed: within the heap's bound for empty page
// blocks when it has one, else one of modest size unless it holds another empty one already.
bool KeepsEmptiedPageBlock(const Heap* heap, const HeapMemInfo* info) {
  if (heap->KeptEmptyPagesLimit != 0) {
    // The sum starts with the block just emptied. With a limit of 48 MiB, 45 MiB already empty and
    // 5 MiB emptied now, it comes to 50 and the block is released.
    std::size_t kept = info->PageSize;
    for (const HeapMemInfo* other = heap->FirstHeapMem;
         other != nullptr && kept <= heap->KeptEmptyPagesLimit; other = other->Next) {
      // Blocks in a thread's cache still count in UseMemTagCount, so a page block that holds one
      // is not empty.
      if (other != info && other->UseMemTagCount == 0 && (other->Flag & 1)) kept += other->PageSize;
    }
    return kept <= heap->KeptEmptyPagesLimit;
  }
  // Without a limit, a GrowSize of 4 MiB lets a page block of up to 10 MiB stay, and only when no
  // other is empty.
  if (!heap->KeepsEmptyPageBlock || info->PageSize > 2 * heap->GrowSize + 2 * PageBlockMinimum) return false;
  for (const HeapMemInfo* other = heap->FirstHeapMem; other != nullptr; other = other->Next) {
    if (other != info && other->UseMemTagCount == 0) return false;
  }
  return true;
}

// With `reallocating` set, the block neither merges backwards nor gives up its pages, so the tag
// stays where it is and ReallocWith can carve from it again at once.
void ReleaseBlock(Heap* heap, MemTag* block, bool reallocating) {
  --heap->UseTagNum;
  HeapMemInfo* info = block->UseHeapMem;
  --info->UseMemTagCount;
  ++heap->FreeTagNum;
  heap->TotalUseSize -= block->Size;
  heap->TotalFreeSize += block->Size;
  UnlinkInUse(heap, block);
  InitFreeMemTag(heap, block);
  if (!reallocating && (block->Flag & MemTagFlagPrev) && block->Prev != nullptr && !InUse(block->Prev)) {
    MemTag* previous = block->Prev;
    // The previous block leaves its list before it grows, since its class changes with its size.
    // `block` then names the merged block, which the merge to the right starts from.
    RemoveFree(heap, previous);
    Absorb(heap, previous, block);
    block = previous;
  }
  if ((block->Flag & MemTagFlagNext) && block->Next != nullptr && !InUse(block->Next)) {
    RemoveFree(heap, block->Next);
    Absorb(heap, block, block->Next);
  }
  InsertFree(heap, block);
  if (!reallocating && info->UseMemTagCount == 0 && (info->Flag & 1) && !KeepsEmptiedPageBlock(heap, info)) {
    SubHeapMemory(heap, info);
  }
}

void* AllocLocked(Heap* heap, std::size_t size, std::size_t alignment, const char* name, int line);
int AddPageBlock(Heap* heap, std::size_t size);

void* GrowHeapAndAlloc(Heap* heap, std::size_t size, std::size_t alignment, std::size_t rounded, const char* name,
                       int line) {
  int targetFirst, targetSecond;
  SizeClass(rounded, &targetFirst, &targetSecond);
  StepUp(&targetFirst, &targetSecond);
  std::size_t request = rounded;
  for (;;) {
    // Each round adds one percent, or 1 MiB if that is more. For 200 MiB the target class is (27,
    // 19): 202 MiB still falls in (27, 18), and the next round reaches about 204 MiB and (27, 19),
    // which ends the loop.
    const std::size_t step = request / 100 > PageBlockMinimum ? request / 100 : PageBlockMinimum;
    request += step;
    int f, l;
    SizeClass(request, &f, &l);
    if (!(f <= targetFirst && l < targetSecond)) break;
  }
  std::size_t grow = heap->GrowSize;
  // On failure only the spare part is halved, never the request. A growth size of 4 MiB is tried
  // as 4, 2 and 1 MiB before null is returned, and each failed try logs a message.
  while (AddPageBlock(heap, grow + request) != 0) {
    grow /= 2;
    if (grow < PageBlockMinimum) return nullptr;
  }
  // The new page block is now on a class list, so the search simply starts again.
  return AllocLocked(heap, size, alignment, name, line);
}

void* AllocLocked(Heap* heap, std::size_t size, std::size_t alignment, const char* name, int line) {
  // The heap itself refuses size 0; TaggedAlloc has turned it into 1 before it gets here.
  if (size == 0) return nullptr;
  if (alignment == 0) alignment = heap->Aligned;
  if (alignment < 16) alignment = 16;
  // Requests whose arithmetic would pass the top of size_t, or whose class would lie above
  // the largest one, are refused before any sum is formed.
  if ((alignment & (alignment - 1)) != 0 || alignment > (std::size_t{1} << 30) ||
      size > (std::size_t{1} << 31) - SearchOverhead - 3 * alignment) {
    return nullptr;
  }
  const std::size_t rounded = AlignUp(size, alignment);
  const std::size_t search = (rounded + SearchOverhead + 2 * alignment) & ~(alignment - 1);  // a power of two
  int f, l;
  // The padded size is moved up one class so that the first block of a list fits and no list has
  // to be searched. A search size of 5000 has the class (12, 7) and looks from (12, 8), where
  // blocks start at 5120 bytes.
  SizeClass(search, &f, &l);
  StepUp(&f, &l);
  if (f >= 32) return nullptr;
  MemTag* block = heap->FreeLists[f][l];
  if (block == nullptr) {
    // Clears the bits below l, so that the lowest bit left names the smallest class with a block
    // in this first level.
    const std::uint32_t above = heap->SecondLevelBitmap[f] & (~0u << l);
    if (above != 0) {
      block = heap->FreeLists[f][__builtin_ctz(above)];
    } else {
      // A shift of a 32-bit value by 32 is undefined, so level 31 stops before the mask is formed.
      if (f + 1 >= 32) return nullptr;
      const std::uint32_t firstAbove = heap->FirstLevelBitmap & (~0u << (f + 1));
      if (firstAbove == 0) return GrowHeapAndAlloc(heap, size, alignment, rounded, name, line);
      const int f2 = __builtin_ctz(firstAbove);
      // A set first-level bit means that the second-level map is not 0, which __builtin_ctz needs.
      block = heap->FreeLists[f2][__builtin_ctz(heap->SecondLevelBitmap[f2])];
    }
  }
  // Leaves at least MemTagUserOffset for the tag, the front guard and the distance word, then
  // moves up to the alignment asked for.
  std::uint8_t* user = reinterpret_cast<std::uint8_t*>(AlignUp(reinterpret_cast<std::uintptr_t>(block) + MemTagUserOffset, alignment));
  // Fails only if the class lists are wrong. Nothing has been changed yet, so null leaves the heap
  // as it was.
  if (block->Size < static_cast<std::size_t>(user - Bytes(block)) + rounded + MemTagGuardSize) {
    WriteLogFormat(u"TLSF カテゴリ構造エラー 2  MemTag->Size %d", static_cast<int>(block->Size));
    return nullptr;
  }
  CarveAllocation(heap, block, user, size, rounded, name, line);
  return user;
}

MemTag* TagOfUserPointer(void* pointer) { return UserAddressToMemTag(pointer); }

// True tells the caller to stop; a null tag counts as bad magic too.
bool ReportBadMagic(MemTag* tag, const char16_t* message) {
  if (tag != nullptr && MagicIntact(tag)) return false;
  WriteLogText(message);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- cached blocks

bool HideFreedBlock(MemTag* tag) {
  // Called without the layer's lock. A false result sends the free down the locked path, where
  // FreeWith finds the same fault and logs it.
  if (!MagicIntact(tag) || !Live(tag) || !GuardsIntact(tag)) return false;
  // Only the flag changes: the block stays on the in-use list and in the heap's totals, and
  // neighbours cannot merge with it.
  __atomic_store_n(&tag->Flag, static_cast<std::uint8_t>(tag->Flag | MemTagFlagHidden), __ATOMIC_RELAXED);
  return true;
}

// The caller holds the layer's lock. A run does not cross the limit: with the counter at 16777200
// and 64 wanted, 16 are reserved and the counter goes back to 0.
std::uint32_t ReserveMemTagIDs(Heap* heap, std::uint32_t wanted, std::uint32_t* reserved) {
  const std::uint32_t first = heap->IDCounter;
  *reserved = wanted < IdLimit - first ? wanted : IdLimit - first;
  heap->IDCounter = first + *reserved >= IdLimit ? 0 : first + *reserved;
  return first;
}

// Runs without a lock, so it takes the ID from the caller's reserved run and leaves the heap's
// counter, lists and totals alone. Size and both guards stay as they were; only UserSize follows
// the new request.
void* ReviveCachedBlock(MemTag* tag, std::uint32_t id, std::size_t size, const char* name, int line) {
  Heap* heap = tag->UseHeap;
  if (line < 0) line = 0;
  tag->Line = static_cast<std::uint16_t>(line & 0xFFFF);
  tag->IDLow = static_cast<std::uint16_t>(id & 0xFFFF);
  tag->IDHigh = static_cast<std::uint8_t>((id >> 16) & 0xFF);
  tag->TimeStamp = __atomic_load_n(&heap->TimeStamp, __ATOMIC_RELAXED);
  tag->UserSize = size;
  CopyOwnerName(tag, name != nullptr ? name : "NoName");
  // Keeps the neighbour flags alone, which drops the hidden bit and the line bits of the previous
  // owner.
  const auto kept = static_cast<std::uint8_t>(tag->Flag & (MemTagFlagNext | MemTagFlagPrev));
  __atomic_store_n(&tag->Flag, static_cast<std::uint8_t>(kept | MemTagFlagInUse | ((line >> 16) & 0x03)), __ATOMIC_RELAXED);
  return tag->UserAddress;
}

void ReleaseCachedBlockInLayer(MemTag* tag) {
  // The hidden bit has to go first, or FreeWith would take the block for one already freed and
  // refuse it.
  __atomic_store_n(&tag->Flag, static_cast<std::uint8_t>(tag->Flag & ~MemTagFlagHidden), __ATOMIC_RELAXED);
  FreeMemoryInLayer(tag, 1);
}

// ---------------------------------------------------------------- page functions

int CommitHeapPages(void*, HeapPageRecord* record, std::size_t size) {
  void* address = VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  if (address == nullptr) return -1;
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(address, &info, sizeof info) == 0) {
    VirtualFree(address, 0, MEM_RELEASE);
    return -1;
  }
  std::memset(record, 0, sizeof *record);
  record->Address = address;
  // The region is the request rounded up to whole pages, and the heap uses all of it: 5000000
  // bytes become 5001216 with 4096-byte pages.
  record->Size = info.RegionSize;
  return 0;
}

void* GetHeapPagesAddress(void*, HeapPageRecord* record) { return record->Address; }
std::size_t GetHeapPagesSize(void*, HeapPageRecord* record) { return record->Size; }

int ReleaseHeapPages(void*, HeapPageRecord* record) {
  // MEM_RELEASE requires a size of 0 and gives back the whole reservation.
  VirtualFree(record->Address, 0, MEM_RELEASE);
  return 0;
}

// ---------------------------------------------------------------- heap

int InitializeHeap(Heap* heap, std::size_t growSize) {
  // Everything starts empty and no pages are committed, so the first allocation finds no class bit
  // set and grows the heap. Settings such as KeptEmptyPagesLimit have to be made after this call,
  // which would wipe them.
  std::memset(static_cast<void*>(heap), 0, sizeof *heap);
  heap->GrowSize = growSize;
  // The heap reaches its pages only through these four pointers. PageUser is passed to each and
  // stays null here, as these versions ignore it.
  heap->CommitPages = CommitHeapPages;
  heap->PagesAddress = GetHeapPagesAddress;
  heap->PagesSize = GetHeapPagesSize;
  heap->ReleasePages = ReleaseHeapPages;
  heap->Mode = 1;
  heap->Aligned = 16;
  CreateSectionLock(&heap->Lock);
  heap->InitializeFlag = 1;
  return 0;
}

int TerminateHeap(Heap* heap) {
  if (!heap->InitializeFlag) return 0;
  HeapMemInfo* info = heap->FirstHeapMem;
  while (info != nullptr) {
    // `next` and the record are read before the release because both lie inside the pages that go
    // away. Blocks still in use go with them, and their user pointers become invalid.
    HeapMemInfo* next = info->Next;
    if (info->Flag & 1) {
      HeapPageRecord record = info->Page;
      heap->ReleasePages(heap->PageUser, &record);
    }
    info = next;
  }
  DestroySectionLock(&heap->Lock);
  // Clears InitializeFlag as well, so a second call returns at the first line.
  std::memset(static_cast<void*>(heap), 0, sizeof *heap);
  return 0;
}

namespace {

// A new page block at the head of the heap's page-block list, its whole area one free block.
int AddPageBlock(Heap* heap, std::size_t size) {
  // The extra 16 bytes leave room to align the start. The HeapMemInfo also comes out of these
  // pages, so the block area is smaller than what was committed.
  const std::size_t pageSize = size < PageBlockMinimum ? PageBlockMinimum + 16 : AlignUp(size + 16, 16);
  HeapPageRecord record{};
  if (size > (std::size_t{1} << 40) || heap->CommitPages(heap->PageUser, &record, pageSize) != 0) {
    WriteLogText(u"ヒープ用メモリの確保に失敗しました");
    return -1;
  }
  std::uint8_t* pages = Bytes(heap->PagesAddress(heap->PageUser, &record));
  const std::size_t committed = heap->PagesSize(heap->PageUser, &record);
  std::uint8_t* pageEnd = pages + committed;
  auto* info = reinterpret_cast<HeapMemInfo*>(AlignUp(reinterpret_cast<std::uintptr_t>(pages), 16));
  std::memset(info, 0, sizeof *info);
  info->PageAddress = pages;
  info->PageSize = committed;
  info->AlignedStart = Bytes(info);
  info->UsableSize = (reinterpret_cast<std::uintptr_t>(pageEnd) & ~std::uintptr_t{15}) - reinterpret_cast<std::uintptr_t>(info);
  auto* first = reinterpret_cast<MemTag*>(AlignUp(reinterpret_cast<std::uintptr_t>(info) + sizeof(HeapMemInfo), 16));
  info->FirstTag = first;
  // Rounded down to 16, so that every block made by later splits keeps a size that is a multiple
  // of 16.
  info->BlockAreaSize = (reinterpret_cast<std::uintptr_t>(pageEnd) - reinterpret_cast<std::uintptr_t>(first)) & ~std::uintptr_t{15};
  info->FirstBlockTag = first;
  info->Flag = 1;
  info->Page = record;
  info->Prev = nullptr;
  info->Next = heap->FirstHeapMem;
  if (heap->FirstHeapMem != nullptr) heap->FirstHeapMem->Prev = info;
  heap->FirstHeapMem = info;

  // Zeroed flags mean no neighbour on either side. The tag is linked to other page blocks' tags
  // below, but without the flags no merge can cross from one page block to another.
  std::memset(first, 0, sizeof(MemTag));
  first->Size = info->BlockAreaSize;
  first->UseHeapMem = info;
  InitFreeMemTag(heap, first);
  WriteGuards(first);
  first->Prev = nullptr;
  first->Next = heap->FirstTag;
  if (heap->FirstTag != nullptr) {
    heap->FirstTag->Prev = first;
  } else {
    heap->LastTag = first;
  }
  heap->FirstTag = first;
  ++heap->FreeTagNum;
  heap->TotalFreeSize += first->Size;
  InsertFree(heap, first);
  return 0;
}

// Returns 0 in every case, so a refused free shows only in the log.
int FreeWith(void* pointer, int byTag, bool fromLayer) {
  if (pointer == nullptr) return 0;
  MemTag* tag = byTag ? static_cast<MemTag*>(pointer) : TagOfUserPointer(pointer);
  // Comes before the lock because the heap, and with it the lock, is known only through the tag.
  if (ReportBadMagic(tag, u"FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています")) {
    return 0;
  }
  Heap* heap = tag->UseHeap;
  HeapLock lock(heap, fromLayer);
  if (!GuardsIntact(tag)) {
    WriteLogText(u"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
    LogDumpLine(tag);
  } else if (!Live(tag)) {
    // Also reached for a block parked in a thread's cache, which its owner has already freed.
    WriteLogText(u"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました");
    LogDumpLine(tag);
  } else {
    ReleaseBlock(heap, tag, false);
  }
  return 0;
}

void* ReallocWith(void* pointer, std::size_t size, const char* name, int line, bool fromLayer) {
  if (pointer == nullptr) return nullptr;
  MemTag* tag = TagOfUserPointer(pointer);
  if (ReportBadMagic(tag, u"ReallocMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています")) {
    return nullptr;
  }
  Heap* heap = tag->UseHeap;
  HeapLock lock(heap, fromLayer);
  void* result = nullptr;
  if (size == 0) {
    // Nothing: the block stays.
  } else if (size == tag->UserSize && Live(tag)) {
    // The size stays, so only the owner's name, line, ID and time change.
    InitMemTag(heap, tag, true, name, line);
    result = pointer;
  } else if (!GuardsIntact(tag)) {
    WriteLogText(u"ReallocMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
    LogDumpLine(tag);
  } else if (!Live(tag)) {
    WriteLogText(u"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました");
    LogDumpLine(tag);
  } else if (size > (std::size_t{1} << 31) - SearchOverhead - 3 * heap->Aligned) {
    // Too large for any class: refused, the block stays.
  } else {
    const std::size_t rounded = AlignUp(size, heap->Aligned);
    // Counts the slack up to the end guard as well. With 320 bytes from the pointer to the block's
    // end the room is 304, so growing from 300 to 304 stays in place, while 310 rounds to 320 and
    // needs the next block.
    const std::size_t room = Bytes(tag) + tag->Size - Bytes(pointer) - MemTagGuardSize;
    const bool nextFree = (tag->Flag & MemTagFlagNext) && tag->Next != nullptr && !InUse(tag->Next);
    const std::size_t aligned = ~static_cast<std::size_t>(heap->Aligned - 1);
    // The next block counts with its full Size, because a merge turns its tag and guards into
    // usable room.
    if ((room & aligned) >= rounded || (nextFree && ((room + tag->Next->Size) & aligned) >= rounded)) {
      const std::size_t oldSize = tag->UserSize;
      // The block, merged with a free one to its right, goes onto a class list for a moment, where
      // CarveAllocation expects it. The user data before the new end is not touched. Shrinking
      // takes this way too and gives back a large enough rest.
      ReleaseBlock(heap, tag, true);
      CarveAllocation(heap, tag, Bytes(pointer), size, rounded, name, line);
      (void)oldSize;
      result = pointer;
    } else {
      void* moved = AllocLocked(heap, size, heap->Aligned, name, line);
      if (moved != nullptr) {
        // Copies no more than either block holds. The old block is released only after the copy,
        // and when no new block was found it stays valid and null is returned.
        std::memcpy(moved, pointer, room < size ? room : size);
        ReleaseBlock(heap, tag, false);
        result = moved;
      }
    }
  }
  return result;
}

}  // namespace

int AddHeapMemory(Heap* heap, std::size_t size) {
  HeapLock lock(heap, false);
  return AddPageBlock(heap, size);
}

void* AllocMemory(Heap* heap, std::size_t size, std::size_t alignment, const char* name, int line) {
  HeapLock lock(heap, false);
  return AllocLocked(heap, size, alignment, name, line);
}

void* ReallocMemory(void* pointer, std::size_t size, const char* name, int line) {
  return ReallocWith(pointer, size, name, line, false);
}

int FreeMemory(void* pointer, int byTag) { return FreeWith(pointer, byTag, false); }

// The InLayer forms differ from the plain ones only in what they tell HeapLock; the memory layer
// calls them while it holds its own lock.
void* AllocMemoryInLayer(Heap* heap, std::size_t size, std::size_t alignment, const char* name, int line) {
  HeapLock lock(heap, true);
  return AllocLocked(heap, size, alignment, name, line);
}

void* ReallocMemoryInLayer(void* pointer, std::size_t size, const char* name, int line) {
  return ReallocWith(pointer, size, name, line, true);
}

int FreeMemoryInLayer(void* pointer, int byTag) { return FreeWith(pointer, byTag, true); }

// Gives the size asked for, not the rounded one: 300 for a request of 300. Bad magic and a freed
// or cached block are logged and give 0.
std::size_t GetAllocSize(void* pointer) {
  MemTag* tag = TagOfUserPointer(pointer);
  if (ReportBadMagic(tag, u"GetAllocSize Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています")) {
    return 0;
  }
  if (!Live(tag)) {
    WriteLogText(u"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました");
    LogDumpLine(tag);
    return 0;
  }
  return tag->UserSize;
}

int DumpMemTag(void* pointer, int byTag) {
  MemTag* tag = byTag ? static_cast<MemTag*>(pointer) : TagOfUserPointer(pointer);
  // A cached block counts as freed for its owner, so it is left out of every dump.
  if (tag == nullptr || Hidden(tag)) return 0;
  const int line = tag->Line | ((MemTagFlags(tag) & 0x03) << 16);
  char text[400];
  int n = std::snprintf(text, sizeof text,
                        "\tsize:%10lld(%10.3fkb)  user size:%10lld(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  "
                        "addr:%08llx  data:[",
                        static_cast<long long>(tag->Size), static_cast<double>(tag->Size) / 1024,
                        static_cast<long long>(tag->UserSize), static_cast<double>(tag->UserSize) / 1024,
                        tag->TimeStamp, tag->Name, line, static_cast<int>(MemTagID(tag)),
                        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(tag->UserAddress)));
  const std::size_t shown = tag->UserAddress == nullptr ? 0 : (tag->UserSize < 16 ? tag->UserSize : 16);
  // snprintf returns the length it wanted, which can exceed the buffer. The bound stops the loop
  // while at least eight bytes remain, more than the three characters and zero byte of one step.
  for (std::size_t i = 0; i < shown && n > 0 && n < static_cast<int>(sizeof text) - 8; ++i) {
    n += std::snprintf(text + n, sizeof text - n, "%02x ", tag->UserAddress[i]);
  }
  if (shown > 0 && n > 0) --n;  // the last blank becomes the closing bracket
  if (n > 0 && n < static_cast<int>(sizeof text) - 3) {
    text[n++] = ']';
    text[n++] = '\n';
    text[n] = 0;
  }
  WriteLogTextCp932(text);
  return 0;
}

int DumpHeap(Heap* heap) {
  // The heap must have been started, as its lock is taken without a look at InitializeFlag;
  // DumpAllAllocations checks the layer first.
  HeapLock lock(heap, false);
  // LinkInUse keeps this list in block order, so within a page block the lines come out by rising
  // address.
  for (MemTag* tag = heap->UseFirstTag; tag != nullptr; tag = tag->ListNext) DumpMemTag(tag, 1);
  return 0;
}

}  // namespace ZeDod
