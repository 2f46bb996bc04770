// The running game's unsaved record: the hand-over of messages and choices from the
// interpreter to the windows (the interpreter's part, EventSystemState, is this record's
// base: one object), the screen transition (capture of the old screen, fade or wipe through
// an image), the mouse clip and the Windows version. One global object, renewed at every
// new game.
#pragma once

#include <cstdint>
#include <string>

#include "engine/event/EventSystemState.h"
#include "platform/user32/DisplaySettings.h"

namespace engine {

// The base's transitionRunning, transitionFlag (the parameter byte kept for the interpreter)
// and pendingCapture (the capture request of a start that could not capture at once) are the
// transition's own bytes.
class SystemState : public EventSystemState {
 public:
  SystemState();

  // Deletes and re-creates the transition and transfer screens at the screen size.
  void CreateTransitionScreens();
  // What the next transition looks like: id >= 0 the System DB type 11 image, -2 the same
  // file again (after a device restore), other negative ids a plain fade.
  void SetTransitionImage(int id, int time, int parameter);
  // Starts a transition: captures the screen at once when no message or choice window shows
  // and no transition runs, else on the next drawn frame.
  void StartTransition();
  // Capture of the current screen for the next transition (command 161): false while the
  // message or the choice window shows or a transition runs.
  bool CaptureForTransition();
  // Command 162: false while a transition runs.
  bool RunTransition();
  // Per drawn frame, after the flash.
  void DrawTransition();
  // Per update with the frame step s; a transfer's held transition does not count down.
  void UpdateTransitionTimer(int step);
  // 0 or 1 sets the clip flag, -1 keeps it; then confines or releases the cursor.
  void ClipMouseCursor(int mode);

  std::string transitionPath;
  std::uint8_t transitionCaptured = 0;  // set by a capture of command 161
  std::uint8_t transitionFade = 1;      // 1 plain fade, 0 wipe through the image
  std::int32_t transitionTimer = 20;
  std::int32_t transitionTime = 20;
  std::int32_t transitionImage = 0;     // graph, 0 none
  std::int32_t transitionScreen = -1;   // the captured old screen
  std::int32_t transferScreen = -1;
  std::int32_t transferWord = -1;
  OSVERSIONINFOA versionInfo{};  // GetVersionExA at construction
  std::int32_t legacyData = 0;
  std::int32_t legacyWord = 0;
  std::int32_t mouseClipOn = 1;
  std::int32_t mouseClipAvailable = 0;
  std::int32_t mapDrawCache[6] = {-100000, -100000, -100000, -100000, -100000, -100000};
  std::int32_t transitionMode = -1;     // -1 none, 1 fade, 0 wipe
  std::int32_t transitionActiveImage = -1;
  std::int32_t transitionLeft = -1;
  std::int32_t transitionTotal = -1;
  // The clock the game's date values read: 1 gives UTC, else local time; the offset in
  // seconds is added to the current time first.
  std::int32_t dateMode = 0;
  std::int32_t timeOffset = 0;
};

// The running game's system state; it is also what GetEventSystemState() answers.
SystemState& TheSystemState();
// A fresh record of a new game (the graphs are released by the graph reset of a new game).
void RenewSystemState();

}  // namespace engine
