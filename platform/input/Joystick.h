// The WinMM joystick functions over SDL joysticks that are not game controllers (and game
// controllers beyond the four XInput indices). Joystick ids are 0, 1, ... in arrival order
// and close up when a joystick leaves.
#pragma once

#include "platform/base/WinTypes.h"

using MMRESULT = UINT;

inline constexpr MMRESULT JOYERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT JOYERR_PARMS = 165;
inline constexpr MMRESULT JOYERR_UNPLUGGED = 167;

inline constexpr UINT JOYCAPS_HASZ = 0x0001;
inline constexpr UINT JOYCAPS_HASR = 0x0002;
inline constexpr UINT JOYCAPS_HASU = 0x0004;
inline constexpr UINT JOYCAPS_HASV = 0x0008;
inline constexpr UINT JOYCAPS_HASPOV = 0x0010;
inline constexpr UINT JOYCAPS_POV4DIR = 0x0020;

inline constexpr DWORD JOY_RETURNALL = 0x000000FF;
inline constexpr DWORD JOY_POVCENTERED = 0xFFFF;

struct JOYCAPSW {
  WORD wMid;
  WORD wPid;
  WCHAR szPname[32];
  UINT wXmin, wXmax, wYmin, wYmax, wZmin, wZmax;
  UINT wNumButtons;
  UINT wPeriodMin, wPeriodMax;
  UINT wRmin, wRmax, wUmin, wUmax, wVmin, wVmax;
  UINT wCaps;
  UINT wMaxAxes;
  UINT wNumAxes;
  UINT wMaxButtons;
  WCHAR szRegKey[32];
  WCHAR szOEMVxD[260];
};

struct JOYINFOEX {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwXpos, dwYpos, dwZpos, dwRpos, dwUpos, dwVpos;
  DWORD dwButtons;
  DWORD dwButtonNumber;
  DWORD dwPOV;
  DWORD dwReserved1, dwReserved2;
};

UINT joyGetNumDevs();
MMRESULT joyGetDevCapsW(UINT_PTR joystickId, JOYCAPSW* caps, UINT size);
MMRESULT joyGetPosEx(UINT joystickId, JOYINFOEX* info);
