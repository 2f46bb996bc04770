/*
 * Checks clock, thread, lock, flag, folder and date helpers against a platform layer whose clock
 * can be simulated. The timing tests share a fixture that swaps the clock in and out, so elapsed
 * time is exact and wraps can be reached by setting a value. The remaining tests call the helpers
 * directly, and those that change process-wide state, such as the current folder or the time zone,
 * save it first and put it back. The file time test changes TZ and therefore calls tzset after
 * each change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/base/Utf16.h"
#include "platform/kernel32/Kernel32.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace ZeDod {
namespace {

class ZdSystemWinSimulatedTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is switched before the counter is initialised, and TearDown keeps the same order,
    // so a frequency forced to 0 by one test does not reach the next.
    ZdClockUseSimulated(true, 0);
    InitializePerformanceCounter();
  }
  void TearDown() override {
    ZdClockUseSimulated(false);
    InitializePerformanceCounter();
  }
};

TEST_F(ZdSystemWinSimulatedTime, MillisecondClockDropsBit31AndDifferencesSurviveTheWrap) {
  // The clock is set in microseconds, so this is 0x7FFFFFFB ms. Ten more milliseconds give
  // 0x80000005, which reads as 5 once bit 31 is dropped. The difference still comes out as 10
  // because it is taken modulo 2^31.
  ZdClockSet((0x80000000ull - 5) * 1000);
  const int before = GetTimeMilliseconds();
  EXPECT_EQ(before, 0x7FFFFFFB);
  ZdClockAdvance(10'000);
  const int after = GetTimeMilliseconds();
  EXPECT_EQ(after, 5);  // wrapped, never negative
  EXPECT_EQ(ElapsedMilliseconds(after, before), 10);
  ZdClockSet((0x100000000ull + 7) * 1000);  // the platform timer's own 32-bit wrap
  EXPECT_EQ(GetTimeMilliseconds(), 7);
}

TEST_F(ZdSystemWinSimulatedTime, MicrosecondsAndCounterConversions) {
  ZdClockSet(123'456'789);
  EXPECT_EQ(GetTimeMicroseconds(), 123'456'789u);
  EXPECT_EQ(GetPerformanceCounterFrequency(), 1'000'000'000u);
  // At this frequency one tick is one nanosecond. The large cases catch a conversion that
  // multiplies before it divides: (2^40 + 5000) x 10^9 no longer fits in 64 bits.
  struct Case {
    std::uint64_t ticks, micro, nano;
  } cases[] = {
      {1'000, 1, 1'000},
      {(std::uint64_t{1} << 40) + 5'000, ((std::uint64_t{1} << 40) + 5'000) / 1000, (std::uint64_t{1} << 40) + 5'000},
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull / 1000, 0xFFFFFFFFFFFFFFFFull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CounterToMicroseconds(c.ticks), c.micro) << c.ticks;
    EXPECT_EQ(CounterToNanoseconds(c.ticks), c.nano) << c.ticks;
  }
  EXPECT_EQ(MillisecondsToCounter(16), 16'000'000u);
  // The expected product, about 2.8 x 10^20, is itself beyond 64 bits, so the value compared is
  // the unsigned product modulo 2^64.
  EXPECT_EQ(MillisecondsToCounter(0xFFFFFFFFFFFull), 0xFFFFFFFFFFFull * 1'000'000);
}

TEST_F(ZdSystemWinSimulatedTime, WithoutACounterConversionsAnswerZero) {
  // A frequency of 0 stands for a missing counter. The conversions must then answer 0 and not
  // divide by it, and the raw reading falls back to milliseconds, so 42,000 microseconds read as
  // 42.
  SetPerformanceCounterFrequency(0);
  EXPECT_EQ(IsPerformanceCounterAvailable(), 0);
  EXPECT_EQ(MillisecondsToCounter(100), 0u);
  EXPECT_EQ(CounterToMicroseconds(100), 0u);
  ZdClockSet(42'000);
  EXPECT_EQ(GetTimeMicroseconds(), 42'000u);  // the millisecond timer x 1000
  EXPECT_EQ(ReadPerformanceCounter(), 42u);
  EXPECT_EQ(WaitMilliseconds(16), 0);  // returns at once
}

TEST_F(ZdSystemWinSimulatedTime, WaitSleepsThenSpinsToTheEnd) {
  // 16 ms: sleeps (each sleep moves the simulated clock 1 ms) until 4 ms before the end,
  // then spins; a helper moves the clock while it spins.
  std::atomic<bool> done{false};
  // Spinning does not move a simulated clock, so without this thread the last 4 ms of the wait
  // would never pass.
  std::thread helper([&] {
    while (!done) {
      ZdClockAdvance(100);
      std::this_thread::yield();
    }
  });
  const std::uint64_t start = ZdClockMicroseconds();
  WaitMilliseconds(16);
  const std::uint64_t waited = ZdClockMicroseconds() - start;
  // The flag must be set before the join, since the helper loops until it sees it. The helper may
  // push the clock past the deadline, so only a lower bound is checked.
  done = true;
  helper.join();
  EXPECT_GE(waited, 16'000u);
}

TEST(ZdSystemWinLibraryThreads, RunOnlyAfterResumeAndPrioritiesAreChecked) {
  // Static storage lets the lambda use the counter without a capture, which it needs to convert to
  // a plain function pointer. The reset covers repeated runs in one process.
  static std::atomic<int> ran{0};
  ran = 0;
  ThreadRecord record{};
  // The thread stores 41 + 1 = 42 only if its record already holds a nonzero thread id when it
  // starts to run.
  ASSERT_EQ(CreateLibraryThread(&record, [](ThreadRecord* self, void* argument) {
    ran = *static_cast<int*>(argument) + static_cast<int>(self->ThreadId != 0);
  }, new int(41)), 0);
  EXPECT_EQ(IsLibraryThreadOpen(&record), 1);
  EXPECT_NE(GetThreadRecordId(&record), 0u);
  EXPECT_EQ(SetLibraryThreadPriority(&record, 4), 0);  // does nothing
  EXPECT_EQ(GetThreadPriority(record.ThreadHandle), THREAD_PRIORITY_NORMAL);
  SetLibraryThreadPriority(&record, 0);
  EXPECT_EQ(GetThreadPriority(record.ThreadHandle), THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(ResumeLibraryThread(&record), 1);
  WaitForSingleObject(record.ThreadHandle, INFINITE);
  EXPECT_EQ(ran.load(), 42);
  // The test allocated the argument and frees it through the record, but only after the wait,
  // because the thread reads it.
  delete static_cast<int*>(record.Argument);
  // A thread that has already ended cannot be resumed, so the answer is 0.
  EXPECT_EQ(ResumeLibraryThread(&record), 0);
  CloseLibraryThread(&record);
  EXPECT_EQ(IsLibraryThreadOpen(&record), 0);
}

TEST(ZdSystemWinSectionLocks, RecordTheLatestAcquirer) {
  SectionLock lock;
  CreateSectionLock(&lock);
  EXPECT_STREQ(lock.File, "");
  AcquireSectionLock(&lock, "first.cpp", 10);
  AcquireSectionLock(&lock, "nested.cpp", 20);  // re-entrant for its holder
  EXPECT_STREQ(lock.File, "nested.cpp");
  EXPECT_EQ(lock.Line, 20);
  EXPECT_EQ(lock.ThreadId, GetCurrentThreadIdValue());
  std::string longPath(700, 'p');
  AcquireSectionLock(&lock, longPath.c_str(), 30);
  // The 700-character path is cut to 511 characters plus a terminator.
  EXPECT_EQ(std::string(lock.File).size(), 511u);
  // Three acquisitions need three releases. With one fewer the other thread would block and the
  // join below would never return.
  ReleaseSectionLock(&lock);
  ReleaseSectionLock(&lock);
  ReleaseSectionLock(&lock);
  int taken = 0;
  std::thread other([&] {
    AcquireSectionLock(&lock, "other.cpp", 1);
    taken = 1;
    ReleaseSectionLock(&lock);
  });
  other.join();
  EXPECT_EQ(taken, 1);
  DestroySectionLock(&lock);
}

TEST(ZdSystemWinFlags, FatalInfoIsBoundedAndFlagsToggle) {
  std::u16string huge(10000, u'e');
  SetFatalErrorInfo(3, huge.c_str());
  EXPECT_EQ(std::u16string(GetFatalErrorText()).size(), 4095u);
  SetFatalErrorInfo(0, nullptr);
  EXPECT_EQ(GetFatalErrorText()[0], 0);
  MarkWindowDestroyed();
  EXPECT_EQ(IsWindowDestroyed(), 1);
  ClearWindowDestroyed();
  EXPECT_EQ(IsWindowDestroyed(), 0);
  // Any nonzero value such as 5 is reported as 1.
  SetASyncLoadEnabled(5);
  EXPECT_EQ(IsASyncLoadEnabled(), 1);
  SetASyncLoadEnabled(0);
}

TEST(ZdSystemWinFolders, CurrentFolderInTheWideCharCode) {
  // A writable array is needed because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/zd_folder_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path previous = std::filesystem::current_path();
  const std::u16string target = ZdUtf8ToUtf16(pattern);
  EXPECT_EQ(SetCurrentDirectoryText(target.c_str()), 0);
  WCHAR buffer[512];
  // The size is passed in bytes, not in characters. The small buffer below is 16 bytes, which is
  // room for 7 characters and the terminator.
  EXPECT_EQ(GetCurrentDirectoryText(buffer, sizeof buffer), buffer);
  EXPECT_EQ(std::u16string(buffer), target);
  WCHAR small[8];
  GetCurrentDirectoryText(small, sizeof small);  // bounded, terminated
  EXPECT_LT(std::u16string(small).size(), 8u);
  EXPECT_EQ(SetCurrentDirectoryText(u"/no/such/folder/here"), -1);
  // The process leaves the temporary folder before it is removed.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(pattern);
}

TEST(ZdSystemWinLocalDate, ComesFromThePlatformLocalTime) {
  // SYSTEMTIME holds the day of the week between month and day, so 1 is a Monday and 6 is the day
  // expected below.
  SYSTEMTIME fixed{2024, 5, 1, 6, 7, 8, 9, 0};
  ZdClockSetLocalTimeOverride(&fixed);
  DateRecord date{};
  GetLocalDateTime(&date);
  ZdClockSetLocalTimeOverride(nullptr);
  EXPECT_EQ(date.Year, 2024);
  EXPECT_EQ(date.Mon, 5);
  EXPECT_EQ(date.Day, 6);
  EXPECT_EQ(date.Hour, 7);
  EXPECT_EQ(date.Min, 8);
  EXPECT_EQ(date.Sec, 9);
}

}  // namespace
}  // namespace ZeDod

namespace {

// A UTC midnight file time reports the local hour: Tokyo is 9 hours ahead, with no summer time.
TEST(ZdSystemWinFileTime, UtcMidnightSplitsAsTheLocalDate) {
  const char* old = std::getenv("TZ");
  // The value is copied because a later setenv may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  // 2026-12-13 00:00:00 UTC: 1797120000 seconds after 1970, in 100 ns units after 1601.
  const std::uint64_t t = (1797120000ull + 11644473600ull) * 10000000ull;
  FILETIME file{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
  ZeDod::DateRecord date{};
  EXPECT_EQ(ZeDod::FileTimeToDateRecord(&file, &date), 0);
  // A variable that was not set is removed again, not left as an empty string.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(date.Year, 2026);
  EXPECT_EQ(date.Mon, 12);
  EXPECT_EQ(date.Day, 13);
  EXPECT_EQ(date.Hour, 9);
  EXPECT_EQ(date.Min, 0);
  EXPECT_EQ(date.Sec, 0);
}

}  // namespace
