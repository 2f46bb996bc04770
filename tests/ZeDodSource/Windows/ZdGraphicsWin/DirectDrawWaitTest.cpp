// The DirectDraw vertical-blank waits on the simulated clock: the period measurement and the
// waits' thresholds, with the platform's object and with a display whose blanks a test sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComClasses.h"
#include "platform/d3d11/ComObject.h"
#include "platform/ddraw/DirectDraw.h"
#include "platform/kernel32/Kernel32.h"
#include "platform/kernel32/Kernel32Time.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdChar/ZdChar.h"

namespace {

using namespace ZeDod;

constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

// A display whose blanks come after the given intervals in turn (microseconds), counting its
// waits and the clock at each call.
std::vector<std::uint64_t> gIntervals;
std::vector<std::uint64_t> gCalledAt;
std::vector<std::thread::id> gCalledOn;
std::uint64_t gLastBlank = 0;

// A gate that holds waits made on any thread but the test's until the test opens it.
std::mutex gGateLock;
std::condition_variable gGateOpened;
bool gGateOpen = true;
std::thread::id gTestThread;

void PassGate() {
  if (std::this_thread::get_id() == gTestThread) return;
  std::unique_lock lock(gGateLock);
  gGateOpened.wait(lock, [] { return gGateOpen; });
}

class ScriptedDirectDraw : public ZdComObject<IDirectDraw7> {
 public:
  HRESULT Initialize(GUID*) override { return S_OK; }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return S_OK; }
  HRESULT WaitForVerticalBlank(DWORD, HANDLE) override {
    PassGate();
    const std::uint64_t now = ZdClockMicroseconds();
    gCalledAt.push_back(now);
    gCalledOn.push_back(std::this_thread::get_id());
    const std::uint64_t interval = gIntervals[(gCalledAt.size() - 1) % gIntervals.size()];
    std::uint64_t blank = gLastBlank + interval;
    while (blank <= now) blank += interval;
    gLastBlank = blank;
    ZdClockSet(blank);
    return S_OK;
  }

 protected:
  bool Answers(REFIID id) const override { return ZdSameIid(id, IID_ComUnknown) || ZdSameIid(id, IID_IDirectDraw7); }
};

HRESULT CreateScripted(REFIID id, void** object) {
  auto* made = new ScriptedDirectDraw();
  const HRESULT result = made->QueryInterface(id, object);
  made->Release();
  return result;
}

class DirectDrawWait : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUtf8CharCode();
    EnsureWinApiTable();
    ResetGraphicsBackendForTest();
    ZdClockUseSimulated(true, 1000000);
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
    gCalledAt.clear();
    gCalledOn.clear();
    gLastBlank = 1000000;
    gTestThread = std::this_thread::get_id();
  }
  void TearDown() override {
    DDraw_Release();
    ZdDirectDrawRegisterClass();
    ZdDirectDrawSetRefreshRateForTest(0);
    ZdComSetCreationFailingForTest(false);
    ZdClockUseSimulated(false);
    ZdSetDebugOutputCapture({});
    ResetGraphicsBackendForTest();
  }
  void UseScripted(std::vector<std::uint64_t> intervals) {
    gIntervals = std::move(intervals);
    ZdComRegisterClass(CLSID_DirectDraw7, &CreateScripted);
  }
  std::string log_;
};

TEST_F(DirectDrawWait, SixtyHertzIsMeasuredAfterElevenWaits) {
  ZdDirectDrawSetRefreshRateForTest(60);
  ASSERT_EQ(DDraw_Create(), 0);
  EXPECT_NE(DDraw_GetObject(), nullptr);
  for (const char* line : {"DirectDraw オブジェクトの取得を行います....  ", "成功\r\n", "引き続き初期化処理... ",
                           "初期化に成功しました\r\n"})
    EXPECT_NE(log_.find(line), std::string::npos) << line;
  DDraw_MeasureRefreshPeriod();
  // Counter ticks are nanoseconds: 16.67 ms within a microsecond's rounding of the blanks.
  EXPECT_NEAR(static_cast<double>(DDraw_RefreshPeriodTicks()), 16666667.0, 1000.0);

  UseScripted({16667});
  ASSERT_EQ(DDraw_Create(), 0);
  DDraw_MeasureRefreshPeriod();
  EXPECT_EQ(DDraw_RefreshPeriodTicks(), 16667000u);
  // One wait to start, eleven to find ten agreeing intervals, and the closing wait.
  EXPECT_EQ(gCalledAt.size(), 13u);
}

