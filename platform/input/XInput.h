// XInput over SDL game controllers: up to four controllers hold the user indices 0-3 in
// the order they arrive; a controller that leaves frees its index for the next one.
// Vibration goes to the controller's rumble.
#pragma once

#include "platform/base/WinTypes.h"

inline constexpr DWORD XUSER_MAX_COUNT = 4;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;

inline constexpr WORD XINPUT_GAMEPAD_DPAD_UP = 0x0001;
inline constexpr WORD XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
inline constexpr WORD XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
inline constexpr WORD XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
inline constexpr WORD XINPUT_GAMEPAD_START = 0x0010;
inline constexpr WORD XINPUT_GAMEPAD_BACK = 0x0020;
inline constexpr WORD XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
inline constexpr WORD XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
inline constexpr WORD XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
inline constexpr WORD XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
inline constexpr WORD XINPUT_GAMEPAD_A = 0x1000;
inline constexpr WORD XINPUT_GAMEPAD_B = 0x2000;
inline constexpr WORD XINPUT_GAMEPAD_X = 0x4000;
inline constexpr WORD XINPUT_GAMEPAD_Y = 0x8000;

struct XINPUT_GAMEPAD {
  WORD wButtons;
  BYTE bLeftTrigger;
  BYTE bRightTrigger;
  SHORT sThumbLX;
  SHORT sThumbLY;
  SHORT sThumbRX;
  SHORT sThumbRY;
};

struct XINPUT_STATE {
  DWORD dwPacketNumber;
  XINPUT_GAMEPAD Gamepad;
};

struct XINPUT_VIBRATION {
  WORD wLeftMotorSpeed;
  WORD wRightMotorSpeed;
};

using XInputGetStateProc = DWORD (*)(DWORD userIndex, XINPUT_STATE* state);
using XInputSetStateProc = DWORD (*)(DWORD userIndex, XINPUT_VIBRATION* vibration);

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state);
DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration);

// The XInput libraries are looked up by name ("xinput1_4.dll", "xinput1_3.dll",
// "xinput9_1_0.dll", any letter case); every one of them is this stand-in. Other names fail.
HMODULE ZdInputLoadLibraryW(LPCWSTR name);
// "XInputGetState" and "XInputSetState"; null for other names or modules.
FARPROC ZdInputGetProcAddress(HMODULE module, LPCSTR name);
BOOL ZdInputFreeLibrary(HMODULE module);
// Makes the XInput libraries unavailable (false) or available again (true).
void ZdXInputSetAvailable(bool available);
