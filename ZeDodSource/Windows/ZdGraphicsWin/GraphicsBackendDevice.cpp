// The choice of the back end at start-up, its settings, re-creation, release and termination,
// and the software path's full-screen display mode.
#include <thread>

#include "platform/user32/DisplaySettings.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

GraphicsBackendHost& Host() { return GetGraphicsBackendHost(); }
GraphicsPlatformSettings& Settings() { return GetGraphicsPlatformSettings(); }
GraphicsBackendState& State() { return GetGraphicsBackendState(); }

int DialogBoxModeFlag = 0;

bool LibraryStarted() { return Host().IsLibraryInitialised() != 0; }
bool Windowed() { return Host().IsWindowedMode() != 0; }

// Software path: the DirectDraw waits (a failure only leaves them without effect) and, for a
// full screen with a resolution kind, the display mode.
int PrepareSoftwarePath() {
  DDraw_Create();
  if (!Windowed() && State().ActiveResolutionKind != 0) {
    if (ApplyFullscreenDisplayMode() < 0) {
      DDraw_Release();
      return -1;
    }
  }
  DDraw_BeginMeasuringRefreshPeriod();
  return 0;
}

}  // namespace

GraphicsPlatformSettings& GetGraphicsPlatformSettings() {
  static GraphicsPlatformSettings settings;
  return settings;
}
int GetGraphicsApi() { return GetGraphicsPlatformSettings().GraphicsApi; }

GraphicsBackendState& GetGraphicsBackendState() {
  static GraphicsBackendState state;
  return state;
}

GraphicsBackendHost& GetGraphicsBackendHost() {
  static GraphicsBackendHost host;
  return host;
}

HWND GraphicsBackendLibraryWindow() { return GetGraphicsBackendHost().GetLibraryWindowHandle(); }

void ResetGraphicsBackendForTest() {
  FreeDisplayList();
  DDraw_Release();
  ResetD3D9ApiForTest();
  GetGraphicsPlatformSettings() = GraphicsPlatformSettings{};
  GetGraphicsBackendState() = GraphicsBackendState{};
  GetGraphicsBackendHost() = GraphicsBackendHost{};
  DialogBoxModeFlag = 0;
  ResetGraphicsDeviceBackends();
}

int Graphics_Backend_Device_Setup() {
  if (State().SoftwareOnlyFlag == 0) {
    if (Settings().Direct3D11OffFlag == 0) {
      Settings().GraphicsApi = 2;
      if (Direct3D11Backend().Device_Setup() >= 0) return 0;
    }
    Settings().GraphicsApi = 1;
    if (Direct3D9Backend().Device_Setup() >= 0) return 0;
    Settings().GraphicsApi = 0;
  }
  return PrepareSoftwarePath();
}

int Graphics_Backend_Device_Prepare() {
  switch (Settings().GraphicsApi) {
    case 1: return Direct3D9Backend().Device_Prepare() < 0 ? -1 : 0;
    case 2: return Direct3D11Backend().Device_Prepare() < 0 ? -1 : 0;
    default: return 0;
  }
}

int Graphics_Backend_Device_SetDefaultStates() {
  switch (Settings().GraphicsApi) {
    case 1: return Direct3D9Backend().Device_SetDefaultStates();
    case 2: return Direct3D11Backend().Device_SetDefaultStates();
    default: return 0;
  }
}