TEST_F(DirectDrawWait, IntervalsThatNeverAgreeKeepThePeriodUnknownAndWaitFourMilliseconds) {
  UseScripted({10000, 20000});
  ASSERT_EQ(DDraw_Create(), 0);
  DDraw_MeasureRefreshPeriod();
  EXPECT_EQ(DDraw_RefreshPeriodTicks(), kUnknown);
  EXPECT_EQ(gCalledAt.size(), 62u) << "60 waits without a run, the first and the closing one";
  // Right after a wait the next waits until 4 ms have passed since it.
  gCalledAt.clear();
  gIntervals = {1000};
  DDraw_WaitVSync();
  const std::uint64_t first = DDraw_LastVSyncTime();
  DDraw_WaitVSync();
  ASSERT_EQ(gCalledAt.size(), 2u);
  EXPECT_GE(gCalledAt[1] * 1000 - first, 4000000u);
  EXPECT_LT(gCalledAt[1] * 1000 - first, 5000000u);
}

TEST_F(DirectDrawWait, TwoWaitsInARowReturnOnTwoBlanks) {
  ZdDirectDrawSetRefreshRateForTest(60);
  ASSERT_EQ(DDraw_Create(), 0);
  DDraw_MeasureRefreshPeriod();
  DDraw_WaitVSync();
  const std::uint64_t first = DDraw_LastVSyncTime();
  DDraw_WaitVSync();
  const std::uint64_t second = DDraw_LastVSyncTime();
  // The blanks fall on multiples of 1/60 s; the second is the next one, not the same.
  const std::uint64_t period = 1000000000ull / 60;
  EXPECT_EQ((second + 999) / 1000 * 1000 / period - (first + 999) / 1000 * 1000 / period, 1u);
  EXPECT_NEAR(static_cast<double>(second - first), 16666667.0, 1000.0);
}

// A frame loop that paces its own frames (3 ms of work, then a wait until its period is over)
// and waits for the blank at each frame's start: the wait never adds a period of its own, so
// each frame takes its own period, or the display's when that is longer.
TEST_F(DirectDrawWait, AFramePacedByItsCallerNeverWaitsAnExtraPeriod) {
  ZdDirectDrawSetRefreshRateForTest(60);
  ASSERT_EQ(DDraw_Create(), 0);
  DDraw_MeasureRefreshPeriod();
  constexpr std::uint64_t kDisplayUs = 16667;  // 1/60 s, rounded up to the microsecond
  for (const std::uint64_t frameUs : {16650u, 17000u, 20000u, 16000u, 33333u}) {
    SCOPED_TRACE(frameUs);
    std::uint64_t start = ZdClockMicroseconds();
    for (int frame = 0; frame < 120; ++frame) {
      DDraw_WaitVSync();
      const std::uint64_t waited = ZdClockMicroseconds() - start;
      ZdClockSet(ZdClockMicroseconds() + 3000);
      if (ZdClockMicroseconds() < start + frameUs) ZdClockSet(start + frameUs);
      const std::uint64_t next = ZdClockMicroseconds();
      if (frame > 0) {
        EXPECT_LE(waited, kDisplayUs) << "frame " << frame;
        EXPECT_LE(next - start, std::max(frameUs, kDisplayUs) + 1) << "frame " << frame;
      }
      start = next;
    }
  }
}

// The measuring loop sleeps 5 ms between waits, so a fast display measures a whole number of
// its periods above 5 ms: 2 ms blanks measure 6 ms.
TEST_F(DirectDrawWait, AFastDisplayMeasuresTheBlankAfterTheSleep) {
  UseScripted({2000});
  ASSERT_EQ(DDraw_Create(), 0);
  DDraw_MeasureRefreshPeriod();
  EXPECT_EQ(DDraw_RefreshPeriodTicks(), 6000000u);
}

