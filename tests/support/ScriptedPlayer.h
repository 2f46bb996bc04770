// The whole player with a frame scripted by its test: every input poll of the frame loop counts
// a frame and calls OnFrame (press keys, set variables, read the window, close it), every
// present calls OnPresent, and an error report is confirmed at once so that a run never waits
// for a user. Tests derive from it and override what they watch.
#pragma once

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

}  // namespace zd_test
