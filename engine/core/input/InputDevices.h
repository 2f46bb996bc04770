// What the per-frame poll reads of the library's input layer: the key table, the mouse and the
// first joypad, plus the window's requested cursor visibility. The base class answers as a
// player without input devices (nothing held, no pad, the cursor requested visible); the
// library's devices (library/LibraryInputDevices.h) and test fakes derive from it.
#pragma once

#include <cstdint>

#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"

namespace engine {

using ZeDod::JoypadRawState;
using ZeDod::XInputPadState;

class InputDevices {
 public:
  virtual ~InputDevices() = default;

  // 256 entries, 1 for a key that is down (DirectInput key numbering).
  virtual void GetAllKeyStates(std::uint8_t* keys);
  // The pointer in window client coordinates (draw-screen pixels).
  virtual void GetMousePosition(int& x, int& y);
  // Bit 1 left, 2 right, 4 middle.
  virtual int GetMouseButtons() { return 0; }
  // Wheel steps gathered since the last call.
  virtual int GetMouseWheelSteps() { return 0; }
  // Bits 0..3 down, left, right, up; bits 4..27 buttons 1..24 of the first pad.
  virtual int GetJoypadInputBits() { return 0; }
  // The first pad in DirectInput form; without a pad zeroed with every POV at -1.
  virtual void GetJoypadRawState(JoypadRawState& state);
  // 0 when XInput answered for the first pad, -1 otherwise (state zeroed).
  virtual int GetXInputState(XInputPadState& state);
  // The first pad's product kind, -1 when unknown.
  virtual int QueryJoypadKind() { return -1; }
  virtual void ChangeJoypadDeadZone(double zone) {}
  // The cursor visibility the window was asked for (1 visible).
  virtual int GetMouseCursorVisibleFlag() { return 1; }
};

// The devices in use: the base devices until SetInputDevices installs others.
InputDevices& Devices();
void SetInputDevices(InputDevices* devices);  // nullptr returns to the base devices

}  // namespace engine
