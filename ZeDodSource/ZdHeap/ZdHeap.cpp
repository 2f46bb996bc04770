// The memory layer in front of the two heaps: picks the heap by request size, keeps the
// totals, and on a failure lists every live allocation and checks the heaps.
#include "ZeDodSource/ZdHeap/ZdHeap.h"

#include <cstring>

#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/ZdHeap/ZdTlsfHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

constexpr std::size_t SmallHeapGrowSize = 4194304;
constexpr std::size_t LargeHeapGrowSize = 33554432;
// The most committed pages each heap keeps in page blocks that hold nothing: eight growth
// steps of the small heap, two of the large one.
constexpr std::size_t SmallHeapKeptEmptyPages = 8 * (SmallHeapGrowSize + 2 * 1048576);
constexpr std::size_t LargeHeapKeptEmptyPages = 2 * (LargeHeapGrowSize + 2 * 1048576);

struct MemoryLayer {
  SectionLock lock;
  int initialized = 0;
  Heap smallHeap;
  Heap largeHeap;
  std::size_t totalSize = 0;
  int count = 0;
};

MemoryLayer& Layer() {
  // Created at its first use and never destroyed, so allocations during the process's own
  // start and end still find it.
  static MemoryLayer* layer = [] {
    auto* created = new MemoryLayer;
    CreateSectionLock(&created->lock);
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

// A user pointer's tag when it is a live allocation, else null.
MemTag* LiveTag(void* pointer) {
  MemTag* tag = UserAddressToMemTag(pointer);
  return tag != nullptr && std::memcmp(tag->MagicID, "DMEM", 4) == 0 && (tag->Flag & MemTagFlagInUse) ? tag : nullptr;
}

}  // namespace

Heap* GetSmallHeap() { return &Layer().smallHeap; }
Heap* GetLargeHeap() { return &Layer().largeHeap; }

SectionLock* MemoryLayerLockOf(const Heap* heap) {
  MemoryLayer& layer = Layer();
  return heap == &layer.smallHeap || heap == &layer.largeHeap ? &layer.lock : nullptr;
}

int InitializeMemory() {
  LayerLock lock;
  MemoryLayer& layer = Layer();
  if (layer.initialized) return 0;
  InitializeHeap(&layer.smallHeap, SmallHeapGrowSize);
  InitializeHeap(&layer.largeHeap, LargeHeapGrowSize);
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
  layer.totalSize = 0;
  layer.count = 0;
  layer.initialized = 0;
  return 0;
}

void* TaggedAlloc(std::size_t size, std::size_t alignment, const char* file, int line) {
  MemoryLayer& layer = Layer();
  void* result;
  {
    LayerLock lock(layer);
    StartIfNeeded(layer);
    if (size == 0) size = 1;
    Heap* heap = size <= SmallHeapMaxRequest ? &layer.smallHeap : &layer.largeHeap;
    result = AllocMemoryInLayer(heap, size, alignment, file, line);
    if (result != nullptr) {
      layer.totalSize += size;
      ++layer.count;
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
  LayerLock lock(layer);
  StartIfNeeded(layer);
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
  return Layer().totalSize;
}

int GetTaggedAllocCount() {
  LayerLock lock;
  return Layer().count;
}

void MemoryTick() {
  const int now = GetTimeMilliseconds();
  const auto stamp = static_cast<std::uint16_t>((now < 0 ? 0 : now / 1000) & 0xFFFF);
  LayerLock lock;
  Layer().smallHeap.TimeStamp = stamp;
  Layer().largeHeap.TimeStamp = stamp;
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
  WriteLogFormat(u"\tTotal size:%d(%.3fkb)  Alloc num:%d", static_cast<int>(layer.totalSize),
                 static_cast<double>(layer.totalSize) / 1024, layer.count);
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
