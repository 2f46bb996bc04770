#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel32/Kernel32.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdHeap/ZdTlsfHeap.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ThreadState.h"

namespace ZeDod {
namespace {

// A private heap (so the numbers are not disturbed by other users of the memory layer) and
// the log lines it writes, caught from the debugger output every log entry also goes to.
class ZdHeapFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeHeap(&heap_, 4194304);
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
  }
  void TearDown() override {
    ZdSetDebugOutputCapture({});
    TerminateHeap(&heap_);
    ZdSetVirtualAllocLimit(0);
  }
  void* Alloc(std::size_t size, std::size_t alignment = 0) { return AllocMemory(&heap_, size, alignment, "Test.cpp", 7); }
  struct Counters {
    int freeNum, useNum;
    std::size_t freeSize, useSize;
    bool operator==(const Counters&) const = default;
  };
  Counters Snapshot() const { return {heap_.FreeTagNum, heap_.UseTagNum, heap_.TotalFreeSize, heap_.TotalUseSize}; }

  Heap heap_;
  std::string log_;
};

TEST_F(ZdHeapFixture, FirstAllocationCommitsGrowthPlusRequestAndFreeGivesItBack) {
  const SIZE_T before = ZdVirtualCommittedBytes();
  void* p = Alloc(100);
  ASSERT_NE(p, nullptr);
  const std::size_t expected = (4194304 + 1048576 + 112 + 16 + 15) & ~std::size_t{15};
  EXPECT_GE(ZdVirtualCommittedBytes() - before, expected);
  EXPECT_LT(ZdVirtualCommittedBytes() - before, expected + 4096);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(GetAllocSize(p), 100u);
  FreeMemory(p, 0);
  EXPECT_EQ(ZdVirtualCommittedBytes(), before);
  EXPECT_EQ(heap_.FirstHeapMem, nullptr);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
}

// A heap set to keep an emptied page block (as the memory layer's two are) keeps one of
// modest size committed and commits nothing for the next allocation; a second empty block
// goes back, and so does any block above twice the growth step.
TEST_F(ZdHeapFixture, AKeptEmptyPageBlockIsUsedAgainWithoutNewPages) {
  heap_.KeepsEmptyPageBlock = 1;
  const SIZE_T before = ZdVirtualCommittedBytes();
  auto committed = [&] { return ZdVirtualCommittedBytes() - before; };
  void* p = Alloc(100);
  ASSERT_NE(p, nullptr);
  const SIZE_T first = committed();
  FreeMemory(p, 0);
  EXPECT_EQ(committed(), first);  // kept
  ASSERT_NE(heap_.FirstHeapMem, nullptr);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0) << log_;
  // The kept block serves the next allocations without new pages, until it is full.
  std::vector<void*> fill{Alloc(3000)};
  for (int i = 0; i < 4; ++i) fill.push_back(Alloc(1048576));
  EXPECT_EQ(committed(), first);
  void* second = Alloc(2 * 1048576);  // no room left: a second page block
  ASSERT_NE(second, nullptr);
  const SIZE_T both = committed();
  EXPECT_GT(both, first + 2 * 1048576);
  FreeMemory(second, 0);
  EXPECT_EQ(committed(), both);  // the only empty block: kept
  for (void* f : fill) FreeMemory(f, 0);
  EXPECT_EQ(committed(), both - first);  // a second empty block: the first one went back
  void* huge = Alloc(12 * 1048576);  // more than twice the 4 MB growth step
  ASSERT_NE(huge, nullptr);
  FreeMemory(huge, 0);
  EXPECT_EQ(committed(), both - first);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0) << log_;
  EXPECT_EQ(log_, "");
  TerminateHeap(&heap_);  // gives the kept block back too
  EXPECT_EQ(ZdVirtualCommittedBytes(), before);
  InitializeHeap(&heap_, 4194304);
}

// A heap with a bound for empty page blocks (as the memory layer's two have) keeps every
// emptied block while all its empty blocks fit the bound, gives back the one that would pass
// it, and serves the next allocations from the kept blocks without new pages.
TEST_F(ZdHeapFixture, EmptiedPageBlocksAreKeptUpToTheBound) {
  const SIZE_T before = ZdVirtualCommittedBytes();
  auto committed = [&] { return ZdVirtualCommittedBytes() - before; };
  constexpr std::size_t kBig = 5 * 1048576;  // more than the room a 4 MB growth step leaves
  void* first = Alloc(kBig);
  ASSERT_NE(first, nullptr);
  const SIZE_T block = committed();
  heap_.KeptEmptyPagesLimit = block * 5 / 2;
  void* blocks[3] = {first, Alloc(kBig), Alloc(kBig)};
  ASSERT_NE(blocks[1], nullptr);
  ASSERT_NE(blocks[2], nullptr);
  EXPECT_EQ(committed(), 3 * block);  // one page block each
  FreeMemory(blocks[0], 0);
  FreeMemory(blocks[1], 0);
  EXPECT_EQ(committed(), 3 * block);  // two empty blocks: within the bound
  FreeMemory(blocks[2], 0);
  EXPECT_EQ(committed(), 2 * block);  // a third would pass it: given back
  EXPECT_EQ(HeapErrorCheck(&heap_), 0) << log_;
  void* again[2] = {Alloc(kBig), Alloc(kBig)};
  ASSERT_NE(again[0], nullptr);
  ASSERT_NE(again[1], nullptr);
  EXPECT_EQ(committed(), 2 * block);  // both from the kept blocks
  for (void* p : again) FreeMemory(p, 0);
  EXPECT_EQ(committed(), 2 * block);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0) << log_;
  EXPECT_EQ(log_, "");
  TerminateHeap(&heap_);  // gives the kept blocks back too
  EXPECT_EQ(ZdVirtualCommittedBytes(), before);
  InitializeHeap(&heap_, 4194304);
}

