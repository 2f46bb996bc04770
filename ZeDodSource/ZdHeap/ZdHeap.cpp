// The memory layer in front of the two heaps: picks the heap by request size, keeps the
// totals, and on a failure lists every live allocation and checks the heaps.
#include "ZeDodSource/ZdHeap/ZdHeap.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ZeDodSource/ZdHeap/ZdTlsfHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSystem/Clock.h"
#include "ZeDodSource/ZdSystem/SectionLock.h"
#include "platform/kernel32/Kernel32Thread.h"

namespace ZeDod {

namespace {

constexpr std::size_t SmallHeapGrowSize = 4194304;
constexpr std::size_t LargeHeapGrowSize = 33554432;
// The most committed pages each heap keeps in page blocks that hold nothing: eight growth
// steps of the small heap, two of the large one.
constexpr std::size_t SmallHeapKeptEmptyPages = 8 * (SmallHeapGrowSize + 2 * 1048576);
constexpr std::size_t LargeHeapKeptEmptyPages = 2 * (LargeHeapGrowSize + 2 * 1048576);

// Each thread keeps the small blocks it frees, up to CacheBinDepth per size, and hands them
// out again to its own allocations of the same rounded size without taking the layer's lock:
// the library frees and allocates short texts and records of a few sizes over and over.
// Only requests whose fresh carve would give the very same block shape are served from it,
// so sizes, user addresses and the heap's accounting are those the heap itself would give.
constexpr std::size_t CachedRequestMax = 256;
constexpr int CacheBins = static_cast<int>(CachedRequestMax / 16);
constexpr std::uint8_t CacheBinDepth = 32;
constexpr std::uint32_t CachedIdRun = 64;

enum class CacheState : int { NotJoined, Joined, Left };

struct ThreadCache {
  // Cached blocks by rounded request, chained through the first bytes of their user data.
  MemTag* heads[CacheBins];
  std::uint8_t counts[CacheBins];
  CacheState state;
  // IDs reserved from the small heap's counter for revived blocks.
  std::uint32_t nextId;
  std::uint32_t idsLeft;
  // The layer's generation the blocks belong to; changed under the layer's lock only.
  std::uint32_t generation;
  // What this thread's cached allocations and frees moved the totals by. Only the owner
  // writes them; the totals add them up under the layer's lock.
  std::atomic<long long> countDelta;
  std::atomic<long long> sizeDelta;
  ThreadCache* prev;
  ThreadCache* next;
};

// Trivially destructible, so that the fast paths reach it without a first-use check.
constinit thread_local ThreadCache tlsCache{};

// Gives the thread's cached blocks back to the heap when the thread ends; called through a
// fiber-local slot rather than a C++ thread-local's destructor, whose first use takes the
// dynamic loader's lock: a thread's first allocation would wait for a large library another
// thread is loading (the GL driver, loaded beside the start).
void LeaveThreadCache(void* cache);

// Where this thread's last allocation from each heap (small, large) ended: the free rest a
// split leaves there is where the next one is most likely carved.
constinit thread_local const void* tlsCarveEnd[2] = {nullptr, nullptr};

struct MemoryLayer {
  SectionLock lock;
  int initialized = 0;
  Heap smallHeap;
  Heap largeHeap;
  // Totals of the locked paths; each joined thread's cache adds its own deltas.
  std::size_t totalSize = 0;
  int count = 0;
  // Moves on at every end of the layer: a cache filled before it is dropped unread.
  std::atomic<std::uint32_t> generation{0};
  ThreadCache* caches = nullptr;
  // The fiber-local slot whose end call leaves a thread's cache; without one no thread
  // joins a cache (each takes the locked paths).
  DWORD cacheExitSlot = FLS_OUT_OF_INDEXES;
};

MemoryLayer& Layer() {
  // Created at its first use and never destroyed, so allocations during the process's own
  // start and end still find it.
  static MemoryLayer* layer = [] {
    auto* created = new MemoryLayer;
    CreateSectionLock(&created->lock);
    created->cacheExitSlot = FlsAlloc(&LeaveThreadCache);
    return created;
  }();
  return *layer;
}

class LayerLock {
 public:
  explicit LayerLock(MemoryLayer& layer = Layer()) : layer_(layer) { AcquireSectionLock(&layer_.lock, __FILE__, __LINE__); }
  ~LayerLock() { ReleaseSectionLock(&layer_.lock); }
  LayerLock(const LayerLock&) = delete;
  LayerLock& operator=(const LayerLock&) = delete;

