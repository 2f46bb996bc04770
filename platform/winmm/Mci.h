// The Media Control Interface of "winmm.dll" in the shape the music handles call. The
// platform installs no MCI device: every command answers MCIERR_DEVICE_NOT_INSTALLED, so no
// MM_MCINOTIFY message is ever posted.
#pragma once

#include "platform/base/WinTypes.h"

using MCIERROR = DWORD;
using MCIDEVICEID = UINT;

inline constexpr UINT MCI_CLOSE = 0x0804;
inline constexpr UINT MCI_PLAY = 0x0806;
inline constexpr DWORD MCI_NOTIFY = 0x1;
inline constexpr DWORD MCI_FROM = 0x4;
inline constexpr MCIERROR MCIERR_BASE = 256;
inline constexpr MCIERROR MCIERR_DEVICE_NOT_INSTALLED = MCIERR_BASE + 50;

struct MCI_PLAY_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwFrom;
  DWORD dwTo;
};

MCIERROR mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters);