TEST_F(ZdHeapFixture, FreedNeighboursMergeAndTheCheckPasses) {
  void* a = Alloc(300);
  void* b = Alloc(300);
  void* c = Alloc(300);
  void* keep = Alloc(300);
  EXPECT_EQ(heap_.FreeTagNum, 1);
  FreeMemory(a, 0);
  FreeMemory(c, 0);
  EXPECT_EQ(heap_.FreeTagNum, 3);
  FreeMemory(b, 0);  // between two free blocks: all three become one
  EXPECT_EQ(heap_.FreeTagNum, 2);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  FreeMemory(keep, 0);
  EXPECT_EQ(heap_.UseTagNum, 0);
}

TEST_F(ZdHeapFixture, RandomTrafficKeepsEveryInvariant) {
  std::mt19937 random(1234);
  std::vector<std::pair<unsigned char*, std::size_t>> live;
  for (int step = 0; step < 4000; ++step) {
    if (live.empty() || random() % 3 != 0) {
      const std::size_t size = 1 + random() % (random() % 8 == 0 ? 60000 : 700);
      const std::size_t alignment = std::size_t{16} << (random() % 4);
      auto* p = static_cast<unsigned char*>(Alloc(size, alignment));
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
      std::memset(p, static_cast<int>(size & 0xFF), size);
      live.emplace_back(p, size);
    } else {
      const std::size_t i = random() % live.size();
      auto [p, size] = live[i];
      for (std::size_t k = 0; k < size; k += 97) ASSERT_EQ(p[k], static_cast<unsigned char>(size & 0xFF));
      FreeMemory(p, 0);
      live[i] = live.back();
      live.pop_back();
    }
    if (step % 500 == 0) {
      ASSERT_EQ(HeapErrorCheck(&heap_), 0) << log_;
    }
  }
  for (auto& [p, size] : live) FreeMemory(p, 0);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0) << log_;
  EXPECT_EQ(heap_.FirstHeapMem, nullptr);  // every page block went back
  EXPECT_EQ(log_, "");
}

TEST_F(ZdHeapFixture, SecondFreeIsReportedAndChangesNothing) {
  void* keep = Alloc(64);  // keeps the page block in the heap
  void* p = Alloc(64);
  void* after = Alloc(64);
  FreeMemory(p, 0);
  log_.clear();
  const Counters before = Snapshot();
  FreeMemory(p, 0);
  EXPECT_NE(log_.find("FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました"), std::string::npos) << log_;
  EXPECT_NE(log_.find("\tsize:"), std::string::npos);  // the dump line follows
  EXPECT_TRUE(Snapshot() == before);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  FreeMemory(after, 0);
  FreeMemory(keep, 0);
}

TEST_F(ZdHeapFixture, DamagedGuardsAreReportedByTheNextFree) {
  struct Case {
    const char* what;
    long offsetFromTagEnd;  // where to write, relative to the front guard / block end
    bool front;
  } cases[] = {{"front guard", 3, true}, {"end guard", -5, false}};
  for (const Case& c : cases) {
    void* keep = Alloc(200);
    auto* p = static_cast<unsigned char*>(Alloc(200));
    MemTag* tag = UserAddressToMemTag(p);
    unsigned char* target = c.front ? reinterpret_cast<unsigned char*>(tag) + MemTagSize + c.offsetFromTagEnd
                                    : reinterpret_cast<unsigned char*>(tag) + tag->Size + c.offsetFromTagEnd;
    const unsigned char saved = *target;
    *target = 0x00;
    log_.clear();
    const Counters before = Snapshot();
    FreeMemory(p, 0);
    EXPECT_NE(log_.find("FreeMemory Error : デバッグ領域の破壊を確認しました"), std::string::npos) << c.what;
    EXPECT_TRUE(Snapshot() == before) << c.what;
    EXPECT_NE(HeapErrorCheck(&heap_), 0) << c.what;
    *target = saved;
    FreeMemory(p, 0);
    FreeMemory(keep, 0);
    EXPECT_EQ(HeapErrorCheck(&heap_), 0) << c.what;
  }
}

