// The SDL devices behind the XInput and WinMM joystick stand-ins (internal to platform/input).
#pragma once

#include <SDL.h>

#include "platform/base/WinTypes.h"

struct ZdPadDevice {
  SDL_JoystickID instance = -1;
  SDL_GameController* controller = nullptr;  // XInput pads
  SDL_Joystick* joystick = nullptr;          // always set while open
  DWORD packet = 0;
  Uint32 lastSignature = 0;
};

// Opens SDL's controller support when nobody has yet, then brings the device lists in step
// with the attached devices and refreshes their states.
void ZdPadsSync();
// The device at an XInput user index (0-3) or a WinMM joystick id (0-15); null when none.
ZdPadDevice* ZdPadsXInput(DWORD userIndex);
ZdPadDevice* ZdPadsJoystick(UINT joystickId);
UINT ZdPadsJoystickCount();
// A hat position as a POV angle in hundredths of a degree clockwise from up; 0xFFFFFFFF
// when centred.
DWORD ZdHatAngle(Uint8 hat);
// Closes every device (tests, library end).
void ZdPadsCloseAll();
