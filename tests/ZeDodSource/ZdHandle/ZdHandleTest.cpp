#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel32/Kernel32.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {
namespace {

struct TestRecord {
  HandleHeader header;
  int payload;
};

int keepNext = 0;
int deleteCalls = 0;
int KeepingDeleteStep(HandleHeader*) {
  ++deleteCalls;
  return keepNext;
}
int CreatedPayload(HandleHeader* record) {
  reinterpret_cast<TestRecord*>(record)->payload = 77;
  return 0;
}
int KeepOdd(HandleHeader* record) { return HandleValueIndex(record->Handle) % 2; }

// Registers a type per test and unregisters it after; the check counter of a type survives
// that, so each test uses its own type number where the counter matters.
class ZdHandleTypes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseUtf8CharCode();
    if (!IsASyncLoaderPrepared()) PrepareASyncLoader();  // this thread is the main thread
  }
  void SetUp() override {
    keepNext = 0;
    deleteCalls = 0;
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
  }
  void TearDown() override {
    ZdSetDebugOutputCapture({});
    for (int type = 1; type < HandleTypeCount; ++type) {
      if (HandleTypeTable[type].UsedFlag) UnregisterHandleType(type);
    }
  }
  std::string log_;
};

TEST_F(ZdHandleTypes, FirstGraphHandleAndCheckValuesWrap) {
  ASSERT_EQ(RegisterHandleType(HANDLETYPE_GRAPH, sizeof(TestRecord), 262144, nullptr, nullptr, nullptr, "Graph"), 0);
  EXPECT_EQ(RegisterHandleType(HANDLETYPE_GRAPH, sizeof(TestRecord), 10, nullptr, nullptr, nullptr, "Graph"), -1);
  const HandleValue first = NewHandle(HANDLETYPE_GRAPH, 0, -1);
  EXPECT_EQ(first, 0x04040000);
  ReleaseHandle(first, 0, 0);
  for (int expected = 2; expected <= 254; ++expected) {
    const HandleValue h = NewHandle(HANDLETYPE_GRAPH, 0, -1);
    ASSERT_EQ(HandleValueCheck(h), expected);
    ReleaseHandle(h, 0, 0);
  }
  const HandleValue wrapped = NewHandle(HANDLETYPE_GRAPH, 0, -1);
  EXPECT_EQ(HandleValueCheck(wrapped), 0);
  EXPECT_EQ(HandleValueCheck(NewHandle(HANDLETYPE_GRAPH, 0, -1)), 1);
  // The stale first value now names slot 0 with another check value: refused.
  EXPECT_EQ(LookupHandleRecord(first), nullptr);
  EXPECT_NE(LookupHandleRecord(wrapped), nullptr);
}

TEST_F(ZdHandleTypes, InvalidValuesAreRefusedEverywhere) {
  ASSERT_EQ(RegisterHandleType(HANDLETYPE_SOUND, sizeof(TestRecord), 16, CreatedPayload, nullptr, nullptr, "Sound"), 0);
  const HandleValue h = NewHandle(HANDLETYPE_SOUND, 0, -1);
  EXPECT_EQ(reinterpret_cast<TestRecord*>(LookupHandleRecord(h))->payload, 77);  // the create step ran
  const HandleValue cases[] = {
      -1,
      -2,
      static_cast<HandleValue>(static_cast<std::uint32_t>(h) | 0x80000000u),  // bit 31
      MakeHandleValue(HANDLETYPE_GRAPH, HandleValueCheck(h), 0),             // type not registered
      MakeHandleValue(HANDLETYPE_SOUND, HandleValueCheck(h) + 1, 0),         // wrong check value
      MakeHandleValue(HANDLETYPE_SOUND, HandleValueCheck(h), 1),             // empty slot
      MakeHandleValue(HANDLETYPE_SOUND, HandleValueCheck(h), 16),            // beyond the table
  };
  for (HandleValue bad : cases) {
    EXPECT_EQ(LookupHandleRecord(bad), nullptr) << std::hex << bad;
    EXPECT_EQ(ReleaseHandle(bad, 0, 0), -1) << std::hex << bad;
    EXPECT_EQ(IsHandleLoading(bad), -1);
    EXPECT_EQ(ResizeHandleRecord(bad, 200), -1);
    EXPECT_EQ(SetHandleDeletedFlagPointer(bad, nullptr), -1);
  }
  EXPECT_NE(LookupHandleRecord(h), nullptr);
  EXPECT_EQ(NewHandle(HANDLETYPE_MASK, 0, -1), -1);
  EXPECT_EQ(UnregisterHandleType(HANDLETYPE_MASK), -1);
}

