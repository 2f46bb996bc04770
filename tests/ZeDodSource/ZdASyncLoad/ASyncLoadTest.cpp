// The loader queue, the packed arguments, the loader threads and both hand-offs to and from
// the main thread. The clock is the library's replaceable one, held still where order matters.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel32/Kernel32Time.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"

using namespace ZeDod;

namespace {

int gNow = 5000;
std::atomic<int> gDone{0};  // records run by the procedures below
std::vector<std::string> gLog;

class ASyncLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLibraryParts();
    GetLibraryParts().Core.GetTimeMilliseconds = [] { return gNow; };
    GetLibraryParts().Log.WriteLogText = [](const char* text) { gLog.push_back(text); };
    gLog.clear();
    ASSERT_EQ(PrepareASyncLoader(), 0);
  }
  void TearDown() override {
    HaltASyncLoadThreads();
    for (int i = 0; i < kASyncQueueCapacity && CountQueuedASyncLoads() > 0; ++i) RemoveASyncLoadRecord(i, 0);
    DisposeASyncLoader();
    ResetLibraryParts();
  }
  static AsyncLoadRecord* Record(AsyncLoadProcedure procedure = nullptr) {
    AsyncLoadRecord* record = CreateASyncLoadRecord(8);
    record->Procedure = procedure;
    return record;
  }
  // Serves the main thread until `count` records have run and the queue is empty.
  static void RunAll(int count) {
    while (gDone < count) {
      ServeMainThreadRequests();
      std::this_thread::yield();
    }
    while (CountQueuedASyncLoads() > 0) std::this_thread::yield();
  }
};

TEST_F(ASyncLoadTest, ArgumentsPackWithoutGapsAndComeBack) {
  const std::uint8_t block[3] = {1, 2, 3};
  int size = 0;
  PackASyncArgInt(nullptr, &size, -2);
  PackASyncArgInt64(nullptr, &size, 0x0102030405060708LL);
  PackASyncArgBytes(nullptr, &size, block, 3);
  PackASyncArgString(nullptr, &size, nullptr);
  PackASyncArgString(nullptr, &size, u"");
  PackASyncArgString(nullptr, &size, u"漢字");
  EXPECT_EQ(size, 4 + 8 + (2 + 3) + 2 + (2 + 2) + (2 + 6));

  std::vector<std::uint8_t> bytes(static_cast<size_t>(size));
  int offset = 0;
  PackASyncArgInt(bytes.data(), &offset, -2);
  PackASyncArgInt64(bytes.data(), &offset, 0x0102030405060708LL);
  PackASyncArgBytes(bytes.data(), &offset, block, 3);
  PackASyncArgString(bytes.data(), &offset, nullptr);
  PackASyncArgString(bytes.data(), &offset, u"");
  PackASyncArgString(bytes.data(), &offset, u"漢字");
  ASSERT_EQ(offset, size);
  const std::vector<std::uint8_t> head = {0xFE, 0xFF, 0xFF, 0xFF, 8, 7, 6, 5, 4, 3, 2, 1, 5, 0, 1, 2, 3, 2, 0, 4, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(head.size())), head);

  offset = 0;
  EXPECT_EQ(UnpackASyncArgInt(bytes.data(), &offset), -2);
  EXPECT_EQ(UnpackASyncArgInt64(bytes.data(), &offset), 0x0102030405060708LL);
  int count = 0;
  const std::uint8_t* got = UnpackASyncArgBytes(bytes.data(), &offset, &count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(got[2], 3);
  std::u16string storage;
  EXPECT_EQ(UnpackASyncArgString(bytes.data(), &offset, storage), nullptr);
  const WCHAR* empty = UnpackASyncArgString(bytes.data(), &offset, storage);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], 0);
  const WCHAR* kanji = UnpackASyncArgString(bytes.data(), &offset, storage);
  ASSERT_NE(kanji, nullptr);
  EXPECT_EQ(std::u16string(kanji), u"漢字");
  EXPECT_EQ(offset, size);
}

TEST_F(ASyncLoadTest, QueueSlotsTopAndRemoval) {
  std::vector<AsyncLoadRecord*> records;
  for (int i = 0; i < kASyncQueueCapacity; ++i) {
    records.push_back(Record());
    ASSERT_EQ(QueueASyncLoadRecord(records.back()), 0);
  }
  EXPECT_EQ(GetASyncLoadQueueTop(), kASyncQueueCapacity);
  AsyncLoadRecord* extra = Record();
  EXPECT_EQ(QueueASyncLoadRecord(extra), -1);  // full: refused, the caller keeps the record
  EXPECT_EQ(gLog.back(), "非同期読み込みデータの数が許容量を越えました終了します\n");

  int waiter = 0;
  records[7]->Waiter = &waiter;
  ASSERT_EQ(RemoveASyncLoadRecord(7, 0), 0);
  EXPECT_EQ(waiter, 1);
  ASSERT_EQ(RemoveASyncLoadRecord(5, 0), 0);
  EXPECT_EQ(RemoveASyncLoadRecord(5, 0), -1);  // empty slot
  ASSERT_EQ(QueueASyncLoadRecord(extra), 0);  // the top is at the end: the lowest free slot
  EXPECT_EQ(extra->SlotIndex, 5);

  records[9]->Running = 1;
  EXPECT_EQ(RemoveASyncLoadRecord(9, 1), -2);
  EXPECT_EQ(CountQueuedASyncLoads(), kASyncQueueCapacity - 1);

  // Emptying the end lowers the top past every empty slot below it.
  for (int i = 10; i < kASyncQueueCapacity; ++i) RemoveASyncLoadRecord(i, 0);
  EXPECT_EQ(GetASyncLoadQueueTop(), 10);
  RemoveASyncLoadRecord(8, 0);
  EXPECT_EQ(GetASyncLoadQueueTop(), 10);  // slot 9 still holds its record
  RemoveASyncLoadRecord(9, 0);
  EXPECT_EQ(GetASyncLoadQueueTop(), 7);   // past 9, 8 and the empty 7
}

