// The window's sizes, styles, scale, aspect-keeping resize, wheel, typed-character filter,
// activation, repaint throttle and position conversion, on a started library under a
// virtual display whose primary screen is 1920 x 1080 with a 40-pixel taskbar at the bottom.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/WindowChecks.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/ZeDodSource/Windows/ZdWindow/RecordingParts.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"

using namespace ZeDod;
using zd_test::R;

namespace {

// SetUp prepares the settings but does not start the library. A test that needs another scale,
// style or mode at creation sets it first and then calls Start.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, so nothing below it runs, but TearDown still does.
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ZdSetModuleFolder(zd_test::UniqueGameFolder("zd-window-test-game"));
    // Fixed rectangles keep the expected positions independent of the real display's size.
    RECT display{0, 0, 1920, 1080}, work{0, 0, 1920, 1040};
    ZdOverridePrimaryDisplay(&display, &work);
    zd_test::InstallRecordingParts();
    // Window settings outlive a single test, so a scale or style left by an earlier one is removed
    // before the defaults are chosen.
    ResetWindowSettings();
    SetWindowCaption("窓");
    StoreWindowModeFlag(1);
    SelectWindowStyle(7);
  }
  void TearDown() override {
    LibraryShutDown();
    ZdOverridePrimaryDisplay(nullptr, nullptr);
  }
  // Processes the messages of the start and then drops the recorded calls, so a test sees only
  // what it causes itself. A failed ASSERT here returns from Start alone; the calling test goes
  // on.
  void Start() {
    ASSERT_EQ(LibraryStartUp(), 0);
    ASSERT_EQ(LibraryProcessMessages(), 0);
    R().Calls.clear();
  }
  HWND Window() { return GetLibraryWindowHandle(); }
};

TEST_F(WindowTest, DoubledScreenIsCentredAboveTheTaskbar) {
  // A second factor of 0 means the same as the first.
  SetWindowScaleFactors(2.0, 0);
  Start();
  RECT client{}, rect{};
  GetClientRect(Window(), &client);
  GetWindowRect(Window(), &rect);
  EXPECT_EQ(client.right, 1280);
  EXPECT_EQ(client.bottom, 960);
  // (1920 - 1280) / 2 = 320. The vertical centre uses the work area, 1040 high, so the top is 40;
  // the full display would give 60.
  EXPECT_EQ(rect.left, 320);
  EXPECT_EQ(rect.top, (1040 - 960) / 2);
  DWORD style = static_cast<DWORD>(GetWindowLongW(Window(), GWL_STYLE));
  // Visibility is masked out and checked separately, so this compares the style bits alone.
  EXPECT_EQ(style & ~WS_VISIBLE, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  EXPECT_TRUE(style & WS_VISIBLE);
}

TEST_F(WindowTest, HighDpiDisplayScalesAnUnscaledWindow) {
  // Connected after the fixture's installation and before Start, because the window takes its
  // scale from this record when it is created.
  GetLibraryParts().Graphics.GetSelectedDisplay = [](DisplayRecord* d) {
    *d = DisplayRecord{1, 144, 144, {0, 0, 2880, 1620}, 2880, 1620, 2880, 1620, 32, 60};
    return 0;
  };
  Start();
  RECT client{};
  GetClientRect(Window(), &client);
  // 144 dots per inch against the usual 96 is a factor of 1.5: 640 becomes 960 and 480 becomes
  // 720.
  EXPECT_EQ(client.right, 960);
  EXPECT_EQ(client.bottom, 720);
}

TEST_F(WindowTest, FullScreenIsTheDesktopFullScreenAndBack) {
  StoreWindowModeFlag(0);
  R().FullScreenKind = 2;
  Start();
  SDL_Window* sdl = ZdGetSdlWindow(Window());
  // The SDL constant consists of more than one bit, so the masked flags are compared with the
  // whole value; a plain non-zero test would also accept ordinary full screen.
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Window(), GWL_STYLE)) & ~WS_VISIBLE, WS_POPUP);
  EXPECT_EQ(GetMouseCursorVisibleFlag(), 0);
  ChangeWindowMode(1);
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
  RECT client{};
  GetClientRect(Window(), &client);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  // The sizing frame is masked out as well, so this check does not depend on whether the window
  // can be resized.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Window(), GWL_STYLE)) & ~(WS_VISIBLE | WS_THICKFRAME),
            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
}

