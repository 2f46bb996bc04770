// Pads for the input tests: SDL's virtual joysticks, attached as a game controller (an XInput
// pad) or as a plain stick of a given shape.
#pragma once

#include <SDL.h>

namespace zd_test {

inline int AttachVirtualController(const char* name) {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  d.name = name;
  return SDL_JoystickAttachVirtualEx(&d);
}

// A stick made with rumble takes effects.
inline int AttachVirtualStick(int axes, int buttons, int hats, const char* name, bool rumble = false) {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  d.naxes = static_cast<Uint16>(axes);
  d.nbuttons = static_cast<Uint16>(buttons);
  d.nhats = static_cast<Uint16>(hats);
  d.name = name;
  if (rumble) d.Rumble = [](void*, Uint16, Uint16) { return 0; };
  return SDL_JoystickAttachVirtualEx(&d);
}

}  // namespace zd_test
