// The input stand-ins behind the user32 message pump: the pump makes the window messages of
// SDL's key, text and editing events, and the key state and IME composition follow the same
// events, so the window procedure reads a state that matches its messages.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/imm/Imm.h"
#include "platform/imm/ImeEvents.h"
#include "platform/input/KeyboardState.h"
#include "platform/user32/User32.h"
#include "tests/support/WaitingMessages.h"

// SDL's desktop-bus connection keeps a buffer for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

struct Seen {
  UINT message;
  WPARAM wParam;
  bool keyDownAtDispatch;  // GetKeyState of 'Z' when the message arrived
};
std::vector<Seen> gSeen;

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR || message == WM_IME_STARTCOMPOSITION ||
      message == WM_IME_COMPOSITION || message == WM_IME_ENDCOMPOSITION || message == WM_IME_NOTIFY)
    gSeen.push_back({message, wParam, (GetKeyState('Z') & 0x8000) != 0});
  return DefWindowProcW(window, message, wParam, lParam);
}

class UserPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ZdImmReset();
    ZdKeyboardReleaseAll();
    // One class per test: tests run side by side in processes of their own, and a window
    // class holds the double-start lock of its name.
    std::string name = std::string("InputPump.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    className_.assign(name.begin(), name.end());
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = className_.c_str();
    ASSERT_NE(RegisterClassExW(&wc), 0);
    window_ = CreateWindowExW(0, className_.c_str(), u"input", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOW);
    BYTE keys[256];
    GetKeyboardState(keys);  // the first use starts following the pump
    ImmGetContext(window_);
    Drain();
    gSeen.clear();
  }
  void TearDown() override {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    UnregisterClassW(className_.c_str(), nullptr);
    Drain();
    ZdImmReset();
  }
  void Drain() { zd_test::DispatchWaitingMessages(); }
  Uint32 Id() { return SDL_GetWindowID(ZdGetSdlWindow(window_)); }
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
  SDL_Event Key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = Id();
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    return e;
  }
  std::u16string Composition(DWORD index) {
    HIMC c = ImmGetContext(window_);
    char16_t buffer[64] = {};
    LONG bytes = ImmGetCompositionStringW(c, index, buffer, sizeof buffer);
    return std::u16string(buffer, bytes > 0 ? bytes / 2 : 0);
  }
  HWND window_ = nullptr;
  std::u16string className_;
};

TEST_F(UserPumpTest, KeyStateMatchesTheKeyMessages) {
  Push(Key(SDL_SCANCODE_Z, true));
  Drain();
  EXPECT_EQ(GetKeyState('Z') & 0x8000, 0x8000);
  Push(Key(SDL_SCANCODE_Z, false));
  Drain();
  EXPECT_EQ(GetKeyState('Z') & 0x8000, 0);
  ASSERT_GE(gSeen.size(), 2u);
  EXPECT_EQ(gSeen.front().message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(gSeen.front().wParam, static_cast<WPARAM>('Z'));
}

TEST_F(UserPumpTest, CompositionStateAndOpenStatusFollowThePump) {
  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  edit.edit.windowID = Id();
  std::strcpy(edit.edit.text, "かな");
  edit.edit.start = 2;
  Push(edit);
  Drain();
  EXPECT_EQ(Composition(GCS_COMPSTR), u"かな");
  EXPECT_TRUE(ImmGetOpenStatus(ImmGetContext(window_)));
  bool notified = false;
  for (const auto& s : gSeen) notified |= s.message == static_cast<UINT>(WM_IME_NOTIFY) && s.wParam == IMN_SETOPENSTATUS;
  EXPECT_TRUE(notified) << "the open status reaches the window";

  gSeen.clear();
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = Id();
  std::strcpy(text.text.text, "仮名");
  Push(text);
  Drain();
  EXPECT_EQ(Composition(GCS_RESULTSTR), u"仮名");
  EXPECT_EQ(Composition(GCS_COMPSTR), u"");
  EXPECT_FALSE(ImmGetOpenStatus(ImmGetContext(window_)));
  ASSERT_FALSE(gSeen.empty());
  EXPECT_EQ(gSeen.back().message, static_cast<UINT>(WM_IME_NOTIFY)) << "closed behind the pump's own messages";
}

}  // namespace
