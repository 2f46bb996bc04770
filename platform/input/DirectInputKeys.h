// Keyboard numbering shared by the input stand-ins and the window message pump.
// Physical keys arrive from SDL as scancodes (positions on a USB keyboard). They are turned
// into the keyboard's hardware key numbers, which are exactly the DirectInput key codes the
// game data stores (Escape 0x01, Enter 0x1C, Up 0xC8 ...). From those numbers the Windows
// virtual keys follow through a Japanese 106-key layout, the layout the library's own
// virtual-key table was made for, so a key keeps the same number on every path.
#pragma once

#include <cstddef>

#include "platform/base/WinTypes.h"

// One row of the fixed scancode table.
struct ZdScancodeDik {
  int scancode;  // SDL_Scancode value
  BYTE dik;      // DirectInput key code
};

// DirectInput key code of an SDL scancode; 0 for a key without one.
BYTE ZdSdlScancodeToDik(int scancode);
// Windows virtual key of a DirectInput key code (Japanese 106-key layout); 0 when none.
BYTE ZdDikToVirtualKey(BYTE dik);
// Both steps at once; 0 when the key has no virtual key.
BYTE ZdSdlScancodeToVirtualKey(int scancode);
// The whole fixed table, for callers that list keys.
const ZdScancodeDik* ZdScancodeDikTable(std::size_t* count);