TEST_F(ZdHandleTypes, FullTableIsRefusedWithTheMessage) {
  ASSERT_EQ(RegisterHandleType(HANDLETYPE_MOVIE, sizeof(TestRecord), 100, nullptr, nullptr, nullptr, "Movie"), 0);
  for (int i = 0; i < 100; ++i) ASSERT_NE(NewHandle(HANDLETYPE_MOVIE, 0, -1), -1);
  EXPECT_EQ(NewHandle(HANDLETYPE_MOVIE, 0, -1), -1);
  EXPECT_NE(log_.find("Movieハンドルの数が限界数( 100 )に達していて新たなハンドルを作成できません"), std::string::npos) << log_;
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MOVIE].LiveCount, 100);
}

TEST_F(ZdHandleTypes, GraphTableHoldsExactly262144) {
  ASSERT_EQ(RegisterHandleType(HANDLETYPE_GRAPH, sizeof(TestRecord), 262144, nullptr, nullptr, nullptr, "Graph"), 0);
  for (int i = 0; i < 262144; ++i) ASSERT_NE(NewHandle(HANDLETYPE_GRAPH, 0, -1), -1) << i;
  log_.clear();
  EXPECT_EQ(NewHandle(HANDLETYPE_GRAPH, 0, -1), -1);
  EXPECT_NE(log_.find("Graphハンドルの数が限界数( 262144 )に達していて新たなハンドルを作成できません"), std::string::npos) << log_;
  EXPECT_EQ(DeleteAllHandles(HANDLETYPE_GRAPH, nullptr), 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_GRAPH].LiveCount, 0);
}

TEST_F(ZdHandleTypes, SlotChoiceAndRequestedHandles) {
  ASSERT_EQ(RegisterHandleType(HANDLETYPE_FONT, sizeof(TestRecord), 4, nullptr, nullptr, nullptr, "Font"), 0);
  HandleValue h[4];
  for (int i = 0; i < 4; ++i) h[i] = NewHandle(HANDLETYPE_FONT, 0, -1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(HandleValueIndex(h[i]), i);
  ReleaseHandle(h[3], 0, 0);
  ReleaseHandle(h[2], 0, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_FONT].HighestIndex, 1);  // moved down past the empty slots
  ReleaseHandle(h[0], 0, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_FONT].LowestIndex, 1);
  // A requested value whose slot is free is handed out exactly.
  const HandleValue requested = MakeHandleValue(HANDLETYPE_FONT, 200, 3);
  EXPECT_EQ(NewHandle(HANDLETYPE_FONT, 0, requested), requested);
  // Its slot taken: another slot, the requested check value.
  const HandleValue other = NewHandle(HANDLETYPE_FONT, 0, requested);
  EXPECT_EQ(HandleValueCheck(other), 200);
  EXPECT_NE(HandleValueIndex(other), 3);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_FONT].LiveCount, 3);
}

TEST_F(ZdHandleTypes, DeleteStepCanKeepTheRecord) {
  ASSERT_EQ(RegisterHandleType(HANDLETYPE_SHADER, sizeof(TestRecord), 8, nullptr, KeepingDeleteStep, nullptr, "Shader"), 0);
  const HandleValue h = NewHandle(HANDLETYPE_SHADER, 0, -1);
  int deleted = 0;
  SetHandleDeletedFlagPointer(h, &deleted);
  keepNext = 1;
  EXPECT_EQ(ReleaseHandle(h, 0, 0), 0);
  EXPECT_NE(LookupHandleRecord(h), nullptr);
  EXPECT_EQ(deleted, 0);
  keepNext = 0;
  EXPECT_EQ(ReleaseHandle(h, 0, 0), 0);
  EXPECT_EQ(LookupHandleRecord(h), nullptr);
  EXPECT_EQ(deleted, -1);
}