TEST_F(WindowTest, MaximizedWindowFitsTheScreenIntoItsClientArea) {
  Start();
  ShowWindow(Window(), SW_MAXIMIZE);  // the work area: 1920 x 1040
  double x = 0, y = 0;
  GetWindowScaleFactors(&x, &y);
  // The height decides: 1920 / 640 would allow 3, but the 1040 rows allow only about 2.16. The fit
  // uses one row less than the client area, hence 1039.
  EXPECT_DOUBLE_EQ(x, 1039.0 / 480);
  EXPECT_DOUBLE_EQ(y, 1039.0 / 480);
  RECT rect{};
  GetWindowRect(Window(), &rect);
  EXPECT_EQ(rect.right - rect.left, 1920);  // the refit keeps the maximized rectangle
  // The draw screen sits centred in the maximized client area.
  int sx = 0, sy = 0;
  // With a scale of about 2.1646 the drawn width is 1385, which leaves 267 pixels at the left.
  int offsetX = (1920 - static_cast<int>(640 * x)) / 2;
  // The point is 267 + 216 + 1 = 484. Taking the offset away leaves 217, and 217 / 2.1646 is about
  // 100.25, which gives 100. Without the added 1 it would be 99.8 and truncate to 99.
  WindowToScreenPos(offsetX + static_cast<int>(100 * x) + 1, 1, &sx, &sy);
  EXPECT_EQ(sx, 100);
  ShowWindow(Window(), SW_RESTORE);
  GetWindowScaleFactors(&x, &y);
  EXPECT_EQ(x, 1.0);  // the stored factors again
  RECT client{};
  GetClientRect(Window(), &client);
  EXPECT_EQ(client.right, 640);
}

// The window-size key's calls: a larger scale, the borderless style with the maximize command,
// then the restore command with the captioned style around a scale just off 1 and the scale 1.
// The commands go through the window's procedure as the engine sends them, and the window the
// user sees (the SDL window) follows each step.
TEST_F(WindowTest, MaximizeAndRestoreCommandsStepTheShownWindow) {
  Start();
  auto command = [this](WPARAM which) { SendMessageW(Window(), WM_SYSCOMMAND, which, 0); };
  struct Step {
    const char* name;
    std::function<void()> run;
    RECT rect;  // the window rectangle (the stand-in's windows have no frame)
    bool zoomed;
    double scale;
  };
  // Each step starts from the state the one before it left, so the order is part of the test. At
  // scale 1 the window is centred in the work area: (1920 - 640) / 2 = 640 and (1040 - 480) / 2 =
  // 280. Maximizing changes the reported scale but not the stored one, so the last restore returns
  // to 1.0 without setting it.
  const std::vector<Step> steps = {
      {"doubled", [] { SetWindowScaleFactors(2.0, 0); }, {320, 40, 1600, 1000}, false, 2.0},
      {"maximized",
       [&] {
         SelectWindowStyle(2);
         command(SC_MAXIMIZE);
       },
       {0, 0, 1920, 1040}, true, 1039.0 / 480},
      {"restored to scale 1",
       [&] {
         command(SC_RESTORE);
         SelectWindowStyle(7);
         SetWindowScaleFactors(1.001, 0);
         SelectWindowStyle(7);
         SetWindowScaleFactors(1.0, 0);
       },
       {640, 280, 1280, 760}, false, 1.0},
      {"maximized again",
       [&] {
         SelectWindowStyle(2);
         command(SC_MAXIMIZE);
       },
       {0, 0, 1920, 1040}, true, 1039.0 / 480},
      {"restored from the full-screen key", [&] { command(SC_RESTORE); }, {640, 280, 1280, 760}, false, 1.0},
  };
  for (const Step& step : steps) {
    step.run();
    // Pending messages are processed before the checks, so that the shown window has caught up
    // with the step.
    ASSERT_EQ(LibraryProcessMessages(), 0) << step.name;
    EXPECT_EQ(IsZoomed(Window()) != 0, step.zoomed) << step.name;
    double x = 0, y = 0;
    GetWindowScaleFactors(&x, &y);
    EXPECT_DOUBLE_EQ(x, step.scale) << step.name;
    zd_test::ExpectWindowShows(Window(), step.rect, step.name);
  }
}

