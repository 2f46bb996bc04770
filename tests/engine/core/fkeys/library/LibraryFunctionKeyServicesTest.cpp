// The window-size and full-screen keys on the library's real window: the keys' window
// services send the system commands to it, and the window the user sees (the SDL window)
// follows every press, on a display without a window manager whose primary screen is
// 1920 x 1080 with a 40-pixel taskbar at the bottom.
#include "tests/support/WindowChecks.h"
#include "engine/core/fkeys/library/LibraryFunctionKeyServices.h"

#include <gtest/gtest.h>

#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/debugwin/DebugWindow.h"
#include "engine/core/fkeys/FunctionKeys.h"
#include "engine/core/input/InputState.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/ZeDodSource/Windows/ZdWindow/RecordingParts.h"
#include "tests/support/EngineStateScope.h"

namespace engine {
namespace {

// The engine's window calls go to the library as the player's own services send them.
class LibraryWindow : public WindowServices {
 public:
  void GetWindowScaleFactors(double& x, double& y) override { ZeDod::GetWindowScaleFactors(&x, &y); }
  void SetWindowScaleFactors(double x, double y) override { ZeDod::SetWindowScaleFactors(x, y); }
  void ChangeWindowMode(bool windowed) override { ZeDod::ChangeWindowMode(windowed ? 1 : 0); }
  void SelectWindowStyle(int style) override { ZeDod::SelectWindowStyle(style); }
  void ApplyWindowIconResource() override { ZeDod::ApplyWindowIconResource(); }
  void SetMouseCursorVisible(int visible) override { ZeDod::SetMouseCursorVisible(visible); }
  void GetFullScreenArea(int& width, int& height) override {
    width = GetSystemMetrics(SM_CXFULLSCREEN);
    height = GetSystemMetrics(SM_CYFULLSCREEN);
  }
};

class WindowEngineServices : public EngineServices {
 public:
  WindowEngineServices() { SetWindow(&window_); }

 private:
  LibraryWindow window_;
};

class LibraryFunctionKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ZdSetModuleFolder(zd_test::UniqueGameFolder("fkeys-library-test-game"));
    RECT display{0, 0, 1920, 1080}, work{0, 0, 1920, 1040};
    ZdOverridePrimaryDisplay(&display, &work);
    zd_test::InstallRecordingParts();
    ZeDod::ResetWindowSettings();
    ZeDod::StoreWindowModeFlag(1);
    ZeDod::SelectWindowStyle(7);
    // The engine's hook follows the maximise and restore commands the keys send.
    ZeDod::SetMessageHook(MainWindowMessageHook);
    ASSERT_EQ(ZeDod::LibraryStartUp(), 0);
    ASSERT_EQ(ZeDod::LibraryProcessMessages(), 0);
    GameIni() = GameIniSettings();
    GetInputState() = InputState();
    SetEngineServices(&services);  // its world allows every function key
    UseLibraryFunctionKeyServices();
  }
  void TearDown() override {
    SetEngineServices(nullptr);
    SetFunctionKeyServices(nullptr);
    // The library's end closes its window: the engine marks that end first, as its shutdown does.
    LoopState().LibraryEnding = true;
    ZeDod::LibraryShutDown();
    ZdOverridePrimaryDisplay(nullptr, nullptr);
  }
  void Press(int functionKey) {
    GetInputState().functionPressed[functionKey] = 1;
    HandleFunctionKeys();
    GetInputState().functionPressed[functionKey] = 0;
    ASSERT_EQ(ZeDod::LibraryProcessMessages(), 0);
  }
  HWND Window() { return ZeDod::GetLibraryWindowHandle(); }

  // Made first and ended last: fresh engine globals (a 640 x 480 screen) on both sides.
  testing::FunctionKeyStateScope state;
  WindowEngineServices services;
};

TEST_F(LibraryFunctionKeysTest, WindowSizeAndFullScreenKeysStepTheShownWindow) {
  struct Step {
    const char* name;
    int key;
    RECT rect;  // the stand-in's windows have no frame: window and client rectangle agree
    bool maximised;
  };
  constexpr RECT kSingle{640, 280, 1280, 760}, kDouble{320, 40, 1600, 1000}, kWorkArea{0, 0, 1920, 1040};
  const Step steps[] = {
      {"F4: twice the screen size", 4, kDouble, false},
      {"F4: three times does not fit, so maximised", 4, kWorkArea, true},
      {"F4: back to the screen size", 4, kSingle, false},
      {"F4: twice again", 4, kDouble, false},
      {"F11: maximised without a frame", 11, kWorkArea, true},
      {"F11: back to a window of the screen size", 11, kSingle, false},
      {"F11: maximised again", 11, kWorkArea, true},
      {"F4: from the maximised window to the screen size", 4, kSingle, false},
  };
  for (const Step& step : steps) {
    Press(step.key);
    EXPECT_EQ(KeyServices().IsWindowMaximised(), step.maximised) << step.name;
    zd_test::ExpectWindowShows(Window(), step.rect, step.name);
  }
  EXPECT_EQ(GameIni().WindowModeFlag, 1);
}

}  // namespace
}  // namespace engine
