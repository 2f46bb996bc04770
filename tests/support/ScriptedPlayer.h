// The whole player with a frame scripted by its test: every input poll of the frame loop counts
// a frame and calls OnFrame (press keys, set variables, read the window, close it), every
// present calls OnPresent, and an error report is confirmed at once so that a run never waits
// for a user. Tests derive from it and override what they watch.
#pragma once

#include <cstdint>
#include <functional>

#include "app/PlayerServices.h"
#include "platform/user32/User32.h"

namespace zd_test {

class ScriptedPlayer : public PlayerServices {
 public:
  ScriptedPlayer() {
    SetInput(&input_);
    SetGraphics(&graphics_);
  }

  // Input polls of the frame loop so far: the frame whose input was polled last.
  int frames = 0;

  HWND LibraryWindow() { return static_cast<HWND>(Window().GetLibraryWindowHandle()); }
  // As the user closes the game's window.
  void CloseWindow() { PostMessageW(LibraryWindow(), WM_CLOSE, 0, 0); }

 protected:
  // After the frame's input poll; `frames` already counts it.
  virtual void OnFrame() {}
  // After the frame is shown in the window: it shows the drawing of frame `frames`.
  virtual void OnPresent() {}
  // The keys an error report waits for, as the player read them: confirmed by default.
  virtual engine::ReportWaitKeys OnReportWait(engine::ReportWaitKeys keys) {
    keys.confirmPressed = true;
    return keys;
  }

 private:
  class Input : public PlayerInput {
   public:
    explicit Input(ScriptedPlayer& p) : p_(p) {}
    engine::ReportWaitKeys ReadReportWaitKeys() override { return p_.OnReportWait(PlayerInput::ReadReportWaitKeys()); }
    void PollInput() override {
      PlayerInput::PollInput();
      ++p_.frames;
      p_.OnFrame();
    }

   private:
    ScriptedPlayer& p_;
  };

  class Graphics : public PlayerGraphics {
   public:
    explicit Graphics(ScriptedPlayer& p) : p_(p) {}
    void PresentScreen() override {
      PlayerGraphics::PresentScreen();
      p_.OnPresent();
    }

   private:
    ScriptedPlayer& p_;
  };

  Input input_{*this};
  Graphics graphics_{*this};
};

// A scripted player whose every frame runs the test's hook with the frame's number.
class PollHookPlayer : public ScriptedPlayer {
 public:
  std::function<void(int frame)> onPoll;
  void Close() { CloseWindow(); }

 protected:
  void OnFrame() override {
    if (onPoll) onPoll(frames);
  }
};

// A clock that moves only by the waits the frame loop asks for (and a little per reading, so
// that the spin of the precise pacing ends): each frame lasts its 16.67 ms to the game however
// long the machine takes, so frame n is the same frame in every run. The waits still process
// the window's messages. Install it with the player's SetClock.
class SteadyClock : public PlayerClock {
 public:
  explicit SteadyClock(engine::EngineServices& services) : PlayerClock(services) {}
  std::int32_t GetTimeMilliseconds() override {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(nowUs / 1000));
  }
  std::int64_t GetTimeMicroseconds() override { return nowUs += 50; }
  void WaitMilliseconds(int ms) override {
    if (ms > 0) nowUs += static_cast<std::int64_t>(ms) * 1000;
    PlayerClock::WaitMilliseconds(0);
  }
  void SleepMilliseconds(int ms) override {
    if (ms > 0) nowUs += static_cast<std::int64_t>(ms) * 1000;
  }

  std::int64_t nowUs = 1000000;
};

// The steady clock whose waits for a window message also end at once, the time they were to
// wait passed on the clock: the frame loop's pacing never waits on the machine either.
class SteadyMessageClock : public SteadyClock {
 public:
  using SteadyClock::SteadyClock;
  void WaitForWindowMessage(std::int64_t microseconds) override {
    if (microseconds > 0) nowUs += microseconds;
    PlayerClock::WaitForWindowMessage(0);
  }
};

}  // namespace zd_test