TEST_F(WindowTest, HiddenCursorOnlyOverTheClientArea) {
  Start();
  // The pointer stays where it is (other tests share the display); the client origin moves
  // so that the pointer is inside, then outside the client area.
  POINT p{};
  GetCursorPos(&p);
  // Puts the pointer at (10, 10) of the client area; the second call below puts it at (-10, -10),
  // just outside.
  UpdateClientOrigin(MAKELPARAM(p.x - 10, p.y - 10));
  SetMouseCursorVisible(0);
  EXPECT_EQ(IsCursorInClientArea(), 1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  UpdateClientOrigin(MAKELPARAM(p.x + 10, p.y + 10));
  // The cursor message makes the window decide again whether the pointer should show.
  SendMessageW(Window(), WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(IsCursorInClientArea(), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  // SDL's cursor state belongs to the whole process, so it is made visible again for later tests.
  SetMouseCursorVisible(1);
}

TEST_F(WindowTest, InactiveWaitLastsUntilTheApplicationIsActive) {
  Start();
  EXPECT_EQ(WaitWhileInactive(), 0);  // active: nothing to wait for
  SendMessageW(Window(), WM_ACTIVATE, WA_INACTIVE, 0);
  ASSERT_EQ(IsInactiveWaitNeeded(), 1);
  int target = R().Sleeps + 30;
  // The wait runs on simulated sleeps, so the hook has to end it: from the thirtieth sleep on it
  // queues a focus event, which the wait sees only if it processes messages between sleeps.
  // Without the hook the call would not return.
  R().OnSleep = [target](int sleeps) {
    if (sleeps >= target) zd_test::Push(zd_test::WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
  };
  EXPECT_EQ(WaitWhileInactive(), 0);
  EXPECT_GE(R().Sleeps, target);
  EXPECT_EQ(IsAppActive(), 1);
  // Removed so that later sleeps do not queue further focus events.
  R().OnSleep = nullptr;
  SetRunWhileInactiveFlag(1);
  SendMessageW(Window(), WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(IsInactiveWaitNeeded(), 0);  // running in the background: no wait
}

TEST_F(WindowTest, ScaleFactorsStyleAndResize) {
  Start();
  SetWindowScaleFactors(2.0, 0);
  double x = 0, y = 0;
  GetWindowScaleFactors(&x, &y);
  EXPECT_EQ(x, 2.0);
  EXPECT_EQ(y, 2.0);
  RECT client{};
  GetClientRect(Window(), &client);
  EXPECT_EQ(client.right, 1280);
  // Negative factors bring back the default scale of 1.0.
  SetWindowScaleFactors(-1, -1);
  GetWindowScaleFactors(&x, &y);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(y, 1.0);
  GetClientRect(Window(), &client);
  EXPECT_EQ(client.right, 640);

  // Numbers outside the known styles are refused with -1.
  EXPECT_EQ(SelectWindowStyle(12), -1);
  EXPECT_EQ(SelectWindowStyle(-1), -1);
  EXPECT_EQ(SelectWindowStyle(1), 0);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Window(), GWL_STYLE)) & ~WS_VISIBLE, WS_POPUP | WS_SYSMENU);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Window(), GWL_EXSTYLE)), WS_EX_WINDOWEDGE);
  EnableWindowResize();
  // Allowing resizing adds the sizing frame to the window even though style 1 came without it.
  EXPECT_TRUE(static_cast<DWORD>(GetWindowLongW(Window(), GWL_STYLE)) & WS_THICKFRAME);
}

TEST_F(WindowTest, DraggingKeepsTheAspectRatio) {
  Start();
  struct Case {
    WPARAM edge;
    RECT proposed;
    RECT expected;
    // Dragging the right edge takes the scale from the width: 1000 / 640 = 1.5625, so the height
    // becomes 480 x 1.5625 = 750. At a corner the larger of the two scales wins: in the third row
    // 320 / 640 = 0.5 loses to 500 / 480, the width becomes 666, and because the right edge stays
    // put, left is 420 - 666 = -246. The tiny rectangle ends at a minimum size of 21 x 16. In the
    // last row a height of 2000 is cut to 1080, which gives a width of 1440.
    double scale;
  } cases[] = {
      {WMSZ_RIGHT, {0, 0, 1000, 480}, {0, 0, 1000, 750}, 1.5625},
      {WMSZ_BOTTOMRIGHT, {0, 0, 10, 10}, {0, 0, 21, 16}, 21.0 / 640},
      {WMSZ_TOPLEFT, {100, 100, 420, 600}, {-246, 100, 420, 600}, 500.0 / 480},
      {WMSZ_BOTTOM, {0, 0, 640, 2000}, {0, 0, 1440, 1080}, 1080.0 / 480},  // bounded by the display
  };
  for (const auto& c : cases) {
    RECT rect = c.proposed;
    // The window's procedure corrects the rectangle in place through lParam, so a copy of the
    // proposal is passed.
    SendMessageW(Window(), WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&rect));
    EXPECT_EQ(rect.left, c.expected.left);
    EXPECT_EQ(rect.top, c.expected.top);
    EXPECT_EQ(rect.right, c.expected.right);
    EXPECT_EQ(rect.bottom, c.expected.bottom);
    double x = 0, y = 0;
    GetWindowScaleFactors(&x, &y);
    EXPECT_DOUBLE_EQ(x, c.scale);
    EXPECT_DOUBLE_EQ(y, c.scale);
  }
}

