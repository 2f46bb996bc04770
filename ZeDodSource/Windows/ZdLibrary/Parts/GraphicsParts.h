// The graphics front end and its images as the library's start, end, message pump and window
// reach them. The graphics layer is not in this build: the table answers as a library without
// it (nothing drawn, a 640 x 480 screen at 16 bits, the back screen as draw target, no
// display of its own so the window uses the primary monitor). The layer takes this header
// into its own folder with its ConnectGraphicsParts.
#pragma once

#include "platform/base/WinTypes.h"

namespace ZeDod {

// One display mode of a display: each distinct (width, height, bits, refresh) once.
struct DisplayModeRecord {
  int Width, Height, ColourBits, RefreshRate;
};

// A display as the graphics layer describes it (primary flag, DPI, monitor rectangle, mode).
struct DisplayRecord {
  int Primary;
  int DpiX, DpiY;
  RECT Monitor;
  int Width, Height;
  int DesktopWidth, DesktopHeight;
  int ColourBits;
  int RefreshRate;
  HMONITOR MonitorHandle;
  WCHAR DeviceName[128];  // UTF-16, terminated
  int ModeCount;
  DisplayModeRecord* Modes;
};

struct GraphicsParts {
  int (*GetFullScreenResolutionKind)() = [] { return 0; };
  int (*GetScreenColourBits)() = [] { return 16; };
  int (*GetScreenSizeOrDefault)(int* w, int* h) = [](int* w, int* h) {
    if (w) *w = 640;
    if (h) *h = 480;
    return 0;
  };
  int (*SetScreenSizeAndDepth)(int w, int h, int bits, int rate) = [](int, int, int, int) { return 0; };
  int (*SetupDisplayInfo)() = [] { return 0; };
  // Negative: no display chosen; the caller describes the primary monitor itself.
  int (*GetSelectedDisplay)(DisplayRecord* record) = [](DisplayRecord*) { return -1; };
  int (*GetDisplayModeCount)(int display) = [](int) { return 0; };
  int (*GetDisplayModeInfo)(int index, int display, int* w, int* h, int* bits, int* rate) =
      [](int, int, int*, int*, int*, int*) { return -1; };
  int (*IsSoftwareRendererOnly)() = [] { return 0; };
  // Negative: no full-screen mode chosen; the caller plans the configured screen size.
  int (*ChooseFullScreenDisplayMode)(int* w, int* h) = [](int*, int*) { return -1; };
  int (*SetGraphRestoreCallback)(void (*callback)()) = [](void (*)()) { return 0; };
  int (*HasGraphRestoreCallback)() = [] { return 0; };
  int (*InitializeBaseImage)() = [] { return 0; };
  int (*InitializeSoftImageHandle)() = [] { return 0; };
  int (*StartGraphicsModule)() = [] { return 0; };
  int (*SetDrawTarget)(int target) = [](int) { return 0; };
  int (*GetDrawTarget)() = [] { return -2; };  // the back screen
  int (*DeleteAllSoftImages)() = [] { return 0; };
  int (*EndGraphicsModule)() = [] { return 0; };
  int (*TerminateBaseImage)() = [] { return 0; };
  int (*TerminateSoftImageHandle)() = [] { return 0; };
  int (*Graphics_Backend_SysMemTexturePool_Trim)() = [] { return 0; };
  int (*PresentScreenWithSubBackBuffer)() = [] { return 0; };
  int (*PresentScreenWithSubBackBufferAlias)() = [] { return 0; };
  int (*IsGraphicsStarted)() = [] { return 0; };
  int (*IsPresentingNow)() = [] { return 0; };
  int (*IsHardwareDeviceActive)() = [] { return 0; };
  int (*GraphicsApi)() = [] { return 0; };
  int (*GetBackgroundColour)(int* r, int* g, int* b) = [](int*, int*, int*) { return 0; };  // 1 when one is set
  int (*GetVSyncWait)() = [] { return 0; };
  int (*SetVSyncWait)(int flag) = [](int) { return 0; };
  int (*ChangeScreenMode)(int w, int h, int bits, int rate) = [](int, int, int, int) { return 0; };
  // 1 while a screen-mode change runs; its saved client size then.
  int (*IsScreenModeChanging)(int* savedClientW, int* savedClientH) = [](int*, int*) { return 0; };
  // No screen: every value asked for is 0.
  int (*GetScreenSizeAndDepth)(int* w, int* h, int* bits) = [](int* w, int* h, int* bits) {
    if (w) *w = 0;
    if (h) *h = 0;
    if (bits) *bits = 0;
    return 0;
  };
  int (*GetMaskScreenUse)() = [] { return 0; };
  int (*SetMaskScreenUse)(int flag) = [](int) { return 0; };
  // Negative: not converted; the caller keeps the position.
  int (*DisplayToScreenPos)(int x, int y, int* outX, int* outY) = [](int, int, int*, int*) { return -1; };
  int (*ScreenToDisplayPos)(int x, int y, int* outX, int* outY) = [](int, int, int*, int*) { return -1; };
  int (*Graphics_Backend_Device_CheckLost)() = [] { return 0; };
  int (*Graphics_Backend_Device_Release)() = [] { return 0; };
  int (*Graphics_D3D11_SetFullscreenState)(int flag) = [](int) { return 0; };
  int (*RecreateGraphicsDevice)() = [] { return 0; };
  int (*UsesDirectDrawPresent)() = [] { return 0; };
};

}  // namespace ZeDod