// The measurement a device's set-up starts runs beside its caller on the real clock: the
// caller goes on while the measuring thread is held at its first wait, and every call that
// reads or changes what the measurement sets waits for all of it. Under the simulated clock it
// runs in place, so that nothing moves that clock under its caller.
TEST_F(DirectDrawWait, TheSetUpMeasurementRunsBesideTheCallerAndEndsBeforeAnyCallGoesOn) {
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"RefreshPeriodTicks", [] { DDraw_RefreshPeriodTicks(); }},
      {"LastVSyncTime", [] { DDraw_LastVSyncTime(); }},
      {"WaitVSync", [] { DDraw_WaitVSync(); }},
      {"MeasureRefreshPeriod", [] { DDraw_MeasureRefreshPeriod(); }},
      {"Release", [] { DDraw_Release(); }},
      {"Create", [] { DDraw_Create(); }},
  };
  ZdClockUseSimulated(false);
  UseScripted({16667});
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    ASSERT_EQ(DDraw_Create(), 0);
    gCalledAt.clear();
    gCalledOn.clear();
    {
      std::lock_guard lock(gGateLock);
      gGateOpen = false;
    }
    DDraw_BeginMeasuringRefreshPeriod();
    EXPECT_TRUE(gCalledAt.empty()) << "the caller went on while the measurement waited";
    {
      std::lock_guard lock(gGateLock);
      gGateOpen = true;
    }
    gGateOpened.notify_all();
    call();
    // The measuring thread's waits (the first, at least eleven to find ten agreeing intervals,
    // the closing one) all come before any wait the call itself makes on the caller's thread.
    const auto own = std::find(gCalledOn.begin(), gCalledOn.end(), gTestThread);
    EXPECT_GE(own - gCalledOn.begin(), 13);
    EXPECT_EQ(std::count(own, gCalledOn.end(), gTestThread), gCalledOn.end() - own);
  }
  ZdClockUseSimulated(true, 1000000);
  ASSERT_EQ(DDraw_Create(), 0);
  gCalledOn.clear();
  DDraw_BeginMeasuringRefreshPeriod();
  EXPECT_EQ(gCalledOn.size(), 13u);
  EXPECT_EQ(std::count(gCalledOn.begin(), gCalledOn.end(), gTestThread), 13);
  EXPECT_EQ(DDraw_RefreshPeriodTicks(), 16667000u);
}

TEST_F(DirectDrawWait, WithoutTheObjectNothingWaits) {
  ZdComSetCreationFailingForTest(true);
  EXPECT_EQ(DDraw_Create(), -1);
  EXPECT_NE(log_.find("オブジェクトの取得に失敗しました\r\n"), std::string::npos);
  EXPECT_EQ(DDraw_GetObject(), nullptr);
  const std::uint64_t before = ZdClockMicroseconds();
  DDraw_MeasureRefreshPeriod();
  DDraw_WaitVSync();
  EXPECT_EQ(ZdClockMicroseconds(), before);
  EXPECT_EQ(DDraw_RefreshPeriodTicks(), kUnknown);
}

TEST_F(DirectDrawWait, TheSoftwarePathKeepsTheObjectAndWaitsBeforeItsPresent) {
  ZdDirectDrawSetRefreshRateForTest(60);
  GetGraphicsBackendState().SoftwareOnlyFlag = 1;
  ASSERT_EQ(Graphics_Backend_Device_Setup(), 0);
  EXPECT_NE(Graphics_Backend_GetDirectDrawObject(), nullptr);
  EXPECT_NEAR(static_cast<double>(DDraw_RefreshPeriodTicks()), 16666667.0, 1000.0);
  Graphics_Backend_Terminate();
}

// A minimised window presents nothing; a program that runs while inactive still keeps its
// pace with the wait (when the wait is on).
TEST_F(DirectDrawWait, AMinimisedDirect3D9PresentStillWaitsWhenRunningInTheBackground) {
  UseScripted({16667});
  ASSERT_EQ(DDraw_Create(), 0);
  GetD3D9ApiHooks().IsMinimised = [] { return 1; };
  GetGraphicsBackendState().VSyncWaitOff = 0;
  EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), 0);
  EXPECT_TRUE(gCalledAt.empty()) << "not running in the background: no wait";
  GetD3D9ApiHooks().RunsWhileInactive = [] { return 1; };
  EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), 0);
  EXPECT_EQ(gCalledAt.size(), 1u);
  GetGraphicsBackendState().VSyncWaitOff = 1;
  EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), 0);
  EXPECT_EQ(gCalledAt.size(), 1u) << "the wait is off";
}

}  // namespace