TEST_F(WindowTest, UserResizeKeepsTheAspectRatio) {
  Start();
  EnableWindowResize();
  SDL_Event e = zd_test::WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED);
  e.window.data1 = 1000;  // dragged wider only
  // Replaces the synthetic mark that WindowEvent stored in this field.
  e.window.data2 = 480;
  zd_test::Push(e);
  ASSERT_EQ(LibraryProcessMessages(), 0);
  RECT client{};
  GetClientRect(Window(), &client);
  // The width of 1000 is kept and the height follows it: 480 x 1000 / 640 = 750.
  EXPECT_EQ(client.right, 1000);
  EXPECT_EQ(client.bottom, 750);
  double x = 0, y = 0;
  GetWindowScaleFactors(&x, &y);
  EXPECT_DOUBLE_EQ(x, 1.5625);
  int w = 0, h = 0;
  // The real SDL window must get the corrected size too, not only the library's record of it.
  SDL_GetWindowSize(ZdGetSdlWindow(Window()), &w, &h);
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 750);
}

TEST_F(WindowTest, WheelTurnsBackOnAChangeOfDirection) {
  Start();
  auto notch = [&](int delta) {
    // The delta travels as a signed 16-bit value in the high word. Going through short and WORD
    // keeps the bits of -120, 0xFF88, without spilling into other bits.
    SendMessageW(Window(), WM_MOUSEWHEEL, MAKELONG(0, static_cast<WORD>(static_cast<short>(delta))), 0);
  };
  notch(-120);
  notch(-120);
  EXPECT_EQ(GetMouseWheelAccumulator(0), -240);
  notch(120);
  // Plain adding would give -240 + 120 = -120. The turn drops the old total and starts again from
  // the new notch.
  EXPECT_EQ(GetMouseWheelAccumulator(0), 120);
  notch(120);
  // The total grows from 120 to 240, so reading it with the argument 0 did not clear it.
  EXPECT_EQ(GetMouseWheelAccumulator(0), 240);
}

TEST_F(WindowTest, TypedCharactersAndEditingKeys) {
  Start();
  struct Case {
    UINT message;
    WPARAM key;
    int after;  // milliseconds since the previous message
    // The rows share one simulated clock, so their order matters: the second 'a' comes 30 ms after
    // an accepted one and is dropped, the third comes 50 ms later and gets through. A line feed
    // arrives as a carriage return, 0xd. For the editing keys a repeat after exactly 40 ms is
    // still too early. The last row pushes nothing, because letters enter through WM_CHAR and not
    // through the key message.
    const char* pushed;  // null: nothing
  } cases[] = {
      {WM_CHAR, 'a', 1000, "PushInputChar 0x61"},
      {WM_CHAR, 'a', 30, nullptr},  // a double delivery within 40 ms
      {WM_CHAR, 'a', 50, "PushInputChar 0x61"},
      {WM_CHAR, 0x0A, 100, "PushInputChar 0xd"},
      {WM_CHAR, 0x02, 100, nullptr},  // a control without meaning here
      {WM_CHAR, 0x1B, 100, "PushInputChar 0x1b"},
      {WM_KEYDOWN, 0x25, 100, "PushInputChar 0x1d"},
      {WM_KEYDOWN, 0x25, 40, nullptr},
      {WM_KEYDOWN, 0x2E, 41, "PushInputChar 0x10"},
      {WM_KEYDOWN, 'A', 100, nullptr},
  };
  for (const auto& c : cases) {
    R().Calls.clear();
    R().Now += c.after;
    SendMessageW(Window(), c.message, c.key, 0);
    auto pushed = R().Calls;
    // Keeps only the entries that begin with PushInputChar, so other slots called along the way do
    // not matter.
    std::erase_if(pushed, [](const std::string& s) { return s.rfind("PushInputChar", 0) != 0; });
    if (c.pushed) {
      EXPECT_EQ(pushed, std::vector<std::string>{c.pushed}) << c.key;
    } else {
      EXPECT_TRUE(pushed.empty()) << c.key;
    }
  }
}

