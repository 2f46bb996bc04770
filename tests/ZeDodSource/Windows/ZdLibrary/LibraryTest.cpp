// The library's start and end orders with recording fakes for the parts built elsewhere, the
// real window they open under a virtual display, the messages the procedure and the engine's
// hook receive, the inactive wait, and the library lock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/OtherInstance.h"
#include "tests/support/PollUntil.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/ZeDodSource/Windows/ZdWindow/RecordingParts.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"

using namespace ZeDod;
using zd_test::R;

namespace {

// The recorded call names of one successful start, compared as a whole sequence, so a step added,
// dropped or moved in the start must be changed here too. SetDrawTarget stands twice because the
// start calls it twice in a row.
const std::vector<std::string> kStartOrder = {
    "ClearWindowDestroyed", "InitializeCharCodeSystem", "BuildSineTable", "DetectDefaultCharCode",
    "InitializeArchiveAccess", "InitializeLowLevelFileFunctions", "OpenLogFile", "InitializePerformanceCounter",
    "CoInitializeEx", "InitializeFileAccess", "OpenInputDevices", "StartPlatformSoundDecoders",
    "InitializeSoundSystem", "InitializeBaseImage", "InitializeSoftImageHandle", "InitializeMovieHandles",
    "StartGraphicsModule", "StartTextInput", "OpenScreenLog", "SetDrawTarget", "SetDrawTarget",
    "InitializeModelSystem", "InitializeLive2D"};

// The same for the end. It is not an exact mirror of the start: the base image, soft image and
// movie parts, for example, are ended in the order in which they were started.
const std::vector<std::string> kEndOrder = {
    "SetASyncLoadEnabled", "RunDeferredHandleDeletes", "DeleteAllSoftImages", "CloseScreenLog", "NetworkEnd",
    "TerminateLive2D", "StopCurrentMusic", "TerminateModelSystem", "EndGraphicsModule", "TerminateBaseImage",
    "TerminateSoftImageHandle", "TerminateMovieHandles", "CloseInputDevices", "StopTextInput",
    "TerminateSoundSystem", "EndPlatformSoundDecoders", "DeleteAllKeyInputHandles", "TerminateFileAccess",
    "CoUninitialize", "TerminateArchiveAccess", "DumpAllAllocations", "CloseLogFile", "TerminateMemory",
    "FreeWinApiTable"};

// Takes the log by value, so the caller's log stays whole. It removes each occurrence of the
// dropped names and keeps the order of the rest, which is what the callers compare.
std::vector<std::string> Without(std::vector<std::string> calls, const std::vector<std::string>& dropped) {
  std::erase_if(calls, [&](const std::string& c) {
    return std::find(dropped.begin(), dropped.end(), c) != dropped.end();
  });
  return calls;
}

// What the hook alone saw. The same lines also go into the shared call log, where their place
// among the input layer's calls shows who was served first.
std::vector<std::string> gHooked;
// Records a chosen set of messages as "hook <message> <wParam>" in hexadecimal; other messages
// pass unrecorded so that window traffic does not disturb the comparisons. The # flag writes no 0x
// before a zero, so a WM_ACTIVATE with wParam 0 reads "hook 0x6 0", and the left arrow's key-down
// reads "hook 0x100 0x25".
LRESULT RecordingHook(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_KEYDOWN || message == WM_CHAR || message == WM_LBUTTONDOWN || message == WM_MOUSEWHEEL ||
      message == WM_ACTIVATE || message == WM_ACTIVATEAPP || message == WM_CLOSE || message == WM_DESTROY) {
    char line[48];
    std::snprintf(line, sizeof(line), "hook %#x %#lx", message, static_cast<unsigned long>(wParam));
    gHooked.push_back(line);
    R().Calls.push_back(line);
  }
  return 0;
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves SetUp at once and the test body does not run, but GoogleTest still calls
    // TearDown, so the end there must also cope with a library that was never started.
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ZdSetModuleFolder(zd_test::UniqueGameFolder("zd-library-test-game"));
    // A made-up display of fixed size makes the window's expected position independent of the real
    // screen. The work area is 40 pixels shorter than the display.
    RECT display{0, 0, 1920, 1080}, work{0, 0, 1920, 1040};
    ZdOverridePrimaryDisplay(&display, &work);
    zd_test::InstallRecordingParts();
    // The reset comes before the caption, mode and style, as it would otherwise wipe them out; the
    // untitled-window test relies on it dropping the caption.
    ResetWindowSettings();
    SetWindowCaption("テストゲーム");
    StoreWindowModeFlag(1);
    SelectWindowStyle(7);
    gHooked.clear();
  }
  void TearDown() override {
    // Runs after tests that have already ended the library too; an end with nothing started
    // returns 0.
    LibraryShutDown();
    ZdOverridePrimaryDisplay(nullptr, nullptr);
  }
};

