// The engine's one record of player input, filled once per frame by PollInput from keyboard,
// mouse and the first joypad (or, while a replay plays back, from the replay stream), with
// the input that event commands simulate folded in for exactly one poll.
#pragma once

#include <cstdint>

#include "engine/core/EngineServices.h"
#include "engine/core/input/InputDevices.h"
#include "engine/core/input/KeyConfigWords.h"

namespace engine {

// Key numbers of the key table that the poll and the function keys name.
namespace key {
inline constexpr int Escape = 1, Backspace = 14, Enter = 28, LeftCtrl = 29, LeftShift = 42, Z = 44,
                     X = 45, C = 46, RightShift = 54, LeftAlt = 56, Space = 57, F2 = 60, F10 = 68,
                     ScrollLock = 70, Pad8 = 72, Pad4 = 75, Pad6 = 77, Pad2 = 80, Pad0 = 82, F11 = 87,
                     F12 = 88, Kanji = 148, PadEnter = 156, RightCtrl = 157, PrintScreen = 183,
                     RightAlt = 184, Pause = 197, Up = 200, Left = 203, Right = 205, Down = 208,
                     Insert = 210, LeftWindows = 219, RightWindows = 220;
}  // namespace key

// Button slots of the confirm, cancel, sub and fourth buttons.
enum ButtonSlot { kConfirm = 0, kCancel = 1, kSub = 2, kFourth = 3 };
// Mouse slots: left, right, middle.
enum MouseSlot { kMouseLeft = 0, kMouseRight = 1, kMouseMiddle = 2 };
// Slots of readEnabled and playerEnabled.
enum ReadSlot { kReadConfirm = 0, kReadCancel, kReadSub, kReadUp, kReadDown, kReadLeft, kReadRight };

inline constexpr std::int32_t kNoVirtualMouse = -1000;

struct InputState {
  std::uint8_t mouseHeldLast[3] = {};
  std::uint8_t upHeld = 0, downHeld = 0, leftHeld = 0, rightHeld = 0;
  std::uint8_t ctrlHeld = 0, shiftHeld = 0;
  std::uint8_t ctrlPressed = 0, shiftPressed = 0;
  std::uint8_t altHeld = 0;
  std::uint8_t upPressed = 0, downPressed = 0, leftPressed = 0, rightPressed = 0;
  std::uint8_t axisUp = 0, axisDown = 0, axisLeft = 0, axisRight = 0;
  std::uint8_t fourWayUp = 0, fourWayDown = 0, fourWayLeft = 0, fourWayRight = 0;
  std::uint8_t mouseHeld[3] = {};
  std::uint8_t mousePressed[3] = {};
  std::int32_t mouseX = 0, mouseY = 0;
  std::int32_t direction8 = 0;
  std::int32_t direction4 = 0;
  std::int32_t direction4Pressed = 0;
  std::int32_t direction4Repeat = 0;
  std::int32_t direction8Changed = 0;
  std::int32_t direction8Repeat = 0;
  std::int32_t wheelSteps = 0;
  std::int32_t mouseMoveX = 0, mouseMoveY = 0;
  std::int32_t verticalDirection = 0, verticalPressed = 0, verticalRepeat = 0;
  std::int32_t horizontalDirection = 0, horizontalPressed = 0, horizontalRepeat = 0;
  std::uint8_t liveButtonHeld[4] = {};
  std::uint8_t liveButtonPressed[4] = {};
  std::uint8_t buttonHeld[4] = {};
  std::uint8_t buttonPressed[4] = {};
  // Function keys F2..F12, indexed by the function key's number (entries 0 and 1 unused).
  std::uint8_t functionHeld[13] = {};
  std::uint8_t functionPressed[13] = {};
  std::uint8_t f10Released = 0;
  std::uint8_t systemKeyHeld = 0, systemKeyPressed = 0;
  std::int32_t mousePrevX = 0, mousePrevY = 0;
  std::int32_t mouseRawX = 0, mouseRawY = 0;
  std::uint8_t keys[256] = {};
  std::uint8_t rawKeys[256] = {};
  std::uint8_t previousKeys[256] = {};
  std::int32_t confirmRepeat = 0, cancelRepeat = 0;
  std::int32_t confirmHoldFrames = 0, cancelHoldFrames = 0;
  std::uint8_t enterHeld = 0, enterPressed = 0;
  std::int32_t padBits = 0;
  std::uint8_t virtualButtons[3] = {};     // confirm, cancel, sub
  std::uint8_t virtualDirections[4] = {};  // up, down, left, right
  std::uint8_t virtualKeys[256] = {};
  std::uint8_t virtualMouseButtons[3] = {};  // left, middle, right (this order)
  std::uint8_t virtualWheelSet = 0;
  std::int32_t virtualMouseX = kNoVirtualMouse, virtualMouseY = kNoVirtualMouse;
  std::int32_t virtualWheelSteps = kNoVirtualMouse;
  std::uint8_t virtualRequested = 0;
  std::uint8_t keyEnabled[256] = {};
  std::uint8_t readEnabled[7] = {};
  std::uint8_t playerEnabled[7] = {};
  std::uint8_t mouseEnabled = 0, padEnabled = 0;
  std::uint8_t escapeHeld = 0, escapePressed = 0;
  std::uint8_t povTrusted = 0;
  std::uint8_t windowsKeyHeld = 0, windowsKeyPressed = 0;
  JoypadRawState padRaw = {};
  XInputPadState padXInput = {};
  std::uint8_t virtualEnter = 0;
  std::int32_t povAngle = -1;
  std::int32_t povLastAxis = -1;
  std::int32_t povDirection = -1;
  std::int32_t leftStickX = 0, leftStickY = 0;
  std::int32_t rightStickX = 0, rightStickY = 0;
  std::int32_t leftTrigger = 0, rightTrigger = 0;
  std::int32_t rawAxes[6] = {};  // Z, X, Y, Rx, Ry, Rz
};

// The input settings that the screen state's system values reach: key repeat in 1/60 s and the
// pad switches (the key configuration is the screen state's own, KeyConfigWords). The
// mouse-cursor setting is the engine's mouse-cursor-visible value.
struct InputSettings {
  std::int32_t repeatDelay = 16;
  std::int32_t repeatInterval = 5;
  std::int32_t povDirections = 1;
  std::int32_t stickDirections = 1;
  std::int32_t directInputTriggers = 1;
};

// The global record and the live settings.
InputState& GetInputState();
InputSettings& LiveInputSettings();

// Runs ResetInputState on the global record (once, when the program's globals are built).
InputState& ConstructInputState();
// At every new game: clears the per-game fields and enables every key and input.
void ResetInputState();
// Simulated input lasts one poll: zeroes it (the mouse position and wheel to "none").
void ClearVirtualInput();
// Once when the frame loop starts: a pad whose first POV hat is not centred then is not
// trusted for directions until the hat has been seen centred.
void CheckPadPovAtStart();
// The per-frame poll.
void PollInput();

// What the error reporter's wait reads of the last poll: F12 and F11 held, the confirm button
// and the left mouse button pressed and held.
ReportWaitKeys ReadReportWaitKeys();
// The playback controls of a replay, from the live (device) buttons of the last poll: confirm
// held plays fast, confirm with sub faster, cancel stops the replay.
bool ReplayFastForwardHeld();
bool ReplayFasterHeld();
bool ReplayStopHeld();

// The state PollInput keeps from one poll to the next and that a new game does not reset
// (tests start from a fresh one).
void ResetPollMemory();

}  // namespace engine