TEST_F(ZdHeapFixture, HeapCheckNamesEachKindOfDamage) {
  struct Case {
    const char* message;
    void (*damage)(Heap*, MemTag*);
    void (*repair)(Heap*, MemTag*);
  } cases[] = {
      {"使用メモリタグの数が一致しません  UseNum:2  Heap->UseTagNum:3", [](Heap* h, MemTag*) { ++h->UseTagNum; },
       [](Heap* h, MemTag*) { --h->UseTagNum; }},
      {"総メモリサイズが一致しません  TotalSize:", [](Heap* h, MemTag*) { h->TotalFreeSize += 16; },
       [](Heap* h, MemTag*) { h->TotalFreeSize -= 16; }},
      {"TLSFエラー　　カテゴリ２テーブルエラー", [](Heap* h, MemTag*) { h->SecondLevelBitmap[3] |= 1; },
       [](Heap* h, MemTag*) { h->SecondLevelBitmap[3] &= ~1u; }},
      {"メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size ):0x",
       [](Heap*, MemTag* t) { t->Flag |= MemTagFlagPrev; }, [](Heap*, MemTag* t) { t->Flag &= ~MemTagFlagPrev; }},
      {"メモリタグの MagicID が不正です", [](Heap*, MemTag* t) { t->MagicID[0] = 'X'; },
       [](Heap*, MemTag* t) { t->MagicID[0] = 'D'; }},
      // A foreign block too small for any real class, filed in a class list.
      {"空きメモリタグの数が一致しません  FreeNum:",
       [](Heap* h, MemTag*) {
         static MemTag foreign;
         std::memset(static_cast<void*>(&foreign), 0, sizeof foreign);
         std::memcpy(foreign.MagicID, "DMEM", 4);
         foreign.Size = 16;
         foreign.FLI = 4;
         h->FreeLists[4][0] = &foreign;
         h->SecondLevelBitmap[4] |= 1;
         h->FirstLevelBitmap |= 1u << 4;
       },
       [](Heap* h, MemTag*) {
         h->FreeLists[4][0] = nullptr;
         h->SecondLevelBitmap[4] = 0;
         h->FirstLevelBitmap &= ~(1u << 4);
       }},
  };
  void* first = Alloc(64);
  void* second = Alloc(64);
  MemTag* firstTag = UserAddressToMemTag(first);
  ASSERT_EQ(HeapErrorCheck(&heap_), 0);
  for (const Case& c : cases) {
    log_.clear();
    c.damage(&heap_, firstTag);
    EXPECT_EQ(HeapErrorCheck(&heap_), -1) << c.message;
    EXPECT_NE(log_.find(std::string("HeapErrorCheck Error : ") + c.message), std::string::npos) << c.message << "\n" << log_;
    c.repair(&heap_, firstTag);
    EXPECT_EQ(HeapErrorCheck(&heap_), 0) << c.message;
  }
  FreeMemory(second, 0);
  FreeMemory(first, 0);
}

TEST_F(ZdHeapFixture, WrongPointersAreRefusedWithoutTouchingTheHeap) {
  void* keep = Alloc(64);
  alignas(16) unsigned char fake[512] = {};
  const std::uint32_t distance = 200;  // a plausible distance to a tag that is not one
  std::memcpy(fake + 400 - 4, &distance, 4);
  const Counters before = Snapshot();
  FreeMemory(fake + 400, 0);
  EXPECT_NE(log_.find("FreeMemory Error : メモリタグの MagicID が不正です"), std::string::npos);
  log_.clear();
  const std::uint32_t wild = 7;  // cannot be a distance at all
  std::memcpy(fake + 300 - 4, &wild, 4);
  EXPECT_EQ(ReallocMemory(fake + 300, 10, "x", 1), nullptr);
  EXPECT_NE(log_.find("ReallocMemory Error : メモリタグの MagicID が不正です"), std::string::npos);
  EXPECT_EQ(GetAllocSize(fake + 400), 0u);
  EXPECT_TRUE(Snapshot() == before);
  FreeMemory(keep, 0);
}

TEST_F(ZdHeapFixture, ReallocKeepsGrowsInPlaceOrMoves) {
  void* keep = Alloc(16);  // keeps the page block in the heap
  auto* p = static_cast<unsigned char*>(Alloc(100));
  std::memset(p, 0x5A, 100);
  const std::uint32_t firstId = MemTagID(UserAddressToMemTag(p));
  EXPECT_EQ(ReallocMemory(p, 100, "Other.cpp", 99), p);  // same size: only the tag renews
  MemTag* tag = UserAddressToMemTag(p);
  EXPECT_STREQ(tag->Name, "Other.cpp");
  EXPECT_EQ(tag->Line, 99);
  EXPECT_NE(MemTagID(tag), firstId);

  auto* grown = static_cast<unsigned char*>(ReallocMemory(p, 4000, "x", 1));  // the next block is free
  EXPECT_EQ(grown, p);
  EXPECT_EQ(grown[99], 0x5A);

  void* blocker = Alloc(64);  // now the next block is taken
  auto* moved = static_cast<unsigned char*>(ReallocMemory(grown, 20000, "x", 2));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, grown);
  EXPECT_EQ(moved[0], 0x5A);
  EXPECT_EQ(moved[99], 0x5A);
  EXPECT_EQ(GetAllocSize(moved), 20000u);
  EXPECT_EQ(ReallocMemory(moved, 0, "x", 3), nullptr);  // size 0 fails and keeps the block
  EXPECT_EQ(GetAllocSize(moved), 20000u);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  void* before = Alloc(64);
  void* freed = Alloc(64);
  void* after = Alloc(64);
  FreeMemory(freed, 0);  // between two blocks in use: its tag stays readable
  log_.clear();
  EXPECT_EQ(ReallocMemory(freed, 64, "x", 4), nullptr);  // a freed block is not revived
  EXPECT_NE(log_.find("ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました"), std::string::npos) << log_;
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  for (void* q : {static_cast<void*>(moved), before, after, blocker, keep}) FreeMemory(q, 0);
}

