/*
 * Answers WinMM joystick queries from the SDL joysticks held by the pad registry. Both query
 * functions check their arguments, sync the registry, look the id up and then read SDL's values
 * into the caller's struct; nothing is kept here between calls. Axes are reported in the range 0
 * to 65535.
 */
#include "platform/input/Joystick.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/base/Utf16.h"
#include "platform/input/PadRegistry.h"

namespace {

constexpr UINT kMaxJoysticks = 16;

// Shifts SDL's signed range to unsigned: -32768 gives 0, 0 gives 32768 and 32767 gives 65535.
DWORD AxisPos(SDL_Joystick* j, int axis) {
  if (axis >= SDL_JoystickNumAxes(j)) return 32767;  // an absent axis rests at its centre
  return static_cast<DWORD>(SDL_JoystickGetAxis(j, axis) + 32768);
}

DWORD HatToPov(Uint8 hat) {
  DWORD angle = ZdHatAngle(hat);
  return angle == 0xFFFFFFFF ? JOY_POVCENTERED : angle;
}

}  // namespace

// A fixed count of id slots, not of attached joysticks; an empty slot shows up as an error from
// the queries below.
UINT joyGetNumDevs() { return kMaxJoysticks; }

MMRESULT joyGetDevCapsW(UINT_PTR joystickId, JOYCAPSW* caps, UINT size) {
  if (!caps || size < sizeof(JOYCAPSW)) return MMSYSERR_INVALPARAM;
  if (joystickId >= kMaxJoysticks) return MMSYSERR_INVALPARAM;
  ZdPadsSync();
  ZdPadDevice* d = ZdPadsJoystick(static_cast<UINT>(joystickId));
  if (!d) return JOYERR_PARMS;
  SDL_Joystick* j = d->joystick;
  std::memset(caps, 0, sizeof *caps);
  caps->wMid = SDL_JoystickGetVendor(j);
  caps->wPid = SDL_JoystickGetProduct(j);
  const char* name = SDL_JoystickName(j);
  std::u16string wide = ZdUtf8ToUtf16(name ? name : "");
  // At most 31 units of the 32 are copied, so the zero from the memset still ends the name.
  std::size_t n = std::min<std::size_t>(wide.size(), 31);
  std::copy_n(wide.begin(), n, caps->szPname);
  int axes = std::min(SDL_JoystickNumAxes(j), 6);
  int buttons = std::min(SDL_JoystickNumButtons(j), 32);
  caps->wXmax = caps->wYmax = caps->wZmax = 65535;
  caps->wRmax = caps->wUmax = caps->wVmax = 65535;
  caps->wNumButtons = static_cast<UINT>(buttons);
  caps->wMaxButtons = 32;
  caps->wMaxAxes = 6;
  caps->wNumAxes = static_cast<UINT>(std::max(axes, 0));
  caps->wPeriodMin = 10;
  caps->wPeriodMax = 1000;
  static constexpr UINT kAxisCaps[] = {0, 0, JOYCAPS_HASZ, JOYCAPS_HASR, JOYCAPS_HASU, JOYCAPS_HASV};
  // X and Y have no flag, so this starts at 2; four axes set HASZ and HASR.
  for (int a = 2; a < axes; ++a) caps->wCaps |= kAxisCaps[a];
  if (SDL_JoystickNumHats(j) > 0) caps->wCaps |= JOYCAPS_HASPOV | JOYCAPS_POV4DIR;
  return JOYERR_NOERROR;
}

MMRESULT joyGetPosEx(UINT joystickId, JOYINFOEX* info) {
  if (!info || joystickId >= kMaxJoysticks) return MMSYSERR_INVALPARAM;
  ZdPadsSync();
  ZdPadDevice* d = ZdPadsJoystick(joystickId);
  if (!d) return JOYERR_UNPLUGGED;
  SDL_Joystick* j = d->joystick;
  info->dwXpos = AxisPos(j, 0);
  info->dwYpos = AxisPos(j, 1);
  info->dwZpos = AxisPos(j, 2);
  info->dwRpos = AxisPos(j, 3);
  info->dwUpos = AxisPos(j, 4);
  info->dwVpos = AxisPos(j, 5);
  info->dwButtons = 0;
  info->dwButtonNumber = 0;
  int buttons = std::min(SDL_JoystickNumButtons(j), 32);
  for (int b = 0; b < buttons; ++b) {
    if (SDL_JoystickGetButton(j, b)) {
      // The cap of 32 above keeps this shift within the 32-bit mask.
      info->dwButtons |= 1u << b;
      ++info->dwButtonNumber;
    }
  }
  info->dwPOV = SDL_JoystickNumHats(j) > 0 ? HatToPov(SDL_JoystickGetHat(j, 0)) : JOY_POVCENTERED;
  return JOYERR_NOERROR;
}
