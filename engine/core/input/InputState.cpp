/*
 * Owns the single input record, the live input settings and the choice of the live key
 * configuration. The accessors build their objects on first use and return references to them, so
 * callers share and change the same data. Resetting the record also drops simulated input through
 * ClearVirtualInput.
 */
#include "engine/core/input/InputState.h"

#include <algorithm>
#include <cstring>

#include "engine/core/EngineServices.h"

namespace engine {

InputState& GetInputState() {
  static InputState state;
  return state;
}

InputSettings& LiveInputSettings() {
  static InputSettings settings;
  return settings;
}

namespace {
// Borrowed, not owned: the words must outlive their use here, or be replaced through
// SetLiveKeyConfig first.
KeyConfigWords* g_liveKeys = nullptr;
}  // namespace

// While no words are set, edits land in the fallback; they are not copied to words set later.
KeyConfigWords& LiveKeyConfig() {
  static KeyConfigWords defaults;
  return g_liveKeys != nullptr ? *g_liveKeys : defaults;
}

void SetLiveKeyConfig(KeyConfigWords* words) { g_liveKeys = words; }

InputState& ConstructInputState() {
  ResetInputState();
  return GetInputState();
}

void ClearVirtualInput() {
  InputState& s = GetInputState();
  std::memset(s.virtualButtons, 0, sizeof s.virtualButtons);
  std::memset(s.virtualDirections, 0, sizeof s.virtualDirections);
  std::memset(s.virtualKeys, 0, sizeof s.virtualKeys);
  std::memset(s.virtualMouseButtons, 0, sizeof s.virtualMouseButtons);
  s.virtualWheelSet = 0;
  s.virtualRequested = 0;
  // Zero is a real coordinate, so "none" needs the value -1000.
  s.virtualMouseX = kNoVirtualMouse;
  s.virtualMouseY = kNoVirtualMouse;
  s.virtualWheelSteps = kNoVirtualMouse;
}

void ResetInputState() {
  InputState& s = GetInputState();
  s.wheelSteps = 0;
  s.mouseMoveX = s.mouseMoveY = 0;
  s.mousePrevX = s.mousePrevY = 0;
  s.axisUp = s.axisDown = s.axisLeft = s.axisRight = 0;
  std::memset(s.keys, 0, sizeof s.keys);
  std::memset(s.previousKeys, 0, sizeof s.previousKeys);
  s.systemKeyHeld = s.systemKeyPressed = 0;
  s.padBits = 0;
  s.confirmRepeat = s.cancelRepeat = 0;
  s.confirmHoldFrames = s.cancelHoldFrames = 0;
  s.escapeHeld = s.escapePressed = 0;
  s.leftStickX = s.leftStickY = s.rightStickX = s.rightStickY = 0;
  s.leftTrigger = 0;
  std::fill(std::begin(s.rawAxes), std::end(s.rawAxes), 0);
  s.povAngle = s.povLastAxis = s.povDirection = -1;
  ClearVirtualInput();
  // Each flag is one byte, so filling with 1 enables every entry.
  std::memset(s.keyEnabled, 1, sizeof s.keyEnabled);
  std::memset(s.readEnabled, 1, sizeof s.readEnabled);
  std::memset(s.playerEnabled, 1, sizeof s.playerEnabled);
  s.mouseEnabled = s.padEnabled = 1;
  s.povTrusted = 1;
}

void CheckPadPovAtStart() {
  InputState& s = GetInputState();
  s.povTrusted = 1;
  Services().Library().LibraryProcessMessages();
  JoypadRawState raw;
  Devices().GetJoypadRawState(raw);
  // -1 is the centred hat; an angle such as 0 already counts as pushed.
  if (raw.POV[0] != -1) s.povTrusted = 0;
}

}  // namespace engine
