// The Windows key state (GetKeyboardState and kin), kept from the SDL keyboard and mouse
// button events that pass through ZdInputTranslateSdlEvent. Keys are numbered by virtual
// key through the fixed tables of DirectInputKeys.h; bit 7 means down, bit 0 toggles on
// every press, as on Windows.
#pragma once

#include "platform/base/WinTypes.h"

inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_XBUTTON1 = 0x05;
inline constexpr int VK_XBUTTON2 = 0x06;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;

BOOL GetKeyboardState(BYTE* keyState);
SHORT GetKeyState(int virtualKey);
SHORT GetAsyncKeyState(int virtualKey);

// Key and button changes, as the event translation sees them. scancode is an SDL_Scancode;
// button is the Windows button order 0 left, 1 right, 2 middle, 3 X1, 4 X2.
void ZdKeyboardSetKey(int scancode, bool down);
void ZdKeyboardSetMouseButton(int button, bool down);
// The keys down now by DirectInput key number: 0x80 for each key down, else 0 (256 bytes).
void ZdKeyboardGetDikState(BYTE* keys);
// Everything up (focus lost: Windows stops reporting keys held in another window).
void ZdKeyboardReleaseAll();