TEST_F(ZdHeapFixture, IdCounterWrapsAt24Bits) {
  void* keep = Alloc(32);
  heap_.IDCounter = 16777215;
  void* p = Alloc(32);
  EXPECT_EQ(MemTagID(UserAddressToMemTag(p)), 16777215u);
  EXPECT_LT(heap_.IDCounter, 4u);  // the split's free tag took the next one: 0
  FreeMemory(p, 0);
  FreeMemory(keep, 0);
}

TEST_F(ZdHeapFixture, OverflowingAndOversizedRequestsAreRefusedAndTheLockIsFree) {
  for (std::size_t size : {SIZE_MAX, SIZE_MAX - 10, SIZE_MAX / 2, std::size_t{1} << 31}) {
    EXPECT_EQ(Alloc(size), nullptr) << size;
    EXPECT_EQ(Alloc(100, std::size_t{1} << 40), nullptr);
  }
  BOOL freeFromOtherThread = FALSE;
  std::thread other([&] {
    freeFromOtherThread = TryEnterCriticalSection(&heap_.Lock.Section);
    if (freeFromOtherThread) LeaveCriticalSection(&heap_.Lock.Section);
  });
  other.join();
  EXPECT_TRUE(freeFromOtherThread);
}

TEST_F(ZdHeapFixture, OutOfPagesLogsEachAttemptAndFails) {
  ZdSetVirtualAllocLimit(ZdVirtualCommittedBytes() + 4096);
  EXPECT_EQ(Alloc(100), nullptr);
  EXPECT_NE(log_.find("ヒープ用メモリの確保に失敗しました"), std::string::npos);
  ZdSetVirtualAllocLimit(0);
  void* p = Alloc(100);
  EXPECT_NE(p, nullptr);
  FreeMemory(p, 0);
}

// Requests below 32 bytes have fewer than five bits under their top bit; their class (and
// the growth that the first of them starts) must still come out right.
TEST_F(ZdHeapFixture, SmallRequestsAndAlignmentsOnAFreshHeap) {
  for (std::size_t alignment : {std::size_t{0}, std::size_t{8}, std::size_t{16}, std::size_t{64}}) {
    for (std::size_t size : {1, 2, 4, 15, 16, 17, 31, 32, 33, 63, 64, 65, 143, 144}) {
      Heap fresh;
      InitializeHeap(&fresh, 4194304);
      auto* p = static_cast<unsigned char*>(AllocMemory(&fresh, size, alignment, "Small.cpp", 3));
      ASSERT_NE(p, nullptr) << size << " / " << alignment;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (alignment < 16 ? 16 : alignment), 0u) << size;
      std::memset(p, 0x11, size);
      EXPECT_EQ(GetAllocSize(p), size);
      EXPECT_EQ(HeapErrorCheck(&fresh), 0) << size << " / " << alignment << "\n" << log_;
      FreeMemory(p, 0);
      EXPECT_EQ(fresh.FirstHeapMem, nullptr) << size;
      TerminateHeap(&fresh);
    }
  }
  EXPECT_EQ(Alloc(0), nullptr);  // the heap itself refuses 0; the layer makes it 1
  EXPECT_EQ(log_, "");
}

TEST_F(ZdHeapFixture, OwnerNameKeepsTheLastSeventeenCharacters) {
  const std::string seventeen = "abcdefghijklm.cpp";
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"a.cpp", "a.cpp"},
      {"", ""},
      {"bcdefghijklm.cpp", "bcdefghijklm.cpp"},                   // 16
      {"abcdefghijklm.cpp", "abcdefghijklm.cpp"},                 // 17
      {"Zabcdefghijklm.cpp", "abcdefghijklm.cpp"},                // 18
      {"/work/some/deep/folder/abcdefghijklm.cpp", "abcdefghijklm.cpp"},
      {nullptr, "NoName"},
  };
  void* keep = Alloc(16);
  for (const Case& c : cases) {
    void* p = AllocMemory(&heap_, 40, 0, c.name, 262143 + 5);  // lines beyond 18 bits keep their low bits
    ASSERT_NE(p, nullptr);
    MemTag* tag = UserAddressToMemTag(p);
    EXPECT_EQ(std::string(tag->Name), c.expected);
    EXPECT_EQ(tag->Line | ((tag->Flag & 0x03) << 16), 4);
    EXPECT_TRUE(tag->Flag & MemTagFlagInUse);
    void* after = Alloc(16);  // keeps the freed block's tag in place
    FreeMemory(p, 0);
    EXPECT_STREQ(tag->Name, "Free") << c.expected;
    EXPECT_EQ(tag->Line, 0);
    EXPECT_EQ(tag->Flag & (MemTagFlagInUse | 0x03), 0);
    FreeMemory(after, 0);
  }
  FreeMemory(keep, 0);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0) << log_;
}