TEST_F(ZdHandleTypes, DeleteAllWithFilterAndDeferredRecordsEnds) {
  ASSERT_EQ(RegisterHandleType(HANDLETYPE_FILE, sizeof(TestRecord), 64, nullptr, KeepingDeleteStep, nullptr, "File"), 0);
  HandleValue h[10];
  for (HandleValue& v : h) v = NewHandle(HANDLETYPE_FILE, 0, -1);
  EXPECT_EQ(DeleteAllHandles(HANDLETYPE_FILE, KeepOdd), 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_FILE].LiveCount, 5);
  EXPECT_NE(LookupHandleRecord(h[1]), nullptr);
  EXPECT_EQ(LookupHandleRecord(h[2]), nullptr);
  // A record already queued for a later deletion, and one its step keeps: the sweep passes
  // over both and ends.
  EXPECT_EQ(ReleaseHandle(h[1], 0, 1), 0);
  EXPECT_EQ(ReleaseHandle(h[1], 0, 1), -1);  // already queued
  keepNext = 1;
  EXPECT_EQ(DeleteAllHandles(HANDLETYPE_FILE, nullptr), 0);
  keepNext = 0;
  EXPECT_EQ(DeleteAllHandles(HANDLETYPE_FILE, nullptr), 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_FILE].LiveCount, 1);  // only the queued one
  EXPECT_EQ(RunDeferredHandleDeletes(1), 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_FILE].LiveCount, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_FILE].DeferredCount, 0);
}

TEST_F(ZdHandleTypes, LoadsDeferDeletionUntilTheyEnd) {
  ASSERT_EQ(RegisterHandleType(HANDLETYPE_MUSIC, sizeof(TestRecord), 8, nullptr, nullptr, nullptr, "Music"), 0);
  const HandleValue h = NewHandle(HANDLETYPE_MUSIC, 1, -1);  // created with a load pending
  EXPECT_EQ(IsHandleLoading(h), 1);
  static int ended = 0;
  ended = 0;
  SetHandleLoadEndFunction(h, [](HandleValue, std::int32_t value) { ended = value; }, 9);
  EXPECT_EQ(ReleaseHandle(h, 1, 0), 0);  // queued
  EXPECT_EQ(RunDeferredHandleDeletes(0), 0);
  EXPECT_NE(LookupHandleRecord(h), nullptr);  // still loading: kept
  EXPECT_EQ(EndHandleLoad(h), 0);
  EXPECT_EQ(ended, 9);
  EXPECT_EQ(IsHandleLoading(h), 0);
  EXPECT_EQ(RunDeferredHandleDeletes(0), 0);
  EXPECT_EQ(LookupHandleRecord(h), nullptr);

  const HandleValue later = NewHandle(HANDLETYPE_MUSIC, 0, -1);
  BeginHandleLoad(later, -1);
  SetHandleDeleteAfterLoad(later, 1);
  EndHandleLoad(later);  // the load's end queues the deletion
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MUSIC].DeferredCount, 1);
  EXPECT_EQ(WaitHandleLoad(later), 0);
  RunDeferredHandleDeletes(1);
  EXPECT_EQ(LookupHandleRecord(later), nullptr);
}

// Loads queued on two handles: each keeps its own record's queue slot, so deleting one
// withdraws its own record only, and the other stays loading.
TEST_F(ZdHandleTypes, QueuedLoadsKeepTheirOwnQueueSlots) {
  ASSERT_EQ(RegisterHandleType(HANDLETYPE_SOUND, sizeof(TestRecord), 8, nullptr, nullptr, nullptr, "Sound"), 0);
  const HandleValue a = NewHandle(HANDLETYPE_SOUND, 0, -1);
  const HandleValue b = NewHandle(HANDLETYPE_SOUND, 0, -1);
  const int queuedBefore = CountQueuedASyncLoads();
  AsyncLoadRecord* records[2] = {CreateASyncLoadRecord(0), CreateASyncLoadRecord(0)};
  for (AsyncLoadRecord* r : records) r->Procedure = [](AsyncLoadRecord*) {};
  ASSERT_EQ(QueueHandleLoad(a, records[0]), 0);  // no loader threads here: both stay queued
  ASSERT_EQ(QueueHandleLoad(b, records[1]), 0);
  EXPECT_EQ(LookupHandleRecord(a)->ASyncLoadIndex, records[0]->SlotIndex);
  EXPECT_EQ(LookupHandleRecord(b)->ASyncLoadIndex, records[1]->SlotIndex);
  EXPECT_NE(records[0]->SlotIndex, records[1]->SlotIndex);
  EXPECT_EQ(IsHandleLoading(a), 1);
  EXPECT_EQ(CountQueuedASyncLoads(), queuedBefore + 2);
  EXPECT_EQ(ReleaseHandle(b, 0, 0), 0);  // its load never ran: withdrawn, then deleted
  EXPECT_EQ(LookupHandleRecord(b), nullptr);
  EXPECT_EQ(CountQueuedASyncLoads(), queuedBefore + 1);
  EXPECT_EQ(IsHandleLoading(a), 1);
  EXPECT_EQ(ReleaseHandle(a, 0, 0), 0);
  EXPECT_EQ(CountQueuedASyncLoads(), queuedBefore);
  AsyncLoadRecord* late = CreateASyncLoadRecord(0);
  EXPECT_EQ(QueueHandleLoad(a, late), -1);  // a deleted handle counts and queues no load
  EXPECT_EQ(CountQueuedASyncLoads(), queuedBefore);
  FreeASyncLoadRecord(late);
}