TEST_F(ASyncLoadTest, ThreadCountIsClampedOnceTheLoaderRuns) {
  SetASyncLoadThreadCount(0);
  EXPECT_EQ(GetASyncLoadThreadCount(), 1);
  SetASyncLoadThreadCount(100);
  EXPECT_EQ(GetASyncLoadThreadCount(), 32);
}

std::mutex gOrderLock;
std::vector<int> gOrder;

void NoteSlot(AsyncLoadRecord* record) {
  std::lock_guard guard(gOrderLock);
  gOrder.push_back(record->SlotIndex);
  ++gDone;
}

TEST_F(ASyncLoadTest, RecordsOfTheSameMillisecondRunLaterSlotFirst) {
  gOrder.clear();
  gDone = 0;
  ASSERT_EQ(QueueASyncLoadRecord(Record(NoteSlot)), 0);
  ASSERT_EQ(QueueASyncLoadRecord(Record(NoteSlot)), 0);
  SetASyncLoadThreadCount(1);
  ASSERT_EQ(LaunchASyncLoadThreads(2), 0);
  while (gDone < 2) {
    ServeMainThreadRequests();
    std::this_thread::yield();
  }
  EXPECT_EQ(gOrder, (std::vector<int>{1, 0}));
  while (CountQueuedASyncLoads() > 0) std::this_thread::yield();
}

// The process's threads, as the system lists them.
int CountProcessThreads() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    static_cast<void>(entry);
    ++count;
  }
  return count;
}

// The library clock is the platform's, simulated, so the queue's readings can straddle its wrap
// from 2^31 - 1 back to 0 milliseconds.
class ASyncLoadClockTest : public ASyncLoadTest {
 protected:
  static constexpr std::uint64_t kWrapMs = std::uint64_t{1} << 31;
  void SetUp() override {
    ASyncLoadTest::SetUp();
    ZdClockUseSimulated(true);
    GetLibraryParts().Core.GetTimeMilliseconds = GetTimeMilliseconds;
  }
  void TearDown() override {
    ASyncLoadTest::TearDown();
    ZdClockUseSimulated(false);
  }
  static void SetClockMs(std::uint64_t ms) { ZdClockSet(ms * 1000); }
};

