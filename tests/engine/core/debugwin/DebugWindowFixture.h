// A game window of the user32 stand-in at (100, 50), 640 x 480, on a 1920 x 1080 primary
// display, with the engine's services answering for it; the debug window opens beside it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineWorld.h"
#include "engine/core/GameIni.h"
#include "engine/core/debugwin/DebugWindow.h"
#include "engine/data/DataServices.h"
#include "platform/user32/Shell.h"
#include "platform/user32/User32.h"
#include "platform/user32/dialog/Dialog.h"
#include "tests/engine/core/TestSupport.h"

namespace engine::testing {

// Stands in for the engine's services and window system so that tests can drive the debug window
// through its real open, refresh, save and close calls. SetUp creates the game window and puts its
// handle in services.main, which GetLibraryWindowHandle then hands to the engine. Input reaches
// the dialog as posted messages, which take effect when Pump runs. TearDown undoes the
// process-wide hooks and display settings, so one test does not shape the next.
class DebugWindowServices : public RecordingServices {
 public:
  HWND main = nullptr;

  class GameWindow : public RecordingServices::Window {
   public:
    using Window::Window;
    // The cast holds because window_ is built with its enclosing DebugWindowServices as owner_.
    void* GetLibraryWindowHandle() override { return static_cast<DebugWindowServices&>(owner_).main; }
    void SetRunWhileInactiveFlag(int flag) override {
      owner_.calls.push_back("SetRunWhileInactiveFlag(" + std::to_string(flag) + ")");
    }
  };
  // Every report's wait ends at its first look at the keys.
  class ConfirmingInput : public InputServices {
   public:
    ReportWaitKeys ReadReportWaitKeys() override {
      ReportWaitKeys k;
      k.confirmPressed = true;
      return k;
    }
  };

  DebugWindowServices() {
    SetWindow(&window_);
    SetInput(&input_);
    SetTools(&tools_);
  }

 private:
  GameWindow window_{*this};
  ConfirmingInput input_;
  DebugWindowTools tools_;
};

inline LRESULT GameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

class DebugWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ZdIgnoreDisplayFocus(true);
    RECT display{0, 0, 1920, 1080}, work{0, 0, 1920, 1040};
    ZdOverridePrimaryDisplay(&display, &work);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = GameWindowProc;
    wc.lpszClassName = u"DebugWindowTestGame";
    RegisterClassExW(&wc);
    services.main = CreateWindowExW(0, u"DebugWindowTestGame", u"Game", WS_POPUP | WS_CAPTION, 100, 50, 640, 480,
                                    nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(services.main, nullptr);
    ShowWindow(services.main, SW_SHOW);
    World().sceneIndex = 1;  // a game runs, so reports are shown
    // Opening or resizing the dialog stores its size here, so defaults keep one test's size out of
    // the next.
    GameIni() = GameIniSettings();
    savedOpen = GetDataServices().messageBox;
    // Records the file instead of launching it; the lambda captures this, so TearDown must clear
    // it.
    ZdSetShellOpenHook([this](const std::string& file) {
      opened.push_back(file);
      return true;
    });
  }
  // Runs even when SetUp skipped or failed early, hence the checks on main and savedOpen.
  void TearDown() override {
    if (DebugWindowState().DebugWindowOpen) CloseDebugWindow();
    if (services.main && IsWindow(services.main)) DestroyWindow(services.main);
    UnregisterClassW(u"DebugWindowTestGame", nullptr);
    ZdSetShellOpenHook(nullptr);
    ZdOverridePrimaryDisplay(nullptr, nullptr);
    if (savedOpen) GetDataServices().messageBox = savedOpen;
    Pump();
  }
  HWND Dialog() { return static_cast<HWND>(DebugWindowState().DebugDialogHandle); }
  // The library's loop: the registered dialog takes its own messages first.
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Read afresh for each message, since the one before may have closed the dialog.
      HWND dialog = Dialog();
      if (dialog && IsDialogMessageW(dialog, &msg)) continue;
      DispatchMessageW(&msg);
    }
  }
  ZdEditBoxView TextBox() {
    ZdEditBoxView view;
    EXPECT_TRUE(ZdGetEditBoxView(GetDlgItem(Dialog(), kDebugLogTextBox), &view));
    return view;
  }
  // The rectangle is relative to the dialog (the text box starts at 0, 0), so ClickSave can use it
  // as client coordinates.
  RECT ControlRect(int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(Dialog(), id), &r);
    return r;
  }
  void ClickSave() {
    RECT r = ControlRect(kDebugSaveButton);
    // In a 320 x 260 dialog the button spans 255 to 310 and 220 to 252, giving (282, 236).
    LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PostMessageW(Dialog(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(Dialog(), WM_LBUTTONUP, 0, at);
    Pump();
  }

  DebugWindowServices services;
  // Declared after services, so it is destroyed first, while they still exist.
  ServicesScope scope{services};
  ScratchGameFolder folder;
  std::vector<std::string> opened;
  std::function<void(const std::string&, const std::string&)> savedOpen;
};

}  // namespace engine::testing
