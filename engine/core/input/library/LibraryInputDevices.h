// The input devices of the running player: the library's input layer and window.
#pragma once

#include "engine/core/input/InputDevices.h"

namespace engine {

class LibraryInputDevices : public InputDevices {
 public:
  void GetAllKeyStates(std::uint8_t* keys) override;
  void GetMousePosition(int& x, int& y) override;
  int GetMouseButtons() override;
  int GetMouseWheelSteps() override;
  int GetJoypadInputBits() override;
  void GetJoypadRawState(JoypadRawState& state) override;
  int GetXInputState(XInputPadState& state) override;
  int QueryJoypadKind() override;
  void ChangeJoypadDeadZone(double zone) override;
  int GetMouseCursorVisibleFlag() override;
};

// Installs one LibraryInputDevices for the poll (the start-up calls it once).
void UseLibraryInputDevices();

}  // namespace engine