TEST(ZdHeapMemoryLayer, SizesPickTheirHeapAndTotalsFollow) {
  const std::size_t total = GetTaggedAllocTotalSize();
  const int count = GetTaggedAllocCount();
  void* small = TaggedMalloc(65536, __FILE__, __LINE__);
  void* large = TaggedMalloc(65537, __FILE__, __LINE__);
  void* zero = TaggedMalloc(0, __FILE__, __LINE__);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(UserAddressToMemTag(small)->UseHeap, GetSmallHeap());
  EXPECT_EQ(UserAddressToMemTag(large)->UseHeap, GetLargeHeap());
  EXPECT_EQ(GetAllocSize(zero), 1u);
  EXPECT_EQ(GetTaggedAllocCount(), count + 3);
  EXPECT_EQ(GetTaggedAllocTotalSize(), total + 65536 + 65537 + 1);
  auto* zeroed = static_cast<unsigned char*>(TaggedCalloc(300, __FILE__, __LINE__));
  EXPECT_EQ(zeroed[299], 0);
  void* grown = TaggedRealloc(zeroed, 600, __FILE__, __LINE__);
  EXPECT_EQ(GetTaggedAllocTotalSize(), total + 65536 + 65537 + 1 + 600);
  EXPECT_EQ(TaggedRealloc(grown, 0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(GetAllocSize(grown), 600u);  // the failed reallocation kept the block
  for (void* p : {small, large, zero, grown}) TaggedFree(p);
  TaggedFree(nullptr);
  EXPECT_EQ(GetTaggedAllocCount(), count);
  EXPECT_EQ(GetTaggedAllocTotalSize(), total);
  EXPECT_EQ(TaggedAlloc(SIZE_MAX - 3, 0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(MemoryErrorCheck(), 0);
}

TEST(ZdHeapMemoryLayer, TickStampsNewTagsWithTheSecond) {
  InitializeMemory();  // a tick stamps running heaps only
  ZdClockUseSimulated(true, 70'500'000);  // 70.5 s
  MemoryTick();
  void* p = TaggedMalloc(10, __FILE__, __LINE__);
  EXPECT_EQ(UserAddressToMemTag(p)->TimeStamp, 70);
  ZdClockSet((65536ull + 3) * 1'000'000);  // kept to 16 bits
  MemoryTick();
  void* q = TaggedMalloc(10, __FILE__, __LINE__);
  EXPECT_EQ(UserAddressToMemTag(q)->TimeStamp, 3);
  ZdClockUseSimulated(false);
  TaggedFree(p);
  TaggedFree(q);
}

TEST(ZdHeapMemoryLayer, ThreadsAllocateSafely) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> mine;
      for (int i = 0; i < 2000; ++i) {
        mine.push_back(TaggedMalloc(16 + (i * 37 + t) % 3000, __FILE__, __LINE__));
        if (i % 3 == 0) {
          TaggedFree(mine.front());
          mine.erase(mine.begin());
        }
      }
      for (void* p : mine) TaggedFree(p);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(MemoryErrorCheck(), 0);
}

// The layer's own calls rely on the layer's lock; a direct heap call on one of its heaps
// must wait for them (and they for it), or the two would change the heap at once.
TEST(ZdHeapMemoryLayer, DirectHeapCallsOnTheLayersHeapsRunBesideLayerCalls) {
  InitializeMemory();
  const std::size_t total = GetTaggedAllocTotalSize();
  const int count = GetTaggedAllocCount();
  auto layerCalls = [] {
    std::vector<void*> mine;
    for (int i = 0; i < 6000; ++i) {
      mine.push_back(TaggedMalloc(16 + (i * 53) % 2000, __FILE__, __LINE__));
      if (i % 2 == 0) {
        TaggedFree(mine[mine.size() / 2]);
        mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(mine.size() / 2));
      }
    }
    for (void* p : mine) TaggedFree(p);
  };
  auto directCalls = [] {
    std::vector<void*> mine;
    for (int i = 0; i < 6000; ++i) {
      mine.push_back(AllocMemory(GetSmallHeap(), 16 + (i * 31) % 2000, 0, __FILE__, __LINE__));
      if (i % 2 == 0) {
        FreeMemory(mine[mine.size() / 2], 0);
        mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(mine.size() / 2));
      }
      if (i % 1000 == 0) {
        EXPECT_EQ(HeapErrorCheck(GetSmallHeap()), 0);
      }
    }
    for (void* p : mine) FreeMemory(p, 0);
  };
  std::thread a(layerCalls), b(directCalls), c(layerCalls);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(MemoryErrorCheck(), 0);
  EXPECT_EQ(GetTaggedAllocTotalSize(), total);
  EXPECT_EQ(GetTaggedAllocCount(), count);
}

// The layer's totals are back at `count` and `total`, its heaps pass their checks and the
// allocation dump names no block of `owner`.
void ExpectLayerBackTo(int count, std::size_t total, const char* owner) {
  EXPECT_EQ(GetTaggedAllocCount(), count);
  EXPECT_EQ(GetTaggedAllocTotalSize(), total);
  EXPECT_EQ(MemoryErrorCheck(), 0);
  std::string log;
  ZdSetDebugOutputCapture([&](std::string_view text) { log += text; });
  DumpAllAllocations();
  ZdSetDebugOutputCapture({});
  EXPECT_NE(log.find("Alloc memory dump"), std::string::npos);
  EXPECT_EQ(log.find(owner), std::string::npos) << log;
}

// The layer keeps small freed blocks per thread and hands them out again without its lock;
// what a caller, the totals, the dump and the checks see must stay as without that cache.
TEST(ZdHeapMemoryLayer, FreedSmallBlocksLeaveTotalsDumpAndChecksExact) {
  InitializeMemory();
  const int count = GetTaggedAllocCount();
  const std::size_t total = GetTaggedAllocTotalSize();
  const std::size_t sizes[] = {1, 16, 17, 100, 200, 256, 257, 4000};
  std::vector<void*> blocks;
  std::vector<std::size_t> blockSizes;
  std::vector<std::uint32_t> blockIds;
  for (std::size_t size : sizes) {
    blocks.push_back(TaggedMalloc(size, "cache/OwnerOfFreedBlocks.cpp", 77));
    blockSizes.push_back(UserAddressToMemTag(blocks.back())->Size);
    blockIds.push_back(MemTagID(UserAddressToMemTag(blocks.back())));
  }
  for (void* p : blocks) TaggedFree(p);
  ExpectLayerBackTo(count, total, "OwnerOfFreedBlocks");

  std::string log;
  ZdSetDebugOutputCapture([&](std::string_view text) { log += text; });
  // Each freed small block is refused as a freed block, and nothing moves. (A freed block of
  // the heap may have been merged into its neighbour, whose tag then answers instead.)
  for (void* p : std::vector<void*>(blocks.begin(), blocks.begin() + 6)) {
    log.clear();
    TaggedFree(p);
    EXPECT_NE(log.find("FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました"), std::string::npos) << log;
    log.clear();
    EXPECT_EQ(GetAllocSize(p), 0u);
    EXPECT_NE(log.find("GetAllocSize Error : 解放済みのメモリ"), std::string::npos) << log;
    log.clear();
    EXPECT_EQ(TaggedRealloc(p, 8, __FILE__, __LINE__), nullptr);
    EXPECT_NE(log.find("ReallocMemory Error : 解放済みのメモリ"), std::string::npos) << log;
  }
  EXPECT_EQ(GetTaggedAllocCount(), count);
  EXPECT_EQ(GetTaggedAllocTotalSize(), total);

  // A request of the same rounded size gets a block of the very shape a fresh carve of it
  // has, with a tag written anew: owner, line, size and the heap's next ID.
  void* again = TaggedMalloc(97, "cache/SecondOwner.cpp", 5);  // 97 and 100 both round to 112
  ASSERT_NE(again, nullptr);
  const MemTag* tag = UserAddressToMemTag(again);
  EXPECT_EQ(tag->Size, blockSizes[3]);
  EXPECT_EQ(GetAllocSize(again), 97u);
  EXPECT_STREQ(tag->Name, "e/SecondOwner.cpp");
  EXPECT_EQ(tag->Line, 5);
  EXPECT_NE(MemTagID(tag), blockIds[3]);
  EXPECT_EQ(GetTaggedAllocCount(), count + 1);
  EXPECT_EQ(GetTaggedAllocTotalSize(), total + 97);
  log.clear();
  DumpAllAllocations();
  EXPECT_NE(log.find("file:e/SecondOwner.cpp"), std::string::npos) << log;
  EXPECT_EQ(log.find("OwnerOfFreedBlocks"), std::string::npos) << log;
  // An alignment above the default still gets an aligned block.
  void* aligned = TaggedAlloc(100, 256, __FILE__, __LINE__);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 256, 0u);
  ZdSetDebugOutputCapture({});
  TaggedFree(aligned);
  TaggedFree(again);
  EXPECT_EQ(GetTaggedAllocCount(), count);
  EXPECT_EQ(GetTaggedAllocTotalSize(), total);
  EXPECT_EQ(MemoryErrorCheck(), 0);
}

