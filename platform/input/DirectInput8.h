// DirectInput 8 is not offered on this platform: creating it fails the way Windows fails
// for a class that is not registered, so the input layer falls back to the Windows key
// state, window messages, XInput and the WinMM joystick functions.
#pragma once

#include "platform/base/WinTypes.h"

inline constexpr DWORD DIRECTINPUT_VERSION = 0x0800;
inline constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);

// Always REGDB_E_CLASSNOTREG; *object becomes null.
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, const void* interfaceId,
                           void** object, void* outer);