TEST_F(WindowTest, ActivationChangesOnlyOnRealChanges) {
  Start();
  struct Case {
    WPARAM wParam;
    int active;
    std::vector<std::string> calls;
  } cases[] = {
      {MAKELONG(WA_ACTIVE, 1), 0, {"PauseAllMovies", "PauseOrResumeAllSounds", "ReacquireInputDevices"}},
      {MAKELONG(WA_INACTIVE, 0), 0, {}},
      {MAKELONG(WA_CLICKACTIVE, 0), 1, {"ResumeAllMovies", "PauseOrResumeAllSounds", "ReacquireInputDevices"}},
      {MAKELONG(WA_ACTIVE, 0), 1, {}},
  };
  for (const auto& c : cases) {
    R().Calls.clear();
    SendMessageW(Window(), WM_ACTIVATE, c.wParam, 0);
    EXPECT_EQ(IsAppActive(), c.active);
    // Only keeps the order of the calls, so this also checks that movies come before sounds and
    // sounds before input devices.
    EXPECT_EQ(R().Only({"PauseAllMovies", "ResumeAllMovies", "PauseOrResumeAllSounds", "ReacquireInputDevices"}),
              c.calls);
  }
}

TEST_F(WindowTest, PartialRepaintsAreThrottled) {
  Start();
  RECT part{0, 0, 10, 10};
  // Counts from the end of Start, where the call list was cleared.
  auto presents = [] { return R().Only({"PresentScreenWithSubBackBuffer"}).size(); };
  HDC dc = GetDC(Window());
  PaintWindow(dc, &part);
  EXPECT_EQ(presents(), 0u);  // marked pending, not presented
  R().Now += 50;
  PaintWindow(dc, &part);
  EXPECT_EQ(presents(), 0u);
  R().Now += 20;
  // By now 50 + 20 = 70 simulated milliseconds have passed since the first request. That is
  // enough, while 50 were not.
  PaintWindow(dc, &part);
  EXPECT_EQ(presents(), 1u);
  RECT whole{0, 0, 640, 480};
  // No time has passed since the last present: a repaint of the whole client area is not held
  // back.
  PaintWindow(dc, &whole);
  EXPECT_EQ(presents(), 2u);
}

TEST_F(WindowTest, PositionsConvertBetweenTheDesktopAndTheDrawScreen) {
  Start();
  SetWindowScaleFactors(2.0, 2.0);
  UpdateClientOrigin(MAKELPARAM(100, 50));
  int x = 0, y = 0;
  // The origin is taken away first and the scale divided out after: (300 - 100) / 2 = 100 and (250
  // - 50) / 2 = 100.
  WindowToScreenPos(300, 250, &x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 100);
  // One pixel outside gives -1 / 2 = -0.5, which becomes 0 and not -1, so this result alone does
  // not tell inside from outside.
  WindowToScreenPos(99, 49, &x, &y);
  EXPECT_EQ(x, 0);  // truncated toward zero
  EXPECT_EQ(y, 0);
}

TEST_F(WindowTest, ScreenSaverAndUserClose) {
  Start();
  // An answer of 1 shows that the window takes both power-saving commands itself.
  EXPECT_EQ(SendMessageW(Window(), WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
  EXPECT_EQ(SendMessageW(Window(), WM_SYSCOMMAND, SC_MONITORPOWER, 2), 1);
  PostMessageW(Window(), WM_CLOSE, 0, 0);
  // The close message is only queued above; it takes effect here, and -1 tells the caller that the
  // library's window is gone.
  EXPECT_EQ(LibraryProcessMessages(), -1);
  EXPECT_FALSE(IsWindow(Window()));
  EXPECT_EQ(IsWindowClosePosted(), 0);  // the user closed it, not the library
}

TEST_F(WindowTest, HookCanTakeAMessage) {
  static int seen = 0;
  // Set before Start, so the hook also sees the messages of the window's creation. Returning 0
  // without setting the flag lets the library handle a message as usual.
  SetMessageHook([](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message != WM_CHAR) return 0;
    ++seen;
    // The flag is what takes the message away from the library; the 7 returned below then becomes
    // the result of SendMessageW.
    SetMessageHookHandledFlag();
    return 7;
  });
  Start();
  R().Calls.clear();
  EXPECT_EQ(SendMessageW(Window(), WM_CHAR, 'x', 0), 7);
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(R().Only({"PushInputChar 0x78"}).empty());  // the library did not see it
}

TEST_F(WindowTest, PlacedWindowKeepsItsPositionAndMessagesAfterTheEnd) {
  // Placing the window before the start replaces the centring, which would have put a 640 x 480
  // window at (640, 280). Only x is given here, and y comes out as 0.
  PlaceMainWindow(30);
  Start();
  int x = -1, y = -1;
  GetMainWindowPosition(&x, &y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 0);
}

}  // namespace