 private:
  MemoryLayer& layer_;
};

void StartIfNeeded(const MemoryLayer& layer) {
  if (!layer.initialized) InitializeMemory();
}

// A user pointer's tag when it is a live allocation (not freed, not cached), else null.
MemTag* LiveTag(void* pointer) {
  MemTag* tag = UserAddressToMemTag(pointer);
  return tag != nullptr && MemTagMagicIntact(tag) &&
                 (MemTagFlags(tag) & (MemTagFlagInUse | MemTagFlagHidden)) == MemTagFlagInUse
             ? tag
             : nullptr;
}

bool CacheUsable(const MemoryLayer& layer, const ThreadCache& cache) {
  return cache.state == CacheState::Joined && cache.generation == layer.generation.load(std::memory_order_relaxed);
}

void AddRelaxed(std::atomic<long long>& value, long long delta) {
  // Only the owner writes: a plain load and store, no locked instruction.
  value.store(value.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// Under the layer's lock, on a started layer: joins the thread's cache, or empties one left
// from an earlier generation (its blocks went with that generation's pages).
[[gnu::noinline]] void RenewCache(MemoryLayer& layer) {
  ThreadCache& cache = tlsCache;
  std::memset(cache.heads, 0, sizeof cache.heads);
  std::memset(cache.counts, 0, sizeof cache.counts);
  cache.idsLeft = 0;
  cache.countDelta.store(0, std::memory_order_relaxed);
  cache.sizeDelta.store(0, std::memory_order_relaxed);
  cache.generation = layer.generation.load(std::memory_order_relaxed);
  if (cache.state == CacheState::NotJoined) {
    if (layer.cacheExitSlot == FLS_OUT_OF_INDEXES || !FlsSetValue(layer.cacheExitSlot, &cache)) {
      cache.state = CacheState::Left;
      return;
    }
    cache.prev = nullptr;
    cache.next = layer.caches;
    if (layer.caches != nullptr) layer.caches->prev = &cache;
    layer.caches = &cache;
    cache.state = CacheState::Joined;
  }
}

inline void PrepareCache(MemoryLayer& layer) {
  if (tlsCache.state != CacheState::Left && !CacheUsable(layer, tlsCache)) RenewCache(layer);
}

// The totals with every current cache's deltas; under the layer's lock.
void CurrentTotals(const MemoryLayer& layer, long long* size, long long* count) {
  *size = static_cast<long long>(layer.totalSize);
  *count = layer.count;
  const std::uint32_t generation = layer.generation.load(std::memory_order_relaxed);
  for (const ThreadCache* cache = layer.caches; cache != nullptr; cache = cache->next) {
    if (cache->generation != generation) continue;
    *size += cache->sizeDelta.load(std::memory_order_relaxed);
    *count += cache->countDelta.load(std::memory_order_relaxed);
  }
}

// A free served by the thread's cache: true when the block is kept there.
bool FreeToCache(MemoryLayer& layer, void* pointer) {
  ThreadCache& cache = tlsCache;
  if (!CacheUsable(layer, cache)) return false;
  MemTag* tag = UserAddressToMemTag(pointer);
  if (tag == nullptr || !MemTagMagicIntact(tag) || tag->UseHeap != &layer.smallHeap) return false;
  const std::size_t request = CachedBlockRequest(tag);
  if (request == 0 || request > CachedRequestMax) return false;
  const std::size_t bin = request / 16 - 1;
  if (cache.counts[bin] >= CacheBinDepth) return false;
  const std::size_t userSize = tag->UserSize;
  if (!HideFreedBlock(tag)) return false;
  std::memcpy(tag->UserAddress, &cache.heads[bin], sizeof(MemTag*));
  cache.heads[bin] = tag;
  ++cache.counts[bin];
  AddRelaxed(cache.countDelta, -1);
  AddRelaxed(cache.sizeDelta, -static_cast<long long>(userSize));
  return true;
}

// An allocation served by the thread's cache, or null.
void* AllocFromCache(MemoryLayer& layer, std::size_t size, const char* file, int line) {
  ThreadCache& cache = tlsCache;
  if (!CacheUsable(layer, cache)) return nullptr;
  const std::size_t bin = (size + 15) / 16 - 1;
  MemTag* tag = cache.heads[bin];
  if (tag == nullptr) return nullptr;
  if (cache.idsLeft == 0) {
    // Every tag takes the heap's next ID: a run of them, under the lock once per run.
    LayerLock lock(layer);
    if (!CacheUsable(layer, cache)) return nullptr;
    cache.nextId = ReserveMemTagIDs(&layer.smallHeap, CachedIdRun, &cache.idsLeft);
  }
  std::memcpy(&cache.heads[bin], tag->UserAddress, sizeof(MemTag*));
  --cache.counts[bin];
  const std::uint32_t id = cache.nextId++;
  --cache.idsLeft;
  void* user = ReviveCachedBlock(tag, id, size, file, line);
  AddRelaxed(cache.countDelta, 1);
  AddRelaxed(cache.sizeDelta, static_cast<long long>(size));
  return user;
}

void LeaveThreadCache(void*) {
  MemoryLayer& layer = Layer();
  LayerLock lock(layer);
  ThreadCache& cache = tlsCache;
  if (cache.state != CacheState::Joined) return;
  const bool current = CacheUsable(layer, cache) && layer.initialized;
  // From here on the thread's own calls (a log line written on the way) take the locked paths.
  cache.state = CacheState::Left;
  if (current) {
    for (int bin = 0; bin < CacheBins; ++bin) {
      for (MemTag* tag = cache.heads[bin]; tag != nullptr;) {
        MemTag* next;
        std::memcpy(&next, tag->UserAddress, sizeof next);
        ReleaseCachedBlockInLayer(tag);
        tag = next;
      }
    }
    layer.totalSize += static_cast<std::size_t>(cache.sizeDelta.load(std::memory_order_relaxed));
    layer.count += static_cast<int>(cache.countDelta.load(std::memory_order_relaxed));
  }
  if (cache.prev != nullptr) {
    cache.prev->next = cache.next;
  } else {
    layer.caches = cache.next;
  }
  if (cache.next != nullptr) cache.next->prev = cache.prev;
}

}  // namespace

Heap* GetSmallHeap() { return &Layer().smallHeap; }
Heap* GetLargeHeap() { return &Layer().largeHeap; }

int LargeHeapNextFreeRanges(std::size_t bytes, FreeMemoryRange* out, int capacity) {
  if (out == nullptr || capacity <= 0 || bytes == 0) return 0;
  LayerLock lock;
  MemoryLayer& layer = Layer();
  if (!layer.initialized) return 0;
  // The largest free blocks, kept in order in `out` (a large request takes the largest block
  // and is carved from its low end; the tail stays free for the next).
  int count = 0;
  for (const MemTag* tag = layer.largeHeap.FirstTag; tag != nullptr; tag = tag->Next) {
    if ((MemTagFlags(tag) & MemTagFlagInUse) != 0 || tag->Size <= MemTagSize) continue;
    const FreeMemoryRange range{const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(tag)) + MemTagSize,
                                tag->Size - MemTagSize};
    int at = count;
    while (at > 0 && out[at - 1].size < range.size) --at;
    if (at >= capacity) continue;
    if (count < capacity) ++count;
    for (int i = count - 1; i > at; --i) out[i] = out[i - 1];
    out[at] = range;
  }
  // Then cut to `bytes` in all.
  std::size_t left = bytes;
  int kept = 0;
  while (kept < count && left > 0) {
    out[kept].size = std::min(out[kept].size, left);
    left -= out[kept].size;
    ++kept;
  }
  return kept;
}

int InitializeMemory() {
  LayerLock lock;
  MemoryLayer& layer = Layer();
  if (layer.initialized) return 0;
  InitializeHeap(&layer.smallHeap, SmallHeapGrowSize);
  InitializeHeap(&layer.largeHeap, LargeHeapGrowSize);
  layer.smallHeap.LayerLock = &layer.lock;
  layer.largeHeap.LayerLock = &layer.lock;
  // The library frees and allocates again all the time; a heap that gave its pages back on
  // every last free would commit (and zero) them anew at the next allocation.
  layer.smallHeap.KeepsEmptyPageBlock = 1;
  layer.largeHeap.KeepsEmptyPageBlock = 1;
  layer.smallHeap.KeptEmptyPagesLimit = SmallHeapKeptEmptyPages;
  layer.largeHeap.KeptEmptyPagesLimit = LargeHeapKeptEmptyPages;
  layer.totalSize = 0;
  layer.count = 0;
  layer.initialized = 1;
  return 0;
}

int TerminateMemory() {
  LayerLock lock;
  MemoryLayer& layer = Layer();
  if (!layer.initialized) return 0;
  TerminateHeap(&layer.smallHeap);
  TerminateHeap(&layer.largeHeap);
  layer.generation.fetch_add(1, std::memory_order_relaxed);
  layer.totalSize = 0;
  layer.count = 0;
  layer.initialized = 0;
  return 0;
}

void* TaggedAlloc(std::size_t size, std::size_t alignment, const char* file, int line) {
  MemoryLayer& layer = Layer();
  if (size == 0) size = 1;
  if (size <= CachedRequestMax && alignment <= 16) {
    if (void* cached = AllocFromCache(layer, size, file, line)) return cached;
  }
  const int which = size <= SmallHeapMaxRequest ? 0 : 1;
  if (tlsCarveEnd[which] != nullptr && alignment <= 16) PrefetchCarve(tlsCarveEnd[which], (size + 15) & ~std::size_t{15});
  {
    LayerLock lock(layer);
    StartIfNeeded(layer);
    PrepareCache(layer);
    Heap* heap = which == 0 ? &layer.smallHeap : &layer.largeHeap;
    void* result = AllocMemoryInLayer(heap, size, alignment, file, line);
    if (result != nullptr) {
      layer.totalSize += size;
      ++layer.count;
      const MemTag* tag = UserAddressToMemTag(result);
      tlsCarveEnd[which] = reinterpret_cast<const std::uint8_t*>(tag) + tag->Size;
      return result;
    }
  }
  DumpAllAllocations();
  MemoryErrorCheck();
  return nullptr;
}

void* TaggedMalloc(std::size_t size, const char* file, int line) { return TaggedAlloc(size, 0, file, line); }

void* TaggedCalloc(std::size_t size, const char* file, int line) {
  void* result = TaggedMalloc(size, file, line);
  if (result != nullptr && size != 0) std::memset(result, 0, size);
  return result;
}

void* TaggedRealloc(void* pointer, std::size_t size, const char* file, int line) {
  if (pointer == nullptr) return TaggedAlloc(size, 0, file, line);
  MemoryLayer& layer = Layer();
  {
    LayerLock lock(layer);
    StartIfNeeded(layer);
    const MemTag* tag = LiveTag(pointer);
    const std::size_t oldSize = tag != nullptr ? tag->UserSize : 0;
    void* result = ReallocMemoryInLayer(pointer, size, file, line);
    if (result != nullptr) {
      layer.totalSize = layer.totalSize - oldSize + size;
      return result;
    }
  }
  DumpAllAllocations();
  return nullptr;
}

int TaggedFree(void* pointer) {
  if (pointer == nullptr) return 0;
  MemoryLayer& layer = Layer();
  if (FreeToCache(layer, pointer)) return 0;
  if (const MemTag* tag = UserAddressToMemTag(pointer); tag != nullptr && MemTagMagicIntact(tag)) {
    PrefetchAroundRelease(tag);
  }
  LayerLock lock(layer);
  StartIfNeeded(layer);
  PrepareCache(layer);
  // The totals only move for a block that really is a live allocation; the heap reports
  // every other case.
  if (MemTag* tag = LiveTag(pointer)) {
    layer.totalSize -= tag->UserSize;
    --layer.count;
    FreeMemoryInLayer(tag, 1);
  } else {
    FreeMemoryInLayer(pointer, 0);
  }
  return 0;
}

std::size_t GetTaggedAllocTotalSize() {
  LayerLock lock;
  long long size, count;
  CurrentTotals(Layer(), &size, &count);
  return static_cast<std::size_t>(size);
}

int GetTaggedAllocCount() {
  LayerLock lock;
  long long size, count;
  CurrentTotals(Layer(), &size, &count);
  return static_cast<int>(count);
}

void MemoryTick() {
  const int now = GetTimeMilliseconds();
  const auto stamp = static_cast<std::uint16_t>((now < 0 ? 0 : now / 1000) & 0xFFFF);
  LayerLock lock;
  // Blocks revived from a thread's cache read the stamp without the lock.
  __atomic_store_n(&Layer().smallHeap.TimeStamp, stamp, __ATOMIC_RELAXED);
  __atomic_store_n(&Layer().largeHeap.TimeStamp, stamp, __ATOMIC_RELAXED);
}

void DumpAllAllocations() {
  LayerLock lock;
  MemoryLayer& layer = Layer();
  WriteLogText(u"\n");
  WriteLogText(u"Alloc memory dump\n");
  if (layer.initialized) {
    DumpHeap(&layer.smallHeap);
    DumpHeap(&layer.largeHeap);
  }
  long long size, count;
  CurrentTotals(layer, &size, &count);
  WriteLogFormat(u"\tTotal size:%d(%.3fkb)  Alloc num:%d", static_cast<int>(size), static_cast<double>(size) / 1024,
                 static_cast<int>(count));
  WriteLogText(u"\n");
}

int MemoryErrorCheck() {
  LayerLock lock;
  MemoryLayer& layer = Layer();
  if (!layer.initialized) return 0;
  if (HeapErrorCheck(&layer.smallHeap) != 0) return -1;
  if (HeapErrorCheck(&layer.largeHeap) != 0) return -1;
  return 0;
}

}  // namespace ZeDod