// A loader thread that ends a load and deletes the handle in one step: the main thread sees
// the handle loading or gone, never loaded but about to go; and a load the main thread
// waits for ends with the handle gone.
TEST_F(ZdHandleTypes, ALoadEndingWithTheDeletionIsNeverSeenEnded) {
  ASSERT_EQ(RegisterHandleType(HANDLETYPE_SOFTSOUND, sizeof(TestRecord), 8, nullptr, nullptr, nullptr, "SoftSound"),
            0);
  int seenEnded = 0;
  for (int round = 0; round < 100; ++round) {
    const HandleValue h = NewHandle(HANDLETYPE_SOFTSOUND, 1, -1);  // loading
    std::thread loader([h] { EndHandleLoadAndRelease(h); });
    for (;;) {
      const int loading = IsHandleLoading(h);
      if (loading == 0) ++seenEnded;
      if (loading != 1) break;
    }
    loader.join();
    EXPECT_EQ(LookupHandleRecord(h), nullptr);
    const HandleValue waited = NewHandle(HANDLETYPE_SOFTSOUND, 1, -1);
    std::thread other([waited] { EndHandleLoadAndRelease(waited); });
    EXPECT_EQ(FinishHandleLoads(waited), -1);
    other.join();
  }
  EXPECT_EQ(seenEnded, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_SOFTSOUND].LiveCount, 0);
}

TEST_F(ZdHandleTypes, MainThreadOnlyOperationsRefuseOtherThreads) {
  ASSERT_EQ(RegisterHandleType(HANDLETYPE_MASK, sizeof(TestRecord), 8, nullptr, nullptr, nullptr, "Mask"), 0);
  const HandleValue h = NewHandle(HANDLETYPE_MASK, 0, -1);
  int wait = 0, deferred = 0;
  std::thread other([&] {
    wait = WaitHandleLoad(h);
    deferred = RunDeferredHandleDeletes(0);
  });
  other.join();
  EXPECT_EQ(wait, -1);
  EXPECT_EQ(deferred, -1);
  EXPECT_EQ(WaitHandleLoad(h), 0);
}

TEST_F(ZdHandleTypes, ResizeMovesTheRecordAndKeepsItsChains) {
  ASSERT_EQ(RegisterHandleType(HANDLETYPE_MODEL, sizeof(TestRecord), 8, nullptr, nullptr, nullptr, "Model"), 0);
  const HandleValue a = NewHandle(HANDLETYPE_MODEL, 0, -1);
  const HandleValue b = NewHandle(HANDLETYPE_MODEL, 0, -1);
  reinterpret_cast<TestRecord*>(LookupHandleRecord(a))->payload = 5;
  EXPECT_EQ(ResizeHandleRecord(a, 100000), 0);
  auto* moved = reinterpret_cast<TestRecord*>(LookupHandleRecord(a));
  EXPECT_EQ(moved->payload, 5);
  EXPECT_EQ(moved->header.AllocSize, 100000);
  // The live chain, newest first: b then a, with a's node pointing at the moved record.
  HandleChainNode* node = HandleTypeTable[HANDLETYPE_MODEL].LiveFirst.Next;
  EXPECT_EQ(node->Handle, b);
  EXPECT_EQ(node->Next->Data, moved);
  EXPECT_EQ(node->Next->Next, &HandleTypeTable[HANDLETYPE_MODEL].LiveLast);
  EXPECT_EQ(ResizeHandleRecord(a, 100000), 0);
  EXPECT_EQ(DeleteAllHandles(HANDLETYPE_MODEL, nullptr), 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODEL].LiveFirst.Next, &HandleTypeTable[HANDLETYPE_MODEL].LiveLast);
}

