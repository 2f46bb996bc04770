#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/prctl.h>

#include "platform/kernel32/Kernel32.h"

namespace {

class Kernel32SimulatedClock : public ::testing::Test {
 protected:
  void SetUp() override { ZdClockUseSimulated(true, 0); }
  void TearDown() override { ZdClockUseSimulated(false); }
};

TEST_F(Kernel32SimulatedClock, AllClocksFollowTheSimulatedTime) {
  ZdClockSet(2'500'000);  // 2.5 s
  EXPECT_EQ(timeGetTime(), 2500u);
  EXPECT_EQ(GetTickCount(), 2500u);
  LARGE_INTEGER counter{}, frequency{};
  ASSERT_TRUE(QueryPerformanceCounter(&counter));
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(counter.QuadPart / (frequency.QuadPart / 1000), 2500);
  Sleep(16);  // a sleep moves the simulated clock instead of waiting
  EXPECT_EQ(timeGetTime(), 2516u);
  Sleep(0);
  EXPECT_EQ(timeGetTime(), 2516u);
}

TEST_F(Kernel32SimulatedClock, MillisecondTimerWrapsAt32Bits) {
  ZdClockSet((0x100000000ull - 1) * 1000);
  EXPECT_EQ(timeGetTime(), 0xFFFFFFFFu);
  ZdClockAdvance(2000);
  EXPECT_EQ(timeGetTime(), 1u);
}

TEST_F(Kernel32SimulatedClock, TimedWaitEndsWhenTheClockPassesItsTimeOut) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> result{0xDEAD};
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> endedAt{0};
  std::thread waiter([&] {
    const std::uint64_t start = ZdClockMicroseconds();
    result = WaitForSingleObject(event, 100);
    endedAt = ZdClockMicroseconds() - start;
    done = true;
  });
  // The clock moves only here, in 10 ms steps, until the waiter gives up.
  while (!done) {
    ZdClockAdvance(10'000);
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);
  EXPECT_GE(endedAt.load(), 100'000u);
  CloseHandle(event);
}

TEST(Kernel32RealClock, IsMonotonicAndStartsNearZero) {
  DWORD a = timeGetTime();
  DWORD b = timeGetTime();
  EXPECT_LE(a, b);
  EXPECT_LT(a, 3'600'000u);  // based at process start, not at boot
}

// A held timer period makes the thread's sleeps end on time: its timer slack is 1 us until the
// last period ends, then the thread's default again. Runs on a thread of its own, whose default
// slack is the one it inherited.
TEST(Kernel32RealClock, HeldTimerPeriodsShrinkTheTimerSlack) {
  std::thread([] {
    const int initial = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    ASSERT_GT(initial, 1);
    EXPECT_EQ(timeBeginPeriod(1), static_cast<UINT>(TIMERR_NOERROR));
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
    EXPECT_EQ(timeBeginPeriod(1), static_cast<UINT>(TIMERR_NOERROR));
    EXPECT_EQ(timeEndPeriod(1), static_cast<UINT>(TIMERR_NOERROR));
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);  // one period is still held
    EXPECT_EQ(timeEndPeriod(1), static_cast<UINT>(TIMERR_NOERROR));
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), initial);
    EXPECT_EQ(timeBeginPeriod(0), static_cast<UINT>(TIMERR_NOCANDO));
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), initial);
  }).join();
}

TEST(Kernel32LocalTime, OverrideIsReturnedUntilCleared) {
  SYSTEMTIME fixed{2024, 5, 1, 6, 7, 8, 9, 0};
  ZdClockSetLocalTimeOverride(&fixed);
  SYSTEMTIME got{};
  GetLocalTime(&got);
  EXPECT_EQ(got.wYear, 2024);
  EXPECT_EQ(got.wSecond, 9);
  ZdClockSetLocalTimeOverride(nullptr);
  GetLocalTime(&got);
  EXPECT_GE(got.wYear, 2024);
}

}  // namespace