int Graphics_Backend_Device_Recreate(int modeFlag, int width, int height, int colourBits, int refreshRate) {
  // No device object may go while a loader still waits for the main thread.
  while (Host().CountQueuedASyncLoads() > 0) {
    Host().ServeMainThreadRequests();
    if (std::thread::hardware_concurrency() <= 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else {
      std::this_thread::yield();
    }
  }
  if (State().HardwareRenderingFlag == 1) {
    switch (Settings().GraphicsApi) {
      case 1: return Direct3D9Backend().Device_Recreate(modeFlag, width, height, colourBits, refreshRate);
      case 2: return Direct3D11Backend().Device_Recreate(modeFlag, width, height, colourBits, refreshRate);
      default: return 0;
    }
  }
  DDraw_Release();
  if (modeFlag == 1) {
    State().ScreenWidth = width;
    State().ScreenHeight = height;
    State().ScreenColourBits = colourBits;
    State().ScreenRefreshRate = refreshRate;
  }
  State().ActiveResolutionKind = State().RequestedResolutionKind;
  // As at set-up, a missing DirectDraw only leaves the waits without effect; failing here
  // would make every screen-mode change fail where DirectDraw does not exist.
  return PrepareSoftwarePath();
}

void Graphics_Backend_Device_Release() {
  if (Settings().GraphicsApi == 1) Direct3D9Backend().Device_Release();
  if (Settings().GraphicsApi == 2) Direct3D11Backend().Device_Release();
}

int Graphics_Backend_Device_Exists() {
  switch (Settings().GraphicsApi) {
    case 1: return Direct3D9Backend().Device_Exists() ? 1 : 0;
    case 2: return Direct3D11Backend().Device_Exists() ? 1 : 0;
    default: return 0;
  }
}

void Graphics_Backend_Device_CheckLost() {
  if (Settings().GraphicsApi == 1) Direct3D9Backend().Device_CheckLost();
}

int Graphics_Backend_Terminate() {
  int result = 0;
  if (Settings().GraphicsApi == 1) Direct3D9Backend().Terminate();
  if (Settings().GraphicsApi == 2) result = Direct3D11Backend().Terminate();
  // The software path's DirectDraw object (and the refresh-period measurement its set-up may
  // still run on a thread of its own) ends with the path: the library's system tables go
  // after this, and the measurement reads the clock through them.
  if (Settings().GraphicsApi == 0) DDraw_Release();
  FreeDisplayList();
  // No device is in use any more. The path choices stay: a screen-mode change ends the module
  // and starts it again within the same library start, and must come back on the same path.
  State().HardwareRenderingFlag = 0;
  return result;
}

void Graphics_Backend_ForgetPathChoices() {
  // The path choices made before a start hold for that start only: a later start in the same
  // process (the player's restart) chooses as a fresh process would, from what it sets anew.
  Settings().GraphicsApi = 0;
  Settings().Direct3D11OffFlag = 0;
  State().SoftwareOnlyFlag = 0;
  State().HardwareRenderingFlag = 0;
  State().Direct3D9ExOffFlag = 0;
}

void* Graphics_Backend_GetDirectDrawObject() { return DDraw_GetObject(); }

int Graphics_Backend_SetDialogBoxMode(int flag) { return Direct3D9Backend().SetDialogBoxMode(flag); }

int Graphics_Backend_SelectDirect3D9(int useEx) { return SelectDirect3D9(useEx); }

int SetDirect3D11Allowed(int allowed) {
  if (LibraryStarted()) return -1;
  Settings().Direct3D11OffFlag = allowed == 0 ? 1 : 0;
  return 0;
}

int SetHardwareGraphicsFlag(int flag) {
  if (LibraryStarted()) return -1;
  State().SoftwareOnlyFlag = flag == 0 ? 1 : 0;
  return 0;
}

int SetUseHardwareRendering(int flag) { return SetHardwareGraphicsFlag(flag); }

// Hardware on, Direct3D 11 off, and Direct3D 9Ex as asked.
int SelectDirect3D9(int useEx) {
  if (LibraryStarted()) return -1;
  SetHardwareGraphicsFlag(1);
  SetDirect3D11Allowed(0);
  State().Direct3D9ExOffFlag = useEx ? 0 : 1;
  return 0;
}

int SelectDirect3D9NoEx() {
  if (SetUseHardwareRendering(1) < 0) return -1;
  return Graphics_Backend_SelectDirect3D9(0);
}

int SetDialogBoxModeFlag(int flag) {
  DialogBoxModeFlag = flag;
  if (State().HardwareRenderingFlag && Settings().GraphicsApi == 1 && Direct3D9Backend().Device_Exists()) {
    Direct3D9Backend().SetDialogBoxMode(FALSE);
    if (flag) Direct3D9Backend().SetDialogBoxMode(TRUE);
  }
  return 0;
}

int GetDialogBoxModeFlag() { return DialogBoxModeFlag; }

int ApplyFullscreenDisplayMode() {
  GraphicsBackendState& s = State();
  WriteLogFormat(u"画面モードの変更処理を開始します %u x %u  %u bit ", s.ScreenWidth, s.ScreenHeight,
                 s.ScreenColourBits);
  IncrementLogIndent();
  int width = s.ScreenWidth, height = s.ScreenHeight;
  if (Host().ChooseFullScreenDisplayMode(&width, &height) < 0) {
    width = s.ScreenWidth;
    height = s.ScreenHeight;
  }
  const int bits = s.ScreenColourBits;
  if (bits != 16 && bits != 32) {
    WriteLogText(u"失敗しました\n");
    WriteLogTextWithError(0x1020003, u"ＺｅＤｏｄライブラリが対応していない画面カラーモードが指定されました\n");
    DecrementLogIndent();
    return -1;
  }
  WriteLogText(u"画面解像度を変更します... ");
  EnsureWinApiTable();
  DEVMODEA mode{};
  mode.dmSize = sizeof(DEVMODEA);
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmBitsPerPel = static_cast<DWORD>(bits);
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  if (s.ScreenRefreshRate != 0) {
    mode.dmDisplayFrequency = static_cast<DWORD>(s.ScreenRefreshRate);
    mode.dmFields |= DM_DISPLAYFREQUENCY;
  }
  auto change = WinApiTable.ChangeDisplaySettingsAFunc;
  LONG result = change ? change(&mode, CDS_FULLSCREEN) : DISP_CHANGE_FAILED;
  if (result != DISP_CHANGE_SUCCESSFUL) {
    mode.dmFields &= ~DM_DISPLAYFREQUENCY;
    s.ScreenRefreshRate = 0;
    mode.dmDisplayFrequency = 0;
    result = change ? change(&mode, 0) : DISP_CHANGE_FAILED;
    if (result != DISP_CHANGE_SUCCESSFUL && s.SoftwareOnlyFlag) {
      mode.dmBitsPerPel = 32;
      result = change ? change(&mode, 0) : DISP_CHANGE_FAILED;
    }
    if (result != DISP_CHANGE_SUCCESSFUL) {
      WriteLogTextWithError(0x1020004, u"画面モードの変更に失敗しました\n");
      DecrementLogIndent();
      return -1;
    }
  }
  Settings().DisplayModeChangedFlag = 1;
  WriteLogText(u"成功しました\n");
  Settings().FullScreenRepaintCountdown = 10;
  DecrementLogIndent();
  return 0;
}

}  // namespace ZeDod
