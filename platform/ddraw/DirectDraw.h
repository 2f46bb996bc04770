// DirectDraw 7 as the library calls it (only for vertical-blank waits): our own declaration
// of the interface with the methods called, and the class served through platform/com. The
// object's vertical blank is the next multiple of the display's refresh period on the process
// clock (ZdClockMicroseconds), from a phase that starts at 0: under the simulated clock a wait
// moves the clock to that blank, on the real clock it sleeps until then. A wait that comes a
// whole period or more after the last blank the object gave returns at once and the blanks
// fall from there on (a display that refreshes when the frame comes), so a caller that paces
// its own frames never waits an extra period. The blanks are the process's display's: an object
// made again waits on the blanks the last one gave.
#pragma once

#include "platform/d3d11/Dxgi.h"

inline constexpr CLSID CLSID_DirectDraw7 = {0x3C305196, 0x50DB, 0x11D3, {0x9C, 0xFE, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
inline constexpr IID IID_IDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

inline constexpr DWORD DDSCL_NORMAL = 0x8;
inline constexpr DWORD DDSCL_FPUPRESERVE = 0x1000;
inline constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x1;

struct IDirectDraw7 : IUnknown {
  virtual HRESULT Initialize(GUID* driver) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;

 protected:
  ~IDirectDraw7() = default;
};

// Registers the DirectDraw 7 class with platform/com.
void ZdDirectDrawRegisterClass();
// The refresh rate the waits use: SDL's for display 0 (60 Hz when it reports none), or the
// rate a test fixes (0 gives SDL's back).
void ZdDirectDrawSetRefreshRateForTest(int hertz);
int ZdDirectDrawRefreshRate();
