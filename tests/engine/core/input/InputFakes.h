// Injected devices and engine services for the input tests: keys, mouse, wheel and the first
// pad are plain fields the test sets before each poll.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/input/InputState.h"
#include "engine/core/replay/GameRandom.h"
#include "engine/core/replay/ReplayStream.h"
#include "tests/support/EngineStateScope.h"

namespace engine::testing {

class FakeDevices : public InputDevices {
 public:
  std::uint8_t keys[256] = {};
  int mouseX = 0, mouseY = 0;
  int mouseButtons = 0;
  int wheel = 0;
  int padBits = 0;
  JoypadRawState raw = {};
  bool xinput = false;
  XInputPadState xinputState = {};
  int kind = -1;
  int cursorFlag = 1;
  double deadZone = -1;

  FakeDevices() {
    for (auto& pov : raw.POV) pov = -1;
  }
  void GetAllKeyStates(std::uint8_t* out) override { std::memcpy(out, keys, 256); }
  void GetMousePosition(int& x, int& y) override {
    x = mouseX;
    y = mouseY;
  }
  int GetMouseButtons() override { return mouseButtons; }
  int GetMouseWheelSteps() override {
    const int steps = wheel;
    wheel = 0;
    return steps;
  }
  int GetJoypadInputBits() override { return padBits; }
  void GetJoypadRawState(JoypadRawState& state) override { state = raw; }
  int GetXInputState(XInputPadState& state) override {
    state = xinput ? xinputState : XInputPadState{};
    return xinput ? 0 : -1;
  }
  int QueryJoypadKind() override { return kind; }
  void ChangeJoypadDeadZone(double zone) override { deadZone = zone; }
  int GetMouseCursorVisibleFlag() override { return cursorFlag; }
};

// The values the fake services answer with and record.
struct FakeServiceValues {
  bool active = true;
  bool foreground = true;
  std::int32_t nowMs = 1000;
  std::vector<int> cursorCalls;
  int pumps = 0;
};

class FakeServices : public EngineServices, public FakeServiceValues {
 public:

  class Window : public WindowServices {
   public:
    explicit Window(FakeServices& f) : f_(f) {}
    bool IsAppActive() override { return f_.active; }
    bool IsMainWindowForeground() override { return f_.foreground; }
    void SetMouseCursorVisible(int visible) override { f_.cursorCalls.push_back(visible); }

   private:
    FakeServices& f_;
  };

  // Waits move the simulated clock; nothing sleeps.
  class Clock : public ClockServices {
   public:
    explicit Clock(FakeServices& f) : f_(f) {}
    std::int32_t GetTimeMilliseconds() override { return f_.nowMs; }
    void WaitMilliseconds(int ms) override { f_.nowMs += ms > 0 ? ms : 0; }

   private:
    FakeServices& f_;
  };

  class Library : public LibraryServices {
   public:
    explicit Library(FakeServices& f) : f_(f) {}
    int LibraryProcessMessages() override {
      ++f_.pumps;
      return 0;
    }

   private:
    FakeServices& f_;
  };

  FakeServices() {
    SetWindow(&window_);
    SetClock(&clock_);
    SetLibrary(&library_);
  }

 private:
  Window window_{*this};
  Clock clock_{*this};
  Library library_{*this};
};

// A fresh poll over the fakes: the globals of a 640 x 480 game at 60 frames per second.
class InputTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    state.Reset();
    SetEngineServices(&services);
    SetInputDevices(&devices);
    ConstructInputState();
    LiveKeyConfig() = KeyConfigWords();
    World().replayPlaying = false;
    World().replayEnded = false;
    World().mouseCursorVisible = 1;
    SetGameRandomTickSource([] { return 77u; });
    SetReplayReportFunction([](const std::string&) {});
    RenewReplayStream();
  }
  void TearDown() override {
    SetEngineServices(nullptr);
    SetInputDevices(nullptr);
    SetGameRandomTickSource(nullptr);
    SetReplayReportFunction(nullptr);
    World().replayPlaying = false;
    World().replayEnded = false;
  }

  InputState& Poll() {
    PollInput();
    return GetInputState();
  }

  // Made first and ended last: every test starts and ends on fresh input globals.
  InputStateScope state;
  FakeDevices devices;
  FakeServices services;
};

}  // namespace engine::testing
