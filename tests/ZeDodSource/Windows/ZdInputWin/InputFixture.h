// A fake window side for the input layer: a clock the test moves, a wheel accumulator, a
// log capture and the SDL keyboard events the pump would forward.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "platform/imm/ImeEvents.h"
#include "platform/input/DirectInput8.h"
#include "platform/input/KeyboardState.h"
#include "platform/input/PadRegistry.h"
#include "platform/input/SdlInputEvents.h"
#include "tests/support/VirtualPads.h"

namespace ZeDod::test {

struct FakeWindow {
  static inline DWORD now = 1000;
  static inline int wheel = 0;
  static inline int pumps = 0;
  static inline int active = 1;
  static inline std::string log;
};

// The keys the layer reports down (GetAllKeyStates), by key number.
inline std::set<int> DownKeys() {
  std::uint8_t keys[256];
  GetAllKeyStates(keys);
  std::set<int> down;
  for (int i = 0; i < 256; ++i)
    if (keys[i]) down.insert(i);
  return down;
}

// Virtual pads: a game controller (an XInput pad) and a plain stick; a stick made with rumble
// takes effects.
inline int AttachController() { return zd_test::AttachVirtualController("Virtual Controller"); }

inline int AttachStick(int axes, int buttons, int hats, bool rumble = false) {
  return zd_test::AttachVirtualStick(axes, buttons, hats, "Virtual Stick", rumble);
}

class InputFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeWindow::now = 1000;
    FakeWindow::wheel = 0;
    FakeWindow::pumps = 0;
    FakeWindow::active = 1;
    FakeWindow::log.clear();
    InputHost& host = GetInputHost();
    host = InputHost{};
    host.TimeGetTime = [] { return FakeWindow::now; };
    host.GetTimeMilliseconds = [] { return static_cast<int>(FakeWindow::now); };
    host.WheelAccumulator = [] { return &FakeWindow::wheel; };
    host.ProcessWindowMessages = [] { ++FakeWindow::pumps; return 0; };
    host.IsAppActive = [] { return FakeWindow::active; };
    host.WriteLog = [](const char* text) { FakeWindow::log += text; };
    CloseInputDevices();
    std::memset(&GetInputDeviceState(), 0, sizeof(InputDeviceState));
    ZdKeyboardReleaseAll();
    // These tests cover the layer's own fallback: DirectInput cannot be created.
    ZdDirectInputSetAvailable(false);
  }
  void TearDown() override {
    CloseInputDevices();
    GetInputHost() = InputHost{};
    ZdDirectInputSetAvailable(true);
  }
  static void Key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    ZdInputNoteSdlEvent(e);
  }
  static void Button(Uint8 button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    ZdInputNoteSdlEvent(e);
  }
  static void NextMillisecond() { ++FakeWindow::now; }
};

}  // namespace ZeDod::test