// A damaged block freed through the layer is reported by the heap, not kept.
TEST(ZdHeapMemoryLayer, DamagedSmallBlockIsReportedOnFree) {
  std::string log;
  ZdSetDebugOutputCapture([&](std::string_view text) { log += text; });
  auto* p = static_cast<std::uint8_t*>(TaggedMalloc(32, __FILE__, __LINE__));
  MemTag* tag = UserAddressToMemTag(p);
  std::uint8_t* endGuard = reinterpret_cast<std::uint8_t*>(tag) + tag->Size - MemTagGuardSize;
  endGuard[3] = 0;
  TaggedFree(p);
  ZdSetDebugOutputCapture({});
  EXPECT_NE(log.find("FreeMemory Error : デバッグ領域の破壊を確認しました"), std::string::npos) << log;
  EXPECT_NE(MemTagFlags(tag) & MemTagFlagInUse, 0);  // left as it was
  endGuard[3] = MemTagGuardByte;
  FreeMemory(p, 0);
  EXPECT_EQ(MemoryErrorCheck(), 0);
}

TEST(ZdHeapMemoryLayer, BlocksFreedOnAnotherThreadGoBackToTheHeapWhenItEnds) {
  InitializeMemory();
  Heap* small = GetSmallHeap();
  const int count = GetTaggedAllocCount();
  const std::size_t total = GetTaggedAllocTotalSize();
  // Made on one thread (which ends holding nothing), freed on another.
  std::vector<void*> blocks;
  std::size_t blockBytes = 0;
  std::thread([&] {
    for (int i = 0; i < 24; ++i) {
      blocks.push_back(TaggedMalloc(40 + i % 3, "cache/MadeOnThreadA.cpp", 1));
      blockBytes += UserAddressToMemTag(blocks.back())->Size;
    }
  }).join();
  EXPECT_EQ(GetTaggedAllocCount(), count + 24);
  std::promise<void> freed, leave;
  std::thread freeing([&] {
    TaggedFree(TaggedMalloc(1000, __FILE__, __LINE__));  // the thread's first layer calls
    for (void* p : blocks) TaggedFree(p);
    freed.set_value();
    leave.get_future().wait();
  });
  freed.get_future().wait();
  ExpectLayerBackTo(count, total, "MadeOnThreadA");
  const int heldTags = small->UseTagNum;
  const std::size_t heldBytes = small->TotalUseSize;
  leave.set_value();
  freeing.join();
  // The ended thread's blocks are free blocks of the heap again.
  EXPECT_EQ(small->UseTagNum, heldTags - 24);
  EXPECT_EQ(small->TotalUseSize, heldBytes - blockBytes);
  ExpectLayerBackTo(count, total, "MadeOnThreadA");
}

