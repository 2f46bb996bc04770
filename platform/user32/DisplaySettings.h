// Displays, their modes and display-mode changes, over SDL's displays: EnumDisplayDevicesW,
// EnumDisplaySettingsW, ChangeDisplaySettingsA, CreateDCW / DeleteDC of a display with
// GetDeviceCaps per display, and GetVersionExW (the system counts as 10.0). A mode change to a
// listed mode succeeds and is shown as desktop full screen, scaled; nothing else is changed on
// the real display.
#pragma once

#include "platform/base/WinTypes.h"

inline constexpr DWORD DM_BITSPERPEL = 0x40000, DM_PELSWIDTH = 0x80000, DM_PELSHEIGHT = 0x100000,
                       DM_DISPLAYFREQUENCY = 0x400000;
inline constexpr DWORD CDS_FULLSCREEN = 4;
inline constexpr LONG DISP_CHANGE_SUCCESSFUL = 0, DISP_CHANGE_FAILED = -1, DISP_CHANGE_BADMODE = -2;
inline constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu, ENUM_REGISTRY_SETTINGS = 0xFFFFFFFEu;
inline constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 1, DISPLAY_DEVICE_PRIMARY_DEVICE = 4;
inline constexpr int DESKTOPVERTRES = 117, DESKTOPHORZRES = 118;

// The display-mode record, narrow (156 bytes) and wide (220 bytes).
template <typename Char>
struct DevModeRecord {
  Char dmDeviceName[32];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  LONG dmPositionX;
  LONG dmPositionY;
  DWORD dmDisplayOrientation;
  DWORD dmDisplayFixedOutput;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  Char dmFormName[32];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
using DEVMODEA = DevModeRecord<char>;
using DEVMODEW = DevModeRecord<WCHAR>;
static_assert(sizeof(DEVMODEA) == 156 && sizeof(DEVMODEW) == 220);

struct DISPLAY_DEVICEW {
  DWORD cb;
  WCHAR DeviceName[32];
  WCHAR DeviceString[128];
  DWORD StateFlags;
  WCHAR DeviceID[128];
  WCHAR DeviceKey[128];
};

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};

// Display n is "\\.\DISPLAYn+1" (the names GetMonitorInfoW gives).
BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, DISPLAY_DEVICEW* info, DWORD flags);
// Modes of a display (null: the primary), from SDL's list; ENUM_CURRENT_SETTINGS gives the
// desktop mode.
BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD index, DEVMODEW* mode);
// Null mode: back to the desktop mode. A mode must be one the primary display lists (the
// refresh rate only when DM_DISPLAYFREQUENCY is given); bits of 16 are taken as shown in 32.
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);
// The mode set by the last successful ChangeDisplaySettingsA (0 x 0 when none).
void ZdGetChangedDisplayMode(int* width, int* height, int* bits);
// A device context of a display by its name ("DISPLAY" or "\\.\DISPLAYn"); DeleteDC frees it.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const void* initData);
// The display a device context from CreateDCW describes; -1 for any other context.
int ZdDisplayOfDc(HDC dc);
// Frees a display context of CreateDCW (DeleteDC calls it first); false for other contexts.
bool ZdDeleteDisplayDc(HDC dc);
BOOL GetVersionExW(OSVERSIONINFOW* info);
// The same system (NT 10.0) in the narrow record.
BOOL GetVersionExA(OSVERSIONINFOA* info);
// The true version as the native layer reports it: the same NT 10.0 build 19045; 0 on success.
LONG RtlGetVersion(OSVERSIONINFOW* info);