// Lookups take no lock, so they race creations and releases on other threads. One thread
// creates handles that stay and hands their values to the readers through plain (relaxed)
// atomics, so the only order between a record's making and a reader's use of it is the one
// the handle table itself gives: a reader that finds a record must see it whole (its create
// step's payload). The same thread also creates, checks and releases handles without end,
// handing each one to the readers just before its release, so their lookups meet records
// being freed. A released value is no longer found by the thread that released it.
TEST_F(ZdHandleTypes, LookupsRacingCreatesAndReleasesSeeWholeRecords) {
  ASSERT_EQ(RegisterHandleType(HANDLETYPE_SHADOWMAP, sizeof(TestRecord), 262144, CreatedPayload,
                               nullptr, nullptr, "ShadowMap"),
            0);
  constexpr int kKept = 256;
  constexpr int kCycles = 20000;
  std::vector<std::atomic<HandleValue>> kept(kKept);
  for (auto& k : kept) k.store(-1, std::memory_order_relaxed);
  std::atomic<HandleValue> leaving{-1};
  std::atomic<bool> done{false};
  std::atomic<int> wrongFinds{0}, foundKept{0}, staleFinds{0}, leavingFinds{0};

  std::thread writer([&] {
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      if (cycle % (kCycles / kKept) == 0 && cycle / (kCycles / kKept) < kKept) {
        kept[static_cast<std::size_t>(cycle / (kCycles / kKept))].store(
            NewHandle(HANDLETYPE_SHADOWMAP, 0, -1), std::memory_order_relaxed);
      }
      const HandleValue h = NewHandle(HANDLETYPE_SHADOWMAP, 0, -1);
      auto* record = reinterpret_cast<TestRecord*>(LookupHandleRecord(h));
      if (record == nullptr || record->payload != 77 || record->header.Handle != h) ++wrongFinds;
      if (record != nullptr) record->payload = cycle;
      leaving.store(h, std::memory_order_relaxed);
      ReleaseHandle(h, 0, 0);
      if (LookupHandleRecord(h) != nullptr) ++staleFinds;
    }
    done.store(true, std::memory_order_relaxed);
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      std::uint32_t pick = 12345u + static_cast<std::uint32_t>(r);
      // Each reader also makes a thousand finds of its own, however late it starts.
      int found = 0;
      while (!done.load(std::memory_order_relaxed) || found < 1000) {
        pick = pick * 1664525u + 1013904223u;
        const HandleValue h = kept[(pick >> 16) % kKept].load(std::memory_order_relaxed);
        if (h != -1) {
          auto* record = reinterpret_cast<TestRecord*>(LookupHandleRecord(h));
          if (record == nullptr || record->payload != 77) ++wrongFinds;
          ++foundKept;
          ++found;
        }
        // A value being released: found or not, never read here (its owner frees it).
        if (LookupHandleRecord(leaving.load(std::memory_order_relaxed)) != nullptr) ++leavingFinds;
      }
    });
  }
  writer.join();
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrongFinds.load(), 0);
  EXPECT_EQ(staleFinds.load(), 0);
  EXPECT_GE(foundKept.load(), 3000);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_SHADOWMAP].LiveCount, kKept);
}

TEST(ZdHandleDataChain, LinkAndUnlink) {
  DataChainNode first, last, a, b;
  ResetDataChain(&first, &last);
  int x = 1, y = 2;
  LinkDataChainNode(&first, &a, &x);
  LinkDataChainNode(&a, &b, &y);
  EXPECT_EQ(first.Next->Data, &x);
  EXPECT_EQ(first.Next->Next->Data, &y);
  UnlinkDataChainNode(&a);
  EXPECT_EQ(first.Next, &b);
  EXPECT_EQ(b.Prev, &first);
}

}  // namespace
}  // namespace ZeDod