// A thread's first allocation joins its block cache, and its end gives the cache back. Joining
// must not take the dynamic loader's lock: the player loads the GL driver on one thread (some
// 80 ms under that lock) while the start allocates on the others. Here a library's constructor
// holds the lock until the test lets it go.
TEST(ZdHeapMemoryLayer, AThreadsFirstAllocationDoesNotWaitForALibraryBeingLoaded) {
  InitializeMemory();
  int begun[2], release[2];
  ASSERT_EQ(::pipe(begun), 0);
  ASSERT_EQ(::pipe(release), 0);
  ::setenv("ZD_LOADER_LOCK_PROBE_BEGUN", std::to_string(begun[1]).c_str(), 1);
  ::setenv("ZD_LOADER_LOCK_PROBE_RELEASE", std::to_string(release[0]).c_str(), 1);
  void* library = nullptr;
  std::thread loading([&] {
    library = ::dlopen(ZD_LOADER_LOCK_PROBE, RTLD_NOW | RTLD_LOCAL);
    const char byte = 0;  // a load that failed before its constructor still wakes the test
    EXPECT_EQ(::write(begun[1], &byte, 1), 1);
  });
  char byte = 0;
  ASSERT_EQ(::read(begun[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1) << "the probe library did not load: " << ::dlerror();

  std::promise<void> allocated;
  std::thread allocating([&] {
    void* block = TaggedMalloc(48, __FILE__, __LINE__);  // the thread's first layer call
    TaggedFree(block);
    allocated.set_value();
  });
  const bool done = allocated.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  byte = 1;
  EXPECT_EQ(::write(release[1], &byte, 1), 1);
  allocating.join();
  loading.join();
  EXPECT_TRUE(done) << "the first allocation waited for the library's load to end";
  ASSERT_NE(library, nullptr);
  ::dlclose(library);
  for (int fd : {begun[0], begun[1], release[0], release[1]}) ::close(fd);
  ::unsetenv("ZD_LOADER_LOCK_PROBE_BEGUN");
  ::unsetenv("ZD_LOADER_LOCK_PROBE_RELEASE");
}

// Blocks kept before the layer ended belong to pages given back since: never handed out.
TEST(ZdHeapMemoryLayer, ARestartedLayerForgetsBlocksKeptBeforeIt) {
  void* before = TaggedMalloc(72, __FILE__, __LINE__);
  TaggedFree(before);
  TerminateMemory();
  InitializeMemory();
  EXPECT_EQ(GetTaggedAllocCount(), 0);
  void* after = TaggedMalloc(72, __FILE__, __LINE__);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(GetSmallHeap()->UseTagNum, 1);  // carved from the new heap's pages
  EXPECT_EQ(GetTaggedAllocCount(), 1);
  EXPECT_EQ(GetTaggedAllocTotalSize(), 72u);
  EXPECT_EQ(MemoryErrorCheck(), 0);
  TaggedFree(after);
  EXPECT_EQ(GetTaggedAllocCount(), 0);
}

// A restarted layer starts its heaps anew: a direct call on one of them must still wait for
// the layer's lock. The dump holds that lock while it writes; a direct allocation started
// from inside it may only finish once the dump is over. The dump goes on once the caller has
// either finished (the fault) or sleeps on a lock, which only the layer's can be.
TEST(ZdHeapMemoryLayer, ARestartedLayersHeapsStillWaitForTheLayersLock) {
  TerminateMemory();
  InitializeMemory();
  for (Heap* heap : {GetSmallHeap(), GetLargeHeap()}) {
    std::atomic<bool> done{false};
    std::atomic<long> callerId{0};
    void* direct = nullptr;
    std::thread caller;
    bool finishedInsideDump = true;
    bool heldOnALock = false;
    ZdSetDebugOutputCapture([&](std::string_view) {
      if (caller.joinable()) return;
      caller = std::thread([&] {
        callerId = zd_test::CurrentThreadKernelId();
        direct = AllocMemory(heap, 100000, 0, __FILE__, __LINE__);
        done = true;
      });
      heldOnALock = zd_test::PollUntil([&] {
        return done || (callerId != 0 && zd_test::ThreadSleepsOnAFutex(callerId));
      }, zd_test::kPollLimit, std::chrono::microseconds(200)) && !done;
      finishedInsideDump = done;
    });
    DumpAllAllocations();
    ZdSetDebugOutputCapture({});
    caller.join();
    EXPECT_FALSE(finishedInsideDump);
    EXPECT_TRUE(heldOnALock);
    ASSERT_NE(direct, nullptr);
    FreeMemory(direct, 0);
  }
  EXPECT_EQ(MemoryErrorCheck(), 0);
}

TEST(ZdHeapMemoryLayer, DumpListsLiveAllocationsWithOwner) {
  std::string log;
  ZdSetDebugOutputCapture([&](std::string_view text) { log += text; });
  void* p = TaggedMalloc(20, "some/long/path/to/OwnerFile.cpp", 4321);
  std::memcpy(p, "ABCDEFGHIJKLMNOPQRST", 20);
  DumpAllAllocations();
  ZdSetDebugOutputCapture({});
  TaggedFree(p);
  EXPECT_NE(log.find("Alloc memory dump"), std::string::npos);
  EXPECT_NE(log.find("file:/to/OwnerFile.cpp "), std::string::npos) << log;  // the last 17 characters
  EXPECT_NE(log.find("line:4321"), std::string::npos);
  EXPECT_NE(log.find("data:[41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50]"), std::string::npos) << log;
  EXPECT_NE(log.find("\tTotal size:"), std::string::npos);
}

// The free ranges a caller may have backed ahead: free memory only (never a live block's),
// largest first, cut to the bytes and the room asked for; the next large block is carved
// inside one of them. None before the layer starts, for no room or no bytes.
TEST(ZdHeapMemoryLayer, NextFreeRangesAreWhereTheLargeHeapCarvesNext) {
  InitializeMemory();
  constexpr std::size_t kLive = std::size_t{1} << 20;
  auto* live = static_cast<std::uint8_t*>(TaggedMalloc(kLive, __FILE__, __LINE__));
  ASSERT_NE(live, nullptr);
  FreeMemoryRange ranges[4]{};
  const int count = LargeHeapNextFreeRanges(std::size_t{1} << 40, ranges, 4);
  ASSERT_GE(count, 1);
  for (int i = 0; i < count; ++i) {
    const auto* from = static_cast<const std::uint8_t*>(ranges[i].address);
    EXPECT_GT(ranges[i].size, 0u);
    EXPECT_TRUE(from + ranges[i].size <= live || from >= live + kLive) << "range " << i << " overlaps a live block";
    if (i > 0) {
      EXPECT_LE(ranges[i].size, ranges[i - 1].size);
    }
  }
  FreeMemoryRange cut[4]{};
  ASSERT_EQ(LargeHeapNextFreeRanges(4096, cut, 4), 1);
  EXPECT_EQ(cut[0].address, ranges[0].address);
  EXPECT_EQ(cut[0].size, 4096u);
  EXPECT_EQ(LargeHeapNextFreeRanges(4096, cut, 0), 0);
  EXPECT_EQ(LargeHeapNextFreeRanges(0, cut, 4), 0);

  auto* next = static_cast<std::uint8_t*>(TaggedMalloc(2 * kLive, __FILE__, __LINE__));
  ASSERT_NE(next, nullptr);
  bool inside = false;
  for (int i = 0; i < count; ++i) {
    const auto* from = static_cast<const std::uint8_t*>(ranges[i].address);
    inside = inside || (next >= from && next + 2 * kLive <= from + ranges[i].size);
  }
  EXPECT_TRUE(inside);
  TaggedFree(next);
  TaggedFree(live);
  EXPECT_EQ(MemoryErrorCheck(), 0);

  TerminateMemory();
  EXPECT_EQ(LargeHeapNextFreeRanges(4096, cut, 4), 0);
  InitializeMemory();
}

}  // namespace
}  // namespace ZeDod