TEST_F(LibraryTest, StartOpensTheWindowAndEndRemovesIt) {
  ASSERT_EQ(LibraryStartUp(), 0);
  EXPECT_EQ(LibraryStartUp(), 0);  // a second start does nothing
  HWND window = GetLibraryWindowHandle();
  ASSERT_TRUE(IsWindow(window));
  RECT client{}, rect{};
  GetClientRect(window, &client);
  GetWindowRect(window, &rect);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  // Centred in the work area above the 40-pixel taskbar.
  EXPECT_EQ(rect.left, (1920 - 640) / 2);
  // Both coordinates are worked out from the client size alone, which fits only a window whose
  // style adds no frame around it: left (1920 - 640) / 2 = 640 and top (1040 - 480) / 2 = 280.
  EXPECT_EQ(rect.top, (1040 - 480) / 2);
  EXPECT_STREQ(SDL_GetWindowTitle(ZdGetSdlWindow(window)), "テストゲーム");
  // The caption also names the window class, and a search by that class finds the window while the
  // library runs and nothing after its end.
  EXPECT_EQ(std::u16string(GetWindowClassName()), u"テストゲーム");
  EXPECT_EQ(FindWindowW(u"テストゲーム", nullptr), window);
  EXPECT_TRUE(ZdIsScreenSaverInhibited());

  EXPECT_EQ(LibraryShutDown(), 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(FindWindowW(u"テストゲーム", nullptr), nullptr);
  EXPECT_FALSE(ZdIsScreenSaverInhibited());
  EXPECT_EQ(LibraryShutDown(), 0);  // nothing left to end
}

TEST_F(LibraryTest, UntitledWindowUsesTheDefaultTitleAndClass) {
  // Drops the caption given in SetUp, so that the start has to fall back to its defaults.
  ResetWindowSettings();
  StoreWindowModeFlag(1);
  ASSERT_EQ(LibraryStartUp(), 0);
  EXPECT_STREQ(SDL_GetWindowTitle(ZdGetSdlWindow(GetLibraryWindowHandle())), "ZeDod");
  EXPECT_EQ(std::u16string(GetWindowClassName()), u"D123987X");
}

TEST_F(LibraryTest, StartAndEndRunThePartsInTheirOrder) {
  ASSERT_EQ(LibraryStartUp(), 0);
  // The names dropped here may occur anywhere and any number of times in the start without failing
  // the test; the order of the others is exact.
  auto start = Without(R().Calls, {"ReacquireInputDevices", "PauseAllMovies", "ResumeAllMovies",
                                   "PauseOrResumeAllSounds", "PresentScreenWithSubBackBuffer"});
  EXPECT_EQ(start, kStartOrder);
  // The end is compared from an empty log, without the calls of the start.
  R().Calls.clear();
  ASSERT_EQ(LibraryShutDown(), 0);
  auto end = Without(R().Calls, {"ReacquireInputDevices", "PauseAllMovies", "ResumeAllMovies",
                                 "PauseOrResumeAllSounds", "MarkWindowDestroyed", "RunDeferredHandleDeletes",
                                 "PresentScreenWithSubBackBuffer"});
  // RunDeferredHandleDeletes was taken out of the recorded calls above, so it has to leave the
  // expected list as well, which shrinks from 24 names to 23.
  auto expected = Without(kEndOrder, {"RunDeferredHandleDeletes"});
  EXPECT_EQ(end, expected);
}

// Makes one start step fail at a time and checks which end steps follow. The failing step's own
// end is not run for OpenInputDevices or StartGraphicsModule. When InitializeModelSystem fails,
// however, TerminateModelSystem and TerminateLive2D both run, although the Live2D start comes
// later in the order, so those two ends must bear a part that has not started.
TEST_F(LibraryTest, AFailingStepEndsOnlyWhatStartedInReverse) {
  struct Case {
    const char* failing;
    std::vector<std::string> ends;
  };
  // Only these names are compared. Ends outside the list, such as TerminateFileAccess or
  // CloseLogFile, can run or not without changing the result.
  const std::vector<std::string> endSteps = {
      "DeleteAllSoftImages", "CloseScreenLog", "NetworkEnd", "TerminateLive2D", "StopCurrentMusic",
      "TerminateModelSystem", "EndGraphicsModule", "TerminateBaseImage", "TerminateSoftImageHandle",
      "TerminateMovieHandles", "CloseInputDevices", "StopTextInput", "TerminateSoundSystem",
      "EndPlatformSoundDecoders", "DeleteAllKeyInputHandles", "CoUninitialize"};
  const Case cases[] = {
      {"OpenInputDevices", {"DeleteAllKeyInputHandles", "CoUninitialize"}},
      {"StartGraphicsModule",
       {"TerminateBaseImage", "TerminateSoftImageHandle", "TerminateMovieHandles", "CloseInputDevices",
        "TerminateSoundSystem", "EndPlatformSoundDecoders", "DeleteAllKeyInputHandles", "CoUninitialize"}},
      {"InitializeModelSystem",
       {"DeleteAllSoftImages", "CloseScreenLog", "NetworkEnd", "TerminateLive2D", "StopCurrentMusic",
        "TerminateModelSystem", "EndGraphicsModule", "TerminateBaseImage", "TerminateSoftImageHandle",
        "TerminateMovieHandles", "CloseInputDevices", "StopTextInput", "TerminateSoundSystem",
        "EndPlatformSoundDecoders", "DeleteAllKeyInputHandles", "CoUninitialize"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    // Each case needs a log holding only its own start, because the whole filtered log is compared
    // with the case's list.
    zd_test::InstallRecordingParts();
    R().Failing = {c.failing};
    EXPECT_EQ(LibraryStartUp(), -1);
    EXPECT_EQ(R().Only(endSteps), c.ends);
    EXPECT_FALSE(IsWindow(GetLibraryWindowHandle()));
    // The class is searched as well as the handle, so a window left behind under a forgotten
    // handle would also be noticed.
    EXPECT_EQ(FindWindowW(GetWindowClassName(), nullptr), nullptr);
    // The failure text has to be the last one logged, after whatever the ends write.
    EXPECT_EQ(zd_test::LoggedTexts().back(), "ＺｅＤｏｄライブラリの初期化処理失敗\n");
    EXPECT_EQ(LibraryShutDown(), 0);  // a failed start leaves nothing to end
  }
}

TEST_F(LibraryTest, DesktopOrConfigurationAt24BitsIsRefused) {
  R().ColourBits = 24;
  EXPECT_EQ(LibraryStartUp(), -1);
  EXPECT_TRUE(R().Only({"CoInitializeEx", "OpenInputDevices"}).empty());  // nothing started
  // The whole text, error number included, has to match one logged entry; where it stands among
  // the others does not matter.
  bool logged = false;
  for (auto& t : zd_test::LoggedTexts()) logged |= t == "error 0x1010001: ＺｅＤｏｄライブラリの初期化処理失敗\n";
  EXPECT_TRUE(logged);
}

// The only mode offered is 640x480 at 32 bits while 16 bits are asked for, so the first search
// finds nothing. With hardware allowed, the start sets the depth to 32 and searches again. With
// the software renderer only, it searches again without touching the setting.
TEST_F(LibraryTest, FullScreenAt16BitsMovesTo32BitsWhenNoModeFits) {
  for (bool softwareOnly : {false, true}) {
    SCOPED_TRACE(softwareOnly ? "software renderer only" : "hardware allowed");
    zd_test::InstallRecordingParts();
    ResetWindowSettings();
    SetWindowCaption("テストゲーム");
    StoreWindowModeFlag(0);
    R().FullScreenKind = 1;
    R().ColourBits = 16;
    auto& parts = GetLibraryParts();
    // The comma expression records the call and then returns 1, the number of modes.
    parts.Graphics.GetDisplayModeCount = [](int) { return R().Note("GetDisplayModeCount"), 1; };
    parts.Graphics.GetDisplayModeInfo = [](int, int, int* w, int* h, int* bits, int* rate) {
      *w = 640;
      *h = 480;
      *bits = 32;
      *rate = 60;
      return 0;
    };
    parts.Graphics.SetScreenSizeAndDepth = [](int w, int h, int bits, int) {
      // The new depth is written back to the recorded state, so the start that goes on after this
      // call finds 32 instead of 16.
      R().ColourBits = bits;
      return R().Note(("SetScreenSizeAndDepth " + std::to_string(w) + "x" + std::to_string(h) + "x" +
                       std::to_string(bits)).c_str());
    };
    // The unary plus turns each lambda into a plain function pointer, which gives both branches of
    // the conditional the same type.
    parts.Graphics.IsSoftwareRendererOnly = softwareOnly ? +[] { return 1; } : +[] { return 0; };
    ASSERT_EQ(LibraryStartUp(), 0);
    auto searches = R().Only({"GetDisplayModeCount", "SetScreenSizeAndDepth 640x480x32"});
    if (softwareOnly) {
      EXPECT_EQ(searches, (std::vector<std::string>{"GetDisplayModeCount", "GetDisplayModeCount"}));
      EXPECT_EQ(R().ColourBits, 16);  // 32-bit modes accepted, the setting kept
    } else {
      EXPECT_EQ(searches, (std::vector<std::string>{"GetDisplayModeCount", "SetScreenSizeAndDepth 640x480x32",
                                                    "GetDisplayModeCount"}));
    }
    // Without this end the second round's start would find the library running and do nothing, and
    // no search would be recorded.
    LibraryShutDown();
  }
}

TEST_F(LibraryTest, SecondCopyOfTheSameGameIsRefused) {
  zd_test::OtherInstance other(u"テストゲーム");
  // The refusal below means something only if the other copy is really up.
  ASSERT_TRUE(other.Started());
  EXPECT_EQ(LibraryStartUp(), -1);
  bool logged = false;
  for (auto& t : zd_test::LoggedTexts()) logged |= t == "error 0x1010002: 二重起動されています、ソフトを終了します\n";
  EXPECT_TRUE(logged);
  // The refusal falls before the input devices are opened, yet CoUninitialize still runs.
  EXPECT_EQ(R().Only({"OpenInputDevices", "CoUninitialize"}), std::vector<std::string>{"CoUninitialize"});

  // Another game that shares the title starts.
  ZdSetModuleFolder(zd_test::UniqueGameFolder("zd-library-test-other-game"));
  // The caption is unchanged and the other copy is still running; only the module folder differs,
  // so the title alone does not make two programs the same game.
  EXPECT_EQ(LibraryStartUp(), 0);
  LibraryShutDown();
  ZdSetModuleFolder(zd_test::UniqueGameFolder("zd-library-test-game"));
  other.End();
}

TEST_F(LibraryTest, MessagesReachTheHookFirstAndThenTheInputLayer) {
  SetMessageHook(RecordingHook);
  ASSERT_EQ(LibraryStartUp(), 0);
  // Handles the messages left from opening the window, so that the logs cleared next hold only the
  // events pushed by the test.
  ASSERT_EQ(LibraryProcessMessages(), 0);
  R().Calls.clear();
  gHooked.clear();
  using namespace zd_test;
  Push(KeyDownEvent(SDL_SCANCODE_LEFT));
  Push(TextEvent("a"));
  Push(ButtonEvent(SDL_BUTTON_LEFT, true, 10, 20));
  // One notch back is -120, which is 0xff88 in 16 bits. It travels in the high word of wParam,
  // hence 0xff880000 in the expected list. The input layer records no call for it; the accumulator
  // checked below takes it.
  Push(WheelEvent(-1));
  ASSERT_EQ(LibraryProcessMessages(), 0);
  auto calls = Without(R().Calls, {"RunDeferredHandleDeletes"});
  std::vector<std::string> expected = {
      "hook 0x100 0x25", "PushInputChar 0x1d",  "hook 0x102 0x61", "PushInputChar 0x61",
      "hook 0x201 0x1",  "AppendMouseClick 1 10 20", "AppendMouseButtonEvent 1 10 20 0", "hook 0x20a 0xff880000"};
  // Mouse flags of the button message depend on the real pointer; compare the rest.
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    if (expected[i].rfind("hook 0x201", 0) == 0 || expected[i].rfind("hook 0x20a", 0) == 0) {
      // Ten characters cover exactly "hook 0x201", so the message is compared and its wParam is
      // left out.
      EXPECT_EQ(calls[i].substr(0, 10), expected[i].substr(0, 10));
    } else {
      EXPECT_EQ(calls[i], expected[i]);
    }
  }
  EXPECT_EQ(GetMouseWheelAccumulator(0), -120);

  // Focus goes and comes back (the game keeps running in the background meanwhile).
  SetRunWhileInactiveFlag(1);
  R().Calls.clear();
  Push(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
  Push(WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
  ASSERT_EQ(LibraryProcessMessages(), 0);
  // The two messages swap places: on the loss WM_ACTIVATE (0x6) comes before WM_ACTIVATEAPP
  // (0x1c), on the return after it.
  EXPECT_EQ(R().Only({"hook 0x6 0", "hook 0x1c 0", "hook 0x1c 0x1", "hook 0x6 0x1"}),
            (std::vector<std::string>{"hook 0x6 0", "hook 0x1c 0", "hook 0x1c 0x1", "hook 0x6 0x1"}));
  EXPECT_TRUE(IsAppActive());

  // The user closes the window: the hook sees the close, the pump reports the end.
  R().Calls.clear();
  Push(WindowEvent(SDL_WINDOWEVENT_CLOSE));
  EXPECT_EQ(LibraryProcessMessages(), -1);
  EXPECT_EQ(R().Only({"hook 0x10 0", "hook 0x2 0"}), (std::vector<std::string>{"hook 0x10 0", "hook 0x2 0"}));
  EXPECT_FALSE(IsWindow(GetLibraryWindowHandle()));
  // The end is reported by later pumps too, not just by the one that took the close.
  EXPECT_EQ(LibraryProcessMessages(), -1);
}

TEST_F(LibraryTest, EndFinishesEvenWhenTheHookKeepsTheCloseFromTheWindow) {
  // The hook marks both the close and the destroy message as handled. The end may therefore not
  // depend on the window reacting to them, and the window must be gone all the same.
  SetMessageHook([](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message == WM_CLOSE || message == WM_DESTROY) SetMessageHookHandledFlag();
    return 0;
  });
  ASSERT_EQ(LibraryStartUp(), 0);
  HWND window = GetLibraryWindowHandle();
  EXPECT_EQ(LibraryShutDown(), 0);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(LibraryTest, FocusLossBlocksTheMessagesUntilFocusReturns) {
  ASSERT_EQ(LibraryStartUp(), 0);
  ASSERT_EQ(LibraryProcessMessages(), 0);
  R().Calls.clear();
  int sleepsBefore = R().Sleeps;
  // Called with the running number of recorded sleeps. The 50th sleep after this point pushes the
  // focus event; nothing else in the test brings the focus back, so the wait would otherwise go
  // on. Comparing for equality pushes the event once.
  R().OnSleep = [&](int sleeps) {
    if (sleeps == sleepsBefore + 50) zd_test::Push(zd_test::WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
  };
  zd_test::Push(zd_test::WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
  ASSERT_EQ(LibraryProcessMessages(), 0);  // takes the loss in
  EXPECT_FALSE(IsAppActive());
  EXPECT_EQ(R().Only({"PauseAllMovies"}), std::vector<std::string>{"PauseAllMovies"});
  ASSERT_EQ(LibraryProcessMessages(), 0);  // waits for the focus
  EXPECT_GE(R().Sleeps, sleepsBefore + 50);
  EXPECT_TRUE(IsAppActive());
  // Sounds paused on the loss and resumed on the return.
  EXPECT_EQ(R().Only({"PauseAllMovies", "ResumeAllMovies"}),
            (std::vector<std::string>{"PauseAllMovies", "ResumeAllMovies"}));
  // The callback refers to a local variable of this test and must be gone before TearDown ends the
  // library.
  R().OnSleep = nullptr;
}

TEST_F(LibraryTest, RunningInTheBackgroundDoesNotWait) {
  SetRunWhileInactiveFlag(1);
  ASSERT_EQ(LibraryStartUp(), 0);
  ASSERT_EQ(LibraryProcessMessages(), 0);
  R().Calls.clear();
  int sleepsBefore = R().Sleeps;
  zd_test::Push(zd_test::WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
  ASSERT_EQ(LibraryProcessMessages(), 0);
  // No sleep at all was recorded, so the pump came back without entering the inactive wait.
  EXPECT_EQ(R().Sleeps, sleepsBefore);
  EXPECT_FALSE(IsAppActive());
  EXPECT_TRUE(R().Only({"PauseAllMovies"}).empty());  // the game keeps its sound
}

// Between pumps the engine may wait for the window's next message: without a window the wait
// is the library's sleep; with one, input ends it at once and is left to the next pump.
TEST_F(LibraryTest, WaitingForAMessageEndsOnInputAndLeavesItToThePump) {
  using Clock = std::chrono::steady_clock;
  SetMessageHook(RecordingHook);
  const int sleepsBefore = R().Sleeps;
  const auto nowBefore = R().Now;
  EXPECT_EQ(WaitForWindowMessage(7), 0);
  EXPECT_EQ(R().Sleeps, sleepsBefore + 1);
  EXPECT_EQ(R().Now, nowBefore + 7);
  // To the microsecond: the whole milliseconds through the library's sleep, the rest after it.
  auto start = Clock::now();
  // 7400 microseconds split into 7 milliseconds for the recorded sleep, which moves its clock from
  // 7 to 14, and 400 microseconds that really pass. That is why the steady clock is asked for only
  // 400.
  EXPECT_EQ(WaitForWindowMessageMicroseconds(7400), 0);
  EXPECT_EQ(R().Sleeps, sleepsBefore + 2);
  EXPECT_EQ(R().Now, nowBefore + 14);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count(),
            400);

  ASSERT_EQ(LibraryStartUp(), 0);
  // Empties the queue, since a message left from the start would end the first wait in place of
  // the pushed key.
  ASSERT_EQ(LibraryProcessMessages(), 0);
  // In whole milliseconds and to the microsecond alike, waits of weeks and of a year: only the
  // input ends them (a watchdog catches one it does not end).
  const struct {
    SDL_Scancode key;
    const char* hooked;
    int (*wait)();
  } waits[] = {{SDL_SCANCODE_LEFT, "hook 0x100 0x25", [] { return WaitForWindowMessage(0x7FFFFFFF); }},
               {SDL_SCANCODE_RIGHT, "hook 0x100 0x27",
                [] { return WaitForWindowMessageMicroseconds(std::int64_t{1} << 45); }}};
  // 0x7FFFFFFF milliseconds are about 24.8 days and 2^45 microseconds about 407 days. The second
  // is still some 35 billion when counted in milliseconds, beyond 32 bits, so a wait that narrowed
  // it would be wrong.
  for (const auto& w : waits) {
    gHooked.clear();
    zd_test::Push(zd_test::KeyDownEvent(w.key));
    {
      zd_test::Watchdog watchdog(std::string("a wait with input queued: ") + w.hooked);
      // The wait returns 1 when a message is there and 0 when the time has run out.
      EXPECT_EQ(w.wait(), 1) << w.hooked;
    }
    // The hook has seen nothing yet, so the wait only noticed the key; the pump that follows
    // delivers it.
    EXPECT_TRUE(gHooked.empty()) << w.hooked;
    ASSERT_EQ(LibraryProcessMessages(), 0);
    EXPECT_NE(std::find(gHooked.begin(), gHooked.end(), w.hooked), gHooked.end());
  }
  // Without input the wait to the microsecond lasts its time, past the whole millisecond below.
  int result = 1;
  // A stray window message can end a wait early with 1. Each try empties the queue and restarts
  // the clock, and the time checked below belongs to the last try.
  for (int tries = 0; tries < 5 && result != 0; ++tries) {
    ASSERT_EQ(LibraryProcessMessages(), 0);
    start = Clock::now();
    result = WaitForWindowMessageMicroseconds(2700);
  }
  EXPECT_EQ(result, 0);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count(),
            2700);
}

TEST(LibraryLock, OwnerEntersAgainAndWaitersAreServedInArrivalOrder) {
  EnterLibraryLock();
  EnterLibraryLock();
  EXPECT_EQ(GetLibraryLockRecursion(), 2);
  std::vector<int> order;
  std::mutex orderLock;
  std::vector<std::thread> threads;
  // The main thread holds the lock and starts the next thread only once the previous one is
  // counted as waiting, so the arrival order is known to be 0, 1, 2.
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      EnterLibraryLock();
      {
        // A mutex of the test's own guards the list, so recording the order does not rely on the
        // lock being tested.
        std::lock_guard guard(orderLock);
        order.push_back(i);
      }
      LeaveLibraryLock();
    });
    while (GetLibraryLockWaiterCount() != i + 1) std::this_thread::yield();
  }
  LeaveLibraryLock();
  EXPECT_EQ(GetLibraryLockRecursion(), 1);  // still held after one leave
  EXPECT_EQ(GetLibraryLockWaiterCount(), 3);
  // The second leave matches the second enter and frees the lock; joining the threads before it
  // would hang.
  LeaveLibraryLock();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(GetLibraryLockWaiterCount(), 0);
}

// A leave from a thread that does not hold the lock changes nothing: the owner keeps it, and a
// third thread waits until the owner's own leaves free it.
TEST(LibraryLock, LeaveByAThreadThatDoesNotHoldTheLockIsIgnored) {
  struct Case {
    int ownerEnters;
    int strayLeaves;
  };
  // If stray leaves counted, the depth would go from 1 to 0, from 2 to 1, and from 1 to below
  // zero; in each case it has to stay at the owner's number.
  for (const Case& c : {Case{1, 1}, Case{2, 1}, Case{1, 3}}) {
    SCOPED_TRACE(std::to_string(c.ownerEnters) + " enters, " + std::to_string(c.strayLeaves) + " stray leaves");
    for (int i = 0; i < c.ownerEnters; ++i) EnterLibraryLock();
    // Joined at once, so that all the stray leaves are over before the depth is read.
    std::thread([&] {
      for (int i = 0; i < c.strayLeaves; ++i) LeaveLibraryLock();
    }).join();
    EXPECT_EQ(GetLibraryLockRecursion(), c.ownerEnters);

    std::atomic<bool> entered{false};
    std::thread third([&] {
      EnterLibraryLock();
      entered = true;
      LeaveLibraryLock();
    });
    while (GetLibraryLockWaiterCount() != 1 && !entered) std::this_thread::yield();
    // The loop above also stops when the thread got in, so a lock that lets it through fails here
    // instead of spinning without end.
    EXPECT_FALSE(entered) << "the third thread got the lock while its owner held it";
    for (int i = 0; i < c.ownerEnters; ++i) LeaveLibraryLock();
    // The join has to follow the owner's leaves, because the third thread cannot finish before
    // they free the lock.
    third.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(GetLibraryLockRecursion(), 0);
    EXPECT_EQ(GetLibraryLockWaiterCount(), 0);
  }
}

// Leaves a mark on the standard error stream, which is what the exit test matches its text
// against.
void FlushSaves() { std::fprintf(stderr, "saves flushed\n"); }

// The statement runs in a child process, so neither the exit nor the installed hook touches the
// other tests. An exit status keeps only the low eight bits, so -1 arrives as 255.
TEST(LibraryFatalExit, FlushesThroughTheHookAndExitsWithMinusOne) {
  EXPECT_EXIT(
      {
        zd_test::InstallRecordingParts();
        SetFatalExitHook(FlushSaves);
        ExitOnFatalError(u"致命的なエラー");
      },
      ::testing::ExitedWithCode(255), "saves flushed");
}

}  // namespace