TEST_F(ASyncLoadClockTest, OldestRecordRunsFirstAcrossTheClockWrap) {
  struct Case {
    const char* name;
    std::uint64_t startMs;
    std::vector<std::uint64_t> queuedAfterMs;  // one record per entry, in slot order
    std::vector<int> order;                    // slots in the order they run
  };
  const Case cases[] = {
      {"far from the wrap", 1000, {0, 5}, {0, 1}},
      {"second record after the wrap", kWrapMs - 3, {0, 5}, {0, 1}},
      {"a tie before the wrap, then one after it", kWrapMs - 3, {0, 0, 5}, {1, 0, 2}},
      {"readings 2^31-3, 2^31-1, 0 and 1", kWrapMs - 3, {0, 2, 3, 4}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gOrder.clear();
    gDone = 0;
    for (std::uint64_t after : c.queuedAfterMs) {
      SetClockMs(c.startMs + after);
      ASSERT_EQ(QueueASyncLoadRecord(Record(NoteSlot)), 0);
    }
    SetASyncLoadThreadCount(1);
    ASSERT_EQ(LaunchASyncLoadThreads(2), 0);
    RunAll(static_cast<int>(c.order.size()));
    EXPECT_EQ(gOrder, c.order);
    HaltASyncLoadThreads();
  }
}

std::mutex gThreadLock;
std::vector<std::thread::id> gThreads;

void NoteRunningThread(AsyncLoadRecord*) {
  std::lock_guard guard(gThreadLock);
  gThreads.push_back(std::this_thread::get_id());
  ++gDone;
}

// A launch makes the reserved thread only; a loader's thread is made when work first wakes it,
// so a start that queues a few loads pays for a few threads. Halting ends those it made.
TEST_F(ASyncLoadTest, LoaderThreadsAreMadeWhenWorkFirstWakesThem) {
  gDone = 0;
  gThreads.clear();
  const int before = CountProcessThreads();
  SetASyncLoadThreadCount(2);
  ASSERT_EQ(LaunchASyncLoadThreads(4), 0);
  EXPECT_LE(CountProcessThreads(), before + 1);  // the reserved one (kept from an earlier launch)
  for (int i = 0; i < 6; ++i) ASSERT_EQ(QueueASyncLoadRecord(Record(NoteRunningThread)), 0);
  RunAll(6);
  const std::set<std::thread::id> loaders(gThreads.begin(), gThreads.end());
  EXPECT_GE(loaders.size(), 1u);
  EXPECT_LE(loaders.size(), 3u);  // two allowed, and one more while one asks for the next
  EXPECT_LE(CountProcessThreads(), before + 1 + static_cast<int>(loaders.size()));
  EXPECT_EQ(HaltASyncLoadThreads(), 0);
  EXPECT_LE(CountProcessThreads(), before + 1);
  // A second launch wakes new threads the same way.
  gDone = 0;
  ASSERT_EQ(LaunchASyncLoadThreads(4), 0);
  ASSERT_EQ(QueueASyncLoadRecord(Record(NoteRunningThread)), 0);
  RunAll(1);
}

// With one thread allowed, new work wakes the loader that has been idle longest: not the one
// that has just finished, though its idle reading is the larger number after the wrap.
TEST_F(ASyncLoadClockTest, LongestIdleLoaderIsWokenAcrossTheClockWrap) {
  struct Case {
    const char* name;
    std::uint64_t launchMs;
  };
  const Case cases[] = {{"far from the wrap", 1000}, {"the clock wraps after the launch", kWrapMs - 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gThreads.clear();
    gDone = 0;
    SetASyncLoadThreadCount(1);
    SetClockMs(c.launchMs);
    ASSERT_EQ(LaunchASyncLoadThreads(2), 0);
    SetClockMs(c.launchMs + 15);
    ASSERT_EQ(QueueASyncLoadRecord(Record(NoteRunningThread)), 0);
    while (gDone < 1 || CountQueuedASyncLoads() > 0 || CountRunningASyncLoadThreads() > 0) std::this_thread::yield();
    SetClockMs(c.launchMs + 20);
    ASSERT_EQ(QueueASyncLoadRecord(Record(NoteRunningThread)), 0);
    RunAll(2);
    ASSERT_EQ(gThreads.size(), 2u);
    EXPECT_NE(gThreads[0], gThreads[1]);
    HaltASyncLoadThreads();
  }
}

std::thread::id gMainThread;
std::atomic<int> gResult{0};

std::int32_t OnMain(MainThreadRequest* request) {
  return std::this_thread::get_id() == gMainThread ? *static_cast<int*>(request->Data) : -5;
}

void AskMain(AsyncLoadRecord*) {
  int value = 42;
  MainThreadRequest request{OnMain, 0, 0, &value};
  gResult = RequestMainThreadCall(&request);
}

TEST_F(ASyncLoadTest, LoaderHandsWorkToTheMainThread) {
  gMainThread = std::this_thread::get_id();
  gResult = 0;
  ASSERT_EQ(LaunchASyncLoadThreads(4), 0);
  ASSERT_EQ(QueueASyncLoadRecord(Record(AskMain)), 0);
  while (gResult == 0) {
    ServeMainThreadRequests();
    std::this_thread::yield();
  }
  EXPECT_EQ(gResult, 42);
  while (CountQueuedASyncLoads() > 0) ServeMainThreadRequests();

  // A thread that is no loader is refused.
  int value = 1;
  MainThreadRequest request{OnMain, 0, 0, &value};
  std::int32_t refused = 0;
  std::thread([&] { refused = RequestMainThreadCall(&request); }).join();
  EXPECT_EQ(refused, -1);
  EXPECT_EQ(gLog.back(), "非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました\n");
  int served = 0;
  std::thread([&] { served = ServeMainThreadRequests(); }).join();
  EXPECT_EQ(served, -1);  // only the main thread serves
}

std::thread::id gRanOn;
void NoteThread(AsyncLoadRecord*) { gRanOn = std::this_thread::get_id(); }

TEST_F(ASyncLoadTest, RunNowUsesTheReservedThreadAndWaits) {
  AsyncLoadRecord* record = Record(NoteThread);
  ASSERT_EQ(QueueASyncLoadRecord(record), 0);  // no loader runs yet
  int slot = record->SlotIndex;
  ASSERT_EQ(LaunchASyncLoadThreads(2), 0);
  gRanOn = std::thread::id();
  ASSERT_EQ(RunASyncLoadItemNow(slot), 0);
  EXPECT_NE(gRanOn, std::thread::id());
  EXPECT_NE(gRanOn, std::this_thread::get_id());
  EXPECT_EQ(CountQueuedASyncLoads(), 0);
  EXPECT_EQ(RunASyncLoadItemNow(slot), -1);  // gone
  int other = 0;
  std::thread([&] { other = RunASyncLoadItemNow(0); }).join();
  EXPECT_EQ(other, -1);
}

}  // namespace
