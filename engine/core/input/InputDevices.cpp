/*
 * Supplies the answers of a player without devices and holds the pointer to the installed ones,
 * which Devices() looks up on each call; the installed object stays its owner's and must outlive
 * its use.
 */
#include "engine/core/input/InputDevices.h"

#include <cstring>

namespace engine {
namespace {

InputDevices*& Installed() {
  static InputDevices* installed = nullptr;
  return installed;
}

}  // namespace

void InputDevices::GetAllKeyStates(std::uint8_t* keys) { std::memset(keys, 0, 256); }

void InputDevices::GetMousePosition(int& x, int& y) {
  x = 0;
  y = 0;
}

void InputDevices::GetJoypadRawState(JoypadRawState& state) {
  std::memset(&state, 0, sizeof state);
  // A centred hat is -1; the 0 left by memset would mean up.
  for (auto& pov : state.POV) pov = -1;
}

int InputDevices::GetXInputState(XInputPadState& state) {
  std::memset(&state, 0, sizeof state);
  return -1;
}

InputDevices& Devices() {
  static InputDevices base;
  return Installed() != nullptr ? *Installed() : base;
}

void SetInputDevices(InputDevices* devices) { Installed() = devices; }

}  // namespace engine
